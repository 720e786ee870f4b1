#pragma once

// The AssetLibrary: what the SWF defines outside its ActionScript (stage size, frame rate,
// background, symbol links, the main timeline and the library's characters by id), built once
// at boot and read-only afterwards, so any thread reads it without a lock.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "swf/swf_file.h"
#include "swf/tags_place_object.h"

namespace orv::flash {

// The state of one depth in one frame of a timeline.
struct PlacementRecord {
  std::array<double, 8> color_transform{1, 1, 1, 1, 0, 0, 0, 0};  // r, g, b, a multipliers, then offsets
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};                 // a, b, c, d, tx, ty in pixels
  std::optional<std::string> name;                                // UTF-8
  std::shared_ptr<const std::vector<swf::SwfFilter>> filters;     // none when null
  std::uint16_t depth = 0;
  std::uint16_t character_id = 0;
  std::uint16_t placed_frame = 0;  // zero-based frame of the placement
  std::uint16_t clip_depth = 0;
  std::uint16_t ratio = 0;
  std::uint8_t blend_mode = 0;  // 0 normal ... 13 hardlight
  bool visible = true;
  bool cache_as_bitmap = false;
};

struct FrameLabel {
  std::string name;     // UTF-8
  std::uint16_t frame;  // 1-based
  bool operator==(const FrameLabel&) const = default;
};

// One frame: every depth present, in increasing depth order. Frames share their records.
class TimelineFrame {
 public:
  TimelineFrame() = default;
  TimelineFrame(std::shared_ptr<const std::vector<std::uint32_t>> indices, const std::vector<PlacementRecord>* records)
      : indices_(std::move(indices)), records_(records) {}

  std::size_t size() const { return indices_ ? indices_->size() : 0; }
  const PlacementRecord& operator[](std::size_t i) const { return (*records_)[(*indices_)[i]]; }
  // The record at a depth, by binary search; null when the depth is empty.
  const PlacementRecord* find(std::uint16_t depth) const;

 private:
  std::shared_ptr<const std::vector<std::uint32_t>> indices_;
  const std::vector<PlacementRecord>* records_ = nullptr;
};

// The frames and labels of the main timeline or of a sprite. Not copyable: frames point into
// the record pool.
struct Timeline {
  Timeline() = default;
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;
  Timeline(Timeline&&) = default;
  Timeline& operator=(Timeline&&) = default;

  std::uint16_t frame_count() const { return static_cast<std::uint16_t>(frames.size()); }
  // frame is 1-based and must be within frame_count().
  TimelineFrame frame(std::uint16_t frame) const { return {frames[frame - 1], records.get()}; }

  std::unique_ptr<std::vector<PlacementRecord>> records = std::make_unique<std::vector<PlacementRecord>>();
  std::vector<std::shared_ptr<const std::vector<std::uint32_t>>> frames;  // indices into records
  std::vector<FrameLabel> labels;  // in tag order
  std::vector<FrameLabel> scenes;  // main timeline only: name and first frame
};

enum class LibraryEntryKind : std::uint8_t {
  shape,
  morph_shape,
  sprite,
  bitmap,
  edit_text,
  static_text,
  font,
  sound,
  binary_data,
};

// A character of the library. Only sprites carry their content so far; the parsed shape,
// text, font, bitmap and sound records join as their users land.
struct LibraryEntry {
  LibraryEntryKind kind = LibraryEntryKind::binary_data;
  std::unique_ptr<Timeline> sprite;  // sprites only
};

struct AssetLibrary {
  Timeline main_timeline;  // character id 0
  std::unordered_map<std::uint16_t, LibraryEntry> entries;
  std::unordered_map<std::uint16_t, std::string> class_names_by_id;  // "a.b::C"
  std::unordered_map<std::string, std::uint16_t> ids_by_class_name;
  double stage_width = 0;   // pixels
  double stage_height = 0;  // pixels
  double frame_rate = 0;    // frames per second
  std::uint32_t background_color = 0xFFFFFF;
  std::uint8_t swf_version = 0;

  const LibraryEntry* entry(std::uint16_t id) const;
  // The main timeline for id 0, else the sprite of that id; null for anything else.
  const Timeline* timeline(std::uint16_t id) const;
};

// Builds the library of a parsed SWF and installs it as the process-wide one. The SwfFile
// must outlive the library (records refer to its data). A tag that cannot be read is an error
// and leaves the previous library in place.
std::expected<void, std::string> load_asset_library(const swf::SwfFile& swf);

// The installed library; stops the program with "asset library not loaded" before that.
const AssetLibrary& asset_library();
bool asset_library_loaded();
// Uninstalls the library (a fresh runtime state). Libraries once installed stay allocated,
// since clips may still point at their timelines.
void reset_asset_library();

// The Timeline of a tag list: frames stored whole, padded with copies of the last state up to
// frame_count; more ShowFrame tags than declared keep their frames (up to 65535).
std::expected<Timeline, std::string> build_timeline(std::span<const std::uint8_t> file_data, std::span<const swf::Tag> tags,
                                                    std::uint16_t frame_count, std::uint8_t swf_version);

// Applies the fields the tag carries to the record.
void convert_place_object(PlacementRecord& record, const swf::PlaceObjectTag& tag, std::uint8_t swf_version);

// A SymbolClass name with its package split off at the last ".": "a.b.C" becomes "a.b::C".
std::string symbol_class_name(std::string_view decoded);

// SWF 6 and later: UTF-8; earlier: windows-1252. Invalid sequences become U+FFFD. UTF-8 result.
std::string decode_swf_text(std::string_view bytes, std::uint8_t swf_version);

}  // namespace orv::flash
