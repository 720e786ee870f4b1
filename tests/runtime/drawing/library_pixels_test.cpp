// Library BitmapData objects and the two stores of decoded pixels: first-use decoding, the
// renderers' shared copies, predecoded pixels for the first taker, oversized symbols, the
// memory report's figures and the classes linked to symbols.
#include "runtime/drawing/library_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/drawing/bitmap_decode.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/drawing/bitmapdata_natives.h"
#include "runtime/drawing/library_bitmap_fixture.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/predecode.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/render/work_queue.h"
#include "support/media_writer.h"
#include "support/swf_writer.h"
#include "swf/tag.h"

namespace orv::drawing {
namespace {

using namespace testing;
using builtins::testing::call;
namespace code = swf::tag_code;

// Character ids in the library that SetUp builds. The tile is the everyday case, the sprite is a
// symbol with no pixels of its own, and the photo is left without a linked class.
constexpr std::uint16_t kTile = 1;    // 30 x 20, lossless
constexpr std::uint16_t kSprite = 2;  // a sprite symbol
// 8193 x 8192 is 67,117,056 pixels. SetUp gives this symbol a single byte of data, since the tests
// expect it to be refused for its size.
constexpr std::uint16_t kHuge = 3;    // 8193 x 8192, lossless
constexpr std::uint16_t kPhoto = 4;   // 16 x 8, JPEG

// The tile's source colours (straight ARGB) and their stored form.
std::uint32_t tile_colour(std::uint32_t x, std::uint32_t y) { return (x * 8 + y) % 3 == 0 ? 0x80FF4020u : 0xFF000000u | (x * 8) << 16 | y * 12; }

// Writes the tile row by row, four bytes a pixel in the order alpha, red, green, blue, with the
// colour already multiplied by alpha: 30 x 20 x 4 = 2400 bytes. At (0, 0) the straight 0x80FF4020
// goes in as 80 80 20 10.
Bytes tile_data() {
  Bytes data;
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) {
      const std::uint32_t c = premultiplied(tile_colour(x, y) & 0xFFFFFF, tile_colour(x, y) >> 24);
      data.insert(data.end(), {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    }
  }
  return data;
}

class LibraryPixelsTest : public BitmapTestBase {
 protected:
  // Empties the pixel stores before loading the library, because the tests reuse the same ids and
  // pixels or claims left under an id would change the decode counts they check.
  void SetUp() override {
    BitmapTestBase::SetUp();
    reset_library_pixels();
    test::SwfWriter w;
    w.tag(code::define_bits_lossless2, test::define_bits_lossless_data(kTile, 5, 30, 20, tile_data()));
    w.tag(code::define_sprite, test::define_sprite_data(kSprite, 1, flash::testing::show_frame()));
    w.tag(code::define_bits_lossless, test::define_bits_lossless_data(kHuge, 5, 8193, 8192, Bytes{0}));
    w.tag(code::define_bits_jpeg2, test::define_bits_jpeg2_data(kPhoto, make_jpeg(16, 8, {0x336699, 0xCC9900})));
    // The sprite is linked to a class on purpose, to show that a link to something other than a
    // bitmap does not set a BitmapData's size.
    w.tag(code::symbol_class, test::symbol_class_data({{kTile, "game.Tile"}, {kSprite, "game.Odd"}, {kHuge, "game.Huge"}}));
    w.tag(code::show_frame, {});
    flash::testing::load_library(w);
  }
  // Takes a pending exception first, so a test that stopped halfway does not hand it on to the
  // next one, then drops the library and the pixels decoded from it.
  void TearDown() override {
    if (object::exception_pending()) object::take_exception();
    flash::reset_asset_library();
    reset_library_pixels();
    BitmapTestBase::TearDown();
  }

