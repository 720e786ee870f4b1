#pragma once

// The members of the flash.* classes: which names exist on which class, their kind and the
// native each is bound to. Natives written elsewhere are bound to the "not implemented" native
// until their code lands.

#include <string_view>

#include "runtime/builtins/installer.h"

namespace orv::flash {

// Registers the members listed for the class's simple name (none for a class without a list).
void register_class_members(builtins::Installer& in, object::AsClass* cls);

// Copies ByteArray's read*/write* methods and endian, position, bytesAvailable and
// objectEncoding into the class's instance traits, unchanged.
void copy_byte_array_members(object::AsClass* cls);

}  // namespace orv::flash
