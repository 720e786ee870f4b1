/*
 * Decides whether an arithmetic result is consumed by an instruction that uses only its low 32
 * bits. The walk notes the stack position where the result lands, goes forward within the block
 * until an instruction pops down to that position, and answers by that instruction's kind. Where
 * the value can't be followed the answer is false.
 */
#include "codegen/truncation.h"

#include <algorithm>

#include "codegen/types.h"

namespace orv::codegen {
namespace {

using K = swf::InstructionKind;

bool produces_candidate(K k) {
  return k == K::Add || k == K::Subtract || k == K::Multiply || k == K::Increment || k == K::Decrement;
}

bool truncates_operands(const swf::AbcFile& abc, const swf::Instruction& insn) {
  switch (insn.kind) {
    case K::BitAnd: case K::BitOr: case K::BitXor: case K::BitNot: case K::LShift: case K::RShift:
    case K::URShift: case K::ConvertI: case K::CoerceI: case K::ConvertU: case K::CoerceU: case K::AddI:
    case K::SubtractI: case K::MultiplyI: case K::NegateI: case K::IncrementI: case K::DecrementI:
      return true;
    // Coerce names its type by multiname: int and uint truncate, while Number would keep the whole
    // double.
    case K::Coerce: {
      const BuiltinKind b = builtin_kind(abc, insn.u(0));
      return b == BuiltinKind::Int || b == BuiltinKind::Uint;
    }
    default: return false;
  }
}

}  // namespace

bool result_truncated(const MethodAnalysis& a, const swf::AbcFile& abc, std::uint32_t index) {
  const auto n = static_cast<std::uint32_t>(a.instructions.size());
  if (index >= n || !produces_candidate(a.instructions[index].insn.kind) || !a.states[index].visited) return false;
  const std::uint32_t pops = stack_effect(a.instructions[index].insn, abc.multinames).pops;
  if (a.states[index].stack < pops) return false;
  const std::uint32_t position = a.states[index].stack - pops;  // where the result sits
  for (std::uint32_t j = index + 1; j < n; ++j) {
    const DecodedInstruction& di = a.instructions[j];
    // A block start may be entered with another value in the position.
    if (!a.states[j].visited || a.is_block_start(j)) return false;
    const std::uint32_t depth = a.states[j].stack;
    const StackEffect effect = stack_effect(di.insn, abc.multinames);
    // For a result at position 1 and a depth of 3, one pop leaves 2 and misses it, while two pops
    // leave 1 and take it. The min keeps the unsigned subtraction from wrapping.
    if (depth - std::min(effect.pops, depth) <= position) {
      if (di.insn.kind == K::Dup || di.insn.kind == K::Swap) return false;
      return truncates_operands(abc, di.insn);
    }
    // The value is still on the stack when control leaves the block, so its later uses are out of
    // the walk's sight.
    if (di.target_count != 0 || di.insn.kind == K::ReturnVoid || di.insn.kind == K::Throw) return false;
  }
  return false;
}

}  // namespace orv::codegen
