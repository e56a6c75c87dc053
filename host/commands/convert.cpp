#include "commands/convert.h"

#include <algorithm>
#include <cstdio>

#include "commands/convert_writer.h"
#include "commands/line_reader.h"
#include "commands/output.h"
#include "commands/session.h"
#include "notation/colour_input.h"
#include "notation/exit_status.h"
#include "notation/packed_colour.h"
#include "system/host_system.h"
#include "text/ascii.h"
#include "text/escape.h"

namespace kcx::host {
namespace {

// Lines are converted a batch at a time: every value typed in a model's
// notation is read by its model in one request, then every target model
// shows every colour in one request of its own, all models at the same time,
// and then the lines are written in order. A model's calls run in the order
// of the lines, as one line at a time would make them, and a model that
// crashes or hangs fails from the very line it did so on. A model that reads
// values of the batch and also shows its lines (HLS= lines --to HLS) gets
// one request in both directions, line by line: XtoRGB of its own value and
// RGBtoX of the colour it gave, or RGBtoX of another line's colour; it goes
// after the other readers' requests, and the other targets' after it. Two
// such models would each need the other's colours first, line by line: a
// batch ends before a value for a target model when it holds values for
// another target model.
class Converter {
 public:
  Converter(const std::vector<std::unique_ptr<Model>>& models, const std::vector<Target>& targets,
            const ConvertOptions& options, std::FILE* out, std::FILE* err)
      : models_(models),
        targets_(targets),
        writer_(targets, options, out, err),
        options_(options),
        err_(err) {
    for (const Target& target : targets_) {
      if (target.kind != Target::kModel) continue;
      if (std::find(shown_.begin(), shown_.end(), target.model) == shown_.end()) {
        shown_.push_back(target.model);
      }
    }
  }

  // The input the next lines come from, counted from line 1; "" for the one
  // input of a run, whose messages say "line N".
  void Input(const std::string& name) {
    Drain();
    writer_.Input(name);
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
      message = WithTakenNotation(WithNumberModel(std::move(message), models_), typed, models_);
    } else if (text.isRgb) {
      state = PendingLine::kColour;
    } else if ((model = ModelNamed(text.model)) != nullptr) {
      state = PendingLine::kValue;
    } else if (text.cssWords != nullptr) {
      state = PendingLine::kColour;
      text.rgb = FromRRGGBB(text.cssWords->rgb);
    } else {
      message = text.hasValue ? UnknownModelMessage(models_, text.model)
                              : UnknownWordMessage(models_, text.model);
    }
    // Of the models that read and show a batch's lines there is one.
    const bool shows = state == PendingLine::kValue &&
                       std::find(shown_.begin(), shown_.end(), model) != shown_.end();
    if (shows && filling_.twoWay != nullptr && filling_.twoWay != model) Launch();
    if (shows) filling_.twoWay = model;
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
    if (!writer_.Finish()) {
      std::fputs("kcxhost: standard output: cannot write\n", err_);
      return kExitUsage;
    }
    return writer_.failed() ? kExitBadInput : kExitOk;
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
    std::size_t stepAt = 0;   // its step in the two-way request, or kNoStep
  };
  static constexpr std::size_t kNoStep = ~std::size_t{0};
  static constexpr std::size_t kPastEnd = kNoStep - 1;  // after the step a model ended on

