// Property reads and writes. A name known at compile time tries, in order: a Math constant, a slot
// at a fixed index behind a class guard, the inline `length` of an Array or Vector, and the
// site's SiteRecord; every fast path falls back to the entry point in a cold block, which also
// fills the record. A name taken from the stack reads Array and Vector elements inline and writes
// Array elements inline; a namespace taken from the stack is left to emit_unsupported.

#include <optional>
#include <span>
#include <vector>

#include "abi/import_table.h"
#include "abi/object_layout.h"
#include "abi/value.h"
#include "codegen/method_translator.h"
#include "codegen/resolve.h"
#include "codegen/static_binding.h"

namespace orv::codegen {

using backend::Block;
using backend::Convert;
using backend::FloatCmp;
using backend::IntCmp;
using backend::IntOp;
using backend::MemClass;
using backend::Resize;
using backend::Type;
using Val = backend::Val;

namespace {

using K = swf::InstructionKind;
using S = abi::ImportSlot;

// Classes over a native base whose instances may have their own `length`: their Arrays take the
// slow path. Empty optional when there are too many to test inline.
constexpr std::size_t kMaxLengthGuards = 4;

// Has three outcomes. An empty list means no class needs a guard, a list of up to kMaxLengthGuards
// names the classes to test, and nullopt tells the caller to give up the inline length. With a
// limit of 4, a fifth match is what produces nullopt.
std::optional<std::vector<std::uint32_t>> classes_with_own_length(const TranslationContext& ctx,
                                                                  std::span<const ClassLayout> layouts) {
  std::vector<std::uint32_t> out;
  const std::optional<std::uint32_t> length = ctx.string_id("length");
  // If the string is absent from the program, no class can declare a member of that name.
  if (!length) return out;
  for (std::uint32_t c = 0; c < layouts.size(); ++c) {
    // Instances of classes over plain Object fail the caller's kind check anyway, so they need no
    // guard here.
    if (layouts[c].native_base == NativeBase::Object || !layouts[c].instance.entries.contains(*length)) continue;
    if (out.size() == kMaxLengthGuards) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Reads a slot whose declaration is known, for both emit_get_property and emit_get_lex. A fixed
// layout allows a load at a constant index; otherwise the position comes from the site's record
// and only the declared kind is used.
Val MethodTranslator::emit_static_slot_read(Val receiver, InferredType t, const LayoutEntry& slot,
                                            std::uint32_t multiname, std::uint32_t site) {
  const BuiltinKind g = slot_kind(slot);
  const Val name = const_i64(multiname);
  const Val number = const_i64(site);
  if (class_has_fixed_layout(t)) {
    // An Instance gets no cold block: this path has no runtime call behind it, and `multiname` and
    // `site` go unused.
    if (t.kind == TypeKind::Instance) return load_slot(emit_class_guard(receiver, t, Block{}), slot.slot);
    const JoinBlocks jb = new_join_block();
    // Other kinds may turn out to be null or a different class, so the guard can leave for the
    // cold call.
    const Val object = emit_class_guard(receiver, t, jb.cold);
    return finish_with_typed_call(jb, load_slot(object, slot.slot), S::rt_get_property, {receiver, name, number},
                                  true, g);
  }
  const JoinBlocks jb = new_join_block();
  const Val value = cached_slot_read(receiver, t.kind, site_record(site), jb.cold, multiname);
  return finish_with_typed_call(jb, value, S::rt_get_property, {receiver, name, number}, false, g);
}

// Returns the value and leaves the stack to its caller. The routes run from most to least static
// knowledge, and each returns when it applies, so a new one must be placed before any that would
// also accept its receivers.
Val MethodTranslator::emit_get_property(std::uint32_t index, std::uint32_t position, std::uint32_t multiname) {
  const InferredType t = stack_type(position);
  const Val receiver = stack_get(position);
  const Val name = const_i64(multiname);
  if (t.kind == TypeKind::MathClass) {
    if (const auto text = public_name_text(ctx_, multiname)) {
      // The constant is folded into the code and the receiver is not read. A Math name that is not
      // a constant goes on to the routes below.
      if (const auto c = math_constant(*text)) return const_i64(abi::box_number(*c));
    }
  }
  const std::uint32_t site = site_number_of(index);
  if (const LayoutEntry* slot = resolve_static_slot(t, multiname)) {
    return emit_static_slot_read(receiver, t, *slot, multiname, site);
  }
  const Val number = const_i64(site);
  // Inline object tests could not succeed for such a kind, so the runtime is called directly. No
  // join block exists here, which is why the exception check is explicit.
  if (never_an_object(t.kind)) {
    const Val r = call_import(S::rt_get_property, {receiver, name, number});
    check_exception(r);
    return r;
  }
  // nullopt stands for several cases alike: another name, a receiver of kind Instance, or too many
  // classes to guard. All of them continue to the site's record.
  const auto own_length = is_length_name(multiname) && t.kind != TypeKind::Instance
                              ? classes_with_own_length(ctx_, inference_.layouts)
                              : std::nullopt;
  if (own_length) {
    const JoinBlocks jb = new_join_block();
    // The 2 accepts two consecutive object kinds starting at kArray, Array and Vector;
    // emit_set_by_value passes 1 to accept Array alone.
    const Val object = emit_object_kind_check(untag_object(receiver, t.kind, jb.cold),
                                              static_cast<std::uint32_t>(abi::ObjectKind::kArray), 2, jb.cold);
    if (!own_length->empty()) {
      const Val cls = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kObjectClassOffset), MemClass::object_header);
      for (std::uint32_t c : *own_length) {
        const Block next = b_.create_block();
        // A match leaves for the cold call, because that class may define a `length` other than
        // the element count. A mismatch goes on to the next test, and after the last one the
        // inline read is valid.
        b_.branch(b_.icmp(IntCmp::eq, cls, load_at(class_table_record(c), abi::kClassRecord)), jb.cold, next);
        b_.select_block(next);
      }
    }
    const Val count = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kElementLengthOffset), MemClass::object_header);
    // The count is cut to 32 bits before the tag is added, since higher bits would alter the tag.
    // A count of 3 becomes kIntBase | 3.
    const Val boxed = b_.int_op(IntOp::or_, b_.int_op(IntOp::and_, count, const_i64(0xFFFFFFFFull)),
                                const_i64(abi::kIntBase));
    return finish_with_call(jb, boxed, S::rt_get_property, {receiver, name, number});
  }
  const JoinBlocks jb = new_join_block();
  const TableAddress record = site_record(site);
  const Val value = cached_slot_read(receiver, t.kind, record, jb.cold, multiname);
  if (speculates_number(index)) {
    // The slot holds Numbers only: its store guard is the Number one.
    const abi::StoreGuard number = abi::store_guard(abi::CoercionKind::kNumber);
    // A guard is a range, so both its base and its limit must match for the slot to be one that
    // accepts Numbers only. Any other guard takes the cold path.
    const Val base = b_.icmp(IntCmp::eq, load_at(record, abi::kGuardBase), const_i64(number.base));
    const Val limit = b_.icmp(IntCmp::eq, load_at(record, abi::kGuardLimit), const_i64(number.limit));
    const Block typed = b_.create_block();
    b_.branch(b_.int_op(IntOp::and_, truth_to_i64(base), truth_to_i64(limit)), typed, jb.cold);
    b_.select_block(typed);
    // Set only when the speculation was emitted, so the pushed value can be treated as a Number.
    pushed_number_ = true;
  }
  return finish_with_call(jb, value, S::rt_get_property, {receiver, name, number});
}

