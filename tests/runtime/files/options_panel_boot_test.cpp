// The options panel over the options_panel fixture booted in this process: frames stepped here,
// clicks dispatched to the plates directly, collections forced between frames.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/translate_progress.h"
#include "runtime/builtins/harness.h"
#include "runtime/files/options_panel.h"
#include "runtime/files/settings.h"
#include "runtime/files/start_settings.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/frame_step.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/heap.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/startup/boot.h"
#include "runtime/startup/launch.h"
#include "runtime/startup/translator.h"
#include "runtime/window/loop_host.h"
#include "support/paths.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"

namespace orv::files {
namespace {

using abi::Value;
using object::NamespaceSelector;

constexpr std::string_view kGamePackage = "com.velq.games.swdm.steam";

// The game stays alive for the whole test program: the asset library refers into its SWF.
startup::PreparedGame& panel_game() {
  static startup::PreparedGame* game = [] {
    auto* g = new startup::PreparedGame();
    std::ifstream in(test::fixture_dir() / "as3" / "options_panel" / "Main.swf", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto file = swf::read_swf(bytes);
    EXPECT_TRUE(file);
    if (!file) return g;
    for (const swf::Tag& tag : file->tags) {
      if (tag.code != swf::tag_code::do_abc && tag.code != swf::tag_code::do_abc_plain) continue;
      if (auto block = swf::parse_do_abc(tag.code, file->tag_data(tag))) g->abc.assign(block->abc.begin(), block->abc.end());
    }
    g->swf = std::move(*file);
    abi::TranslateProgress progress;
    auto module = startup::default_translator()(g->abc, 1, progress);
    EXPECT_TRUE(module);
    if (module) g->module = std::move(*module);
    g->document_class = "Main";
    return g;
  }();
  return *game;
}

// What an earlier boot leaves is dropped by the next one's reset; keeping it reachable keeps the
// leak checker quiet about records the program would never drop.
void keep_earlier_records() { builtins::testing::keep_dropped_records(); }

Value text(std::string_view s) { return object::string_value(object::intern_str(s)); }

Value game_class(std::string_view name) {
  const object::NamespaceId ns = object::intern_namespace(object::NamespaceKind::kPublic, object::intern_str(kGamePackage));
  const object::Lookup found = object::get_global_property(object::intern_str(name), NamespaceSelector::of(ns));
  EXPECT_EQ(found.state, object::LookupState::kFound) << name;
  return found.value;
}

Value get(Value o, std::string_view name) {
  auto v = object::get_property(o, object::intern_str(name), NamespaceSelector::of(object::NS_PUBLIC), nullptr);
  EXPECT_TRUE(v) << name;
  return v ? *v : abi::kUndefined;
}

Value call(Value o, std::string_view name, std::vector<Value> args = {}) {
  const abi::NativeResult r = object::call_property(o, object::intern_str(name), NamespaceSelector::of(object::NS_PUBLIC),
                                                    args.data(), args.size(), nullptr);
  EXPECT_EQ(r.threw, 0) << name;
  if (r.threw != 0) (void)object::take_exception();
  return r.value;
}

// A click on the row's plate, as the display list's mouse delivery would dispatch it.
void click_plate(Value row) {
  const object::NamespaceId events = object::intern_namespace(object::NamespaceKind::kPublic, object::intern_str("flash.events"));
  const object::Lookup cls = object::get_global_property(object::intern_str("MouseEvent"), NamespaceSelector::of(events));
  ASSERT_EQ(cls.state, object::LookupState::kFound);
  const Value args[] = {text("click"), abi::kTrue};
  const abi::NativeResult ev = object::construct_value(cls.value, args, 2);
  ASSERT_EQ(ev.threw, 0);
  call(get(row, "plate"), "dispatchEvent", {ev.value});
}

class BootedPanel : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedEnv save{"SWDM_SAVE_DIR", (dir.path() / "Local Store").string()};
  test::ScopedEnv lanczos{"SWDM_LANCZOS", std::nullopt};
  test::ScopedEnv trees{"SWDM_SHARP_TREES", std::nullopt};

  void SetUp() override {
    keep_earlier_records();
    Settings& s = settings();
    s.vsync = true;
    s.max_fps = 0;
    s.lanczos = true;
    s.sharp_trees = false;
    s.filter_generation = 0;
    ::testing::internal::CaptureStderr();
    const auto booted = startup::boot_player(panel_game());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(booted) << booted.error() << err;
    reset_options_panel();
    install_options_panel();
  }

  void TearDown() override {
    window::set_full_screen_options(nullptr);
    flash::frame_hooks().options_panel_step = nullptr;
    // The clicks leave the settings changed for the tests after this one.
    testing::restore_start_settings();
    reset_options_panel();
    keep_earlier_records();
    flash::reset_player();
    object::drop_abc_runtime();
    (void)object::take_exception();
  }

  // The options screen with items at yReal 100, published; the panel is built at the next frame.
  void publish() {
    const Value fixture = game_class("Fixture");
    call(fixture, "setup", {abi::box_int(100)});
    call(fixture, "publish");
  }

  // Frames stepped with the game's traces taken.
  std::string frames(int n) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < n; ++i) flash::run_frame();
    return ::testing::internal::GetCapturedStderr();
  }

