// Headless screenshots of small SWF scenes from the fixture builder: a tree of rectangles with
// colour transforms and visibility, a timeline clip layer, static text in a square-glyph font
// and a morph shape at four ratios. Rectangle and text scenes equal pictures composed by the
// reference composer; the morph agrees with cairo. Every scene is the same at 1, 2 and 8 render
// threads, and exact mode at 2x is the 1x picture enlarged.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/headless_shot.h"
#include "support/paths.h"
#include "support/picture_compare.h"
#include "support/program_install.h"
#include "support/reference_composer.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"
#include "swf/tags_font.h"
#include "swf/tags_morph_shape.h"
#include "swf/tags_text.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
namespace ref = reference;
using Bytes = std::vector<std::uint8_t>;

// Builds SWF scenes in memory, renders them through the headless program and compares the
// screenshots with pictures computed independently. Most tests define characters, place them on
// one frame, pass the bytes to the fixture class for shooting and paint the expected result in the
// same back-to-front order. The later tests share one scene whose drawings come from the game's
// own code, and use it for pixels, click targets and benchmark output. Coordinates here are mostly
// whole pixels, turned into twips (20 to a pixel) when tags are written.
constexpr std::int32_t kW = 64, kH = 48;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Edges are in pixels and half-open: x1 and y1 are the first column and row outside, so red covers
// columns 10 to 29.
struct Rect {
  std::uint16_t id;
  std::int32_t x0, y0, x1, y1;
  std::uint32_t argb;
};
constexpr Rect kRed{1, 10, 10, 30, 30, 0xFFFF0000u};
constexpr Rect kBlue{2, 20, 20, 40, 40, 0xFF0000FFu};
constexpr Rect kGreen{3, 0, 0, 8, 8, 0xFF00FF00u};
// The band is placed only as a clip layer, so its grey must not show up in an expected picture.
constexpr Rect kBand{4, 5, 15, 60, 35, 0xFF202020u};
constexpr std::uint16_t kSprite = 10, kFont = 11, kText = 12, kMorph = 13;

Bytes shape_tag(const Rect& r) {
  // Only the three colour bytes go into the fill and the alpha byte is dropped, so this suits
  // opaque colours alone.
  const swf::FillStyle fill = solid_fill(static_cast<std::uint8_t>(r.argb >> 16), static_cast<std::uint8_t>(r.argb >> 8),
                                         static_cast<std::uint8_t>(r.argb));
  // swf::Rect takes both x edges first and then both y edges, unlike the Rect above, so the
  // members are reordered here as well as scaled to twips.
  return define_shape_data(rect_shape(r.id, swf::Rect{r.x0 * 20, r.x1 * 20, r.y0 * 20, r.y1 * 20}, fill));
}

Bytes place(std::uint16_t depth, std::uint16_t id, std::int32_t x = 0, std::int32_t y = 0) {
  PlaceSpec s;
  s.depth = depth;
  s.character_id = id;
  s.matrix = {{0x10000, 0x10000, 0, 0, x * 20, y * 20}};
  return tag_bytes(code::place_object2, place_object_data(code::place_object2, s));
}

// The same tag code selects the layout of the body and heads the record, so the two can't
// disagree.
Bytes place_spec(std::uint16_t tag, PlaceSpec s) { return tag_bytes(tag, place_object_data(tag, s)); }

// A scene: the hello fixture's code on a white 64 x 48 stage with the rectangles, then the
// scene's own definitions and one frame of placements.
struct Scene {
  FixtureSwf swf{"hello"};
  Scene() {
    swf.x_max = kW * 20;
    swf.y_max = kH * 20;
    const std::uint8_t white[3] = {255, 255, 255};
    swf.define(code::set_background_color, white);
    // Defining the rectangles draws nothing; a test shows one by placing its id.
    for (const Rect& r : {kRed, kBlue, kGreen, kBand}) swf.define(code::define_shape3, shape_tag(r));
  }
};

