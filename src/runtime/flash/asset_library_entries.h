#pragma once

// Reading one definition tag of the SWF into its library entry, with D4's record parsers.

#include <expected>
#include <optional>
#include <string>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/asset_library_budget.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::flash {

// The entry of a definition tag; none for a tag that defines no library character. A record
// that cannot be read is an error (the parser's text).
// Whether read_library_entry makes an entry of a tag with this code.
bool defines_library_entry(std::uint16_t code);

std::expected<std::optional<LibraryEntry>, std::string> read_library_entry(const swf::SwfFile& swf, const swf::Tag& tag,
                                                                           TimelineBudget& budget);

}  // namespace orv::flash
