/*
 * Checks what a collection keeps and drops through the player record, how an uncaught error is
 * reported, and what asking for an absent player does. The tests change the player that player()
 * returns and then read the same record back. The last one removes that player and has to start
 * another.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "player_fixture.h"
#include "runtime/flash/display_list.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_roots.h"

namespace orv::flash::testing {
namespace {

using PlayerRecordTest = PlayerTest;

TEST_F(PlayerRecordTest, RootsKeepTheTreeAndTheRegistryAndClipsArePruned) {
  Player& p = player();
  AsObject* child = sprite();
  AsObject* grandchild = sprite();
  AsObject* registered = sprite();  // off the list, kept by the registry
  AsObject* focused = sprite();
  AsObject* loose_clip = sprite();
  AsObject* garbage = sprite();
  ASSERT_TRUE(add_child_checked(stage(), child, 0));
  ASSERT_TRUE(add_child_checked(child, grandchild, 0));
  const Value fn = function(0);
  ASSERT_TRUE(add_event_listener(grandchild, atom("ping"), fn, false, 0));
  ASSERT_TRUE(add_event_listener(registered, atom("enterFrame"), fn, false, 0));
  p.focus = focused;
  // Here child is also on the stage, while loose_clip is in the clip list alone. One staying and
  // the other going shows that the list itself keeps nothing alive.
  p.clip_list = {loose_clip, child};

  std::map<const void*, bool> marked;
  const std::vector<const AsObject*> watched = {child, grandchild, registered, focused, loose_clip, garbage,
                                                object::as_object(fn)};
  // Marks are copied out during the collection, because the checks below run after collect() has
  // returned.
  memory::register_after_mark_callback([&] {
    for (const AsObject* o : watched) marked[o] = memory::is_marked(o);
  });
  memory::register_after_mark_callback(&prune_clip_list);
  ASSERT_TRUE(memory::collect().has_value());

  for (const AsObject* o : {child, grandchild, registered, focused, object::as_object(fn)}) EXPECT_TRUE(marked[o]);
  EXPECT_FALSE(marked[loose_clip]);
  EXPECT_FALSE(marked[garbage]);
  EXPECT_EQ(p.clip_list, (std::vector<AsObject*>{child}));
  const ChildList& kids = display_node_of(child).children;
  EXPECT_EQ((std::vector<AsObject*>(kids.begin(), kids.end())), (std::vector<AsObject*>{grandchild}));
}

TEST_F(PlayerRecordTest, CollectionCutsQueuedScripts) {
  Player& p = player();
  // The first run has an empty queue and must count 0, so the 1 below comes from the single queued
  // entry.
  ASSERT_TRUE(memory::collect().has_value());
  EXPECT_EQ(p.queued_scripts_cleared, 0);
  p.queued_scripts.push_back(stage());
  ASSERT_TRUE(memory::collect().has_value());
  EXPECT_TRUE(p.queued_scripts.empty());
  EXPECT_EQ(p.queued_scripts_cleared, 1);
}

TEST_F(PlayerRecordTest, UncaughtErrorReportTakesTheException) {
  object::throw_error(object::ErrorKind::kRange, "too far");
  ::testing::internal::CaptureStderr();
  report_uncaught_error("frame script");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[game] uncaught error in frame script: RangeError: too far\n");
  EXPECT_FALSE(object::exception_pending());
}

TEST_F(PlayerRecordTest, NeedingAnAbsentPlayerStops) {
  reset_player();
  EXPECT_EXIT(player(), ::testing::ExitedWithCode(1), "player not started");
  // EXPECT_EXIT makes its call in a child process, so this process goes on without a player until
  // this line.
  start_player(PlayerSetup{});
}

}  // namespace
}  // namespace orv::flash::testing
