/*
 * Gives a new object its own ByteArrayData, allocated with region scopes paused because the buffer
 * must last until the object is swept.
 */
#include "runtime/builtins/byte_array_alloc.h"

#include "runtime/memory/global_alloc.h"
#include "runtime/object/byte_array_data.h"

namespace orv::builtins {

void alloc_byte_array(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass*,
                      std::uint64_t) {
  const memory::RegionScopePause pause;  // the sweep deletes it with its object
  *kind = object::ObjectKind::kByteArray;
  payload->byte_array.data = new object::ByteArrayData();
}

}  // namespace orv::builtins
