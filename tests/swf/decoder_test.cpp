/*
 * Tests the bytecode decoder, both the single call decode_instruction at a given offset and
 * InstructionDecoder, which steps through a body by instruction length. Code comes from CodeWriter
 * or from literal bytes where the exact encoding matters. The checks cover printed operands,
 * lengths, offsets and failures. Operands may not be read past the end of the span, and an error
 * leaves the decoder at the failing instruction.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/abc_builder.h"
#include "swf/decoder.h"

namespace orv::swf {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::CodeWriter;
namespace op = test::op;

// One row for each operand form and for opcodes that are easy to confuse. Branch values print as
// stored, not as resolved targets. The switch prints its default, the stored count and the
// offsets; a stored 1 means two cases, so its length is 1 + 3 + 1 + 2 * 3 = 11.
TEST(Decoder, InstructionForms) {
  struct Case {
    Bytes code;
    const char* text;
    std::uint32_t length;
  };
  const Case cases[] = {
      {{0x02}, "Nop", 1},
      {{0x24, 0xFF}, "PushByte 255", 2},
      {{0x25, 0x80, 0x80, 0x02}, "PushShort 32768", 4},
      // Compilers write a negative short as its 32-bit two's complement.
      {{0x25, 0xB8, 0xFE, 0xFF, 0xFF, 0x0F}, "PushShort -200", 6},
      {{0x2C, 0x00}, "PushString 0", 2},
      {CodeWriter().op(op::getlex, {300}).bytes(), "GetLex 300", 3},
      {CodeWriter().op(op::callpropvoid, {7, 2}).bytes(), "CallPropVoid 7 2", 3},
      {CodeWriter().op(op::hasnext2, {1, 2}).bytes(), "HasNext2 1 2", 3},
      {CodeWriter().branch(op::ifnlt, -4).bytes(), "IfNlt -4", 4},
      {CodeWriter().branch(op::jump, 0x7FFFFF).bytes(), "Jump 8388607", 4},
      {CodeWriter().lookup_switch(-1, {5, -9}).bytes(), "LookupSwitch -1 1 5 -9", 11},
      {CodeWriter().op(op::debug).u8(1).u30(4).u8(0).u30(0).bytes(), "Debug 1 4 0 0", 5},
      {{0x65, 0x81}, "GetScopeObject 129", 2},
      {{0xD0}, "GetLocal 0", 1},
      {{0xD3}, "GetLocal 3", 1},
      {{0xD7}, "SetLocal 3", 1},
      {{0x62, 0x04}, "GetLocal 4", 2},
      {{0x35}, "Li8", 1},
      {{0x50}, "Sxi1", 1},
      {{0xF3}, "Timestamp", 1},
      {{0xC2, 0x05}, "IncLocalI 5", 2},
      {{0x01}, "Bkpt", 1},
      {{0xF2, 0x0A}, "BkptLine 10", 2},
      {{0xB3}, "IsTypeLate", 1},
      {{0x87}, "AsTypeLate", 1},
      {{0x71}, "EscXElem", 1},
      {{0x89}, "CoerceO", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto insn = decode_instruction(c.code, 0);
    ASSERT_TRUE(insn) << insn.error().message();
    EXPECT_EQ(instruction_text(*insn), c.text);
    EXPECT_EQ(insn->length, c.length);
    // The row's bytes must be used up exactly, which guards against a wrong length in the table
    // too.
    EXPECT_EQ(insn->length, c.code.size());
  }
}

TEST(Decoder, OperandAccessors) {
  // The leading nop puts the switch at offset 1, so an ignored start offset would show. The switch
  // takes 1 + 3 + 1 + 9 = 14 bytes, and the branch therefore starts at 15.
  Bytes code = CodeWriter().op(op::nop).lookup_switch(-1, {5, -9, 12}).branch(op::iftrue, -8).bytes();
  auto sw = decode_instruction(code, 1);
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->kind, InstructionKind::LookupSwitch);
  EXPECT_EQ(sw->offset, 1u);
  EXPECT_EQ(sw->branch(), -1);
  ASSERT_EQ(sw->case_count(), 3u);
  EXPECT_EQ(sw->case_offset(0), 5);
  EXPECT_EQ(sw->case_offset(1), -9);
  EXPECT_EQ(sw->case_offset(2), 12);
  auto br = decode_instruction(code, 1 + sw->length);
  ASSERT_TRUE(br);
  EXPECT_EQ(br->kind, InstructionKind::IfTrue);
  EXPECT_EQ(br->branch(), -8);
  EXPECT_EQ(instruction_kind_name(InstructionKind::CallPropVoid), "CallPropVoid");
  EXPECT_EQ(operand_format(InstructionKind::CallProperty), OperandFormat::u30_u30);
}

TEST(Decoder, WalksABodyInOrder) {
  Bytes code = CodeWriter()
                   .op(op::getlocal0)
                   .op(op::pushscope)
                   .op(op::findpropstrict, {1})
                   .op(op::pushstring, {2})
                   .op(op::callpropvoid, {1, 1})
                   .op(op::returnvoid)
                   .bytes();
  InstructionDecoder d(code);
  std::vector<std::pair<std::uint32_t, InstructionKind>> seen;
  while (!d.done()) {
    auto insn = d.next();
    ASSERT_TRUE(insn) << insn.error().message();
    seen.emplace_back(insn->offset, insn->kind);
  }
  // Each offset is the previous one plus that instruction's length: callpropvoid at 6 has an
  // opcode and two one-byte operands, so returnvoid is at 9.
  const std::vector<std::pair<std::uint32_t, InstructionKind>> want = {
      {0, InstructionKind::GetLocal},       {1, InstructionKind::PushScope},    {2, InstructionKind::FindPropStrict},
      {4, InstructionKind::PushString},     {6, InstructionKind::CallPropVoid}, {9, InstructionKind::ReturnVoid}};
  EXPECT_EQ(seen, want);
}

// Tries all 256 opcodes with zero operands; each must either decode or be reported as unknown,
// with no third outcome.
TEST(Decoder, EveryOpcodeDecodesOrIsRejected) {
  int known = 0;
  for (int opcode = 0; opcode < 256; ++opcode) {
    // Room for any operand form: a switch with no cases beyond the default.
    Bytes code = {static_cast<std::uint8_t>(opcode), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto insn = decode_instruction(code, 0);
    if (!insn) {
      EXPECT_EQ(insn.error().kind, DecodeErrorKind::unknown_opcode) << opcode;
      continue;
    }
    ++known;
    EXPECT_LE(insn->length, code.size());
    // Cut the operands short: every form with operands must fail, never read past.
    if (insn->length > 1) {
      // One byte less than needed must be reported as truncated, not as an unknown opcode.
      auto cut = decode_instruction(std::span(code).first(insn->length - 1), 0);
      ASSERT_FALSE(cut) << opcode;
      EXPECT_EQ(cut.error().kind, DecodeErrorKind::truncated_operand);
    }
  }
  // The one-byte forms of GetLocal and SetLocal for registers 0 to 3 share their kinds with the
  // general forms, which gives eight more opcodes than kinds.
  EXPECT_EQ(known, static_cast<int>(instruction_kind_count) + 8);
}

TEST(Decoder, ErrorTable) {
  struct Case {
    Bytes code;
    const char* message;
  };
  // 0x80 promises another byte that is not there. The first switch row stores 1, so it needs two
  // offsets of 3 bytes but has 5 bytes left; the second claims over a billion cases. The last row
  // shows that an index is held to 30 bits, although PushShort accepts a full 32-bit value.
  const Case cases[] = {
      {{0x00}, "unknown opcode 0x00"},
      {{0x22}, "unknown opcode 0x22"},
      {{0x4B, 0x00, 0x00}, "unknown opcode 0x4B"},
      {{0xFF}, "unknown opcode 0xFF"},
      {{0x60}, "GetLex operand runs past the end of the code"},
      {{0x60, 0x80}, "GetLex operand runs past the end of the code"},
      {{0x46, 0x01}, "CallProperty operand runs past the end of the code"},
      {{0x10, 0x00, 0x00}, "Jump operand runs past the end of the code"},
      {{0x1B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, "LookupSwitch operand runs past the end of the code"},
      {{0x1B, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}, "LookupSwitch operand runs past the end of the code"},
      {{0xEF, 0x01, 0x00, 0x00}, "Debug operand runs past the end of the code"},
      {{0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "GetLex operand out of u30 range"},
  };
  for (const auto& c : cases) {
    auto insn = decode_instruction(c.code, 0);
    ASSERT_FALSE(insn) << c.message;
    EXPECT_EQ(insn.error().message(), c.message);
    EXPECT_EQ(insn.error().offset, 0u);
  }
  // The iterator stops at the failing instruction.
  Bytes code = {0x02, 0x02, 0x22};
  InstructionDecoder d(code);
  EXPECT_TRUE(d.next());
  EXPECT_TRUE(d.next());
  auto bad = d.next();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().offset, 2u);
  // The failed call does not advance, so a caller can report where decoding stopped, and must stop
  // itself.
  EXPECT_EQ(d.position(), 2u);
}

}  // namespace
}  // namespace orv::swf