// Takes the receiver at `position` and the value above it. A fixed slot is stored directly, a
// receiver that cannot be an object goes straight to the runtime, and all others use the site's
// record. `init` selects the runtime entry and permits a direct store to a const slot.
void MethodTranslator::emit_set_property(std::uint32_t index, std::uint32_t position, std::uint32_t multiname,
                                         bool init) {
  const InferredType t = stack_type(position);
  const Val receiver = stack_get(position);
  Val value = stack_get(position + 1);
  const TypeKind vk = stack_kind(position + 1);
  const Val name = const_i64(multiname);
  const std::uint32_t site = site_number_of(index);
  const Val number = const_i64(site);
  const S slow = init ? S::rt_init_property : S::rt_set_property;
  const auto call_slow = [&](Val v) { check_exception(call_import(slow, {receiver, name, v, number})); };

  const LayoutEntry* slot = resolve_static_slot(t, multiname);
  // An ordinary write to a const slot fails this test, so the direct store below never applies to
  // it.
  if (slot != nullptr && (!slot->is_const || init) && class_has_fixed_layout(t)) {
    // Coercion comes first, so a conversion that raises leaves the slot unchanged. The cold call
    // then receives the coerced value too.
    value = coerce_to_kind(value, vk, slot_kind(*slot));
    const Block done = b_.create_block();
    const Block cold = t.kind == TypeKind::Instance ? Block{} : b_.create_block();
    if (cold) b_.set_cold(cold);
    const Val object = emit_class_guard(receiver, t, cold);
    store_slot(object, slot->slot, value);
    b_.jump(done);
    if (cold) {
      b_.select_block(cold);
      call_slow(value);
      b_.jump(done);
    }
    // The paths meet here, and selecting `done` is what lets the next instruction append its code.
    b_.select_block(done);
    return;
  }
  if (never_an_object(t.kind)) {
    call_slow(value);
    return;
  }
  const TableAddress record = site_record(site);
  const Block done = b_.create_block();
  const Block cold = b_.create_block();
  b_.set_cold(cold);
  // The record describes a slot only for objects that match its key, so this check must precede
  // the address. An unfilled record fails and the cold call fills it.
  const Val object = emit_site_key_check(receiver, t.kind, record, abi::kSlotWriteKey, cold);
  const SlotAddress address = site_slot_address(object, record, multiname, cold);
  const Val limit = load_at(record, abi::kGuardLimit);
  const auto fits = [&] {
    // One unsigned compare checks both ends, because `limit` is the size of the range and not its
    // end. With base 10 and limit 5, 12 gives 2 and passes, while 8 wraps to a huge number and
    // fails.
    return b_.icmp(IntCmp::ult, b_.int_op(IntOp::sub, value, load_at(record, abi::kGuardBase)), limit);
  };
  const Block store = b_.create_block();
  if (vk == TypeKind::Number && copying_ >= 0) {
    // Every Number passes a guard of base 0 whose limit reaches the first non-double Value; the
    // test does not depend on the value, so it can leave the loop.
    const Val zero_base = b_.icmp(IntCmp::eq, load_at(record, abi::kGuardBase), const_i64(0));
    // At least kIntBase is enough: a guard that admits further Values besides doubles also accepts
    // a Number unchanged.
    const Val wide = b_.icmp(IntCmp::uge, limit, const_i64(abi::kIntBase));
    b_.branch(b_.int_op(IntOp::and_, truth_to_i64(zero_base), truth_to_i64(wide)), store, cold);
  } else if (vk == TypeKind::Int || vk == TypeKind::Numeric) {
    // A Number slot takes an int as its double.
    const Block second = b_.create_block();
    const Block widen = b_.create_block();
    b_.branch(fits(), store, second);
    b_.select_block(second);
    // The word did not fit as it stands. A limit of exactly kIntBase marks a slot for doubles
    // only, so the int is widened; any other guard is left to the runtime.
    b_.branch(b_.icmp(IntCmp::eq, limit, const_i64(abi::kIntBase)), widen, cold);
    b_.select_block(widen);
    // Stores 3 as the bits of 3.0. This block has its own store because the shared one below
    // writes the original word.
    b_.store(emit_box_number(to_double_by_type(value, vk)), address.base, address.offset, MemClass::slot_storage);
    b_.jump(done);
  } else {
    b_.branch(fits(), store, cold);
  }
  b_.select_block(store);
  b_.store(value, address.base, address.offset, MemClass::slot_storage);
  b_.jump(done);
  b_.select_block(cold);
  // The runtime gets the value as it was on the stack, so the slot's own conversion still applies.
  call_slow(value);
  b_.jump(done);
  b_.select_block(done);
}

