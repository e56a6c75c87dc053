// Every conversion of every 32-bit Windows module, per call, as a Windows host
// makes it: the module loaded with LoadLibraryA, its exports bound with
// GetProcAddress and called through __stdcall pointers, over all 2^24 colours
// in order and shuffled. The modules are the build's product models,
// the rows, targets and limits each model's own (all from
// kcx_built_models.h). Google Benchmark is not built for this target, so
// this is a harness of its own, with the native benchmark's method:
//   floor  the same call into FLOOR.KCX, loaded and bound the same way, whose
//          exports return at once;
//   limit  the model header's record wrapper, which the export calls,
//          inlined into the loop.
// QueryPerformanceCounter is read around each chunk of 8192 calls; the inputs
// of a chunk are prepared between the timed blocks and are the same for all
// three, which take turns at going first. Each number is the best of the
// sweeps (--kcx_rounds=N, default 5). Runs under wine from bench/run.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_targets.h"
#include "plugin_interface.h"
// The build's list of models with their benchmark rows.
#define KCX_BUILT_BENCH_ROWS
#include "kcx_built_models.h"

namespace {

using kcx::bench::ColourAt;
using kcx::bench::kChunk;
using kcx::bench::kColourCount;
using kcx::bench::ShuffledOrder;

int rounds = 5;

// Keeps a value live and in memory, so that an inlined body is neither dropped
// nor merged across calls (what benchmark::DoNotOptimize does natively).
template <typename T>
inline void Keep(T& value) {
  asm volatile("" : "+m"(value) : : "memory");
}

// --- The modules, as a Windows host binds them.

struct Module {
  RGBtoXFunction rgbToX = nullptr;
  XtoRGBFunction xToRgb = nullptr;
  PluginInitializeFunction pluginInitialize = nullptr;
};

// The folder of this program, with its separator: the floor is beside it.
std::string ProgramFolder() {
  char path[MAX_PATH] = "";
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

template <typename Function>
Function Bind(HMODULE handle, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

Module Load(const std::string& path) {
  const HMODULE handle = LoadLibraryA(path.c_str());
  if (handle == nullptr) {
    std::fprintf(stderr, "kcx_bench32: cannot load %s (error %lu)\n", path.c_str(), GetLastError());
    std::exit(2);
  }
  Module module;
  module.rgbToX = Bind<RGBtoXFunction>(handle, "RGBtoX");
  module.xToRgb = Bind<XtoRGBFunction>(handle, "XtoRGB");
  module.pluginInitialize = Bind<PluginInitializeFunction>(handle, "PluginInitialize");
  if (module.rgbToX == nullptr || module.xToRgb == nullptr) {
    std::fprintf(stderr, "kcx_bench32: %s lacks a conversion\n", path.c_str());
    std::exit(2);
  }
  return module;
}

// Puts a module on a row's setting as a host does: PluginInitialize on a
// settings file. A row without a setting leaves the module as it is.
void ApplySetting(const Module& module, const kcx::bench::Setting& setting) {
  if (module.pluginInitialize == nullptr || setting.section == nullptr) return;
  char folder[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "kcx_bench32_setting.ini";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fprintf(file, "[%s]\r\n%s=%d\r\n", setting.section, setting.key, setting.value);
    std::fclose(file);
  }
  PluginHostInfo host{};
  host.iniPath = path.c_str();
  module.pluginInitialize(&host);
  DeleteFileA(path.c_str());
}

// --- Timing.

double TicksPerNanosecond() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(frequency.QuadPart) / 1e9;
}

int64_t Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

template <typename Input, typename Output, typename Convert>
int64_t TimeChunk(const Input* inputs, Convert convert) {
  Output output{};
  const int64_t start = Ticks();
  for (uint32_t i = 0; i < kChunk; ++i) {
    int32_t result = convert(&inputs[i], &output);
    Keep(result);
    Keep(output);
  }
  return Ticks() - start;
}

struct Times {
  int64_t floor = 0;
  int64_t exported = 0;
  int64_t limit = 0;
};

template <typename Input, typename Output, typename Export, typename Inline>
void TimeThree(const Input* inputs, uint32_t chunk, Export floorCall, Export exportCall,
               Inline inlineCall, Times& times) {
  for (uint32_t turn = 0; turn < 3; ++turn) {
    switch ((chunk + turn) % 3) {
      case 0:
        times.floor += TimeChunk<Input, Output>(inputs, floorCall);
        break;
      case 1:
        times.exported += TimeChunk<Input, Output>(inputs, exportCall);
        break;
      default:
        times.limit += TimeChunk<Input, Output>(inputs, inlineCall);
        break;
    }
  }
}

struct Row {
  const char* model;  // the row's name: "HLS 0-255", "CMYK", ...
  bool toX;
  bool shuffled;
  double exportNs, floorNs, limitNs;
  double target;
};

std::vector<Row> rows;

// One sweep of all colours through the three; returns the times.
template <typename Inline>
Times Sweep(const Module& module, const Module& floor, const Inline& inlined, bool toX,
            bool shuffled) {
  static std::vector<RGBColor> colours(kChunk);
  static std::vector<XValue> values(kChunk);
  static std::vector<std::array<char, 16>> texts(kChunk);
  Times times;
  for (uint32_t start = 0; start < kColourCount; start += kChunk) {
    for (uint32_t i = 0; i < kChunk; ++i) {
      colours[i] = ColourAt(shuffled ? ShuffledOrder()[start + i] : start + i);
    }
    const uint32_t chunk = start / kChunk;
    if (toX) {
      TimeThree<RGBColor, XValue>(
          colours.data(), chunk, floor.rgbToX, module.rgbToX,
          [&inlined](const RGBColor* c, XValue* v) { return inlined.RgbToX(c, v); }, times);
      continue;
    }
    for (uint32_t i = 0; i < kChunk; ++i) {
      XValue value{};
      module.rgbToX(&colours[i], &value);
      if (value.kind == Text) {
        // The module's text lives until its next RGBtoX: keep a copy.
        std::strncpy(texts[i].data(), value.text, texts[i].size() - 1);
        value.text = texts[i].data();
      }
      values[i] = value;
    }
    TimeThree<XValue, RGBColor>(
        values.data(), chunk, floor.xToRgb, module.xToRgb,
        [&inlined](const XValue* v, RGBColor* c) { return inlined.XtoRgb(v, c); }, times);
  }
  return times;
}

template <typename Inline>
void Measure(const char* model, const Module& module, const Module& floor, const Inline& inlined,
             kcx::bench::Target target, bool shuffled) {
  static const double ticksPerNs = TicksPerNanosecond();
  for (const bool toX : {true, false}) {
    Times best;
    for (int round = 0; round < rounds; ++round) {
      const Times sweep = Sweep(module, floor, inlined, toX, shuffled);
      best = round == 0
                 ? sweep
                 : Times{std::min(best.floor, sweep.floor), std::min(best.exported, sweep.exported),
                         std::min(best.limit, sweep.limit)};
    }
    const double perCall = 1.0 / (ticksPerNs * kColourCount);
    rows.push_back({model, toX, shuffled, static_cast<double>(best.exported) * perCall,
                    static_cast<double>(best.floor) * perCall,
                    static_cast<double>(best.limit) * perCall,
                    (toX ? target.rgbToX : target.xToRgb) * kcx::bench::kWin32Allowance});
    std::fprintf(stderr, "  %-10s %s %s done\n", model, toX ? "RGBtoX" : "XtoRGB",
                 shuffled ? "shuffled" : "ordered");
  }
}

const Row* Ordered(const Row& row) {
  for (const Row& r : rows) {
    if (!r.shuffled && r.toX == row.toX && std::strcmp(r.model, row.model) == 0) return &r;
  }
  return nullptr;
}

void PrintTable() {
  std::printf(
      "Windows 32-bit build (i686, __stdcall) under wine; best of %d sweeps of 2^24 calls\n\n",
      rounds);
  std::printf("%-10s %-7s %-9s %9s %9s %9s %9s %9s %9s  %s\n", "module", "dir.", "order", "ns/call",
              "x floor", "x limit", "floor ns", "limit ns", "x ordered", "targets");
  int misses = 0;
  for (const Row& row : rows) {
    const double xFloor = row.exportNs / row.floorNs;
    std::string missed;
    char text[64];
    if (xFloor > row.target) {
      std::snprintf(text, sizeof text, " >%.2fx floor", row.target);
      missed += text;
    }
    if (row.exportNs > row.limitNs + row.floorNs) missed += " >limit+floor";
    char shuffledRatio[16] = "";
    if (const Row* ordered = Ordered(row); row.shuffled && ordered != nullptr) {
      const double ratio = row.exportNs / ordered->exportNs;
      std::snprintf(shuffledRatio, sizeof shuffledRatio, "%.2f", ratio);
      if (ratio > kcx::bench::kShuffledLimit) missed += " >1.1x ordered";
    }
    misses += missed.empty() ? 0 : 1;
    std::printf("%-10s %-7s %-9s %9.2f %9.2f %9.2f %9.2f %9.2f %9s  %s\n", row.model,
                row.toX ? "RGBtoX" : "XtoRGB", row.shuffled ? "shuffled" : "ordered", row.exportNs,
                xFloor, row.exportNs / row.limitNs, row.floorNs, row.limitNs, shuffledRatio,
                missed.empty() ? "met" : ("MISSED" + missed).c_str());
  }
  std::printf("\n%d of %zu rows miss a target.\n", misses, rows.size());
}

// Half a second of calls before the first row, so that it does not run while
// the core is still leaving an idle state.
void WarmUp(const Module& module) {
  const int64_t end = Ticks() + static_cast<int64_t>(TicksPerNanosecond() * 5e8);
  XValue value{};
  for (uint32_t index = 0; Ticks() < end; index += kChunk) {
    for (uint32_t i = 0; i < kChunk; ++i) {
      const RGBColor colour = ColourAt((index + i) % kColourCount);
      module.rgbToX(&colour, &value);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = nullptr;  // --filter=TEXT: only the models whose name holds TEXT
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kcx_rounds=", 13) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 13));
    }
    if (std::strncmp(argv[i], "--filter=", 9) == 0) only = argv[i] + 9;
  }
  const Module floor = Load(ProgramFolder() + "FLOOR.KCX");
  struct Loaded {
    const char* name;
    Module module;
  };
  std::vector<Loaded> modules;
  for (const kcx::built::BuiltModel& built : kcx::built::kModels) {
    if (!built.testOnly) modules.push_back({built.name, Load(built.path)});
  }
  auto named = [&modules](const char* name) -> const Module& {
    for (const Loaded& loaded : modules) {
      if (std::strcmp(loaded.name, name) == 0) return loaded.module;
    }
    std::fprintf(stderr, "kcx_bench32: the build makes no model %s\n", name);
    std::exit(2);
  };
  ShuffledOrder();
  WarmUp(modules.front().module);
  for (const bool shuffled : {false, true}) {
    auto add = [&](const kcx::bench::ModelRow& row, const auto& inlined) {
      if (only != nullptr && std::strstr(row.name, only) == nullptr) return;
      const Module& module = named(row.model);
      ApplySetting(module, row.setting);
      Measure(row.name, module, floor, inlined, row.target, shuffled);
    };
    kcx::built::ForEachModelBench(add);
  }
  PrintTable();
  return 0;
}
