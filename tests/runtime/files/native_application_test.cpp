/*
 * Runs the exit natives, the application singleton and the application events, mostly through
 * calls as a script would make them, and reads the outcome back from the player record, the
 * returned values and stderr. The fixture installs the builtins and the hooks, starts a player
 * before each test and takes all of it down afterwards, since this state is shared by the whole
 * process. The death test stays outside the fixture because it needs a process in which no player
 * was started.
 */
#include "runtime/files/native_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::files {
namespace {

using builtins::testing::call;
using builtins::testing::call_static;
using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::num;
using builtins::testing::str;

// Serves both as a valueOf method and as an event listener. The error is left pending first, and
// the return value then tells the caller to look for it.
NativeResult throw_boom(Value, const Value*, std::uint64_t) {
  object::throw_error(object::ErrorKind::kError, "boom");
  return object::native_threw();
}

// Kept at file scope because a native is a plain function pointer and can capture nothing; SetUp
// sets it back to zero.
int activations = 0;
NativeResult count_activation(Value, const Value*, std::uint64_t) {
  ++activations;
  return object::native_value(abi::kUndefined);
}

class NativeApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builtins::testing::reset_and_install();
    flash::install_player_hooks();
    install_native_application_hooks();
    flash::start_player(flash::PlayerSetup{});
    activations = 0;
  }
  void TearDown() override {
    // A test that stops early can leave its error pending, and the next test would then start with
    // it.
    if (object::exception_pending()) object::take_exception();
    reset_native_application();
    flash::reset_player();
    flash::flash_hooks() = {};
    memory::collect_hooks().cut_frame_clips = nullptr;
    builtins::testing::detach_builtin_hooks();
  }
};

TEST_F(NativeApplicationTest, ExitCodeTable) {
  struct Row {
    const char* what;
    std::vector<Value> args;
    std::int32_t code;
  };
  // The codes follow ECMAScript's ToInt32: the fraction is cut towards zero, then the number wraps
  // modulo 2^32. So 4294967297 - 4294967296 gives 1, and 2147483648 wraps to the lowest int,
  // written as -2147483647 - 1 because its positive half does not fit in an int literal. Text goes
  // through number conversion first.
  const std::vector<Row> rows = {
      {"no argument", {}, 0},
      {"an int", {abi::box_int(-7)}, -7},
      {"3.9", {num(3.9)}, 3},
      {"-1.5", {num(-1.5)}, -1},
      {"2^32 + 1", {num(4294967297.0)}, 1},
      {"2^31", {num(2147483648.0)}, -2147483647 - 1},
      {"NaN", {num(NAN)}, 0},
      {"a String", {str("12")}, 12},
      {"undefined", {abi::kUndefined}, 0},
  };
  for (const Row& r : rows) {
    flash::Player& p = flash::player();
    p.exit_requested = 0;
    // No row expects 99, so an exit that never stored its code would fail even in the rows that
    // expect 0.
    p.exit_code = 99;
    ASSERT_TRUE(gives_text(call_static("flash.system::System", "exit", r.args), "undefined")) << r.what;
    EXPECT_EQ(p.exit_requested, 1) << r.what;
    EXPECT_EQ(p.exit_code, r.code) << r.what;
  }

  // NativeApplication's exit is the same native; a conversion that throws changes nothing.
  flash::Player& p = flash::player();
  p.exit_requested = 0;
  ASSERT_TRUE(gives_text(call(get(builtins::testing::class_object("flash.desktop::NativeApplication"),
                                  "nativeApplication").value,
                              "exit", {num(5)}),
                         "undefined"));
  EXPECT_EQ(p.exit_code, 5);
  p.exit_requested = 0;
  object::AsClass* probe = object::new_class(object::intern_str("Probe"), "Probe", object::builtin_classes().object);
  // Turning this object into a number calls valueOf, so the throw comes out of exit's own argument
  // conversion.
  builtins::define_method(probe->instance_traits, "valueOf", &throw_boom);
  const Value bad =
      object::object_value(object::new_object(probe, probe->instance_traits.slot_defaults, abi::ObjectKind::kPlain));
  const NativeResult r = call_static("flash.system::System", "exit", {bad});
  EXPECT_TRUE(builtins::testing::throws_error(r, object::ErrorKind::kError, "boom"));
  EXPECT_EQ(p.exit_requested, 0);
  // The 5 is still the code of the NativeApplication call above: the argument is converted before
  // either field is written.
  EXPECT_EQ(p.exit_code, 5);
}

TEST_F(NativeApplicationTest, SingletonAndConstantMembers) {
  const Value cls = builtins::testing::class_object("flash.desktop::NativeApplication");
  const Value app = get(cls, "nativeApplication").value;
  // Equal values here mean the same object, so reading the property again, or asking from native
  // code, must not make a second one.
  EXPECT_EQ(get(cls, "nativeApplication").value, app);
  EXPECT_EQ(native_application(), app);
  EXPECT_TRUE(gives_text(get(app, "runtimeVersion"), "32.0.0.0"));
  EXPECT_TRUE(gives_text(get(app, "systemIdleMode"), "normal"));
  EXPECT_EQ(get(app, "idleThreshold").value, abi::box_int(300));

  // The singleton survives collections through its root callback.
  (void)memory::collect();
  EXPECT_TRUE(gives_text(get(app, "runtimeVersion"), "32.0.0.0"));
}

TEST_F(NativeApplicationTest, ApplicationEvents) {
  const Value app = native_application();
  ASSERT_EQ(call(app, "addEventListener", {str("activate"), builtins::new_native_function("l", &count_activation)})
                .threw,
            0u);
  ASSERT_EQ(call(app, "addEventListener", {str("exiting"), builtins::new_native_function("t", &throw_boom)}).threw,
            0u);
  EXPECT_EQ(dispatch_application_event("activate").threw, 0u);
  // Nobody listens for this event; the dispatch still succeeds and the count stays at the 1 that
  // "activate" gave.
  EXPECT_EQ(dispatch_application_event("deactivate").threw, 0u);
  EXPECT_EQ(activations, 1);

  ::testing::internal::CaptureStderr();
  // A listener's error does not come back to the dispatcher: it is written to stderr and cleared,
  // so the call reports no throw and nothing stays pending.
  EXPECT_EQ(dispatch_application_event("exiting").threw, 0u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("uncaught exception in a exiting listener: Error: boom\n"), std::string::npos) << err;
  EXPECT_FALSE(object::exception_pending());
}

TEST(NativeApplicationDeathTest, ExitBeforeThePlayerStarts) {
  // The statement runs in a child process, and the text is matched against what that child wrote
  // to stderr before dying.
  EXPECT_DEATH(native_application_exit(abi::kUndefined, nullptr, 0), "player not started");
}

}  // namespace
}  // namespace orv::files
