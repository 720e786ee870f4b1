/*
 * Thin layer over mmap, mprotect, madvise and mincore that turns their failures into error codes.
 * A range starts as inaccessible address space from reserve or reserve_aligned, gains access
 * through commit or protect, loses its contents through decommit and ends with release; map_pages
 * skips the reservation and maps with the wanted access at once. No record of ranges is kept, so
 * the caller holds the start and size and passes them back.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>

namespace orv::platform {
namespace {

std::error_code last_error() noexcept { return {errno, std::system_category()}; }

std::error_code invalid() noexcept { return std::make_error_code(std::errc::invalid_argument); }

int prot_of(Access access) noexcept {
  switch (access) {
    case Access::none: return PROT_NONE;
    case Access::read: return PROT_READ;
    case Access::read_write: return PROT_READ | PROT_WRITE;
    case Access::read_execute: return PROT_READ | PROT_EXEC;
  }
  return PROT_NONE;
}

std::expected<std::byte*, std::error_code> map(std::size_t size, int prot, int extra) noexcept {
  if (size == 0) return std::unexpected(invalid());
  void* p = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | extra, -1, 0);
  if (p == MAP_FAILED) return std::unexpected(last_error());
  return static_cast<std::byte*>(p);
}

// The system call runs while the argument is evaluated, so errno is still its own when it is read
// here.
std::expected<void, std::error_code> check(int rc) noexcept {
  if (rc != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::size_t page_size() noexcept {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::expected<std::byte*, std::error_code> reserve(std::size_t size) noexcept {
  return map(size, PROT_NONE, MAP_NORESERVE);
}

std::expected<std::byte*, std::error_code> reserve_aligned(std::size_t size,
                                                           std::size_t alignment) noexcept {
  if (!std::has_single_bit(alignment)) return std::unexpected(invalid());
  // mmap results already start on a page boundary.
  if (alignment <= page_size()) return reserve(size);
  if (size == 0 || size > SIZE_MAX - alignment) return std::unexpected(invalid());
  // Reserving ALIGNMENT bytes too many guarantees an aligned start with SIZE bytes behind it; the
  // ends are cut off below. With size and alignment 0x10000 and a raw start of 0x7f0000003000,
  // aligned is 0x7f0000010000, head 0xd000 and tail 0x3000.
  auto raw = reserve(size + alignment);
  if (!raw) return raw;
  const auto start = reinterpret_cast<std::uintptr_t>(*raw);
  const std::uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
  const std::size_t head = aligned - start;
  const std::size_t tail = alignment - head;
  if (head != 0) (void)release(*raw, head);
  if (tail != 0) (void)release(reinterpret_cast<std::byte*>(aligned + size), tail);
  return reinterpret_cast<std::byte*>(aligned);
}

std::expected<void, std::error_code> release(std::byte* start, std::size_t size) noexcept {
  return check(munmap(start, size));
}

std::expected<void, std::error_code> commit(std::byte* start, std::size_t size) noexcept {
  return check(mprotect(start, size, PROT_READ | PROT_WRITE));
}

std::expected<void, std::error_code> decommit(std::byte* start, std::size_t size) noexcept {
  // Dropping the contents first means that a later commit of these private anonymous pages finds
  // them zero-filled. If this fails, the protection stays as it was.
  if (madvise(start, size, MADV_DONTNEED) != 0) return std::unexpected(last_error());
  return check(mprotect(start, size, PROT_NONE));
}

std::expected<void, std::error_code> protect(std::byte* start, std::size_t size,
                                             Access access) noexcept {
  return check(mprotect(start, size, prot_of(access)));
}

std::expected<std::byte*, std::error_code> map_pages(std::size_t size, Access access) noexcept {
  return map(size, prot_of(access), 0);
}

std::expected<std::size_t, std::error_code> resident_bytes(const std::byte* start,
                                                           std::size_t size) noexcept {
  const std::size_t page = page_size();
  if (reinterpret_cast<std::uintptr_t>(start) % page != 0) return std::unexpected(invalid());
  // In slices, so a large range needs no large vector.
  constexpr std::size_t slice_pages = 4096;
  unsigned char flags[slice_pages];
  std::size_t resident = 0;
  for (std::size_t done = 0; done < size;) {
    const std::size_t len = std::min(size - done, slice_pages * page);
    if (mincore(const_cast<std::byte*>(start + done), len, flags) != 0) {
      return std::unexpected(last_error());
    }
    const std::size_t pages = (len + page - 1) / page;
    for (std::size_t i = 0; i < pages; ++i) {
      // Only the lowest bit of a flag is defined. The last page counts just its covered part: with
      // 4096-byte pages, 10000 bytes span 3 pages and the third adds at most 1808.
      if (flags[i] & 1) resident += std::min(page, len - i * page);
    }
    done += len;
  }
  return resident;
}

}  // namespace orv::platform
