// Comparisons, conditional and unconditional branches, LookupSwitch, returns and Throw.
// Comparisons with NaN are false; the IfN* forms negate, so an unordered comparison branches.

#include <vector>

#include "abi/value.h"
#include "codegen/method_translator.h"

namespace orv::codegen {

using backend::FloatCmp;
using backend::IntCmp;
using backend::Type;
using swf::InstructionKind;
using Val = backend::Val;
using Block = backend::Block;

namespace {

// Gives to_double_by_type a kind it can decode. Known number kinds pass through; all others become
// Numeric, which picks int or double by a tag test at run time. That holds only on a path where
// emit_both_numbers has already succeeded, since the bits of a non-number would be read as a
// double.
TypeKind as_number_kind(TypeKind k) { return is_number_kind(k) ? k : TypeKind::Numeric; }

}  // namespace

// Returns an i1. The static kinds are tried from cheapest to dearest, and run-time tests are
// emitted only for what they leave open. `strict` matters in two places: whether null also equals
// undefined, and which import settles the remaining cases.
Val MethodTranslator::emit_equals(Val a, TypeKind ka, Val b, TypeKind kb, bool strict) {
  if ((ka == TypeKind::Boolean && kb == TypeKind::Boolean) || (ka == TypeKind::Int && kb == TypeKind::Int)) {
    // An int or a Boolean has a single boxed form, so comparing the whole 64-bit words is enough.
    return b_.icmp(IntCmp::eq, a, b);
  }
  if (is_number_kind(ka) && is_number_kind(kb)) {
    // Doubles need a real floating compare: by their bits NaN would equal itself and 0.0 would
    // differ from -0.0.
    return b_.fcmp(FloatCmp::oeq, to_double_by_type(a, ka), to_double_by_type(b, kb));
  }
  if (ka == TypeKind::Null || kb == TypeKind::Null) {
    const Val other = ka == TypeKind::Null ? b : a;
    const Val is_null = b_.icmp(IntCmp::eq, other, const_i64(abi::kNull));
    if (strict) return is_null;
    // Selecting is_null on both the test and the true side is an OR without a branch.
    return b_.select(is_null, is_null, b_.icmp(IntCmp::eq, other, const_i64(abi::kUndefined)));
  }
  auto numbers = [&] {
    return truth_to_i64(
        b_.fcmp(FloatCmp::oeq, to_double_by_type(a, as_number_kind(ka)), to_double_by_type(b, as_number_kind(kb))));
  };
  auto others = [&] {
    // Identical words are equal without a call. This shortcut must stay behind the numbers arm,
    // because a NaN word is identical to itself and yet unequal.
    return emit_choice(
        b_.icmp(IntCmp::eq, a, b), [&] { return const_i64(1); },
        [&] {
          if (strict) return call_import(abi::ImportSlot::rt_strict_equals, {a, b});
          const Val r = call_import(abi::ImportSlot::rt_equals, {a, b});
          check_exception(r);
          return r;
        },
        false);
  };
  // Two number kinds have returned above, so emit_both_numbers yields a real test here and not its
  // empty Val. The arms may deliver a plain 0 or 1 or the runtime's word, so just the low byte is
  // read.
  return low_byte_truth(emit_choice(emit_both_numbers(a, ka, b, kb), numbers, others, false));
}

// The truth of a < b, or of a >= b when `less` is clear; false with NaN either way.
Val MethodTranslator::emit_less_than(Val a, TypeKind ka, Val b, TypeKind kb, bool less) {
  if (ka == TypeKind::Int && kb == TypeKind::Int) {
    // The payloads are compared, not the words: a boxed -1 carries 0xFFFFFFFF in its low half and
    // would rank above a boxed 1.
    return b_.icmp(less ? IntCmp::slt : IntCmp::sge, low_i32(a), low_i32(b));
  }
  auto compare = [&](TypeKind x, TypeKind y) {
    // Both predicates are ordered, so a NaN fails either one. For this reason >= has its own
    // predicate and is not the negation of <.
    return b_.fcmp(less ? FloatCmp::olt : FloatCmp::oge, to_double_by_type(a, x), to_double_by_type(b, y));
  };
  if (is_number_kind(ka) && is_number_kind(kb)) return compare(ka, kb);
  const Val word = emit_choice(
      emit_both_numbers(a, ka, b, kb), [&] { return truth_to_i64(compare(as_number_kind(ka), as_number_kind(kb))); },
      [&] {
        // 0 false, 1 true, 2 unordered.
        const Val r = call_import(abi::ImportSlot::rt_less_than, {a, b});
        check_exception(r);
        // An answer of 2 matches neither 1 nor 0, so unordered operands give false for both
        // directions.
        return truth_to_i64(b_.icmp(IntCmp::eq, r, const_i64(less ? 1 : 0)));
      });
  return b_.icmp(IntCmp::ne, word, const_i64(0));
}

// The fall-through successor starts a block; past the last instruction it returns undefined.
void MethodTranslator::emit_cond_branch(Val truth, std::uint32_t index) {
  const Block target = block_of_offset(analysis_.targets_of(index)[0]);
  if (index + 1 < blocks_.size()) {
    b_.branch(truth, target, target_block(index + 1));
    return;
  }
  const Block off_the_end = b_.create_block();
  b_.branch(truth, target, off_the_end);
  // emit_return writes into the selected block, so the new block has to be selected after the
  // branch that ends the current one.
  b_.select_block(off_the_end);
  emit_return(const_i64(abi::kUndefined));
}

// Returns false, with nothing emitted, for a kind it does not handle. `continues` is only ever
// cleared, when control leaves by a branch, jump, switch, return or throw, so the caller must set
// it beforehand. depth_ is not changed: operands and results are addressed from the depth before
// the instruction.
bool MethodTranslator::emit_control_instruction(std::uint32_t index, bool& continues) {
  const swf::Instruction& insn = analysis_.instructions[index].insn;
  const std::uint32_t d = depth_;
  auto negate = [&](Val truth) { return b_.select(truth, b_.iconst(Type::i1, 0), b_.iconst(Type::i1, 1)); };
  auto equals = [&](bool strict) {
    return emit_equals(stack_get(d - 2), stack_kind(d - 2), stack_get(d - 1), stack_kind(d - 1), strict);
  };
  // a < b (or a >= b) over the positions x and y.
  auto less_than = [&](std::uint32_t x, std::uint32_t y, bool less) {
    return emit_less_than(stack_get(x), stack_kind(x), stack_get(y), stack_kind(y), less);
  };
  auto branch = [&](Val truth) {
    emit_cond_branch(truth, index);
    continues = false;
    return true;
  };
  auto result = [&](Val truth) {
    // The result replaces the lower operand, at d - 2.
    stack_set(d - 2, emit_box_boolean(truth));
    return true;
  };
  switch (insn.kind) {
    case InstructionKind::Equals: return result(equals(false));
    case InstructionKind::StrictEquals: return result(equals(true));
    case InstructionKind::LessThan: return result(less_than(d - 2, d - 1, true));
    case InstructionKind::GreaterEquals: return result(less_than(d - 2, d - 1, false));
    // a > b is emitted as b < a by swapping the positions, and a <= b as b >= a. With 5 at d - 2
    // and 3 at d - 1, this tests 3 < 5 and gives true. Negating the opposite comparison instead
    // would turn NaN into true.
    case InstructionKind::GreaterThan: return result(less_than(d - 1, d - 2, true));
    case InstructionKind::LessEquals: return result(less_than(d - 1, d - 2, false));
    case InstructionKind::Not:
      stack_set(d - 1, emit_box_boolean(negate(emit_to_boolean(stack_get(d - 1), stack_kind(d - 1)))));
      return true;

    case InstructionKind::Jump:
      b_.jump(block_of_offset(analysis_.targets_of(index)[0]));
      continues = false;
      return true;
    case InstructionKind::IfTrue: return branch(emit_to_boolean(stack_get(d - 1), stack_kind(d - 1)));
    case InstructionKind::IfFalse: return branch(negate(emit_to_boolean(stack_get(d - 1), stack_kind(d - 1))));
    case InstructionKind::IfEq: return branch(equals(false));
    case InstructionKind::IfNe: return branch(negate(equals(false)));
    case InstructionKind::IfStrictEq: return branch(equals(true));
    case InstructionKind::IfStrictNe: return branch(negate(equals(true)));
    case InstructionKind::IfLt: return branch(less_than(d - 2, d - 1, true));
    case InstructionKind::IfGe: return branch(less_than(d - 2, d - 1, false));
    case InstructionKind::IfGt: return branch(less_than(d - 1, d - 2, true));
    case InstructionKind::IfLe: return branch(less_than(d - 1, d - 2, false));
    // The negation comes after the ordered compare: 1 < NaN gives 0, which becomes 1, so IfNlt
    // branches where IfGe on the same operands does not. The two forms are therefore not
    // interchangeable.
    case InstructionKind::IfNlt: return branch(negate(less_than(d - 2, d - 1, true)));
    case InstructionKind::IfNge: return branch(negate(less_than(d - 2, d - 1, false)));
    case InstructionKind::IfNgt: return branch(negate(less_than(d - 1, d - 2, true)));
    case InstructionKind::IfNle: return branch(negate(less_than(d - 1, d - 2, false)));

    case InstructionKind::LookupSwitch: {
      // Zero extension turns a negative index into a large one, -1 into 4294967295, so it lands
      // past the cases and takes the default.
      const Val k = b_.resize(backend::Resize::zext, emit_to_int32(stack_get(d - 1), stack_kind(d - 1)), Type::i64);
      const auto targets = analysis_.targets_of(index);  // the default first
      std::vector<Block> cases;
      cases.reserve(targets.size() - 1);
      // Case n goes to targets[n + 1], because the default occupies position 0. The reserve above
      // relies on that default being present.
      for (std::size_t c = 1; c < targets.size(); ++c) cases.push_back(block_of_offset(targets[c]));
      b_.switch_on(k, cases, block_of_offset(targets[0]));
      continues = false;
      return true;
    }
    case InstructionKind::ReturnValue:
      // The coercion may raise, so it is emitted before the return and the caller receives a Value
      // of the declared kind.
      emit_return(coerce_to_kind(stack_get(d - 1), stack_kind(d - 1), return_kind_));
      continues = false;
      return true;
    case InstructionKind::ReturnVoid: {
      // A method declared with a numeric or Boolean result still has to return a Value of that
      // kind, so undefined is replaced by its conversion: 0, NaN or false.
      abi::Value v = abi::kUndefined;
      switch (return_kind_) {
        case BuiltinKind::Int: case BuiltinKind::Uint: v = abi::kIntZero; break;
        case BuiltinKind::Number: v = abi::kCanonicalNaN; break;
        case BuiltinKind::Boolean: v = abi::kFalse; break;
        default: break;
      }
      emit_return(const_i64(v));
      continues = false;
      return true;
    }
    case InstructionKind::Throw:
      // rt_throw always leaves the exception pending.
      call_import(abi::ImportSlot::rt_throw, {stack_get(d - 1)});
      // With the exception certain to be pending, no test is needed and the jump is unconditional.
      b_.jump(landing_block());
      continues = false;
      return true;
    default: return false;
  }
}

}  // namespace orv::codegen