// The four relative edges return to the start point, so the outline is closed. The start and end
// outlines of the morph both come from here and therefore have the same number of records, which
// lets their edges be paired one to one.
std::vector<swf::ShapeRecord> square(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool styled) {
  swf::ShapeRecord start = move_to(x, y);
  // Only the morph's start outline selects a fill; its end outline supplies positions alone.
  if (styled) {
    start.has |= swf::ShapeRecord::has_fill_style1;
    start.style.fill_style1 = 1;
  }
  return {start, line_by(w, 0), line_by(0, h), line_by(-w, 0), line_by(0, -h)};
}

class DisplayScenes : public ::testing::Test {
 protected:
  // Pictures of the scenes are opaque, so straight pixels equal premultiplied ones.
  Shot shoot(const Bytes& swf_bytes, const char* threads, std::vector<std::string> extra = {}) {
    // Each shot rewrites the same file name in the test's working directory, so repeated shots of
    // a scene differ only in threads and extra arguments.
    const auto swf = in.cwd.write("Scene.swf", std::string(swf_bytes.begin(), swf_bytes.end()));
    return headless_shot(in, swf, 2, {{"SWDM_RENDER_THREADS", threads}, {"SWDM_RENDER_STATS", std::nullopt}}, extra);
  }

  // The scene at 1, 2 and 8 threads, each equal to the first; exact mode at 2x equal to the
  // first enlarged. Returns the 1-thread picture.
  Shot shoot_everywhere(const Bytes& swf_bytes) {
    // These are EXPECT checks, so a failed first shot doesn't stop the function and the code below
    // must cope with an empty picture.
    const Shot first = shoot(swf_bytes, "1");
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.width, kW);
    EXPECT_EQ(first.height, kH);
    for (const char* threads : {"2", "8"}) {
      const Shot other = shoot(swf_bytes, threads);
      EXPECT_EQ(other.error, "");
      EXPECT_TRUE(other.pixels == first.pixels) << threads << " threads";
    }
    const Shot twice = shoot(swf_bytes, "2", {"--scale-mode", "exact", "--scale", "2"});
    EXPECT_EQ(twice.width, 2 * kW);
    std::vector<std::uint32_t> enlarged;
    // The emptiness test keeps a failed first shot from being indexed out of range.
    for (std::int32_t y = 0; y < 2 * kH && !first.pixels.empty(); ++y) {
      // Integer division maps each 2 x 2 block to one source pixel: x = 5, y = 3 reads index 1 *
      // 64 + 2 = 66.
      for (std::int32_t x = 0; x < 2 * kW; ++x) enlarged.push_back(first.pixels[(y / 2) * kW + x / 2]);
    }
    EXPECT_TRUE(twice.pixels == enlarged) << "exact mode at 2x";
    return first;
  }

  static ref::Picture white() { return ref::Picture(kW, kH, kWhite); }
  // Clips the half-open rectangle to the picture and then composites pixel by pixel, so calls must
  // run from back to front. A translucent src has to be premultiplied already, as faded() returns
  // it.
  static void paint(ref::Picture& p, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                    std::uint32_t src) {
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, kH); ++y)
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, kW); ++x)
        p.at(x, y) = ref::composite(p.at(x, y), src, 1.0f, 0);
  }

  // GoogleTest constructs a new fixture object for each test, so the working directory and the
  // folder for difference pictures are not shared between tests.
  Install in{orvantis_binary()};
  TempDir diffs;
};

// A straight opaque colour under an alpha multiplier m (8.8), premultiplied.
std::uint32_t faded(std::uint32_t argb, std::uint32_t m) {
  // A multiplier of 256 means 1 and the shift rounds down: m = 128 gives 128 * 255 >> 8 = 127, so
  // opaque red becomes alpha 127 with red 127.
  const std::uint32_t a = (m * 255) >> 8;
  return ref::make_pixel(a, ref::div255(((argb >> 16) & 0xFF) * a), ref::div255(((argb >> 8) & 0xFF) * a),
                         ref::div255((argb & 0xFF) * a));
}

