// Conversions by inferred type, coercions to declared types, and the boxing of raw ints,
// doubles and truth values into Values.

#include "abi/value.h"
#include "codegen/method_translator.h"

namespace orv::codegen {

using backend::Convert;
using backend::FloatCmp;
using backend::IntCmp;
using backend::IntOp;
using backend::Type;
using swf::InstructionKind;
using Val = backend::Val;

// Compares all the bits from kTagShift upwards with the tag. The shift is logical, so a set top
// bit is not copied down into the result.
Val MethodTranslator::emit_tag_test(Val v, std::uint16_t tag) {
  const Val top = b_.int_op(IntOp::lshr, v, const_i64(abi::kTagShift));
  return b_.icmp(IntCmp::eq, top, const_i64(tag));
}

// Reduces a word to an i1 by its lowest byte alone. This lets one join accept a bare 0 or 1, a
// boxed Boolean and a runtime answer, whatever the upper bits hold.
Val MethodTranslator::low_byte_truth(Val v) {
  return b_.icmp(IntCmp::ne, b_.int_op(IntOp::and_, v, const_i64(0xFF)), const_i64(0));
}

// The int must be zero-extended: sign extension of -1 would fill the upper half with ones and
// destroy the tag that kIntBase supplies.
Val MethodTranslator::emit_box_int(Val i32) {
  return b_.int_op(IntOp::or_, b_.resize(backend::Resize::zext, i32, Type::i64), const_i64(abi::kIntBase));
}

// A double carries no tag; its Value is its own bit pattern. Readers recognise it by the word
// being below kIntBase.
Val MethodTranslator::emit_box_number(Val f64) { return b_.convert(Convert::f64_to_bits, f64); }

Val MethodTranslator::emit_box_boolean(Val i1) {
  return b_.int_op(IntOp::or_, truth_to_i64(i1), const_i64(abi::kBooleanBase));
}

// Below 2^31 an int Value, else the double of the unsigned value.
Val MethodTranslator::emit_box_uint(Val i32) {
  // As a signed i32, a value from 2^31 up is negative, so the sign test splits the range:
  // 0x7FFFFFFF stays an int and 0x80000000 becomes 2147483648.0. Both forms are computed and the
  // select keeps one.
  return b_.select(b_.icmp(IntCmp::sge, i32, const_i32(0)), emit_box_int(i32),
                   emit_box_number(b_.convert(Convert::unsigned_to_f64, i32)));
}

// Decodes a word already known to be a number; it makes no call and cannot raise. Any kind other
// than Int or Number gets a tag test, and a word that is not an int is then taken as a double
// unchecked. Use emit_to_double when the operand may be something else.
Val MethodTranslator::to_double_by_type(Val v, TypeKind k) {
  if (k == TypeKind::Int) return b_.convert(Convert::signed_to_f64, low_i32(v));
  const Val as_bits = b_.convert(Convert::bits_to_f64, v);
  if (k == TypeKind::Number) return as_bits;
  return b_.select(emit_tag_test(v, abi::kTagInt), b_.convert(Convert::signed_to_f64, low_i32(v)), as_bits);
}

// Converts any Value, testing for a double, then an int, and calling rt_to_number for the rest.
// The arms meet as 64-bit words, so an int 3 is first turned into the bits of 3.0, and the
// reinterpretation as f64 happens once, after the join.
Val MethodTranslator::emit_to_double(Val v, TypeKind k) {
  if (is_number_kind(k)) return to_double_by_type(v, k);
  const Val bits = emit_choice(
      b_.icmp(IntCmp::ult, v, const_i64(abi::kIntBase)), [&] { return v; },
      [&] {
        return emit_choice(
            emit_tag_test(v, abi::kTagInt),
            [&] { return emit_box_number(b_.convert(Convert::signed_to_f64, low_i32(v))); },
            [&] {
              const Val n = call_import(abi::ImportSlot::rt_to_number, {v});
              // The check comes before the word is used as a number, since the call may have
              // answered with an exception.
              check_exception(n);
              return n;
            });
      },
      false);
  return b_.convert(Convert::bits_to_f64, bits);
}

// Ints directly; a double below 2^63 in magnitude by one 64-bit truncation, whose low 32 bits
// are the value modulo 2^32; NaN, infinities, larger doubles and non-numbers through rt_to_int.
Val MethodTranslator::emit_to_int32(Val v, TypeKind k) {
  // A known int needs its payload only.
  if (k == TypeKind::Int) return low_i32(v);
  auto from_double = [&] {
    const Val t = b_.convert(Convert::f64_to_i64, b_.convert(Convert::bits_to_f64, v));
    // A result of just the top bit marks a truncation that failed. Exactly -2^63 gives the same
    // word and merely takes the slower call. Otherwise the low half is the answer: 4294967301.0
    // truncates to 0x100000005, giving 5, and -1.5 gives -1.
    return emit_choice(
        b_.icmp(IntCmp::ne, t, const_i64(std::uint64_t{1} << 63)), [&] { return t; },
        [&] {
          const Val i = call_import(abi::ImportSlot::rt_to_int, {v});
          check_exception(i);
          return i;
        });
  };
  if (k == TypeKind::Number) return low_i32(from_double());
  // Only ints are tagged out here. Strings, objects and undefined also enter from_double, where
  // their words read as NaN and so fail the truncation test and reach rt_to_int.
  return low_i32(emit_choice(emit_tag_test(v, abi::kTagInt), [&] { return v; }, from_double, false));
}

// Emits a test just for the operands whose kind is not already a number. If both are known numbers
// there is nothing to test and the result is an empty Val, so callers must handle that case first,
// as emit_equals and emit_less_than do.
Val MethodTranslator::emit_both_numbers(Val a, TypeKind ka, Val b, TypeKind kb) {
  Val both;
  for (auto [v, k] : {std::pair{a, ka}, std::pair{b, kb}}) {
    if (is_number_kind(k)) continue;
    // Doubles and ints both lie below kBooleanBase, so a single unsigned comparison accepts
    // either.
    const Val test = b_.icmp(IntCmp::ult, v, const_i64(abi::kBooleanBase));
    // Without branching, this ANDs the second test to the first.
    both = both ? b_.select(both, test, both) : test;
  }
  return both;
}

// Returns an i1. Kinds that settle the answer emit a constant or a short test; the rest go through
// a word that is 0 or 1 in its low byte.
Val MethodTranslator::emit_to_boolean(Val v, TypeKind k) {
  switch (k) {
    case TypeKind::Int: return b_.icmp(IntCmp::ne, low_i32(v), const_i32(0));
    case TypeKind::Number:
    // The ordered not-equal is false for NaN as well as for 0.0 and -0.0, which are exactly the
    // falsy numbers.
    case TypeKind::Numeric: return b_.fcmp(FloatCmp::one, to_double_by_type(v, k), b_.fconst(0.0));
    case TypeKind::Boolean: return b_.icmp(IntCmp::ne, b_.int_op(IntOp::and_, v, const_i64(1)), const_i64(0));
    case TypeKind::Null: return b_.iconst(Type::i1, 0);
    case TypeKind::Instance:
    case TypeKind::MathClass:
    case TypeKind::NumberClass:
    case TypeKind::Global: return b_.iconst(Type::i1, 1);
    default: break;
  }
  auto slow = [&] { return call_import(abi::ImportSlot::rt_to_boolean, {v}); };
  Val word;
  if (k == TypeKind::InstanceOrNull || k == TypeKind::ClassObject) {
    // An object is true and null is false, both without a call. The fast arm is entered for either
    // one, and the object test itself is then the answer. Other words, such as undefined, go to
    // the runtime.
    const Val object = emit_tag_test(v, abi::kTagObject);
    const Val null = b_.icmp(IntCmp::eq, v, const_i64(abi::kNull));
    word = emit_choice(b_.select(object, object, null), [&] { return truth_to_i64(object); }, slow);
  } else {
    word = emit_choice(emit_tag_test(v, abi::kTagBoolean), [&] { return v; }, slow);
  }
  // A Boolean Value's low byte is 0 or 1, like rt_to_boolean's answer.
  return low_byte_truth(word);
}

// Turns v into a Value of the declared kind. When the inferred kind already fits, v comes back
// unchanged with no code emitted, except for Uint, which always calls the runtime.
Val MethodTranslator::coerce_to_kind(Val v, TypeKind k, BuiltinKind kind) {
  auto via_rt_coerce = [&](abi::CoercionKind c) {
    const Val r = call_import(abi::ImportSlot::rt_coerce, {v, const_i64(static_cast<std::uint64_t>(c))});
    check_exception(r);
    return r;
  };
  switch (kind) {
    case BuiltinKind::Int: return k == TypeKind::Int ? v : emit_box_int(emit_to_int32(v, k));
    // An int must become a double here, not stay an int: 3 is returned as the bits of 3.0. Slots
    // of kind Number depend on this when they are read as plain doubles.
    case BuiltinKind::Number: return k == TypeKind::Number ? v : emit_box_number(emit_to_double(v, k));
    case BuiltinKind::Boolean: return k == TypeKind::Boolean ? v : emit_box_boolean(emit_to_boolean(v, k));
    case BuiltinKind::String:
      return k == TypeKind::Null || k == TypeKind::String ? v : via_rt_coerce(abi::CoercionKind::kString);
    case BuiltinKind::Uint: return via_rt_coerce(abi::CoercionKind::kUint);
    case BuiltinKind::Any: return v;
    case BuiltinKind::Other:
      // No class test: only undefined becomes null.
      if (k == TypeKind::Any || k == TypeKind::InstanceOrNull || k == TypeKind::ClassObject ||
          k == TypeKind::ScriptGlobal || k == TypeKind::Opaque) {
        // Only these inferred kinds can still hold undefined at this point, so the others are
        // spared the select.
        return b_.select(b_.icmp(IntCmp::eq, v, const_i64(abi::kUndefined)), const_i64(abi::kNull), v);
      }
      return v;
  }
  return v;
}

// Replaces the top of the stack with its converted form and keeps the depth. An empty stack or a
// foreign instruction returns false before the stack is touched.
bool MethodTranslator::emit_convert_instruction(const swf::Instruction& insn) {
  if (depth_ == 0) return false;
  const std::uint32_t p = depth_ - 1;
  const TypeKind k = stack_kind(p);
  auto checked = [&](abi::ImportSlot slot) {
    const Val r = call_import(slot, {stack_get(p)});
    check_exception(r);
    return r;
  };
  // An inferred String is relied on only when string_results is enabled; otherwise the runtime
  // conversion runs regardless.
  const bool known_string = options_.string_results && k == TypeKind::String;
  Val r;
  switch (insn.kind) {
    case InstructionKind::ConvertB:
    case InstructionKind::CoerceB: r = emit_box_boolean(emit_to_boolean(stack_get(p), k)); break;
    case InstructionKind::ConvertD:
    case InstructionKind::CoerceD: r = emit_box_number(emit_to_double(stack_get(p), k)); break;
    case InstructionKind::ConvertI:
    case InstructionKind::CoerceI: r = coerce_to_kind(stack_get(p), k, BuiltinKind::Int); break;
    case InstructionKind::ConvertU:
    // The bits of ToInt32 and ToUint32 agree, so the signed conversion serves and boxing reads
    // them as unsigned: -1 becomes 4294967295.0.
    case InstructionKind::CoerceU: r = emit_box_uint(emit_to_int32(stack_get(p), k)); break;
    // A value known to be a string is its own conversion (null stays null under CoerceS).
    case InstructionKind::ConvertS:
      r = known_string ? stack_get(p) : checked(abi::ImportSlot::rt_to_string);
      break;
    case InstructionKind::CoerceS:
      r = known_string || (options_.string_results && k == TypeKind::Null) ? stack_get(p)
                                                                          : checked(abi::ImportSlot::rt_coerce_string);
      break;
    case InstructionKind::ConvertO: r = checked(abi::ImportSlot::rt_check_not_null); break;
    case InstructionKind::CoerceO: r = coerce_to_kind(stack_get(p), k, BuiltinKind::Other); break;
    case InstructionKind::Coerce: r = coerce_to_kind(stack_get(p), k, builtin_kind(abc_, insn.u(0))); break;
    default: return false;
  }
  stack_set(p, r);
  return true;
}

}  // namespace orv::codegen
