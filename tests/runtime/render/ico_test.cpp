/*
 * Checks that the ICO decoder finds the entry of the asked size and returns its pixels as RGBA
 * bytes. Most input is built in memory: seeded random pixels become a PNG, the PNG is wrapped as
 * an ICO, and the decoded bytes must equal the pixels put in. Unusable entries must be passed
 * over, and a file left with none must give an empty result. For the built-in icon, libpng's
 * reading is the reference.
 */
#include "runtime/render/ico.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <random>
#include <vector>

#include <zlib.h>

#include "runtime/render/program_icon.h"
#include "support/ico_writer.h"
#include "support/png_codec.h"

namespace orv::render {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes random_rgba(std::uint32_t side, std::mt19937& rng, bool opaque = false) {
  Bytes b(std::size_t{side} * side * 4);
  // The whole && test is the condition, so opaque alpha bytes take 255 without drawing from rng,
  // and one seed gives different colours with and without opaque.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = opaque && i % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng());
  return b;
}

using Entry = test::IcoEntry;
using test::make_ico;
using test::put_le;

TEST(DecodeIcoPngs, EveryFilterDecodesToLibpngsInput) {
  std::mt19937 rng(11);
  using test::PngFilter;
  for (PngFilter f : {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::average, PngFilter::paeth}) {
    const Bytes rgba = random_rgba(16, rng);
    auto got = decode_ico_pngs(make_ico({{test::libpng_write(rgba, 16, 16, {.filter = f})}}), 16);
    ASSERT_TRUE(got) << static_cast<int>(f);
    EXPECT_EQ(*got, rgba) << static_cast<int>(f);
  }
  // Three bytes a pixel: alpha comes out 255.
  const Bytes opaque = random_rgba(16, rng, true);
  auto got = decode_ico_pngs(make_ico({{test::libpng_write(opaque, 16, 16, {.filter = PngFilter::paeth, .rgb = true})}}),
                             16);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, opaque);
}

TEST(DecodeIcoPngs, UnreadableEntriesAreSkippedForALaterGoodOne) {
  std::mt19937 rng(5);
  const Bytes good_rgba = random_rgba(16, rng);
  const Bytes good = test::libpng_write(good_rgba, 16, 16, {.filter = test::PngFilter::up});
  const Bytes other = random_rgba(16, rng);
  Bytes corrupt = test::libpng_write(other, 16, 16);
  // The zlib header of the image data.
  const auto idat = std::search(corrupt.begin(), corrupt.end(), std::begin("IDAT"), std::end("IDAT") - 1);
  ASSERT_NE(idat, corrupt.end());
  // idat points at the four type letters, so these are the first two data bytes. The flip turns
  // the compression method in the low four bits from 8 into 2, which zlib rejects.
  idat[4] ^= 0x5A;
  idat[5] ^= 0x5A;
  // PNG lengths are read high byte first, so the bytes stored low byte first from 0xF8FFFFFF read
  // as 0xFFFFFFF8. Then 8 + 12 + 0xFFFFFFF8 is 0x10000000C, which 32 bits cut to 12.
  Bytes long_chunk = good;
  // The IHDR length made huge: position + 12 + length wraps in 32 bits.
  put_le(long_chunk, 8, 0xF8FFFFFF, 4);
  const struct {
    const char* name;
    std::vector<Entry> before;
  } rows[] = {
      {"corrupt data", {{corrupt}}},
      {"16 bits a channel", {{test::libpng_write(other, 16, 16, {.deep = true})}}},
      {"palette", {{test::libpng_write(Bytes(16 * 16 * 4, 7), 16, 16, {.palette = true})}}},
      {"interlaced", {{test::libpng_write(other, 16, 16, {.interlaced = true})}}},
      {"offset wrapping 32 bits", {{Bytes{}, 0xFFFFFFF0u, 0x20u}}},
      {"chunk length wrapping 32 bits", {{long_chunk}}},
      {"not a PNG", {{Bytes(40, 0x11)}}},
      {"another size", {{test::libpng_write(random_rgba(24, rng), 24, 24)}}},
  };
  for (const auto& r : rows) {
    std::vector<Entry> entries = r.before;
    // The good entry goes last, so the decoder meets the bad one first. long_chunk holds the same
    // pixels as good, so only the check of the entry alone can show that it was accepted.
    entries.push_back({good});
    auto got = decode_ico_pngs(make_ico(entries), 16);
    ASSERT_TRUE(got) << r.name;
    EXPECT_EQ(*got, good_rgba) << r.name;
    // Alone, the entry gives nothing.
    EXPECT_FALSE(decode_ico_pngs(make_ico(r.before), 16)) << r.name;
  }
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  png.insert(png.end(), 4, 0);  // CRCs are not read
}

