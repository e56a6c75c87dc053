// The lines `convert` writes: each colour in the target notations, as a
// text line or a JSON line, a failed line's message with its place, and the
// crash of a target model told on the line it happened on, its column empty
// from then on.
#ifndef KCX_HOST_CONVERT_WRITER_H
#define KCX_HOST_CONVERT_WRITER_H

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/colour_json.h"
#include "commands/convert.h"
#include "modules/models.h"
#include "notation/notation_text.h"

namespace kcx::host {

// Output gathered in a block and written when full.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* out);

  void Put(char c) {
    if (used_ == kBlockSize) Flush();
    block_[used_++] = c;
  }
  void Put(std::string_view text) {
    if (text.size() > kBlockSize - used_) {
      PutPastTheBlock(text);
      return;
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
  void Flush();
  void FlushStream(bool on) { flushStream_ = on; }
  bool Finish();

 private:
  // Output moves in blocks of this size.
  static constexpr std::size_t kBlockSize = 1 << 16;

  // Put of a text that does not fit in what is left of the block.
  void PutPastTheBlock(std::string_view text);

  std::FILE* out_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  bool failed_ = false;
  bool flushStream_ = false;
};

// A module's text as one field of a text line: UTF-8, no control bytes.
void PutModuleText(BlockWriter& out, std::string_view bytes);

class ConvertWriter {
 public:
  // Writes the header line at once, if the options ask for one.
  ConvertWriter(const std::vector<Target>& targets, const ConvertOptions& options, std::FILE* out,
                std::FILE* err);

  // The input the next lines come from; "" for the one input of a run,
  // whose messages say "line N".
  void Input(const std::string& name) { input_ = name; }

  void Blank(uint64_t line);
  // A line that gives no colour: an empty line (an error object in JSON) and
  // its message.
  void Failed(uint64_t line, const std::string& message);
  // A colour in every target notation; `values` holds, for each target
  // model in turn, its value of the colour, or null where it has none (a
  // model that crashed or hung). Then the crashes of this line are told.
  void Colour(uint64_t line, const RGBColor& colour, std::span<const Notation* const> values);

  // The model ended on this line: its column is empty from here on.
  void NoteCrash(const Model* model, uint64_t line);

  // Hands on what is left; false if the output could not be written.
  bool Finish() { return out_.Finish(); }
  // Whether some line failed.
  bool failed() const { return failed_; }

 private:
  struct Crash {
    const Model* model;
    uint64_t line;
    bool told;  // its "column is empty" has been said
  };

  void WriteText(const RGBColor& colour, std::span<const Notation* const> values);
  std::string LeftOut(uint64_t line);
  // (Most runs see no crash: the line's look at them is a test of a size.)
  void TellCrashes(uint64_t line) {
    if (!crashes_.empty()) TellCrashesOn(line);
  }
  void TellCrashesOn(uint64_t line);
  void Tell(const std::string& message);

  const std::vector<Target>& targets_;
  const ConvertOptions& options_;
  BlockWriter out_;
  std::FILE* err_;
  ColourJson json_;  // the JSON line's writer, of the target models
  std::vector<Crash> crashes_;
  uint64_t writing_ = 0;  // the line being written
  std::string input_;
  bool failed_ = false;
};

// The two that run for every line, here to be inlined into the line's loop.

inline void ConvertWriter::Colour(uint64_t line, const RGBColor& colour,
                                  std::span<const Notation* const> values) {
  writing_ = line;
  if (options_.json) {
    json_.Write(out_, colour, values);
  } else {
    WriteText(colour, values);
  }
  out_.EndLine(options_.flushEachLine);
  TellCrashes(line);
}

inline void ConvertWriter::WriteText(const RGBColor& colour,
                                     std::span<const Notation* const> values) {
  std::size_t model = 0;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (i > 0) out_.Put('\t');
    const Target& target = targets_[i];
    if (target.kind == Target::kRgb) {
      out_.PutNumber(colour.red);
      out_.Put(',');
      out_.PutNumber(colour.green);
      out_.Put(',');
      out_.PutNumber(colour.blue);
      continue;
    }
    if (target.kind == Target::kHex) {
      const HexCode hex = HexCodeOf(colour);
      out_.Put(std::string_view(hex.data(), hex.size()));
      continue;
    }
    // A model that crashed or hung leaves its column empty.
    const Notation* value = values[model++];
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

}  // namespace kcx::host

#endif  // KCX_HOST_CONVERT_WRITER_H
