/*
 * Builds the bodies of SWF bitmap, sound and binary-data tags as byte vectors. A body carries
 * neither tag code nor length, so the caller has to wrap it. Apart from the shared JPEG tables,
 * which have no id, a body starts with the 16-bit id and then appends its fields in file order.
 * Alpha and lossless pixels arrive uncompressed and are compressed here, while image, sound and
 * binary bytes go in unchanged and unchecked.
 */
#include "support/media_writer.h"

#include <stdexcept>

#include "support/bit_writer.h"
#include "support/swf_writer.h"

namespace orv::test {

namespace {

std::vector<std::uint8_t> id_then(std::uint16_t id, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  put16(out, id);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

}  // namespace

std::vector<std::uint8_t> define_bits_data(std::uint16_t id, std::span<const std::uint8_t> jpeg) { return id_then(id, jpeg); }

std::vector<std::uint8_t> define_bits_jpeg2_data(std::uint16_t id, std::span<const std::uint8_t> image) {
  return id_then(id, image);
}

std::vector<std::uint8_t> define_bits_jpeg3_data(std::uint16_t id, std::span<const std::uint8_t> image,
                                                 std::span<const std::uint8_t> alpha) {
  std::vector<std::uint8_t> out;
  put16(out, id);
  // The image length is stored because image and alpha follow each other with no other mark
  // between them.
  put32(out, static_cast<std::uint32_t>(image.size()));
  out.insert(out.end(), image.begin(), image.end());
  // Without alpha the body ends after the image. Compressing an empty span would still append a
  // few bytes, as a zlib stream of nothing has a header and a checksum.
  if (!alpha.empty()) {
    const auto packed = zlib_compress(alpha);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

std::vector<std::uint8_t> define_bits_lossless_data(std::uint16_t id, std::uint8_t format,
                                                    std::uint16_t width, std::uint16_t height,
                                                    std::span<const std::uint8_t> pixels,
                                                    std::uint8_t color_table_size_minus_one) {
  std::vector<std::uint8_t> out;
  put16(out, id);
  out.push_back(format);
  put16(out, width);
  put16(out, height);
  // Only format 3 has this byte, so for other formats the argument is ignored. It holds the count
  // less one: 255 means 256 colours.
  if (format == 3) out.push_back(color_table_size_minus_one);
  const auto packed = zlib_compress(pixels);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

std::vector<std::uint8_t> jpeg_tables_data(std::span<const std::uint8_t> tables) {
  return std::vector<std::uint8_t>(tables.begin(), tables.end());
}

std::vector<std::uint8_t> define_sound_data(std::uint16_t id, std::uint8_t format, std::uint32_t rate, bool sixteen_bit,
                                            bool stereo, std::uint32_t sample_count, std::span<const std::uint8_t> data) {
  unsigned rate_code;
  switch (rate) {
    case 5512: rate_code = 0; break;
    case 11025: rate_code = 1; break;
    case 22050: rate_code = 2; break;
    case 44100: rate_code = 3; break;
    // The rate field has two bits, so other rates are refused, not rounded to a near one.
    default: throw std::invalid_argument("no SWF sound rate code for this rate");
  }
  std::vector<std::uint8_t> out;
  put16(out, id);
  // Format in the top four bits, then rate code, sample size and stereo. Format 2 at 44100, 16-bit
  // stereo gives 32 + 12 + 2 + 1 = 0x2F.
  out.push_back(static_cast<std::uint8_t>((format & 15) << 4 | rate_code << 2 | sixteen_bit << 1 | stereo));
  put32(out, sample_count);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> define_binary_data_data(std::uint16_t id, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  put16(out, id);
  put32(out, 0);  // reserved
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace orv::test
