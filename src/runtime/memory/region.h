#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <system_error>

namespace orv::memory {

// How a region is cut: chunk_count chunks of 2^chunk_shift bytes each.
struct RegionGeometry {
  unsigned chunk_shift = 21;  // 2 MiB
  std::uint32_t chunk_count = 8192;
};

struct RegionStats {
  std::uint32_t chunks_taken = 0;      // chunks taken at least once
  std::uint64_t free_chunk_count = 0;  // of those, the ones free for reuse now
};

// A reserved range cut into chunks with bump allocation in the current chunk. Each chunk counts
// its live blocks (plus one while it is current) and goes back to the free set when the count
// reaches 0, on whichever thread frees the last block. The first kept_committed free chunks
// keep their memory; later ones are decommitted.
//
// The current chunk's counter holds a large bias instead of 1 plus its blocks: the bump counts
// its blocks in plain memory and settles them into the counter when the chunk is retired, so an
// allocation needs no atomic operation. Frees still decrement the counter, which cannot reach 0
// while the bias is in it.
//
// allocate and stats run on one thread only (the thread inside region scopes); free and
// contains may run on any thread. reserve and release must not race with anything.
class RegionAllocator {
 public:
  static constexpr std::uint32_t max_chunks = 8192;
  static constexpr std::uint64_t kept_committed = 32;
  static constexpr unsigned min_chunk_shift = 13;
  static constexpr unsigned max_chunk_shift = 24;
  static constexpr std::size_t max_align = 4096;

  constexpr RegionAllocator() = default;
  RegionAllocator(const RegionAllocator&) = delete;
  RegionAllocator& operator=(const RegionAllocator&) = delete;

  // Reserves the range. Fails on a bad geometry, when already reserved, or when the system
  // refuses the address space.
  std::expected<void, std::error_code> reserve(RegionGeometry geometry);
  // Returns the range to the system and forgets every chunk; no block may be in use.
  void release();

  bool reserved() const noexcept { return size_ != 0; }
  bool contains(const void* p) const noexcept {
    return reinterpret_cast<std::uintptr_t>(p) - base_ < size_;
  }

  // A block from the current chunk, or from the next free or fresh chunk when it does not fit
  // there; null when the region is exhausted, a commit fails, SIZE exceeds a chunk, or ALIGN is
  // not a power of two up to max_align. A size of 0 takes one byte.
  void* allocate(std::size_t size, std::size_t align) noexcept {
    size += size == 0;
    if (has_current_ && align - 1 < max_align && (align & (align - 1)) == 0) {
      const std::size_t offset = (current_offset_ + align - 1) & ~(align - 1);
      if (offset < chunk_size_ && size <= chunk_size_ - offset) {
        current_offset_ = offset + size;
        ++current_blocks_;
        return reinterpret_cast<void*>(chunk_start(current_chunk_) + offset);
      }
    }
    return allocate_in_next_chunk(size, align);
  }

  // Frees a block of this region (contains(p) must hold).
  void free(void* p) noexcept {
    const auto chunk = chunk_of(p);
    if (chunk_live_[chunk].fetch_sub(1, std::memory_order_acq_rel) == 1) release_chunk(chunk);
  }

  RegionStats stats() const noexcept;

  std::byte* base() const noexcept { return reinterpret_cast<std::byte*>(base_); }
  std::size_t chunk_size() const noexcept { return chunk_size_; }
  std::uint32_t chunk_count() const noexcept { return chunk_count_; }
  std::uint32_t chunk_of(const void* p) const noexcept {
    return static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(p) - base_) >> chunk_shift_);
  }
  // Live blocks, plus 1 for the current chunk (exact for the current chunk only on the
  // allocating thread).
  std::int32_t chunk_live(std::uint32_t chunk) const noexcept {
    const std::int32_t raw = chunk_live_[chunk].load(std::memory_order_relaxed);
    if (has_current_ && chunk == current_chunk_) {
      return raw - current_bias + static_cast<std::int32_t>(current_blocks_) + 1;
    }
    return raw;
  }
  bool has_current_chunk() const noexcept { return has_current_; }
  std::uint32_t current_chunk() const noexcept { return current_chunk_; }
  std::size_t current_offset() const noexcept { return current_offset_; }

 private:
  static constexpr std::uint32_t bitmap_words = max_chunks / 64;
  // Above the most blocks a chunk can hold (one byte each).
  static constexpr std::int32_t current_bias = std::int32_t{1} << 30;

  std::uintptr_t chunk_start(std::uint32_t chunk) const noexcept {
    return base_ + (static_cast<std::uintptr_t>(chunk) << chunk_shift_);
  }
  void* allocate_in_next_chunk(std::size_t size, std::size_t align) noexcept;
  void release_chunk(std::uint32_t chunk) noexcept;
  void mark_free(std::uint32_t chunk) noexcept;
  // The lowest free chunk in [from, to), or -1.
  std::int64_t find_free(std::uint32_t from, std::uint32_t to) const noexcept;

  // Set by reserve.
  std::uintptr_t base_ = 0;
  std::uint64_t size_ = 0;
  std::size_t chunk_size_ = 0;
  unsigned chunk_shift_ = 0;
  std::uint32_t chunk_count_ = 0;

  // Touched by any thread that frees.
  std::atomic<std::int32_t> chunk_live_[max_chunks]{};
  std::atomic<std::uint64_t> free_chunks_[bitmap_words]{};
  std::atomic<std::uint64_t> free_chunk_count_{0};

  // The allocating thread's own.
  std::uint32_t chunks_taken_ = 0;
  std::uint32_t search_cursor_ = 0;
  bool has_current_ = false;
  std::uint32_t current_chunk_ = 0;
  std::size_t current_offset_ = 0;
  std::uint32_t current_blocks_ = 0;  // handed out from the current chunk
};

}  // namespace orv::memory
