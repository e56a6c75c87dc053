#include "commands/convert.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "commands/colour_input.h"
#include "commands/colour_json.h"
#include "commands/line_reader.h"
#include "commands/output.h"
#include "commands/session.h"
#include "system/host_system.h"
#include "text/ascii.h"
#include "text/escape.h"
#include "text/json.h"

namespace kcx::host {
namespace {

// Output moves in blocks of this size.
constexpr std::size_t kBlockSize = 1 << 16;

// Output gathered in a block and written when full.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* out) : out_(out), block_(new char[kBlockSize]) {}

  void Put(char c) {
    if (used_ == kBlockSize) Flush();
    block_[used_++] = c;
  }
  void Put(std::string_view text) {
    if (text.size() > kBlockSize - used_) {
      Flush();
      if (text.size() > kBlockSize) {
        failed_ = failed_ || std::fwrite(text.data(), 1, text.size(), out_) != text.size();
        return;
      }
    }
    std::memcpy(block_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void PutNumber(int64_t number) {
    char digits[24];
    auto [end, failure] = std::to_chars(digits, digits + sizeof digits, number);
    (void)failure;  // 24 characters hold any 64-bit number
    Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  // Ends the line; when `now`, also hands it to the system.
  void EndLine(bool now) {
    Put('\n');
    if (now) Flush();
  }
  void Flush() {
    if (used_ > 0) {
      failed_ = failed_ || std::fwrite(block_.get(), 1, used_, out_) != used_;
      used_ = 0;
    }
    if (flushStream_) failed_ = failed_ || std::fflush(out_) != 0;
  }
  void FlushStream(bool on) { flushStream_ = on; }
  bool Finish() {
    flushStream_ = true;
    Flush();
    return !failed_ && std::ferror(out_) == 0;
  }

 private:
  std::FILE* out_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  bool failed_ = false;
  bool flushStream_ = false;
};

void PutRgbNumbers(BlockWriter& out, const RGBColor& colour, char separator) {
  out.PutNumber(colour.red);
  out.Put(separator);
  out.PutNumber(colour.green);
  out.Put(separator);
  out.PutNumber(colour.blue);
}

bool IsPlainAscii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

// A module's text as one field of a text line: UTF-8, no control bytes.
void PutModuleText(BlockWriter& out, std::string_view bytes) {
  if (IsPlainAscii(bytes)) {
    out.Put(bytes);
  } else {
    out.Put(text::ForTerminal(Cp932ToUtf8(bytes)));
  }
}

// Lines are converted a batch at a time: every value typed in a model's
// notation is read by its model in one request, then every target model
// shows every colour in one request of its own, all models at the same time,
// and then the lines are written in order. A model's calls run in the order
// of the lines, as one line at a time would make them: a batch ends before a
// value typed for a model that is also a target, so that the model's XtoRGB
// never runs ahead of an RGBtoX of an earlier line, and a model that crashes
// or hangs fails from the very line it did so on.
class Converter {
 public:
  Converter(const std::vector<std::unique_ptr<Model>>& models, const std::vector<Target>& targets,
            const ConvertOptions& options, std::FILE* out, std::FILE* err)
      : models_(models), targets_(targets), options_(options), out_(out), err_(err) {
    for (const Target& target : targets_) {
      if (target.kind != Target::kModel) continue;
      json_.AddModel(target.model->name(), target.model->settingValue(),
                     target.model->settingWords());
      if (std::find(shown_.begin(), shown_.end(), target.model) == shown_.end()) {
        shown_.push_back(target.model);
      }
    }
    out_.FlushStream(options.flushEachLine);
    if (options.header && !options.json) {
      for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (i > 0) out_.Put('\t');
        const Target& target = targets_[i];
        out_.Put(target.kind == Target::kRgb   ? std::string("RGB")
                 : target.kind == Target::kHex ? std::string("HEX")
                                               : ShownName(*target.model));
      }
      out_.EndLine(options.flushEachLine);
    }
  }

  // The input the next lines come from, counted from line 1; "" for the one
  // input of a run, whose messages say "line N".
  void Input(const std::string& name) {
    Drain();
    input_ = name;
    number_ = 0;
  }

  void Line(std::string_view line, bool tooLong) {
    ++number_;
    const std::string problem = InputLineProblem(line, tooLong);
    std::string_view typed = TrimBlanks(line);
    ColourInput& text = typed_;
    std::string message;
    Model* model = nullptr;
    PendingLine::State state = PendingLine::kFailed;
    if (!problem.empty()) {
      message = problem;
    } else if (typed.empty()) {
      state = PendingLine::kBlank;
    } else if (!SplitColourInput(typed, text, message)) {
      message = WithNumberModel(std::move(message), models_);
    } else if (text.isRgb) {
      state = PendingLine::kColour;
    } else if ((model = ModelNamed(text.model)) != nullptr) {
      state = PendingLine::kValue;
    } else {
      message = text.hasValue ? UnknownModelMessage(models_, text.model)
                              : UnknownWordMessage(models_, text.model);
    }
    // A value for a model that shows the lines before it waits for them.
    if (state == PendingLine::kValue && !filling_.lines.empty() &&
        std::find(shown_.begin(), shown_.end(), model) != shown_.end()) {
      Launch();
    }
    PendingLine& pending = filling_.lines.emplace_back(state, number_);
    // Moved only when there is one: the move of an empty text is a call too.
    if (!message.empty()) pending.message = std::move(message);
    if (state == PendingLine::kColour) pending.colour = text.rgb;
    if (state == PendingLine::kValue) {
      pending.model = model;
      pending.typedAt = static_cast<uint32_t>(filling_.typed.size());
      pending.typedBytes = static_cast<uint32_t>(text.value.size());
      filling_.typed.append(text.value);
    }
    if (options_.flushEachLine) {
      Drain();
    } else if (filling_.lines.size() >= Model::kBatchMost) {
      Launch();
    }
  }

  int Finish() {
    Drain();
    if (!out_.Finish()) {
      std::fputs("kcxhost: standard output: cannot write\n", err_);
      return kExitUsage;
    }
    return failed_ ? kExitBadInput : kExitOk;
  }

 private:
  struct PendingLine {
    enum State { kBlank, kFailed, kColour, kValue };
    // Made from its fields: a line value-initialised whole is zeroed with a
    // block store whose start-up costs more than the rest of reading a line.
    PendingLine(State lineState, uint64_t lineNumber) : state(lineState), number(lineNumber) {}
    State state;
    uint64_t number;
    RGBColor colour{0, 0, 0};  // kColour, and kValue once read
    Model* model = nullptr;    // kValue: the model it is typed for
    uint32_t typedAt = 0;      // kValue: the value as typed, in the batch's `typed`
    uint32_t typedBytes = 0;
    std::string message;      // kFailed: what was wrong
    std::size_t shownAt = 0;  // kColour: its index among the colours shown
  };

  // FindModel, for a name typed as the line before typed it: files of one
  // model's values name it on every line.
  Model* ModelNamed(std::string_view name) {
    if (name != lastName_) {
      lastName_.assign(name);
      lastNamed_ = FindModel(models_, name);
    }
    return lastNamed_;
  }

  // A model's crash, and the line it happened on, once it has.
  struct Crash {
    const Model* model;
    uint64_t line;
    bool told;  // its "column is empty" has been said
  };

  // Lines on their way through the models: while the models work on one
  // batch, the next one is read.
  struct Batch {
    std::vector<PendingLine> lines;
    std::string typed;  // the values as typed, one after the other
    std::string_view TypedOf(const PendingLine& line) const {
      return std::string_view(typed).substr(line.typedAt, line.typedBytes);
    }
    std::vector<Model*> readers;                  // the models its values are typed for
    std::vector<std::vector<PendingLine*>> read;  // per reader: the lines sent
    std::vector<std::string> texts;               // per line: its value's text
    std::vector<RGBColor> colours;                // the colours to show
    std::vector<std::vector<Notation>> values;    // per shown model: its values of them
    std::vector<bool> asked;                      // per shown model: working when asked
    std::vector<XValue> request;
    std::vector<ColourResult> results;
  };

  // The batch being read goes to the models; the one before it, if any, is
  // finished and written first.
  void Launch() {
    if (flying_) Complete(inFlight_);
    std::swap(filling_, inFlight_);
    flying_ = !inFlight_.lines.empty();
    if (flying_) Dispatch(inFlight_);
  }

  // Every line read so far converted and written.
  void Drain() {
    Launch();
    if (flying_) Complete(inFlight_);
    flying_ = false;
  }

  // Sends the batch's first requests: its values to the models they are
  // typed for, or else its colours to the models shown.
  void Dispatch(Batch& batch) {
    batch.readers.clear();
    for (const PendingLine& line : batch.lines) {
      if (line.state == PendingLine::kValue && std::find(batch.readers.begin(), batch.readers.end(),
                                                         line.model) == batch.readers.end()) {
        batch.readers.push_back(line.model);
      }
    }
    if (batch.readers.empty()) {
      SendColours(batch);
      return;
    }
    batch.texts.resize(batch.lines.size());
    batch.read.resize(batch.readers.size());
    for (std::size_t r = 0; r < batch.readers.size(); ++r) {
      Model* model = batch.readers[r];
      batch.read[r].clear();
      batch.request.clear();
      // The kind the model gave last: modules keep one kind for every colour.
      const int32_t kind = model->KnownKind();
      for (std::size_t i = 0; i < batch.lines.size(); ++i) {
        PendingLine& line = batch.lines[i];
        if (line.state != PendingLine::kValue || line.model != model) continue;
        XValue value{};
        if (!PrepareValue(*model, kind, batch.TypedOf(line), batch.texts[i], value, line.message)) {
          line.state = PendingLine::kFailed;
          continue;
        }
        batch.read[r].push_back(&line);
        batch.request.push_back(value);
      }
      model->SendToColours(batch.request, RGBColor{0, 0, 0});
    }
  }

  // Takes the models' answers, shows the colours, and writes the lines.
  void Complete(Batch& batch) {
    if (!batch.readers.empty()) {
      for (std::size_t r = 0; r < batch.readers.size(); ++r) TakeColours(batch, r);
      SendColours(batch);
    }
    TakeValues(batch);
    for (const PendingLine& line : batch.lines) WriteLine(batch, line);
    batch.lines.clear();
    batch.typed.clear();
  }

  // What a reader made of the values sent to it.
  void TakeColours(Batch& batch, std::size_t r) {
    Model* model = batch.readers[r];
    const std::vector<PendingLine*>& lines = batch.read[r];
    batch.results.clear();
    if (!lines.empty()) model->AwaitToColours(batch.results);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      PendingLine& line = *lines[i];
      if (i == batch.results.size() && model->crashed()) NoteCrash(model, line.number);
      const bool converted = i < batch.results.size() && batch.results[i].converted;
      const RGBColor colour =
          i < batch.results.size() ? batch.results[i].colour : RGBColor{0, 0, 0};
      if (JudgeConverted(*model, batch.TypedOf(line), converted, colour, line.message)) {
        line.state = PendingLine::kColour;
        line.colour = colour;
        continue;
      }
      line.state = PendingLine::kFailed;
      // A text value typed with blanks: the form the module writes, as the
      // display gives it.
      const std::string_view typed = batch.TypedOf(line);
      if (model->kind() == Text && !model->crashed() &&
          typed.find_first_of(" \t") != std::string_view::npos) {
        const Notation shown = model->ToValue(RGBColor{0, 0, 0});
        AddWrittenForm(*model, shown, typed, RGBColor{0, 0, 0}, line.message);
      }
    }
  }

  // Every colour of the batch to every model shown, all models at once.
  void SendColours(Batch& batch) {
    batch.colours.clear();
    if (shown_.empty()) return;  // RGB and HEX only: nothing to ask
    for (PendingLine& line : batch.lines) {
      if (line.state != PendingLine::kColour) continue;
      line.shownAt = batch.colours.size();
      batch.colours.push_back(line.colour);
    }
    batch.values.resize(shown_.size());
    for (std::vector<Notation>& values : batch.values) values.clear();
    if (batch.colours.empty()) return;
    // A model whose worker ended between batches (killed from outside) ends
    // on the batch's first colour: its line is told, as for a crash in it.
    batch.asked.assign(shown_.size(), false);
    for (std::size_t m = 0; m < shown_.size(); ++m) {
      batch.asked[m] = !shown_[m]->crashed();
      shown_[m]->SendToValues(batch.colours);
    }
  }

  void TakeValues(Batch& batch) {
    if (batch.colours.empty()) return;
    for (std::size_t m = 0; m < shown_.size(); ++m) {
      Model* model = shown_[m];
      const std::size_t done = model->AwaitToValues(batch.values[m]);
      if (batch.asked[m] && done < batch.colours.size() && model->crashed()) {
        for (const PendingLine& line : batch.lines) {
          if (line.state == PendingLine::kColour && line.shownAt == done) {
            NoteCrash(model, line.number);
          }
        }
      }
    }
  }

  void NoteCrash(const Model* model, uint64_t line) {
    for (const Crash& crash : crashes_) {
      if (crash.model == model) return;
    }
    crashes_.push_back({model, line, false});
  }

  // The model's value of the line's colour, or null where it has none.
  const Notation* ValueOf(const Batch& batch, const Model* model, const PendingLine& line) const {
    for (std::size_t m = 0; m < shown_.size(); ++m) {
      if (shown_[m] != model) continue;
      const std::vector<Notation>& values = batch.values[m];
      return line.shownAt < values.size() ? &values[line.shownAt] : nullptr;
    }
    return nullptr;
  }

  void WriteLine(const Batch& batch, const PendingLine& line) {
    writing_ = line.number;
    switch (line.state) {
      case PendingLine::kBlank:
        if (options_.json) out_.Put("{}");
        out_.EndLine(options_.flushEachLine);
        return;
      case PendingLine::kFailed:
      case PendingLine::kValue:
        Fail(line.message + LeftOut(line.number));
        return;
      case PendingLine::kColour:
        break;
    }
    if (options_.json) {
      WriteJson(batch, line);
    } else {
      WriteText(batch, line);
    }
    out_.EndLine(options_.flushEachLine);
    TellCrashes(line.number);
  }

  void WriteText(const Batch& batch, const PendingLine& line) {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (i > 0) out_.Put('\t');
      const Target& target = targets_[i];
      if (target.kind == Target::kRgb) {
        PutRgbNumbers(out_, line.colour, ',');
        continue;
      }
      if (target.kind == Target::kHex) {
        const HexCode hex = HexCodeOf(line.colour);
        out_.Put(std::string_view(hex.data(), hex.size()));
        continue;
      }
      // A model that crashed or hung leaves its column empty.
      const Notation* value = ValueOf(batch, target.model, line);
      if (value == nullptr) continue;
      switch (value->kind) {
        case ThreeNumbers:
          out_.PutNumber(value->numbers[0]);
          out_.Put(',');
          out_.PutNumber(value->numbers[1]);
          out_.Put(',');
          out_.PutNumber(value->numbers[2]);
          break;
        case SingleNumber:
          out_.PutNumber(value->numbers[0]);
          break;
        case Text:
          PutModuleText(out_, value->text);
          break;
        default:
          out_.Put('?');
      }
    }
  }

