/*
 * Turns a parsed SWF into an AssetLibrary and holds the process-wide current one. Building reads
 * the main timeline first, then walks the tags once to store definitions by id and gather colour,
 * JPEG tables, class links and scenes, and last makes the id-sorted list. Loading publishes the
 * finished library through an atomic pointer that readers load without the lock. The lock guards
 * the list that owns installed libraries, so a replaced or reset one stays allocated.
 */
#include "runtime/flash/asset_library.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "absl/strings/string_view.h"
#include "runtime/flash/asset_library_entries.h"
#include "runtime/flash/player.h"
#include "swf/tag_records.h"
#include "swf/tags_bitmap.h"
#include "swf/tags_timeline.h"
#include "swf/text.h"

namespace orv::flash {

namespace {

struct LibraryState {
  std::atomic<const AssetLibrary*> current{nullptr};
  std::mutex retired_lock;
  std::vector<std::unique_ptr<AssetLibrary>> retired;  // kept: clips may point into them
};

LibraryState& state() {
  static auto* s = new LibraryState();  // never destroyed: read from threads outliving main
  return *s;
}

std::string tag_error(const swf::Tag& tag, std::string_view message) {
  return swf::concat("asset library: tag ", tag.code, " at offset ", tag.offset, ": ", message);
}

}  // namespace

std::expected<std::unique_ptr<AssetLibrary>, std::string> build_asset_library(const swf::SwfFile& swf) {
  auto lib = std::make_unique<AssetLibrary>();
  const swf::SwfHeader& h = swf.header;
  const std::uint8_t version = h.version;
  // One budget covers the main timeline and the sprites read below, so they share its 256 MiB
  // instead of having that much each.
  TimelineBudget budget;
  auto main = build_timeline(swf.data, swf.tags, h.frame_count, version, budget);
  if (!main) return std::unexpected("asset library: main timeline: " + main.error());
  lib->main_timeline = std::move(*main);
  // The frame rectangle is in twips, 20 to a pixel: x from 0 to 11000 gives a width of 550.
  // Widening to double before subtracting keeps extreme bounds from overflowing an integer.
  lib->stage_width = (static_cast<double>(h.frame_size.x_max) - h.frame_size.x_min) / 20.0;
  lib->stage_height = (static_cast<double>(h.frame_size.y_max) - h.frame_size.y_min) / 20.0;
  // The header holds the rate in steps of 1/256, so 6144 means 24 frames per second.
  lib->frame_rate = h.frame_rate / 256.0;
  lib->swf_version = version;

  // Room for every definition at once: the map never rehashes its large entries while filling.
  lib->entries.reserve(static_cast<std::size_t>(
      std::count_if(swf.tags.begin(), swf.tags.end(), [](const swf::Tag& t) { return defines_library_entry(t.code); })));
  for (const swf::Tag& tag : swf.tags) {
    const auto data = swf.tag_data(tag);
    auto read = read_library_entry(swf, tag, budget);
    if (!read) return std::unexpected(tag_error(tag, read.error()));
    if (*read) {
      LibraryEntry& entry = **read;
      // The font must be listed before the entry is moved into the map below. When a font id
      // repeats, fonts keeps a listing for both tags while the map keeps just the later entry.
      if (const auto* font = std::get_if<swf::FontDefinition>(&entry.record))
        lib->fonts.push_back({decode_swf_text(font->name, version), font->bold(), font->italic(), font->id});
      const std::uint16_t id = entry.id;
      lib->entries.insert_or_assign(id, std::move(entry));
      continue;
    }
    switch (tag.code) {
      case swf::tag_code::set_background_color: {
        auto color = swf::parse_set_background_color(data);
        if (!color) return std::unexpected(tag_error(tag, color.error()));
        lib->background_color = *color;
        break;
      }
      case swf::tag_code::jpeg_tables:
        lib->jpeg_tables = swf::parse_jpeg_tables(data);
        break;
      case swf::tag_code::symbol_class: {
        auto links = swf::parse_symbol_class(data);
        if (!links) return std::unexpected(tag_error(tag, links.error()));
        for (const swf::SymbolLink& link : *links) {
          std::string name = symbol_class_name(decode_swf_text(link.name, version));
          // A later link for the same character or the same name replaces the earlier one, in each
          // map on its own. The name is copied here because the next line moves it away.
          lib->class_names_by_id[link.character_id] = name;
          lib->ids_by_class_name[std::move(name)] = link.character_id;
        }
        break;
      }
      case swf::tag_code::define_scene_and_frame_label_data: {
        auto scenes = swf::parse_scene_and_frame_label_data(data);
        if (!scenes) return std::unexpected(tag_error(tag, scenes.error()));
        Timeline& main_timeline = lib->main_timeline;
        // The tag counts frames from zero and Timeline from 1, so a scene at frame 0 is stored as
        // 1.
        for (const auto& s : scenes->scenes)
          main_timeline.scenes.push_back({decode_swf_text(s.name, version), static_cast<std::uint16_t>(s.frame + 1)});
        // FrameLabel tags take precedence; otherwise the first tag with labels gives them.
        if (main_timeline.labels.empty()) {
          for (const auto& l : scenes->labels)
            main_timeline.labels.push_back({decode_swf_text(l.name, version), static_cast<std::uint16_t>(l.frame + 1)});
        }
        break;
      }
      default:
        break;
    }
  }
  lib->entries_by_id.reserve(lib->entries.size());
  // Pointers are taken only after the last insert: a flat_hash_map moves its entries when it
  // grows, so inserting after this point could leave the list dangling.
  for (const auto& [id, entry] : lib->entries) lib->entries_by_id.push_back(&entry);
  std::sort(lib->entries_by_id.begin(), lib->entries_by_id.end(),
            [](const LibraryEntry* a, const LibraryEntry* b) { return a->id < b->id; });
  return lib;
}

const LibraryEntry* AssetLibrary::entry(std::uint16_t id) const {
  auto it = entries.find(id);
  return it == entries.end() ? nullptr : &it->second;
}

const Timeline* AssetLibrary::timeline(std::uint16_t id) const {
  if (id == 0) return &main_timeline;
  const auto* sprite = record_of<std::unique_ptr<Timeline>>(id);
  return sprite == nullptr ? nullptr : sprite->get();
}

std::optional<std::uint16_t> AssetLibrary::symbol_id_for_class(std::string_view qualified_name) const {
  // The map's transparent hash takes absl's own string view.
  const auto it = ids_by_class_name.find(absl::string_view(qualified_name.data(), qualified_name.size()));
  return it == ids_by_class_name.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
}

std::expected<void, std::string> load_asset_library(const swf::SwfFile& swf) {
  auto lib = build_asset_library(swf);
  if (!lib) return std::unexpected(std::move(lib.error()));
  LibraryState& s = state();
  // The build ran without the lock, and a failed one returned before touching the state. The
  // release store pairs with the acquire load in asset_library(), so a thread that sees the
  // pointer also sees the filled library. Moving the unique_ptr into retired does not change the
  // object's address.
  std::lock_guard lock(s.retired_lock);
  s.current.store(lib->get(), std::memory_order_release);
  s.retired.push_back(std::move(*lib));
  return {};
}

const AssetLibrary& asset_library() {
  const AssetLibrary* lib = state().current.load(std::memory_order_acquire);
  if (lib == nullptr) display_fatal("asset library not loaded");
  return *lib;
}

bool asset_library_loaded() { return state().current.load(std::memory_order_acquire) != nullptr; }

void reset_asset_library() { state().current.store(nullptr, std::memory_order_release); }

}  // namespace orv::flash
