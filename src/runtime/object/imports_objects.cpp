// Entries that make objects: Objects and Arrays from operand values, activations and catch
// scopes, closures, classes, Vector type applications and rest arguments, and string constants.

#include <algorithm>
#include <span>
#include <string>

#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/imports.h"
#include "runtime/object/imports_common.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::object::imports {
namespace {

// A view of the slot values a new instance of cls starts with, not a copy: it points into the
// class's own trait table and must be used while that table stands unchanged. A null class gives
// an empty span.
std::span<const Value> instance_defaults(const AsClass* cls) {
  return cls != nullptr ? std::span<const Value>(cls->instance_traits.slot_defaults) : std::span<const Value>();
}

// An Array holding copies of n values.
Value new_array_of(const Value* values, std::uint64_t n) {
  AsClass* array = builtin_classes().array;
  ObjectPayload payload;
  payload.array.capacity = n;
  payload.array.data = alloc_values(n);
  payload.array.length = n;
  // values may be null when n is 0, as rt_rest_args passes it, so the copy is skipped then.
  if (n != 0) std::copy(values, values + n, payload.array.data);
  return object_value(new_object(array, instance_defaults(array), abi::ObjectKind::kArray, payload));
}

Word raise_no_module() {
  raise(ErrorKind::kVerify, "no ABC runtime is loaded");
  return abi::kExceptionMarker;
}

}  // namespace

extern "C" {

// pairs is a flat run of name, value, name, value, and count is the number of pairs, not of words:
// with count 2, words 0 and 2 are names and words 1 and 3 their values.
Word rt_new_object(Word pairs, Word count) {
  AsClass* object = builtin_classes().object;
  AsObject* o = new_object(object, instance_defaults(object), abi::ObjectKind::kPlain);
  const Value* p = values_at(pairs, count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Converting a name can throw. The object filled so far is then dropped and the exception
    // marker returned.
    const Result<AsString*> name = to_string(p[2 * i]);
    if (!name) return abi::kExceptionMarker;
    set_dynamic_property(o, intern_string(*name), p[2 * i + 1]);
  }
  return object_value(o);
}

Word rt_new_array(Word values, Word count) { return new_array_of(values_at(values, count), count); }

Word rt_new_activation(Word method) {
  if (current_abc_runtime() == nullptr) return raise_no_module();
  // The qualifier matters: a plain rt_new_activation here would name this entry itself and
  // recurse.
  return object::rt_new_activation(index32(method));
}

Word rt_new_catch(Word method, Word handler) {
  if (current_abc_runtime() == nullptr) return raise_no_module();
  return object::rt_new_catch(index32(method), index32(handler));
}

Word rt_new_function(Word method, Word scope, Word length, Word node) {
  const AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr) return raise_no_module();
  AsObject* chain = scope_node_of(node);
  const Value* scopes = values_at(scope, length);
  // Each scope value becomes a node whose outer is the chain so far, so the last value ends up
  // innermost. Values S0 and S1 over node N give S1, then S0, then N.
  for (std::uint32_t i = 0; i < scope_length_of(length); ++i) chain = new_scope_node(scopes[i], chain, false);
  ObjectPayload payload;
  payload.function.bound = 0;
  payload.function.receiver = abi::kUndefined;
  payload.function.method = method_record(*rt, index32(method));
  // env is set on the payload's own copy of the method record, so closures made from one method
  // keep separate scope chains.
  payload.function.method.env = chain;
  AsClass* function = builtin_classes().function;
  return object_value(new_object(function, instance_defaults(function), abi::ObjectKind::kFunction, payload));
}

Word rt_new_class(Word class_index, Word base, Word scope, Word length, Word node) {
  return object::rt_new_class(index32(class_index), base, values_at(scope, length),
                              scope_length_of(length), scope_node_of(node));
}

Word rt_apply_type(Word factory, Word argc, Word argv) {
  const AsClass* generic = class_of_class_object(factory);
  // The null test comes first so that a factory that is not a class cannot match a Vector class
  // that is itself unset. argc is checked here too, before argv[0] is read below.
  if (generic == nullptr || generic != builtin_classes().vector || argc != 1) {
    raise(ErrorText::kNotParameterized);
    return abi::kExceptionMarker;
  }
  // element is null when the argument is not a class object, and the specializer is called with
  // that null. With no specializer set, the plain Vector class is the answer.
  AsClass* element = class_of_class_object(values_at(argv, argc)[0]);
  const VectorSpecializer specialize = vector_specializer();
  const AsClass* cls = specialize != nullptr ? specialize(element) : builtin_classes().vector;
  if (cls == nullptr || cls->class_object == nullptr) return abi::kNull;
  return object_value(cls->class_object);
}

Word rt_rest_args(Word argc, Word argv, Word declared) {
  // Taking the smaller count keeps argc - skip from wrapping. With 5 arguments and 2 declared,
  // skip is 2 and arguments 2 to 4 are copied; with 1 argument and 3 declared, skip is 1 and the
  // Array is empty.
  const std::uint64_t skip = std::min(argc, declared);
  const Value* args = values_at(argv, argc);
  return new_array_of(argc == skip ? nullptr : args + skip, argc - skip);
}

Word rt_unsupported(Word method, Word offset) {
  raise(ErrorKind::kVerify, "unsupported instruction in method " + std::to_string(method) + " at offset " +
                                std::to_string(offset));
  return abi::kExceptionMarker;
}

Word rt_string_constant(Word index) {
  const AbcRuntime* rt = current_abc_runtime();
  // With no module loaded or an index past the table, the answer is the empty string rather than
  // an error.
  if (rt == nullptr || index >= rt->string_values.size()) return string_value(empty_string());
  return rt->string_values[index];
}

}  // extern "C"

}  // namespace orv::object::imports