  // FindModel, for a name typed as the line before typed it: files of one
  // model's values name it on every line.
  Model* ModelNamed(std::string_view name) {
    if (name != lastName_) {
      lastName_.assign(name);
      lastNamed_ = FindModel(models_, name);
    }
    return lastNamed_;
  }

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
    // The model that reads some of its values and shows every line, if any,
    // and its request in both directions, step by step.
    Model* twoWay = nullptr;
    std::vector<RGBColor> stepColours;
    std::vector<ColourResult> stepRead;
    std::vector<Notation> stepShown;
    std::size_t stepsDone = 0;
    std::size_t stepsSentFrom = 0;  // the steps before went in a request of their own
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
      if (line.state == PendingLine::kValue && line.model != batch.twoWay &&
          std::find(batch.readers.begin(), batch.readers.end(), line.model) ==
              batch.readers.end()) {
        batch.readers.push_back(line.model);
      }
    }
    if (batch.readers.empty()) {
      if (batch.twoWay != nullptr) {
        SendTwoWay(batch);
      } else {
        SendColours(batch);
      }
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
      if (batch.twoWay != nullptr) SendTwoWay(batch);
    }
    if (batch.twoWay != nullptr) TakeTwoWay(batch);
    if (!batch.readers.empty() || batch.twoWay != nullptr) SendColours(batch);
    TakeValues(batch);
    for (const PendingLine& line : batch.lines) WriteLine(batch, line);
    batch.lines.clear();
    batch.typed.clear();
    batch.twoWay = nullptr;
  }

  // The two-way model's request: its own values read and shown, the colours
  // of the other lines shown, in the order of the lines.
  void SendTwoWay(Batch& batch) {
    Model* model = batch.twoWay;
    batch.request.clear();
    batch.stepColours.clear();
    batch.texts.resize(batch.lines.size());
    batch.stepsDone = 0;
    batch.stepRead.clear();
    batch.stepShown.clear();
    batch.stepsSentFrom = 0;
    // Values are read as the kind the model shows: one that has shown
    // nothing yet shows the lines before its first value first, on their own.
    bool kindKnown = model->kind() != 0;
    int32_t kind = model->kind();
    for (std::size_t i = 0; i < batch.lines.size(); ++i) {
      PendingLine& line = batch.lines[i];
      line.stepAt = kNoStep;
      XValue value{};
      if (line.state == PendingLine::kValue && line.model == model) {
        if (!kindKnown) {
          kindKnown = true;
          if (!batch.request.empty()) {
            model->SendTwoWay(batch.request, batch.stepColours, RGBColor{0, 0, 0});
            batch.stepsDone = model->AwaitTwoWay(batch.stepRead, batch.stepShown);
            batch.stepsSentFrom = batch.request.size();
          }
          if (model->crashed()) {
            // Not called again: every line after is past the step it ended on.
            for (std::size_t j = i; j < batch.lines.size(); ++j) batch.lines[j].stepAt = kPastEnd;
            return;
          }
          kind = model->KnownKind();
        }
        if (!PrepareValue(*model, kind, batch.TypedOf(line), batch.texts[i], value, line.message)) {
          line.state = PendingLine::kFailed;
          continue;
        }
        batch.stepColours.push_back(RGBColor{0, 0, 0});
      } else if (line.state == PendingLine::kColour) {
        batch.stepColours.push_back(line.colour);  // a value of kind 0: shown only
      } else {
        continue;
      }
      line.stepAt = batch.request.size();
      batch.request.push_back(value);
    }
    const std::span<const XValue> rest =
        std::span<const XValue>(batch.request).subspan(batch.stepsSentFrom);
    model->SendTwoWay(rest,
                      std::span<const RGBColor>(batch.stepColours).subspan(batch.stepsSentFrom),
                      RGBColor{0, 0, 0});
  }

  void TakeTwoWay(Batch& batch) {
    Model* model = batch.twoWay;
    // The steps before, if sent on their own, were all done.
    if (batch.request.size() > batch.stepsSentFrom && batch.stepsDone == batch.stepsSentFrom) {
      batch.stepsDone += model->AwaitTwoWay(batch.stepRead, batch.stepShown);
    }
    for (PendingLine& line : batch.lines) {
      if (line.stepAt == kNoStep) continue;
      const std::size_t step = line.stepAt;
      if (step == batch.stepsDone && model->crashed()) writer_.NoteCrash(model, line.number);
      if (line.state != PendingLine::kValue) continue;
      // Past the step the model ended on: not called, and told once, there.
      if (step > batch.stepsDone && model->crashed()) {
        line.state = PendingLine::kFailed;
        line.message = ValueError(*model, batch.TypedOf(line), model->crash());
        continue;
      }
      const bool done = step < batch.stepsDone;
      Judge(*model, batch, line, done && batch.stepRead[step].converted,
            done ? batch.stepRead[step].colour : RGBColor{0, 0, 0});
    }
  }

  // A value line as its model read it: the colour it gives, or the message
  // why not.
  void Judge(Model& model, const Batch& batch, PendingLine& line, bool converted,
             const RGBColor& colour) {
    if (JudgeConverted(model, batch.TypedOf(line), converted, colour, line.message)) {
      line.state = PendingLine::kColour;
      line.colour = colour;
      return;
    }
    line.state = PendingLine::kFailed;
    AddExample(model, batch.TypedOf(line), line.message);
  }

  // A refused text: an example of the form its module writes.
  void AddExample(Model& model, std::string_view typed, std::string& message) {
    if (model.kind() != Text || model.crashed()) return;
    for (const auto& [known, example] : examples_) {
      if (known != &model) continue;
      AddWrittenForm(model, example, typed, RGBColor{0, 0, 0}, message);
      return;
    }
    examples_.emplace_back(&model, model.ToValue(kExampleColour));
    AddWrittenForm(model, examples_.back().second, typed, RGBColor{0, 0, 0}, message);
  }

  // What a reader made of the values sent to it.
  void TakeColours(Batch& batch, std::size_t r) {
    Model* model = batch.readers[r];
    const std::vector<PendingLine*>& lines = batch.read[r];
    batch.results.clear();
    if (!lines.empty()) model->AwaitToColours(batch.results);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      PendingLine& line = *lines[i];
      if (i == batch.results.size() && model->crashed()) writer_.NoteCrash(model, line.number);
      const bool read = i < batch.results.size();
      Judge(*model, batch, line, read && batch.results[i].converted,
            read ? batch.results[i].colour : RGBColor{0, 0, 0});
    }
  }

  // Every colour of the batch to every model shown, all models at once.
  // (The two-way model's values are the ones its request gave.)
  void SendColours(Batch& batch) {
    batch.colours.clear();
    if (shown_.empty()) return;  // RGB and HEX only: nothing to ask
    batch.values.resize(shown_.size());
    for (std::vector<Notation>& values : batch.values) values.clear();
    std::vector<Notation>* twoWay = nullptr;
    for (std::size_t m = 0; m < shown_.size(); ++m) {
      if (shown_[m] == batch.twoWay) twoWay = &batch.values[m];
    }
    bool stepsWhole = true;
    for (PendingLine& line : batch.lines) {
      if (line.state != PendingLine::kColour) continue;
      line.shownAt = batch.colours.size();
      batch.colours.push_back(line.colour);
      // Up to the step the model ended on, if it did.
      stepsWhole = stepsWhole && twoWay != nullptr && line.stepAt < batch.stepsDone;
      if (stepsWhole) twoWay->push_back(std::move(batch.stepShown[line.stepAt]));
    }
    if (batch.colours.empty()) return;
    // A model whose worker ended between batches (killed from outside) ends
    // on the batch's first colour: its line is told, as for a crash in it.
    batch.asked.assign(shown_.size(), false);
    for (std::size_t m = 0; m < shown_.size(); ++m) {
      if (shown_[m] == batch.twoWay) continue;
      batch.asked[m] = !shown_[m]->crashed();
      shown_[m]->SendToValues(batch.colours);
    }
  }

  void TakeValues(Batch& batch) {
    if (batch.colours.empty()) return;
    for (std::size_t m = 0; m < shown_.size(); ++m) {
      Model* model = shown_[m];
      if (model == batch.twoWay) continue;
      const std::size_t done = model->AwaitToValues(batch.values[m]);
      if (batch.asked[m] && done < batch.colours.size() && model->crashed()) {
        for (const PendingLine& line : batch.lines) {
          if (line.state == PendingLine::kColour && line.shownAt == done) {
            writer_.NoteCrash(model, line.number);
          }
        }
      }
    }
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
    switch (line.state) {
      case PendingLine::kBlank:
        writer_.Blank(line.number);
        return;
      case PendingLine::kFailed:
      case PendingLine::kValue:
        writer_.Failed(line.number, line.message);
        return;
      case PendingLine::kColour:
        break;
    }
    lineValues_.clear();
    for (const Target& target : targets_) {
      if (target.kind == Target::kModel) lineValues_.push_back(ValueOf(batch, target.model, line));
    }
    writer_.Colour(line.number, line.colour, lineValues_);
  }

  const std::vector<std::unique_ptr<Model>>& models_;
  const std::vector<Target>& targets_;
  ConvertWriter writer_;
  const ConvertOptions& options_;
  std::FILE* err_;
  std::vector<const Notation*> lineValues_;  // per target model: its value of the line
  std::vector<Model*> shown_;                // the target models, each once
  Batch filling_;                            // the lines being read
  Batch inFlight_;                           // the lines the models work on
  bool flying_ = false;
  ColourInput typed_;           // the line being read, split
  std::string lastName_;        // the model name the last value line typed
  Model* lastNamed_ = nullptr;  // the model it names, or null
  // Per text model: its value of kExampleColour, once a value of it was refused.
  std::vector<std::pair<Model*, Notation>> examples_;
  uint64_t number_ = 0;  // the last line read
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