// The address of element `key` when it is an index below the element count, else the cold block.
Val MethodTranslator::emit_element_address(Val object, Val key, TypeKind key_kind, Block cold) {
  // Each branch below either produces an i32 index or leaves for `cold`, and the bounds test after
  // them serves all three.
  Val index;  // i32
  if (key_kind == TypeKind::Int) {
    index = low_i32(key);
  } else if (key_kind == TypeKind::Number) {
    const Val d = b_.convert(Convert::bits_to_f64, key);
    index = b_.convert(Convert::f64_to_i32, d);
    const Block exact = b_.create_block();
    // Converting back must reproduce the key. 2.5 gives 2 and then 2.0, which differs, so it goes
    // cold; NaN fails the ordered compare. -0.0 passes as index 0.
    b_.branch(b_.fcmp(FloatCmp::oeq, b_.convert(Convert::signed_to_f64, index), d), exact, cold);
    b_.select_block(exact);
  } else {
    const Block tagged = b_.create_block();
    // With the kind unknown only a tagged int is taken inline; a whole number held as a double
    // goes to the runtime as well.
    b_.branch(emit_tag_test(key, abi::kTagInt), tagged, cold);
    b_.select_block(tagged);
    index = low_i32(key);
  }
  // Sign extension makes -1 the largest unsigned value, so the one comparison with the count
  // rejects negative and too large indices alike.
  const Val wide = b_.resize(Resize::sext, index, Type::i64);
  const Val count = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kElementLengthOffset), MemClass::object_header);
  const Block inside = b_.create_block();
  b_.branch(b_.icmp(IntCmp::ult, wide, count), inside, cold);
  b_.select_block(inside);
  const Val elements = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kElementPointerOffset), MemClass::object_header);
  // Elements are 8 bytes wide, so index 3 is 24 bytes in. The address points into the array's
  // current storage: use it at once, before any call that could move the elements.
  return b_.int_op(IntOp::add, elements, b_.int_op(IntOp::shl, wide, const_i64(3)));
}

