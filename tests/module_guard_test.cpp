// The host's guard around module calls, called directly: on any thread, with
// the time limit ending only the call that runs past it, and leaving every
// fault outside a guarded call to crash the program as it would unguarded.
// The faults are CRASH.KCX's (tests/helpers), loaded as the host loads it.
#include "module_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "plugin_loader.h"

namespace {

using kcx::host::CallFailure;
using kcx::host::Guarded;
using namespace std::chrono_literals;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KCX_UNDER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define KCX_UNDER_TSAN 1
#endif
#endif

// ThreadSanitizer holds back a signal sent to a thread until that thread
// next enters the sanitizer's runtime, which a module spinning in its own
// (uninstrumented) code never does: the watchdog's interrupt cannot arrive.
#ifdef KCX_UNDER_TSAN
#define KCX_SKIP_UNDER_TSAN() \
  GTEST_SKIP() << "ThreadSanitizer delivers the interrupt only when the module calls into it"
#else
#define KCX_SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

class ModuleGuardTest : public ::testing::Test {
 protected:
  // CRASH.KCX failing in `where` by `how` from its first call.
  void LoadCrashing(const char* where, const char* how) {
    setenv("KCX_CRASH_IN", where, 1);
    setenv("KCX_CRASH_BY", how, 1);
    std::string error;
    module_ = kcx::host::PluginModule::Load(std::string(KCX_HELPERS_DIR) + "/CRASH.KCX", error);
    ASSERT_NE(module_, nullptr) << error;
  }

  void TearDown() override { kcx::host::SetCallTimeLimit(0ms); }

  // RGBtoX of black, guarded (and timed, when asked).
  bool CallRgbToX(bool timed, CallFailure& failure) {
    const RGBColor black{0, 0, 0};
    XValue value{};
    return Guarded([&] { module_->rgbToX(&black, &value); }, timed, failure);
  }

  std::unique_ptr<kcx::host::PluginModule> module_;
};

// The handler needs a stack of its own to catch a call that ran out of
// stack; each thread that calls a module gets one, not only the first.
TEST_F(ModuleGuardTest, RunawayRecursionIsCaughtOnEveryThread) {
  LoadCrashing("RGBtoX", "stack");
  for (int thread = 0; thread < 3; ++thread) {
    CallFailure failure;
    bool returned = true;
    std::thread([&] { returned = CallRgbToX(false, failure); }).join();
    EXPECT_FALSE(returned) << "thread " << thread;
    EXPECT_EQ(failure.signal, SIGSEGV) << "thread " << thread;
  }
}

// A call over the limit ends; calls that each return within it never do,
// however long they take together; a fault after a hang is caught as before.
TEST_F(ModuleGuardTest, TimeLimitEndsOnlyACallThatRunsPastIt) {
  KCX_SKIP_UNDER_TSAN();
  LoadCrashing("RGBtoX", "hang");
  kcx::host::SetCallTimeLimit(200ms);
  const auto start = std::chrono::steady_clock::now();
  int ended = 0;
  while (std::chrono::steady_clock::now() - start < 600ms) {
    CallFailure failure;
    const bool returned = Guarded([] { std::this_thread::sleep_for(10ms); }, true, failure);
    ended += returned ? 0 : 1;
  }
  EXPECT_EQ(ended, 0);
  for (int round = 0; round < 2; ++round) {
    CallFailure failure;
    EXPECT_FALSE(CallRgbToX(true, failure)) << "round " << round;
    EXPECT_TRUE(failure.timedOut) << "round " << round;
    EXPECT_EQ(failure.signal, 0) << "round " << round;
    EXPECT_EQ(kcx::host::DescribeFailure(failure), "no return within 0.2 seconds");
  }
  LoadCrashing("RGBtoX", "segv");
  CallFailure failure;
  EXPECT_FALSE(CallRgbToX(true, failure));
  EXPECT_EQ(failure.signal, SIGSEGV);
  EXPECT_FALSE(failure.timedOut);
}

// An untimed call (the settings question waits for the user) is not ended.
TEST_F(ModuleGuardTest, UntimedCallRunsPastTheLimit) {
  kcx::host::SetCallTimeLimit(100ms);
  CallFailure failure;
  EXPECT_TRUE(Guarded([] { std::this_thread::sleep_for(400ms); }, false, failure));
}

#if defined(KCX_UNDER_ASAN) || defined(KCX_UNDER_TSAN)
// Under a sanitizer the handler there was before may be the sanitizer's: its
// report ends the program with an exit status, not the signal.
constexpr bool kSanitizerMayReport = true;
#else
constexpr bool kSanitizerMayReport = false;
#endif

bool DiedOfTheFault(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGSEGV;
  return kSanitizerMayReport && WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// A fault outside a guarded call is the program's own bug: once the guard's
// handlers are in place, it still ends the program as the fault it is, also
// while another thread is inside a guarded call.
TEST_F(ModuleGuardTest, FaultOutsideAGuardStillCrashesTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LoadCrashing("RGBtoX", "segv");
  const RGBColor black{0, 0, 0};
  XValue value{};
  auto unguarded = [&] {
    CallFailure failure;
    if (!CallRgbToX(false, failure)) std::fputs("the guard caught the module's fault\n", stderr);
    module_->rgbToX(&black, &value);
    std::fputs("no crash\n", stderr);
    std::exit(0);
  };
  EXPECT_EXIT(unguarded(), DiedOfTheFault, "the guard caught the module's fault");
  auto onAnotherThread = [&] {
    std::thread other([&] {
      std::this_thread::sleep_for(100ms);
      module_->rgbToX(&black, &value);
    });
    CallFailure failure;
    Guarded([] { std::this_thread::sleep_for(2s); }, false, failure);
    other.join();
    std::fputs("no crash\n", stderr);
    std::exit(0);
  };
  EXPECT_EXIT(onAnotherThread(), DiedOfTheFault, "");
}

// The bounded copy: a text that fits with its NUL is copied whole; one that
// does not is refused.
TEST(CopyModuleText, CopiesUpToTheBufferAndNoFurther) {
  struct Case {
    std::size_t length;  // of the text, before its NUL
    bool copied;
  };
  const Case cases[] = {
      // length, copied
      {0, true},
      {4095, true},
      {4096, false},
      {5000, false},
  };
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    char buffer[4096];
    EXPECT_EQ(kcx::host::CopyModuleText(text.c_str(), buffer, sizeof buffer), c.copied)
        << "length " << c.length;
    if (c.copied) {
      EXPECT_EQ(std::string(buffer), text) << "length " << c.length;
    }
  }
}

}  // namespace
