// --api-report through the program with the stand-in translator: the report needs no translated code.
// The fixture names platform classes the program has (Sprite, ByteArray), one it lacks (its own
// flash.net.Socket), members it defines itself (advance, level, connect) and members it does not.
#include <gtest/gtest.h>

#include <fstream>

#include "support/paths.h"
#include "support/program_install.h"
#include "support/swf_writer.h"

namespace orv::test {
namespace {

TEST(ApiReport, GoldenReportOfAFixture) {
  Install in{ORV_STUB_BINARY_PATH};
  const RunResult r = in.run({(fixture_dir() / "as3" / "api_report" / "Main.swf").string(), "--api-report"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ok      flash.display::DisplayObject\n"
            "ok      flash.display::DisplayObjectContainer\n"
            "ok      flash.display::InteractiveObject\n"
            "ok      flash.display::Sprite\n"
            "ok      flash.events::Event\n"
            "ok      flash.events::EventDispatcher\n"
            "MISSING flash.net::Socket\n"
            "ok      flash.utils::ByteArray\n"
            "\n"
            "7 implemented, 1 missing\n"
            "\n"
            "members used by the game and not defined by it:\n"
            "ok      .ByteArray\n"
            "MISSING .addEventListener\n"
            "MISSING .frobnicate\n"
            "MISSING .length\n"
            "MISSING .max\n"
            "MISSING .writeInt\n"
            "\n"
            "1 member names provided, 5 not provided (some may be dynamic properties)\n");
}

TEST(ApiReport, AnUnreadableBlockEndsWithExitCode1) {
  Install in{ORV_STUB_BINARY_PATH};
  const std::uint8_t junk[] = {0x10, 0x00, 0x2E, 0x00, 0x05};
  SwfWriter w;
  w.tag(82, do_abc_data(1, "", junk));
  w.tag(76, symbol_class_data({{0, "Main"}}));
  w.tag(1, {});
  const std::vector<std::uint8_t> bytes = w.bytes(SwfContainer::fws);
  const auto swf = in.cwd.path() / "junk.swf";
  std::ofstream(swf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const RunResult r = in.run({swf.string(), "--api-report"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.find("error: ABC parse error: ") != std::string::npos) << r.err;
}

}  // namespace
}  // namespace orv::test
