/*
 * Encodes premultiplied pictures as PNG and checks the result from two sides. Most tests decode
 * the bytes with libpng and compare them with straight colours computed here; the zero-height test
 * walks the chunks itself and checks their lengths, CRCs and contents with zlib. Pixels go in as
 * words with alpha in the top byte and must come out as the bytes red, green, blue and alpha.
 */
#include "runtime/render/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "runtime/render/unpremultiply.h"
#include "support/png_codec.h"

namespace orv::render {
namespace {

// A premultiplied picture: random alpha, each colour channel at most its alpha.
std::vector<std::uint32_t> random_picture(std::size_t count, std::mt19937& rng) {
  std::vector<std::uint32_t> p(count);
  for (auto& px : p) {
    // A quarter of the pixels is made opaque on purpose, since those take the branch that leaves
    // colours unchanged.
    const std::uint32_t a = rng() % 4 == 0 ? 255 : rng() % 256;
    const auto c = [&] { return a == 0 ? 0u : static_cast<std::uint32_t>(rng() % (a + 1)); };
    px = a << 24 | c() << 16 | c() << 8 | c();
  }
  return p;
}

// The straight channel, written out from the rule: alpha 255 as it is, else the table.
std::uint8_t straight(std::uint32_t c, std::uint32_t a) {
  if (a == 255) return static_cast<std::uint8_t>(c);
  // The table holds factors scaled by 65536; adding 0x8000, half of that, makes the shift round to
  // the nearest value.
  const std::uint64_t v = (static_cast<std::uint64_t>(c) * unpremultiply_table[a] + 0x8000) >> 16;
  // Rounding, or a colour above its alpha, could pass 255, and the cast alone would wrap it round.
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

TEST(WritePng, LibpngReadsRandomPicturesBack) {
  std::mt19937 rng(7);
  // The sizes include a single pixel, a single column and rows much longer than the picture is
  // high.
  for (const auto& [w, h] : {std::pair{1u, 1u}, {7u, 5u}, {64u, 33u}, {300u, 2u}, {1u, 90u}}) {
    const std::vector<std::uint32_t> picture = random_picture(std::size_t{w} * h, rng);
    auto read = test::libpng_read(write_png(picture, w, h));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->width, w);
    EXPECT_EQ(read->height, h);
    EXPECT_EQ(read->bit_depth, 8);
    // Colour type 6 is red, green, blue and alpha.
    EXPECT_EQ(read->color_type, 6);
    EXPECT_FALSE(read->interlaced);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      const std::uint32_t p = picture[i];
      const std::uint32_t a = p >> 24;
      const std::uint8_t want[4] = {straight((p >> 16) & 255, a), straight((p >> 8) & 255, a), straight(p & 255, a),
                                    static_cast<std::uint8_t>(a)};
      for (int c = 0; c < 4; ++c) ASSERT_EQ(read->rgba[4 * i + c], want[c]) << w << "x" << h << " pixel " << i;
    }
  }
}

// Fixed rows that do not depend on the helper above. A red of 0x80 under alpha 0x80 is full red,
// so it becomes 0xFF, and 0x01 under alpha 0x01 does likewise.
TEST(WritePng, StraightBytesOfTheRule) {
  const struct {
    std::uint32_t pixel;
    std::uint8_t r, g, b, a;
  } rows[] = {
      {0x80800000, 0xFF, 0x00, 0x00, 0x80},  // half-transparent red
      {0x00000000, 0x00, 0x00, 0x00, 0x00},  // transparent
      {0xFF123456, 0x12, 0x34, 0x56, 0xFF},  // opaque: unchanged
      {0x01010101, 0xFF, 0xFF, 0xFF, 0x01},
  };
  for (const auto& r : rows) {
    const std::uint32_t px[1] = {r.pixel};
    auto read = test::libpng_read(write_png(px, 1, 1));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->rgba, (std::vector<std::uint8_t>{r.r, r.g, r.b, r.a})) << std::hex << r.pixel;
  }
}

TEST(WritePng, EveryChunkCrcIsChecked) {
  std::mt19937 rng(3);
  const std::vector<std::uint32_t> picture = random_picture(16 * 16, rng);
  std::vector<std::uint8_t> png = write_png(picture, 16, 16);
  // The untouched file must read first; otherwise the failure below would prove nothing about the
  // CRC.
  ASSERT_TRUE(test::libpng_read(png));
  // The last byte of the IEND chunk's CRC.
  png.back() ^= 1;
  EXPECT_FALSE(test::libpng_read(png));
}

// PNG stores its numbers with the highest byte first. The bytes are widened before the shift, so
// that one of 0x80 or more does not reach the sign bit of an int.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

TEST(WritePng, HeightZeroHasTheChunkLayout) {
  const std::vector<std::uint8_t> png = write_png({}, 5, 0);
  const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  ASSERT_GE(png.size(), 8u);
  EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
  struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
  };
  std::vector<Chunk> chunks;
  // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC, so 12 + length in all. The
  // loop ends when fewer than 12 bytes are left.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(&png[at]);
    // Checked before the data is touched, so a wrong length cannot lead the reads past the end.
    ASSERT_LE(at + 12 + length, png.size());
    const std::uint8_t* type = &png[at + 4];
    // The CRC covers the type and the data but not the length field, hence 4 + length bytes from
    // the type on.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), type, 4 + length));
    EXPECT_EQ(be32(type + 4 + length), crc);
    chunks.push_back({std::string(type, type + 4), std::vector<std::uint8_t>(type + 4, type + 4 + length)});
    at += 12 + length;
  }
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  // Width 5, height 0, 8 bits per channel and colour type 6, then zeros for compression, filter
  // and interlace.
  EXPECT_EQ(chunks[0].data, (std::vector<std::uint8_t>{0, 0, 0, 5, 0, 0, 0, 0, 8, 6, 0, 0, 0}));
  EXPECT_EQ(chunks[1].type, "IDAT");
  // A zlib stream of no bytes.
  std::uint8_t out[4];
  // Holds the room in out on entry and the number of bytes produced on return.
  uLongf out_length = sizeof out;
  EXPECT_EQ(uncompress(out, &out_length, chunks[1].data.data(), chunks[1].data.size()), Z_OK);
  EXPECT_EQ(out_length, 0u);
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());
}

TEST(WritePngDeathTest, AShortPictureStops) {
  // 4 x 4 needs 16 pixels, so the last one is missing.
  const std::vector<std::uint32_t> picture(15);
  EXPECT_DEATH(write_png(picture, 4, 4), "index out of range");
}

}  // namespace
}  // namespace orv::render
