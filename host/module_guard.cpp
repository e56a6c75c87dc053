#include "module_guard.h"

#include <atomic>
#include <cstdio>

namespace kcx::host {
namespace {

std::atomic<int64_t> timeLimitMs{0};

std::string SecondsText(std::chrono::milliseconds limit) {
  char text[32];
  const auto ms = static_cast<long long>(limit.count());
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld second%s", ms / 1000, ms == 1000 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%.3g seconds", static_cast<double>(ms) / 1000);
  }
  return text;
}

}  // namespace

void SetCallTimeLimit(std::chrono::milliseconds limit) {
  timeLimitMs.store(limit.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds CallTimeLimit() {
  return std::chrono::milliseconds(timeLimitMs.load(std::memory_order_relaxed));
}

// Reading memory the host does not own is the point: the sanitizers would
// report a module's string as the host's overflow, before the fault the guard
// turns into the module's.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address", "thread", "undefined")))
#endif
bool CopyModuleText(const char* text, char* buffer, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    buffer[i] = c;
    if (c == '\0') return true;
  }
  return false;
}

}  // namespace kcx::host

#ifdef _WIN32

namespace kcx::host {

bool CallGuarded(void (*call)(void*), void* context, bool /*timed*/, CallFailure& /*failure*/) {
  call(context);
  return true;
}

std::string DescribeFailure(const CallFailure& failure) {
  if (failure.timedOut) return "no return within " + SecondsText(CallTimeLimit());
  return "signal " + std::to_string(failure.signal);
}

}  // namespace kcx::host

#else

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "signal_name.h"

