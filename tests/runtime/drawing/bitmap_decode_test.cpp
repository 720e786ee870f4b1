// Library bitmaps of every tag kind, written by the definition writers into a test SWF and
// decoded through the library. Expected pixels are the test's own source values (premultiplied
// by hand) or TurboJPEG's plain decode of the whole JPEG.
#include "runtime/drawing/bitmap_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/drawing/library_bitmap_fixture.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/object/unimplemented.h"
#include "support/media_writer.h"
#include "support/swf_writer.h"
#include "swf/tag.h"

namespace orv::drawing {
namespace {

using namespace testing;
namespace code = swf::tag_code;

// Writes small SWF files in memory, loads each as the asset library and compares the pixels
// decoded for a symbol id with known values. The caller passes the width and height to decode at,
// so a test can ask for a size other than the one in the tag. The library and its decoded pixels
// outlive a single load, so the fixture resets them around each test, and tests that load in a
// loop also drop the library after each pass. The JPEG tests add one shared picture and its plain
// decode as the reference.
class BitmapDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_library_pixels(); }
  void TearDown() override {
    flash::reset_asset_library();
    reset_library_pixels();
  }
  // A library of the given definition tags.
  static void load(const std::vector<std::pair<std::uint16_t, Bytes>>& tags) {
    test::SwfWriter w;
    for (const auto& [c, data] : tags) w.tag(c, data);
    w.tag(code::show_frame, {});
    flash::testing::load_library(w);
  }
  static Pixels decoded(std::uint16_t id, std::uint32_t w, std::uint32_t h) { return decode_library_bitmap(id, w, h); }
};

constexpr std::uint8_t kColourMapped = 3, kRgb15 = 4, kRgb32 = 5;
constexpr std::uint16_t kLossless = code::define_bits_lossless, kLossless2 = code::define_bits_lossless2;

TEST_F(BitmapDecodeTest, LosslessFormatsAndTheirEdges) {
  struct Row {
    const char* what;
    std::uint16_t tag;
    std::uint8_t format;
    std::uint16_t w, h;
    Bytes data;  // uncompressed
    // The count is stored less one, so 1 means a table of two entries. The 15-bit and 32-bit rows
    // have no table and leave it 0.
    std::uint8_t table_size_minus_one;
    Pixels want;
  };
  // Index rows are padded to 4 bytes: at 3x2 the 6 table bytes are followed by 0 1 0 5 and 1 0 1
  // 5, where each 5 is padding. 15-bit rows are padded the same way, so 3 pixels take 6 bytes plus
  // two 0xEE. An index outside the table gives 0, transparent even in v1. Data that is too short
  // makes the whole image transparent, even when just padding is missing.
  const std::vector<Row> rows = {
      {"colour-mapped v1, 2-entry table, index 5 out of it", kLossless, kColourMapped, 4, 1,
       {0x10, 0x20, 0x30, 0xA0, 0xB0, 0xC0, 0, 1, 5, 1}, 1,
       {0xFF102030, 0xFFA0B0C0, 0, 0xFFA0B0C0}},
      {"colour-mapped 3x2 reads 4-byte rows (padding 5 never read)", kLossless, kColourMapped, 3, 2,
       {1, 2, 3, 4, 5, 6, 0, 1, 0, 5, 1, 0, 1, 5}, 1,
       {0xFF010203, 0xFF040506, 0xFF010203, 0xFF040506, 0xFF010203, 0xFF040506}},
      {"colour-mapped v2 keeps its table's alpha as stored", kLossless2, kColourMapped, 2, 1,
       {0x40, 0x20, 0x10, 0x80, 9, 9, 9, 0, 0, 1, 0, 0}, 1, {0x80402010, 0x00090909}},
      {"15-bit 3x2 reads 8-byte rows", kLossless, kRgb15, 3, 2,
       {0x7F, 0xFF, 0x00, 0x01, 0x7C, 0x00, 0xEE, 0xEE, 0x03, 0xE0, 0x00, 0x1F, 0x00, 0x00, 0xEE, 0xEE}, 0,
       {0xFFFFFFFF, 0xFF000008, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000}},
      {"32-bit v2 bytes A R G B taken as stored", kLossless2, kRgb32, 2, 1, {0x80, 0x40, 0x20, 0x10, 0, 1, 2, 3}, 0,
       {0x80402010, 0x00010203}},
      {"32-bit v1 is opaque", kLossless, kRgb32, 1, 1, {0x00, 0x40, 0x20, 0x10}, 0, {0xFF402010}},
      {"32-bit data one byte short", kLossless2, kRgb32, 2, 2, Bytes(15, 0x77), 0, Pixels(4, 0)},
      {"colour-mapped without its last padding byte", kLossless, kColourMapped, 3, 1, {1, 2, 3, 0, 0, 0}, 0,
       Pixels(3, 0)},
      {"15-bit without its last padding bytes", kLossless, kRgb15, 1, 1, {0x7F, 0xFF}, 0, Pixels(1, 0)},
      {"unknown format", kLossless, 7, 1, 1, {1, 2, 3, 4}, 0, Pixels(1, 0)},
  };
  for (const Row& r : rows) {
    load({{r.tag, test::define_bits_lossless_data(1, r.format, r.w, r.h, r.data, r.table_size_minus_one)}});
    EXPECT_EQ(decoded(1, r.w, r.h), r.want) << r.what;
    // Each row defines its bitmap as symbol 1, so the library of this row is dropped before the
    // next one loads.
    flash::reset_asset_library();
  }
}

