// Entries of throw and catch over the one pending exception.

#include "runtime/object/imports.h"
#include "runtime/object/imports_common.h"
#include "runtime/object/props.h"

namespace orv::object::imports {

extern "C" {

Word rt_throw(Word value) {
  raise_value(value);
  return abi::kExceptionMarker;
}

Word rt_take_exception() { return take_exception(); }

// Resolving the handler's type may run code and throw: the pending pair is set aside meanwhile
// and put back whatever happened, so the handler still takes it.
Word rt_catch_matches(Word type_multiname) {
  const PendingException saved = pending_exception();
  pending_exception().flag = 0;
  bool known = type_multiname == 0 || multiname_at(type_multiname) != nullptr;
  const Result<AsClass*> cls = known ? resolve_class(static_cast<std::uint32_t>(type_multiname)) : nullptr;
  pending_exception() = saved;
  if (!known || !cls) return 0;
  const Value thrown = (saved.flag & 1) != 0 ? saved.value : abi::kUndefined;
  return value_is_type(thrown, *cls) ? 1 : 0;
}

}  // extern "C"

}  // namespace orv::object::imports
