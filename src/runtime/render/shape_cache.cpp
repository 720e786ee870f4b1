#include "runtime/render/shape_cache.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_content.h"
#include "runtime/render/shape_builder.h"

namespace orv::render {

namespace {

template <typename Key>
class ShapeMap {
 public:
  // Band workers look shapes up by the thousand at once: they share the lock.
  SharedShape find(const Key& key) {
    std::shared_lock lock(mutex_);
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  // The shape stored first for the key.
  SharedShape insert(const Key& key, SharedShape shape) {
    std::lock_guard lock(mutex_);
    return map_.try_emplace(key, std::move(shape)).first->second;
  }

 private:
  std::shared_mutex mutex_;
  absl::flat_hash_map<Key, SharedShape> map_;
};

ShapeMap<std::uint16_t>& shape_map() {
  static ShapeMap<std::uint16_t>* map = new ShapeMap<std::uint16_t>;  // never destroyed: workers may outlive exit
  return *map;
}

ShapeMap<std::pair<std::uint16_t, std::uint32_t>>& glyph_map() {
  static auto* map = new ShapeMap<std::pair<std::uint16_t, std::uint32_t>>;
  return *map;
}

}  // namespace

SharedShape shape_for_character(std::uint16_t id) {
  // An entry never changes once stored, so each thread keeps the shapes it has seen: the band
  // workers of one draw then look up without touching the shared lock.
  thread_local absl::flat_hash_map<std::uint16_t, SharedShape> seen;
  if (const auto it = seen.find(id); it != seen.end()) return it->second;
  SharedShape shape = shape_map().find(id);
  if (shape == nullptr) {
    const swf::ShapeDefinition* def = flash::asset_library().shape(id);
    if (def == nullptr) return nullptr;
    shape = shape_map().insert(id, std::make_shared<const RenderShape>(convert_swf_shape(
                                       def->fill_styles, def->line_styles, def->records, def->new_styles)));
  }
  seen.emplace(id, shape);
  return shape;
}

SharedShape glyph_shape(std::uint16_t font_id, std::uint32_t glyph_index) {
  const std::pair key{font_id, glyph_index};
  thread_local absl::flat_hash_map<std::pair<std::uint16_t, std::uint32_t>, SharedShape> seen;
  if (const auto it = seen.find(key); it != seen.end()) return it->second;
  SharedShape shape = glyph_map().find(key);
  if (shape == nullptr) {
    const swf::FontDefinition* font = flash::asset_library().font(font_id);
    if (font == nullptr || glyph_index >= font->glyphs.size()) return nullptr;
    shape = glyph_map().insert(key, std::make_shared<const RenderShape>(convert_swf_glyph(font->glyphs[glyph_index])));
  }
  seen.emplace(key, shape);
  return shape;
}

namespace {

// One thread's shapes by address, a slot for every id: a walk looks one up per shape it meets,
// two loads instead of a hash probe. The slots come in pages of 256 ids, made when an id of
// theirs is first stored.
class ShapeSlots {
 public:
  ShapeSlots() = default;
  ShapeSlots(const ShapeSlots&) = delete;
  ShapeSlots& operator=(const ShapeSlots&) = delete;
  ~ShapeSlots() {
    for (const RenderShape** page : pages_) std::free(page);
  }
  const RenderShape* get(std::uint16_t id) const noexcept {
    const RenderShape* const* page = pages_[id >> 8];
    return page != nullptr ? page[id & 0xFF] : nullptr;
  }
  // Out of memory, the shape is simply not kept.
  void set(std::uint16_t id, const RenderShape* shape) noexcept {
    const RenderShape**& page = pages_[id >> 8];
    if (page == nullptr) page = static_cast<const RenderShape**>(std::calloc(256, sizeof(const RenderShape*)));
    if (page != nullptr) page[id & 0xFF] = shape;
  }

 private:
  std::array<const RenderShape**, 256> pages_{};
};

thread_local ShapeSlots t_shape_slots;

}  // namespace

const RenderShape* cached_shape_for_character(std::uint16_t id) {
  if (const RenderShape* seen = t_shape_slots.get(id)) return seen;
  const SharedShape shape = shape_for_character(id);
  if (shape == nullptr) return nullptr;
  t_shape_slots.set(id, shape.get());
  return shape.get();
}

const RenderShape* seen_shape_for_character(std::uint16_t id) noexcept { return t_shape_slots.get(id); }

const RenderShape* cached_glyph_shape(std::uint16_t font_id, std::uint32_t glyph_index) {
  const std::pair key{font_id, glyph_index};
  thread_local absl::flat_hash_map<std::pair<std::uint16_t, std::uint32_t>, const RenderShape*> seen;
  if (const auto it = seen.find(key); it != seen.end()) return it->second;
  const SharedShape shape = glyph_shape(font_id, glyph_index);
  if (shape == nullptr) return nullptr;
  seen.emplace(key, shape.get());
  return shape.get();
}

bool shape_hit(std::uint16_t id, double x, double y) {
  const SharedShape shape = shape_for_character(id);
  return shape != nullptr && shape_hit_test(*shape, x, y);
}

void install_shape_probes() { flash::display_content_probes().shape_hit = &shape_hit; }

}  // namespace orv::render
