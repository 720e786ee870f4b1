/*
 * Reads and writes properties of the stage by name, through the same property lookup for every
 * row, and compares the text that a read gives back. The rows of a test run in order against one
 * stage, so a value written by one row is still there for the next. What the stage asks of its
 * host is checked on the fixture's player, because a read of the stage does not show it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player_fixture.h"
#include "runtime/flash/display_list.h"
#include "runtime/object/error_kind.h"
#include "runtime/object/props.h"

namespace orv::flash::testing {
namespace {

using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::int_value;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::throws_error;

class StageTest : public PlayerTest {
 protected:
  // A failed write becomes native_threw(), so callers can test threw or hand the result to
  // throws_error just as they do with a call.
  NativeResult set(std::string_view member, Value v) {
    const object::Result<void> r = object::set_property(
        value(stage()), atom(member), object::NamespaceSelector::of(object::NS_PUBLIC), v, nullptr, false);
    return r ? NativeResult{0, abi::kUndefined} : object::native_threw();
  }
};

TEST_F(StageTest, Defaults) {
  struct Row {
    const char* member;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"scaleMode", "showAll"}, {"align", ""}, {"quality", "HIGH"}, {"displayState", "normal"},
      {"stageWidth", "550"},    {"stageHeight", "400"}, {"frameRate", "24"}, {"color", "16777215"},
      {"focus", "null"},        {"contentsScaleFactor", "1"}, {"allowsFullScreen", "true"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.member);
    EXPECT_TRUE(gives_text(get(value(stage()), row.member), row.text));
  }
}

TEST_F(StageTest, SettersConvertAndClamp) {
  struct Row {
    const char* member;
    Value written;
    const char* read;
  };
  // Adding 2^32 pushes the number past 32 bits, and the row expects the low part back: 0x123456 is
  // 1193046. In the same way -1 keeps only its low 24 bits, 16777215.
  const double two32 = 4294967296.0;
  const std::vector<Row> rows = {
      {"frameRate", num(0), "0.01"},
      {"frameRate", num(5000), "1000"},
      {"frameRate", num(std::nan("")), "NaN"},
      {"color", int_value(-1), "16777215"},
      {"color", num(0x123456 + two32), "1193046"},
      {"quality", str("low"), "LOW"},
      {"quality", abi::kNull, "NULL"},
      {"scaleMode", abi::kNull, "null"},
      {"scaleMode", num(5), "5"},
      {"align", str("TL"), "TL"},
      {"displayState", str("fullScreenInteractive"), "fullScreenInteractive"},
      {"stageWidth", int_value(800), "550"},  // a request; the reported size stays
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.member) + " " + row.read);
    ASSERT_FALSE(set(row.member, row.written).threw);
    EXPECT_TRUE(gives_text(get(value(stage()), row.member), row.read));
  }
  // The request for 800 lands here although stageWidth still reads 550. No row writes stageHeight,
  // so its optional stays empty.
  EXPECT_EQ(player().stage_width_set, 800.0);
  EXPECT_FALSE(player().stage_height_set.has_value());
}

TEST_F(StageTest, Focus) {
  AsObject* s = sprite();
  ASSERT_TRUE(add_child_checked(stage(), s, 0));
  ASSERT_FALSE(set("focus", value(s)).threw);
  EXPECT_EQ(get(value(stage()), "focus").value, value(s));
  const Value point = builtins::testing::construct("flash.geom::Point").value;
  // A refused write must also leave the focus on the sprite.
  EXPECT_TRUE(throws_error(set("focus", point), object::ErrorKind::kType,
                           "Error #1034: Type Coercion failed: cannot convert value to flash.display.DisplayObject."));
  EXPECT_EQ(player().focus, s);
  // Taking the focused sprite off the stage drops the focus.
  ASSERT_TRUE(remove_child_core(stage(), s));
  EXPECT_TRUE(gives_text(get(value(stage()), "focus"), "null"));
}

}  // namespace
}  // namespace orv::flash::testing
