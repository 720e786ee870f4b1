// A preload library that watches a program's file-system calls from outside: open, openat,
// write, fsync, fdatasync, rename, renameat and renameat2. Each call is logged as one line, the
// call's name and the path(s) behind it ("write /tmp/d/F.tmp", "renameat /tmp/d/F.tmp /tmp/d/F"),
// before it runs. Set through the environment:
//   ORV_FS_SPY_LOG=FILE          append the lines to FILE
//   ORV_FS_SPY_FAIL=PATTERN=ERR  the first call whose line matches PATTERN (fnmatch) fails with errno ERR
//   ORV_FS_SPY_KILL=PATTERN      the first call whose line matches PATTERN kills the process (SIGKILL)
//                                instead of running
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

template <typename Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using SyncFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using RenameatFn = int (*)(int, const char*, int, const char*);
using Renameat2Fn = int (*)(int, const char*, int, const char*, unsigned);

// Calls made by the spy itself are neither logged nor failed.
thread_local bool t_inside = false;
std::atomic<bool> g_failed{false};
std::atomic<int> g_log_fd{-2};

std::string fd_path(int fd) {
  if (fd == AT_FDCWD) {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : "?";
  }
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return "fd:" + std::to_string(fd);
  return std::string(target, static_cast<size_t>(n));
}

std::string at_path(int dirfd, const char* name) {
  if (name == nullptr) return "?";
  if (name[0] == '/') return name;
  return fd_path(dirfd) + "/" + name;
}

void log_line(const std::string& line) {
  int fd = g_log_fd.load();
  if (fd == -2) {
    const char* path = getenv("ORV_FS_SPY_LOG");
    static const OpenFn real_open = next_symbol<OpenFn>("open");
    fd = path ? real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    int expected = -2;
    if (!g_log_fd.compare_exchange_strong(expected, fd)) {
      if (fd >= 0) close(fd);
      fd = expected;
    }
  }
  if (fd < 0) return;
  static const WriteFn real_write = next_symbol<WriteFn>("write");
  const std::string text = line + "\n";
  (void)real_write(fd, text.data(), text.size());
}

// Logs the call; returns the errno to fail it with, or 0 to let it run.
int observe(const std::string& line) {
  if (t_inside) return 0;
  t_inside = true;
  const int saved = errno;
  log_line(line);
  if (const char* kill_at = getenv("ORV_FS_SPY_KILL"); kill_at && fnmatch(kill_at, line.c_str(), 0) == 0) {
    log_line("killed");
    kill(getpid(), SIGKILL);
  }
  int fail_with = 0;
  if (const char* fail = getenv("ORV_FS_SPY_FAIL")) {
    const char* eq = strrchr(fail, '=');
    if (eq != nullptr) {
      const std::string pattern(fail, static_cast<size_t>(eq - fail));
      if (fnmatch(pattern.c_str(), line.c_str(), 0) == 0 && !g_failed.exchange(true)) fail_with = atoi(eq + 1);
    }
  }
  errno = saved;
  t_inside = false;
  return fail_with;
}

int failed(int error) {
  errno = error;
  return -1;
}

mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int spy_open(const char* path, int flags, mode_t mode) {
  if (int e = observe(std::string("open ") + at_path(AT_FDCWD, path))) return failed(e);
  static const OpenFn real = next_symbol<OpenFn>("open");
  return real(path, flags, mode);
}

int spy_openat(int dirfd, const char* path, int flags, mode_t mode) {
  if (int e = observe(std::string("openat ") + at_path(dirfd, path))) return failed(e);
  static const OpenatFn real = next_symbol<OpenatFn>("openat");
  return real(dirfd, path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return spy_open(path, flags, mode);
}

// The large-file names are the same calls on this platform.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int __open_2(const char* path, int flags) { return spy_open(path, flags, 0); }

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return spy_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

int __openat_2(int dirfd, const char* path, int flags) { return spy_openat(dirfd, path, flags, 0); }

ssize_t write(int fd, const void* data, size_t size) {
  if (int e = observe("write " + fd_path(fd))) return failed(e);
  static const WriteFn real = next_symbol<WriteFn>("write");
  return real(fd, data, size);
}

int fsync(int fd) {
  if (int e = observe("fsync " + fd_path(fd))) return failed(e);
  static const SyncFn real = next_symbol<SyncFn>("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  if (int e = observe("fdatasync " + fd_path(fd))) return failed(e);
  static const SyncFn real = next_symbol<SyncFn>("fdatasync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  if (int e = observe("rename " + at_path(AT_FDCWD, from) + " " + at_path(AT_FDCWD, to))) return failed(e);
  static const RenameFn real = next_symbol<RenameFn>("rename");
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (int e = observe("renameat " + at_path(from_dir, from) + " " + at_path(to_dir, to))) return failed(e);
  static const RenameatFn real = next_symbol<RenameatFn>("renameat");
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (int e = observe("renameat2 " + at_path(from_dir, from) + " " + at_path(to_dir, to))) return failed(e);
  static const Renameat2Fn real = next_symbol<Renameat2Fn>("renameat2");
  return real(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
