// The library bitmap decoder on arbitrary records: byte 0 picks the kind and its flags, bytes
// 1-4 the requested size, then a lossless header or the lengths of the JPEG tables and alpha
// plane, then the data. Every call must give exactly width x height pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "runtime/drawing/bitmap_decode.h"

namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  const std::uint8_t flags = data[0];
  const std::uint32_t width = u16(data + 1) % 300, height = u16(data + 3) % 300;
  orv::drawing::BitmapRecord record;
  orv::drawing::JpegTables tables;
  if ((flags & 1) != 0) {
    orv::swf::LosslessBitmap b;
    b.version = (flags & 2) != 0 ? 2 : 1;
    b.format = data[5];
    b.width = u16(data + 6);
    b.height = u16(data + 8);
    b.color_table_size_minus_one = data[10];
    b.zlib = std::span(data + 11, size - 11);
    record = b;
  } else {
    std::span<const std::uint8_t> rest(data + 9, size - 9);
    const std::size_t table_len = std::min<std::size_t>(u16(data + 5), rest.size());
    if ((flags & 2) != 0) tables = rest.first(table_len);
    rest = rest.subspan(table_len);
    const std::size_t alpha_len = std::min<std::size_t>(u16(data + 7), rest.size());
    orv::swf::JpegBitmap b;
    b.needs_tables = (flags & 4) != 0;
    if ((flags & 8) != 0) b.alpha = rest.first(alpha_len);
    b.image = rest.subspan(alpha_len);
    record = b;
  }
  // A smaller limit than the program's keeps each run short; the limit's paths are the same.
  const orv::drawing::DecodedPixels d = orv::drawing::decode_bitmap_record(record, tables, width, height, 1 << 20);
  if (d.pixels.size() != std::size_t{width} * height) std::abort();
  return 0;
}
