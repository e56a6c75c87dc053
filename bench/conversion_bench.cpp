// Every conversion of every module, per call, through the exports bound by
// name as a host binds them, over all 2^24 colours in order and shuffled;
// and all the modules converting all colours on one core and on every core.
// The modules are the build's product models (kcx_built_models.h); the rows,
// their targets and their compute limits are each model's own, from its
// benchmark header, gathered there too.
//
// Each row is measured against two references taken in the same sweep, chunk
// by chunk, so that the ratios hold whatever the clock does:
//   floor  the same call into FLOOR.KCX, whose exports return at once: what a
//          call costs before any work is done;
//   limit  the same conversion called directly and inlined (the export's body
//          on the model header's functions), with no call boundary.
// XtoRGB reads each module's own RGBtoX outputs (for CMYK, its texts). The
// inputs of a chunk are prepared untimed and are the same for all three; the
// three loops over a chunk take turns at going first.
//
// Prints one table and, with --benchmark_out=FILE, Google Benchmark writes
// every row's numbers as counters to FILE (bench/run does both).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_targets.h"
#include "plugin_interface.h"
// The build's list of models with their benchmark rows.
#define KCX_BUILT_BENCH_ROWS
#include "kcx_built_models.h"
#include "modules/plugin_loader.h"
#include "tests/common/records.h"

