#pragma once

// The AssetLibrary: what the SWF defines outside its ActionScript (stage size, frame rate,
// background, symbol links, the main timeline and the library's characters by id), built once
// at boot and read-only afterwards, so any thread reads it without a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "swf/swf_file.h"
#include "swf/tags_bitmap.h"
#include "swf/tags_edit_text.h"
#include "swf/tags_font.h"
#include "swf/tags_morph_shape.h"
#include "swf/tags_place_object.h"
#include "swf/tags_shape.h"
#include "swf/tags_sound.h"
#include "swf/tags_text.h"

namespace orv::flash {

// The parts of a placement that few records carry, kept out of line: records carried forward by
// a modification share them until a tag changes one.
struct PlacementExtras {
  std::array<double, 8> color_transform{1, 1, 1, 1, 0, 0, 0, 0};  // r, g, b, a multipliers, then offsets
  std::optional<std::string> name;                                // UTF-8
  std::shared_ptr<const std::vector<swf::SwfFilter>> filters;     // none when null
};

// The state of one depth in one frame of a timeline. Timelines hold one per place tag, so the
// record stays small and trivially copyable: the matrix in its file form, converted when read,
// and the rarer parts behind one pointer.
struct PlacementRecord {
  swf::Matrix file_matrix;                   // as the tag stores it
  const PlacementExtras* extras = nullptr;   // null: identity colour, no name, no filters
  std::uint16_t depth = 0;
  std::uint16_t character_id = 0;
  std::uint16_t placed_frame = 0;  // zero-based frame of the placement
  std::uint16_t clip_depth = 0;
  std::uint16_t ratio = 0;
  std::uint8_t blend_mode = 0;  // 0 normal ... 13 hardlight
  bool visible = true;
  bool cache_as_bitmap = false;

  // a, b, c, d, tx, ty in pixels.
  std::array<double, 6> matrix() const {
    const swf::Matrix& m = file_matrix;
    return {m.scale_x / 65536.0,     m.rotate_skew0 / 65536.0, m.rotate_skew1 / 65536.0,
            m.scale_y / 65536.0,     m.translate_x / 20.0,     m.translate_y / 20.0};
  }
  const std::array<double, 8>& color_transform() const { return (extras ? *extras : kNoExtras).color_transform; }
  const std::optional<std::string>& name() const { return (extras ? *extras : kNoExtras).name; }
  const std::shared_ptr<const std::vector<swf::SwfFilter>>& filters() const {
    return (extras ? *extras : kNoExtras).filters;
  }

  static const PlacementExtras kNoExtras;
};

struct FrameLabel {
  std::string name;     // UTF-8
  std::uint16_t frame;  // 1-based
  bool operator==(const FrameLabel&) const = default;
};

// One frame: every depth present, in increasing depth order. Frames share their records, and
// frames of an unchanged state share one index list.
class TimelineFrame {
 public:
  TimelineFrame() = default;
  TimelineFrame(std::span<const std::uint32_t> indices, const std::vector<PlacementRecord>* records)
      : indices_(indices), records_(records) {}

  std::size_t size() const { return indices_.size(); }
  const PlacementRecord& operator[](std::size_t i) const { return (*records_)[indices_[i]]; }
  // The record at a depth, by binary search; null when the depth is empty.
  const PlacementRecord* find(std::uint16_t depth) const;

 private:
  std::span<const std::uint32_t> indices_;
  const std::vector<PlacementRecord>* records_ = nullptr;
};

// Where one frame's record indices lie in its timeline's index pool.
struct FrameIndices {
  std::uint32_t begin = 0;
  std::uint32_t count = 0;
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
  TimelineFrame frame(std::uint16_t frame) const {
    const FrameIndices f = frames[frame - 1];
    return {std::span<const std::uint32_t>(frame_indices).subspan(f.begin, f.count), records.get()};
  }

  std::unique_ptr<std::vector<PlacementRecord>> records = std::make_unique<std::vector<PlacementRecord>>();
  // What the records' extras point at; a deque, so growing it moves none.
  std::unique_ptr<std::deque<PlacementExtras>> extras = std::make_unique<std::deque<PlacementExtras>>();
  // The index lists of the distinct states, one after another; indices into records.
  std::vector<std::uint32_t> frame_indices;
  std::vector<FrameIndices> frames;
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

// A bitmap character: the JPEG form (DefineBits, DefineBitsJPEG2 and 3) with the size its
// image header gives, or the lossless record with the record's size. Nothing is decoded here.
struct LibraryBitmap {
  std::variant<swf::JpegBitmap, swf::LosslessBitmap> record;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  const swf::JpegBitmap* jpeg() const { return std::get_if<swf::JpegBitmap>(&record); }
  const swf::LosslessBitmap* lossless() const { return std::get_if<swf::LosslessBitmap>(&record); }
};

// A character of the library with its parsed record. Records refer into the SWF's data.
struct LibraryEntry {
  using Record = std::variant<std::monostate,  // binary data: the kind alone
                              swf::ShapeDefinition, swf::MorphShapeDefinition, std::unique_ptr<Timeline>,
                              LibraryBitmap, swf::EditTextDefinition, swf::StaticTextDefinition,
                              swf::FontDefinition, swf::SoundDefinition>;

  LibraryEntryKind kind = LibraryEntryKind::binary_data;
  std::uint16_t id = 0;
  Record record;
};

// One font definition of the SWF, in tag order.
struct FontListing {
  std::string name;  // UTF-8
  bool bold = false;
  bool italic = false;
  std::uint16_t id = 0;
  bool operator==(const FontListing&) const = default;
};

// What text layout and drawing read of a font, in the font's own units.
struct FontRecord {
  std::uint16_t id = 0;
  double em_square = 1024;  // 1024 for DefineFont2, 20480 for DefineFont3
  double ascent = 0;
  double descent = 0;
  std::vector<double> advances;                                     // one per glyph
  absl::flat_hash_map<std::uint16_t, std::uint32_t> glyph_of_code;  // UTF-16 code unit to glyph index