  void WriteJson(const Batch& batch, const PendingLine& line) {
    // A model that crashed or hung has no value, and is left out.
    jsonValues_.clear();
    for (const Target& target : targets_) {
      if (target.kind == Target::kModel) jsonValues_.push_back(ValueOf(batch, target.model, line));
    }
    json_.Write(out_, line.colour, jsonValues_);
  }

  // "; the CRASH column is empty from here on" for the targets that crashed
  // on this line or before, each told once.
  std::string LeftOut(uint64_t line) {
    std::string told;
    for (const Target& target : targets_) {
      if (target.kind != Target::kModel) continue;
      for (Crash& crash : crashes_) {
        if (crash.model != target.model || crash.line > line || crash.told) continue;
        crash.told = true;
        told += "; the " + ShownName(*target.model) +
                (options_.json ? " value is left out" : " column is empty") + " from here on";
      }
    }
    return told;
  }

  // A crash or hang in showing this line: one message with the line number.
  void TellCrashes(uint64_t line) {
    for (const Target& target : targets_) {
      if (target.kind != Target::kModel) continue;
      for (const Crash& crash : crashes_) {
        if (crash.model != target.model || crash.line != line) continue;
        const std::string report = target.model->TakeCrashReport();
        if (report.empty()) continue;
        failed_ = true;
        Tell(report + LeftOut(line));
      }
    }
  }

