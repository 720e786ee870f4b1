// Function's call, apply and toString.

#include <vector>

#include "runtime/builtins/families.h"
#include "runtime/object/calls.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

using object::ObjectKind;

namespace {

// The first argument becomes the callee's this and the rest shift down by one: call(a, 1, 2)
// passes a and two arguments. Zero arguments need their own branch, since argc - 1 is unsigned and
// would wrap.
NativeResult function_call(Value receiver, const Value* argv, std::uint64_t argc) {
  if (argc == 0) return object::call_value(receiver, abi::kUndefined, nullptr, 0);
  return object::call_value(receiver, argv[0], argv + 1, argc - 1);
}

NativeResult function_apply(Value receiver, const Value* argv, std::uint64_t argc) {
  const Value self = argc > 0 ? argv[0] : abi::kUndefined;
  // A missing, null or undefined list means a call without arguments, not an error.
  if (argc < 2 || abi::is_nullish(argv[1])) return object::call_value(receiver, self, nullptr, 0);
  const Value list = argv[1];
  const AsObject* o = abi::is_object(list) ? object::as_object(list) : nullptr;
  // Arrays and Vectors both hold an ElementsPayload, so one pointer serves either; it stays null
  // for anything else, which raises.
  const object::ElementsPayload* elements = nullptr;
  if (o != nullptr && o->kind == ObjectKind::kArray) elements = &o->payload.array;
  if (o != nullptr && o->kind == ObjectKind::kVector) elements = &o->payload.vector.elements;
  if (elements == nullptr) {
    object::raise(object::ErrorText::kApplyNotArray);
    return object::native_threw();
  }
  // A copy: the callee may change the list while it runs.
  const std::vector<Value> args(elements->data, elements->data + elements->length);
  // args must outlive this call, as the callee is handed a pointer into it. An empty list goes as
  // nullptr with count 0, like the branch above.
  return object::call_value(receiver, self, args.empty() ? nullptr : args.data(), args.size());
}

// The text is fixed and does not depend on the receiver.
NativeResult function_to_string(Value, const Value*, std::uint64_t) {
  return {0, object::string_value(object::new_string("function Function() {}"))};
}

}  // namespace

void install_function(Installer& in) {
  AsClass* function = object::builtin_classes().function;
  in.method(function, "call", &function_call);
  in.method(function, "apply", &function_apply);
  in.method(function, "toString", &function_to_string);
}

}  // namespace orv::builtins
