#pragma once

// Writer of a PlaceObject3 filter list (the count byte and the records) from the reader's
// filter records, for PlaceSpec::filters.

#include <cstdint>
#include <span>
#include <vector>

#include "swf/tags_place_object.h"

namespace orv::test {

// Gradient glows and bevels get two stops, `color` at ratio 0 and `second_color` at 255; a
// convolution gets a 3 × 3 identity matrix. Their other fields are written as given.
std::vector<std::uint8_t> filter_list_data(std::span<const swf::SwfFilter> filters);

}  // namespace orv::test