TEST_F(BitmapDecodeTest, ColourTableEntriesPastTheDataReadZero) {
  // Version 1 entries are R G B and opaque, so the lone fourth byte becomes the red of entry two
  // and its green and blue read zero. Version 2 entries are R G B A, and there a missing alpha
  // reads zero as well.
  EXPECT_EQ(colour_table(Bytes{1, 2, 3, 4}, 2, 1), (Pixels{0xFF010203, 0xFF040000}));
  EXPECT_EQ(colour_table(Bytes{1, 2, 3, 4, 5}, 2, 2), (Pixels{0x04010203, 0x00050000}));
  EXPECT_EQ(colour_table(Bytes{}, 1, 1), (Pixels{0xFF000000}));
}

TEST_F(BitmapDecodeTest, DamagedStreamKeepsWhatCameBefore) {
  // Two pixels of A R G B, the full 8 bytes a 2x1 image needs. Symbol 1 has all 8 before its
  // damage, symbol 2 just the first 4, and symbol 3 a zlib header followed by an invalid block.
  const Bytes pixels = {0xFF, 1, 2, 3, 0xFF, 4, 5, 6};
  // Damage after both pixels: decoded; after one: the image ends early and is transparent.
  load({{kLossless2, lossless_tag(1, kRgb32, 2, 1, damaged_after(pixels, Bytes(64, 9)))},
        {kLossless2, lossless_tag(2, kRgb32, 2, 1, damaged_after(Bytes(pixels.begin(), pixels.begin() + 4), pixels))},
        {kLossless2, lossless_tag(3, kRgb32, 2, 1, Bytes{0x78, 0x9C, 0xFF, 0xFF})}});
  EXPECT_EQ(decoded(1, 2, 1), (Pixels{0xFF010203, 0xFF040506}));
  // The first pixel did come out of the stream, but an image with too few bytes is given up as a
  // whole rather than shown in part.
  EXPECT_EQ(decoded(2, 2, 1), (Pixels{0, 0}));
  EXPECT_EQ(decoded(3, 2, 1), (Pixels{0, 0}));
  // The inflater itself returns the bytes it produced before the damage; rejecting a short image
  // is left to the bitmap decoding.
  EXPECT_EQ(inflate_zlib(damaged_after(pixels, Bytes(64, 9))), pixels);
  // The second argument caps the output: 100 bytes go in and the first 10 come back.
  EXPECT_EQ(inflate_zlib(zlib_of(Bytes(100, 7)), 10), Bytes(10, 7));
}

TEST_F(BitmapDecodeTest, LosslessResultHasTheRequestedSize) {
  Bytes data;
  for (std::uint32_t y = 0; y < 64; ++y) {
    // Red holds the column and green the row, so a pixel taken from the wrong place shows up in
    // its value.
    for (std::uint32_t x = 0; x < 64; ++x) data.insert(data.end(), {0xFF, std::uint8_t(x), std::uint8_t(y), 7});
  }
  load({{kLossless2, test::define_bits_lossless_data(1, kRgb32, 64, 64, data)}});
  // The request is 4 columns narrower and 6 rows taller than the 64x64 image, so one decode covers
  // both clipping and padding.
  const Pixels px = decoded(1, 60, 70);
  ASSERT_EQ(px.size(), 60u * 70u);
  EXPECT_EQ(px[0], 0xFF000007u);
  // Rows are 60 pixels apart, the requested width and not the image's 64. Column 59 is 0x3B and
  // row 63 is 0x3F.
  EXPECT_EQ(px[63 * 60 + 59], 0xFF3B3F07u);
  for (std::uint32_t y = 64; y < 70; ++y) {
    for (std::uint32_t x = 0; x < 60; ++x) ASSERT_EQ(px[y * 60 + x], 0u) << x << "," << y;
  }
  EXPECT_EQ(decoded(99, 3, 2), Pixels(6, 0));  // no such symbol
}

