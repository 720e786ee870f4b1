/*
 * Tests a region that hands out blocks by bumping an offset through fixed-size chunks, first
 * directly and then through the calls that choose between region and heap. The tests lean on one
 * count per chunk: each live block holds a reference, and the current chunk holds one more for
 * itself. A request that does not fit retires the current chunk and drops that extra reference; at
 * zero the chunk can be taken again. Most tests reserve a geometry, steer allocations into known
 * chunks, then read counts, offsets and addresses back.
 */
#include "runtime/memory/region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "runtime/memory/global_alloc.h"

namespace orv::memory {
namespace {

class RegionTest : public ::testing::Test {
 protected:
  void reserve(RegionGeometry geometry) {
    auto ok = region->reserve(geometry);
    if (!ok) GTEST_SKIP() << "no address space: " << ok.error().message();
  }
  // Runs after each test, so tests may end with blocks still live in the region.
  void TearDown() override { region->release(); }

  // A block that fills a chunk on its own, so each call lands at the start of the next chunk.
  void* take() { return region->allocate(region->chunk_size(), 1); }
  std::uint32_t chunk_of(const void* p) const { return region->chunk_of(p); }
  // Distance from the region base modulo the chunk size: with 64 KiB chunks, a block 65600 bytes
  // from the base is at offset 64 of chunk 1. It means something only for pointers into the
  // region.
  std::size_t offset_in_chunk(const void* p) const {
    return static_cast<std::size_t>(static_cast<const std::byte*>(p) - region->base()) %
           region->chunk_size();
  }

  std::unique_ptr<RegionAllocator> region = std::make_unique<RegionAllocator>();
};

constexpr RegionGeometry small_chunks{16, 64};  // 64 KiB chunks

TEST_F(RegionTest, RejectsBadGeometryAndRequests) {
  // Each pair has one value out of range, the shift in the first two and the count in the last
  // two. A shift of 13 is accepted further down, so 12 is just under the lower limit.
  for (RegionGeometry bad : {RegionGeometry{12, 4}, RegionGeometry{31, 4}, RegionGeometry{16, 0},
                             RegionGeometry{16, 8193}}) {
    EXPECT_FALSE(region->reserve(bad).has_value()) << bad.chunk_shift << " " << bad.chunk_count;
  }
  // A refused reserve leaves the region unreserved, and in that state it must answer requests with
  // null.
  EXPECT_FALSE(region->reserved());
  EXPECT_EQ(region->allocate(64, 16), nullptr);
  EXPECT_FALSE(region->contains(nullptr));

  reserve(small_chunks);
  EXPECT_FALSE(region->reserve(small_chunks).has_value());
  // 3 is not a power of two; 8192 is one, but exceeds the largest alignment accepted. The next
  // request is one byte more than an empty chunk holds.
  EXPECT_EQ(region->allocate(64, 3), nullptr);
  EXPECT_EQ(region->allocate(64, 8192), nullptr);
  EXPECT_EQ(region->allocate(region->chunk_size() + 1, 1), nullptr);
  EXPECT_EQ(region->allocate(SIZE_MAX, 16), nullptr);
  void* p = region->allocate(64, 16);
  ASSERT_NE(p, nullptr);
  // Made with the offset at 64: on a 64-bit size, 64 + (SIZE_MAX - 8) wraps to 55, so a bounds
  // check that adds first would take this for a fit.
  EXPECT_EQ(region->allocate(SIZE_MAX - 8, 16), nullptr);
  // Refused requests do not retire the current chunk.
  EXPECT_EQ(region->chunk_live(0), 2);
  // Empty requests still get distinct blocks.
  void* e1 = region->allocate(0, 1);
  void* e2 = region->allocate(0, 1);
  EXPECT_NE(e1, e2);
  // The chunk's own reference plus p, e1 and e2: empty blocks count like others and must be freed
  // too.
  EXPECT_EQ(region->chunk_live(0), 4);
  region->free(e1);
  region->free(e2);
  region->free(p);
}

TEST_F(RegionTest, ChunkIsReleasedWhenItsLastBlockGoesOnAnyThread) {
  reserve(small_chunks);
  void* a = region->allocate(64, 16);
  void* b = region->allocate(100, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(offset_in_chunk(a), 0u);
  EXPECT_EQ(offset_in_chunk(b), 64u);
  EXPECT_EQ(region->chunk_live(0), 3);

  // The current chunk stays pinned by its own reference while empty.
  std::thread([&] { region->free(a); region->free(b); }).join();
  EXPECT_EQ(region->chunk_live(0), 1);
  EXPECT_EQ(region->stats().free_chunk_count, 0u);

  void* c = region->allocate(64, 16);  // still bumps in chunk 0
  // Frees do not rewind the offset, even when the chunk is empty. It stands at 64 + 100 = 164,
  // which rounds up to 176 for alignment 16.
  EXPECT_EQ(offset_in_chunk(c), 164u + 12u);
  void* whole = take();  // misfit: chunk 0 retires holding c
  EXPECT_EQ(chunk_of(whole), 1u);
  // This 1 is c, whereas the 1 seen earlier was the chunk's own reference, dropped on retiring. So
  // freeing c now brings the count to zero.
  EXPECT_EQ(region->chunk_live(0), 1);
  std::thread([&] { region->free(c); }).join();
  EXPECT_EQ(region->chunk_live(0), 0);
  EXPECT_EQ(region->stats().chunks_taken, 2u);
  EXPECT_EQ(region->stats().free_chunk_count, 1u);
  region->free(whole);
}

TEST_F(RegionTest, MisfitRetiresTheChunkAndStartsTheNext) {
  reserve({21, 4});
  const std::size_t chunk = region->chunk_size();
  std::vector<void*> blocks;
  // A 2 MiB chunk takes 511 blocks of 4096 bytes here, and the 3996-byte block after the loop
  // leaves exactly 100 bytes. With the chunk's own reference the count is then 513.
  for (std::size_t used = 0; used < chunk - 4096; used += 4096) {
    blocks.push_back(region->allocate(4096, 64));
  }
  blocks.push_back(region->allocate(4096 - 100, 1));
  EXPECT_EQ(region->current_offset(), chunk - 100);
  EXPECT_EQ(region->chunk_live(0), static_cast<std::int32_t>(blocks.size()) + 1);

  void* next = region->allocate(4096, 64);
  EXPECT_EQ(chunk_of(next), 1u);
  EXPECT_EQ(offset_in_chunk(next), 0u);
  // Retiring took away only the chunk's own reference, 513 to 512; the blocks in it stay valid
  // until freed.
  EXPECT_EQ(region->chunk_live(0), static_cast<std::int32_t>(blocks.size()));
  for (void* p : blocks) region->free(p);
  EXPECT_EQ(region->stats().free_chunk_count, 1u);
  region->free(next);
}

TEST_F(RegionTest, FirstThirtyTwoFreeChunksStayCommitted) {
  reserve(small_chunks);
  const std::size_t page = platform::page_size();
  std::vector<void*> blocks;
  // One more chunk than is freed below: the 41st block's chunk stays current, so the first 40 are
  // all retired and each becomes free with its only block. Writing a page makes it resident, which
  // the check below relies on.
  for (int i = 0; i < 41; ++i) {
    blocks.push_back(take());
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), 0xC5, page);
  }
  for (int i = 0; i < 40; ++i) region->free(blocks[i]);
  EXPECT_EQ(region->stats().free_chunk_count, 40u);

