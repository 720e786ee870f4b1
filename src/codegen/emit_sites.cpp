// What the property emitters share: table addresses, object and class tests, the inline cache
// key check, and the join of a fast path with its cold slow path.

#include "abi/object_layout.h"
#include "abi/value.h"
#include "codegen/method_translator.h"
#include "codegen/resolve.h"
#include "codegen/static_binding.h"

namespace orv::codegen {

using backend::Block;
using backend::IntCmp;
using backend::IntOp;
using backend::MemClass;
using backend::Type;
using Val = backend::Val;

namespace {

constexpr std::uint64_t kObjectTagBits = abi::kObjectBase;

// Values of these kinds carry the object tag without a test. InstanceOrNull is left out because
// null has no object to read, and ClassObject still gets the test in untag_object.
bool guaranteed_object(TypeKind k) {
  return k == TypeKind::Instance || k == TypeKind::MathClass || k == TypeKind::NumberClass || k == TypeKind::Global;
}

}  // namespace

// The base is the same for each entry of a table and the entry is chosen by the offset alone:
// index 3 with a stride of 40 gives offset 120. The product is taken in 64 bits so that a large
// index does not wrap.
MethodTranslator::TableAddress MethodTranslator::data_table_address(backend::RelocKind kind, std::uint32_t index,
                                                                    std::uint32_t stride) {
  // One symbol per table; the optimiser merges the repeated address loads of a function.
  std::uint64_t entries = 0;
  switch (kind) {
    case backend::RelocKind::site: entries = ctx_.analysis.totals.sites; break;
    case backend::RelocKind::find: entries = ctx_.analysis.totals.finds; break;
    case backend::RelocKind::class_record: entries = abc_.classes.size() + abi::kExtraClassRecords; break;
    default: break;
  }
  // An index outside the table would be a translator fault; its loads then stay where they are.
  if (index >= entries) entries = 0;
  return {b_.table_address(kind, entries * stride), std::uint64_t{index} * stride, MemClass::runtime_table};
}

Val MethodTranslator::load_at(TableAddress at, std::uint32_t word) {
  // Words are 8 bytes, so word 2 of a record at offset 120 is read at 136.
  const std::uint64_t offset = at.offset + 8ull * word;
  // A load's displacement is a signed 32-bit number. A larger offset is added to the base first
  // and the load then uses displacement 0.
  if (offset <= 0x7FFFFFFFull) return b_.load(Type::i64, at.base, static_cast<std::int32_t>(offset), at.memory);
  return b_.load(Type::i64, b_.int_op(IntOp::add, at.base, const_i64(offset)), 0, at.memory);
}

// The join block has one parameter, the result. All guards of a fast path may leave to the same
// cold block, which stays empty until one of the finish functions fills it.
MethodTranslator::JoinBlocks MethodTranslator::new_join_block() {
  JoinBlocks jb{b_.create_param_block(), b_.create_block()};
  b_.set_cold(jb.cold);
  return jb;
}

// On return the builder stands in the block where the value is known to be an object, and further
// fast-path code can follow directly.
Val MethodTranslator::untag_object(Val v, TypeKind k, Block cold) {
  if (!guaranteed_object(k)) {
    const Block next = b_.create_block();
    b_.branch(emit_tag_test(v, abi::kTagObject), next, cold);
    b_.select_block(next);
  }
  // XOR with the tag bits clears them and leaves the plain address. This holds only for a value
  // that has the object tag, hence the test above for kinds that do not guarantee it.
  return b_.int_op(IntOp::xor_, v, const_i64(kObjectTagBits));
}

// Takes an untagged object. The slots are reached through a pointer in the object, so a read costs
// two loads; slot 5 is at byte 40 of that storage.
Val MethodTranslator::load_slot(Val object, std::uint32_t slot) {
  const Val slots = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kObjectSlotsOffset),
                            MemClass::object_header);
  // The product is computed in 64 bits, as a 32-bit one could wrap and wrongly pass the test.
  if (std::uint64_t{slot} * 8 <= 0x7FFFFFFFull) {
    return b_.load(Type::i64, slots, static_cast<std::int32_t>(8 * slot), MemClass::slot_storage);
  }
  return b_.load(Type::i64, b_.int_op(IntOp::add, slots, const_i64(std::uint64_t{slot} * 8)), 0,
                 MemClass::slot_storage);
}

// The same address form as load_slot, so the optimiser sees both reach one slot.
void MethodTranslator::store_slot(Val object, std::uint32_t slot, Val value) {
  const Val slots = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kObjectSlotsOffset),
                            MemClass::object_header);
  if (std::uint64_t{slot} * 8 <= 0x7FFFFFFFull) {
    b_.store(value, slots, static_cast<std::int32_t>(8 * slot), MemClass::slot_storage);
    return;
  }
  b_.store(value, b_.int_op(IntOp::add, slots, const_i64(std::uint64_t{slot} * 8)), 0, MemClass::slot_storage);
}

