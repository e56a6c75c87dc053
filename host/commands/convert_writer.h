// The lines `convert` writes: each colour in the target notations, as a
// text line or a JSON line, a failed line's message with its place, and the
// crash of a target model told on the line it happened on, its column empty
// from then on.
#ifndef KCX_HOST_CONVERT_WRITER_H
#define KCX_HOST_CONVERT_WRITER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/colour_json.h"
#include "commands/convert.h"
#include "modules/models.h"

namespace kcx::host {

// Output gathered in a block and written when full.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* out);

  void Put(char c) {
    if (used_ == kBlockSize) Flush();
    block_[used_++] = c;
  }
  void Put(std::string_view text);
  void PutNumber(int64_t number);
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

  std::FILE* out_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  bool failed_ = false;
  bool flushStream_ = false;
};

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
  void TellCrashes(uint64_t line);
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

}  // namespace kcx::host

#endif  // KCX_HOST_CONVERT_WRITER_H
