#include "runtime/startup/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace orv::startup {
namespace {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::error_code last_error() { return {errno ? errno : EIO, std::generic_category()}; }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::filesystem::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(last_error());
  std::error_code ec;
  // The size only guides the first allocation (one byte more, to see the end at once); the loop
  // reads whatever the file holds.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  std::vector<std::uint8_t> out(!ec && size < (std::uintmax_t{1} << 32) ? static_cast<std::size_t>(size) + 1 : 65536);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(used + std::max<std::size_t>(used / 2, 65536));
    errno = 0;
    const std::size_t n = std::fread(out.data() + used, 1, out.size() - used, file.get());
    used += n;
    if (n == 0) break;
  }
  if (std::ferror(file.get())) return std::unexpected(last_error());
  out.resize(used);
  return out;
}

std::expected<void, std::error_code> write_file_bytes(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::unexpected(last_error());
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  std::error_code ec = written ? std::error_code{} : last_error();
  if (std::fclose(f) != 0 && written) ec = last_error();
  if (ec) return std::unexpected(ec);
  return {};
}

}  // namespace orv::startup