namespace {

using Clock = std::chrono::steady_clock;

using kcx::bench::ColourAt;
using kcx::bench::kChunk;
using kcx::bench::kColourCount;
using kcx::bench::ShuffledOrder;

// Sweeps per row; each number is the best sweep's. Set with --kcx_rounds=N.
int rounds = 5;
// Threads for the every-core run. Set with --kcx_threads=N.
unsigned threadCount = 0;

enum class Order { kOrdered, kShuffled };

const char* OrderName(Order order) {
  return order == Order::kOrdered ? "ordered" : "shuffled";
}

uint32_t ColourIndex(Order order, uint32_t position) {
  return order == Order::kOrdered ? position : ShuffledOrder()[position];
}

// ---------------------------------------------------------------------------
// The modules, loaded once, and their settings.

std::unique_ptr<kcx::host::PluginModule> Load(const std::string& path) {
  std::string error;
  std::unique_ptr<kcx::host::PluginModule> module = kcx::host::PluginModule::Load(path, error);
  if (module == nullptr) {
    std::fprintf(stderr, "kcx_bench: %s\n", error.c_str());
    std::exit(2);
  }
  return module;
}

// One product model of the build, loaded.
struct Model {
  const kcx::built::BuiltModel* built;
  std::unique_ptr<kcx::host::PluginModule> module;
  bool text;  // its values are texts, which its RGBtoX writes into one buffer of its own
};

struct Modules {
  std::vector<Model> models;
  std::unique_ptr<kcx::host::PluginModule> floor = Load(KCX_FLOOR_MODULE);
  Modules() {
    for (const kcx::built::BuiltModel& built : kcx::built::kModels) {
      if (built.testOnly) continue;  // the benchmark measures what ships
      Model model{&built, Load(built.path), false};
      const RGBColor black{};
      XValue value{};
      model.module->rgbToX(&black, &value);
      model.text = value.kind == Text;
      models.push_back(std::move(model));
    }
  }
};

Modules& Loaded() {
  static Modules modules;
  return modules;
}

const Model& ModelNamed(const char* name) {
  for (const Model& model : Loaded().models) {
    if (std::strcmp(model.built->name, name) == 0) return model;
  }
  std::fprintf(stderr, "kcx_bench: the build makes no model %s\n", name);
  std::exit(2);
}

// Puts a module on a setting the way the host does: through PluginInitialize
// and a settings file; with no setting, a missing file, which reads as every
// default. The file is removed once read.
void ApplySetting(kcx::host::PluginModule& module, const kcx::bench::Setting& setting) {
  if (module.pluginInitialize == nullptr) return;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kcx_bench_setting_" + std::to_string(::getpid()) + ".ini"))
                               .string();
  if (setting.section != nullptr) {
    std::ofstream(path) << "[" << setting.section << "]\n"
                        << setting.key << "=" << setting.value << "\n";
  }
  PluginHostInfo host{};
  host.iniPath = path.c_str();
  module.pluginInitialize(&host);
  std::filesystem::remove(path);
}

// Every module on its defaults.
void ApplyDefaults() {
  for (Model& model : Loaded().models) ApplySetting(*model.module, {});
}

// ---------------------------------------------------------------------------
// One row of the table.

enum class Direction { kRgbToX, kXtoRgb };

struct Row {
  std::string model;  // the row's name: "HLS 0-255", "CMYK", ...
  Direction direction;
  Order order;
  double exportNs = 0;  // ns per call: the export, the floor, the inlined body
  double floorNs = 0;
  double limitNs = 0;
  double targetTimesFloor = 0;  // the target as a ratio to the floor
};

std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

struct SweepTimes {
  double floor = 0;
  double exported = 0;
  double limit = 0;
};

// Times `convert` over one chunk. Every call's record and result are kept
// live, so the inlined body is neither dropped nor merged across colours.
template <typename Input, typename Output, typename Convert>
double TimeChunk(const Input* inputs, uint32_t count, Convert convert) {
  Output output{};
  const Clock::time_point start = Clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    int32_t result = convert(&inputs[i], &output);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(output);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the three loops over one chunk, the one going first taking turns.
template <typename Input, typename Output, typename Export, typename Inline>
void TimeThree(const Input* inputs, uint32_t count, uint32_t chunkNumber, Export floorCall,
               Export exportCall, const Inline& inlined, SweepTimes& times) {
  auto inlineCall = [&inlined](const Input* in, Output* out) {
    if constexpr (std::is_same_v<Input, RGBColor>) {
      return inlined.RgbToX(in, out);
    } else {
      return inlined.XtoRgb(in, out);
    }
  };
  for (uint32_t turn = 0; turn < 3; ++turn) {
    switch ((chunkNumber + turn) % 3) {
      case 0:
        times.floor += TimeChunk<Input, Output>(inputs, count, floorCall);
        break;
      case 1:
        times.exported += TimeChunk<Input, Output>(inputs, count, exportCall);
        break;
      default:
        times.limit += TimeChunk<Input, Output>(inputs, count, inlineCall);
        break;
    }
  }
}

void KeepBest(const SweepTimes& sweep, SweepTimes& best, bool first) {
  if (first) {
    best = sweep;
    return;
  }
  best.floor = std::min(best.floor, sweep.floor);
  best.exported = std::min(best.exported, sweep.exported);
  best.limit = std::min(best.limit, sweep.limit);
}

void Report(benchmark::State& state, Row row, const SweepTimes& best) {
  const double perCall = 1e9 / kColourCount;
  row.exportNs = best.exported * perCall;
  row.floorNs = best.floor * perCall;
  row.limitNs = best.limit * perCall;
  state.counters["ns_per_call"] = row.exportNs;
  state.counters["floor_ns"] = row.floorNs;
  state.counters["limit_ns"] = row.limitNs;
  state.counters["x_floor"] = row.exportNs / row.floorNs;
  state.counters["x_limit"] = row.exportNs / row.limitNs;
  state.counters["target_x_floor"] = row.targetTimesFloor;
  Rows().push_back(row);
}

template <typename Inline>
void BenchRgbToX(benchmark::State& state, Row row, kcx::host::PluginModule* module, Inline inlined,
                 kcx::bench::Setting setting) {
  ApplySetting(*module, setting);
  std::vector<RGBColor> colours(kChunk);
  const RGBtoXFunction floorCall = Loaded().floor->rgbToX;
  const RGBtoXFunction exportCall = module->rgbToX;
  SweepTimes best;
  bool first = true;
  for (auto _ : state) {
    SweepTimes sweep;
    for (uint32_t start = 0; start < kColourCount; start += kChunk) {
      for (uint32_t i = 0; i < kChunk; ++i)
        colours[i] = ColourAt(ColourIndex(row.order, start + i));
      TimeThree<RGBColor, XValue>(colours.data(), kChunk, start / kChunk, floorCall, exportCall,
                                  inlined, sweep);
    }
    state.SetIterationTime(sweep.exported);
    KeepBest(sweep, best, first);
    first = false;
  }
  Report(state, row, best);
}

// A text as RGBtoX writes it (CMYK's: at most 13 characters and the NUL for
// channels in 0..255) fits in 16 bytes.
using TextSlot = std::array<char, 16>;

template <typename Inline>
void BenchXtoRgb(benchmark::State& state, Row row, kcx::host::PluginModule* module, Inline inlined,
                 kcx::bench::Setting setting) {
  ApplySetting(*module, setting);
  std::vector<XValue> values(kChunk);
  std::vector<TextSlot> texts(kChunk);
  const XtoRGBFunction floorCall = Loaded().floor->xToRgb;
  const XtoRGBFunction exportCall = module->xToRgb;
  SweepTimes best;
  bool first = true;
  for (auto _ : state) {
    SweepTimes sweep;
    for (uint32_t start = 0; start < kColourCount; start += kChunk) {
      for (uint32_t i = 0; i < kChunk; ++i) {
        const RGBColor colour = ColourAt(ColourIndex(row.order, start + i));
        XValue value{};
        module->rgbToX(&colour, &value);
        if (value.kind == Text) {
          // The module's text lives until its next RGBtoX: keep a copy.
          std::strncpy(texts[i].data(), value.text, texts[i].size() - 1);
          value.text = texts[i].data();
        }
        values[i] = value;
      }
      TimeThree<XValue, RGBColor>(values.data(), kChunk, start / kChunk, floorCall, exportCall,
                                  inlined, sweep);
    }
    state.SetIterationTime(sweep.exported);
    KeepBest(sweep, best, first);
    first = false;
  }
  Report(state, row, best);
}

// Each model's rows, as its benchmark header gives them.
void RegisterConversions() {
  for (const Order order : {Order::kOrdered, Order::kShuffled}) {
    auto add = [order](const kcx::bench::ModelRow& model, auto inlined) {
      kcx::host::PluginModule* module = ModelNamed(model.model).module.get();
      const kcx::bench::Setting setting = model.setting;
      for (const Direction direction : {Direction::kRgbToX, Direction::kXtoRgb}) {
        Row row;
        row.model = model.name;
        row.direction = direction;
        row.order = order;
        const bool toX = direction == Direction::kRgbToX;
        row.targetTimesFloor = toX ? model.target.rgbToX : model.target.xToRgb;
        const std::string name =
            row.model + "/" + (toX ? "RGBtoX" : "XtoRGB") + "/" + OrderName(order);
        benchmark::internal::Benchmark* b =
            toX ? benchmark::RegisterBenchmark(
                      name.c_str(),
                      [row, module, inlined, setting](benchmark::State& state) {
                        BenchRgbToX(state, row, module, inlined, setting);
                      })
                : benchmark::RegisterBenchmark(
                      name.c_str(), [row, module, inlined, setting](benchmark::State& state) {
                        BenchXtoRgb(state, row, module, inlined, setting);
                      });
        b->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
      }
    };
    kcx::built::ForEachModelBench(add);
  }
}

// ---------------------------------------------------------------------------
// Scaling: every colour through a module and back (RGBtoX, then XtoRGB on its
// result), on one thread and then on `threadCount` threads that split the
// colours into equal runs, each thread with its own records. The modules are
// shared and hold no lock; their shared state is the text buffer of a model
// whose values are texts (CMYK's), which every RGBtoX rewrites, and the
// settings (the HLS scale), which conversions only read. So such a model is
// also run with a copy of its file for each thread, under another file name:
// each copy loads as a module of its own, with its own buffer.

struct ScaleResult {
  std::string model;
  unsigned threads = 0;
  double seconds = 0;
  uint64_t inexact = 0;  // round trips that did not give the colour back exactly
};

std::vector<ScaleResult>& ScaleResults() {
  static std::vector<ScaleResult> results;
  return results;
}

// `count` copies of a model's module, each loaded from a file of its own. The
// files are removed once loaded; the loaded copies stay until the program
// ends.
const std::vector<std::unique_ptr<kcx::host::PluginModule>>& Copies(const Model& model,
                                                                    unsigned count) {
  static std::map<std::string, std::vector<std::unique_ptr<kcx::host::PluginModule>>> all;
  std::vector<std::unique_ptr<kcx::host::PluginModule>>& copies = all[model.built->name];
  if (copies.size() >= count) return copies;
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() /
      ("kcx_bench_" + std::string(model.built->name) + "_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  while (copies.size() < count) {
    const fs::path copy = folder / (model.built->name + std::to_string(copies.size()) + ".KCX");
    fs::copy_file(model.built->path, copy, fs::copy_options::overwrite_existing);
    copies.push_back(Load(copy.string()));
  }
  fs::remove_all(folder);
  return copies;
}

// The modules each thread converts through.
using ThreadModules = std::vector<std::vector<kcx::host::PluginModule*>>;

ThreadModules SameForAll(const std::vector<kcx::host::PluginModule*>& modules, unsigned threads) {
  return ThreadModules(threads, modules);
}

// The same, with each thread's module of a text model replaced by its own
// copy.
ThreadModules TextCopyEach(const std::vector<kcx::host::PluginModule*>& modules, unsigned threads) {
  ThreadModules perThread(threads, modules);
  for (const Model& model : Loaded().models) {
    if (!model.text) continue;
    for (unsigned t = 0; t < threads; ++t) {
      for (kcx::host::PluginModule*& module : perThread[t]) {
        if (module == model.module.get()) module = Copies(model, threads)[t].get();
      }
    }
  }
  return perThread;
}

// One thread's share: colours first..last-1 through the given modules.
uint64_t RoundTrips(const std::vector<kcx::host::PluginModule*>& modules, uint32_t first,
                    uint32_t last) {
  uint64_t inexact = 0;
  RGBColor colour{};
  XValue value{};
  RGBColor back{};
  for (kcx::host::PluginModule* module : modules) {
    const RGBtoXFunction toX = module->rgbToX;
    const XtoRGBFunction toRgb = module->xToRgb;
    for (uint32_t index = first; index < last; ++index) {
      colour = ColourAt(index);
      toX(&colour, &value);
      back = {};
      const int32_t result = toRgb(&value, &back);
      inexact += (result != KCX_DONE || !(back == colour)) ? 1 : 0;
    }
  }
  return inexact;
}

void BenchScaling(benchmark::State& state, const std::string& model,
                  const ThreadModules& perThread) {
  ApplyDefaults();
  const auto threads = static_cast<unsigned>(perThread.size());
  double best = 0;
  uint64_t inexact = 0;
  bool first = true;
  for (auto _ : state) {
    std::atomic<bool> go{false};
    std::vector<uint64_t> counts(threads);
    std::vector<Clock::time_point> ends(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      const auto begin = static_cast<uint32_t>(uint64_t{kColourCount} * t / threads);
      const auto end = static_cast<uint32_t>(uint64_t{kColourCount} * (t + 1) / threads);
      workers.emplace_back([&, t, begin, end] {
        while (!go.load(std::memory_order_acquire)) {
        }
        counts[t] = RoundTrips(perThread[t], begin, end);
        ends[t] = Clock::now();
      });
    }
    const Clock::time_point start = Clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& worker : workers) worker.join();
    const double seconds =
        std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - start).count();
    state.SetIterationTime(seconds);
    best = first ? seconds : std::min(best, seconds);
    // The largest count: a race shows in the round that met it most.
    inexact = std::max(inexact, std::accumulate(counts.begin(), counts.end(), uint64_t{0}));
    first = false;
  }
  state.counters["seconds"] = best;
  state.counters["threads"] = threads;
  state.counters["inexact_round_trips"] = static_cast<double>(inexact);
  ScaleResults().push_back({model, threads, best, inexact});
}

