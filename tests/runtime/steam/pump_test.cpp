// The frame pump over the fake client: the callback loop, the retry queue and the one-time
// switch diagnostics, with the achievement natives that feed them.
#include "runtime/steam/pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/object/strings.h"
#include "runtime/steam/connect.h"
#include "runtime/steam/connection.h"
#include "steam_fixture.h"

namespace orv::steam {
namespace {

using test::FakeSteamForm;

// Drives the pump through the natives, as a game would, and reads the outcome from the shared
// steam_connection(). pending() returns a copy, so a result does not change with later pumps.
class SteamPumpTest : public testing::SteamTest {
 protected:
  // Connected with the fake set up by KEYS; init's "connected" line is not kept.
  void connect(const std::string& keys, FakeSteamForm form = FakeSteamForm::kWhole) {
    // The fake and its keys must be in place before init, which connects and already makes the
    // first poll.
    steam_home.install(form);
    steam_home.configure(keys);
    start();
    // ASSERT_EQ returns from the lambda alone, so after a failed init the test still carries on
    // past connect().
    printed([&] { ASSERT_EQ(call("init"), "true"); });
  }
  SteamState state() const { return steam_connection().state; }
  std::vector<std::string> pending() const { return steam_connection().pending; }
  std::string pump() {
    return printed([&] { EXPECT_EQ(call("runCallbacks"), "undefined"); });
  }
};

// One poll handles at most 256 callbacks, so a long queue cannot hold up a frame. The second poll
// takes the remaining 300 - 256 = 44, then the statistics callback 1101, which makes 301 frees,
// and stops at the first empty answer.
TEST_F(SteamPumpTest, AtMostAFramesWorthOfCallbacksPerPoll) {
  // init's own poll is the first: 256 of the 300 unrelated callbacks, each freed.
  connect("noise=300\n");
  EXPECT_EQ(state(), SteamState::kWaiting);
  EXPECT_EQ(count_logged("BGetCallback 1 -> 304"), 256u);
  EXPECT_EQ(count_logged("FreeLastCallback 1"), 256u);
  // The first poll stopped at its limit, not because the queue had run empty.
  EXPECT_EQ(count_logged("BGetCallback 1 -> none"), 0u);
  pump();
  EXPECT_EQ(state(), SteamState::kReady);
  EXPECT_EQ(count_logged("BGetCallback 1 -> 304"), 300u);
  EXPECT_EQ(count_logged("BGetCallback 1 -> 1101"), 1u);
  EXPECT_EQ(count_logged("FreeLastCallback 1"), 301u);
  EXPECT_EQ(count_logged("BGetCallback 1 -> none"), 1u);
}

// The statistics callback must carry this app's id, a successful result and at least 12 bytes;
// failing one of these leaves the state waiting.
TEST_F(SteamPumpTest, OnlyTheOwnAppsStatisticsMakeItReady) {
  struct Row {
    const char* keys;
    bool ready;
  };
  const Row rows[] = {
      {"", true},
      {"game_id=481\n", false},
      {"game_id=16777696\n", true},  // 480 + 2^24: only the low 24 bits are the app id
      {"result=2\n", false},
      {"size=11\n", false},
      {"size=12\n", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.keys);
    reset_steam_connection();
    // stats_at=2 holds the statistics back until the second poll. As init makes the first, the
    // state is still waiting until pump() runs.
    connect(std::string("stats_at=2\n") + r.keys);
    EXPECT_EQ(state(), SteamState::kWaiting);
    pump();
    EXPECT_EQ(state(), r.ready ? SteamState::kReady : SteamState::kWaiting);
    disconnect_steam();
  }
}

// A client without the callback exports can never report its statistics, so waiting for them would
// queue achievements for good. The state is ready straight after init and the name is sent within
// the call.
TEST_F(SteamPumpTest, WithoutCallbackExportsReadyAtOnce) {
  connect("", FakeSteamForm::kNoCallbacks);
  EXPECT_EQ(state(), SteamState::kReady);
  EXPECT_EQ(printed([&] { EXPECT_EQ(call("setAchievement", "A"), "true"); }), "[steam] achievement sent: A\n");
}

TEST_F(SteamPumpTest, EarlyAchievementsAreQueuedOnceAndSentOnce) {
  connect("stats_at=2\n");
  EXPECT_EQ(call("setAchievement", "A"), "true");
  EXPECT_EQ(call("setAchievement", "A"), "true");
  // The second call for the same name succeeds but adds no second entry.
  EXPECT_EQ(pending(), std::vector<std::string>{"A"});
  EXPECT_EQ(count_logged("SetAchievement"), 0u);
  EXPECT_EQ(pump(), "[steam] achievement sent: A\n");
  // A name counts as sent once both calls have succeeded, and it then leaves the queue, so the
  // next pump prints nothing.
  EXPECT_EQ(logged({"SetAchievement", "StoreStats"}), (std::vector<std::string>{"SetAchievement A -> 1", "StoreStats -> 1"}));
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(pump(), "");
  EXPECT_EQ(count_logged("SetAchievement"), 1u);
  // Unlocked now: a further call answers from the client without sending.
  EXPECT_EQ(call("setAchievement", "A"), "true");
  EXPECT_EQ(count_logged("SetAchievement"), 1u);
}

// A name stays queued until the client both sets and stores it. With refusals=3, pumps one to
// three fail and the fourth sends, which makes four calls. With store=0 the set succeeds each
// time, yet the name is kept and set again in the next frame.
TEST_F(SteamPumpTest, RefusedNamesAreRetriedEveryFrame) {
  struct Row {
    const char* what;
    const char* keys;
    int pumps;
    int set_calls;  // SetAchievement calls after the pumps
    bool sent;
  };
  const Row rows[] = {
      {"never accepted", "stats_at=2\naccept=B\n", 4, 4, false},
      {"accepted after three refusals", "stats_at=2\nrefusals=3\n", 4, 4, true},
      {"stored never", "stats_at=2\nstore=0\n", 3, 3, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_steam_connection();
    // The counts below are per row, so the log must start empty.
    std::filesystem::remove(steam_home.log_path());
    connect(r.keys);
    EXPECT_EQ(call("setAchievement", "A"), "true");  // waiting: queued without a call
    std::string out;
    for (int i = 0; i < r.pumps; ++i) {
      out += pump();
      EXPECT_EQ(count_logged("SetAchievement A"), static_cast<std::size_t>(i + 1));  // one try a frame
    }
    EXPECT_EQ(out, r.sent ? "[steam] achievement sent: A\n" : "");
    EXPECT_EQ(pending(), r.sent ? std::vector<std::string>{} : std::vector<std::string>{"A"});
    pump();
    // One more pump adds a call only while the name is still queued: the row that was sent stays
    // at 4, the never accepted one goes from 4 to 5.
    EXPECT_EQ(count_logged("SetAchievement A"), static_cast<std::size_t>(r.set_calls + (r.sent ? 0 : 1)));
    disconnect_steam();
  }
}

// dispose releases the handles and leaves the queue alone. While disconnected, a new name is
// refused instead of queued, so B never joins A, and pumping neither sends nor drops A.
TEST_F(SteamPumpTest, TheQueueOutlivesADispose) {
  connect("stats_at=2\n");
  EXPECT_EQ(call("setAchievement", "A"), "true");
  EXPECT_EQ(call("dispose"), "undefined");
  EXPECT_EQ(logged({"ReleaseUser", "BReleaseSteamPipe"}), (std::vector<std::string>{"ReleaseUser 1 1", "BReleaseSteamPipe 1"}));
  EXPECT_EQ(get("isReady"), "false");
  EXPECT_EQ(call("storeStats"), "false");
  EXPECT_EQ(call("setAchievement", "B"), "false");
  EXPECT_EQ(pump(), "");
  EXPECT_EQ(pending(), std::vector<std::string>{"A"});
  // The same library again; its statistics come at the first frame.
  EXPECT_EQ(printed([&] { EXPECT_EQ(call("init"), "true"); }), "[steam] connected (app 480)\n");
  // Two, because the log covers both connections.
  EXPECT_EQ(count_logged("CreateInterface SteamClient017 -> 1"), 2u);
  EXPECT_EQ(pump(), "[steam] achievement sent: A\n");
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(call("dispose"), "undefined");
  EXPECT_EQ(call("dispose"), "undefined");  // nothing more to release
  // Three disposes but two releases: one for each connection.
  EXPECT_EQ(count_logged("BReleaseSteamPipe"), 2u);
}

TEST_F(SteamPumpTest, NamesReachTheClientAsUtf8) {
  EXPECT_EQ(call("isAchievement", "U"), "false");  // not connected: no call
  EXPECT_EQ(call("getAppID"), "0");
  connect("unlocked=U,undefined\n");
  EXPECT_EQ(call("isAchievement", "U"), "true");
  EXPECT_EQ(call("isAchievement", "V"), "false");
  EXPECT_EQ(call("isAchievement"), "true");  // no argument: "undefined"
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a".
  const std::string with_zero("a\0b", 3);
  EXPECT_EQ(call("isAchievement", with_zero), "false");
  // A lone surrogate has no UTF-8 form, so the client gets U+FFFD in its place, the bytes EF BF BD
  // in the log below.
  const abi::Value lone = object::string_value(object::new_string_utf16(u"\xD800x"));
  EXPECT_EQ(call("isAchievement", {lone}), "false");
  // The name with the zero byte is missing from this list: it was answered false without a call.
  // So was the U asked for before connecting, which leaves a single U line.
  EXPECT_EQ(logged({"GetAchievement"}), (std::vector<std::string>{"GetAchievement U -> 1 1", "GetAchievement V -> 1 0",
                                                                   "GetAchievement undefined -> 1 1",
                                                                   "GetAchievement \xEF\xBF\xBDx -> 1 0"}));
  // A name the client cannot take is kept, never passed on.
  EXPECT_EQ(call("setAchievement", with_zero), "true");
  EXPECT_EQ(pending(), std::vector<std::string>{with_zero});
  pump();
  EXPECT_EQ(count_logged("SetAchievement"), 0u);
  EXPECT_EQ(call("getAppID"), "480");
  EXPECT_EQ(call("getUserID"), "0");
  EXPECT_EQ(call("getCurrentGameLanguage"), "english");
}

// The list is split at commas, trimmed, and empty entries are dropped, so " A, B,,C " asks for A,
// B and C. Some(true) is an unlocked achievement, Some(false) a locked one, and None one the
// client does not know.
TEST_F(SteamPumpTest, CheckListPrintsAtTheFirstReadyFrameOnly) {
  env.apply({{"SWDM_STEAM_CHECK", " A, B,,C "}});
  connect("stats_at=2\nunlocked=A\nunknown=C\n");
  EXPECT_EQ(pump(), "[steam] A: Some(true)\n[steam] B: Some(false)\n[steam] C: None\n");
  EXPECT_EQ(pump(), "");
  // Once per process, not once per connection.
  EXPECT_EQ(call("dispose"), "undefined");
  printed([&] { EXPECT_EQ(call("init"), "true"); });
  EXPECT_EQ(pump(), "");
}

// "accepted" needs both the set and the store to succeed. When the set is refused, the store is
// not tried, so the second row logs a single call.
TEST_F(SteamPumpTest, UnlockSwitchSaysWhetherTheClientTookIt) {
  struct Row {
    const char* keys;
    const char* line;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {"", "[steam] unlock A: accepted\n", {"SetAchievement A -> 1", "StoreStats -> 1"}},
      {"accept=B\n", "[steam] unlock A: refused\n", {"SetAchievement A -> 0"}},
      {"store=0\n", "[steam] unlock A: refused\n", {"SetAchievement A -> 1", "StoreStats -> 0"}},
  };
  // The name is trimmed before use: " A\n" reaches the client as "A".
  env.apply({{"SWDM_STEAM_UNLOCK", " A\n"}});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.keys);
    // Also makes the one-time switch action run again, which each row needs in order to print its
    // line.
    reset_steam_connection();
    std::filesystem::remove(steam_home.log_path());
    connect(r.keys);
    // The line has to come from this pump; anything init printed was already dropped in connect().
    EXPECT_EQ(pump(), r.line);
    EXPECT_EQ(logged({"SetAchievement", "StoreStats"}), r.calls);
    disconnect_steam();
  }
}

}  // namespace
}  // namespace orv::steam
