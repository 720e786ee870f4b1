// Pointer and keyboard input from the --input script reaches a library sprite linked to a game
// class: hover, clicks, a double click, a release outside, the wheel and a key, with the
// "[input] " trace of each dispatch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/program_install.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"
#include "swf/tags_text.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kText = 2;
constexpr std::uint16_t kButton = 3;

Bytes place(std::uint16_t depth, std::uint16_t id, std::optional<std::string_view> name = std::nullopt) {
  PlaceSpec s;
  s.depth = depth;
  s.character_id = id;
  s.name = name;
  return tag_bytes(code::place_object2, place_object_data(code::place_object2, s));
}

// A sprite holding a static text over (500, 300)–(600, 330), linked to Button and placed as
// "button" on the main timeline.
Bytes game() {
  swf::StaticTextDefinition t;
  t.id = kText;
  t.bounds = swf::Rect{10000, 12000, 6000, 6600};
  Bytes sprite_tags = place(1, kText);
  const Bytes show = tag_bytes(code::show_frame, {});
  sprite_tags.insert(sprite_tags.end(), show.begin(), show.end());
  FixtureSwf f("mouse_input");
  f.define(code::define_text, define_text_data(t));
  f.define(code::define_sprite, define_sprite_data(kButton, 1, sprite_tags));
  f.link(kButton, "Button");
  f.frame({place(1, kButton, "button")});
  return f.bytes();
}

TEST(MouseInputRun, EventsReachTheButtonInOrder) {
  Install in{orvantis_binary()};
  const Bytes bytes = game();
  const auto swf = in.cwd.write("Main.swf", std::string(bytes.begin(), bytes.end()));
  const RunResult r = in.run(
      {swf.string(), "--headless", "--frames", "8", "--input",
       "2:move 550 315; 3:click 550 315; 3:click 550 315; 5:down 550 315; 5:up 900 500; 6:wheel 550 315 3; "
       "7:key 81 113"},
      {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}, {"SWDM_TRACE_INPUTS", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string stage = "null[flash.display::Stage]";
  const std::string root = stage + " / root1[Main]";
  const std::string button = root + " / button[Button]";
  const auto input = [](const std::string& type, const std::string& path) {
    return "[input] " + type + " -> " + path + "\n";
  };
  const std::string expected =
      // frame 2: the pointer comes over the button
      input("rollOver", stage) + input("rollOver", root) + input("rollOver", button) +
      "[trace] rollOver button 550 315 0\n" + input("mouseOver", button) + "[trace] mouseOver button 550 315 0\n" +
      "[trace] mouseMove button 550 315 0\n" +
      // frame 3: two clicks at one clock time
      input("mouseDown", button) + "[trace] mouseDown button 550 315 0\n" + input("mouseUp", button) +
      "[trace] mouseUp button 550 315 0\n" + input("click", button) + "[trace] click button 550 315 0\n" +
      input("mouseDown", button) + "[trace] mouseDown button 550 315 0\n" + input("mouseUp", button) +
      "[trace] mouseUp button 550 315 0\n" + input("doubleClick", button) +
      "[trace] doubleClick button 550 315 0\n" +
      // frame 5: pressed on the button, released over the empty stage
      input("mouseDown", button) + "[trace] mouseDown button 550 315 0\n" + input("mouseOut", button) +
      "[trace] mouseOut button 900 500 0\n" + input("rollOut", button) + "[trace] rollOut button 900 500 0\n" +
      input("rollOut", root) + input("mouseOver", stage) + input("mouseUp", stage) + input("releaseOutside", button) +
      "[trace] releaseOutside button 900 500 0\n" +
      // frame 6: back over the button with the wheel
      input("mouseOut", stage) + input("rollOver", root) + input("rollOver", button) +
      "[trace] rollOver button 550 315 0\n" + input("mouseOver", button) + "[trace] mouseOver button 550 315 0\n" +
      input("mouseWheel", button) + "[trace] mouseWheel button 550 315 3\n" +
      // frame 7: a key to the stage
      "[trace] keyDown 81 113\n";
  const std::string out = game_err(r);
  EXPECT_EQ(out.substr(0, out.rfind("ran ")), expected) << r.err;
}

}  // namespace
}  // namespace orv::test
