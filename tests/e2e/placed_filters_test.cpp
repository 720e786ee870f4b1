// Headless screenshots of a fixture-builder SWF whose main timeline places twelve opaque squares
// with PlaceObject3 filter lists: blurs at quality 1, 2 and 3, an outer glow, an inner knockout
// glow, drop shadows at 0 and pi radians (one hiding its object), inner, outer knockout and full
// bevels, a colour matrix and a list of a blur and a glow. The expected picture is built here from
// the records' stored values (16.16 and 8.8 fixed point, RGBA bytes, flag bits): each square's
// layer, grown on every side by more than its filters can reach (an inner glow's is the box
// itself), is filtered by the scalar models of filter_reference.h and composited over the white
// stage by the reference composer. A layer that reaches past the effect gives the same bytes as
// the player's own margins, so none of the player's margin arithmetic is restated. The picture is the same at 1, 2 and 8 render threads,
// without AVX2 and without the memo; the memory report shows the memo's bytes, and 0 without it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/render/filter_reference.h"
#include "support/filter_writer.h"
#include "support/fixture_swf.h"
#include "support/headless_shot.h"
#include "support/paths.h"
#include "support/picture_compare.h"
#include "support/program_install.h"
#include "support/reference_composer.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "swf/tag.h"
#include "swf/tags_place_object.h"

