// Arithmetic on doubles, wrapping 32-bit integer and bitwise operations, and increments of
// stack values and registers.

#include "abi/value.h"
#include "codegen/method_translator.h"

namespace orv::codegen {

using backend::Convert;
using backend::FloatOp;
using backend::IntCmp;
using backend::IntOp;
using swf::InstructionKind;
using Val = backend::Val;

namespace {

// Maps a kind not known to be numeric to Numeric. This holds only for a value already proven to be
// a number, by its kind or by a run-time test.
TypeKind as_number_kind(TypeKind k) { return is_number_kind(k) ? k : TypeKind::Numeric; }

}  // namespace

// Two numbers add as doubles (so int + int is a double Value); strings and everything else go
// through rt_add.
Val MethodTranslator::emit_add(Val a, TypeKind ka, Val b, TypeKind kb) {
  auto fast = [&] {
    return emit_box_number(b_.float_op(FloatOp::add, to_double_by_type(a, as_number_kind(ka)),
                                       to_double_by_type(b, as_number_kind(kb))));
  };
  auto slow = [&] {
    const Val r = call_import(abi::ImportSlot::rt_add, {a, b});
    check_exception(r);
    return r;
  };
  // The kinds settle what they can: two number kinds need no test, and one String operand makes
  // the sum a concatenation whatever the other side is. A pair such as Int and Any pays for the
  // run-time test.
  if (is_number_kind(ka) && is_number_kind(kb)) return fast();
  if (ka == TypeKind::String || kb == TypeKind::String) return slow();
  return emit_choice(emit_both_numbers(a, ka, b, kb), fast, slow);
}

// Non-negative integral dividends by positive integral divisors take the unsigned remainder;
// -0, fractions, zero divisors and everything else go through rt_modulo.
Val MethodTranslator::emit_modulo(Val x, Val y) {
  // The doubles may be NaN or outside the int range. Whatever comes out is then unused, because no
  // int converts back to the bits of such a double and exact rejects it.
  const Val xi = b_.convert(Convert::f64_to_i32, x);
  const Val yi = b_.convert(Convert::f64_to_i32, y);
  // Compares bit patterns, not numbers, so that -0 fails: it comes back as +0, which would be
  // equal as a double. 2.5 fails as well, coming back as 2.0.
  auto exact = [&](Val d, Val i) {
    return b_.icmp(IntCmp::eq, b_.convert(Convert::f64_to_bits, b_.convert(Convert::signed_to_f64, i)),
                   b_.convert(Convert::f64_to_bits, d));
  };
  const Val x_exact = exact(x, xi);
  const Val y_exact = exact(y, yi);
  const Val x_ok = b_.select(x_exact, b_.icmp(IntCmp::sge, xi, const_i32(0)), x_exact);
  const Val y_ok = b_.select(y_exact, b_.icmp(IntCmp::sgt, yi, const_i32(0)), y_exact);
  // With both operands non-negative the unsigned and signed remainders agree, so 7 % 3 gives 1. A
  // dividend of -4 by 2 must give -0, which an integer remainder can't express, hence the runtime
  // for negative dividends.
  return emit_choice(
      b_.select(x_ok, y_ok, x_ok),
      [&] { return emit_box_number(b_.convert(Convert::unsigned_to_f64, b_.int_op(IntOp::urem, xi, yi))); },
      [&] { return call_import(abi::ImportSlot::rt_modulo, {emit_box_number(x), emit_box_number(y)}); });
}

// Ints: the unsigned remainder for a non-negative dividend and a positive divisor, as the
// double path takes it; anything else through rt_modulo.
Val MethodTranslator::emit_int_modulo(Val x, Val y) {
  // Ints need no exactness test, but the signs still matter: -4 % 2 is -0 and 5 % 0 is NaN, and an
  // integer remainder has neither.
  const Val x_ok = b_.icmp(IntCmp::sge, x, const_i32(0));
  const Val y_ok = b_.icmp(IntCmp::sgt, y, const_i32(0));
  return emit_choice(
      b_.select(x_ok, y_ok, x_ok),
      [&] { return emit_box_number(b_.convert(Convert::unsigned_to_f64, b_.int_op(IntOp::urem, x, y))); },
      [&] {
        const Val a = emit_box_number(b_.convert(Convert::signed_to_f64, x));
        const Val b = emit_box_number(b_.convert(Convert::signed_to_f64, y));
        return call_import(abi::ImportSlot::rt_modulo, {a, b});
      });
}

// Below 2^53 in magnitude the double product is exact, so its low 32 bits are the 64-bit
// product's; beyond, it is the 64-bit product rounded to 53 bits, which the round trip through
// a double gives, still below 2^63 for the truncation back.
Val MethodTranslator::emit_truncated_product(Val x, Val y, bool small) {
  // Sign extension keeps the product whole: its magnitude is at most 2^62, so the 64-bit
  // multiplication can't overflow.
  auto wide = [&](Val v) { return b_.resize(backend::Resize::sext, v, backend::Type::i64); };
  const Val p = b_.int_op(IntOp::mul, wide(x), wide(y));
  if (small) return low_i32(p);
  constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
  // One unsigned compare tests both ends of -2^53 to 2^53. A product of -1 becomes 2^53 - 1 and
  // passes, while -2^53 - 1 wraps round to 2^64 - 1 and fails.
  const Val exact = b_.icmp(IntCmp::ule, b_.int_op(IntOp::add, p, const_i64(kExact)), const_i64(2 * kExact));
  // The rounding shows in the low word: 2147483647 squared is 2^62 - 2^32 + 1, whose low 32 bits
  // are 1, but as a double it is 2^62 - 2^32, whose low bits are 0. The second arm reproduces that
  // 0.
  return low_i32(emit_choice(
      exact, [&] { return p; },
      [&] { return b_.convert(Convert::f64_to_i64, b_.convert(Convert::signed_to_f64, p)); }));
}

// The result replaces the lowest operand, at d - 2 or d - 1, and depth_ is not changed here. False
// means that nothing was emitted: the instruction belongs to another group or register_ok refused
// its register.
bool MethodTranslator::emit_arith_instruction(std::uint32_t index) {
  const swf::Instruction& insn = analysis_.instructions[index].insn;
  const std::uint32_t d = depth_;
  // Tried before the double path, and right only where wrapping can't be noticed: 2147483647 + 1
  // is 2147483648 as a double and -2147483648 as an int, with the same low 32 bits.
  if (computes_in_int(types_, insn, truncated_at(inference_, analysis_, index))) {
    if (insn.kind == InstructionKind::Increment || insn.kind == InstructionKind::Decrement) {
      const IntOp op = insn.kind == InstructionKind::Increment ? IntOp::add : IntOp::sub;
      stack_set(d - 1, emit_box_int(b_.int_op(op, low_i32(stack_get(d - 1)), const_i32(1))));
      return true;
    }
    const Val x = low_i32(stack_get(d - 2));
    const Val y = low_i32(stack_get(d - 1));
    Val r;
    if (insn.kind == InstructionKind::Multiply) {
      // A byte or short constant pushed just before keeps the product below 2^53.
      const auto pushed = index > 0 ? analysis_.instructions[index - 1].insn.kind : InstructionKind::Nop;
      // A block start can be reached along another path with a different top operand, so the
      // previous instruction proves nothing there. Otherwise a 16-bit constant times an int stays
      // below 2^48.
      const bool small = !analysis_.is_block_start(index) &&
                         (pushed == InstructionKind::PushByte || pushed == InstructionKind::PushShort);
      r = emit_truncated_product(x, y, small);
    } else {
      // Whatever is not Add is emitted as a subtraction here, so a further kind accepted by
      // computes_in_int needs its own case.
      r = b_.int_op(insn.kind == InstructionKind::Add ? IntOp::add : IntOp::sub, x, y);
    }
    stack_set(d - 2, emit_box_int(r));
    return true;
  }
  auto two_doubles = [&](FloatOp op) {
    const Val x = emit_to_double(stack_get(d - 2), stack_kind(d - 2));
    const Val y = emit_to_double(stack_get(d - 1), stack_kind(d - 1));
    stack_set(d - 2, emit_box_number(b_.float_op(op, x, y)));
  };
  // Returns the bare i32 and leaves the boxing to the caller, since URShift needs an unsigned box:
  // -1 >>> 0 is 4294967295, not -1.
  auto two_ints = [&](IntOp op) {
    const Val x = emit_to_int32(stack_get(d - 2), stack_kind(d - 2));
    const Val y = emit_to_int32(stack_get(d - 1), stack_kind(d - 1));
    return b_.int_op(op, x, y);
  };
  auto one_double_plus = [&](double delta) {
    const Val x = emit_to_double(stack_get(d - 1), stack_kind(d - 1));
    stack_set(d - 1, emit_box_number(b_.float_op(FloatOp::add, x, b_.fconst(delta))));
  };
  auto one_int = [&](IntOp op, std::uint32_t operand, bool operand_first) {
    const Val x = emit_to_int32(stack_get(d - 1), stack_kind(d - 1));
    const Val c = const_i32(operand);
    stack_set(d - 1, emit_box_int(operand_first ? b_.int_op(op, c, x) : b_.int_op(op, x, c)));
  };
  auto local = [&](bool as_int, bool up) {
    const std::uint32_t r = insn.u(0);
    if (!register_ok(r)) return false;
    if (as_int) {
      const Val x = emit_to_int32(register_get(r), register_kind(r));
      register_set(r, emit_box_int(b_.int_op(up ? IntOp::add : IntOp::sub, x, const_i32(1))));
    } else {
      const Val x = emit_to_double(register_get(r), register_kind(r));
      register_set(r, emit_box_number(b_.float_op(FloatOp::add, x, b_.fconst(up ? 1.0 : -1.0))));
    }
    return true;
  };
  switch (insn.kind) {
    case InstructionKind::Add:
      // When emit_unit_append has handled this pair, the addition was emitted together with the
      // call, and a second one would append the text twice.
      if (take_fused_sum(index)) return true;
      // The hand-over bit is set only on a String operand, and that kind sends emit_add straight
      // to rt_add, so a marked value doesn't reach the number path.
      stack_set(d - 2, emit_add(hand_over_if_owned(index, stack_get(d - 2), stack_kind(d - 2)), stack_kind(d - 2),
                                stack_get(d - 1), stack_kind(d - 1)));
      return true;
    case InstructionKind::Subtract: two_doubles(FloatOp::sub); return true;
    case InstructionKind::Multiply: two_doubles(FloatOp::mul); return true;
    case InstructionKind::Divide: two_doubles(FloatOp::div); return true;
    case InstructionKind::Modulo: {
      if (stack_kind(d - 2) == TypeKind::Int && stack_kind(d - 1) == TypeKind::Int) {
        stack_set(d - 2, emit_int_modulo(low_i32(stack_get(d - 2)), low_i32(stack_get(d - 1))));
        return true;
      }
      const Val x = emit_to_double(stack_get(d - 2), stack_kind(d - 2));
      const Val y = emit_to_double(stack_get(d - 1), stack_kind(d - 1));
      stack_set(d - 2, emit_modulo(x, y));
      return true;
    }
    case InstructionKind::Negate: {
      // Flips the sign instead of computing 0 - x, which would give +0 for an operand of 0 where
      // -0 is due.
      const Val x = emit_to_double(stack_get(d - 1), stack_kind(d - 1));
      const Val bits = emit_box_number(b_.float_unary(backend::FloatUnary::neg, x));
      // Negating a NaN flips its sign bit, which can carry it into the tag range.
      const Val in_range = b_.icmp(IntCmp::ult, bits, const_i64(abi::kIntBase));
      stack_set(d - 1, b_.select(in_range, bits, const_i64(abi::kCanonicalNaN)));
      return true;
    }
    case InstructionKind::Increment: one_double_plus(1.0); return true;
    case InstructionKind::Decrement: one_double_plus(-1.0); return true;
    case InstructionKind::AddI: stack_set(d - 2, emit_box_int(two_ints(IntOp::add))); return true;
    case InstructionKind::SubtractI: stack_set(d - 2, emit_box_int(two_ints(IntOp::sub))); return true;
    case InstructionKind::MultiplyI: stack_set(d - 2, emit_box_int(two_ints(IntOp::mul))); return true;
    case InstructionKind::BitAnd: stack_set(d - 2, emit_box_int(two_ints(IntOp::and_))); return true;
    case InstructionKind::BitOr: stack_set(d - 2, emit_box_int(two_ints(IntOp::or_))); return true;
    case InstructionKind::BitXor: stack_set(d - 2, emit_box_int(two_ints(IntOp::xor_))); return true;
    // The back end takes 32-bit shift counts modulo 32.
    case InstructionKind::LShift: stack_set(d - 2, emit_box_int(two_ints(IntOp::shl))); return true;
    case InstructionKind::RShift: stack_set(d - 2, emit_box_int(two_ints(IntOp::ashr))); return true;
    case InstructionKind::URShift: stack_set(d - 2, emit_box_uint(two_ints(IntOp::lshr))); return true;
    case InstructionKind::BitNot: one_int(IntOp::xor_, 0xFFFFFFFFu, false); return true;
    case InstructionKind::NegateI: one_int(IntOp::sub, 0, true); return true;
    case InstructionKind::IncrementI: one_int(IntOp::add, 1, false); return true;
    case InstructionKind::DecrementI: one_int(IntOp::sub, 1, false); return true;
    case InstructionKind::IncLocal: return local(false, true);
    case InstructionKind::DecLocal: return local(false, false);
    case InstructionKind::IncLocalI: return local(true, true);
    case InstructionKind::DecLocalI: return local(true, false);
    default: return false;
  }
}

}  // namespace orv::codegen
