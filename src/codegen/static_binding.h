#pragma once

// The members a receiver's inferred type binds at translation time: a slot every possible class
// of the receiver has at the same place, or a method no descendant overrides. Inference types
// results with these, and the emitters address them directly.

#include <cstdint>
#include <span>

#include "codegen/classes.h"
#include "codegen/context.h"
#include "codegen/types.h"

namespace orv::codegen {

// A slot entry of an Instance or InstanceOrNull (instance side) or a ClassObject (static side).
const LayoutEntry* resolve_static_slot(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                       InferredType receiver, std::uint32_t multiname);

// A method of an Instance or a ClassObject, or of an InstanceOrNull of a class without
// descendants, that no descendant overrides.
const LayoutEntry* resolve_static_method(const TranslationContext& ctx, std::span<const ClassLayout> layouts,
                                         InferredType receiver, std::uint32_t multiname);

// The type of a slot's values by its declared type.
InferredType slot_value_type(const LayoutEntry& slot);

// The coercion a slot's stores take, Any for a kind out of range.
BuiltinKind slot_kind(const LayoutEntry& slot);

}  // namespace orv::codegen
