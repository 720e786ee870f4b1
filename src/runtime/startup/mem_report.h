#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::startup {

// The resident size in MiB from the text of /proc/self/statm: its second field (resident
// pages, an optional "+" then digits) times 4096, over 1 MiB; 0 when the text does not have it.
std::uint64_t resident_mib_from_statm(std::string_view statm);
// The same read from the running process; 0 when the file cannot be read.
std::uint64_t resident_mib();

// "[mem] TEXT: rss N MiB" on the standard error stream when SWDM_MEM_STATS is on.
void phase_mark(std::string_view text);

}  // namespace orv::startup
