#pragma once

// The words a display object's own drawable content adds to a fingerprint, so that the
// renderers' caches can tell whether what it shows changed between frames. Game thread only:
// reading opaqueBackground may run game code.

#include "abi/value.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/fingerprint.h"

namespace orv::flash {

// The object's opaqueBackground, its kind's content and its Graphics drawing.
void hash_display_content(const AsObject* display_object, FingerprintHasher& h);
// A Value that may be a BitmapData: its identity and, while it is live, its pixels' state.
void hash_bitmap_value(abi::Value v, FingerprintHasher& h);

}  // namespace orv::flash
