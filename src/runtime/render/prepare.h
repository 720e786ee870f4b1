#pragma once

#include <cstdint>
#include <vector>

#include "abi/value.h"
#include "runtime/flash/display_node.h"
#include "runtime/object/object.h"

// The game-thread pass before a render: everything the drawing threads would otherwise have to
// compute or convert, done while the display list is still the game's to change. Text fields
// are laid out, Graphics drawings converted and kept on their Graphics objects, and each
// opaqueBackground value converted to its colour, through masks and children to depth 256.
// Every BitmapData the tree can draw (a Bitmap's, a Graphics bitmap fill's) is given its library
// pixels, realised and waited for here, so that the drawing threads find it ready.
namespace orv::render {

void prepare_for_render(object::AsObject* root, std::uint32_t depth = 0);

// The nodes of a node's children as the last pass kept them, one per child in order, or null
// when the display list may have changed since (or the pass kept none).
const std::vector<flash::DisplayNode*>* prepared_children(const flash::DisplayNode& node);

// How many BitmapData stores the passes have brought up to date (for the tests).
std::uint64_t bitmap_preparations();

// The opaqueBackground colour of a value (low 24 bits significant): an int's low 32 bits, else
// ToUint32 of its ToNumber (an object's through valueOf), 0 when the conversion throws; the
// pending exception is then cleared. Game thread.
std::uint32_t opaque_background_color(abi::Value v);

}  // namespace orv::render
