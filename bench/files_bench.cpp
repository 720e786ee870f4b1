// Durable file replacement against the plain write it replaces and the same system calls written
// out by hand. The replacement should cost no more than the hand-written sequence; the ratio to
// the plain write is the price of the two device flushes and is only reported. The FileStream
// natives are measured against the same system calls: confinement beneath the save folder
// costs a root descriptor and a resolution beneath it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <vector>

#include "fresh_player.h"
#include "platform/files.h"
#include "runtime/builtins/bytearray.h"
#include "runtime/files/file_data.h"
#include "runtime/files/file_natives.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace {

namespace fs = std::filesystem;

struct BenchFolder {
  fs::path path;
  BenchFolder() {
    std::string tmpl = (fs::temp_directory_path() / "orv-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path = tmpl;
  }
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void write_plain(const fs::path& folder, const std::string& bytes) {
  const int fd = ::open((folder / "F").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

void write_synced_by_hand(const fs::path& folder, const std::string& bytes) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::openat(dir, "F.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (dir < 0 || fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::renameat(dir, "F.tmp", dir, "F") != 0 || ::fsync(dir) != 0) {
    std::abort();
  }
  ::close(dir);
}

void BM_ReplaceDurably(benchmark::State& state) {
  BenchFolder folder;
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'b');
  for (auto _ : state) {
    if (!orv::platform::replace_file_durably(folder.path, "F", "F.tmp", bytes)) std::abort();
  }
  // The ratios, from runs taken in turns so that the device's changing speed falls on both alike.
  using Clock = std::chrono::steady_clock;
  const std::int64_t runs = std::max<std::int64_t>(1, std::min<std::int64_t>(state.iterations(), 100));
  std::chrono::duration<double> replaced{}, by_hand{}, plain{};
  const auto timed = [](auto&& write) {
    const auto t0 = Clock::now();
    write();
    return std::chrono::duration<double>(Clock::now() - t0);
  };
  const auto replace = [&] {
    if (!orv::platform::replace_file_durably(folder.path, "F", "F.tmp", bytes)) std::abort();
  };
  const auto hand = [&] { write_synced_by_hand(folder.path, bytes); };
  for (std::int64_t i = 0; i < runs; ++i) {
    // Each order in turn: a flush also pays for what the write before it left unflushed.
    if (i % 2 == 0) {
      replaced += timed(replace);
      by_hand += timed(hand);
    } else {
      by_hand += timed(hand);
      replaced += timed(replace);
    }
    plain += timed([&] { write_plain(folder.path, bytes); });
  }
  state.counters["x_by_hand"] = replaced / by_hand;
  state.counters["x_plain_write"] = replaced / plain;
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplaceDurably)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

// Runs WRITE over fresh bytes of the benchmark's size in a folder of its own.
template <void (*Write)(const fs::path&, const std::string&)>
void BM_Write(benchmark::State& state) {
  BenchFolder folder;
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'b');
  for (auto _ : state) Write(folder.path, bytes);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_WritePlain(benchmark::State& state) { BM_Write<write_plain>(state); }
void BM_WriteSyncedByHand(benchmark::State& state) { BM_Write<write_synced_by_hand>(state); }
BENCHMARK(BM_WritePlain)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_WriteSyncedByHand)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

// A runtime whose save folder is FOLDER, a File for NAME in it and a FileStream.
struct StreamSetup {
  orv::abi::Value file = orv::abi::kUndefined;
  orv::abi::Value stream = orv::abi::kUndefined;
  StreamSetup(const fs::path& folder, const char* name) {
    ::setenv("SWDM_SAVE_DIR", folder.c_str(), 1);
    orv::bench::fresh_player();
    orv::files::install_file_hooks();
    file = orv::files::new_file((folder / name).native()).value;
    stream = orv::object::construct_class(orv::object::find_class("flash.filesystem::FileStream"), nullptr, 0).value;
  }
  ~StreamSetup() { ::unsetenv("SWDM_SAVE_DIR"); }
  void call(orv::abi::NativeFn fn, std::vector<orv::abi::Value> args) {
    if (fn(stream, args.data(), args.size()).threw) std::abort();
  }
};

std::vector<std::uint8_t> read_whole_by_hand(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  return bytes;
}

void BM_PosixReadWhole(benchmark::State& state) {
  BenchFolder folder;
  write_plain(folder.path, std::string(static_cast<std::size_t>(state.range(0)), 'r'));
  for (auto _ : state) benchmark::DoNotOptimize(read_whole_by_hand(folder.path / "F"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PosixReadWhole)->Arg(4 << 10)->Arg(16 << 20);

void BM_FileStreamRead(benchmark::State& state) {
  BenchFolder folder;
  write_plain(folder.path, std::string(static_cast<std::size_t>(state.range(0)), 'r'));
  StreamSetup s(folder.path, "F");
  const orv::abi::Value read = orv::object::string_value(orv::object::intern_str("read"));
  for (auto _ : state) s.call(&orv::files::file_stream_open, {s.file, read});
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileStreamRead)->Arg(4 << 10)->Arg(16 << 20);

// close of a stream opened for writing, the buffer refilled outside the timing; the ratios to the
// hand-written sequence and to the plain write come from runs taken in turns, as above.
void BM_FileStreamClose(benchmark::State& state) {
  BenchFolder folder;
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'c');
  StreamSetup s(folder.path, "G");
  const orv::abi::Value write = orv::object::string_value(orv::object::intern_str("write"));
  const auto refill = [&] {
    s.call(&orv::files::file_stream_open, {s.file, write});
    (*orv::builtins::as_byte_array(s.stream))->bytes.assign(bytes.begin(), bytes.end());
  };
  const auto close = [&] { s.call(&orv::files::file_stream_close, {}); };
  for (auto _ : state) {
    state.PauseTiming();
    refill();
    state.ResumeTiming();
    close();
  }
  using Clock = std::chrono::steady_clock;
  const std::int64_t runs = std::max<std::int64_t>(1, std::min<std::int64_t>(state.iterations(), 50));
  std::chrono::duration<double> closed{}, by_hand{}, plain{};
  const auto timed = [](auto&& step) {
    const auto t0 = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - t0);
  };
  for (std::int64_t i = 0; i < runs; ++i) {
    refill();
    if (i % 2 == 0) {
      closed += timed(close);
      by_hand += timed([&] { write_synced_by_hand(folder.path, bytes); });
    } else {
      by_hand += timed([&] { write_synced_by_hand(folder.path, bytes); });
      closed += timed(close);
    }
    plain += timed([&] { write_plain(folder.path, bytes); });
  }
  state.counters["x_by_hand"] = closed / by_hand;
  state.counters["x_plain_write"] = closed / plain;
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileStreamClose)->Arg(4 << 10)->Arg(16 << 20)->UseRealTime();

void BM_StatPlain(benchmark::State& state) {
  BenchFolder folder;
  write_plain(folder.path, "e");
  const fs::path path = folder.path / "F";
  for (auto _ : state) {
    struct stat st {};
    benchmark::DoNotOptimize(::stat(path.c_str(), &st));
  }
}
BENCHMARK(BM_StatPlain);

void BM_FileExists(benchmark::State& state) {
  BenchFolder folder;
  write_plain(folder.path, "e");
  StreamSetup s(folder.path, "F");
  for (auto _ : state) benchmark::DoNotOptimize(orv::files::file_exists(s.file, nullptr, 0));
}
BENCHMARK(BM_FileExists);

}  // namespace
