/*
 * Turns filter records into the bytes of a filter list. One count byte comes first, then each
 * filter's kind byte and a body whose layout the switch picks by that kind. The helpers only
 * append to the shared output vector, so the order of the calls is the byte order of the result.
 */
#include "support/filter_writer.h"

#include <bit>

#include "support/bit_writer.h"

namespace orv::test {

namespace {

// Takes the colour as 0xRRGGBBAA and writes the high byte first: 0x11223344 goes out as 11 22 33
// 44.
void put_rgba(std::vector<std::uint8_t>& out, std::uint32_t c) {
  out.insert(out.end(), {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                         static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
}
void put_fixed(std::vector<std::uint8_t>& out, std::int32_t v) { put32(out, static_cast<std::uint32_t>(v)); }
// Keeps the float's bit pattern; a numeric cast would turn 0.5f into 0.
void put_float(std::vector<std::uint8_t>& out, float v) { put32(out, std::bit_cast<std::uint32_t>(v)); }

// Blur, angle, distance, strength and flags: the fields the shadow, bevel and gradient kinds end with.
void put_shadow_fields(std::vector<std::uint8_t>& out, const swf::SwfFilter& f) {
  put_fixed(out, f.blur_x);
  put_fixed(out, f.blur_y);
  put_fixed(out, f.angle);
  put_fixed(out, f.distance);
  put16(out, static_cast<std::uint16_t>(f.strength));
  out.push_back(f.flags);
}

}  // namespace

std::vector<std::uint8_t> filter_list_data(std::span<const swf::SwfFilter> filters) {
  using F = swf::SwfFilter;
  std::vector<std::uint8_t> out;
  // The count is a single byte, so a list can hold at most 255 filters.
  out.push_back(static_cast<std::uint8_t>(filters.size()));
  for (const F& f : filters) {
    out.push_back(f.kind);
    switch (f.kind) {
      case F::drop_shadow:
        put_rgba(out, f.color);
        put_shadow_fields(out, f);
        break;
      case F::glow:
        put_rgba(out, f.color);
        put_fixed(out, f.blur_x);
        put_fixed(out, f.blur_y);
        put16(out, static_cast<std::uint16_t>(f.strength));
        out.push_back(f.flags);
        break;
      case F::blur:
        put_fixed(out, f.blur_x);
        put_fixed(out, f.blur_y);
        out.push_back(f.flags);
        break;
      case F::bevel:
        put_rgba(out, f.color);
        put_rgba(out, f.second_color);
        put_shadow_fields(out, f);
        break;
      case F::gradient_glow:
      case F::gradient_bevel:
        // The stop count, then both colours, then both ratios: the ratios follow as a group and
        // are not paired with their colours.
        out.push_back(2);
        put_rgba(out, f.color);
        put_rgba(out, f.second_color);
        out.insert(out.end(), {0, 255});
        put_shadow_fields(out, f);
        break;
      case F::convolution:
        out.insert(out.end(), {3, 3});
        put_float(out, 1.0f);  // divisor
        put_float(out, 0.0f);  // bias
        // Index 4 is row 1, column 1, the centre of the 3 × 3 matrix.
        for (int i = 0; i < 9; ++i) put_float(out, i == 4 ? 1.0f : 0.0f);
        put_rgba(out, f.color);
        out.push_back(f.flags);
        break;
      case F::color_matrix:
        for (float v : f.matrix) put_float(out, v);
        break;
    }
  }
  return out;
}

}  // namespace orv::test
