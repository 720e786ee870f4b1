/*
 * Pins the byte layout of a native module file and the checks made when one is read. small_module
 * builds a valid value whose file is 88 bytes long, and the tests other than the size sweep start
 * from it. module_to_bytes writes a value, module_from_bytes reads it back or returns an error
 * text, and check_module tests a value in memory. The damage test edits a good file at fixed
 * positions, so a change to small_module or to the field order means working those positions out
 * again.
 */
#include "runtime/startup/module_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orv::startup {
namespace {

using abi::NativeModule;
using abi::RelocKind;
using Bytes = std::vector<std::uint8_t>;

NativeModule small_module() {
  NativeModule m;
  // The eight bytes all differ, so a wrong byte order shows up in the exact-bytes test.
  m.abc_hash = 0x0102030405060708ull;
  // Method 0 starts at the first code byte and method 1 has no code. The damage table needs both
  // kinds: a relocation to method 1 must fail although the index is below N.
  m.method_offsets = {0, abi::kNoMethodCode};
  m.site_count = 2;
  m.find_cache_count = 1;
  m.class_layout_hashes = {{0x1112131415161718ull, 0x2122232425262728ull}};
  m.code = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xC3};
  // A relocated field is eight bytes wide, so offset 2 covers bytes 2 to 9 of the 11 code bytes.
  // Index 1 is the last of the two sites.
  m.relocations = {{2, RelocKind::kSite, 1}};
  return m;
}

TEST(ModuleFile, SmallModuleHasTheseExactBytes) {
  const Bytes expected = {
      'S', 'W', 'D', 'M', 'M', 'O', 'D', '1',  // magic
      3, 0, 0, 0,                              // version
      8, 7, 6, 5, 4, 3, 2, 1,                  // abc_hash
      2, 0, 0, 0,                              // N
      0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,      // method offsets
      2, 0, 0, 0,                              // sites
      1, 0, 0, 0,                              // find caches
      1, 0, 0, 0,                              // C
      0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,
      0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21,
      11, 0, 0, 0,                             // L
      0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xC3,
      1, 0, 0, 0,                              // R
      2, 0, 0, 0, 2, 1, 0, 0, 0,               // offset, kind, index
  };
  // Compares against literal bytes, because a round trip alone would still pass if the writer and
  // the reader changed the format together.
  EXPECT_EQ(module_to_bytes(small_module()), expected);
}

TEST(ModuleFile, SizeFollowsTheFormulaAndRoundTrips) {
  struct Case {
    std::size_t methods, classes, code, relocs;
  };
  for (const Case c : {Case{0, 0, 0, 0}, Case{3, 0, 40, 0}, Case{1, 2, 16, 1}, Case{5, 4, 300, 7}}) {
    NativeModule m;
    m.abc_hash = 42;
    m.site_count = 9;
    m.find_cache_count = 3;
    // Even methods start at offset 0 and odd ones have no code. The case with no code bytes also
    // has no methods, since offset 0 would be out of range there.
    for (std::size_t i = 0; i < c.methods; ++i) m.method_offsets.push_back(i % 2 ? abi::kNoMethodCode : 0);
    for (std::size_t i = 0; i < c.classes; ++i) m.class_layout_hashes.emplace_back(i, i * 7);
    m.code.assign(c.code, 0xCC);
    for (std::size_t i = 0; i < c.relocs; ++i) {
      m.relocations.push_back({static_cast<std::uint32_t>(i), RelocKind::kImport, static_cast<std::uint32_t>(i)});
    }
    const Bytes bytes = module_to_bytes(m);
    // The 44 fixed bytes are magic 8, version 4, hash 8 and six 4-byte counts. One method, two
    // classes, 16 code bytes and one relocation give 44 + 4 + 32 + 16 + 9 = 105.
    EXPECT_EQ(bytes.size(), 44 + 4 * c.methods + 16 * c.classes + c.code + 9 * c.relocs);
    auto back = module_from_bytes(bytes);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, m);
  }
}

TEST(ModuleFile, TrailingBytesAreIgnored) {
  Bytes bytes = module_to_bytes(small_module());
  bytes.insert(bytes.end(), {1, 2, 3});
  auto back = module_from_bytes(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, small_module());
}

