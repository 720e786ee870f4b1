#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/asset_library_budget.h"
#include "swf/tags_timeline.h"
#include "swf/text.h"

namespace orv::flash {

namespace {

constexpr std::uint32_t kMaxFrames = 65535;
static_assert(sizeof(FrameIndices) == 8);

// SWF blend values 0..14 as blend-mode numbers; 1 is "normal" too.
std::uint8_t blend_mode_number(std::uint8_t swf_value) {
  if (swf_value <= 1 || swf_value > 14) return 0;
  return static_cast<std::uint8_t>(swf_value - 1);
}

std::string tag_error(const swf::Tag& tag, std::string_view message) {
  return swf::concat("tag ", tag.code, " at offset ", tag.offset, ": ", message);
}

// The depths of the state being built, in increasing order, each with its record's index. A
// timeline holds few depths at a time, so a sorted list beats a tree.
struct WorkingDepths {
  std::vector<std::pair<std::uint16_t, std::uint32_t>> entries;

  auto position(std::uint16_t depth) {
    return std::lower_bound(entries.begin(), entries.end(), depth,
                            [](const auto& e, std::uint16_t d) { return e.first < d; });
  }
  // position(depth), trying first the entry at HINT: tags of one frame mostly walk the depths in
  // order, so the entry after the last one changed is the likeliest.
  auto position(std::uint16_t depth, std::size_t hint) {
    if (hint < entries.size() && entries[hint].first == depth) return entries.begin() + static_cast<std::ptrdiff_t>(hint);
    return position(depth);
  }
  bool erase(std::uint16_t depth) {
    auto it = position(depth);
    if (it == entries.end() || it->first != depth) return false;
    entries.erase(it);
    return true;
  }
};

}  // namespace

const PlacementRecord* TimelineFrame::find(std::uint16_t depth) const {
  auto it = std::lower_bound(indices_.begin(), indices_.end(), depth,
                             [this](std::uint32_t index, std::uint16_t d) { return (*records_)[index].depth < d; });
  if (it == indices_.end() || (*records_)[*it].depth != depth) return nullptr;
  return &(*records_)[*it];
}

const PlacementExtras PlacementRecord::kNoExtras{};

void convert_place_object(PlacementRecord& record, const swf::PlaceObjectTag& tag, std::uint8_t swf_version,
                          std::deque<PlacementExtras>& extras) {
  if (tag.matrix) record.file_matrix = *tag.matrix;
  if (tag.color_transform || tag.name || tag.filters) {
    PlacementExtras& e = extras.emplace_back(record.extras ? *record.extras : PlacementRecord::kNoExtras);
    if (tag.color_transform) {
      const swf::ColorTransform& c = *tag.color_transform;
      for (int i = 0; i < 4; ++i) {
        e.color_transform[i] = c.mult[i] / 256.0;
        e.color_transform[4 + i] = c.add[i];
      }
    }
    if (tag.name) e.name = decode_swf_text(*tag.name, swf_version);
    if (tag.filters) e.filters = std::make_shared<const std::vector<swf::SwfFilter>>(*tag.filters);
    record.extras = &e;
  }
  if (tag.ratio) record.ratio = *tag.ratio;
  if (tag.clip_depth) record.clip_depth = *tag.clip_depth;
  if (tag.blend_mode) record.blend_mode = blend_mode_number(*tag.blend_mode);
  if (tag.cache_as_bitmap) record.cache_as_bitmap = *tag.cache_as_bitmap;
  if (tag.visible) record.visible = *tag.visible;
}

namespace {

bool is_place_tag(std::uint16_t code) {
  return code == swf::tag_code::place_object || code == swf::tag_code::place_object2 || code == swf::tag_code::place_object3;
}

// The frames of a tag sequence: for_each_tag(step) gives step each tag in order until step
// returns false. PLACE_TAGS and SHOW_FRAMES are the sequence's counts of those tags.
template <typename ForEachTag>
std::expected<Timeline, std::string> build_timeline_from(std::span<const std::uint8_t> file_data, ForEachTag&& for_each_tag,
                                                         std::size_t place_tags, std::size_t show_frames,
                                                         std::uint16_t frame_count, std::uint8_t swf_version,
                                                         TimelineBudget& budget) {
  Timeline timeline;
  std::vector<PlacementRecord>& records = *timeline.records;
  // One record per place tag at most: reserved up front so the pool never moves its records.
  if (!budget.take(place_tags * sizeof(PlacementRecord))) return std::unexpected("timeline too large");
  records.reserve(place_tags);
  // The frames the loop below stores: the shown ones up to the 16-bit limit, padded to the count.
  timeline.frames.reserve(std::max<std::size_t>(std::min<std::size_t>(show_frames, kMaxFrames), frame_count));
  WorkingDepths working;
  FrameIndices last_state;
  bool changed = true;

  // Frames of an unchanged state share one index list.
  auto snapshot = [&]() -> bool {
    if (changed || timeline.frames.empty()) {
      if (!budget.take(working.entries.size() * sizeof(std::uint32_t))) return false;
      // The budget bounds the pool far below 2^32 entries.
      last_state = {static_cast<std::uint32_t>(timeline.frame_indices.size()),
                    static_cast<std::uint32_t>(working.entries.size())};
      const std::size_t first = timeline.frame_indices.size();
      timeline.frame_indices.resize(first + working.entries.size());
      std::uint32_t* out = timeline.frame_indices.data() + first;
      for (const auto& [depth, index] : working.entries) *out++ = index;
      changed = false;
    }
    if (!budget.take(sizeof last_state)) return false;
    timeline.frames.push_back(last_state);
    return true;
  };
  constexpr std::string_view too_large = "timeline too large";  // a string only on the error path
  swf::PlaceObjectTag place;  // reused: every parse sets or resets each field
  std::string error;

  // The commonest place tag, a PlaceObject2 with no more than a character and a matrix, read
  // straight from the file: the matrix is cut from the bytes that follow in the file and its
  // length checked against the tag's. False, with nothing changed but the depth hint, for any
  // other tag and for a tag too short for its fields, which the full parser then reads and reports.
  std::size_t next_slot = 0;  // where place_plain looks first for its depth
  auto place_plain = [&](const swf::Tag& tag, std::uint16_t frame) -> bool {
    const std::uint32_t length = tag.length;
    if (length < 3) return false;
    const std::uint8_t* d = file_data.data() + tag.offset;
    const std::uint8_t flags = d[0];
    if ((flags & ~0x07) != 0) return false;
    const auto depth = static_cast<std::uint16_t>(d[1] | d[2] << 8);
    std::size_t at_byte = 3;
    std::uint16_t character = 0;
    const bool has_character = flags & 0x02;
    if (has_character) {
      if (length < 5) return false;
      character = static_cast<std::uint16_t>(d[3] | d[4] << 8);
      at_byte = 5;
    }
    const bool has_matrix = flags & 0x04;
    const std::size_t have = file_data.size() - tag.offset - at_byte;
    const auto slot = working.position(depth, next_slot);
    const bool occupied = slot != working.entries.end() && slot->first == depth;
    next_slot = static_cast<std::size_t>(slot - working.entries.begin()) + 1;
    if (next_slot >= working.entries.size() + !occupied) next_slot = 0;  // after the last depth, the first
    if (!has_character && !occupied) {  // a modification of an empty depth: checked, then ignored
      if (!has_matrix) return true;
      swf::Matrix matrix;
      const std::size_t used = swf::read_matrix_bytes(d + at_byte, have, matrix);
      return used != 0 && used <= length - at_byte;
    }
    // A modification, and a replacement of an occupied depth, start from the depth's record.
    // The record is built where it is stored: a copy on the stack, written field by field, would
    // be read back in wide loads that must wait for those narrow stores.
    const auto index = static_cast<std::uint32_t>(records.size());
    if (occupied && (!has_character || (flags & 0x01)))
      records.push_back(records[slot->second]);
    else
      records.push_back(PlacementRecord{});
    PlacementRecord& record = records.back();
    if (has_matrix) {
      record.file_matrix = swf::Matrix{};
      const std::size_t used = swf::read_matrix_bytes(d + at_byte, have, record.file_matrix);
      if (used == 0 || used > length - at_byte) {
        records.pop_back();
        return false;
      }
    }
    if (has_character) {
      record.depth = depth;
      record.character_id = character;
      record.placed_frame = frame;
    }
    if (occupied)
      slot->second = index;
    else
      working.entries.insert(slot, {depth, index});
    changed = true;
    return true;
  };

  auto step = [&](const swf::Tag& tag) -> bool {
    const auto data = file_data.subspan(tag.offset, tag.length);
    const auto frame = static_cast<std::uint16_t>(timeline.frames.size());
    if (tag.code == swf::tag_code::place_object2 && place_plain(tag, frame)) return true;
    switch (tag.code) {
      case swf::tag_code::place_object:
      case swf::tag_code::place_object2:
      case swf::tag_code::place_object3: {
        if (auto parsed = swf::parse_place_object(tag.code, data, place); !parsed) {
          error = tag_error(tag, parsed.error());
          return false;
        }
        const auto slot = working.position(place.depth);
        const std::uint32_t* at = slot != working.entries.end() && slot->first == place.depth ? &slot->second : nullptr;
        if (place.action == swf::PlaceAction::modify && at == nullptr) break;
        if ((place.filters && !budget.take(place.filters->size() * sizeof(swf::SwfFilter))) ||
            ((place.color_transform || place.name || place.filters) && !budget.take(sizeof(PlacementExtras)))) {
          error = too_large;
          return false;
        }
        // A modification, and a replacement of an occupied depth, start from the depth's record.
        PlacementRecord& record =
            place.action != swf::PlaceAction::place && at != nullptr ? records.emplace_back(records[*at]) : records.emplace_back();
        if (place.action != swf::PlaceAction::modify) {
          record.depth = place.depth;
          record.character_id = *place.character_id;
          record.placed_frame = frame;
        }
        convert_place_object(record, place, swf_version, *timeline.extras);
        const auto index = static_cast<std::uint32_t>(records.size() - 1);
        if (at != nullptr)
          slot->second = index;
        else
          working.entries.insert(slot, {place.depth, index});
        changed = true;
        break;
      }
      case swf::tag_code::remove_object:
      case swf::tag_code::remove_object2: {
        auto depth = swf::parse_remove_object(tag.code, data);
        if (!depth) {
          error = tag_error(tag, depth.error());
          return false;
        }
        if (working.erase(*depth)) changed = true;
        break;
      }
      case swf::tag_code::frame_label: {
        auto label = swf::parse_frame_label(data);
        if (!label) {
          error = tag_error(tag, label.error());
          return false;
        }
        if (timeline.frames.size() < kMaxFrames)
          timeline.labels.push_back({decode_swf_text(*label, swf_version), static_cast<std::uint16_t>(frame + 1)});
        break;
      }
      case swf::tag_code::show_frame:
        // Frame numbers are 16-bit: frames past the last one are dropped.
        if (timeline.frames.size() < kMaxFrames && !snapshot()) {
          error = too_large;
          return false;
        }
        break;
      default:
        break;
    }
    return true;
  };
  for_each_tag(step);
  if (!error.empty()) return std::unexpected(std::move(error));
  while (timeline.frames.size() < frame_count) {
    if (!snapshot()) return std::unexpected(std::string(too_large));
  }
  return timeline;
}

}  // namespace

std::expected<Timeline, std::string> build_timeline(std::span<const std::uint8_t> file_data, std::span<const swf::Tag> tags,
                                                    std::uint16_t frame_count, std::uint8_t swf_version,
                                                    TimelineBudget& budget) {
  std::size_t place_tags = 0, show_frames = 0;
  for (const swf::Tag& tag : tags) {
    if (is_place_tag(tag.code))
      ++place_tags;
    else if (tag.code == swf::tag_code::show_frame)
      ++show_frames;
  }
  auto for_each_tag = [&](auto& step) {
    for (const swf::Tag& tag : tags)
      if (!step(tag)) return;
  };
  return build_timeline_from(file_data, for_each_tag, place_tags, show_frames, frame_count, swf_version, budget);
}

std::expected<Timeline, std::string> build_sprite_timeline(std::span<const std::uint8_t> file_data, const swf::Tag& sprite,
                                                           std::uint8_t swf_version, TimelineBudget& budget) {
  // The header as the sprite parser reads it, and the same messages.
  if (sprite.offset > file_data.size() || sprite.length > file_data.size() - sprite.offset)
    return std::unexpected("DefineSprite tag: outside the file");
  if (sprite.length < 4) return std::unexpected("DefineSprite tag: truncated header");
  const std::uint8_t* head = file_data.data() + sprite.offset;
  const auto sprite_id = static_cast<std::uint16_t>(head[0] | head[1] << 8);
  const auto frame_count = static_cast<std::uint16_t>(head[2] | head[3] << 8);
  // One walk over the headers checks them and counts what the build reserves; the build then
  // reads the tags in place, so the body is read twice and no tag list is stored.
  std::size_t place_tags = 0, show_frames = 0;
  const std::size_t begin = std::size_t{sprite.offset} + 4, end = std::size_t{sprite.offset} + sprite.length;
  auto count = swf::check_tag_list(file_data, begin, end, [&](std::uint16_t code) {
    place_tags += is_place_tag(code);
    show_frames += code == swf::tag_code::show_frame;
  });
  if (!count) return std::unexpected(swf::concat("DefineSprite ", sprite_id, ": ", count.error()));
  auto for_each_tag = [&](auto& step) { swf::for_each_checked_tag(file_data, begin, *count, step); };
  return build_timeline_from(file_data, for_each_tag, place_tags, show_frames, frame_count, swf_version, budget);
}

std::expected<Timeline, std::string> build_timeline(std::span<const std::uint8_t> file_data, std::span<const swf::Tag> tags,
                                                    std::uint16_t frame_count, std::uint8_t swf_version) {
  TimelineBudget budget;
  return build_timeline(file_data, tags, frame_count, swf_version, budget);
}

}  // namespace orv::flash