namespace kcx::host {
namespace {

// The signals a fault in a call raises.
constexpr std::array<int, 4> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// What a jump out of a call that ran past its limit hands to sigsetjmp's
// return; no signal has this number.
constexpr int kTimedOutJump = 1000;

// The signal the watchdog interrupts a call with: one of the real-time
// signals, which nothing else in the host uses.
int InterruptSignal() {
  return SIGRTMIN + 3;
}

// The handlers there were before ours, for faults outside guarded calls.
struct sigaction previousActions[kFaultSignals.size()];

// One thread that makes guarded calls, as the watchdog sees it. Made when the
// thread first makes one, freed when it ends.
struct Watched {
  pthread_t thread;
  // Timed calls begun and ended on this thread: odd while one runs.
  std::atomic<uint64_t> count{0};
  // The count of the call the watchdog gave up on (0 for none): the
  // interrupt signal ends that call and no other.
  std::atomic<uint64_t> expired{0};
  // The watchdog's own: the count it saw last, and since when.
  uint64_t seen = 0;
  std::chrono::steady_clock::time_point seenSince{};
};

// The threads the watchdog watches. Never destroyed: the watchdog may still
// be looking at it while the program's static objects are destroyed.
struct Registry {
  std::mutex lock;
  std::vector<Watched*> threads;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The guard's per-thread state that the signal handlers read: plain pointers
// in the program's own thread-local block (the host's code is linked into
// programs, never into a library loaded later), so one load away and safe to
// read in a handler.
// Where a fault (or the interrupt) in this thread's guarded call returns to;
// null outside one.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* guardedCall = nullptr;
// This thread's entry in the registry; null until its first guarded call.
__attribute__((tls_model("initial-exec"))) thread_local Watched* watched = nullptr;

// The watchdog's look at every thread, a few times a limit. Sends the
// interrupt to a thread whose timed call has run with the same count for at
// least the limit.
[[noreturn]] void Watchdog() {
  using Clock = std::chrono::steady_clock;
  constexpr auto kIdlePause = std::chrono::seconds(1);
  // Calls were seen starting or ending lately: look often. Otherwise (a
  // person thinking at the prompt) once a second, which may make a hang seen
  // up to a second late.
  bool busy = true;
  for (;;) {
    const std::chrono::milliseconds limit = CallTimeLimit();
    const auto pause = std::clamp<std::chrono::milliseconds>(
        limit / 8, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
    // With no limit (it can be set back to none) there is nothing to watch.
    std::this_thread::sleep_for(busy && limit.count() > 0 ? pause : kIdlePause);
    const Clock::time_point now = Clock::now();
    busy = false;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    for (Watched* thread : registry.threads) {
      const uint64_t count = thread->count.load(std::memory_order_acquire);
      if (count != thread->seen) {
        busy = true;
        thread->seen = count;
        thread->seenSince = now;
        continue;
      }
      if ((count & 1) == 0 || limit.count() == 0) continue;
      busy = true;  // a call is running: keep looking often
      if (now - thread->seenSince < limit) continue;
      if (thread->expired.load(std::memory_order_relaxed) == count) continue;
      thread->expired.store(count, std::memory_order_release);
      pthread_kill(thread->thread, InterruptSignal());
    }
  }
}

void OnFault(int signal, siginfo_t* info, void* /*context*/) {
  if (sigjmp_buf* call = guardedCall) {
    guardedCall = nullptr;
    siglongjmp(*call, signal);
  }
  // Not ours: put back the handler there was and let the fault happen again
  // under it, as the faulting instruction runs again on return. A signal that
  // was sent rather than raised by a fault is sent again.
  for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
    if (kFaultSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  }
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void OnInterrupt(int /*signal*/) {
  // Only the very call the watchdog gave up on ends: it may have returned
  // since, and this thread gone on to the host's own work or to a new call.
  Watched* thread = watched;
  sigjmp_buf* call = guardedCall;
  if (thread == nullptr || call == nullptr) return;
  const uint64_t count = thread->count.load(std::memory_order_relaxed);
  if ((count & 1) == 0 || thread->expired.load(std::memory_order_acquire) != count) return;
  guardedCall = nullptr;
  siglongjmp(*call, kTimedOutJump);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  // SA_NODEFER: the signal is not blocked while the handler runs, so that
  // leaving it by siglongjmp (which here restores no signal mask, a system
  // call saved on every guarded call) leaves it unblocked for the next fault.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
    sigaction(kFaultSignals[i], &action, &previousActions[i]);
  }
  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  interrupt.sa_flags = SA_ONSTACK | SA_NODEFER | SA_RESTART;
  sigemptyset(&interrupt.sa_mask);
  sigaction(InterruptSignal(), &interrupt, nullptr);
}

// What a thread that makes guarded calls owns, given back when it ends.
class ThreadSetup {
 public:
  ThreadSetup() {
    static const bool installed = (InstallHandlers(), true);
    static_cast<void>(installed);
    // A stack for the handler, unless the thread has one already.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
      const long wanted = sysconf(_SC_SIGSTKSZ);
      stackBytes_ = std::max<std::size_t>(kFaultStackBytes, wanted > 0 ? 4 * wanted : 0);
      stack_ = std::make_unique<char[]>(stackBytes_);
      stack_t ours{};
      ours.ss_sp = stack_.get();
      ours.ss_size = stackBytes_;
      if (sigaltstack(&ours, nullptr) != 0) stack_.reset();
    }
    entry_.thread = pthread_self();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.threads.push_back(&entry_);
  }

  ~ThreadSetup() {
    {
      Registry& registry = TheRegistry();
      std::lock_guard<std::mutex> hold(registry.lock);
      auto& threads = registry.threads;
      threads.erase(std::remove(threads.begin(), threads.end(), &entry_), threads.end());
    }
    watched = nullptr;
    if (stack_ != nullptr) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
  }

  ThreadSetup(const ThreadSetup&) = delete;
  ThreadSetup& operator=(const ThreadSetup&) = delete;

  Watched* entry() { return &entry_; }

 private:
  static constexpr std::size_t kFaultStackBytes = 64 * 1024;
  std::unique_ptr<char[]> stack_;
  std::size_t stackBytes_ = 0;
  Watched entry_;
};

// Started with the first timed call.
std::atomic<bool> watchdogRunning{false};
[[gnu::noinline]] void StartWatchdog() {
  static std::once_flag started;
  std::call_once(started, [] {
    // Started with every signal blocked, the watchdog takes none of those
    // meant for the program (Ctrl-C, a kill) and leaves them to the threads
    // that wait for them: a Ctrl-C at the prompt interrupts the line mode's
    // wait for a key only if it reaches the main thread.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread(Watchdog).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    watchdogRunning.store(true, std::memory_order_relaxed);
  });
}

// The thread's first guarded call sets it up; the rest find `watched` set.
[[gnu::noinline]] Watched* SetUpThread() {
  thread_local ThreadSetup setup;
  watched = setup.entry();
  return watched;
}

}  // namespace

bool CallGuarded(void (*call)(void*), void* context, bool timedCall, CallFailure& failure) {
  Watched* const thread = watched != nullptr ? watched : SetUpThread();
  // Timed only when not inside a timed call already: the outer one's limit
  // holds.
  const uint64_t count = thread->count.load(std::memory_order_relaxed);
  const bool timed =
      timedCall && (count & 1) == 0 && timeLimitMs.load(std::memory_order_relaxed) > 0;
  if (timed && !watchdogRunning.load(std::memory_order_relaxed)) StartWatchdog();
  sigjmp_buf here;
  sigjmp_buf* const outer = guardedCall;
  const int caught = sigsetjmp(here, 0);
  if (caught != 0) {
    // The handler has cleared guardedCall; the count is still odd.
    if (timed) thread->count.store(count + 2, std::memory_order_release);
    guardedCall = outer;
    failure.timedOut = caught == kTimedOutJump;
    failure.signal = failure.timedOut ? 0 : caught;
    return false;
  }
  // The count is odd only while guardedCall is this call's: the interrupt
  // then always finds where to return to. The signal fences keep the
  // compiler to that order, at no cost.
  guardedCall = &here;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (timed) thread->count.store(count + 1, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  call(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (timed) thread->count.store(count + 2, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guardedCall = outer;
  return true;
}

std::string DescribeFailure(const CallFailure& failure) {
  if (failure.timedOut) return "no return within " + SecondsText(CallTimeLimit());
  return SignalName(failure.signal);
}

}  // namespace kcx::host

#endif
