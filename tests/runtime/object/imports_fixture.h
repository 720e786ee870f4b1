#pragma once

// A small ABC runtime for the entry-point tests: a few public names, a late name and the site
// tables, built from a hand-made ABC file with no scripts or methods.

#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/object/abc_runtime.h"
#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/imports.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/strings.h"
#include "swf/abc_file.h"

namespace orv::object::testing {

// Multiname indices of the hand-made ABC.
inline constexpr std::uint64_t kNameP = 1;     // public p
inline constexpr std::uint64_t kNameRun = 2;   // public run
inline constexpr std::uint64_t kNameLate = 3;  // a late name over the public namespace
inline constexpr std::uint64_t kNameTop = 4;   // public Top
inline constexpr std::uint64_t kNameObject = 5;  // public Object
inline constexpr std::uint64_t kStringHello = 5;  // string pool index of "hello"

inline void load_imports_abc() {
  install_core_classes();
  auto abc = std::make_shared<swf::AbcFile>();
  abc->strings = {"p", "run", "Top", "Object", "hello"};
  abc->namespaces = {{swf::NamespaceKind::PackageNamespace, 0}};
  abc->ns_sets = {{1}};
  const auto name = [](swf::MultinameKind kind, std::uint32_t ns, std::uint32_t str, std::uint32_t set) {
    swf::AbcMultiname m;
    m.kind = kind;
    m.ns = ns;
    m.name = str;
    m.ns_set = set;
    return m;
  };
  using K = swf::MultinameKind;
  abc->multinames = {name(K::QName, 1, 1, 0), name(K::QName, 1, 2, 0), name(K::MultinameL, 0, 0, 1),
                     name(K::QName, 1, 3, 0), name(K::QName, 1, 4, 0)};
  if (!allocate_site_tables(8, 4, 2)) std::abort();
  build_abc_runtime(abc, {});
  take_exception();
}

// The message of the pending Error, which is taken.
inline std::string take_message() {
  if (!exception_pending()) return "(nothing pending)";
  const Value e = take_exception();
  const Value m = get_dynamic_property(e, "message");
  return abi::is_string(m) ? to_utf8(as_string(m)) : "(no message)";
}

inline Value text(const char* s) { return string_value(new_string(s)); }
inline std::string text_of(Value v) { return abi::is_string(v) ? to_utf8(as_string(v)) : "(not a string)"; }

}  // namespace orv::object::testing
