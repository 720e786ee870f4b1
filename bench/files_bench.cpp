// Durable file replacement against the plain write it replaces and the same system calls written
// out by hand. The replacement should cost no more than the hand-written sequence; the ratio to
// the plain write is the price of the two device flushes and is only reported.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"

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

}  // namespace
