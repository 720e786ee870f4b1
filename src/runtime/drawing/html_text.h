#pragma once

// The plain text of a field's HTML text: entities decoded, line-breaking tags turned into CRs,
// every other tag dropped. No formatting is taken from the tags.

#include <string>
#include <string_view>

namespace orv::drawing {

// UTF-8 in, UTF-8 out. An "&" or "<" that is never closed takes the rest of the input with it;
// one trailing CR is removed.
std::string html_to_text(std::string_view html);

}  // namespace orv::drawing