namespace orv::test {
namespace {

namespace ref = reference;
namespace fref = render::testing::fref;
namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;
using drawing::RenderFilter;
using swf::SwfFilter;

constexpr std::int32_t kW = 256, kH = 192, kCell = 64, kInset = 22, kSide = 20;
// Past the farthest reach of any filter below (three passes of size 10, plus an offset of 4).
constexpr std::int32_t kReach = 40;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::int32_t kPi = 205887;  // pi in 16.16

struct Square {
  std::uint32_t rgb;
  std::vector<SwfFilter> records;
  std::vector<RenderFilter> filters;  // the same, as the stored values read back
  // The layer's growth on each side: past every reach, but none for an inner glow, whose layer is
  // the object's box (what its second pass would spread beyond the box is not kept).
  std::int32_t grown = kReach;
};

SwfFilter blur_record(std::int32_t size, std::uint8_t q) {
  SwfFilter f;
  f.kind = SwfFilter::blur;
  f.blur_x = f.blur_y = size << 16;
  f.flags = static_cast<std::uint8_t>(q << 3);
  return f;
}

// Glow and drop-shadow flags: bit 7 inner, bit 6 knockout, bit 5 the object drawn, low 5 bits q.
SwfFilter shadow_record(std::uint8_t kind, std::uint32_t rgb, std::int32_t size, std::int16_t strength, std::uint8_t q,
                        std::uint8_t bits, std::int32_t angle = 0, std::int32_t distance = 0) {
  SwfFilter f;
  f.kind = kind;
  f.color = rgb << 8 | 0xFF;
  f.blur_x = f.blur_y = size << 16;
  f.strength = strength;
  f.flags = static_cast<std::uint8_t>(bits | q);
  f.angle = angle;
  f.distance = distance;
  return f;
}

// Bevel flags: bit 7 inner, bit 6 knockout, bit 4 full, low 4 bits q; shadow black, highlight white.
SwfFilter bevel_record(std::uint8_t bits, std::int32_t distance) {
  SwfFilter f;
  f.kind = SwfFilter::bevel;
  f.color = 0x000000FFu;
  f.second_color = 0xFFFFFFFFu;
  f.blur_x = f.blur_y = 4 << 16;
  f.strength = 256;
  f.flags = static_cast<std::uint8_t>(bits | 2);
  f.distance = distance << 16;
  return f;
}

// The offset of an effect at a stored angle (radians 16.16, read as degrees) and distance.
double offset_x(std::int32_t angle, double distance) {
  return distance * std::cos(angle / 65536.0 * 57.29577951308232 * 0.017453292519943295);
}
double offset_y(std::int32_t angle, double distance) {
  return distance * std::sin(angle / 65536.0 * 57.29577951308232 * 0.017453292519943295);
}

std::vector<Square> squares() {
  const float matrix[20] = {0.3f, 0.6f, 0.1f, 0, 10, 0.2f, 0.5f, 0.3f, 0, -5, 0.1f, 0.1f, 0.8f, 0, 0, 0, 0, 0, 0.6f, 0};
  SwfFilter matrix_record;
  matrix_record.kind = SwfFilter::color_matrix;
  drawing::RenderMatrix render_matrix;
  for (int i = 0; i < 20; ++i) {
    matrix_record.matrix[i] = matrix[i];
    render_matrix.m[static_cast<std::size_t>(i)] = matrix[i];
  }
  const auto glow = [](std::uint32_t rgb, double b, double strength, std::uint32_t q, bool inner, bool knockout) {
    return drawing::RenderShadow{0xFF000000u | rgb, b, b, strength, q, inner, knockout, true, 0, 0};
  };
  const double pi_x = offset_x(kPi, 4), pi_y = offset_y(kPi, 4);
  const auto bevel = [](std::uint8_t kind, bool knockout) {
    return drawing::RenderBevel{0xFFFFFFFFu, 0xFF000000u, 4, 4, 1, 2, kind, knockout, 3, 0};
  };
  return {
      {0xFF0000, {blur_record(2, 1)}, {drawing::RenderBlur{2, 2, 1}}},
      {0x0000FF, {blur_record(4, 2)}, {drawing::RenderBlur{4, 4, 2}}},
      {0x00FF00, {blur_record(10, 3)}, {drawing::RenderBlur{10, 10, 3}}},
      {0xFF00FF, {shadow_record(SwfFilter::glow, 0x00FF00, 6, 512, 2, 0x20)}, {glow(0x00FF00, 6, 2, 2, false, false)}},
      {0x0000FF, {shadow_record(SwfFilter::glow, 0xFFFF00, 6, 512, 2, 0xE0)}, {glow(0xFFFF00, 6, 2, 2, true, true)}, 0},
      {0x00FF00,
       {shadow_record(SwfFilter::drop_shadow, 0x000000, 4, 256, 1, 0x00, 0, 4 << 16)},
       {drawing::RenderShadow{0xFF000000u, 4, 4, 1, 1, false, false, false, 4, 0}}},
      {0x808080,
       {shadow_record(SwfFilter::drop_shadow, 0x102030, 3, 384, 2, 0x20, kPi, 4 << 16)},
       {drawing::RenderShadow{0xFF102030u, 3, 3, 1.5, 2, false, false, true, pi_x, pi_y}}},
      {0xFFFF00, {bevel_record(0x80, 3)}, {bevel(1, false)}},
      {0x00FFFF, {bevel_record(0x40, 3)}, {bevel(0, true)}},
      {0xFF8000, {bevel_record(0x10, 3)}, {bevel(2, false)}},
      {0xFF0000, {matrix_record}, {render_matrix}},
      {0x0000FF,
       {blur_record(3, 1), shadow_record(SwfFilter::glow, 0xFFFF00, 4, 512, 1, 0x20)},
       {drawing::RenderBlur{3, 3, 1}, glow(0xFFFF00, 4, 2, 1, false, false)}},
  };
}

std::int32_t square_x(std::size_t i) { return static_cast<std::int32_t>(i % 4) * kCell + kInset; }
std::int32_t square_y(std::size_t i) { return static_cast<std::int32_t>(i / 4) * kCell + kInset; }

ref::Picture expected() {
  ref::Picture want(kW, kH, kWhite);
  const std::vector<Square> all = squares();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::int32_t g = all[i].grown, x0 = square_x(i) - g, y0 = square_y(i) - g;
    const auto n = static_cast<std::uint32_t>(kSide + 2 * g), gu = static_cast<std::uint32_t>(g);
    fref::Plane layer(std::size_t{n} * n, 0);
    for (std::uint32_t y = gu; y < gu + kSide; ++y)
      for (std::uint32_t x = gu; x < gu + kSide; ++x) layer[std::size_t{y} * n + x] = 0xFF000000u | all[i].rgb;
    for (const RenderFilter& f : all[i].filters) fref::apply(f, layer, n, n);
    for (std::uint32_t y = 0; y < n; ++y)
      for (std::uint32_t x = 0; x < n; ++x) {
        const std::int32_t sx = x0 + static_cast<std::int32_t>(x), sy = y0 + static_cast<std::int32_t>(y);
        if (sx < 0 || sy < 0 || sx >= kW || sy >= kH) {
          EXPECT_EQ(layer[std::size_t{y} * n + x], 0u) << "square " << i << " reaches past the stage";
          continue;
        }
        want.at(sx, sy) = ref::composite(want.at(sx, sy), layer[std::size_t{y} * n + x], 1.0f, 0);
      }
  }
  return want;
}

Bytes place(const PlaceSpec& s) { return tag_bytes(code::place_object3, place_object_data(code::place_object3, s)); }

// One solid square of `side` pixels at (x, y) for each entry, each placed with its records.
std::string placed_swf(std::int32_t w, std::int32_t h,
                       const std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                                                    std::vector<SwfFilter>>>& items) {
  FixtureSwf f("hello");
  f.x_max = w * 20;
  f.y_max = h * 20;
  const std::uint8_t white[3] = {255, 255, 255};
  f.define(code::set_background_color, white);
  std::vector<Bytes> places;
  std::uint16_t id = 40, depth = 1;
  for (const auto& [x, y, side, rgb, records] : items) {
    const swf::Rect box{x * 20, (x + side) * 20, y * 20, (y + side) * 20};
    f.define(code::define_shape3,
             define_shape_data(rect_shape(id, box,
                                          solid_fill(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                                     static_cast<std::uint8_t>(rgb)))));
    PlaceSpec s;
    s.depth = depth++;
    s.character_id = id++;
    s.matrix = {{0x10000, 0x10000, 0, 0, 0, 0}};
    s.filters = filter_list_data(records);
    places.push_back(place(s));
  }
  f.frame(places);
  f.frame();
  f.frame();
  const Bytes bytes = f.bytes();
  return std::string(bytes.begin(), bytes.end());
}

class PlacedFiltersRun : public ::testing::Test {
 protected:
  RunResult run(const std::string& swf_bytes, const std::vector<std::string>& extra,
                std::map<std::string, std::optional<std::string>> env) {
    const auto swf = in.cwd.write("Placed.swf", swf_bytes);
    env["SWDM_SAVE_DIR"] = std::nullopt;
    env["TMPDIR"] = in.cwd.path().string();
    std::vector<std::string> args{swf.string(), "--headless", "--frames", "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    return in.run(args, env);
  }

  std::vector<std::uint32_t> shoot(const std::string& swf_bytes, std::map<std::string, std::optional<std::string>> env) {
    Shot shot = headless_shot(in, in.cwd.write("Placed.swf", swf_bytes), 3, std::move(env));
    EXPECT_TRUE(shot.ok()) << shot.error;
    return std::move(shot.pixels);
  }

  Install in{orvantis_binary()};
  TempDir diffs;
};

TEST_F(PlacedFiltersRun, TimelineFilterListsEqualTheModels) {
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::vector<SwfFilter>>> items;
  const std::vector<Square> all = squares();
  for (std::size_t i = 0; i < all.size(); ++i) items.emplace_back(square_x(i), square_y(i), kSide, all[i].rgb, all[i].records);
  const std::string swf = placed_swf(kW, kH, items);
  const ref::Picture want = expected();
  const std::vector<std::uint32_t> first = shoot(swf, {{"SWDM_RENDER_THREADS", "1"}});
  ASSERT_EQ(first.size(), want.pixels.size());
  EXPECT_TRUE(pictures_match(first, want.pixels, kW, kH, diffs.path()));
  const std::map<std::string, std::optional<std::string>> variants[] = {
      {{"SWDM_RENDER_THREADS", "1"}, {"SWDM_NO_AVX2", "1"}},
      {{"SWDM_RENDER_THREADS", "1"}, {"SWDM_NO_FILTER_CACHE", "1"}},
      {{"SWDM_RENDER_THREADS", "2"}},
      {{"SWDM_RENDER_THREADS", "8"}},
  };
  for (const auto& env : variants) {
    SCOPED_TRACE(env.rbegin()->first);
    EXPECT_EQ(shoot(swf, env), first);
  }
}

// The "filter memo" figure of the memory report's caches line, in MiB, from its last report.
std::optional<long> last_memo_mib(const std::string& err) {
  static const std::regex line(R"(\[mem\]   caches: .*filter memo (\d+) MiB)");
  std::optional<long> got;
  for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) got = std::stol((*it)[1].str());
  return got;
}

TEST_F(PlacedFiltersRun, MemoryReportShowsTheFilterMemo) {
  // One 500 x 500 blurred square: a layer of 508 x 508 pixels, 0.98 MiB, kept from frame to frame.
  const std::string swf = placed_swf(540, 540, {{20, 20, 500, 0xFF0000u, {blur_record(4, 1)}}});
  // A headless run draws the stage only for benchmark drawings: one after each frame from frame 0,
  // so the reports from frame 1 on follow a drawing. One render thread draws the stage as one band,
  // whose layer goes through the memo.
  const RunResult with =
      run(swf, {}, {{"SWDM_MEM_STATS", "1"}, {"SWDM_BENCH_DRAWS", "0:1"}, {"SWDM_RENDER_THREADS", "1"}});
  ASSERT_EQ(with.exit_code, 0) << with.err;
  const std::optional<long> memo = last_memo_mib(with.err);
  ASSERT_TRUE(memo) << with.err;
  EXPECT_GE(*memo, 1) << with.err;
  const RunResult without =
      run(swf, {},
          {{"SWDM_MEM_STATS", "1"}, {"SWDM_BENCH_DRAWS", "0:1"}, {"SWDM_RENDER_THREADS", "1"}, {"SWDM_NO_FILTER_CACHE", "1"}});
  ASSERT_EQ(without.exit_code, 0) << without.err;
  EXPECT_EQ(last_memo_mib(without.err), 0L) << without.err;
}

}  // namespace
}  // namespace orv::test