  std::optional<std::uint32_t> glyph(std::uint16_t code) const {
    const auto it = glyph_of_code.find(code);
    return it == glyph_of_code.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  }
};

struct AssetLibrary {
  AssetLibrary() = default;
  AssetLibrary(const AssetLibrary&) = delete;
  AssetLibrary& operator=(const AssetLibrary&) = delete;

  Timeline main_timeline;  // character id 0
  absl::flat_hash_map<std::uint16_t, LibraryEntry> entries;
  std::vector<const LibraryEntry*> entries_by_id;  // ascending character id
  std::unordered_map<std::uint16_t, std::string> class_names_by_id;  // "a.b::C"
  absl::flat_hash_map<std::string, std::uint16_t> ids_by_class_name;  // looked up by string_view
  std::vector<FontListing> fonts;                                     // DefineFont2 and 3, in tag order
  std::optional<std::span<const std::uint8_t>> jpeg_tables;           // of the last JPEGTables tag
  double stage_width = 0;   // pixels
  double stage_height = 0;  // pixels
  double frame_rate = 0;    // frames per second
  std::uint32_t background_color = 0xFFFFFF;
  std::uint8_t swf_version = 0;

  const LibraryEntry* entry(std::uint16_t id) const;
  // The main timeline for id 0, else the sprite of that id; null for anything else.
  const Timeline* timeline(std::uint16_t id) const;
  // The record of a character of that kind; null for a missing id or another kind.
  const swf::ShapeDefinition* shape(std::uint16_t id) const { return record_of<swf::ShapeDefinition>(id); }
  const swf::MorphShapeDefinition* morph_shape(std::uint16_t id) const { return record_of<swf::MorphShapeDefinition>(id); }
  const LibraryBitmap* bitmap(std::uint16_t id) const { return record_of<LibraryBitmap>(id); }
  const swf::EditTextDefinition* edit_text(std::uint16_t id) const { return record_of<swf::EditTextDefinition>(id); }
  const swf::StaticTextDefinition* static_text(std::uint16_t id) const { return record_of<swf::StaticTextDefinition>(id); }
  const swf::FontDefinition* font(std::uint16_t id) const { return record_of<swf::FontDefinition>(id); }
  const swf::SoundDefinition* sound(std::uint16_t id) const { return record_of<swf::SoundDefinition>(id); }

  // Every character, in ascending id.
  template <typename F>
  void for_each_entry(F&& visit) const {
    for (const LibraryEntry* e : entries_by_id) visit(*e);
  }

  // The character linked to a class ("a.b::C", or "Main" without a package).
  std::optional<std::uint16_t> symbol_id_for_class(std::string_view qualified_name) const;

  // The font record of a font character; null for any other id. The first call (or
  // prepare_all_fonts) builds the records of every font once; later calls only read, from any
  // thread.
  const FontRecord* font_data(std::uint16_t id) const {
    if (!fonts_ready_.load(std::memory_order_acquire)) prepare_all_fonts();
    // Open addressing over a table at most a quarter full, so the first slot mostly answers. An
    // empty slot holds id 0 and no record: it ends the probe, and answers id 0 with null.
    const std::size_t mask = font_slots_.size() - 1;
    for (std::size_t i = font_slot_of(id);; i = (i + 1) & mask) {
      const FontSlot& slot = font_slots_[i];
      if (slot.id == id) return slot.record;
      if (slot.record == nullptr) return nullptr;
    }
  }
  // Builds the font records of every font, once per library; the renderers call it before
  // their first frame.
  void prepare_all_fonts() const;

 private:
  template <typename T>
  const T* record_of(std::uint16_t id) const {
    const LibraryEntry* e = entry(id);
    return e == nullptr ? nullptr : std::get_if<T>(&e->record);
  }

  mutable std::once_flag fonts_once_;
  mutable std::atomic<bool> fonts_ready_{false};
  struct FontSlot {
    std::uint16_t id = 0;
    const FontRecord* record = nullptr;  // null: an empty slot
  };
  std::size_t font_slot_of(std::uint16_t id) const { return (std::uint32_t{id} * 0x9E3779B1u) >> font_shift_; }

  mutable std::vector<FontRecord> font_records_;  // one per font character, in id order
  mutable std::vector<FontSlot> font_slots_;      // a power of two of them, filled by prepare_all_fonts
  mutable unsigned font_shift_ = 32;              // 32 minus log2 of the slot count
};

// Builds the library of a parsed SWF without installing it. The SwfFile must outlive it.
std::expected<std::unique_ptr<AssetLibrary>, std::string> build_asset_library(const swf::SwfFile& swf);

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

// Applies the fields the tag carries to the record; changed colour, name or filters go to a new
// entry of `extras`, which the record then points at.
void convert_place_object(PlacementRecord& record, const swf::PlaceObjectTag& tag, std::uint8_t swf_version,
                          std::deque<PlacementExtras>& extras);

// A SymbolClass name with its package split off at the last ".": "a.b.C" becomes "a.b::C".
std::string symbol_class_name(std::string_view decoded);

// SWF 6 and later: UTF-8; earlier: windows-1252. Invalid sequences become U+FFFD. UTF-8 result.
std::string decode_swf_text(std::string_view bytes, std::uint8_t swf_version);

// The installed library's font records, built once (see AssetLibrary::font_data).
const FontRecord* font_data(std::uint16_t id);
void prepare_all_fonts();

}  // namespace orv::flash
