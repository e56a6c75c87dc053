// The modules allocate nothing. Every export of every module runs under an
// allocation counter and any allocation fails the test; and no module imports
// an allocator at all, which also covers the paths that no test reaches.
//
// The counter replaces malloc, calloc, realloc, free and their aligned
// relatives, and every operator new and delete, in this program. A module is
// loaded into it, and the dynamic linker binds a module's references to these
// functions to this program's definitions first, so whatever a module
// allocates, itself or through the C or C++ library, is counted.
#include <gtest/gtest.h>

#ifdef _WIN32

TEST(ModuleAllocations, LinuxOnly) {
  GTEST_SKIP() << "replaces the allocator by ELF symbol interposition and reads ELF imports";
}

#else

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "notation/packed_colour.h"
#include "pty_harness.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KCX_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KCX_SANITIZER_OWNS_MALLOC 1
#endif
#endif

namespace {

// Allocator calls made while `counting` is set: allocations, and frees of
// anything but null.
std::atomic<bool> counting{false};
std::atomic<long> allocatorCalls{0};

[[maybe_unused]] void CountCall() {
  if (counting.load(std::memory_order_relaxed)) {
    allocatorCalls.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

#ifndef KCX_SANITIZER_OWNS_MALLOC

// glibc's own allocator, under the names it exports for those who replace
// malloc.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);

void* malloc(std::size_t size) noexcept {
  CountCall();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  CountCall();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
  CountCall();
  return __libc_realloc(pointer, size);
}
void free(void* pointer) noexcept {
  if (pointer != nullptr) CountCall();
  __libc_free(pointer);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  CountCall();
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  CountCall();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
  CountCall();
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}
void* valloc(std::size_t size) noexcept {
  CountCall();
  return __libc_valloc(size);
}
void* pvalloc(std::size_t size) noexcept {
  CountCall();
  return __libc_pvalloc(size);
}
}  // extern "C"

namespace {

void* NewOrThrow(std::size_t size) {
  CountCall();
  void* pointer = __libc_malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

void* AlignedNewOrThrow(std::size_t size, std::align_val_t alignment) {
  CountCall();
  void* pointer = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

void Delete(void* pointer) {
  if (pointer != nullptr) CountCall();
  __libc_free(pointer);
}

}  // namespace

void* operator new(std::size_t size) {
  return NewOrThrow(size);
}
void* operator new[](std::size_t size) {
  return NewOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  CountCall();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  CountCall();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AlignedNewOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AlignedNewOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  CountCall();
  return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  CountCall();
  return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void operator delete(void* pointer) noexcept {
  Delete(pointer);
}
void operator delete[](void* pointer) noexcept {
  Delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  Delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  Delete(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  Delete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  Delete(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  Delete(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  Delete(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
  Delete(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
  Delete(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  Delete(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  Delete(pointer);
}

#endif  // KCX_SANITIZER_OWNS_MALLOC

namespace {

namespace fs = std::filesystem;
using kcx::test::LoadModule;

// Counts the allocator calls made by `work`. Nothing else may run in it: no
// assertion, no message, nothing that builds a string.
template <typename Work>
long AllocatorCallsDuring(Work&& work) {
  allocatorCalls.store(0);
  counting.store(true);
  work();
  counting.store(false);
  return allocatorCalls.load();
}

RGBColor Colour(uint32_t packed) {
  return kcx::host::FromBBGGRR(packed);
}

// Channels beyond 0..255, which the host never passes but RGBtoX takes.
constexpr uint32_t kOddChannels[] = {0, 255, 256, 1000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
// Components that every numeric model refuses, or meets only at its edges.
constexpr int32_t kOddComponents[] = {INT32_MIN, -842151, -129, -1,  0,      100,      101,
                                      255,       256,     359,  360, 842151, INT32_MAX};

// Every colour to the module's notation and back, then the odd inputs.
// Returns the number of XtoRGB results of 1, so that the work cannot be
// skipped and a broken module shows as a count of 0.
long ConvertEverything(const kcx::host::PluginModule& module) {
  long converted = 0;
  XValue value{};
  RGBColor back{};
  for (uint32_t packed = 0; packed < (1u << 24); ++packed) {
    const RGBColor colour = Colour(packed);
    module.rgbToX(&colour, &value);
    converted += module.xToRgb(&value, &back);
  }
  for (uint32_t red : kOddChannels) {
    for (uint32_t green : kOddChannels) {
      for (uint32_t blue : kOddChannels) {
        const RGBColor colour{red, green, blue};
        module.rgbToX(&colour, &value);
        converted += module.xToRgb(&value, &back);
      }
    }
  }
  for (int32_t first : kOddComponents) {
    for (int32_t second : kOddComponents) {
      for (int32_t third : kOddComponents) {
        XValue odd{ThreeNumbers, first, second, third, nullptr};
        converted += module.xToRgb(&odd, &back);
      }
    }
  }
  return converted;
}

// Texts at the edges of what a text reader (CMYK's, for one) accepts, and far
// beyond, made before the counting starts.
std::vector<std::string> OddTexts() {
  return {"",
          "0,0,0",
          "0,0,0,0,",
          "0,0,0,9,9",
          ",,,",
          "-1,0,0,0",
          "+1,0,0,0",
          " 0,0,0,0",
          "0x10,0,0,0",
          "256,0,0,0",
          "0,0,0,2555",
          "0,0,0,99999999999999999999",
          "\x82\xA0,0,0,0",
          std::string(64, '0') + "100,0,0,0",
          std::string(200, '0') + "255,1,2,3",
          std::string(300, '9')};
}

using kcx::built::BuiltModel;

// The exports that the tests here run; a model with any other export fails
// until it is run here too.
const std::set<std::string>& ExportsRunHere() {
  static const std::set<std::string> names = {"PluginInfo", "RGBtoX", "XtoRGB", "PluginInitialize",
                                              "ColorSetting"};
  return names;
}

#ifdef KCX_SANITIZER_OWNS_MALLOC
#define SKIP_UNLESS_COUNTING() GTEST_SKIP() << "the sanitizer owns malloc in this build"
#else
#define SKIP_UNLESS_COUNTING() \
  do {                         \
  } while (false)
#endif

// The counter must see what a loaded module would call, or every other test
// here passes for nothing: the names a module's references bind to must be
// this program's, and a call made inside a shared library must be counted.
TEST(AllocationCounter, SeesTheAllocatorCallsOfLoadedCode) {
  SKIP_UNLESS_COUNTING();
#ifndef KCX_SANITIZER_OWNS_MALLOC
  void* (*const ourMalloc)(std::size_t) noexcept = &malloc;
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "malloc"), reinterpret_cast<void*>(ourMalloc));
  void* (*const ourNew)(std::size_t) = &::operator new;
  const char* newName = sizeof(std::size_t) == 8 ? "_Znwm" : "_Znwj";
  EXPECT_EQ(dlsym(RTLD_DEFAULT, newName), reinterpret_cast<void*>(ourNew));
  char* copy = nullptr;
  // strdup allocates inside the C library.
  const long calls = AllocatorCallsDuring([&copy] { copy = strdup("counted"); });
  std::free(copy);
  EXPECT_EQ(calls, 1) << "an allocation inside the C library was not counted";
  // Called as functions: a new-expression may be optimised away.
  const long newCalls = AllocatorCallsDuring([] { ::operator delete(::operator new(16)); });
  EXPECT_EQ(newCalls, 2) << "operator new and delete";
#endif
}

// A folder of this test's own for settings files.
class ModuleAllocations : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.path();
    ASSERT_FALSE(folder_.empty()) << "no temporary folder";
  }

  std::string WriteSettings(const std::string& name, const std::string& contents) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
  }

  // Puts HLS on a scale through its settings file, before any counting.
  void SetHlsScale(const kcx::host::PluginModule& hls, bool percent) {
    const std::string settings = WriteSettings(
        "scale.ini", std::string("[Plug-in]\nHlsRange0to100=") + (percent ? "1" : "0") + "\n");
    PluginHostInfo host{};
    host.iniPath = settings.c_str();
    hls.pluginInitialize(&host);
  }

  kcx::test::ScratchFolder scratch_{"alloc_test"};
  fs::path folder_;
};

TEST_F(ModuleAllocations, EveryExportIsRunHere) {
  for (const BuiltModel& model : kcx::test::kBuiltModels) {
    for (const char* name : model.exports) {
      EXPECT_EQ(ExportsRunHere().count(name), 1u)
          << model.name << " exports " << name << ", which no test here runs";
    }
  }
}

TEST_F(ModuleAllocations, ConversionsAndIdentityAllocateNothing) {
  SKIP_UNLESS_COUNTING();
  for (const BuiltModel& model : kcx::test::kBuiltModels) {
    const auto module = LoadModule(model.name);
    ASSERT_NE(module, nullptr);
    long converted = 0;
    PluginInfoRecord info{};
    const long calls = AllocatorCallsDuring([&] {
      module->pluginInfo(&info);
      module->pluginInfo(&info);
      converted = ConvertEverything(*module);
    });
    EXPECT_EQ(calls, 0) << model.name << ": PluginInfo, RGBtoX and XtoRGB made " << calls
                        << " allocator calls";
    EXPECT_GE(converted, 1 << 23) << model.name << ": most colours should convert back";
  }
}

// HLS's other scale, set through its settings file before the counting.
TEST_F(ModuleAllocations, HlsConversionsOnThePercentScaleAllocateNothing) {
  SKIP_UNLESS_COUNTING();
  const auto module = LoadModule("HLS");
  ASSERT_NE(module, nullptr);
  SetHlsScale(*module, true);
  long converted = 0;
  const long calls = AllocatorCallsDuring([&] { converted = ConvertEverything(*module); });
  EXPECT_EQ(calls, 0) << "HLS on the 0..100 scale made " << calls << " allocator calls";
  EXPECT_GE(converted, 1 << 23) << "most colours should convert back";
}

TEST_F(ModuleAllocations, TextReadersAllocateNothingOnAnyText) {
  SKIP_UNLESS_COUNTING();
  const std::vector<std::string> texts = OddTexts();
  for (const BuiltModel& model : kcx::test::kBuiltModels) {
    const auto module = LoadModule(model.name);
    ASSERT_NE(module, nullptr);
    const long calls = AllocatorCallsDuring([&] {
      RGBColor back{};
      XValue value{Text, 0, 0, 0, nullptr};
      module->xToRgb(&value, &back);  // a null text
      for (const std::string& text : texts) {
        value.text = text.c_str();
        module->xToRgb(&value, &back);
      }
    });
    EXPECT_EQ(calls, 0) << model.name << " XtoRGB made " << calls
                        << " allocator calls reading texts";
  }
}

// PluginInitialize reads the settings file. The case table covers a file
// with a key on each of HLS's scales, one without the key, and no file at all.
TEST_F(ModuleAllocations, PluginInitializeAllocatesNothing) {
  SKIP_UNLESS_COUNTING();
  struct Case {
    // settings    path of the file PluginInitialize reads
    std::string settings;
  };
  const std::vector<Case> cases = {
      {WriteSettings("one.ini", "[Window]\r\nLeft=10\r\n[Plug-in]\r\nHlsRange0to100=1\r\n")},
      {WriteSettings("zero.ini", "[Plug-in]\nHlsRange0to100=0\n")},
      {WriteSettings("other.ini", "[Recent]\nFile1=C:\\colours.txt\n")},
      {(folder_ / "missing.ini").string()},
  };
  for (const BuiltModel& model : kcx::test::kBuiltModels) {
    if (!kcx::test::Exports(model, "PluginInitialize")) continue;
    const auto module = LoadModule(model.name);
    ASSERT_NE(module, nullptr);
    for (const Case& c : cases) {
      PluginHostInfo host{};
      host.iniPath = c.settings.c_str();
      int32_t result = 0;
      const long calls = AllocatorCallsDuring([&] { result = module->pluginInitialize(&host); });
      EXPECT_EQ(result, 1) << model.name << ": " << c.settings;
      EXPECT_EQ(calls, 0) << model.name << "'s PluginInitialize reading " << c.settings << " made "
                          << calls << " allocator calls";
    }
  }
}

// ColorSetting asks its question on the controlling terminal; in a child with
// none, nobody can answer, so it asks nothing and writes nothing. The child
// reports its count of allocator calls as its exit code (capped at 100), and
// 200 if ColorSetting did not return 1.
TEST_F(ModuleAllocations, ColorSettingWithoutATerminalAllocatesNothing) {
  SKIP_UNLESS_COUNTING();
  const std::string settings = WriteSettings("setting.ini", "[Plug-in]\nHlsRange0to100=0\n");
  for (const BuiltModel& model : kcx::test::kBuiltModels) {
    if (!kcx::test::Exports(model, "ColorSetting")) continue;
    const auto module = LoadModule(model.name);
    ASSERT_NE(module, nullptr);
    const int exitCode = kcx::test::RunWithoutTerminal([&] {
      PluginHostInfo host{};
      host.iniPath = settings.c_str();
      int32_t result = 0;
      const long calls = AllocatorCallsDuring([&] { result = module->colorSetting(&host); });
      if (result != 1) return 200;
      return static_cast<int>(calls < 100 ? calls : 100);
    });
    EXPECT_EQ(exitCode, 0) << model.name << "'s ColorSetting made " << exitCode
                           << " allocator calls (100 means 100 or more; 200: result not 1)";
  }
}

// The allocator's names, as a module would import them.
bool IsAllocator(const std::string& name) {
  static const std::set<std::string> cNames = {
      "malloc",   "calloc",         "realloc", "reallocarray", "free",   "aligned_alloc",
      "memalign", "posix_memalign", "valloc",  "pvalloc",      "strdup", "strndup"};
  if (cNames.count(name) != 0) return true;
  // operator new and new[] (_Znwm, _Znam, _Znwj, ...) and delete and delete[]
  for (const char* prefix : {"_Znw", "_Zna", "_Zdl", "_Zda"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(ModuleImports, NoModuleImportsAnAllocator) {
  for (const BuiltModel& model : kcx::test::kBuiltModels) {
    const std::string path = model.path;
    FILE* pipe = popen(("nm -D --undefined-only '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    for (std::size_t count; (count = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
      output.append(chunk, count);
    }
    ASSERT_EQ(pclose(pipe), 0) << path << ": " << output;
    // Each line is "   U name@VERSION" or "   w name"; the name is the last word.
    std::vector<std::string> allocators;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t start = line.find_last_of(' ');
      std::string name = line.substr(start == std::string::npos ? 0 : start + 1);
      name = name.substr(0, name.find('@'));
      if (IsAllocator(name)) allocators.push_back(name);
    }
    std::string list;
    for (const std::string& name : allocators) list += " " + name;
    EXPECT_TRUE(allocators.empty()) << model.name << " imports:" << list;
  }
}

}  // namespace

#endif  // _WIN32
