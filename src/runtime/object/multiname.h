#pragma once

// A property name as the runtime resolves it: a namespace or namespace set and a name atom, or a
// name taken from a run-time value.

#include <cstdint>

#include "runtime/object/namespaces.h"

namespace orv::object {

struct AsString;

struct Multiname {
  NamespaceSelector ns;
  AsString* name = nullptr;    // atom; null while the name comes from a run-time value
  bool runtime_name = false;   // the name is popped from the operand stack
  bool runtime_ns = false;     // the namespace is popped from the operand stack
  bool attribute = false;

  static Multiname qname(NamespaceId id, AsString* name) { return {NamespaceSelector::of(id), name}; }
};

// Whether the public namespace is among those selected.
inline bool selects_public(const NamespaceSelector& ns) { return ns.contains(NS_PUBLIC); }

}  // namespace orv::object
