/*
 * Builds small ABC blocks by hand and compares the API report written for them. The report first
 * lists the platform classes named in the constant pool, then the member names that method bodies
 * use and the block does not define, marking entries ok or MISSING. Two tests call
 * write_api_report through report_of to check the exact text. The other two pass raw bytes to
 * api_report, which also parses the block, resets the runtime and prints to stdout.
 */
#include "runtime/startup/api_report.h"

#include <gtest/gtest.h>

#include "runtime/builtins/harness.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/site_cache.h"
#include "support/abc_builder.h"

namespace orv::startup {
namespace {

using test::AbcBuilder;
using test::CodeWriter;
namespace op = test::op;

std::string report_of(const AbcBuilder& b) {
  const std::vector<std::uint8_t> bytes = b.bytes();
  auto abc = swf::parse_abc(bytes);
  // This function returns a value, so a fatal ASSERT cannot be used; a parse failure is recorded
  // and the empty result then fails the caller's comparison as well.
  EXPECT_TRUE(abc.has_value()) << abc.error();
  if (!abc) return {};
  std::string out;
  write_api_report(*abc, [&](std::string_view text) { out += text; });
  return out;
}

class ApiReport : public builtins::testing::BuiltinsTest {};

TEST_F(ApiReport, ClassesAndMembersInByteOrder) {
  AbcBuilder b;
  const std::uint32_t display = b.ns(0x16, "flash.display");
  b.qname(display, "Sprite");
  b.qname(display, "Sprite");                       // listed once
  b.qname(b.ns(0x16, "flash.geom"), "Point");
  b.qname(b.ns(0x16, "flash.events"), "dispatchEvent");  // not capitalised
  // The name begins with the same letters as the air packages, so matching the bare prefix \"air\"
  // would wrongly list it.
  b.qname(b.ns(0x16, "airline"), "Jet");                 // not a platform package
  b.qname(b.ns(0x16, "air.net"), "URLMonitor");
  b.qname(b.ns(0x16, "flash.foo"), "Bar");
  b.qname(b.ns(0x17, "flash.display"), "Shape");         // not a package namespace
  b.multiname_raw(0x0D, {display, b.string("Loader")});  // not a QName

  // The game's own class Game { var score; static function start() }.
  const std::uint32_t game = b.public_name("Game");
  // One name is an instance trait and the other a class trait. The code below uses both, and
  // neither may appear in the report, because names the block defines are left out.
  const std::uint32_t score = b.public_name("score");
  const std::uint32_t start = b.public_name("start");
  const std::uint32_t empty = b.method_with_body({op::returnvoid});
  test::InstanceSpec instance;
  instance.name = game;
  instance.iinit = empty;
  instance.traits = {test::trait_spec(score, 0, 1, 0)};
  test::ClassSpec klass;
  klass.cinit = empty;
  klass.traits = {test::trait_spec(start, 1, 0, empty)};
  b.add_class(instance, klass);

  const std::uint32_t trace = b.multiname_raw(0x09, {b.string("trace"), b.ns_set({b.ns(0x16, "")})});
  const std::uint32_t frob = b.public_name("frobnicate");
  const std::uint32_t math = b.public_name("Math");
  const std::uint32_t zeta = b.multiname_raw(0x0F, {b.string("zeta")});  // RTQName carries its name
  const std::uint32_t late = b.multiname_raw(0x1B, {b.ns_set({b.ns(0x16, "")})});  // MultinameL
  const std::uint32_t unnamed = b.multiname_raw(0x07, {b.ns(0x16, ""), 0});
  const std::uint32_t after_fault = b.public_name("neverSeen");
  const std::uint32_t by_find = b.public_name("onlyFound");
  CodeWriter code;
  // frobnicate is both read and written but is listed once. Names known only at run time, empty
  // names, index 0 and the out-of-range index 9999 are skipped without ending the scan. onlyFound
  // stays out because findpropstrict and getlex do not count as member uses.
  code.op(op::getlocal0)
      .op(op::callproperty, {trace, 0})
      .op(op::getproperty, {frob})
      .op(op::setproperty, {frob})
      .op(op::getproperty, {math})
      .op(op::initproperty, {zeta})
      .op(op::getproperty, {late})
      .op(op::getproperty, {unnamed})
      .op(op::getproperty, {0})
      .op(op::getproperty, {9999})
      .op(op::callpropvoid, {start, 0})
      .op(op::getproperty, {score})
      .op(op::findpropstrict, {by_find})
      .op(op::getlex, {by_find})
      .u8(0xFF)  // not an instruction: the rest of this body is not read
      .op(op::getproperty, {after_fault});
  b.method_with_body(code.bytes());
  // The bad byte ends the reading of its own body only, so alpha from this second body must still
  // be reported.
  CodeWriter second;
  second.op(op::getproperty, {b.public_name("alpha")}).op(op::returnvoid);
  b.method_with_body(second.bytes());
  b.script(empty, {test::trait_spec(game, 4, 1, 0)});

  // Byte order puts capitals before small letters, hence .Math before .alpha. The two Sprite
  // entries count as one class, giving 2 implemented and 2 missing.
  EXPECT_EQ(report_of(b),
            "MISSING air.net::URLMonitor\n"
            "ok      flash.display::Sprite\n"
            "MISSING flash.foo::Bar\n"
            "ok      flash.geom::Point\n"
            "\n"
            "2 implemented, 2 missing\n"
            "\n"
            "members used by the game and not defined by it:\n"
            "ok      .Math\n"
            "MISSING .alpha\n"
            "MISSING .frobnicate\n"
            "ok      .trace\n"
            "MISSING .zeta\n"
            "\n"
            "2 member names provided, 3 not provided (some may be dynamic properties)\n");
}

TEST_F(ApiReport, ABlockWithoutPlatformNames) {
  AbcBuilder b;
  b.script(b.method_with_body({op::returnvoid}));
  // The heading and both count lines are written even when there is nothing to list.
  EXPECT_EQ(report_of(b),
            "\n0 implemented, 0 missing\n"
            "\nmembers used by the game and not defined by it:\n"
            "\n0 member names provided, 0 not provided (some may be dynamic properties)\n");
}

TEST_F(ApiReport, TheReportStartsFromAFreshRuntime) {
  // What a game left: an ABC image and per-site tables.
  AbcBuilder game;
  game.script(game.method_with_body({op::returnvoid}));
  const std::vector<std::uint8_t> game_bytes = game.bytes();
  object::build_abc_runtime(std::make_shared<const swf::AbcFile>(swf::parse_abc(game_bytes).value()), {});
  object::site_tables().site_count = 7;
  object::site_tables().property_caches.resize(7);
  // Without this check the later test for a null runtime could pass simply because none had been
  // built.
  ASSERT_NE(object::current_abc_runtime(), nullptr);

  builtins::testing::keep_dropped_records();  // the report resets the runtime it finds
  ::testing::internal::CaptureStdout();
  const auto r = api_report(game_bytes);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.has_value()) << r.error();
  // Only the end is compared here, as the full layout is covered by the tests above.
  EXPECT_TRUE(out.ends_with("0 member names provided, 0 not provided (some may be dynamic properties)\n")) << out;
  EXPECT_EQ(object::current_abc_runtime(), nullptr);
  EXPECT_EQ(object::site_tables().site_count, 0u);
  EXPECT_TRUE(object::site_tables().property_caches.empty());
}

TEST(ApiReportBlock, AnUnreadableBlockIsAnError) {
  // An ABC block opens with two 16-bit version numbers, so three bytes end before the header is
  // complete.
  const std::uint8_t junk[] = {1, 2, 3};
  const auto r = api_report(junk);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("ABC parse error: ")) << r.error();
}

}  // namespace
}  // namespace orv::startup
