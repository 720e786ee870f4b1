/*
 * Turns a receiver's inferred type and a name into a layout entry, choosing the instance or static
 * side by the kind of type and dropping an entry that is not the slot or method asked for. Null
 * means that nothing binds statically. For a slot entry, two conversions then give the type of its
 * values and the coercion for its stores.
 */
#include "codegen/static_binding.h"

#include "abi/value.h"
#include "codegen/resolve.h"

namespace orv::codegen {

const LayoutEntry* resolve_static_slot(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                       InferredType t, std::uint32_t multiname) {
  const LayoutEntry* e = nullptr;
  // A possible null does not change which slot the name means, so both instance kinds are
  // accepted.
  if (t.kind == TypeKind::Instance || t.kind == TypeKind::InstanceOrNull) {
    const auto member = find_in_instance_side(ctx, layouts, t.class_index, multiname);
    if (member) e = member->entry;
  } else if (t.kind == TypeKind::ClassObject) {
    e = find_in_static_side(ctx, layouts, t.class_index, multiname);
  }
  return e != nullptr && e->kind == EntryKind::Slot ? e : nullptr;
}

const LayoutEntry* resolve_static_method(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                         InferredType t, std::uint32_t multiname) {
  // The index is tested before `layouts` is read, so a class without a layout simply does not
  // bind.
  const bool bindable = t.kind == TypeKind::Instance || t.kind == TypeKind::ClassObject ||
                        (t.kind == TypeKind::InstanceOrNull && t.class_index < layouts.size() &&
                         layouts[t.class_index].descendants.empty());
  if (!bindable) return nullptr;
  const LayoutEntry* e = nullptr;
  if (t.kind == TypeKind::ClassObject) {
    e = find_in_static_side(ctx, layouts, t.class_index, multiname);
  } else if (const auto member = find_in_instance_side(ctx, layouts, t.class_index, multiname);
             member && member->final) {
    e = member->entry;
  }
  return e != nullptr && e->kind == EntryKind::Method ? e : nullptr;
}

InferredType slot_value_type(const LayoutEntry& e) {
  if (e.type_is_class) return {TypeKind::InstanceOrNull, e.type_class};
  switch (static_cast<abi::CoercionKind>(e.builtin)) {
    case abi::CoercionKind::kInt: return {TypeKind::Int};
    // A uint such as 4000000000 lies beyond the range of int, hence the wider type.
    case abi::CoercionKind::kUint: return {TypeKind::Numeric};
    case abi::CoercionKind::kNumber: return {TypeKind::Number};
    case abi::CoercionKind::kBoolean: return {TypeKind::Boolean};
    default: return {TypeKind::Any};
  }
}

BuiltinKind slot_kind(const LayoutEntry& e) {
  // `Other` is taken as the highest kind; a kind added after it would be read as `Any`.
  return e.builtin <= static_cast<std::uint8_t>(BuiltinKind::Other) ? static_cast<BuiltinKind>(e.builtin)
                                                                     : BuiltinKind::Any;
}

}  // namespace orv::codegen