// "all five": the count in words while it is small.
std::string AllName(std::size_t count) {
  static const char* const kWords[] = {"none", "one",   "two",   "three", "four", "five",
                                       "six",  "seven", "eight", "nine",  "ten"};
  return count < std::size(kWords) ? std::string("all ") + kWords[count]
                                   : "all " + std::to_string(count);
}

void RegisterScaling() {
  Modules& m = Loaded();
  std::vector<kcx::host::PluginModule*> all;
  std::string textNames;  // "CMYK", "CMYK and ..."
  for (const Model& model : m.models) {
    all.push_back(model.module.get());
    if (!model.text) continue;
    textNames += (textNames.empty() ? "" : " and ") + std::string(model.built->name);
  }
  struct Set {
    std::string name;
    std::vector<kcx::host::PluginModule*> modules;
    bool textCopyEach;
  };
  std::vector<Set> sets = {
      // What the machine gives to calls that do nothing, for comparison.
      {"call floor", {m.floor.get()}, false},
      {AllName(all.size()), all, false},
  };
  if (!textNames.empty()) {
    sets.push_back({AllName(all.size()) + ", " + textNames + " a copy per thread", all, true});
  }
  for (const Model& model : m.models) {
    sets.push_back({model.built->name, {model.module.get()}, false});
    if (model.text) {
      sets.push_back(
          {model.built->name + std::string(", a copy per thread"), {model.module.get()}, true});
    }
  }
  for (const Set& set : sets) {
    for (const unsigned threads : {1u, threadCount}) {
      const std::string name = "scaling/" + set.name + "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [set, threads](benchmark::State& state) {
                                     BenchScaling(state, set.name,
                                                  set.textCopyEach
                                                      ? TextCopyEach(set.modules, threads)
                                                      : SameForAll(set.modules, threads));
                                   })
          ->Iterations(rounds)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Half a second of calls before the first row, so that it does not run while
// the core is still leaving an idle state.
void WarmUp() {
  const RGBtoXFunction call = Loaded().models.front().module->rgbToX;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(500);
  XValue value{};
  for (uint32_t index = 0; Clock::now() < end; ++index) {
    for (uint32_t i = 0; i < kChunk; ++i) {
      const RGBColor colour = ColourAt((index * kChunk + i) % kColourCount);
      call(&colour, &value);
    }
  }
}

// ---------------------------------------------------------------------------
// Output.

// A line of progress on stderr per benchmark; the table goes to stdout.
class ProgressReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::fprintf(stderr, "  %-34s %s\n", run.benchmark_name().c_str(),
                   run.error_occurred ? run.error_message.c_str() : "done");
    }
  }
};