// JPEG symbols of a 16 x 16 picture of four solid blocks.
class JpegDecodeTest : public BitmapDecodeTest {
 protected:
  const Bytes jpeg = make_jpeg(16, 16, {0xFF2010, 0x10E040, 0x3050C0, 0xF0F0F0});
  // Initialised from jpeg, so it has to stay declared after it.
  const Pixels plain = plain_decode(jpeg);
};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(JpegDecodeTest, StreamsDecodeLikeThePlainJpeg) {
  const auto [tables, image] = split_tables(jpeg);
  // An end-of-image marker followed by a start-of-image marker. Left in place, the first would end
  // the picture before its data.
  const Bytes prefix = {0xFF, 0xD9, 0xFF, 0xD8};
  // The splice marker between two header segments of the image: removed.
  const Bytes inner = concat({Bytes(jpeg.begin(), jpeg.begin() + 20), prefix, Bytes(jpeg.begin() + 20, jpeg.end())});
  // The start marker takes 2 bytes and a JFIF segment 18, which puts the next marker at byte 20.
  // With a different header the test stops here instead of judging a splice made inside a segment.
  ASSERT_EQ(jpeg[20], 0xFF);  // a segment starts there
  struct Row {
    const char* what;
    std::vector<std::pair<std::uint16_t, Bytes>> tags;
  };
  const std::vector<Row> rows = {
      {"DefineBits with the shared tables", {{code::jpeg_tables, tables}, {code::define_bits, test::define_bits_data(1, image)}}},
      {"shared tables behind FF D9 FF D8",
       {{code::jpeg_tables, concat({prefix, tables})}, {code::define_bits, test::define_bits_data(1, image)}}},
      {"DefineBits of a whole JPEG and no tables", {{code::define_bits, test::define_bits_data(1, jpeg)}}},
      {"JPEG2 starting FF D9 FF D8 FF D8", {{code::define_bits_jpeg2, test::define_bits_jpeg2_data(1, concat({prefix, jpeg}))}}},
      {"JPEG2 with FF D9 FF D8 inside", {{code::define_bits_jpeg2, test::define_bits_jpeg2_data(1, inner)}}},
      {"JPEG2 ending FF D9 FF D8",
       {{code::define_bits_jpeg2, test::define_bits_jpeg2_data(1, concat({jpeg, prefix}))}}},
  };
  for (const Row& r : rows) {
    load(r.tags);
    EXPECT_EQ(decoded(1, 16, 16), plain) << r.what;
    flash::reset_asset_library();
  }
}

TEST_F(JpegDecodeTest, SmallerOrLargerRequestIsClippedAndPadded) {
  const Bytes ten = make_jpeg(10, 10, {0x808080, 0x204060});
  const Pixels want = plain_decode(ten);
  load({{code::define_bits_jpeg2, test::define_bits_jpeg2_data(1, ten)}});
  // Two columns wider and two rows shorter than the 10x10 picture. Columns 10 and 11 come out
  // opaque black, unlike the padding of lossless images, which is transparent.
  const Pixels px = decoded(1, 12, 8);
  ASSERT_EQ(px.size(), 12u * 8u);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 12; ++x) {
      ASSERT_EQ(px[y * 12 + x], x < 10 ? want[y * 10 + x] : 0xFF000000u) << x << "," << y;
    }
  }
}

TEST_F(JpegDecodeTest, AlphaPlaneIsAppliedPremultiplied) {
  // One alpha byte for each pixel of the 16 x 16 picture, opaque except for the three set below.
  Bytes alpha(256, 255);
  alpha[0] = 0;
  alpha[1] = 128;
  alpha[2] = 1;
  load({{code::define_bits_jpeg3, test::define_bits_jpeg3_data(1, jpeg, alpha)},
        {code::define_bits_jpeg3, test::define_bits_jpeg3_data(2, jpeg, Bytes(3, 128))}});
  const Pixels px = decoded(1, 16, 16);
  EXPECT_EQ(px[0], 0u);
  // The mask strips the opaque alpha of the plain decode, because the helper takes colour and
  // alpha separately.
  EXPECT_EQ(px[1], premultiplied(plain[1] & 0xFFFFFF, 128));
  EXPECT_EQ(px[2], premultiplied(plain[2] & 0xFFFFFF, 1));
  EXPECT_EQ(px[3], plain[3]);
  // A shorter plane leaves the rest opaque.
  const Pixels short_plane = decoded(2, 16, 16);
  EXPECT_EQ(short_plane[2], premultiplied(plain[2] & 0xFFFFFF, 128));
  EXPECT_EQ(short_plane[3], plain[3]);
}

