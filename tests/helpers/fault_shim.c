/*
 * A library for LD_PRELOAD that makes one step of writing a file fail, so
 * that the tests can see what a failed write leaves behind.
 *
 *   KCX_FAULT_DIR=/some/folder   only files in this folder are affected
 *   KCX_FAULT=STEP[:ERRNO]       the step that fails, and its error (EIO
 *                                unless named; a name such as ENOSPC or a
 *                                number)
 *
 * Steps:
 *   create       opening a new file in the folder (O_CREAT)
 *   read         reading a file of the folder
 *   read-once    the first read of a file of the folder, and no other
 *   chmod        fchmod of a file of the folder
 *   write        every write to a file of the folder
 *   short-write  the first write writes half of what it is given, the next
 *                one fails (ENOSPC unless named): a disk that fills up
 *   fsync        fsync or fdatasync of a file of the folder
 *   close        the descriptor is closed, but close reports the error, as
 *                network file systems report a failed write late
 *   rename       rename, renameat or renameat2 onto a name in the folder
 *   append       nothing fails: the first fsync of a file of the folder
 *                first appends $KCX_FAULT_TEXT to the file $KCX_FAULT_FILE,
 *                as another program that takes no lock would, at a fixed
 *                point between a write's read of that file and its rename
 *
 * Each fault is reported on standard error as
 *   kcx-fault: STEP failed with ERRNO
 * (for append, "kcx-fault: append made") so that a test knows the step was
 * reached. Nothing else changes.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* Descriptors below this are tracked; the tests open a handful. */
#define TRACKED_DESCRIPTORS 4096

static unsigned char tracked[TRACKED_DESCRIPTORS];
static int halfWritten;
static int appended;
static int readFailed;

struct NamedErrno {
  const char* name;
  int value;
};

static const struct NamedErrno kErrnoNames[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS},
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"EXDEV", EXDEV},   {"EFBIG", EFBIG},
};

static const char* FaultPlan(void) {
  const char* plan = getenv("KCX_FAULT");
  return plan != NULL ? plan : "";
}

/* Whether STEP is the step that fails. */
static int IsStep(const char* step) {
  const char* plan = FaultPlan();
  const size_t length = strlen(step);
  return strncmp(plan, step, length) == 0 && (plan[length] == '\0' || plan[length] == ':');
}

static int FaultErrno(int fallback) {
  const char* colon = strchr(FaultPlan(), ':');
  if (colon == NULL) return fallback;
  for (size_t i = 0; i < sizeof kErrnoNames / sizeof kErrnoNames[0]; ++i) {
    if (strcmp(colon + 1, kErrnoNames[i].name) == 0) return kErrnoNames[i].value;
  }
  const int number = atoi(colon + 1);
  return number > 0 ? number : fallback;
}

static const char* ErrnoName(int value) {
  for (size_t i = 0; i < sizeof kErrnoNames / sizeof kErrnoNames[0]; ++i) {
    if (kErrnoNames[i].value == value) return kErrnoNames[i].name;
  }
  return "an error";
}

/* Stores in *function the next definition of `name` after this library's.
   dlsym gives an object pointer, which ISO C does not convert to a function
   pointer; POSIX makes the two the same size, so the bytes are copied. */
static void Next(void* function, const char* name) {
  void* next = dlsym(RTLD_NEXT, name);
  if (next == NULL) {
    fprintf(stderr, "kcx-fault: no %s to call\n", name);
    abort();
  }
  memcpy(function, &next, sizeof next);
}

static ssize_t RealWrite(int fd, const void* buffer, size_t count) {
  static ssize_t (*next)(int, const void*, size_t);
  if (next == NULL) Next(&next, "write");
  return next(fd, buffer, count);
}

/* Reports the fault and returns -1 with errno set, for the caller to return. */
static int Fail(const char* step, int error) {
  char line[128];
  const int length =
      snprintf(line, sizeof line, "kcx-fault: %s failed with %s\n", step, ErrnoName(error));
  if (length > 0) RealWrite(STDERR_FILENO, line, (size_t)length);
  errno = error;
  return -1;
}

static int InFolder(const char* path) {
  const char* folder = getenv("KCX_FAULT_DIR");
  if (folder == NULL || *folder == '\0' || path == NULL) return 0;
  const size_t length = strlen(folder);
  return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static int IsTracked(int fd) {
  return fd >= 0 && fd < TRACKED_DESCRIPTORS && tracked[fd];
}

static void Track(int fd, const char* path) {
  if (fd >= 0 && fd < TRACKED_DESCRIPTORS) tracked[fd] = (unsigned char)InFolder(path);
}

static int HasMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);

