/*
 * Checks that a slot filled with a parsed script hands out one frame's steps at a time, in script
 * order, and keeps the others.
 */
#include "runtime/startup/input_script_slot.h"

#include <gtest/gtest.h>

namespace orv::startup {
namespace {

TEST(PendingInputScript, TakesEachFrameInScriptOrderAndKeepsTheRest) {
  PendingInputScript slot;
  EXPECT_TRUE(slot.empty());
  slot.fill(parse_input_script("20:move 1 1; 10:move 2 2; 20:call a::B.c; 30:shot x.png").value());
  EXPECT_TRUE(slot.take_frame(0).empty());
  const InputScript at20 = slot.take_frame(20);
  ASSERT_EQ(at20.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<flash::InputEvent>(at20[0].action));
  EXPECT_TRUE(std::holds_alternative<CallAction>(at20[1].action));
  EXPECT_TRUE(slot.take_frame(20).empty());
  // Frame 10 can still be taken after frame 20.
  EXPECT_EQ(slot.take_frame(10).size(), 1u);
  EXPECT_FALSE(slot.empty());
  // An empty fill drops the untaken step for frame 30.
  slot.fill({});
  EXPECT_TRUE(slot.empty());
  EXPECT_TRUE(slot.take_frame(30).empty());
}

}  // namespace
}  // namespace orv::startup
