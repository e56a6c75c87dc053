// Batch conversion: colours read one per line, each written in the chosen
// notations on one line, as text or as JSON lines.
#ifndef KCX_HOST_CONVERT_H
#define KCX_HOST_CONVERT_H

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modules/models.h"

namespace kcx::host {

// One notation a line is written in: the host's RGB ("10,20,30"), its hex
// code ("#0A141E"), or a loaded model's.
struct Target {
  enum Kind { kRgb, kHex, kModel };
  Kind kind = kRgb;
  Model* model = nullptr;  // kModel
};

// Reads the --to list: comma-separated names of models (in any letter case),
// "RGB", "HEX", and "all" for every loaded model in display order. False,
// with `error`, for a name that matches nothing.
bool ParseTargets(std::string_view list, const std::vector<std::unique_ptr<Model>>& models,
                  std::vector<Target>& targets, std::string& error);

struct ConvertOptions {
  bool json = false;
  // A first line of the column names, tab-separated ("HLS<TAB>CMYK"); text only.
  bool header = false;
  // Write each line out at once (a person typing), rather than in blocks.
  bool flushEachLine = false;
};

// Converts every line of `in` and writes the result to `out`:
//   text   the targets' values separated by tabs, numbers by commas
//          ("211,20,128<TAB>20,10,0,225"); an empty line for a line that
//          failed, so that output lines stay in step with input lines;
//   JSON   one object per line, as the colour display writes it with only
//          the target models, or {"line":N,"error":"..."} for a line that
//          failed; always valid UTF-8.
// A blank input line gives a blank output line (an empty object in JSON) and
// is no error. Each failed line gives one message on `err` with its line
// number. Input and output are buffered in fixed blocks: memory does not
// grow with the input, and a line longer than a block fails, as does a line
// holding a NUL byte. Returns
// kExitOk, kExitBadInput if any line failed, or kExitUsage if the output
// could not be written.
int RunConvert(const std::vector<std::unique_ptr<Model>>& models,
               const std::vector<Target>& targets, const ConvertOptions& options, std::FILE* in,
               std::FILE* out, std::FILE* err);

// One input of a run over files: its name in messages ("colours.txt",
// "(standard input)") and the open file.
struct ConvertInput {
  std::string name;
  std::FILE* file;
};

// The same over several inputs in turn, as one output: each message names
// the input and its line ("colours.txt:3: ..."), and a JSON error object
// has "file" before "line".
int RunConvert(const std::vector<std::unique_ptr<Model>>& models,
               const std::vector<Target>& targets, const ConvertOptions& options,
               const std::vector<ConvertInput>& inputs, std::FILE* out, std::FILE* err);

}  // namespace kcx::host

#endif  // KCX_HOST_CONVERT_H