  void Tell(const std::string& message) {
    // The output so far goes first, so that a terminal shows both in order.
    if (options_.flushEachLine) out_.Flush();
    const std::string where = input_.empty()
                                  ? "line " + std::to_string(writing_)
                                  : text::EscapeForMessage(input_) + ":" + std::to_string(writing_);
    const std::string line = "kcxhost: " + where + ": " + text::EscapeForMessage(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), err_);
  }

  void Fail(const std::string& message) {
    failed_ = true;
    if (options_.json) {
      out_.Put('{');
      if (!input_.empty()) {
        out_.Put("\"file\":");
        out_.Put(text::JsonString(input_));
        out_.Put(',');
      }
      out_.Put("\"line\":");
      out_.PutNumber(static_cast<int64_t>(writing_));
      out_.Put(",\"error\":");
      out_.Put(text::JsonString(message));
      out_.Put('}');
    }
    out_.EndLine(options_.flushEachLine);
    Tell(message);
  }

  const std::vector<std::unique_ptr<Model>>& models_;
  const std::vector<Target>& targets_;
  const ConvertOptions& options_;
  BlockWriter out_;
  std::FILE* err_;
  ColourJson json_;                          // the JSON line's writer, of the target models
  std::vector<const Notation*> jsonValues_;  // per target model: its value of the line
  std::vector<Model*> shown_;                // the target models, each once
  Batch filling_;                            // the lines being read
  Batch inFlight_;                           // the lines the models work on
  bool flying_ = false;
  ColourInput typed_;           // the line being read, split
  std::string lastName_;        // the model name the last value line typed
  Model* lastNamed_ = nullptr;  // the model it names, or null
  std::vector<Crash> crashes_;
  uint64_t number_ = 0;   // the last line read
  uint64_t writing_ = 0;  // the line being written
  std::string input_;
  bool failed_ = false;
};

}  // namespace