/* Paths named relative to a folder descriptor are left alone: the settings
   layer names its files by path. */
static int OpenAt(OpenAtFunction next, int folderFd, const char* path, int flags, mode_t mode) {
  const int byPath = folderFd == AT_FDCWD || path[0] == '/';
  if ((flags & O_CREAT) != 0 && byPath && InFolder(path) && IsStep("create")) {
    return Fail("create", FaultErrno(EIO));
  }
  const int fd = next(folderFd, path, flags, mode);
  if (byPath) Track(fd, path);
  return fd;
}

static int Open(OpenFunction next, const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && InFolder(path) && IsStep("create")) {
    return Fail("create", FaultErrno(EIO));
  }
  const int fd = next(path, flags, mode);
  Track(fd, path);
  return fd;
}

int open(const char* path, int flags, ...) {
  static OpenFunction next;
  if (next == NULL) Next(&next, "open");
  mode_t mode = 0;
  if (HasMode(flags)) { /* the mode is passed only when the flags ask for it */
    va_list arguments;
    va_start(arguments, flags);
    mode = (mode_t)va_arg(arguments, int);
    va_end(arguments);
  }
  return Open(next, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static OpenFunction next;
  if (next == NULL) Next(&next, "open64");
  mode_t mode = 0;
  if (HasMode(flags)) { /* the mode is passed only when the flags ask for it */
    va_list arguments;
    va_start(arguments, flags);
    mode = (mode_t)va_arg(arguments, int);
    va_end(arguments);
  }
  return Open(next, path, flags, mode);
}

/* What open() becomes with _FORTIFY_SOURCE when no mode is passed. */
int __open_2(const char* path, int flags) {
  static OpenFunction next;
  if (next == NULL) Next(&next, "open");
  return Open(next, path, flags, 0);
}

int openat(int folderFd, const char* path, int flags, ...) {
  static OpenAtFunction next;
  if (next == NULL) Next(&next, "openat");
  mode_t mode = 0;
  if (HasMode(flags)) { /* the mode is passed only when the flags ask for it */
    va_list arguments;
    va_start(arguments, flags);
    mode = (mode_t)va_arg(arguments, int);
    va_end(arguments);
  }
  return OpenAt(next, folderFd, path, flags, mode);
}

int openat64(int folderFd, const char* path, int flags, ...) {
  static OpenAtFunction next;
  if (next == NULL) Next(&next, "openat64");
  mode_t mode = 0;
  if (HasMode(flags)) { /* the mode is passed only when the flags ask for it */
    va_list arguments;
    va_start(arguments, flags);
    mode = (mode_t)va_arg(arguments, int);
    va_end(arguments);
  }
  return OpenAt(next, folderFd, path, flags, mode);
}

static void HoldBackEmptyWait(void);

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*next)(int, void*, size_t);
  if (next == NULL) Next(&next, "read");
  if (fd == STDIN_FILENO && IsStep("slow-stdin")) {
    const int saved = errno;
    HoldBackEmptyWait();
    errno = saved;
  }
  if (IsTracked(fd) && IsStep("read")) return Fail("read", FaultErrno(EIO));
  if (IsTracked(fd) && IsStep("read-once") && !readFailed) {
    readFailed = 1;
    return Fail("read-once", FaultErrno(EIO));
  }
  return next(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  if (IsTracked(fd) && IsStep("write")) return Fail("write", FaultErrno(EIO));
  if (IsTracked(fd) && IsStep("short-write")) {
    if (halfWritten || count < 2) return Fail("short-write", FaultErrno(ENOSPC));
    halfWritten = 1;
    return RealWrite(fd, buffer, count / 2);
  }
  return RealWrite(fd, buffer, count);
}

int fchmod(int fd, mode_t mode) {
  static int (*next)(int, mode_t);
  if (next == NULL) Next(&next, "fchmod");
  if (IsTracked(fd) && IsStep("chmod")) return Fail("chmod", FaultErrno(EPERM));
  return next(fd, mode);
}

/* Appends $KCX_FAULT_TEXT to $KCX_FAULT_FILE once, with the real calls. */
static void AppendOnce(void) {
  static int (*nextOpen)(const char*, int, ...);
  static int (*nextClose)(int);
  if (appended) return;
  appended = 1;
  if (nextOpen == NULL) Next(&nextOpen, "open");
  if (nextClose == NULL) Next(&nextClose, "close");
  const char* file = getenv("KCX_FAULT_FILE");
  const char* text = getenv("KCX_FAULT_TEXT");
  if (file == NULL || text == NULL) {
    Fail("append", EINVAL);
    return;
  }
  const int fd = nextOpen(file, O_WRONLY | O_APPEND | O_CLOEXEC);
  const size_t length = strlen(text);
  const int done = fd >= 0 && RealWrite(fd, text, length) == (ssize_t)length;
  if (fd >= 0) nextClose(fd);
  if (!done) {
    Fail("append", errno);
    return;
  }
  static const char kMade[] = "kcx-fault: append made\n";
  RealWrite(STDERR_FILENO, kMade, sizeof kMade - 1);
}

