/*
 * Takes address ranges through reserving, committing, decommitting and releasing, and checks what
 * each state allows. A range has to be committed before it is touched, and it is released with the
 * size it was reserved with. Residency counts the pages that have been touched, not those
 * committed. Other tests cover alignment, refused arguments and a page turned from writable to
 * executable.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace orv::platform {
namespace {

TEST(PlatformMemory, CommitDecommitAndResidency) {
  const std::size_t page = page_size();
  const std::size_t size = 8 * page;
  auto base = reserve(size);
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(resident_bytes(*base, size).value(), 0u);

  ASSERT_TRUE(commit(*base, size).has_value());
  EXPECT_EQ(resident_bytes(*base, size).value(), 0u);  // filled on first touch
  for (std::size_t i : {0u, 2u, 5u}) std::memset(*base + i * page, 0x5A, page);
  EXPECT_EQ(resident_bytes(*base, size).value(), 3 * page);

  ASSERT_TRUE(decommit(*base, size).has_value());
  EXPECT_EQ(resident_bytes(*base, size).value(), 0u);
  // Committed again, the pages come back empty.
  ASSERT_TRUE(commit(*base, size).has_value());
  // This page was filled with 0x5A above, so a 0 shows that the old content is gone.
  EXPECT_EQ(static_cast<int>((*base)[2 * page]), 0);
  EXPECT_TRUE(release(*base, size).has_value());
}

TEST(PlatformMemory, DecommittedPagesAreInaccessible) {
  const std::size_t page = page_size();
  auto base = reserve(page);
  ASSERT_TRUE(base.has_value());
  ASSERT_TRUE(commit(*base, page).has_value());
  (*base)[0] = std::byte{1};
  ASSERT_TRUE(decommit(*base, page).has_value());
  // Volatile keeps the unused read from being dropped. EXPECT_DEATH makes it in a child process,
  // so the fault does not end the tests.
  volatile std::byte* p = *base;
  EXPECT_DEATH((void)p[0], "");
  (void)release(*base, page);
}

TEST(PlatformMemory, AlignedReservation) {
  constexpr std::size_t two_mib = std::size_t{1} << 21;
  auto base = reserve_aligned(3 * two_mib, two_mib);
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(*base) % two_mib, 0u);
  // Only the last 2 MiB of the 6 are committed, and the byte written next is the very last of
  // them.
  ASSERT_TRUE(commit(*base + 2 * two_mib, two_mib).has_value());
  (*base)[3 * two_mib - 1] = std::byte{7};  // the whole range is usable
  EXPECT_TRUE(release(*base, 3 * two_mib).has_value());
}

TEST(PlatformMemory, BadArgumentsAreErrors) {
  EXPECT_FALSE(reserve(0).has_value());
  // 3 MiB is not a power of two and so no valid alignment.
  EXPECT_FALSE(reserve_aligned(4096, 3 << 20).has_value());
  // Adding the 2 MiB alignment to this size would wrap past SIZE_MAX.
  EXPECT_FALSE(reserve_aligned(SIZE_MAX - 4096, std::size_t{1} << 21).has_value());
  EXPECT_FALSE(reserve(std::size_t{1} << 62).has_value());
  auto base = reserve(2 * page_size());
  ASSERT_TRUE(base.has_value());
  // One byte off a page boundary.
  EXPECT_FALSE(resident_bytes(*base + 1, page_size()).has_value());
  EXPECT_FALSE(commit(*base + 1, page_size()).has_value());
  (void)release(*base, 2 * page_size());
}

TEST(PlatformMemory, WrittenPagesBecomeExecutable) {
  const std::size_t page = page_size();
  auto code = map_pages(page, Access::read_write);
  ASSERT_TRUE(code.has_value());
  // mov eax, 42; ret
  const unsigned char body[] = {0xB8, 42, 0, 0, 0, 0xC3};
  // Copied while the page can still be written, since protect then leaves it only readable and
  // executable. The bytes are x86 instructions, so the call below needs such a processor.
  std::memcpy(*code, body, sizeof body);
  ASSERT_TRUE(protect(*code, page, Access::read_execute).has_value());
  auto fn = reinterpret_cast<int (*)()>(reinterpret_cast<std::uintptr_t>(*code));
  EXPECT_EQ(fn(), 42);
  EXPECT_TRUE(release(*code, page).has_value());
}

}  // namespace
}  // namespace orv::platform