bool ParseTargets(std::string_view list, const std::vector<std::unique_ptr<Model>>& models,
                  std::vector<Target>& targets, std::string& error) {
  targets.clear();
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view name = TrimBlanks(list.substr(start, comma - start));
    start = comma + 1;
    if (text::EqualsIgnoreCase(name, "all")) {
      for (const std::unique_ptr<Model>& model : models) {
        targets.push_back({Target::kModel, model.get()});
      }
    } else if (text::EqualsIgnoreCase(name, "RGB")) {
      targets.push_back({Target::kRgb, nullptr});
    } else if (text::EqualsIgnoreCase(name, "HEX")) {
      targets.push_back({Target::kHex, nullptr});
    } else if (Model* model = FindModel(models, name)) {
      targets.push_back({Target::kModel, model});
    } else if (name.empty()) {
      error = "--to: an empty name in " + text::QuoteForMessage(list);
      return false;
    } else {
      error = "--to: " + UnknownModelMessage(models, name);
      return false;
    }
  }
  if (targets.empty()) {
    error = "--to: no models are loaded";
    return false;
  }
  return true;
}

int RunConvert(const std::vector<std::unique_ptr<Model>>& models,
               const std::vector<Target>& targets, const ConvertOptions& options, std::FILE* in,
               std::FILE* out, std::FILE* err) {
  Converter converter(models, targets, options, out, err);
  BlockLineReader reader(in);
  std::string_view line;
  bool tooLong = false;
  while (reader.Next(line, tooLong)) converter.Line(line, tooLong);
  return converter.Finish();
}

int RunConvert(const std::vector<std::unique_ptr<Model>>& models,
               const std::vector<Target>& targets, const ConvertOptions& options,
               const std::vector<ConvertInput>& inputs, std::FILE* out, std::FILE* err) {
  Converter converter(models, targets, options, out, err);
  for (const ConvertInput& input : inputs) {
    converter.Input(input.name);
    BlockLineReader reader(input.file);
    std::string_view line;
    bool tooLong = false;
    while (reader.Next(line, tooLong)) converter.Line(line, tooLong);
  }
  return converter.Finish();
}

}  // namespace kcx::host
