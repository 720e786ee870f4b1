#pragma once

// What the entry points share: turning results into words and index arguments into records.
// An index no table holds never reads out of bounds: the lookups give null and the entries raise
// a VerifyError or go on without a cache.

#include <cstdint>
#include <string>
#include <string_view>

#include "abi/value.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/thrown.h"

namespace orv::object::imports {

using Word = std::uint64_t;

inline Word word_of(const Result<Value>& r) { return r ? *r : abi::kExceptionMarker; }
inline Word word_of(const Result<void>& r) { return r ? abi::kUndefined : abi::kExceptionMarker; }
inline Word word_of(const NativeResult& r) { return (r.threw & 1) != 0 ? abi::kExceptionMarker : r.value; }

template <typename T>
inline T* pointer_of(Word w) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(w));
}
// An argument vector; with no arguments the pointer is not read.
inline const Value* values_at(Word pointer, Word count) { return count == 0 ? nullptr : pointer_of<const Value>(pointer); }

inline std::uint32_t scope_length_of(Word w) { return static_cast<std::uint32_t>(w); }
// A method, handler or class index for the 32-bit tables; words past them stay past every table.
inline std::uint32_t index32(Word w) { return w > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(w); }
// The scope-chain node argument: an object of ObjectKind 7, or none.
inline AsObject* scope_node_of(Word w) {
  if (!abi::is_object(w)) return nullptr;
  AsObject* o = as_object(w);
  return o->kind == abi::ObjectKind::kScopeNode ? o : nullptr;
}

// A VerifyError naming an index that no table of the running module holds.
inline Word raise_bad_index(std::string_view what, Word index) {
  std::string text(what);
  text += " index ";
  text += std::to_string(index);
  text += " is out of range";
  raise(ErrorKind::kVerify, text);
  return abi::kExceptionMarker;
}

inline const AbcMultinameEntry* multiname_at(Word index) {
  const AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr || index >= rt->multinames.size()) return nullptr;
  return &rt->multinames[index];
}

inline PropertyCacheEntry* cache_entry_at(Word site) {
  SiteTables& t = site_tables();
  return site < t.property_caches.size() ? &t.property_caches[site] : nullptr;
}

inline FindCache* find_record_at(Word find_site) {
  SiteTables& t = site_tables();
  return find_site < t.find_caches.size() ? &t.find_caches[find_site] : nullptr;
}

inline AsClass* abc_class_at(Word class_index) {
  const AbcRuntime* rt = current_abc_runtime();
  if (rt == nullptr || class_index >= rt->classes.size()) return nullptr;
  return rt->classes[class_index];
}

}  // namespace orv::object::imports

namespace orv::object::imports {

// A key used as an element index: a non-negative int, or an integral double in [0, 2^32 - 1).
inline bool key_as_index(Value key, std::uint32_t* index) {
  if (abi::is_int(key)) {
    if (abi::as_int(key) < 0) return false;
    *index = static_cast<std::uint32_t>(abi::as_int(key));
    return true;
  }
  if (!abi::is_double(key)) return false;
  const double d = abi::as_double(key);
  if (!(d >= 0 && d < 4294967295.0) || static_cast<double>(static_cast<std::uint32_t>(d)) != d) return false;
  *index = static_cast<std::uint32_t>(d);
  return true;
}

}  // namespace orv::object::imports
