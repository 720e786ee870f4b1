/*
 * Checks how link_object turns an in-memory object image into one block of machine code plus a
 * list of relocations, and how read_elf_object refuses bytes it cannot read. The link_object tests
 * start from a fresh sample() and add relocations or damage one field. Two relocation forms are
 * accepted: a 64-bit absolute reference to an external name that encodes a kind and an index, and
 * a 32-bit PC-relative reference into the image's own constants. Link errors begin with the method
 * number, and the tests compare the whole text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codegen/backend/object_image.h"

namespace orv::backend {
namespace {

constexpr std::uint32_t kPlt32 = 4;
constexpr std::uint32_t kRexGotPcRelX = 42;

ObjectSymbol external(std::string name) { return ObjectSymbol{std::move(name), false, 0, 0}; }
ObjectSymbol in_section(std::string name, std::uint32_t section, std::uint64_t value = 0) {
  return ObjectSymbol{std::move(name), true, section, value};
}

// .text of 20 bytes, an 8-byte constant pool, writable data and a non-allocated note.
ObjectImage sample() {
  ObjectImage image;
  // Relocations and symbols name sections by their index here, so the order matters: 0 code, 1
  // constants, 2 writable data, 3 note.
  image.sections = {
      {".text", std::vector<std::uint8_t>(20, 0x90), 16, true, false, true, false},
      {".rodata.cst8", {1, 2, 3, 4, 5, 6, 7, 8}, 8, true, false, false, false},
      {".data", {0, 0, 0, 0}, 4, true, true, false, false},
      {".comment", {'x', 'y'}, 1, false, false, false, false},
  };
  image.entry_section = 0;
  return image;
}

ObjectReloc reloc(std::uint32_t type, const char* type_name, std::uint64_t offset, ObjectSymbol target,
                  std::int64_t addend = 0, std::uint32_t section = 0) {
  return ObjectReloc{section, offset, type, type_name, std::move(target), addend};
}

std::uint32_t read32(const std::vector<std::uint8_t>& code, std::size_t at) {
  // Little-endian. The top byte is widened to unsigned first, because a byte of 0x80 or more
  // shifted by 24 as an int would reach the sign bit.
  return code[at] | code[at + 1] << 8 | code[at + 2] << 16 | static_cast<std::uint32_t>(code[at + 3]) << 24;
}

TEST(LinkObject, AppendsDataResolvesPcRelativeAndKeepsExternalNames) {
  ObjectImage image = sample();
  image.relocs = {
      reloc(kRelocAbs64, "R_X86_64_64", 2, external("__orv_0_32")),
      reloc(kRelocPc32, "R_X86_64_PC32", 12, in_section(".rodata.cst8", 1), -4),
      reloc(kRelocAbs64, "R_X86_64_64", 0, external("__orv_1_4294967295"), 0, 1),  // in the data, kept
      reloc(kRelocPc32, "R_X86_64_PC32", 0, in_section(".text", 0), 16, 3),       // non-allocated: ignored
  };
  auto mc = link_object(9, image);
  ASSERT_TRUE(mc) << mc.error();
  // The code ends at 20 and the constants start at the next multiple of 16, which is 32; 32 + 8 =
  // 40, so the writable data and the note take no room.
  ASSERT_EQ(mc->code.size(), 40u);
  for (std::size_t i = 20; i < 32; ++i) EXPECT_EQ(mc->code[i], 0xCC) << i;
  EXPECT_EQ(mc->code[32], 1);
  // Target plus addend minus place: 32 - 4 - 12 = 16. Counted from the end of the four-byte field
  // at 16, that reaches 32, where the constants begin.
  EXPECT_EQ(read32(mc->code, 12), 32u - 4u - 12u);
  // The first number in the external name gives the kind (0 import, 1 method), the second the
  // index. Offset 0 of section 1 is reported as 32, its place in the joined code; the resolved
  // PC-relative relocation leaves no entry.
  EXPECT_EQ(mc->relocs, (std::vector<Reloc>{{2, RelocKind::import, 32}, {32, RelocKind::method, 4294967295u}}));
}

TEST(LinkObject, RejectsEverythingButTheTwoForms) {
  struct Row {
    ObjectReloc reloc;
    const char* text;
  };
  const Row rows[] = {
      {reloc(kRelocAbs64, "R_X86_64_64", 2, external("__orv_5_0")), "R_X86_64_64 -> __orv_5_0"},
      {reloc(kRelocAbs64, "R_X86_64_64", 2, external("__orv_0_32"), 8), "R_X86_64_64 -> __orv_0_32+8"},
      {reloc(kRelocAbs64, "R_X86_64_64", 2, external("__orv_0_x")), "R_X86_64_64 -> __orv_0_x"},
      {reloc(kRelocAbs64, "R_X86_64_64", 2, external("__orv_0_")), "R_X86_64_64 -> __orv_0_"},
      {reloc(kRelocAbs64, "R_X86_64_64", 2, external("__orv_0_4294967296")), "R_X86_64_64 -> __orv_0_4294967296"},
      {reloc(kRelocAbs64, "R_X86_64_64", 2, external("fmod")), "R_X86_64_64 -> fmod"},
      {reloc(kRelocAbs64, "R_X86_64_64", 2, in_section(".rodata.cst8", 1)), "R_X86_64_64 -> .rodata.cst8"},
      {reloc(kPlt32, "R_X86_64_PLT32", 2, external("fmod"), -4), "R_X86_64_PLT32 -> fmod-4"},
      {reloc(kRexGotPcRelX, "R_X86_64_REX_GOTPCRELX", 2, external("__orv_2_0"), -4),
       "R_X86_64_REX_GOTPCRELX -> __orv_2_0-4"},
      {reloc(kRelocPc32, "R_X86_64_PC32", 2, external("memcpy"), -4), "R_X86_64_PC32 -> memcpy-4"},
      {reloc(kRelocPc32, "R_X86_64_PC32", 2, in_section(".data", 2), -4), "R_X86_64_PC32 -> .data-4"},
      {reloc(kRelocPc32, "R_X86_64_PC32", 2, in_section(".comment", 3)), "R_X86_64_PC32 -> .comment"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ObjectImage image = sample();
    // An acceptable relocation goes first, so one bad entry after it must fail the whole link and
    // be the one named.
    image.relocs = {reloc(kRelocAbs64, "R_X86_64_64", 10, external("__orv_0_1")), row.reloc};
    auto mc = link_object(9, image);
    ASSERT_FALSE(mc);
    EXPECT_EQ(mc.error(), std::string("method 9: unsupported relocation ") + row.text);
  }
}

TEST(LinkObject, MalformedObjectsFailCleanly) {
  struct Row {
    void (*mutate)(ObjectImage&);
    const char* text;
  };
  const Row rows[] = {
      {[](ObjectImage& i) { i.relocs = {reloc(kRelocAbs64, "R_X86_64_64", 13, external("__orv_0_1"))}; },
       "codegen error: relocation outside section .text"},
      {[](ObjectImage& i) { i.relocs = {reloc(kRelocPc32, "R_X86_64_PC32", ~std::uint64_t{0}, external("x"))}; },
       "codegen error: relocation outside section .text"},
      {[](ObjectImage& i) { i.entry_section = 1; }, "codegen error: no code section for the function"},
      {[](ObjectImage& i) { i.entry_section = 17; }, "codegen error: no code section for the function"},
      {[](ObjectImage& i) { i.entry_offset = 4; }, "codegen error: the function does not start its section"},
      {[](ObjectImage& i) { i.sections[1].align = 3; }, "codegen error: section .rodata.cst8 has alignment 3"},
      // More than a method start's alignment would be lost in the module.
      {[](ObjectImage& i) { i.sections[1].align = 32; }, "codegen error: section .rodata.cst8 has alignment 32"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ObjectImage image = sample();
    row.mutate(image);
    auto mc = link_object(2, image);
    ASSERT_FALSE(mc);
    EXPECT_EQ(mc.error(), std::string("method 2: ") + row.text);
  }
}

TEST(ReadElfObject, RejectsBytesThatAreNoObject) {
  // Has the ELF magic but stops after ten bytes, short of the 64-byte ELF64 header, so checking
  // the magic alone would not refuse it.
  const std::vector<std::uint8_t> junk = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0};
  for (const auto& bytes : {std::vector<std::uint8_t>{}, junk}) {
    auto image = read_elf_object(bytes, "method_0");
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().starts_with("codegen error: ")) << image.error();
  }
}

}  // namespace
}  // namespace orv::backend
