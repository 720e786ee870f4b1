#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::swf {

// How an opcode's operands are encoded after the opcode byte.
enum class OperandFormat : std::uint8_t {
  none,
  u8,      // one byte
  u30,     // one u30
  u32,     // one variable-length u32 (PushShort: compilers write negative values as 32 bits)
  u30_u30, // two u30 (index and argument count; HasNext2's two registers)
  s24,     // signed branch offset from the end of the instruction
  lookup_switch,  // s24 default, u30 n, n + 1 s24 case offsets (from the instruction's start)
  debug,   // u8 kind, u30 string index, u8 register, u30 extra
};

// Every AVM2 instruction the decoder knows: kind name, opcode, operand format.
// GetLocal0..3 and SetLocal0..3 (0xD0..0xD7) decode as GetLocal/SetLocal with the
// register as operand.
#define ORV_AVM2_INSTRUCTIONS(X)          \
  X(Bkpt, 0x01, none)                     \
  X(Nop, 0x02, none)                      \
  X(Throw, 0x03, none)                    \
  X(GetSuper, 0x04, u30)                  \
  X(SetSuper, 0x05, u30)                  \
  X(Dxns, 0x06, u30)                      \
  X(DxnsLate, 0x07, none)                 \
  X(Kill, 0x08, u30)                      \
  X(Label, 0x09, none)                    \
  X(IfNlt, 0x0C, s24)                     \
  X(IfNle, 0x0D, s24)                     \
  X(IfNgt, 0x0E, s24)                     \
  X(IfNge, 0x0F, s24)                     \
  X(Jump, 0x10, s24)                      \
  X(IfTrue, 0x11, s24)                    \
  X(IfFalse, 0x12, s24)                   \
  X(IfEq, 0x13, s24)                      \
  X(IfNe, 0x14, s24)                      \
  X(IfLt, 0x15, s24)                      \
  X(IfLe, 0x16, s24)                      \
  X(IfGt, 0x17, s24)                      \
  X(IfGe, 0x18, s24)                      \
  X(IfStrictEq, 0x19, s24)                \
  X(IfStrictNe, 0x1A, s24)                \
  X(LookupSwitch, 0x1B, lookup_switch)    \
  X(PushWith, 0x1C, none)                 \
  X(PopScope, 0x1D, none)                 \
  X(NextName, 0x1E, none)                 \
  X(HasNext, 0x1F, none)                  \
  X(PushNull, 0x20, none)                 \
  X(PushUndefined, 0x21, none)            \
  X(NextValue, 0x23, none)                \
  X(PushByte, 0x24, u8)                   \
  X(PushShort, 0x25, u32)                 \
  X(PushTrue, 0x26, none)                 \
  X(PushFalse, 0x27, none)                \
  X(PushNaN, 0x28, none)                  \
  X(Pop, 0x29, none)                      \
  X(Dup, 0x2A, none)                      \
  X(Swap, 0x2B, none)                     \
  X(PushString, 0x2C, u30)                \
  X(PushInt, 0x2D, u30)                   \
  X(PushUint, 0x2E, u30)                  \
  X(PushDouble, 0x2F, u30)                \
  X(PushScope, 0x30, none)                \
  X(PushNamespace, 0x31, u30)             \
  X(HasNext2, 0x32, u30_u30)              \
  X(Li8, 0x35, none)                      \
  X(Li16, 0x36, none)                     \
  X(Li32, 0x37, none)                     \
  X(Lf32, 0x38, none)                     \
  X(Lf64, 0x39, none)                     \
  X(Si8, 0x3A, none)                      \
  X(Si16, 0x3B, none)                     \
  X(Si32, 0x3C, none)                     \
  X(Sf32, 0x3D, none)                     \
  X(Sf64, 0x3E, none)                     \
  X(NewFunction, 0x40, u30)               \
  X(Call, 0x41, u30)                      \
  X(Construct, 0x42, u30)                 \
  X(CallMethod, 0x43, u30_u30)            \
  X(CallStatic, 0x44, u30_u30)            \
  X(CallSuper, 0x45, u30_u30)             \
  X(CallProperty, 0x46, u30_u30)          \
  X(ReturnVoid, 0x47, none)               \
  X(ReturnValue, 0x48, none)              \
  X(ConstructSuper, 0x49, u30)            \
  X(ConstructProp, 0x4A, u30_u30)         \
  X(CallPropLex, 0x4C, u30_u30)           \
  X(CallSuperVoid, 0x4E, u30_u30)         \
  X(CallPropVoid, 0x4F, u30_u30)          \
  X(Sxi1, 0x50, none)                     \
  X(Sxi8, 0x51, none)                     \
  X(Sxi16, 0x52, none)                    \
  X(ApplyType, 0x53, u30)                 \
  X(NewObject, 0x55, u30)                 \
  X(NewArray, 0x56, u30)                  \
  X(NewActivation, 0x57, none)            \
  X(NewClass, 0x58, u30)                  \
  X(GetDescendants, 0x59, u30)            \
  X(NewCatch, 0x5A, u30)                  \
  X(FindPropStrict, 0x5D, u30)            \
  X(FindProperty, 0x5E, u30)              \
  X(FindDef, 0x5F, u30)                   \
  X(GetLex, 0x60, u30)                    \
  X(SetProperty, 0x61, u30)               \
  X(GetLocal, 0x62, u30)                  \
  X(SetLocal, 0x63, u30)                  \
  X(GetGlobalScope, 0x64, none)           \
  X(GetScopeObject, 0x65, u8)             \
  X(GetProperty, 0x66, u30)               \
  X(GetOuterScope, 0x67, u30)             \
  X(InitProperty, 0x68, u30)              \
  X(DeleteProperty, 0x6A, u30)            \
  X(GetSlot, 0x6C, u30)                   \
  X(SetSlot, 0x6D, u30)                   \
  X(GetGlobalSlot, 0x6E, u30)             \
  X(SetGlobalSlot, 0x6F, u30)             \
  X(ConvertS, 0x70, none)                 \
  X(EscXElem, 0x71, none)                 \
  X(EscXAttr, 0x72, none)                 \
  X(ConvertI, 0x73, none)                 \
  X(ConvertU, 0x74, none)                 \
  X(ConvertD, 0x75, none)                 \
  X(ConvertB, 0x76, none)                 \
  X(ConvertO, 0x77, none)                 \
  X(CheckFilter, 0x78, none)              \
  X(Coerce, 0x80, u30)                    \
  X(CoerceB, 0x81, none)                  \
  X(CoerceA, 0x82, none)                  \
  X(CoerceI, 0x83, none)                  \
  X(CoerceD, 0x84, none)                  \
  X(CoerceS, 0x85, none)                  \
  X(AsType, 0x86, u30)                    \
  X(AsTypeLate, 0x87, none)               \
  X(CoerceU, 0x88, none)                  \
  X(CoerceO, 0x89, none)                  \
  X(Negate, 0x90, none)                   \
  X(Increment, 0x91, none)                \
  X(IncLocal, 0x92, u30)                  \
  X(Decrement, 0x93, none)                \
  X(DecLocal, 0x94, u30)                  \
  X(TypeOf, 0x95, none)                   \
  X(Not, 0x96, none)                      \
  X(BitNot, 0x97, none)                   \
  X(Add, 0xA0, none)                      \
  X(Subtract, 0xA1, none)                 \
  X(Multiply, 0xA2, none)                 \
  X(Divide, 0xA3, none)                   \
  X(Modulo, 0xA4, none)                   \
  X(LShift, 0xA5, none)                   \
  X(RShift, 0xA6, none)                   \
  X(URShift, 0xA7, none)                  \
  X(BitAnd, 0xA8, none)                   \
  X(BitOr, 0xA9, none)                    \
  X(BitXor, 0xAA, none)                   \
  X(Equals, 0xAB, none)                   \
  X(StrictEquals, 0xAC, none)             \
  X(LessThan, 0xAD, none)                 \
  X(LessEquals, 0xAE, none)               \
  X(GreaterThan, 0xAF, none)              \
  X(GreaterEquals, 0xB0, none)            \
  X(InstanceOf, 0xB1, none)               \
  X(IsType, 0xB2, u30)                    \
  X(IsTypeLate, 0xB3, none)               \
  X(In, 0xB4, none)                       \
  X(IncrementI, 0xC0, none)               \
  X(DecrementI, 0xC1, none)               \
  X(IncLocalI, 0xC2, u30)                 \
  X(DecLocalI, 0xC3, u30)                 \
  X(NegateI, 0xC4, none)                  \
  X(AddI, 0xC5, none)                     \
  X(SubtractI, 0xC6, none)                \
  X(MultiplyI, 0xC7, none)                \
  X(Debug, 0xEF, debug)                   \
  X(DebugLine, 0xF0, u30)                 \
  X(DebugFile, 0xF1, u30)                 \
  X(BkptLine, 0xF2, u30)                  \
  X(Timestamp, 0xF3, none)

