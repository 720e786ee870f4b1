#pragma once

// What every method call goes through: translated code, a native, or no code.

#include <cstdint>

namespace orv::object {

struct AsObject;

enum class MethodKind : std::int32_t {
  kNone = -1,
  kTranslated = 0,
  kNative = 1,
  kNoCode = 2,  // abstract or interface method; calling it throws
};

struct MethodRef {
  MethodKind kind = MethodKind::kNone;
  std::uint32_t method_index = 0;  // translated and no-code methods
  const void* code = nullptr;      // a TranslatedFn or a NativeFn
  const char* native_name = nullptr;
  std::uint64_t native_name_length = 0;
  AsObject* env = nullptr;  // scope object passed to translated code as its first argument

  // The same method: translated with the same index, or native with the same entry point.
  bool same_method(const MethodRef& o) const {
    if (kind != o.kind) return false;
    if (kind == MethodKind::kTranslated || kind == MethodKind::kNoCode) return method_index == o.method_index;
    if (kind == MethodKind::kNative) return code == o.code;
    return true;
  }
};
static_assert(sizeof(MethodRef) == 40);

}  // namespace orv::object