// The key check has to come first: the slot position in the record applies only to the class that
// filled it. Either step can leave to the cold block.
Val MethodTranslator::cached_slot_read(Val receiver, TypeKind k, TableAddress record, Block cold,
                                       std::uint32_t multiname) {
  const Val object = emit_site_key_check(receiver, k, record, abi::kSlotReadKey, cold);
  const SlotAddress at = site_slot_address(object, record, multiname, cold);
  return b_.load(Type::i64, at.base, at.offset, MemClass::slot_storage);
}

// ObjectKind in [first, first + kinds), else the cold block.
Val MethodTranslator::emit_object_kind_check(Val object, std::uint32_t first_kind, std::uint32_t kinds, Block cold) {
  const Val kind = b_.load(Type::i32, object, static_cast<std::int32_t>(abi::kObjectKindOffset), MemClass::object_header);
  // One unsigned comparison tests both ends of the range. With first_kind = 4 and kinds = 2, kind
  // 5 gives 1 and passes, while kind 3 wraps to 0xFFFFFFFF and fails.
  const Val in_range = b_.icmp(IntCmp::ult, b_.int_op(IntOp::sub, kind, const_i32(first_kind)), const_i32(kinds));
  const Block next = b_.create_block();
  b_.branch(in_range, next, cold);
  b_.select_block(next);
  return object;
}

// A class object fills the record with its own Value; everything else with its class.
Val MethodTranslator::emit_site_key_check(Val receiver, TypeKind k, TableAddress site, std::uint32_t key_word,
                                          Block cold) {
  const Val key = load_at(site, key_word);
  // The object tag first: an empty key's word is also the bits of a double.
  const Val object = untag_object(receiver, k, cold);
  const Block hit = b_.create_block();
  // The receiver may be a class object here, so its tagged value is compared with the key first.
  // If that fails, it may still match by its class, so the code goes on to the comparison below
  // rather than to the cold block.
  if (k == TypeKind::ClassObject || k == TypeKind::MathClass || k == TypeKind::NumberClass ||
      k == TypeKind::Opaque) {
    const Block by_class = b_.create_block();
    b_.branch(b_.icmp(IntCmp::eq, receiver, key), hit, by_class);
    b_.select_block(by_class);
  }
  // Reading the class is possible only because untag_object has already shown that the receiver is
  // an object.
  const Val cls = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kObjectClassOffset), MemClass::object_header);
  b_.branch(b_.icmp(IntCmp::eq, cls, key), hit, cold);
  b_.select_block(hit);
  return object;
}

// Returns the untagged object. An Instance needs no test at all, since its class is known from
// inference, and then the cold block is not used.
Val MethodTranslator::emit_class_guard(Val receiver, InferredType t, Block cold) {
  const TableAddress record = class_table_record(t.class_index);
  switch (t.kind) {
    case TypeKind::Instance: return b_.int_op(IntOp::xor_, receiver, const_i64(kObjectTagBits));
    case TypeKind::ClassObject: {
      const Block next = b_.create_block();
      // Equality with the recorded class object also proves the object tag, so the XOR needs no
      // separate tag test.
      b_.branch(b_.icmp(IntCmp::eq, receiver, load_at(record, abi::kClassObject)), next, cold);
      b_.select_block(next);
      return b_.int_op(IntOp::xor_, receiver, const_i64(kObjectTagBits));
    }
    default: {
      const Val object = untag_object(receiver, t.kind, cold);
      const Val cls = b_.load(Type::i64, object, static_cast<std::int32_t>(abi::kObjectClassOffset), MemClass::object_header);
      const Block next = b_.create_block();
      // The classes must be identical: an instance of a subclass goes to the cold block too.
      b_.branch(b_.icmp(IntCmp::eq, cls, load_at(record, abi::kClassRecord)), next, cold);
      b_.select_block(next);
      return object;
    }
  }
}

bool MethodTranslator::class_has_fixed_layout(InferredType t) const {
  const std::span<const ClassLayout> layouts = inference_.layouts;
  if (t.class_index >= layouts.size()) return false;
  const ClassLayout& x = layouts[t.class_index];
  switch (t.kind) {
    case TypeKind::ClassObject: return true;
    case TypeKind::Instance: return x.native_base != NativeBase::Other;
    // The guard for this kind compares for the exact class, which an instance of a descendant
    // would fail, so only a class without descendants qualifies.
    case TypeKind::InstanceOrNull: return x.native_base != NativeBase::Other && x.descendants.empty();
    default: return false;
  }
}

// Must be called with the builder at the end of the fast path. It closes that path, fills the cold
// block with the runtime call and leaves the builder in the join block, whose parameter is the
// result.
Val MethodTranslator::finish_with_call(JoinBlocks jb, Val fast, abi::ImportSlot slot, std::span<const Val> args) {
  b_.jump(jb.join, fast);
  b_.select_block(jb.cold);
  const Val r = call_import(slot, args);
  check_exception(r);
  b_.jump(jb.join, r);
  b_.select_block(jb.join);
  return b_.block_param(jb.join);
}