  // A class of the game's bytecode.
  static object::AsClass* game_class(std::string_view simple, object::AsClass* superclass) {
    // The qualified name is spelled game::Tile while the symbol table says game.Tile, so finding
    // the link depends on matching the two spellings.
    object::AsClass* c = object::new_class(object::intern_str(simple), "game::" + std::string(simple), superclass);
    c->has_class_index = true;
    return c;
  }
  // Creates an object in two steps, as the tests need to inspect its store: the class's payload
  // builder makes the payload, then the BitmapData constructor runs on the finished object with
  // the arguments. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  static Value constructed(object::AsClass* cls, std::vector<Value> args) {
    object::ObjectKind kind = object::ObjectKind::kPlain;
    object::ObjectPayload payload;
    cls->payload_builder(&kind, &payload, cls, 0);
    const Value v = object::object_value(object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload));
    EXPECT_EQ(bitmap_data_constructor(v, args.data(), args.size()).threw, 0u) << cls->qualified_name;
    return v;
  }
  // The 5 x 5 arguments differ from the symbol's 30 x 20, so a size taken from them would show. A
  // call makes a new class of the same name and a new BitmapData with its own plane.
  static Value tile() { return constructed(game_class("Tile", flash::flash_classes().bitmap_data), {i(5), i(5)}); }
  // Reads one pixel as a straight ARGB value. The boxed result may be an int or a double, since a
  // colour such as 0xFF0000FF is above the largest signed 32-bit value, so both forms are brought
  // back to unsigned.
  static std::uint32_t pixel32(Value b, std::int32_t x, std::int32_t y) {
    const abi::NativeResult r = call(b, "getPixel32", {i(x), i(y)});
    EXPECT_EQ(r.threw, 0u);
    return abi::is_int(r.value) ? static_cast<std::uint32_t>(abi::as_int(r.value))
                                : static_cast<std::uint32_t>(abi::as_double(r.value));
  }
};

TEST_F(LibraryPixelsTest, LinkedClassesTakeTheSymbolsSize) {
  object::AsClass* bitmap_data = flash::flash_classes().bitmap_data;
  object::AsClass* linked = game_class("Tile", bitmap_data);
  struct Row {
    const char* what;
    object::AsClass* cls;
    std::uint32_t w, h;
    bool library;
  };
  const std::vector<Row> rows = {
      {"linked to the 30 x 20 bitmap", linked, 30, 20, true},
      {"a subclass finds the link through the chain", game_class("Stone", linked), 30, 20, true},
      {"linked to a sprite: the arguments' size", game_class("Odd", bitmap_data), 4, 3, false},
      {"not linked", game_class("Plain", bitmap_data), 4, 3, false},
  };
  for (const Row& r : rows) {
    // The arguments ask for a 4 x 3 opaque black bitmap. Where the class is linked to a bitmap
    // they must lose to the symbol, down to the transparency flag, which ends up 1 although false
    // is passed.
    const Value v = constructed(r.cls, {i(4), i(3), abi::box_boolean(false), u(0xFF000000)});
    const BitmapStore& s = *bitmap_store_of(v);
    EXPECT_EQ(s.width, r.w) << r.what;
    EXPECT_EQ(s.height, r.h) << r.what;
    EXPECT_EQ(s.library_id.has_value(), r.library) << r.what;
    if (r.library) {
      EXPECT_EQ(s.transparent, 1) << r.what;
      EXPECT_EQ(s.fill_version, 0u) << r.what;
      // An empty plane means the pixels have not been decoded yet; the size is already known
      // without them.
      EXPECT_TRUE(s.plane.v.empty()) << r.what;
    }
  }
}

TEST_F(LibraryPixelsTest, PixelsReadBackAsTheSourceColours) {
  const Value b = tile();
  // (0, 0) is the translucent case, as 0 % 3 is 0. The other three are opaque: (29, 19) gives 232
  // + 19 = 251, which leaves 2, so its colour is 0xFFE800E4.
  for (const auto& [x, y] : {std::pair{0u, 0u}, {1u, 0u}, {29u, 19u}, {7u, 11u}}) {
    // Straight colours come back through the reading rule; 0x80 alpha loses nothing of 0xFF.
    EXPECT_EQ(pixel32(b, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)), tile_colour(x, y)) << x << "," << y;
  }
  // One element a pixel, 30 x 20 = 600: the first read decodes the whole bitmap rather than the
  // pixel asked for.
  EXPECT_EQ(bitmap_store_of(b)->plane.v.size(), 600u);
}

