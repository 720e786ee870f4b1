/*
 * Fixes the numbering of the runtime calls in one enum and pairs each number with a name and a
 * parameter count in a constant table. The enum value is the table index, so the two lists must
 * stay in the same order; the two lookup functions rely on that and do no search. A relocation of
 * kind kImport carries the same number as its index. The assertions at the end tie the enum to the
 * count and spot-check the table at compile time.
 */
#pragma once

// The runtime entry points that translated code calls, by slot. Slot numbers and argument counts
// are part of every stored module: a slot may not move or change its arity without a new module
// format version. Every parameter and every result is one 64-bit word (doubles travel as bits).

#include <array>
#include <cstdint>
#include <string_view>

namespace orv::abi {

// Values are written out so that inserting or reordering a line cannot silently renumber the slots
// that stored modules already use.
enum class ImportSlot : std::uint32_t {
  rt_get_property = 0,
  rt_get_property_by_value = 1,
  rt_set_property = 2,
  rt_set_property_by_value = 3,
  rt_init_property = 4,
  rt_init_property_by_value = 5,
  rt_delete_property = 6,
  rt_delete_property_by_value = 7,
  rt_call_property = 8,
  rt_call_property_by_value = 9,
  rt_construct_property = 10,
  rt_construct_property_by_value = 11,
  rt_find_property = 12,
  rt_find_property_by_value = 13,
  rt_get_lex = 14,
  rt_get_super = 15,
  rt_set_super = 16,
  rt_call_super = 17,
  rt_construct_super = 18,
  rt_call = 19,
  rt_construct = 20,
  rt_get_slot = 21,
  rt_set_slot = 22,
  rt_get_global_scope = 23,
  rt_capture_scope = 24,
  rt_new_object = 25,
  rt_new_array = 26,
  rt_new_activation = 27,
  rt_new_catch = 28,
  rt_new_function = 29,
  rt_new_class = 30,
  rt_apply_type = 31,
  rt_add = 32,
  rt_to_number = 33,
  rt_to_int = 34,
  rt_to_boolean = 35,
  rt_to_string = 36,
  rt_coerce_string = 37,
  rt_coerce = 38,
  rt_check_not_null = 39,
  rt_modulo = 40,
  rt_equals = 41,
  rt_strict_equals = 42,
  rt_less_than = 43,
  rt_typeof = 44,
  rt_instance_of = 45,
  rt_is_type_index = 46,
  rt_is_type = 47,
  rt_as_type_index = 48,
  rt_as_type = 49,
  rt_in = 50,
  rt_has_next = 51,
  rt_has_next2 = 52,
  rt_next_name = 53,
  rt_next_value = 54,
  rt_throw = 55,
  rt_take_exception = 56,
  rt_catch_matches = 57,
  rt_rest_args = 58,
  rt_unsupported = 59,
  rt_string_constant = 60,
  rt_sin = 61,
  rt_cos = 62,
  rt_tan = 63,
  rt_asin = 64,
  rt_acos = 65,
  rt_atan = 66,
  rt_atan2 = 67,
  rt_pow = 68,
  rt_exp = 69,
  rt_log = 70,
  rt_random = 71,
};

// One past the highest slot, so a raw number is a valid slot only when it is below this.
inline constexpr std::uint32_t kImportSlotCount = 72;

struct ImportEntry {
  // Views a string literal, so it stays valid for the whole run and needs no owner.
  std::string_view name;
  std::uint8_t arity;  // number of 64-bit parameters
};

// Row position is the slot number: the ninth row is slot 8, rt_call_property. A surplus row fails
// to compile, but a shortfall would leave trailing entries with an empty name and arity 0. Arity
// does not follow from the name: the by-value delete takes one word more than the plain one, while
// both get forms take 3.
inline constexpr std::array<ImportEntry, kImportSlotCount> kImportEntries{{
    {"rt_get_property", 3},
    {"rt_get_property_by_value", 3},
    {"rt_set_property", 4},
    {"rt_set_property_by_value", 4},
    {"rt_init_property", 4},
    {"rt_init_property_by_value", 4},
    {"rt_delete_property", 2},
    {"rt_delete_property_by_value", 3},
    {"rt_call_property", 5},
    {"rt_call_property_by_value", 5},
    {"rt_construct_property", 5},
    {"rt_construct_property_by_value", 5},
    {"rt_find_property", 6},
    {"rt_find_property_by_value", 6},
    {"rt_get_lex", 5},
    {"rt_get_super", 3},
    {"rt_set_super", 4},
    {"rt_call_super", 5},
    {"rt_construct_super", 4},
    {"rt_call", 4},
    {"rt_construct", 3},
    {"rt_get_slot", 2},
    {"rt_set_slot", 3},
    {"rt_get_global_scope", 3},
    {"rt_capture_scope", 2},
    {"rt_new_object", 2},
    {"rt_new_array", 2},
    {"rt_new_activation", 1},
    {"rt_new_catch", 2},
    {"rt_new_function", 4},
    {"rt_new_class", 5},
    {"rt_apply_type", 3},
    {"rt_add", 2},
    {"rt_to_number", 1},
    {"rt_to_int", 1},
    {"rt_to_boolean", 1},
    {"rt_to_string", 1},
    {"rt_coerce_string", 1},
    {"rt_coerce", 2},
    {"rt_check_not_null", 1},
    {"rt_modulo", 2},
    {"rt_equals", 2},
    {"rt_strict_equals", 2},
    {"rt_less_than", 2},
    {"rt_typeof", 1},
    {"rt_instance_of", 2},
    {"rt_is_type_index", 2},
    {"rt_is_type", 2},
    {"rt_as_type_index", 2},
    {"rt_as_type", 2},
    {"rt_in", 2},
    {"rt_has_next", 2},
    {"rt_has_next2", 2},
    {"rt_next_name", 2},
    {"rt_next_value", 2},
    {"rt_throw", 1},
    {"rt_take_exception", 0},
    {"rt_catch_matches", 1},
    {"rt_rest_args", 3},
    {"rt_unsupported", 2},
    {"rt_string_constant", 1},
    {"rt_sin", 1},
    {"rt_cos", 1},
    {"rt_tan", 1},
    {"rt_asin", 1},
    {"rt_acos", 1},
    {"rt_atan", 1},
    {"rt_atan2", 2},
    {"rt_pow", 2},
    {"rt_exp", 1},
    {"rt_log", 1},
    {"rt_random", 0},
}};

// Indexes without a range check, so a slot cast from a raw number must first be compared with
// kImportSlotCount.
constexpr std::uint8_t import_arity(ImportSlot slot) {
  return kImportEntries[static_cast<std::uint32_t>(slot)].arity;
}
// Has the same precondition on the slot as import_arity.
constexpr std::string_view import_name(ImportSlot slot) {
  return kImportEntries[static_cast<std::uint32_t>(slot)].name;
}

// Appending a slot means raising the count and naming the new last slot here.
static_assert(static_cast<std::uint32_t>(ImportSlot::rt_random) + 1 == kImportSlotCount);
static_assert(import_arity(ImportSlot::rt_find_property) == 6);
// Fails if a row above slot 30 is dropped or added, since a neighbour's name would then sit at
// that index.
static_assert(import_name(ImportSlot::rt_new_class) == "rt_new_class");
// Slots 55 and 57 both have arity 1, so a shift of one row either way would break this.
static_assert(import_arity(ImportSlot::rt_take_exception) == 0);

}  // namespace orv::abi