TEST_F(DisplayScenes, RectangleTreeWithColourTransformsAndVisibility) {
  Scene s;
  // The sprite holds red, and blue moved 4 to the right.
  Bytes sprite_tags = place(1, kRed.id);
  const Bytes blue = place(2, kBlue.id, 4, 0);
  sprite_tags.insert(sprite_tags.end(), blue.begin(), blue.end());
  s.swf.define(code::define_sprite, define_sprite_data(kSprite, 1, sprite_tags));
  PlaceSpec half;
  half.depth = 1;
  half.character_id = kSprite;
  half.matrix = {{0x10000, 0x10000, 0, 0, 2 * 20, 3 * 20}};
  // The alpha multiplier 128 is one half in 8.8 and sits on the sprite, so it has to reach both
  // children. The other three multipliers stay at 256, which is 1.
  half.color_transform = {{256, 256, 256, 128, 0, 0, 0, 0}};
  PlaceSpec hidden;
  // Were it drawn, this green square would cover the top left corner, which the expected picture
  // leaves white.
  hidden.depth = 2;
  hidden.character_id = kGreen.id;
  hidden.visible = 0;
  s.swf.frame({place_spec(code::place_object2, half), place_spec(code::place_object3, hidden),
               place(3, kGreen.id, 50, 36)});
  const Shot shot = shoot_everywhere(s.swf.bytes());
  ref::Picture want = white();
  // Sprite offset (2, 3) moves red from 10..30 to 12..32 across and 13..33 down.
  paint(want, 12, 13, 32, 33, faded(kRed.argb, 128));
  // Blue gets its own 4 plus the sprite's 2, so x starts at 20 + 4 + 2 = 26. Each child is faded
  // separately, so red shows through blue where they overlap, at 26..32 x 23..33.
  paint(want, 26, 23, 46, 43, faded(kBlue.argb, 128));
  paint(want, 50, 36, 58, 44, kGreen.argb);
  EXPECT_TRUE(pictures_match(shot.pixels, want.pixels, kW, kH, diffs.path()));
}

TEST_F(DisplayScenes, ClipLayerMasksTheSiblingsWithinItsDepth) {
  Scene s;
  PlaceSpec clip;
  clip.depth = 1;
  clip.character_id = kBand.id;
  // The mask covers depths 2 and 3, that is red and blue. Green sits at depth 5, outside that
  // range, and must appear whole although it lies below the band.
  clip.clip_depth = 3;
  s.swf.frame({place_spec(code::place_object2, clip), place(2, kRed.id), place(3, kBlue.id),
               place(5, kGreen.id, 50, 36)});
  const Shot shot = shoot_everywhere(s.swf.bytes());
  ref::Picture want = white();
  // The band spans y 15 to 35, so red loses its top five rows and blue, in the next line, its
  // bottom five.
  paint(want, 10, 15, 30, 30, kRed.argb);
  paint(want, 20, 20, 40, 35, kBlue.argb);
  paint(want, 50, 36, 58, 44, kGreen.argb);
  EXPECT_TRUE(pictures_match(shot.pixels, want.pixels, kW, kH, diffs.path()));
}

TEST_F(DisplayScenes, StaticTextInSquareGlyphs) {
  Scene s;
  s.swf.define(code::define_font3, define_font_data(square_glyph_font(kFont, 18000, 2000)));
  swf::StaticTextDefinition t = square_glyph_text(kText, kFont);
  // This record sets a colour but no font or height, so it has to keep those of the record before
  // it.
  swf::TextRecord blue;
  blue.color = swf::TextColor{0, 0, 255, 255};
  blue.glyphs = {{0, 240}};
  // No font 99 is defined. The record must draw nothing and must not move the pen either: its
  // advance of 2000 twips would push the next glyph 100 px to the right.
  swf::TextRecord missing;
  missing.font_id = 99;
  missing.height = 200;
  missing.glyphs = {{0, 2000}};
  swf::TextRecord back;
  back.font_id = kFont;
  back.height = 200;
  back.color = swf::TextColor{0, 160, 0, 255};
  back.glyphs = {{1, 240}};
  t.records.insert(t.records.end(), {blue, missing, back});
  s.swf.define(code::define_text, define_text_data(t));
  s.swf.frame({place(1, kText, 0, 10)});
  const Shot shot = shoot_everywhere(s.swf.bytes());
  ref::Picture want = white();
  // Text height 200 is 10 px and each advance of 240 is 12 px, so glyphs start at x 2, 14, 26 and
  // 38. The last one starts at 26 + 12, which shows that the record with the unknown font was
  // skipped entirely.
  paint(want, 2, 20, 12, 30, 0xFFFF0000u);
  paint(want, 14, 20, 19, 30, 0xFFFF0000u);
  paint(want, 26, 20, 36, 30, 0xFF0000FFu);
  paint(want, 38, 20, 43, 30, 0xFF00A000u);
  EXPECT_TRUE(pictures_match(shot.pixels, want.pixels, kW, kH, diffs.path()));
}