// Follows the decode counter through both ways of getting pixels. The counts are compared with the
// value at the start, because the counter runs on across tests, so the order of the steps matters.
TEST_F(LibraryPixelsTest, EachBitmapDecodesOnceAndSharedCopiesServeTheRest) {
  const std::uint64_t start = library_decode_count();
  const Value first = tile();
  EXPECT_EQ(library_decode_count(), start);  // nothing until the pixels are needed
  (void)pixel32(first, 0, 0);
  (void)pixel32(first, 3, 3);
  EXPECT_EQ(library_decode_count(), start + 1);
  (void)pixel32(tile(), 0, 0);
  EXPECT_EQ(library_decode_count(), start + 2);  // a second BitmapData decodes again

  const DecodedBitmap* shared = library_bitmap_pixels(kTile);
  ASSERT_NE(shared, nullptr);
  // The shared copy costs a decode of its own: the two BitmapData objects before it kept their
  // pixels in their own planes and left nothing to share.
  EXPECT_EQ(library_decode_count(), start + 3);
  EXPECT_EQ(library_bitmap_pixels(kTile), shared);
  EXPECT_EQ(shared->width, 30u);
  EXPECT_EQ(shared->pixels.size(), 600u);
  const Value third = tile();
  EXPECT_EQ(pixel32(third, 1, 0), tile_colour(1, 0));
  EXPECT_EQ(library_decode_count(), start + 3);  // copied from the shared one

  // A symbol that is not a bitmap gives null, not an error.
  EXPECT_EQ(library_bitmap_pixels(kSprite), nullptr);
  const DecodedBitmap* photo = library_bitmap_pixels(kPhoto);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->width * photo->height, 128u);  // the size measured at load
}

// Pixels decoded ahead are handed over once. Recognisable false colours are stored in place of the
// tile's, so the colour read back tells which source was used and the decode counter confirms it.
TEST_F(LibraryPixelsTest, PredecodedPixelsServeOnlyTheFirstTaker) {
  flash::PredecodeBackend& backend = library_predecode_backend();
  EXPECT_FALSE(backend.held_or_claimed(kTile));
  backend.store_unless_claimed(kTile, Pixels(600, 0xFF112233));
  EXPECT_TRUE(backend.held_or_claimed(kTile));
  const std::uint64_t start = library_decode_count();
  EXPECT_EQ(pixel32(tile(), 5, 5), 0xFF112233u);
  EXPECT_EQ(library_decode_count(), start);
  // Taken: the id is claimed and a second bitmap decodes.
  backend.store_unless_claimed(kTile, Pixels(600, 0xFF445566));
  // The second store was ignored because the id stayed claimed after the first taker, so this
  // reads the tile's own 0xFF080000 and not 0xFF445566.
  EXPECT_EQ(pixel32(tile(), 1, 0), tile_colour(1, 0));
  EXPECT_EQ(library_decode_count(), start + 1);

  // A vector of the wrong size is dropped and the bitmap decoded.
  reset_library_pixels();
  // The reset above lifts the claim, so this store is accepted; 599 elements cannot fill 30 x 20 =
  // 600, and the mismatch is found when the pixels are taken. The decode counter is not reset,
  // hence start + 2 below.
  backend.store_unless_claimed(kTile, Pixels(599, 0xFF112233));
  EXPECT_EQ(pixel32(tile(), 1, 0), tile_colour(1, 0));
  EXPECT_EQ(library_decode_count(), start + 2);
  EXPECT_EQ(take_predecoded(kTile, 30, 20), std::nullopt);
}