std::string CpuName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown CPU";
}

const Row* Find(Direction direction, const std::string& model, Order order) {
  for (const Row& row : Rows()) {
    if (row.model == model && row.direction == direction && row.order == order) return &row;
  }
  return nullptr;
}

void PrintTable() {
  if (!Rows().empty()) {
    std::printf("CPU: %s, %u logical cores; best of %d sweeps of 2^24 calls per number\n\n",
                CpuName().c_str(), std::thread::hardware_concurrency(), rounds);
    std::printf("%-10s %-7s %-9s %9s %9s %9s %9s %9s %9s  %s\n", "module", "dir.", "order",
                "ns/call", "x floor", "x limit", "floor ns", "limit ns", "x ordered", "targets");
    int misses = 0;
    for (const Order order : {Order::kOrdered, Order::kShuffled}) {
      for (const Row& row : Rows()) {
        if (row.order != order) continue;
        const Row* ordered = Find(row.direction, row.model, Order::kOrdered);
        const double xFloor = row.exportNs / row.floorNs;
        const double xLimit = row.exportNs / row.limitNs;
        std::string missed;
        if (xFloor > row.targetTimesFloor) {
          char text[32];
          std::snprintf(text, sizeof text, " >%.2fx floor", row.targetTimesFloor);
          missed += text;
        }
        if (row.exportNs > row.limitNs + row.floorNs) missed += " >limit+floor";
        char shuffledRatio[16] = "";
        if (order == Order::kShuffled && ordered != nullptr) {
          const double ratio = row.exportNs / ordered->exportNs;
          std::snprintf(shuffledRatio, sizeof shuffledRatio, "%.2f", ratio);
          if (ratio > kcx::bench::kShuffledLimit) missed += " >1.1x ordered";
        }
        misses += missed.empty() ? 0 : 1;
        std::printf("%-10s %-7s %-9s %9.2f %9.2f %9.2f %9.2f %9.2f %9s  %s\n", row.model.c_str(),
                    row.direction == Direction::kRgbToX ? "RGBtoX" : "XtoRGB", OrderName(row.order),
                    row.exportNs, xFloor, xLimit, row.floorNs, row.limitNs, shuffledRatio,
                    missed.empty() ? "met" : ("MISSED" + missed).c_str());
      }
    }
    std::printf("\n%d of %zu rows miss a target.\n", misses, Rows().size());
  }

  if (!ScaleResults().empty()) {
    std::printf("\nAll 2^24 colours through RGBtoX and back through XtoRGB, best of %d runs:\n\n",
                rounds);
    std::printf("%-33s %9s %8s %9s %9s  %s\n", "modules", "1 thread", "threads", "seconds",
                "speed-up", "inexact round trips (1 thread / all)");
    std::map<std::string, const ScaleResult*> single;
    for (const ScaleResult& r : ScaleResults()) {
      if (r.threads == 1) single[r.model] = &r;
    }
    for (const ScaleResult& r : ScaleResults()) {
      if (r.threads == 1) continue;
      const auto one = single.find(r.model);
      if (one == single.end()) continue;
      char inexact[48] = "-";  // the floor converts nothing
      if (r.model != "call floor") {
        std::snprintf(inexact, sizeof inexact, "%llu / %llu",
                      static_cast<unsigned long long>(one->second->inexact),
                      static_cast<unsigned long long>(r.inexact));
      }
      std::printf("%-33s %8.3fs %8u %8.3fs %8.2fx  %s\n", r.model.c_str(), one->second->seconds,
                  r.threads, r.seconds, one->second->seconds / r.seconds, inexact);
    }
  }
}

// Takes the options of this program out of argv, leaving Google Benchmark's.
void ParseOwnOptions(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--kcx_rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(arg.c_str() + 13));
    } else if (arg.rfind("--kcx_threads=", 0) == 0) {
      threadCount = static_cast<unsigned>(std::max(1, std::atoi(arg.c_str() + 14)));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (threadCount == 0) threadCount = std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  ParseOwnOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterConversions();
  RegisterScaling();
  ApplyDefaults();
  ShuffledOrder();
  WarmUp();
  ProgressReporter progress;
  benchmark::RunSpecifiedBenchmarks(&progress);
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