enum class InstructionKind : std::uint8_t {
#define ORV_X(name, opcode, format) name,
  ORV_AVM2_INSTRUCTIONS(ORV_X)
#undef ORV_X
};

inline constexpr std::size_t instruction_kind_count = 0
#define ORV_X(name, opcode, format) +1
    ORV_AVM2_INSTRUCTIONS(ORV_X)
#undef ORV_X
    ;

std::string_view instruction_kind_name(InstructionKind kind);
OperandFormat operand_format(InstructionKind kind);

// One decoded instruction. Operands are in encoding order: u30 and u8 operands as
// unsigned values, branch offsets as signed ones. For LookupSwitch, operands[0] is the
// default offset and operands[1] the case count field n; the n + 1 case offsets are read
// from `cases`, which points into the code.
struct Instruction {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  InstructionKind kind = InstructionKind::Nop;
  std::uint8_t opcode = 0;
  std::uint8_t operand_count = 0;
  std::int32_t operands[4] = {0, 0, 0, 0};
  const std::uint8_t* cases = nullptr;

  // u30 operand i (also the register of GetLocal0..3 and SetLocal0..3).
  std::uint32_t u(int i) const { return static_cast<std::uint32_t>(operands[i]); }
  // Branch kinds: the signed offset. Its target is offset + length + branch().
  std::int32_t branch() const { return operands[0]; }
  // LookupSwitch: number of case offsets (n + 1) and each one (relative to `offset`).
  std::uint32_t case_count() const { return u(1) + 1; }
  std::int32_t case_offset(std::uint32_t i) const {
    const std::uint8_t* p = cases + 3 * i;
    std::uint32_t v = p[0] | p[1] << 8 | std::uint32_t{p[2]} << 16;
    return static_cast<std::int32_t>(v << 8) >> 8;
  }
};

// The generic text form: the kind's name, then its operands separated by blanks
// (for LookupSwitch: the default offset, n, then every case offset).
std::string instruction_text(const Instruction& insn);

}  // namespace orv::swf
