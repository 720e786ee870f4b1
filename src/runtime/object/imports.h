#pragma once

// The runtime entry points translated code calls, one per ImportTable slot, in slot order. Every
// parameter and result is one 64-bit word (System V): Values, indices, counts, pointers, and
// doubles as their bits. A Value result is the exception marker while an exception is pending;
// the comparison and test entries return the raw words 0 and 1 (less-than 2 for unordered).

#include <array>
#include <cstdint>
#include <span>

#include "abi/import_table.h"

namespace orv::object::imports {

using Word = std::uint64_t;

extern "C" {
// properties by multiname index; `site` numbers a PropertyCache entry
Word rt_get_property(Word receiver, Word multiname, Word site);
Word rt_get_property_by_value(Word receiver, Word multiname, Word key);
Word rt_set_property(Word receiver, Word multiname, Word value, Word site);
Word rt_set_property_by_value(Word receiver, Word multiname, Word key, Word value);
Word rt_init_property(Word receiver, Word multiname, Word value, Word site);
Word rt_init_property_by_value(Word receiver, Word multiname, Word key, Word value);
Word rt_delete_property(Word receiver, Word multiname);
Word rt_delete_property_by_value(Word receiver, Word multiname, Word key);
Word rt_call_property(Word receiver, Word multiname, Word argc, Word argv, Word site);
Word rt_call_property_by_value(Word receiver, Word multiname, Word key, Word argc, Word argv);
Word rt_construct_property(Word receiver, Word multiname, Word argc, Word argv, Word site);
Word rt_construct_property_by_value(Word receiver, Word multiname, Word key, Word argc, Word argv);
// scope search: the scope stack (outermost first), its length and the closure's innermost node
Word rt_find_property(Word scope, Word length, Word node, Word multiname, Word strict, Word find_site);
Word rt_find_property_by_value(Word scope, Word length, Word node, Word multiname, Word name, Word strict);
Word rt_get_lex(Word scope, Word length, Word node, Word multiname, Word find_site);
// super access from the class whose method runs
Word rt_get_super(Word receiver, Word class_index, Word multiname);
Word rt_set_super(Word receiver, Word class_index, Word multiname, Word value);
Word rt_call_super(Word receiver, Word class_index, Word multiname, Word argc, Word argv);
Word rt_construct_super(Word receiver, Word class_index, Word argc, Word argv);
Word rt_call(Word callee, Word this_value, Word argc, Word argv);
Word rt_construct(Word callee, Word argc, Word argv);
// slots by 1-based id
Word rt_get_slot(Word object, Word slot_id);
Word rt_set_slot(Word object, Word slot_id, Word value);
Word rt_get_global_scope(Word scope, Word length, Word node);
Word rt_capture_scope(Word node, Word index);
// object creation
Word rt_new_object(Word pairs, Word count);
Word rt_new_array(Word values, Word count);
Word rt_new_activation(Word method);
Word rt_new_catch(Word method, Word handler);
Word rt_new_function(Word method, Word scope, Word length, Word node);
Word rt_new_class(Word class_index, Word base, Word scope, Word length, Word node);
Word rt_apply_type(Word factory, Word argc, Word argv);
// arithmetic and conversions
Word rt_add(Word left, Word right);
Word rt_to_number(Word value);
Word rt_to_int(Word value);
Word rt_to_boolean(Word value);
Word rt_to_string(Word value);
Word rt_coerce_string(Word value);
Word rt_coerce(Word value, Word kind);
Word rt_check_not_null(Word value);
Word rt_modulo(Word dividend, Word divisor);
// comparisons and type tests
Word rt_equals(Word left, Word right);
Word rt_strict_equals(Word left, Word right);
Word rt_less_than(Word left, Word right);
Word rt_typeof(Word value);
Word rt_instance_of(Word value, Word type);
Word rt_is_type_index(Word value, Word multiname);
Word rt_is_type(Word value, Word type);
Word rt_as_type_index(Word value, Word multiname);
Word rt_as_type(Word value, Word type);
// for-in enumeration with 1-based indices
Word rt_in(Word name, Word object);
Word rt_has_next(Word object, Word index);
Word rt_has_next2(Word object_register, Word index_register);
Word rt_next_name(Word object, Word index);
Word rt_next_value(Word object, Word index);
// exceptions
Word rt_throw(Word value);
Word rt_take_exception();
Word rt_catch_matches(Word type_multiname);
Word rt_rest_args(Word argc, Word argv, Word declared);
Word rt_unsupported(Word method, Word offset);
Word rt_string_constant(Word index);
// Math on double bits
Word rt_sin(Word x);
Word rt_cos(Word x);
Word rt_tan(Word x);
Word rt_asin(Word x);
Word rt_acos(Word x);
Word rt_atan(Word x);
Word rt_atan2(Word y, Word x);
Word rt_pow(Word x, Word y);
Word rt_exp(Word x);
Word rt_log(Word x);
Word rt_random();
}

// The entry addresses in slot order, built once; the loader writes slot i's into the code.
std::span<const void* const, abi::kImportSlotCount> import_table();
// Name and argument count of each entry as defined here, in slot order.
std::span<const abi::ImportEntry, abi::kImportSlotCount> import_entry_descriptions();

}  // namespace orv::object::imports
