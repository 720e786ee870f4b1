#pragma once

// The payload allocator of ByteArray (and the classes that copy it): a fresh empty buffer,
// big-endian, position 0, freed with its object.

#include <cstdint>

#include "runtime/object/classes.h"
#include "runtime/object/object.h"

namespace orv::builtins {

void alloc_byte_array(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                      std::uint64_t argc);

}  // namespace orv::builtins
