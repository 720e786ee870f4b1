#pragma once

// Writers of shape and morph-shape tags, and of the outlines glyphs share with them, from the
// reader's record types: every field is written as given, bit widths are the smallest that hold
// the values.

#include <cstdint>
#include <span>
#include <vector>

#include "swf/shape_records.h"
#include "swf/tags_morph_shape.h"
#include "swf/tags_shape.h"

namespace orv::test {

// The tag code of a shape version (1 to 4).
std::uint16_t shape_code(unsigned version);

// DefineShape of `shape.version`.
std::vector<std::uint8_t> define_shape_data(const swf::ShapeDefinition& shape);
// DefineMorphShape of `morph.version`; the start and end halves of each style must be of one kind.
std::vector<std::uint8_t> define_morph_shape_data(const swf::MorphShapeDefinition& morph);

// A SHAPE: the style bits byte, the records and the end record. New style tables are written in
// `version`'s forms from `new_styles`.
void put_shape_records(std::vector<std::uint8_t>& out, std::span<const swf::ShapeRecord> records, unsigned version = 3,
                       std::span<const swf::StyleTables> new_styles = {});

// A solid colour.
swf::FillStyle solid_fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
// A two-stop opaque linear gradient from 0xRRGGBB `from` to `to` across a box of (x, y, w, h)
// pixels: the gradient square (-819.2 .. 819.2) scaled to the box's width, centred on the box.
swf::FillStyle box_linear_gradient(double x, double y, double w, double h, std::uint32_t from, std::uint32_t to);
// A rectangle (twips) filled with one solid colour, drawn clockwise with four straight edges.
swf::ShapeDefinition rect_shape(std::uint16_t id, swf::Rect rect, swf::FillStyle fill, unsigned version = 3);

// Records for building outlines.
swf::ShapeRecord move_to(std::int32_t x, std::int32_t y);
swf::ShapeRecord set_styles(std::uint16_t fill0, std::uint16_t fill1, std::uint16_t line);
swf::ShapeRecord line_by(std::int32_t dx, std::int32_t dy);
swf::ShapeRecord curve_by(std::int32_t cdx, std::int32_t cdy, std::int32_t adx, std::int32_t ady);

}  // namespace orv::test
