#pragma once

// Placeholder classes for capitalised names of the Flash, AIR and Steam-extension packages that
// nothing defines: one per simple name, reported once, with Object's members only.

#include <string_view>

#include "runtime/object/namespaces.h"

namespace orv::builtins {

// True when a placeholder was made (or an earlier one bound) so that the lookup finds the name.
bool stub_missing_class(const object::AsString* name, const object::NamespaceSelector& ns);

void reset_stub_classes();

// Whether a package URI qualifies: "flash", or "flash.", "air.", "adobe.", "com.rezavuzeverid." first.
bool stub_package_qualifies(std::string_view uri);

}  // namespace orv::builtins