int fsync(int fd) {
  static int (*next)(int);
  if (next == NULL) Next(&next, "fsync");
  if (IsTracked(fd) && IsStep("fsync")) return Fail("fsync", FaultErrno(EIO));
  if (IsTracked(fd) && IsStep("append")) AppendOnce();
  return next(fd);
}

int fdatasync(int fd) {
  static int (*next)(int);
  if (next == NULL) Next(&next, "fdatasync");
  if (IsTracked(fd) && IsStep("fsync")) return Fail("fsync", FaultErrno(EIO));
  return next(fd);
}

int close(int fd) {
  static int (*next)(int);
  if (next == NULL) Next(&next, "close");
  const int faulted = IsTracked(fd) && IsStep("close");
  if (fd >= 0 && fd < TRACKED_DESCRIPTORS) tracked[fd] = 0;
  const int result = next(fd);
  if (faulted && result == 0) return Fail("close", FaultErrno(EIO));
  return result;
}

int rename(const char* from, const char* to) {
  static int (*next)(const char*, const char*);
  if (next == NULL) Next(&next, "rename");
  if (InFolder(to) && IsStep("rename")) return Fail("rename", FaultErrno(EIO));
  return next(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static int (*next)(int, const char*, int, const char*);
  if (next == NULL) Next(&next, "renameat");
  if (toFolder == AT_FDCWD && InFolder(to) && IsStep("rename")) {
    return Fail("rename", FaultErrno(EIO));
  }
  return next(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static int (*next)(int, const char*, int, const char*, unsigned);
  if (next == NULL) Next(&next, "renameat2");
  if (toFolder == AT_FDCWD && InFolder(to) && IsStep("rename")) {
    return Fail("rename", FaultErrno(EIO));
  }
  return next(fromFolder, from, toFolder, to, flags);
}

/*
 * Standard output that cannot be written, as on a full disk, for machines
 * without /dev/full:
 *
 *   KCX_FAULT=stdout[:ERRNO]     every write to descriptor 1 fails (ENOSPC
 *                                unless named)
 *
 * The C library's stdio writes through an internal write of its own that no
 * preloaded library can replace, so a seccomp filter, set up as the library
 * loads, has the kernel refuse write, writev, pwrite64 and pwritev on
 * descriptor 1. Reported once, as the library loads.
 */
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#if defined(__x86_64__)
#define KCX_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define KCX_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__i386__)
#define KCX_AUDIT_ARCH AUDIT_ARCH_I386
#endif

__attribute__((constructor)) static void FailStandardOutput(void) {
  if (!IsStep("stdout")) return;
#ifdef KCX_AUDIT_ARCH
  const int error = FaultErrno(ENOSPC);
  /* The descriptor is compared on the low half of the first argument, which
     comes first on these little-endian machines. */
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, KCX_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_writev, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwrite64, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwritev, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned)error & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    fprintf(stderr, "kcx-fault: no seccomp filter for stdout\n");
    abort();
  }
  Fail("stdout", error);
#else
  fprintf(stderr, "kcx-fault: stdout faults are not built for this machine\n");
  abort();
#endif
}

/*
 * A program that a busy machine stops between writing its prompt and waiting
 * for the first key:
 *
 *   KCX_FAULT=slow-stdin         each wait for standard input (read or ppoll
 *                                of descriptor 0) that finds nothing typed
 *                                yet is held back 300 ms first
 *
 * Whatever is typed then, a Ctrl-C included, comes before the wait begins.
 * Reported once, at the first such wait, as "kcx-fault: slow-stdin made".
 */
#include <poll.h>
#include <signal.h>
#include <time.h>

static void HoldBackEmptyWait(void) {
  static int reported;
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) > 0) return; /* typed already: no wait to hold back */
  if (!reported) {
    reported = 1;
    fprintf(stderr, "kcx-fault: slow-stdin made\n");
  }
  /* The whole 300 ms, through any signal that comes meanwhile. */
  struct timespec left = {0, 300 * 1000 * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  static int (*next)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
  if (next == NULL) Next(&next, "ppoll");
  if (IsStep("slow-stdin")) {
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd == STDIN_FILENO) {
        const int saved = errno;
        HoldBackEmptyWait();
        errno = saved;
        break;
      }
    }
  }
  return next(fds, count, timeout, mask);
}