  // Chunks were freed in index order, so 0 to 31 are the ones kept. Residency is queried before
  // anything touches the pages, since an access would bring a decommitted page back.
  for (int i = 0; i < 40; ++i) {
    auto resident = platform::resident_bytes(static_cast<std::byte*>(blocks[i]), page);
    ASSERT_TRUE(resident.has_value());
    EXPECT_EQ(*resident, i < 32 ? page : 0u) << "chunk " << i;
  }
  // A kept chunk is reused with its old contents; a decommitted one comes back empty.
  region->free(blocks[40]);
  // No free chunk lies past the last one taken, so the search wraps to chunk 0.
  void* reused = take();
  EXPECT_EQ(chunk_of(reused), 0u);
  EXPECT_EQ(static_cast<unsigned char*>(reused)[0], 0xC5);
}

TEST_F(RegionTest, SearchTakesFreeChunksFromTheCursorThenWraps) {
  reserve(small_chunks);
  void* b[6];
  for (auto& p : b) p = take();
  region->free(b[1]);
  region->free(b[3]);

  // Nothing free at or after the cursor (6): the lowest free chunk below it.
  EXPECT_EQ(chunk_of(take()), 1u);
  region->free(b[0]);
  // Chunk 3 lies at or after the cursor (2) and is taken before chunk 0.
  EXPECT_EQ(chunk_of(take()), 3u);
  EXPECT_EQ(chunk_of(take()), 0u);
  // None free: a fresh chunk.
  EXPECT_EQ(chunk_of(take()), 6u);
  // Chunks 0 to 6: reusing 1, 3 and 0 did not raise the count, which grows only with fresh chunks.
  EXPECT_EQ(region->stats().chunks_taken, 7u);
  EXPECT_EQ(region->stats().free_chunk_count, 0u);
}

TEST_F(RegionTest, ExhaustedRegionFallsBackToTheHeapAndRecovers) {
  reserve({13, 2});
  void* first = take();
  void* second = take();
  ASSERT_NE(second, nullptr);
  // Both 8 KiB chunks are filled by live blocks, so not even a small request fits.
  EXPECT_EQ(take(), nullptr);
  EXPECT_EQ(region->allocate(64, 16), nullptr);

  void* spill = alloc_block(*region, true, 64, 16, false);
  ASSERT_NE(spill, nullptr);
  EXPECT_FALSE(region->contains(spill));
  std::memset(spill, 1, 64);
  free_block(*region, spill);

  // free_block was given a heap block above and gets a region block here, with no hint from the
  // caller. This one empties retired chunk 0, which makes the region usable again without a reset.
  free_block(*region, first);
  void* again = alloc_block(*region, true, 64, 16, false);
  EXPECT_TRUE(region->contains(again));
  EXPECT_EQ(chunk_of(again), 0u);
  free_block(*region, again);
  free_block(*region, second);
}

TEST_F(RegionTest, SourceChoice) {
  reserve(small_chunks);
  struct Case {
    std::size_t size, align;
    bool in_scope, from_region;
  };
  // The region serves a request only in a scope, with a size from 1 to 4096 and an alignment up to
  // 64. 4097 bytes, alignment 128 and size 0 each break one limit; the empty request goes to the
  // heap although the region itself would accept it.
  const Case cases[] = {
      {64, 16, true, true},    {4096, 64, true, true},   {1, 1, true, true},
      {4097, 16, true, false}, {0, 8, true, false},      {100, 128, true, false},
      {64, 16, false, false},  {8192, 256, true, false}, {1 << 20, 16, false, false},
  };
  for (const Case& c : cases) {
    for (bool zeroed : {false, true}) {
      void* p = alloc_block(*region, c.in_scope, c.size, c.align, zeroed);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(region->contains(p), c.from_region) << c.size << "@" << c.align;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.align, 0u) << c.size << "@" << c.align;
      if (zeroed) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < c.size; ++i) ASSERT_EQ(bytes[i], 0) << c.size << " at " << i;
      }
      // Dirties the block before it is freed, so heap memory that comes back for a zeroed request
      // would show a missing clear.
      std::memset(p, 0xEE, c.size);
      free_block(*region, p);
    }
  }
}