// A write to part of an undecoded bitmap must decode it first. Otherwise the untouched neighbours
// would be lost, or a later decode would overwrite the new pixel. So each case checks a pixel away
// from the one written.
TEST_F(LibraryPixelsTest, WritesAndFillsDecodeFirst) {
  const Value a = tile();
  EXPECT_EQ(call(a, "setPixel32", {i(0), i(0), u(0xFF0000FF)}).threw, 0u);
  EXPECT_EQ(pixel32(a, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel32(a, 1, 0), tile_colour(1, 0));
  const Value b = tile();
  EXPECT_EQ(call(b, "fillRect", {rect(0, 0, 1, 1), u(0xFF00FF00)}).threw, 0u);
  EXPECT_EQ(pixel32(b, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(pixel32(b, 2, 0), tile_colour(2, 0));
  // The source of the clone has not been read before, so clone itself has to bring the pixels in.
  const Value c = call(tile(), "clone").value;
  EXPECT_EQ(pixel32(c, 2, 1), tile_colour(2, 1));
}

TEST_F(LibraryPixelsTest, OversizedSymbolIsDeclinedAheadAndStopsItsFirstUse) {
  flash::PredecodeBackend& backend = library_predecode_backend();
  const std::uint64_t start = library_decode_count();
  ::testing::internal::CaptureStderr();
  // Decoding ahead refuses the symbol quietly: no value, no message and no exit, since the game
  // may not use it at all.
  EXPECT_EQ(backend.decode(kHuge, 8193, 8192), std::nullopt);
  const std::vector<flash::PredecodeItem> list = flash::predecode_list(flash::asset_library());
  // Runs the ahead-of-time pass directly on the test's thread, so it has finished when the checks
  // below run.
  flash::predecode_thread_main(flash::asset_library(), list, backend);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(library_decode_count(), start);
  // The id must stay unclaimed, so that the first real use goes through the normal path and
  // reports the error.
  EXPECT_FALSE(backend.held_or_claimed(kHuge));

  object::AsClass* huge = game_class("Huge", flash::flash_classes().bitmap_data);
  // Construction succeeds because it needs the size alone; the failure waits until a pixel is
  // read.
  const Value b = constructed(huge, {});
  EXPECT_EQ(bitmap_store_of(b)->width, 8193u);
  // The process ends with code 1 here. EXPECT_EXIT runs the statement in a child process, which
  // lets the test go on to check the shared copy in the same way.
  EXPECT_EXIT((void)pixel32(b, 0, 0), ::testing::ExitedWithCode(1),
              "error: library bitmap 3 is too large \\(8193x8192\\)");
  EXPECT_EXIT((void)library_bitmap_pixels(kHuge), ::testing::ExitedWithCode(1), "library bitmap 3 is too large");
}

TEST_F(LibraryPixelsTest, CacheFiguresHoldBothStoresBesideTheRenderers) {
  render::add_pending_bytes(4000);  // as a plane's release job does before it keeps the vector
  // 1000 pixels of four bytes match the 4000 pending bytes added above.
  render::keep_spare_buffer(render::PixelVector(1000, 0));
  (void)library_bitmap_pixels(kTile);
  library_predecode_backend().store_unless_claimed(kPhoto, Pixels(128, 0));
  install_library_pixels();
  const startup::CacheFigures f = startup::mem_report_hooks().cache_figures();
  EXPECT_EQ(f.decoded_library_bitmaps, 2u);
  // The tile is held as a shared copy and the photo as predecoded pixels, so the figure adds both
  // stores: 728 pixels of four bytes, 2912 bytes.
  EXPECT_EQ(f.decoded_library_bytes, 4u * (600 + 128));
  EXPECT_EQ(f.spare_plane_bytes, startup::render_cache_figures().spare_plane_bytes);
  // A lower bound, since this test does not empty the spare buffers before adding its own.
  EXPECT_GE(f.spare_plane_bytes, 4000u);
  render::give_back_main();
}

}  // namespace
}  // namespace orv::drawing