  static std::string saved() {
    std::ifstream in(settings_path("orvantis"));
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(BootedPanel, EachLanczosClickAdvancesTheFilterGenerationByOne) {
  publish();
  frames(2);
  ASSERT_TRUE(options_panel().built);
  ASSERT_FALSE(options_panel().failed);
  const Value lanczos_row = options_panel().lanczos_row;
  for (std::uint32_t click = 1; click <= 3; ++click) {
    click_plate(lanczos_row);
    EXPECT_EQ(settings().filter_generation.load(), click);
    // Starting on, the setting is off after odd clicks and on after even ones.
    EXPECT_EQ(settings().lanczos.load(), click % 2 == 0) << click;
  }
  EXPECT_EQ(saved(), "vsync=1\nmax_fps=0\nlanczos=0\nsharp_trees=0\n");
  // The other rows leave the generation alone.
  click_plate(options_panel().vsync_row);
  click_plate(options_panel().trees_row);
  click_plate(options_panel().max_fps_row);
  click_plate(options_panel().max_fps_row);
  EXPECT_EQ(settings().filter_generation.load(), 3u);
  EXPECT_EQ(saved(), "vsync=0\nmax_fps=0\nlanczos=0\nsharp_trees=1\n");
}

TEST_F(BootedPanel, FullScreenHookWaitsForThePanel) {
  const auto host = window::real_loop_host();
  const Value prefs = game_class("Prefs");
  // Before the build: nothing set, nothing called.
  ::testing::internal::CaptureStderr();
  host->full_screen_options(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(get(prefs, "fullScreen"), abi::kFalse);

  publish();
  frames(2);
  ASSERT_TRUE(options_panel().built);
  ::testing::internal::CaptureStderr();
  host->full_screen_options(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[trace] renderBooleanOptions true\n");
  EXPECT_EQ(get(prefs, "fullScreen"), abi::kTrue);
  ::testing::internal::CaptureStderr();
  host->full_screen_options(false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[trace] renderBooleanOptions false\n");
  EXPECT_EQ(get(prefs, "fullScreen"), abi::kFalse);
}

// The closed choice list and a row taken off the screen are held by nothing but the panel's
// record: the collections must keep them, and the panel must go on working.
TEST_F(BootedPanel, TheRootsHoldWhatOnlyThePanelHolds) {
  publish();
  frames(2);
  ASSERT_TRUE(options_panel().built);
  const OptionsPanel& p = options_panel();
  // The Sharper trees row leaves the screen and its list of contents.
  const Value contents = get(p.mc_options, "arrCntContents");
  const Value cnt = get(p.mc_options, "cnt");
  call(cnt, "removeChild", {p.trees_row});
  const double length = *object::to_number(get(contents, "length"));
  ASSERT_EQ(length, 6);  // the item at yReal 100, the title and the four rows
  ASSERT_EQ(*object::get_property_by_value(contents, abi::box_int(5), NamespaceSelector::of(object::NS_PUBLIC)),
            p.trees_row);
  call(contents, "pop");
  ASSERT_EQ(get(p.max_fps_text, "parent"), p.max_fps_row);

  std::vector<Value> off_screen{p.choice_list, p.trees_row, get(p.trees_row, "tf"), get(p.trees_row, "plate")};
  for (const Value row : p.choice_rows) {
    off_screen.push_back(row);
    off_screen.push_back(get(row, "tf"));
  }
  static std::vector<Value>* watched = nullptr;
  static std::vector<bool>* alive = nullptr;
  watched = &off_screen;
  std::vector<bool> marks;
  alive = &marks;
  memory::register_after_mark_callback([] {
    if (watched == nullptr) return;
    alive->clear();
    for (const Value v : *watched) alive->push_back(memory::is_marked(object::as_object(v)));
  });
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(memory::collect());
    memory::finish_sweep(true);
    // One mark per watched object: the list, the row, its label and plate, then each choice
    // row and its label.
    std::string kept;
    for (const bool m : marks) kept += m ? '1' : '0';
    ASSERT_EQ(kept, std::string(off_screen.size(), '1')) << "round " << round;
    frames(1);
  }
  watched = nullptr;
  ASSERT_FALSE(p.failed);

  // The row still toggles and saves; the list still opens, and its 144 choice still works.
  click_plate(p.trees_row);
  EXPECT_TRUE(settings().sharp_trees.load());
  click_plate(p.max_fps_row);
  EXPECT_TRUE(p.list_open);
  EXPECT_EQ(get(p.choice_list, "parent"), cnt);
  click_plate(p.choice_rows[5]);
  EXPECT_FALSE(p.list_open);
  EXPECT_EQ(settings().max_fps.load(), 144u);
  EXPECT_EQ(object::to_utf8(object::as_string(get(p.max_fps_text, "text"))), "144");
  EXPECT_EQ(saved(), "vsync=1\nmax_fps=144\nlanczos=1\nsharp_trees=1\n");
  frames(1);
  EXPECT_FALSE(p.failed);
}

}  // namespace
}  // namespace orv::files