Val MethodTranslator::finish_with_typed_call(JoinBlocks jb, Val fast, abi::ImportSlot slot, std::span<const Val> args,
                                             bool trusted, BuiltinKind g) {
  // Other kinds need no particular representation, so their fast value is passed on without a
  // test.
  const bool checked = g == BuiltinKind::Int || g == BuiltinKind::Uint || g == BuiltinKind::Number ||
                       g == BuiltinKind::Boolean;
  if (!trusted && checked) {
    Val fits;
    switch (g) {
      case BuiltinKind::Int: fits = emit_tag_test(fast, abi::kTagInt); break;
      case BuiltinKind::Uint: fits = b_.icmp(IntCmp::ult, fast, const_i64(abi::kBooleanBase)); break;
      // A word below kIntBase is already a double. A tagged integer lies at or above it and goes
      // through the conversion, so that the result has the form the caller expects.
      case BuiltinKind::Number: fits = b_.icmp(IntCmp::ult, fast, const_i64(abi::kIntBase)); break;
      default: fits = emit_tag_test(fast, abi::kTagBoolean); break;
    }
    const Block pass = b_.create_block();
    const Block convert = b_.create_block();
    b_.set_cold(convert);
    b_.branch(fits, pass, convert);
    b_.select_block(convert);
    // The conversion block is a further way into the join block, beside the fast and the slow
    // path.
    b_.jump(jb.join, coerce_result(fast, g));
    b_.select_block(pass);
  }
  // This ends the pass block if a test was emitted, otherwise the block in which the caller left
  // the builder.
  b_.jump(jb.join, fast);
  b_.select_block(jb.cold);
  const Val r = call_import(slot, args);
  check_exception(r);
  // The runtime's result is coerced even when trusted is set, as that flag speaks only for the
  // fast value.
  b_.jump(jb.join, coerce_result(r, g));
  b_.select_block(jb.join);
  return b_.block_param(jb.join);
}

// Uint is converted by a runtime call that may raise an exception; Int, Number and Boolean go
// through coerce_to_kind with no assumption about the source kind. Any other kind returns the
// value unchanged.
Val MethodTranslator::coerce_result(Val v, BuiltinKind g) {
  switch (g) {
    case BuiltinKind::Uint: {
      const Val r = call_import(abi::ImportSlot::rt_coerce, {v, const_i64(static_cast<std::uint64_t>(abi::CoercionKind::kUint))});
      check_exception(r);
      return r;
    }
    case BuiltinKind::Int:
    case BuiltinKind::Number:
    case BuiltinKind::Boolean: return coerce_to_kind(v, TypeKind::Any, g);
    default: return v;
  }
}

// The exception marker in the word means that nothing is cached. A cached word is passed as
// trusted and used as it stands, while the slow path's result is coerced to g.
Val MethodTranslator::cached_or_slow(Val word, abi::ImportSlot slot, std::span<const Val> args, BuiltinKind g) {
  const JoinBlocks jb = new_join_block();
  const Block hit = b_.create_block();
  b_.branch(b_.icmp(IntCmp::ne, word, const_i64(abi::kExceptionMarker)), hit, jb.cold);
  b_.select_block(hit);
  return finish_with_typed_call(jb, word, slot, args, true, g);
}

// Compares name ids instead of text. A multiname without compile-time keys gives false.
bool MethodTranslator::is_length_name(std::uint32_t multiname) const {
  const std::optional<NameKeys> keys = ctx_.multiname_keys(multiname);
  return keys && ctx_.string_id("length") == keys->name;
}

const LayoutEntry* MethodTranslator::resolve_static_slot(InferredType t, std::uint32_t multiname) const {
  return codegen::resolve_static_slot(ctx_, inference_.layouts, t, multiname);
}

// Bound only when the method has a translated body to call.
const LayoutEntry* MethodTranslator::resolve_static_method(InferredType t, std::uint32_t multiname) const {
  const LayoutEntry* e = codegen::resolve_static_method(ctx_, inference_.layouts, t, multiname);
  if (e == nullptr) return nullptr;
  const auto& has_body = ctx_.analysis.has_body;
  // An index beyond the table counts as having no body, and the caller gets nullptr as for an
  // unresolved name.
  if (e->method >= has_body.size() || !has_body[e->method]) return nullptr;
  if (e->declaring_class >= inference_.layouts.size()) return nullptr;
  return e;
}

// The coercion the call's result must have, from the type the transfer step gives it.
BuiltinKind MethodTranslator::expected_result_kind(std::uint32_t index) const {
  // The transfer step runs on a copy, so the translator's current types stay as they were before
  // the instruction.
  TypeState after = types_;
  infer_instruction(after, inference_, analysis_.instructions[index].insn, truncated_at(inference_, analysis_, index));
  if (after.stack.empty()) return BuiltinKind::Any;
  switch (after.stack.back().kind) {
    case TypeKind::Int: return BuiltinKind::Int;
    case TypeKind::Number: return BuiltinKind::Number;
    // Numeric is treated as a uint result, which coerce_result converts through the runtime and
    // not through coerce_to_kind.
    case TypeKind::Numeric: return BuiltinKind::Uint;
    case TypeKind::Boolean: return BuiltinKind::Boolean;
    default: return BuiltinKind::Any;
  }
}

}  // namespace orv::codegen
