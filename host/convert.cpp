/*
 * Turns each line of colour input into exactly one line of output, either tab-separated columns or
 * a JSON object. ParseTargets first turns the list of names into targets; RunConvert then feeds
 * the input lines to one Converter, which reads a line into an RGB colour, shows that colour
 * through every target that still works, and gathers the result in a BlockWriter. A line that
 * cannot be read still gets its output line, so output and input stay in step, and its message
 * goes to the error stream. A crashed model is not asked to show a colour again, while the other
 * targets carry on. Finish must come last, because it writes the block still held and settles the
 * exit code.
 */
#include "convert.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "colour_input.h"
#include "host_system.h"
#include "line_reader.h"
#include "output.h"
#include "session.h"

namespace kcx::host {
namespace {

// Output moves in blocks of this size.
constexpr std::size_t kBlockSize = 1 << 16;

// Output gathered in a block and written when full.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* out) : out_(out), block_(new char[kBlockSize]) {}

  // Flushes only when a byte finds the block full, so used_ may equal kBlockSize between calls but
  // never passes it.
  void Put(char c) {
    if (used_ == kBlockSize) Flush();
    block_[used_++] = c;
  }
  // Text that does not fit in the space left empties the block first. With 65530 bytes used, a
  // text of 10 is more than the 6 left, so the block is written and the text starts the next one.
  // Text longer than a whole block skips the copy and goes straight to the stream; the flush
  // before it keeps the order.
  void Put(std::string_view text) {
    if (text.size() > kBlockSize - used_) {
      Flush();
      if (text.size() > kBlockSize) {
        // failed_ stays set once it is true, and the short circuit then skips all further writes.
        // Callers need not check each Put; Finish tells them.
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
  // Moves the block into the stream, and asks the stream to pass it on only while flushStream_ is
  // set. used_ goes back to 0 even after a failed write, so later Puts always find room.
  void Flush() {
    if (used_ > 0) {
      failed_ = failed_ || std::fwrite(block_.get(), 1, used_, out_) != used_;
      used_ = 0;
    }
    if (flushStream_) failed_ = failed_ || std::fflush(out_) != 0;
  }
  void FlushStream(bool on) { flushStream_ = on; }
  // Turns stream flushing on for good, so that a write error the stream had held back shows up
  // here and not after the result was given.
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

// Uses the low eight bits of each channel: 255, 128, 0 gives #FF8000. The array has no terminating
// zero, so its full size is the length of the text.
void PutHex(BlockWriter& out, const RGBColor& colour) {
  static const char kHex[] = "0123456789ABCDEF";
  char hex[7] = {'#'};
  int at = 1;
  for (uint32_t channel : {colour.red, colour.green, colour.blue}) {
    hex[at++] = kHex[(channel >> 4) & 0xF];
    hex[at++] = kHex[channel & 0xF];
  }
  out.Put(std::string_view(hex, sizeof hex));
}

// Accepts bytes 0x20 to 0x7E, and so also an empty text. Tabs and line ends are refused, which
// keeps them from splitting a column or a row unnoticed.
bool IsPlainAscii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

// A module's text as one field of a text line: UTF-8, no control bytes.
void PutModuleText(BlockWriter& out, const char* text) {
  std::string_view bytes = text == nullptr ? std::string_view() : std::string_view(text);
  // Printable ASCII is already valid UTF-8, so the common case needs no conversion and no extra
  // string.
  if (IsPlainAscii(bytes)) {
    out.Put(bytes);
  } else {
    out.Put(ForTerminal(Cp932ToUtf8(bytes)));
  }
}

void PutModuleJsonText(BlockWriter& out, const char* text) {
  std::string_view bytes = text == nullptr ? std::string_view() : std::string_view(text);
  bool plain = IsPlainAscii(bytes);
  // The quote and the backslash are the only printable ASCII characters that JSON must escape.
  // Without them the text can stand between quotes as it is.
  for (char c : bytes) plain = plain && c != '"' && c != '\\';
  if (plain) {
    out.Put('"');
    out.Put(bytes);
    out.Put('"');
  } else {
    out.Put(JsonString(Cp932ToUtf8(bytes)));
  }
}

// Holds references to the models, targets and options, so all three must outlive it. Crash and
// failure state lasts for the whole run, across inputs; only the input name and line number start
// again.
class Converter {
 public:
  Converter(const std::vector<std::unique_ptr<Model>>& models, const std::vector<Target>& targets,
            const ConvertOptions& options, std::FILE* out, std::FILE* err)
      : models_(models), targets_(targets), options_(options), out_(out), err_(err) {
    for (const Target& target : targets_) {
      // RGB and HEX targets get an empty lead, so that index i means the same target in jsonLead_,
      // jsonTail_ and targets_. A model's lead stops right after "kind": for WriteJson to add the
      // kind and value of each colour.
      jsonLead_.push_back(target.kind == Target::kModel
                              ? "{\"name\":" + JsonString(Cp932ToUtf8(target.model->name())) +
                                    ",\"kind\":"
                              : std::string());
      // A described setting, as the display writes it after the value.
      std::string tail = "}";
      if (target.kind == Target::kModel && target.model->settingValue() &&
          target.model->settingWords() != nullptr) {
        // This tail closes two objects, the setting and the model around it, where the plain tail
        // closes just the model.
        tail = ",\"setting\":{\"value\":" + std::to_string(*target.model->settingValue()) +
               ",\"words\":" + JsonString(target.model->settingWords()) + "}}";
      }
      jsonTail_.push_back(std::move(tail));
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
    input_ = name;
    number_ = 0;
  }

  void Line(std::string_view line, bool tooLong) {
    // Counted before any return, so blank and refused lines have numbers too and messages match
    // the input.
    ++number_;
    const std::string problem = InputLineProblem(line, tooLong);
    if (!problem.empty()) {
      Fail(problem);
      return;
    }
    std::string_view typed = TrimBlanks(line);
    // A blank line is not a failure: it gives {} or an empty line and leaves the exit code alone.
    if (typed.empty()) {
      if (options_.json) out_.Put("{}");
      out_.EndLine(options_.flushEachLine);
      return;
    }
    RGBColor colour{0, 0, 0};
    if (!Read(typed, colour)) {
      // Reading a value can itself crash a model. If that model is also a target, LeftOut adds to
      // this message that its output ends here.
      Fail(error_ + LeftOut());
      return;
    }
    if (options_.json) {
      WriteJson(colour);
    } else {
      WriteText(colour);
    }
    out_.EndLine(options_.flushEachLine);
    // Told only after the row is ended, so that the message cannot land in the middle of it.
    if (crashedNow_) TellCrashes();
  }

  // A failed write outranks refused lines: the result is then kExitUsage, even if failed_ is set.
  int Finish() {
    if (!out_.Finish()) {
      std::fputs("kcxhost: standard output: cannot write\n", err_);
      return kExitUsage;
    }
    return failed_ ? kExitBadInput : kExitOk;
  }

 private:
  // On false, error_ holds the message for Fail. RGB input returns before any model is looked up,
  // so it works with no models loaded.
  bool Read(std::string_view typed, RGBColor& colour) {
    ColourText text;
    if (!SplitColourText(typed, text, error_)) {
      error_ = WithNumberModel(std::move(error_), models_);
      return false;
    }
    if (text.isRgb) {
      colour = text.rgb;
      return true;
    }
    Model* model = FindModel(models_, text.model);
    if (model == nullptr) {
      // A name followed by a value is reported as an unknown model, a name alone as an unknown
      // word.
      error_ = text.hasValue ? UnknownModelMessage(models_, text.model)
                             : UnknownWordMessage(models_, text.model);
      return false;
    }
    // The kind the model gave last: modules keep one kind for every colour.
    if (ConvertValue(*model, model->KnownKind(), text.value, textStore_, colour, error_))
      return true;
    // For a text model, the message also gets the form the model writes for the colour that
    // ConvertValue left behind. A model that has crashed is not called for this.
    if (model->KnownKind() == Text && !model->crashed()) {
      const Notation shown = model->Show(colour);
      AddWrittenForm(*model, shown, text.value, colour, error_);
    }
    return false;
  }

  void WriteText(const RGBColor& colour) {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      // The tab goes out before the crash check, so a crashed model's column is empty but still
      // there. With RGB, a crashed model and HEX, the row is 1,2,3, two tabs, then #010203.
      if (i > 0) out_.Put('\t');
      const Target& target = targets_[i];
      if (target.kind == Target::kRgb) {
        PutRgbNumbers(out_, colour, ',');
      } else if (target.kind == Target::kHex) {
        PutHex(out_, colour);
      } else if (!target.model->crashed()) {
        const XValue value = target.model->ShowRaw(colour);
        // A model that crashed or hung here leaves its column empty.
        if (target.model->crashed()) {
          // The value is dropped unread, and the message waits for the end of the row.
          crashedNow_ = true;
          continue;
        }
        switch (value.kind) {
          case ThreeNumbers:
            out_.PutNumber(value.component1);
            out_.Put(',');
            out_.PutNumber(value.component2);
            out_.Put(',');
            out_.PutNumber(value.component3);
            break;
          case SingleNumber:
            out_.PutNumber(value.component1);
            break;
          case Text:
            PutModuleText(out_, value.text);
            break;
          default:
            out_.Put('?');
        }
      }
    }
  }

  // Every object has rgb and hex, whatever the targets are; the models list takes only the targets
  // that are models.
  void WriteJson(const RGBColor& colour) {
    out_.Put("{\"rgb\":[");
    PutRgbNumbers(out_, colour, ',');
    out_.Put("],\"hex\":\"");
    PutHex(out_, colour);
    out_.Put("\",\"models\":[");
    // The index cannot decide the comma, because targets may be skipped: with RGB and then two
    // models, the only comma belongs before the second model, at index 2.
    bool first = true;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      const Target& target = targets_[i];
      // A model that crashed or hung is left out of the list.
      if (target.kind != Target::kModel || target.model->crashed()) continue;
      const XValue value = target.model->ShowRaw(colour);
      // Checked before the comma and the lead are written, so a crash in this call leaves no
      // half-written object in the list.
      if (target.model->crashed()) {
        crashedNow_ = true;
        continue;
      }
      if (!first) out_.Put(',');
      first = false;
      out_.Put(jsonLead_[i]);
      switch (value.kind) {
        case ThreeNumbers:
          out_.Put("\"ThreeNumbers\",\"value\":[");
          out_.PutNumber(value.component1);
          out_.Put(',');
          out_.PutNumber(value.component2);
          out_.Put(',');
          out_.PutNumber(value.component3);
          out_.Put(']');
          break;
        case SingleNumber:
          out_.Put("\"SingleNumber\",\"value\":");
          out_.PutNumber(value.component1);
          break;
        case Text:
          out_.Put("\"Text\",\"value\":");
          PutModuleJsonText(out_, value.text);
          break;
        default:
          // The lead is already out and needs a value, so an unknown kind is written as its
          // number, with a null value.
          out_.PutNumber(value.kind);
          out_.Put(",\"value\":null");
      }
      out_.Put(jsonTail_[i]);
    }
    out_.Put("]}");
  }

  // "; the CRASH column is empty from here on" for the targets that crashed
  // since the last call, each told once.
  std::string LeftOut() {
    // Calling this changes leftOut_, so the text must be used. Models are compared by address, so
    // one listed twice as a target is told once.
    std::string told;
    for (const Target& target : targets_) {
      if (target.kind != Target::kModel || !target.model->crashed()) continue;
      if (std::find(leftOut_.begin(), leftOut_.end(), target.model) != leftOut_.end()) continue;
      leftOut_.push_back(target.model);
      told += "; the " + ShownName(*target.model) +
              (options_.json ? " value is left out" : " column is empty") + " from here on";
    }
    return told;
  }

  // A crash or hang in writing this line: one message with the line number.
  void TellCrashes() {
    crashedNow_ = false;
    for (const Target& target : targets_) {
      if (target.kind != Target::kModel || !target.model->crashed()) continue;
      const std::string crash = target.model->TakeCrashReport();
      if (crash.empty()) continue;
      failed_ = true;
      // LeftOut covers every crashed target not yet told. If two models crash on one line, the
      // first message names both as left out and the second gives just its own crash.
      Tell(crash + LeftOut());
    }
  }

  void Tell(const std::string& message) {
    // The output so far goes first, so that a terminal shows both in order.
    if (options_.flushEachLine) out_.Flush();
    const std::string where = input_.empty()
                                  ? "line " + std::to_string(number_)
                                  : EscapeForMessage(input_) + ":" + std::to_string(number_);
    const std::string line = "kcxhost: " + where + ": " + EscapeForMessage(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), err_);
  }

  // Ends the output line itself, so it must be called before anything of the line is written. Text
  // output gets an empty line; JSON gets an object such as
  // {"file":"a.txt","line":3,"error":"..."}, without the file when the input has no name.
  void Fail(const std::string& message) {
    failed_ = true;
    if (options_.json) {
      out_.Put('{');
      if (!input_.empty()) {
        out_.Put("\"file\":");
        out_.Put(JsonString(input_));
        out_.Put(',');
      }
      out_.Put("\"line\":");
      out_.PutNumber(static_cast<int64_t>(number_));
      out_.Put(",\"error\":");
      out_.Put(JsonString(message));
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
  std::vector<std::string> jsonLead_;  // per target: {"name":"HLS","kind":
  std::vector<std::string> jsonTail_;  // per target: } or ,"setting":{...}}
  std::vector<const Model*> leftOut_;  // the targets told of as crashed
  bool crashedNow_ = false;            // a target crashed in writing this line
  std::string textStore_;
  std::string error_;
  uint64_t number_ = 0;
  std::string input_;
  bool failed_ = false;
};

}  // namespace

// Keeps the order and any repeats of the list. On false, error is set and targets may hold the
// names read before the bad one.
bool ParseTargets(std::string_view list, const std::vector<std::unique_ptr<Model>>& models,
                  std::vector<Target>& targets, std::string& error) {
  targets.clear();
  std::size_t start = 0;
  // The test is <= so that a trailing comma counts as an empty name: for "HLS," start becomes 4,
  // equal to the size, and one more, empty name is read and refused. An empty list is refused the
  // same way.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view name = TrimBlanks(list.substr(start, comma - start));
    start = comma + 1;
    if (EqualsIgnoreCase(name, "all")) {
      for (const std::unique_ptr<Model>& model : models) {
        targets.push_back({Target::kModel, model.get()});
      }
    } else if (EqualsIgnoreCase(name, "RGB")) {
      targets.push_back({Target::kRgb, nullptr});
    } else if (EqualsIgnoreCase(name, "HEX")) {
      targets.push_back({Target::kHex, nullptr});
    } else if (Model* model = FindModel(models, name)) {
      targets.push_back({Target::kModel, model});
    } else if (name.empty()) {
      error = "--to: an empty name in " + QuoteForMessage(list);
      return false;
    } else {
      error = "--to: " + UnknownModelMessage(models, name);
      return false;
    }
  }
  // Reached only when every name was "all" and there are no models, since any other accepted name
  // adds a target.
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
  // One Converter serves all inputs, so the header is written once and a model's loss is told
  // once.
  Converter converter(models, targets, options, out, err);
  for (const ConvertInput& input : inputs) {
    converter.Input(input.name);
    // A new reader for each input keeps an unfinished last line from joining the first line of the
    // next input.
    BlockLineReader reader(input.file);
    std::string_view line;
    bool tooLong = false;
    while (reader.Next(line, tooLong)) converter.Line(line, tooLong);
  }
  return converter.Finish();
}

}  // namespace kcx::host
