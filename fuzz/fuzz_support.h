// What the fuzzers share: stopping with a message when a property fails,
// taking fields from the input bytes, and loading the built modules the way
// a host does.
#ifndef KCX_FUZZ_FUZZ_SUPPORT_H
#define KCX_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "common/records.h"
#include "common/show_bytes.h"
#include "modules/plugin_loader.h"
#include "plugin_interface.h"

namespace kcx::fuzz {

inline void PrintAll(std::ostream&) {}
template <typename First, typename... Rest>
void PrintAll(std::ostream& out, const First& first, const Rest&... rest) {
  out << first;
  PrintAll(out, rest...);
}

// Stops the run when a property does not hold: libFuzzer saves the input that
// did it, and a replay fails. The context is printed only then.
template <typename... Context>
void Require(bool holds, const char* property, const Context&... context) {
  if (holds) return;
  std::cerr << "property failed: " << property << "\n  ";
  PrintAll(std::cerr, context...);
  std::cerr << std::endl;
  std::abort();
}

using kcx::test::Show;

// Takes fields from the front of the input; past its end every field is 0.
class InputReader {
 public:
  InputReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint32_t Word() {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<uint32_t>(Byte()) << (8 * i);
    return word;
  }
  int32_t SignedWord() { return static_cast<int32_t>(Word()); }  // modulo 2^32
  uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
  // The rest of the input.
  std::string Rest() {
    std::string rest(reinterpret_cast<const char*>(data_) + next_, size_ - next_);
    next_ = size_;
    return rest;
  }
  // The bytes up to the next NUL (which is skipped), or to the end.
  std::string UpToNul() {
    std::string field;
    while (next_ < size_ && data_[next_] != 0) field += static_cast<char>(data_[next_++]);
    if (next_ < size_) ++next_;
    return field;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

// A built module, loaded as a host loads it; the run stops if it cannot be.
inline std::unique_ptr<host::PluginModule> LoadBuiltModule(const std::string& path) {
  std::string error;
  std::unique_ptr<host::PluginModule> module = host::PluginModule::Load(path, error);
  if (module == nullptr) {
    std::cerr << error << std::endl;
    std::abort();
  }
  return module;
}

inline std::string BuiltModulePath(const std::string& model) {
  return std::string(KCX_MODULE_DIR) + "/" + model + ".KCX";
}

// A fresh folder for the files a fuzzer makes, in $TMPDIR, else in memory
// (/dev/shm) where there is that, as the settings fuzzer syncs every file it
// writes, else in /tmp. It is removed when the program ends normally;
// libFuzzer ends without that, so scripts/fuzz gives each run a TMPDIR of
// its own and removes it.
inline std::string MakeScratchFolder(const char* name) {
  std::string base = "/tmp";
  std::error_code failure;
  if (std::filesystem::is_directory("/dev/shm", failure)) base = "/dev/shm";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp == '/') base = tmp;
  std::string pattern = base + "/" + name + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();
  }
  static std::string made;
  made = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return pattern;
}

}  // namespace kcx::fuzz

#endif  // KCX_FUZZ_FUZZ_SUPPORT_H
