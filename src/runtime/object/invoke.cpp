#include "runtime/object/invoke.h"

#include <absl/container/flat_hash_map.h>

#include <string>

#include "runtime/memory/global_alloc.h"
#include "runtime/object/exceptions.h"

namespace orv::object {
namespace {

std::string_view native_name(const char* name, std::uint64_t length) {
  return name == nullptr ? std::string_view() : std::string_view(name, static_cast<std::size_t>(length));
}

}  // namespace

NativeResult invoke_method(const MethodRef& method, Value receiver, const Value* argv, std::uint64_t argc) {
  static const Value kNoArgs[1] = {abi::kUndefined};
  if (argv == nullptr) argv = kNoArgs;
  switch (method.kind) {
    case MethodKind::kTranslated: {
      const auto fn = reinterpret_cast<abi::TranslatedFn>(const_cast<void*>(method.code));
      const Value v = fn(reinterpret_cast<std::uint64_t>(method.env), receiver, argc, argv);
      if (v == abi::kExceptionMarker) return native_threw();
      return native_value(v);
    }
    case MethodKind::kNative: {
      set_current_native(native_name(method.native_name, method.native_name_length));
      const auto fn = reinterpret_cast<NativeFn>(const_cast<void*>(method.code));
      return fn(receiver, argv, argc);
    }
    default:
      raise(ErrorText::kAbstractMethod, {std::to_string(method.method_index)});
      return native_threw();
  }
}

const NativeThunkRecord* native_thunk_record(const MethodRef& native) {
  static auto* records = new absl::flat_hash_map<const void*, NativeThunkRecord*>();  // never freed
  const memory::RegionScopePause pause;
  auto [it, inserted] = records->try_emplace(native.code, nullptr);
  if (inserted) {
    it->second = new NativeThunkRecord{reinterpret_cast<NativeFn>(const_cast<void*>(native.code)),
                                       native.native_name, native.native_name_length};
  }
  return it->second;
}

Value native_call_thunk(std::uint64_t env, Value receiver, std::uint64_t argc, const Value* argv) {
  static const Value kNoArgs[1] = {abi::kUndefined};
  const auto* rec = reinterpret_cast<const NativeThunkRecord*>(env);
  set_current_native(native_name(rec->name, rec->name_length));
  const NativeResult r = rec->native(receiver, argc == 0 ? kNoArgs : argv, argc);
  return (r.threw & 1) != 0 ? abi::kExceptionMarker : r.value;
}

}  // namespace orv::object
