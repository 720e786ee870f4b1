#pragma once

// Running the constructor of an object made without one (timeline placement, the document
// root): the first class up the chain with a translated or a native constructor supplies it,
// called with no arguments. Game thread only.

#include "runtime/object/object.h"

namespace orv::flash {

// True when the constructor threw (the error is pending); a chain without one does nothing.
bool run_nearest_constructor(object::AsObject* object);

}  // namespace orv::flash