TEST_F(RegionTest, ZeroedBlockInAReusedChunkIsCleared) {
  reserve(small_chunks);
  void* whole = take();
  std::memset(whole, 0xAB, region->chunk_size());
  region->free(whole);
  // The freed chunk is still current but full, so this request retires it, which brings its count
  // to zero, and then finds it in the search, all in one call. Searching before retiring would
  // give chunk 1 instead.
  auto* p = static_cast<unsigned char*>(alloc_block(*region, true, 256, 16, true));
  ASSERT_TRUE(region->contains(p));
  EXPECT_EQ(chunk_of(p), 0u);  // reused, old contents kept
  for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], 0) << i;
  // Only the requested 256 bytes are cleared; the next one keeps the old fill.
  EXPECT_EQ(p[256], 0xAB);
  free_block(*region, p);
}

TEST_F(RegionTest, ResizeChoosesTheSourceAgain) {
  reserve(small_chunks);
  struct Case {
    bool old_in_region;
    std::size_t old_size, new_size;
    bool in_scope, new_in_region;
  };
  // A region block stays in the region only if the new size fits its limits and a scope is open. A
  // heap block moves in only when its old size was too large for the region and the new one is
  // not.
  const Case cases[] = {
      {true, 64, 128, false, false},  // a region block resized outside a scope moves out
      {true, 64, 128, true, true},   {true, 64, 8192, true, false}, {true, 128, 16, false, false},
      {false, 8192, 64, true, true},  // a large block shrinking inside a scope moves in
      {false, 64, 128, true, false},  // a small heap block stays with the heap
      {false, 64, 8192, true, false}, {false, 8192, 100, false, false},
  };
  for (const Case& c : cases) {
    // Passing old_in_region as the scope flag puts the starting block in the wanted source, as the
    // region cases all have small sizes.
    auto* p = static_cast<unsigned char*>(alloc_block(*region, c.old_in_region, c.old_size, 16, false));
    ASSERT_EQ(region->contains(p), c.old_in_region);
    for (std::size_t i = 0; i < c.old_size; ++i) p[i] = static_cast<unsigned char>(i * 7);
    const std::uint32_t chunk = chunk_of(p);
    const std::int32_t live_before = c.old_in_region ? region->chunk_live(chunk) : 0;

    auto* q = static_cast<unsigned char*>(
        realloc_block(*region, c.in_scope, p, c.old_size, 16, c.new_size));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(region->contains(q), c.new_in_region) << c.old_size << "->" << c.new_size;
    // Only the shorter of the two sizes carries over: 64 bytes for 64 to 128, 100 for 8192 to 100.
    for (std::size_t i = 0; i < std::min(c.old_size, c.new_size); ++i) {
      ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7)) << c.old_size << "->" << c.new_size;
    }
    // Moving out must free the old region block, or its chunk could not reach zero. The count is
    // compared only for moves out.
    if (c.old_in_region && !c.new_in_region) {
      EXPECT_EQ(region->chunk_live(chunk), live_before - 1);
    }
    std::memset(q, 0, c.new_size);
    free_block(*region, q);
  }
}

}  // namespace
}  // namespace orv::memory
