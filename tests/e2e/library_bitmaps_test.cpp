// Headless runs of the library_bitmaps fixture, whose BitmapData subclasses are linked to bitmap
// symbols of every tag kind added by the test: each traces its size and some pixels, which
// equal the test's source colours (or TurboJPEG's own decode) read back by the colour-reading
// rule; a large symbol the game never uses is decoded ahead and shows in the memory report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/drawing/library_bitmap_fixture.h"
#include "runtime/render/unpremultiply.h"
#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/media_writer.h"
#include "support/program_install.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
using drawing::testing::Bytes;
using drawing::testing::Pixels;
using drawing::testing::premultiplied;

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// What getPixel32 gives for a stored premultiplied pixel of a transparent bitmap.
std::uint32_t read_back(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  const auto ch = [a](std::uint32_t c) { return render::unpremultiply_channel(c, a); };
  return a << 24 | ch((p >> 16) & 0xFF) << 16 | ch((p >> 8) & 0xFF) << 8 | ch(p & 0xFF);
}

void put_argb(Bytes& out, std::uint32_t c) {
  out.insert(out.end(), {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
}

struct Game {
  Bytes swf;
  std::string want;
};

Game game() {
  FixtureSwf f("library_bitmaps");
  // Tile: 4 x 2 straight colours, stored premultiplied by hand.
  const std::vector<std::uint32_t> tile = {0xFF102030, 0x80FF4020, 0, 0xFF000000,
                                           0xFF000000, 0xFF000000, 0xFF000000, 0xFF0A0B0C};
  Bytes tile_data;
  for (std::uint32_t c : tile) put_argb(tile_data, premultiplied(c & 0xFFFFFF, c >> 24));
  f.define(code::define_bits_lossless2, define_bits_lossless_data(1, 5, 4, 2, tile_data));
  f.define(code::define_bits_lossless, define_bits_lossless_data(2, 3, 3, 1, Bytes{0xFF, 0, 0, 0, 0xFF, 0, 0, 1, 7, 0}, 1));
  f.define(code::define_bits_lossless, define_bits_lossless_data(3, 4, 2, 1, Bytes{0x7F, 0xFF, 0x00, 0x01}));
  const Bytes photo = drawing::testing::make_jpeg(16, 8, {0x3366CC, 0xE0A010});
  const Pixels photo_px = drawing::testing::plain_decode(photo);
  f.define(code::define_bits_jpeg2, define_bits_jpeg2_data(4, photo));
  Bytes alpha(16 * 8, 255);
  alpha[0] = 0;
  alpha[2] = 128;
  alpha[3] = 1;
  f.define(code::define_bits_jpeg3, define_bits_jpeg3_data(5, photo, alpha));
  const Bytes old = drawing::testing::make_jpeg(16, 8, {0x20C040, 0x402080});
  const Pixels old_px = drawing::testing::plain_decode(old);
  const auto [tables, image] = drawing::testing::split_tables(old);
  f.define(code::jpeg_tables, jpeg_tables_data(tables));
  f.define(code::define_bits, define_bits_data(6, image));
  // Large enough to be decoded ahead; never used by the game.
  f.define(code::define_bits_lossless2, define_bits_lossless_data(7, 5, 1024, 512, Bytes(4 * 1024 * 512, 0x40)));
  f.link(1, "Tile").link(2, "Pal").link(3, "Rgb15").link(4, "Photo").link(5, "Masked").link(6, "Old");

  const auto at = [](const Pixels& p, int x, int y) { return p[static_cast<std::size_t>(y) * 16 + x]; };
  const auto masked = [&](int i, std::uint32_t a) { return hex(read_back(premultiplied(photo_px[i] & 0xFFFFFF, a))); };
  Game g{f.bytes(), ""};
  g.want = "[trace] tile 4x2 ff102030 80ff4020 0 ff0a0b0c\n"
           "[trace] stone 4x2 80ff4020\n"
           "[trace] pal 3x1 ffff0000 ff00ff00 0\n"
           "[trace] rgb15 2x1 ffffffff ff000008\n"
           "[trace] photo 16x8 " + hex(at(photo_px, 1, 1)) + " " + hex(at(photo_px, 12, 4)) + "\n" +
           "[trace] masked 16x8 0 " + hex(photo_px[1]) + " " + masked(2, 128) + " " + masked(3, 1) + "\n" +
           "[trace] old 16x8 " + hex(at(old_px, 1, 1)) + " " + hex(at(old_px, 12, 4)) + "\n" +
           "[trace] written 4x2 ff00ff00 80ff4020\n";
  return g;
}

RunResult run(const Bytes& swf_bytes, const char* frames, bool mem_stats) {
  Install in{orvantis_binary()};
  const auto swf = in.cwd.write("Main.swf", std::string(swf_bytes.begin(), swf_bytes.end()));
  std::map<std::string, std::optional<std::string>> env = {{"SWDM_SAVE_DIR", std::nullopt},
                                                           {"TMPDIR", in.cwd.path().string()}};
  if (mem_stats) env["SWDM_MEM_STATS"] = "1";
  return in.run({swf.string(), "--headless", "--frames", frames}, env);
}

TEST(LibraryBitmapsRun, LinkedBitmapsTraceTheirSymbolsPixels) {
  const Game g = game();
  const RunResult r = run(g.swf, "2", false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string err = game_err(r);
  EXPECT_EQ(err.substr(0, g.want.size()), g.want) << err;
}

TEST(LibraryBitmapsRun, MemoryReportCountsTheSymbolDecodedAhead) {
  const RunResult r = run(game().swf, "200", true);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The predecode thread is not waited for; by the last frames it has long finished.
  const std::size_t at = r.err.rfind("[mem]   caches: ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string last = r.err.substr(at);
  EXPECT_EQ(last.substr(0, last.find(" MiB, their")), "[mem]   caches: 1 decoded library bitmaps 2") << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
}

}  // namespace
}  // namespace orv::test