TEST_F(DisplayScenes, MorphAtFourRatiosAgreesWithCairo) {
  Scene s;
  swf::MorphShapeDefinition m;
  m.id = kMorph;
  m.start.fill_styles = {solid_fill(0, 0, 0)};
  m.end.fill_styles = {solid_fill(255, 255, 255)};
  m.start.records = square(0, 0, 200, 200, true);  // 10 x 10 at (0, 0), black
  m.end.records = square(800, 0, 200, 200, false);  // at (40, 0), white
  s.swf.define(code::define_morph_shape, define_morph_shape_data(m));
  // Both ends of the range are included. At 16384 the square lies near x = 10 with grey 64, and at
  // 32768 near x = 20 with grey 128.
  const std::uint16_t ratios[] = {0, 16384, 32768, 65535};
  std::vector<Bytes> frame;
  for (int i = 0; i < 4; ++i) {
    PlaceSpec p;
    p.depth = static_cast<std::uint16_t>(i + 1);
    p.character_id = kMorph;
    // The rows start at y 1, 13, 25 and 37, so the 10 px squares stay apart and the last one ends
    // at 47, inside the 48 px stage.
    p.matrix = {{0x10000, 0x10000, 0, 0, 0, (i * 12 + 1) * 20}};
    p.ratio = ratios[i];
    frame.push_back(place_spec(code::place_object2, p));
  }
  s.swf.frame(frame);
  const Shot shot = shoot_everywhere(s.swf.bytes());

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (int i = 0; i < 4; ++i) {
    const double t = ratios[i] / 65535.0;
    // Grey is rounded to a whole channel value first, as in 255 * 0.50001 = 127.5, which becomes
    // 128, so that cairo starts from an exact 8-bit colour.
    const double grey = std::round(255 * t) / 255;
    cairo_set_source_rgb(cr, grey, grey, grey);
    // The left edge is left unrounded. At the two middle ratios it falls slightly past a whole
    // pixel, so cairo blends the border columns by coverage.
    cairo_rectangle(cr, 40 * t, i * 12 + 1, 10, 10);
    cairo_fill(cr);
  }
  // Cairo requires a flush before its pixel memory is read directly.
  cairo_surface_flush(surface);
  std::vector<std::uint32_t> want(static_cast<std::size_t>(kW) * kH);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint32_t v;
      // Cairo stores ARGB32 as native-endian 32-bit words, so copying four bytes yields the same
      // 0xAARRGGBB layout as the shot. The stride is in bytes and may exceed 4 * kW, so it can't
      // be replaced by the width.
      std::memcpy(&v, data + y * stride + x * 4, 4);
      want[static_cast<std::size_t>(y) * kW + x] = v;
    }
  // The pixel pointer belongs to the surface, so destruction has to wait until the copy is
  // finished.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // Only the columns that the moved edges cross differ, by coverage rounding.
  EXPECT_TRUE(pictures_match(shot.pixels, want, kW, kH, diffs.path(), PictureTolerance{2, 0.02}));
}


// The AS3 scene: Graphics shapes, opaqueBackground, a scroll rectangle, two blend modes, a text
// field's background and border and a text field's glyphs on a white 120 x 80 stage.
Bytes graphics_scene() {
  // Nothing is placed on a frame here: the SWF supplies the stage size, background and font, and
  // the drawings come from the fixture's code.
  FixtureSwf f("display_scenes");
  f.x_max = 120 * 20;
  f.y_max = 80 * 20;
  const std::uint8_t white[3] = {255, 255, 255};
  f.define(code::set_background_color, white);
  // "Sq": A a full em square, B half as wide; ascent one em, so a line at size 10 is 10 high.
  f.define(code::define_font3, define_font_data(square_glyph_font(kFont, 20480, 0)));
  return f.bytes();
}