// Expects the receiver at `position` and the key above it. A wrong object kind, an unsuitable key
// and an index out of range all meet in one cold block, which repeats the whole read in the
// runtime with the original operands.
Val MethodTranslator::emit_get_by_value(std::uint32_t position, std::uint32_t multiname) {
  const InferredType t = stack_type(position);
  const Val receiver = stack_get(position);
  const Val key = stack_get(position + 1);
  const TypeKind kk = stack_kind(position + 1);
  const Val name = const_i64(multiname);
  if (never_an_object(t.kind)) {
    const Val r = call_import(S::rt_get_property_by_value, {receiver, name, key});
    check_exception(r);
    return r;
  }
  const JoinBlocks jb = new_join_block();
  const Val object = emit_object_kind_check(untag_object(receiver, t.kind, jb.cold),
                                            static_cast<std::uint32_t>(abi::ObjectKind::kArray), 2, jb.cold);
  // Elements are read as finished Values, so no boxing follows.
  const Val value = b_.load(Type::i64, emit_element_address(object, key, kk, jb.cold), 0, MemClass::slot_storage);
  return finish_with_call(jb, value, S::rt_get_property_by_value, {receiver, name, key});
}

// Arrays only: a Vector coerces what it stores, and neither grows here.
void MethodTranslator::emit_set_by_value(std::uint32_t position, std::uint32_t multiname, bool init) {
  const InferredType t = stack_type(position);
  const Val receiver = stack_get(position);
  const Val key = stack_get(position + 1);
  const Val value = stack_get(position + 2);
  const TypeKind kk = stack_kind(position + 1);
  const S slow = init ? S::rt_init_property_by_value : S::rt_set_property_by_value;
  const Val name = const_i64(multiname);
  if (never_an_object(t.kind)) {
    check_exception(call_import(slow, {receiver, name, key, value}));
    return;
  }
  const Block done = b_.create_block();
  const Block cold = b_.create_block();
  b_.set_cold(cold);
  // Kind and bounds are both proven before anything is written, so the cold path can redo the
  // whole operation without a half-done store.
  const Val object = emit_object_kind_check(untag_object(receiver, t.kind, cold),
                                            static_cast<std::uint32_t>(abi::ObjectKind::kArray), 1, cold);
  // The index must be below the count. Writing at the count, as when appending, therefore goes to
  // the runtime, which can enlarge the array.
  b_.store(value, emit_element_address(object, key, kk, cold), 0, MemClass::slot_storage);
  b_.jump(done);
  b_.select_block(cold);
  check_exception(call_import(slow, {receiver, name, key, value}));
  b_.jump(done);
  b_.select_block(done);
}

