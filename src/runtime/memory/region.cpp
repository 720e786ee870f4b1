/*
 * Does the slow part of the bump allocator: reserving the range, changing chunks and recycling
 * empty ones. When a request does not fit, allocate_in_next_chunk settles the current chunk's
 * count, then takes a free chunk or a fresh one, commits it and makes it current. Whichever step
 * brings a chunk's count to 0, a free or the retirement, passes it to release_chunk, which sets
 * its bit in the bitmap that find_free scans.
 */
#include "runtime/memory/region.h"

#include <algorithm>

#include "platform/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ORV_LSAN_ROOTS 1
#endif

namespace orv::memory {

std::expected<void, std::error_code> RegionAllocator::reserve(RegionGeometry geometry) {
  if (reserved()) return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
  if (geometry.chunk_shift < min_chunk_shift || geometry.chunk_shift > max_chunk_shift ||
      geometry.chunk_count == 0 || geometry.chunk_count > max_chunks) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  const std::size_t chunk = std::size_t{1} << geometry.chunk_shift;
  // Widened before the shift: 8192 chunks of 2 MiB make 2^34 bytes, too many for 32 bits.
  const std::uint64_t size = std::uint64_t{geometry.chunk_count} << geometry.chunk_shift;
  // Chunk-aligned, so a chunk can be backed by one huge page.
  auto start = platform::reserve_aligned(size, chunk);
  if (!start) return std::unexpected(start.error());
  // Fields are set only after the system has granted the range, so a failed call leaves the region
  // unreserved and may be repeated.
  base_ = reinterpret_cast<std::uintptr_t>(*start);
  size_ = size;
  chunk_size_ = chunk;
  chunk_shift_ = geometry.chunk_shift;
  chunk_count_ = geometry.chunk_count;
#ifdef ORV_LSAN_ROOTS
  // Pointers kept in region blocks keep heap blocks alive.
  __lsan_register_root_region(*start, size);
#endif
  return {};
}

void RegionAllocator::release() {
  if (!reserved()) return;
#ifdef ORV_LSAN_ROOTS
  __lsan_unregister_root_region(base(), size_);
#endif
  (void)platform::release(base(), size_);
  for (auto& live : chunk_live_) live.store(0, std::memory_order_relaxed);
  for (auto& word : free_chunks_) word.store(0, std::memory_order_relaxed);
  free_chunk_count_.store(0, std::memory_order_relaxed);
  base_ = 0;
  size_ = 0;
  chunk_size_ = 0;
  chunk_shift_ = 0;
  chunk_count_ = 0;
  chunks_taken_ = 0;
  search_cursor_ = 0;
  has_current_ = false;
  current_chunk_ = 0;
  current_offset_ = 0;
  current_blocks_ = 0;
}

RegionStats RegionAllocator::stats() const noexcept {
  return {chunks_taken_, free_chunk_count_.load(std::memory_order_relaxed)};
}

void* RegionAllocator::allocate_in_next_chunk(std::size_t size, std::size_t align) noexcept {
  // Refused before the current chunk is touched, so a bad request does not retire it.
  if (!reserved() || !std::has_single_bit(align) || align > max_align || size == 0 ||
      size > chunk_size_) {
    return nullptr;
  }
  // Retired at the first request that does not fit, however much room is left.
  if (has_current_) {
    has_current_ = false;
    // Leaves the number of live blocks; 0 when every block handed out is already freed.
    const std::int32_t settle = current_bias - static_cast<std::int32_t>(current_blocks_);
    // With 3 blocks handed out and 1 freed, the counter is bias - 1; taking off bias - 3 leaves 2.
    // If all 3 were freed it equals settle, and the chunk must be released here because no later
    // free will do it.
    if (chunk_live_[current_chunk_].fetch_sub(settle, std::memory_order_acq_rel) == settle) {
      release_chunk(current_chunk_);
    }
  }

  // Looks from just past the last chosen chunk to the end of those taken, then wraps. With the
  // cursor at 5 and 8 taken, it tries 5 to 7, then 0 to 4.
  std::int64_t found = find_free(search_cursor_, chunks_taken_);
  if (found < 0) found = find_free(0, std::min(search_cursor_, chunks_taken_));
  std::uint32_t chunk;
  if (found >= 0) {
    chunk = static_cast<std::uint32_t>(found);
    free_chunks_[chunk / 64].fetch_and(~(std::uint64_t{1} << (chunk % 64)),
                                       std::memory_order_acquire);
    free_chunk_count_.fetch_sub(1, std::memory_order_relaxed);
  } else {
    if (chunks_taken_ == chunk_count_) return nullptr;
    chunk = chunks_taken_++;
  }
  search_cursor_ = chunk + 1;

  // A reused chunk is committed again whether or not it was decommitted; its contents stay.
  if (!platform::commit(reinterpret_cast<std::byte*>(chunk_start(chunk)), chunk_size_)) {
    // Counted before the bit is set, as in release_chunk. A fresh chunk whose commit failed thus
    // stays taken and can be tried again later.
    free_chunk_count_.fetch_add(1, std::memory_order_relaxed);
    mark_free(chunk);
    return nullptr;
  }
  chunk_live_[chunk].store(current_bias, std::memory_order_relaxed);
  has_current_ = true;
  current_chunk_ = chunk;
  // The first block sits at offset 0, which meets any accepted alignment because chunks start on
  // multiples of their own size.
  current_offset_ = size;
  current_blocks_ = 1;
  return reinterpret_cast<void*>(chunk_start(chunk));
}

void RegionAllocator::release_chunk(std::uint32_t chunk) noexcept {
  const std::uint64_t free_before = free_chunk_count_.fetch_add(1, std::memory_order_relaxed);
  // The value before the increment decides: with 31 already free the chunk keeps its memory, with
  // 32 it is decommitted.
  if (free_before >= kept_committed) {
    (void)platform::decommit(reinterpret_cast<std::byte*>(chunk_start(chunk)), chunk_size_);
  }
  // Last, so the allocating thread sees the chunk only once it is ready for reuse.
  mark_free(chunk);
}

void RegionAllocator::mark_free(std::uint32_t chunk) noexcept {
  free_chunks_[chunk / 64].fetch_or(std::uint64_t{1} << (chunk % 64), std::memory_order_release);
}

std::int64_t RegionAllocator::find_free(std::uint32_t from, std::uint32_t to) const noexcept {
  for (std::uint32_t word = from / 64; word * 64 < to; ++word) {
    std::uint64_t bits = free_chunks_[word].load(std::memory_order_acquire);
    // From 70, the scan starts in word 1 and drops its lowest 6 bits.
    if (word == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
    // Up to 100, word 1 keeps bits 0 to 35. A full word skips the mask, since shifting by 64 is
    // undefined.
    if (to - word * 64 < 64) bits &= (std::uint64_t{1} << (to - word * 64)) - 1;
    if (bits != 0) return std::int64_t{word} * 64 + std::countr_zero(bits);
  }
  return -1;
}

}  // namespace orv::memory