TEST_F(DisplayScenes, GraphicsDrawingsBackgroundsScrollRectAndBlendModes) {
  const Bytes bytes = graphics_scene();
  // This scene is 120 x 80, so it goes through shoot() directly; shoot_everywhere() expects the 64
  // x 48 stage.
  const Shot first = shoot(bytes, "1");
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(first.width, 120);
  for (const char* threads : {"2", "8"}) EXPECT_TRUE(shoot(bytes, threads).pixels == first.pixels) << threads;

  ref::Picture want(120, 80, kWhite);
  // Unlike paint(), this does not clip, so rectangles must stay inside 120 x 80. The mode argument
  // goes to the reference composer as the blend mode.
  const auto fill = [&want](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t src,
                            std::uint8_t mode) {
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) want.at(x, y) = ref::composite(want.at(x, y), src, 1.0f, mode);
  };
  // The ring is a full square with its middle repainted white, which works only because the stage
  // under it is plain white.
  fill(50, 10, 70, 30, 0xFF0000FFu, 0);
  fill(55, 15, 65, 25, kWhite, 0);  // the ring's hole shows the stage
  fill(0, 44, 12, 56, 0xFF00FF00u, 0);
  fill(0, 44, 4, 48, 0xFF000000u, 0);
  fill(8, 52, 12, 56, 0xFF000000u, 0);
  fill(80, 0, 100, 20, 0xFFFFFF00u, 0);
  fill(85, 5, 95, 15, 0xFFFF0000u, 0);
  // The grey strip starts at y 60 and the two blended squares at y 56, so each of them is tested
  // against the white stage in its top 4 rows and against grey in the other 16.
  fill(20, 60, 110, 76, 0xFF808080u, 0);
  fill(30, 56, 50, 76, ref::make_pixel(128, 0, 128, 128), 2);  // 0x00FFFF at alpha 0.5 (128), premultiplied
  fill(70, 56, 90, 76, 0xFFFF00FFu, 6);
  fill(100, 44, 116, 60, 0xFF000000u, 0);  // the text field's border, one unit wide
  fill(101, 45, 115, 59, 0xFFFF8800u, 0);  // and its background
  fill(98, 64, 108, 74, 0xFF0000FFu, 0);   // "AB": A from x 2 and y 2 in the label's box,
  fill(108, 64, 113, 74, 0xFF0000FFu, 0);  // B one advance of 10 later

  // The circle against cairo filling the same eight quadratic arcs (as cubics); everything else
  // exactly.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 80);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  // k is 1 / cos(22.5 degrees): the control point of a 45 degree arc lies where the end tangents
  // meet, at 10 * k = 10.82 from the centre for radius 10.
  const double k = 1.082392200292394, pi = 3.14159265358979323846;
  double px = 30, py = 20;
  cairo_move_to(cr, px, py);
  for (int i = 1; i <= 8; ++i) {
    const double qx = 20 + std::cos((2 * i - 1) * pi / 8) * 10 * k, qy = 20 + std::sin((2 * i - 1) * pi / 8) * 10 * k;
    const double ax = 20 + std::cos(i * pi / 4) * 10, ay = 20 + std::sin(i * pi / 4) * 10;
    // A quadratic curve equals a cubic whose control points lie two thirds of the way from each
    // end to the quadratic's control point. For the first arc, from (30, 20) with control (30,
    // 24.14), the first cubic control is (30, 22.76).
    cairo_curve_to(cr, px + 2.0 / 3 * (qx - px), py + 2.0 / 3 * (qy - py), ax + 2.0 / 3 * (qx - ax),
                   ay + 2.0 / 3 * (qy - ay), ax, ay);
    px = ax;
    py = ay;
  }
  cairo_fill(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint32_t> got_circle, want_circle;
  // The picture is split in two so that the circle's antialiased edge gets a tolerance while
  // everything else is still compared without one.
  std::vector<std::uint32_t> got_rest = first.pixels, want_rest = want.pixels;
  // The window 8..32 holds the circle, which spans 10..30, with a margin of 2 px on each side.
  for (int y = 8; y < 32; ++y)
    for (int x = 8; x < 32; ++x) {
      std::uint32_t v;
      std::memcpy(&v, data + y * stride + x * 4, 4);
      want_circle.push_back(v);
      got_circle.push_back(first.pixels[static_cast<std::size_t>(y) * 120 + x]);
      // Zeroing the window in both copies makes it equal there, so the circle can't fail the
      // strict comparison.
      got_rest[static_cast<std::size_t>(y) * 120 + x] = want_rest[static_cast<std::size_t>(y) * 120 + x] = 0;
    }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_TRUE(pictures_match(got_rest, want_rest, 120, 80, diffs.path()));
  EXPECT_TRUE(pictures_match(got_circle, want_circle, 24, 24, diffs.path(), PictureTolerance{64, 0.2}));
}

