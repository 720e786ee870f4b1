/*
 * Builds the table of entry addresses that translated code calls through, and a matching table of
 * names and arities. Both expand from one macro list, so they share one order, and a compile-time
 * check compares the descriptions with the slot list of the module format. A change to an entry's
 * name, position or parameter count therefore has to be made in both places before the code
 * builds.
 */
#include "runtime/object/imports.h"

#include <cstddef>
#include <type_traits>

namespace orv::object::imports {
namespace {

// Every parameter and the result one word: the argument count is the arity the module records.
template <typename R, typename... A>
constexpr std::uint8_t arity_of(R (*)(A...)) {
  // Rejects an entry with a parameter or result of another type. The fold over no parameters is
  // true, so rt_random passes with arity 0, while rt_get_property gives 3.
  static_assert(std::is_same_v<R, Word> && (std::is_same_v<A, Word> && ...));
  return static_cast<std::uint8_t>(sizeof...(A));
}

// Position in this list is the slot number; swapping two entries would send calls to the wrong
// function if the check below did not stop the build.
#define ORV_IMPORT_ENTRIES(X)                                                                                    \
  X(rt_get_property) X(rt_get_property_by_value) X(rt_set_property) X(rt_set_property_by_value)                \
  X(rt_init_property) X(rt_init_property_by_value) X(rt_delete_property) X(rt_delete_property_by_value)        \
  X(rt_call_property) X(rt_call_property_by_value) X(rt_construct_property) X(rt_construct_property_by_value)  \
  X(rt_find_property) X(rt_find_property_by_value) X(rt_get_lex) X(rt_get_super) X(rt_set_super)               \
  X(rt_call_super) X(rt_construct_super) X(rt_call) X(rt_construct) X(rt_get_slot) X(rt_set_slot)              \
  X(rt_get_global_scope) X(rt_capture_scope) X(rt_new_object) X(rt_new_array) X(rt_new_activation)             \
  X(rt_new_catch) X(rt_new_function) X(rt_new_class) X(rt_apply_type) X(rt_add) X(rt_to_number) X(rt_to_int)   \
  X(rt_to_boolean) X(rt_to_string) X(rt_coerce_string) X(rt_coerce) X(rt_check_not_null) X(rt_modulo)          \
  X(rt_equals) X(rt_strict_equals) X(rt_less_than) X(rt_typeof) X(rt_instance_of) X(rt_is_type_index)          \
  X(rt_is_type) X(rt_as_type_index) X(rt_as_type) X(rt_in) X(rt_has_next) X(rt_has_next2) X(rt_next_name)      \
  X(rt_next_value) X(rt_throw) X(rt_take_exception) X(rt_catch_matches) X(rt_rest_args) X(rt_unsupported)      \
  X(rt_string_constant) X(rt_sin) X(rt_cos) X(rt_tan) X(rt_asin) X(rt_acos) X(rt_atan) X(rt_atan2) X(rt_pow)   \
  X(rt_exp) X(rt_log) X(rt_random)

#define ORV_DESCRIBE_ENTRY(fn) abi::ImportEntry{#fn, arity_of(&fn)},
// Too many entries do not compile; too few leave default entries at the end, which the comparison
// below covers because it runs over every slot.
constexpr std::array<abi::ImportEntry, abi::kImportSlotCount> kDescriptions{{ORV_IMPORT_ENTRIES(ORV_DESCRIBE_ENTRY)}};
#undef ORV_DESCRIBE_ENTRY

constexpr bool descriptions_match_module_format() {
  for (std::size_t i = 0; i < abi::kImportSlotCount; ++i) {
    if (kDescriptions[i].name != abi::kImportEntries[i].name) return false;
    if (kDescriptions[i].arity != abi::kImportEntries[i].arity) return false;
  }
  return true;
}
static_assert(descriptions_match_module_format(), "entry order, names or arities differ from the slot list");

}  // namespace

std::span<const void* const, abi::kImportSlotCount> import_table() {
// A reinterpret_cast is not allowed in a constant expression, so this table cannot be constexpr
// like kDescriptions.
#define ORV_ENTRY_ADDRESS(fn) reinterpret_cast<const void*>(&fn),
  static const std::array<const void*, abi::kImportSlotCount> table{{ORV_IMPORT_ENTRIES(ORV_ENTRY_ADDRESS)}};
#undef ORV_ENTRY_ADDRESS
  // The span points into the static array, so it stays valid after the return.
  return table;
}

std::span<const abi::ImportEntry, abi::kImportSlotCount> import_entry_descriptions() { return kDescriptions; }

}  // namespace orv::object::imports
