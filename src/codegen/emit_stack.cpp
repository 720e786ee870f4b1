// Constants, registers and operand-stack manipulation. Depths are fixed by the analysis, so
// Pop and the like emit nothing; a register or pool index outside its range leaves the
// instruction to the unsupported path.

#include "abi/value.h"
#include "codegen/method_translator.h"

namespace orv::codegen {

using swf::InstructionKind;
using Val = backend::Val;

namespace {

// The double pool's words in the tag range would read as other Values.
abi::Value double_constant(double d) { return abi::box_number(d); }

}  // namespace

// A false result means either a kind not handled here or an operand out of range;
// translate_instruction then offers the instruction to the next emitter. depth_ is the depth
// before the instruction, so the top is at d - 1 and a push writes position d. Nothing here
// changes depth_, because emit_instructions sets it again from the analysis for each instruction.
bool MethodTranslator::emit_stack_instruction(const swf::Instruction& insn) {
  const std::uint32_t d = depth_;
  auto push = [&](Val v) { stack_set(d, v); };
  switch (insn.kind) {
    case InstructionKind::Nop: case InstructionKind::Label: case InstructionKind::Debug:
    case InstructionKind::DebugFile: case InstructionKind::DebugLine: case InstructionKind::Bkpt:
    case InstructionKind::BkptLine: case InstructionKind::Timestamp: case InstructionKind::CoerceA:
    case InstructionKind::Pop: case InstructionKind::PopScope:
      return true;
    case InstructionKind::Dup: push(stack_get(d - 1)); return true;
    case InstructionKind::Swap: {
      // The top is kept before its position is overwritten. At depth 2 with a below b, position 1
      // receives a and position 0 then receives the saved b.
      const Val top = stack_get(d - 1);
      stack_set(d - 1, stack_get(d - 2));
      stack_set(d - 2, top);
      return true;
    }
    case InstructionKind::GetLocal:
      // The check comes before any code is built, so a refusal leaves the current block as it was
      // for the emitters tried next.
      if (!register_ok(insn.u(0))) return false;
      push(register_get(insn.u(0)));
      return true;
    case InstructionKind::SetLocal:
      if (!register_ok(insn.u(0))) return false;
      register_set(insn.u(0), stack_get(d - 1));
      return true;
    case InstructionKind::Kill:
      if (!register_ok(insn.u(0))) return false;
      // A killed register stays readable and gives undefined, the same value it had when the frame
      // was declared.
      register_set(insn.u(0), const_i64(abi::kUndefined));
      return true;
    case InstructionKind::PushByte:
      // The cast keeps the low 8 bits as a signed number, so an operand of 255 is pushed as -1.
      push(const_i64(abi::box_int(static_cast<std::int8_t>(insn.operands[0]))));
      return true;
    case InstructionKind::PushShort:
      // The same narrowing applies at 16 bits: 65535 is pushed as -1 and 32767 stays 32767.
      push(const_i64(abi::box_int(static_cast<std::int16_t>(insn.operands[0]))));
      return true;
    case InstructionKind::PushInt: {
      const std::int32_t* v = abc_.int_at(insn.u(0));
      if (v == nullptr) return false;
      push(const_i64(abi::box_int(*v)));
      return true;
    }
    case InstructionKind::PushUint: {
      const std::uint32_t* v = abc_.uint_at(insn.u(0));
      if (v == nullptr) return false;
      push(const_i64(abi::box_uint(*v)));
      return true;
    }
    case InstructionKind::PushDouble: {
      const double* v = abc_.double_at(insn.u(0));
      if (v == nullptr) return false;
      push(const_i64(double_constant(*v)));
      return true;
    }
    case InstructionKind::PushNaN: push(const_i64(abi::kCanonicalNaN)); return true;
    case InstructionKind::PushTrue: push(const_i64(abi::kTrue)); return true;
    case InstructionKind::PushFalse: push(const_i64(abi::kFalse)); return true;
    case InstructionKind::PushNull: push(const_i64(abi::kNull)); return true;
    case InstructionKind::PushUndefined: push(const_i64(abi::kUndefined)); return true;
    case InstructionKind::PushString:
      // Unlike the numbers, a string is not built into the code as a constant. Only its index is,
      // so the index is checked now and the Value comes from a call at run time.
      if (abc_.string_at(insn.u(0)) == nullptr) return false;
      push(emit_string_constant(insn.u(0)));
      return true;
    default: break;
  }
  return false;
}

}  // namespace orv::codegen
