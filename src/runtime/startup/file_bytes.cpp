/*
 * Reads a whole file into a growing buffer under a byte limit, and writes a span of bytes to a
 * path, turning C stdio failures into std::error_code values. Both readers share one template, so
 * they keep the same limit and error rules and differ in the buffer type. errno is cleared before
 * opening, reading and writing, so that a stale value from earlier work is not reported.
 */
#include "runtime/startup/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace orv::startup {
namespace {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A failure that left errno at 0 becomes EIO, because an error_code of value 0 would test as
// success.
std::error_code last_error() { return {errno ? errno : EIO, std::generic_category()}; }

// The whole file at PATH; EFBIG past MAX_BYTES. The reported size only guides the
// first allocation (one byte more, to see the end at once): the loop reads whatever the file holds.
template <typename Buffer>
std::expected<Buffer, std::error_code> read_whole(const std::filesystem::path& path, std::size_t max_bytes) {
  errno = 0;
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(last_error());
  const std::error_code too_large(EFBIG, std::generic_category());
  // One byte past the limit is enough to tell a full file from one too large: with max_bytes 100
  // the buffer may reach 101 bytes. kNoFileLimit stays as it is, since adding 1 would wrap to 0.
  const std::size_t cap = max_bytes == kNoFileLimit ? max_bytes : max_bytes + 1;
  struct stat st {};
  std::size_t first = 65536;
  if (::fstat(::fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > max_bytes) return std::unexpected(too_large);
    if (size < (std::uintmax_t{1} << 32)) first = static_cast<std::size_t>(size) + 1;
  }
  Buffer out;
  out.resize(std::min(first, cap));
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (used >= cap) return std::unexpected(too_large);
      // Without a usable size the buffer goes from 65536 to 131072, 196608, then 294912 bytes: 64
      // KiB more at least, half as much again once that is larger, and cap at most.
      out.resize(std::min(cap, used + std::max<std::size_t>(used / 2, 65536)));
    }
    errno = 0;
    const std::size_t n = std::fread(out.data() + used, 1, out.size() - used, file.get());
    used += n;
    if (n == 0) break;
  }
  if (std::ferror(file.get())) return std::unexpected(last_error());
  if (used > max_bytes) return std::unexpected(too_large);
  out.resize(used);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::filesystem::path& path,
                                                                          std::size_t max_bytes) {
  return read_whole<std::vector<std::uint8_t>>(path, max_bytes);
}

std::expected<std::string, std::error_code> read_file_text(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_whole<std::string>(path, max_bytes);
}

std::expected<void, std::error_code> write_file_bytes(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::unexpected(last_error());
  errno = 0;
  // The flush brings buffered write errors out here, while errno still belongs to them.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  std::error_code ec = written ? std::error_code{} : last_error();
  if (std::fclose(f) != 0 && written) ec = last_error();
  if (ec) return std::unexpected(ec);
  return {};
}

}  // namespace orv::startup