// Works out stack positions and hands over to the emitters above. It returns false, with the stack
// untouched, for other instructions and for names whose namespace comes from the stack. depth_ is
// left as it was, so results are placed relative to the old depth.
bool MethodTranslator::emit_property_instruction(std::uint32_t index) {
  const swf::Instruction& insn = analysis_.instructions[index].insn;
  switch (insn.kind) {
    case K::GetProperty: case K::SetProperty: case K::InitProperty: case K::CallProperty:
    case K::CallPropLex: case K::CallPropVoid: case K::ConstructProp: case K::FindProperty:
    case K::FindPropStrict: case K::GetLex:
      break;
    default: return false;
  }
  const std::uint32_t m = insn.u(0);
  if (is_runtime_qualified(m)) return false;
  // A late name occupies a stack position of its own between the receiver and the arguments or
  // value, which shifts the receiver down by one.
  const bool late = is_late_name(m);
  const std::uint32_t d = depth_;
  const std::uint32_t s = analysis_.states[index].scope;
  const Val name = const_i64(m);
  switch (insn.kind) {
    case K::GetProperty:
      if (late) {
        stack_set(d - 2, emit_get_by_value(d - 2, m));
      } else {
        stack_set(d - 1, emit_get_property(index, d - 1, m));
      }
      return true;
    case K::SetProperty:
    case K::InitProperty: {
      const bool init = insn.kind == K::InitProperty;
      if (late) {
        // The late form has receiver, key and value at d - 3, d - 2 and d - 1; without the key the
        // receiver is at d - 2.
        emit_set_by_value(d - 3, m, init);
      } else {
        emit_set_property(index, d - 2, m, init);
      }
      return true;
    }
    case K::CallProperty:
    case K::CallPropLex:
    case K::CallPropVoid:
    case K::ConstructProp: {
      const bool construct = insn.kind == K::ConstructProp;
      const std::uint32_t n = insn.u(1);
      const std::uint32_t b = d - n;
      // With d = 7 and two arguments, b is 5 and the arguments are at 5 and 6. The receiver is at
      // 4, or at 3 when a late key takes 4.
      const std::uint32_t receiver = late ? b - 2 : b - 1;
      const bool drop = insn.kind == K::CallPropVoid;
      if (!late && !construct) {
        if (insn.kind == K::CallProperty) {
          // An empty Val means the append form does not apply, and the general call follows.
          // CallPropVoid and CallPropLex do not try it.
          if (const Val sum = emit_unit_append(index, receiver, m)) {
            stack_set(receiver, sum);
            return true;
          }
        }
        const Val r = emit_property_call(index, receiver, m, n, drop);
        if (!drop) stack_set(receiver, r);
        return true;
      }
      const Val argc = const_i64(n);
      // The runtime takes its arguments as an array in memory, so they are spilled before the call
      // and passed by address and count.
      const Val argv = spill_arguments(b, n);
      Val r;
      if (late) {
        r = call_import(construct ? S::rt_construct_property_by_value : S::rt_call_property_by_value,
                        {stack_get(receiver), name, stack_get(b - 1), argc, argv});
      } else {
        r = call_import(S::rt_construct_property, {stack_get(receiver), name, argc, argv, const_i64(site_number_of(index))});
      }
      // The check is made even when the result is dropped, since a call made for its effects can
      // raise too.
      check_exception(r);
      if (!drop) stack_set(receiver, r);
      return true;
    }
    case K::FindProperty:
    case K::FindPropStrict: {
      const bool strict = insn.kind == K::FindPropStrict;
      if (late) {
        const Val r = call_import(S::rt_find_property_by_value, {scope_address(), const_i64(s), scope_environment(),
                                                                 name, stack_get(d - 1), const_i64(strict ? 1 : 0)});
        check_exception(r);
        // The found object replaces the key, so the stack keeps its height; with a compile-time
        // name it is pushed at d instead.
        stack_set(d - 1, r);
      } else {
        stack_set(d, emit_find_property(index, m, strict));
      }
      return true;
    }
    case K::GetLex:
      // GetLex takes no name parts from the stack.
      if (late) return false;
      stack_set(d, emit_get_lex(index, m));
      return true;
    default: return false;
  }
}

}  // namespace orv::codegen