TEST_F(DisplayScenes, ClicksHitGraphicsDrawings) {
  const Bytes bytes = graphics_scene();
  const auto swf = in.cwd.write("Scene.swf", std::string(bytes.begin(), bytes.end()));
  // Each click has its own frame, 1 to 5, so the trace lists them in this order. (28, 28) is 11.3
  // from the centre of the circle, outside radius 10, while (21, 11) is 9.06 away and inside.
  const RunResult r = in.run({swf.string(), "--headless", "--frames", "6", "--input",
                              "1:click 20 20; 2:click 28 28; 3:click 52 12; 4:click 60 20; 5:click 21 11"},
                             {{"SWDM_SAVE_DIR", std::nullopt},
                              {"TMPDIR", in.cwd.path().string()},
                              {"SWDM_TRACE_INPUTS", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string clicks;
  const std::string err = game_err(r);
  for (std::size_t at = err.find("[input] click -> "); at != std::string::npos;
       at = err.find("[input] click -> ", at + 1)) {
    // 17 is the length of the search text, so what remains is the target path up to the end of the
    // line. The next search starts at at + 1 to get past this match.
    clicks += err.substr(at + 17, err.find('\n', at) - at - 17) + "\n";
  }
  // A click that hits no drawing is expected to report the stage alone, without the root.
  const std::string stage = "null[flash.display::Stage]";
  const std::string root = stage + " / root1[Main]";
  // Inside the circle; within its box but outside it; in the ring; in the ring's hole; just
  // inside the circle's top.
  EXPECT_EQ(clicks, root + " / circle[flash.display::Sprite]\n" + stage + "\n" + root +
                        " / ring[flash.display::Sprite]\n" + stage + "\n" + root + " / circle[flash.display::Sprite]\n")
      << err;
}


TEST_F(DisplayScenes, BenchmarkDrawingsReportTheirCount) {
  const Bytes bytes = graphics_scene();
  const auto swf = in.cwd.write("Scene.swf", std::string(bytes.begin(), bytes.end()));
  // The last two rows are malformed settings, one without a count and one whose count isn't a
  // number. They must leave the run successful but print no report.
  const struct {
    const char* draws;
    // The well-formed setting runs with both values of this variable and must give the same
    // counts.
    const char* interp;
    bool reports;
  } rows[] = {{"10:3", "1", true}, {"10:3", "0", true}, {"10", "1", false}, {"10:x", "1", false}};
  for (const auto& row : rows) {
    const RunResult r = in.run({swf.string(), "--headless", "--frames", "12", "--scale", "0.5"},
                               {{"SWDM_SAVE_DIR", std::nullopt},
                                {"TMPDIR", in.cwd.path().string()},
                                {"SWDM_BENCH_DRAWS", row.draws},
                                {"SWDM_INTERP", row.interp}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string err = game_err(r);
    // Comparing the search result with row.reports checks both directions: the line must be there
    // for good settings and absent for bad ones. Only the counts are matched, since the text after
    // them is left out of the search.
    EXPECT_EQ(err.find("[bench] 6 drawings, ") != std::string::npos, row.reports) << row.draws << "\n" << err;
    EXPECT_EQ(err.find("[bench] 2 game frames: ") != std::string::npos, row.reports) << row.draws << "\n" << err;
  }
}

}  // namespace
}  // namespace orv::test