TEST(DecodeIcoPngs, InflatesOnlyWhatTheImageNeeds) {
  // A 16 x 16 image whose stream goes on with 16 MiB more: the image is its first rows.
  std::mt19937 rng(13);
  const Bytes rgba = random_rgba(16, rng);
  Bytes raw;
  for (int y = 0; y < 16; ++y) {
    // A row is a filter byte, 0 for none, and 16 * 4 = 64 pixel bytes, so the image takes 16 * 65
    // = 1040 bytes of the stream.
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + y * 64, rgba.begin() + (y + 1) * 64);
  }
  raw.resize(raw.size() + (16u << 20), 0);
  uLongf packed_size = compressBound(raw.size());
  Bytes packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, raw.data(), raw.size(), 9), Z_OK);
  packed.resize(packed_size);
  Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  put_chunk(png, "IHDR", {0, 0, 0, 16, 0, 0, 0, 16, 8, 6, 0, 0, 0});
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  auto got = decode_ico_pngs(make_ico({{png}}), 16);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, rgba);
}

TEST(DecodeIcoPngs, DefectiveIcosGiveNothing) {
  std::mt19937 rng(9);
  const Bytes png = test::libpng_write(random_rgba(16, rng), 16, 16);
  Bytes short_directory = make_ico({{png}});
  put_le(short_directory, 4, 40, 2);  // forty entries claimed, one there
  EXPECT_TRUE(decode_ico_pngs(short_directory, 16));
  // The header and one entry take 6 + 16 = 22 bytes, so 20 cuts the first entry short.
  short_directory.resize(20);
  EXPECT_FALSE(decode_ico_pngs(short_directory, 16));
  EXPECT_FALSE(decode_ico_pngs(Bytes{0, 0, 1}, 16));
  Bytes truncated = make_ico({{png}});
  truncated.resize(truncated.size() - 20);
  EXPECT_FALSE(decode_ico_pngs(truncated, 16));
  EXPECT_FALSE(decode_ico_pngs(make_ico({{png}}), 0));
  EXPECT_FALSE(decode_ico_pngs(make_ico({{png}}), -16));
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  // The top byte is cast before its shift, since as an int a value of 128 or more would reach the
  // sign bit. Four bytes must remain from at.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(ProgramIcon, HoldsTheWindowSizes) {
  const std::span<const std::uint8_t> ico = program_icon_ico();
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(ico[4], 6);
  // Keep these in directory order, since entry i is compared with sizes[i]. Entry 1 starts at 6 +
  // 16 = 22, with its byte count at 30 and its data offset at 34.
  const std::int32_t sizes[] = {16, 24, 32, 48, 64, 128};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::int32_t size = sizes[i];
    auto got = decode_ico_pngs(ico, size);
    ASSERT_TRUE(got) << size;
    // The same pixels as libpng reads from the entry.
    auto read = test::libpng_read(ico.subspan(le32(ico, 6 + 16 * i + 12), le32(ico, 6 + 16 * i + 8)));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(*got, read->rgba) << size;
  }
  // 20 lies between the held sizes 16 and 24: a near size is neither scaled nor substituted.
  EXPECT_FALSE(decode_ico_pngs(ico, 20));
}

}  // namespace
}  // namespace orv::render
