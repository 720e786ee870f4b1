#pragma once

#include <cstdint>
#include <memory>

#include "runtime/render/shape.h"

// Process-wide caches of converted shapes and glyphs, keyed by character id. A lock is held only
// to look up or insert (shared to look up); two threads may convert one key at once and the
// first stored result wins. Each thread also keeps the entries it has looked up, which never
// change. Misses are not remembered. Both stop the program with "asset library not loaded" before
// a library is installed.
namespace orv::render {

using SharedShape = std::shared_ptr<const RenderShape>;

// None for an id that is absent or no shape character.
SharedShape shape_for_character(std::uint16_t id);
// None for an id that is no font or a glyph index not below its glyph count.
SharedShape glyph_shape(std::uint16_t font_id, std::uint32_t glyph_index);

// The same shapes without a count taken: a stored entry lives as long as the process, so the
// drawing threads can hold it by address without touching its shared count.
const RenderShape* cached_shape_for_character(std::uint16_t id);
const RenderShape* cached_glyph_shape(std::uint16_t font_id, std::uint32_t glyph_index);
// The shape this thread has already found by cached_shape_for_character, else null; converts
// and locks nothing.
const RenderShape* seen_shape_for_character(std::uint16_t id) noexcept;

// The mouse's point-in-shape test at a local point in the shape's own pixels; an id that is no
// shape is not hit. Runs no game code.
bool shape_hit(std::uint16_t id, double x, double y);

// Answers the display list's hit tests on library shapes with shape_hit.
void install_shape_probes();

}  // namespace orv::render
