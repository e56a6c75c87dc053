/*
 * Builds the output lines of convert in a block buffer and writes the messages that go with them
 * to the error stream. Input sets the name and each line call sets the number that Tell puts
 * before a message. A model's crash has to be noted before Colour is called for that line, since
 * Colour ends by looking for crashes noted on it. The crash list is shared by Failed and Colour,
 * so whichever speaks first says that a column stays empty.
 */
#include "commands/convert_writer.h"

#include "commands/output.h"
#include "commands/session.h"
#include "text/escape.h"
#include "text/json.h"

namespace kcx::host {
namespace {

bool IsPlainAscii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

}  // namespace

void PutModuleText(BlockWriter& out, std::string_view bytes) {
  // Bytes 0x20 to 0x7E read the same in CP932 and UTF-8, so such text skips the conversion. A tab
  // or line end fails the test and goes through ForTerminal, as it would break up the columns or
  // the line.
  if (IsPlainAscii(bytes)) {
    out.Put(bytes);
  } else {
    out.Put(text::ForTerminal(Cp932ToUtf8(bytes)));
  }
}

BlockWriter::BlockWriter(std::FILE* out) : out_(out), block_(new char[kBlockSize]) {}

// With 65000 of the 65536 bytes used, a text of 1000 does not fit in the 536 left: the block is
// written out and the text starts a new one. A text larger than a whole block goes straight to the
// stream, after the flush so that the order holds.
void BlockWriter::PutPastTheBlock(std::string_view text) {
  Flush();
  if (text.size() > kBlockSize) {
    failed_ = failed_ || std::fwrite(text.data(), 1, text.size(), out_) != text.size();
    return;
  }
  std::memcpy(block_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void BlockWriter::Flush() {
  if (used_ > 0) {
    // After one failure nothing more is written, but used_ still returns to 0, because both forms
    // of Put count on an empty block after a flush.
    failed_ = failed_ || std::fwrite(block_.get(), 1, used_, out_) != used_;
    used_ = 0;
  }
  if (flushStream_) failed_ = failed_ || std::fflush(out_) != 0;
}

bool BlockWriter::Finish() {
  // A full disk may show only when the C stream is flushed, so the last flush always reaches that
  // far before the result is judged.
  flushStream_ = true;
  Flush();
  return !failed_ && std::ferror(out_) == 0;
}

ConvertWriter::ConvertWriter(const std::vector<Target>& targets, const ConvertOptions& options,
                             std::FILE* out, std::FILE* err)
    : targets_(targets), options_(options), out_(out), err_(err) {
  // Models are added in target order, the order in which Colour receives their values; RGB and HEX
  // have no entry there.
  for (const Target& target : targets_) {
    if (target.kind != Target::kModel) continue;
    json_.AddModel(target.model->name(), target.model->settingValue(),
                   target.model->settingWords());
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

void ConvertWriter::Blank(uint64_t line) {
  writing_ = line;
  if (options_.json) out_.Put("{}");
  out_.EndLine(options_.flushEachLine);
}

void ConvertWriter::Failed(uint64_t line, const std::string& message) {
  writing_ = line;
  // LeftOut marks the crashes it reports as told, so it is called once and its text serves both
  // the JSON object and the message.
  const std::string told = message + LeftOut(line);
  failed_ = true;
  if (options_.json) {
    out_.Put('{');
    if (!input_.empty()) {
      out_.Put("\"file\":");
      out_.Put(text::JsonString(input_));
      out_.Put(',');
    }
    out_.Put("\"line\":");
    out_.PutNumber(static_cast<int64_t>(line));
    out_.Put(",\"error\":");
    out_.Put(text::JsonString(told));
    out_.Put('}');
  }
  out_.EndLine(options_.flushEachLine);
  Tell(told);
}

// Keeps the first line noted for a model; later calls for the same model change nothing.
void ConvertWriter::NoteCrash(const Model* model, uint64_t line) {
  for (const Crash& crash : crashes_) {
    if (crash.model == model) return;
  }
  crashes_.push_back({model, line, false});
}

// "; the CRASH column is empty from here on" for the targets that crashed
// on this line or before, each told once.
std::string ConvertWriter::LeftOut(uint64_t line) {
  std::string told;
  for (const Target& target : targets_) {
    if (target.kind != Target::kModel) continue;
    for (Crash& crash : crashes_) {
      // Once told, a crash is skipped, so a model listed twice among the targets or a later failed
      // line does not repeat the notice.
      if (crash.model != target.model || crash.line > line || crash.told) continue;
      crash.told = true;
      told += "; the " + ShownName(*target.model) +
              (options_.json ? " value is left out" : " column is empty") + " from here on";
    }
  }
  return told;
}

// A crash or hang in showing this line: one message with the line number.
void ConvertWriter::TellCrashesOn(uint64_t line) {
  for (const Target& target : targets_) {
    if (target.kind != Target::kModel) continue;
    for (const Crash& crash : crashes_) {
      if (crash.model != target.model || crash.line != line) continue;
      const std::string report = target.model->TakeCrashReport();
      if (report.empty()) continue;
      // The line itself has been written with the other columns, yet it counts as failed.
      failed_ = true;
      Tell(report + LeftOut(line));
    }
  }
}

void ConvertWriter::Tell(const std::string& message) {
  // The output so far goes first, so that a terminal shows both in order.
  if (options_.flushEachLine) out_.Flush();
  const std::string where = input_.empty()
                                ? "line " + std::to_string(writing_)
                                : text::EscapeForMessage(input_) + ":" + std::to_string(writing_);
  const std::string line = "kcxhost: " + where + ": " + text::EscapeForMessage(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), err_);
}

}  // namespace kcx::host
