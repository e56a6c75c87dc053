// The module-file reader of kcxhost check fed arbitrary bytes as a file,
// ELF, PE or neither.
//
// Properties:
// - a file that is refused gets one short line that says why;
// - a file that is read keeps at most the capped number of export names
//   (and the contract's names, wherever they come), none longer than the
//   cap, and counts at least as many exports as it keeps;
// - the reader reads the file through small windows: the bytes it reads are
//   bounded whatever the file holds;
// - reading is deterministic: the same bytes give the same answer.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "modules/module_file.h"

namespace {

using kcx::fuzz::Require;
using kcx::host::ModuleFile;

constexpr std::array<std::string_view, 5> kWanted = {"PluginInfo", "RGBtoX", "XtoRGB",
                                                     "PluginInitialize", "ColorSetting"};

// The input as a file, counting what is read of it.
class Memory : public kcx::host::ModuleBytes {
 public:
  Memory(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t at, unsigned char* buffer, std::size_t count) override {
    if (at > size_ || count > size_ - at) return false;
    if (count > 0) std::memcpy(buffer, data_ + at, count);
    read_ += count;
    return true;
  }
  uint64_t read() const { return read_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  uint64_t read_ = 0;
};

struct Answer {
  bool ok = false;
  ModuleFile file;
  std::string error;
  uint64_t bytesRead = 0;
};

Answer ReadOnce(const uint8_t* data, std::size_t size) {
  Memory memory(data, size);
  Answer answer;
  answer.ok = kcx::host::ReadModuleBytes(memory, answer.file, answer.error, kWanted);
  answer.bytesRead = memory.read();
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Answer answer = ReadOnce(data, size);
  // Every table the reader may walk is capped, the section headers (65535 of
  // 64 bytes) the largest: each page of the file is read a bounded number
  // of times.
  constexpr uint64_t kMostRead = 64u << 20;
  Require(answer.bytesRead <= kMostRead, "the reader reads a bounded part of the file",
          answer.bytesRead, " bytes read of ", size);
  if (!answer.ok) {
    Require(!answer.error.empty() && answer.error.size() < 200 &&
                answer.error.find('\n') == std::string::npos,
            "a refused file gets one short line", kcx::fuzz::Show(answer.error));
  } else {
    const ModuleFile& file = answer.file;
    Require(!file.description.empty(), "a file read is described");
    Require(file.exports.size() <= kcx::host::kMostExportsKept + kWanted.size(),
            "the names kept are capped", file.exports.size());
    Require(file.exportCount >= file.exports.size(), "every name kept is counted", file.exportCount,
            " counted, ", file.exports.size(), " kept");
    Require(file.libraryName.size() <= kcx::host::kLongestExportName, "the library name is capped",
            file.libraryName.size());
    for (const std::string& name : file.exports) {
      Require(name.size() <= kcx::host::kLongestExportName, "each name is capped", name.size());
    }
  }
  const Answer again = ReadOnce(data, size);
  Require(again.ok == answer.ok && again.error == answer.error &&
              again.file.exports == answer.file.exports &&
              again.file.exportCount == answer.file.exportCount &&
              again.file.libraryName == answer.file.libraryName,
          "the same bytes give the same answer");
  return 0;
}
