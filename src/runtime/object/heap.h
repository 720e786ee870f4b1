#pragma once

// The Collector's lists and allocation accounting: every object and string is registered here when
// it is made. The Collector takes the lists for sweeping and sets the mark colour.

#include <cstdint>
#include <vector>

namespace orv::object {

struct AsObject;
struct AsString;

// Bytes counted per record, besides what its payload owns.
inline constexpr std::uint64_t kStringRecordBytes = 48;  // + 2 per unit
inline constexpr std::uint64_t kObjectRecordBytes = 104;  // + 8 per slot

struct Heap {
  std::vector<AsObject*> objects;
  std::vector<AsString*> strings;  // atoms included
  std::uint64_t alloc_bytes = 0;   // counted since the last collection
  std::uint8_t colour = 0;         // the mark colour new records get
};

// The process-wide lists; made on first use and never destroyed.
Heap& heap();

}  // namespace orv::object