TEST_F(JpegDecodeTest, BrokenJpegGivesTransparentBlackUnderItsAlphaPlane) {
  // Three bytes for the four pixels decoded below, so the last pixel also shows what happens past
  // the end of the plane.
  const Bytes alpha = {0, 128, 255};
  Bytes corrupt = jpeg;
  // The frame header's sample precision becomes 13 bits, which no decoder takes.
  for (std::size_t i = 2; i + 4 < corrupt.size(); ++i) {
    // FF C0 starts the baseline frame header. The marker and the segment length take two bytes
    // each, which puts the sample precision at offset 4.
    if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xC0) {
      corrupt[i + 4] = 13;
      break;
    }
  }
  // Thirty bytes end within the headers, before any scan data, so there is no partial picture to
  // keep.
  const Bytes truncated(jpeg.begin(), jpeg.begin() + 30);
  const Pixels want = {0, 0x80000000, 0xFF000000, 0xFF000000};  // pixels past the plane opaque
  for (const Bytes& image : {corrupt, truncated, Bytes{}}) {
    load({{code::define_bits_jpeg3, test::define_bits_jpeg3_data(1, image, alpha)},
          {code::define_bits_jpeg2, test::define_bits_jpeg2_data(2, image)}});
    const Pixels px = decoded(1, 2, 2);
    EXPECT_EQ(px, want) << image.size();
    // This tag kind carries no alpha plane, so the failed image stays fully transparent instead of
    // turning into black with alpha.
    EXPECT_EQ(decoded(2, 2, 2), Pixels(4, 0)) << image.size();
    flash::reset_asset_library();
  }
}

TEST_F(JpegDecodeTest, JpegCutInItsScanKeepsWhatWasDecoded) {
  // The decoder warns of the early end and gives the image: that counts as a success.
  const Bytes big = make_jpeg(64, 64, {0x10A0F0, 0xF0A010});
  const Pixels want = plain_decode(big);
  // Cutting 40 bytes takes the end marker and the data before it, while the headers and the start
  // of the scan remain.
  load({{code::define_bits_jpeg2, test::define_bits_jpeg2_data(1, Bytes(big.begin(), big.end() - 40))}});
  const Pixels px = decoded(1, 64, 64);
  EXPECT_EQ(px[0], want[0]);
  EXPECT_EQ(px[8], want[8]);
  // The colour of the last pixel depends on how the decoder fills in the lost data, so just its
  // opacity is checked.
  EXPECT_EQ(px.back() >> 24, 0xFFu);
}

TEST_F(JpegDecodeTest, PngOrGifIsNotedOnce) {
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0};
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Texts already noted are remembered across tests. Without the clear, an earlier note of the
  // same text could keep this one from being printed.
  object::unimplemented_api_set().texts.clear();
  load({{code::define_bits_jpeg2, test::define_bits_jpeg2_data(1, gif)},
        {code::define_bits_jpeg3, test::define_bits_jpeg3_data(2, png, Bytes{128})}});
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(decoded(1, 2, 2), Pixels(4, 0));
  EXPECT_EQ(decoded(2, 2, 1), (Pixels{0x80000000, 0xFF000000}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Three decodes of the GIF and one of the PNG share a single line. The whole captured output is
  // compared, so any other message fails the test too.
  EXPECT_EQ(err, "[runtime] not implemented: PNG/GIF images inside the game file\n");
}

TEST_F(JpegDecodeTest, DeclaredSizeOverTheLimitIsAFailure) {
  load({{code::define_bits_jpeg2, test::define_bits_jpeg2_data(1, jpeg)}});
  const BitmapRecord record = flash::asset_library().bitmap(1)->record;
  // The last argument limits the pixels the JPEG itself declares, 16 x 16 = 256, and not the 2
  // requested. A limit of 255 therefore fails and 256 still passes.
  EXPECT_EQ(decode_bitmap_record(record, std::nullopt, 2, 1, 255).pixels, (Pixels{0, 0}));
  EXPECT_EQ(decode_bitmap_record(record, std::nullopt, 2, 1, 256).pixels, (Pixels{plain[0], plain[1]}));
}

}  // namespace
}  // namespace orv::drawing