// Overwrites four bytes in little-endian order, the order the file uses. at() throws if a position
// lies outside the file, so a stale position can't write out of bounds.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ModuleFile, DamagedFilesAreRejectedWithTheirText) {
  const Bytes good = module_to_bytes(small_module());
  // Field positions in small_module's file.
  constexpr std::size_t kN = 20, kSites = 32, kC = 40, kL = 60, kR = 75, kReloc = 79;
  // Copies the good file before changing it, so no case sees the damage done by another.
  const auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  const auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
  };
  // Index cases use the first value past the end: 11 for a method offset into 11 code bytes, 2 for
  // a site. A field at offset 4 would end at 12, one past the code. Offset 0xFFFFFFFC plus 8 wraps
  // to 4 in 32 bits, which would look in range, so the sum must be checked without wrapping.
  const Case cases[] = {
      {"empty", {}, "module truncated"},
      {"magic only", cut(8), "module truncated"},
      {"bad magic", with([](Bytes& b) { b[7] = '2'; }), "bad module magic"},
      {"short magic", Bytes{'S', 'W', 'D'}, "module truncated"},
      {"version 2", with([](Bytes& b) { b[8] = 2; }), "module version 2 (runtime expects 3)"},
      {"no abc hash", cut(20), "module truncated"},
      {"huge method count", with([&](Bytes& b) { put_u32(b, kN, 0xFFFFFFFF); }), "module truncated"},
      {"huge class count", with([&](Bytes& b) { put_u32(b, kC, 0xFFFFFFFF); }), "module truncated"},
      {"huge code length", with([&](Bytes& b) { put_u32(b, kL, 0xFFFFFFFF); }), "module truncated"},
      {"huge relocation count", with([&](Bytes& b) { put_u32(b, kR, 0xFFFFFFFF); }), "module truncated"},
      {"last relocation cut", cut(good.size() - 1), "module truncated"},
      {"method offset at the code end", with([](Bytes& b) { put_u32(b, 24, 11); }), "bad method offset"},
      {"relocation kind 5", with([&](Bytes& b) { b[kReloc + 4] = 5; }), "unknown relocation kind 5"},
      {"import slot 72", with([&](Bytes& b) { b[kReloc + 4] = 0, put_u32(b, kReloc + 5, 72); }),
       "bad import relocation"},
      {"method index N", with([&](Bytes& b) { b[kReloc + 4] = 1, put_u32(b, kReloc + 5, 2); }),
       "bad method relocation"},
      {"method without code", with([&](Bytes& b) { b[kReloc + 4] = 1, put_u32(b, kReloc + 5, 1); }),
       "bad method relocation"},
      {"site index S", with([&](Bytes& b) { put_u32(b, kReloc + 5, 2); }), "bad cache relocation"},
      {"find index F", with([&](Bytes& b) { b[kReloc + 4] = 3, put_u32(b, kReloc + 5, 1); }),
       "bad cache relocation"},
      {"class index C + 3", with([&](Bytes& b) { b[kReloc + 4] = 4, put_u32(b, kReloc + 5, 4); }),
       "bad class relocation"},
      {"field past the code", with([&](Bytes& b) { put_u32(b, kReloc, 4); }), "relocation out of range"},
      {"offset that wraps in 32 bits", with([&](Bytes& b) { put_u32(b, kReloc, 0xFFFFFFFC); }),
       "relocation out of range"},
      {"no sites at all", with([&](Bytes& b) { put_u32(b, kSites, 0); }), "bad cache relocation"},
      // Counts a tiny file can claim but the boot would refuse on every launch.
      {"huge site count", with([&](Bytes& b) { put_u32(b, kSites, 0xFFFFFFFF); }), "bad site count"},
      {"find count past the limit", with([&](Bytes& b) { put_u32(b, kSites + 4, (1u << 24) + 1); }),
       "bad site count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = module_from_bytes(c.bytes);
    // Stops the whole test on an accepted file, because error() may not be called on a result that
    // holds a value.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(ModuleFile, EdgesOfTheChecksAreAccepted) {
  NativeModule m = small_module();
  // Each index is the highest one allowed, and the offsets are neither sorted nor free of overlap,
  // so the checks must not demand either.
  m.relocations = {
      {3, RelocKind::kImport, 71},  // the last 8 bytes of the code
      {0, RelocKind::kMethod, 0},
      {0, RelocKind::kFind, 0},
      {0, RelocKind::kClass, 3},  // the global object's record after one class
  };
  // Offset 10 is the last of the 11 code bytes; 11 is refused in the damage table.
  m.method_offsets = {10, abi::kNoMethodCode};
  EXPECT_TRUE(check_module(m).has_value());
  EXPECT_TRUE(module_from_bytes(module_to_bytes(m)).has_value());
}

}  // namespace
}  // namespace orv::startup
