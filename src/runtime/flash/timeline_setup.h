#pragma once

// What a timeline placement gives a new object beyond the record's fields: its filter objects
// built from the SWF filter records, a TextField's state from its edit-text definition, and a
// Bitmap's BitmapData for a library image. Game thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "abi/value.h"
#include "runtime/object/object.h"
#include "swf/tags_edit_text.h"
#include "swf/tags_place_object.h"

namespace orv::drawing {
struct BitmapStore;
}

namespace orv::flash {

struct LibraryBitmap;

// New filter objects of the records, in order, made without running a constructor. Gradient
// glow, convolution and gradient bevel make none and are reported once as not implemented.
std::vector<abi::Value> filters_from_records(std::span<const swf::SwfFilter> records);

// Gives a text-field node its box, default format, options and initial text from the
// definition; any other object is left alone.
void set_up_text_field(object::AsObject* object, const swf::EditTextDefinition& def);

// Gives a bitmap node a new BitmapData of the library image (of the class linked to the
// character when that is a BitmapData). True when resolving the linked class threw.
bool set_up_library_bitmap(object::AsObject* object, std::uint16_t character_id, const LibraryBitmap& image);

// The library-pixel entry of the bitmap decoder: it brings a store that carries a library_id and
// no pixels yet up to its decoded image. While none is installed, a placed library bitmap's
// store gets transparent pixels of the image's size at once, so no reader meets a store whose
// size and pixels disagree.
using LibraryPixelsEntry = void (*)(drawing::BitmapStore& store);
void set_library_pixels_entry(LibraryPixelsEntry entry);
LibraryPixelsEntry library_pixels_entry();

}  // namespace orv::flash
