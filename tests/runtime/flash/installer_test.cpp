/*
 * Checks what installing the flash classes produces: the class graph, constructors, constants,
 * slot defaults, member traits and GC root callbacks. The fixture fills the hook table with small
 * tagged functions and installs everything afresh; tests then construct instances and read the tag
 * back from the object's payload or from a shared log of calls. That log outlives each test, so it
 * is cleared before the step being measured or filtered by prefix. Tests that need unhooked
 * behaviour change the hook table in their own body, which works because classes look up their
 * hooks at each use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/object/traits.h"
#include "runtime/object/unimplemented.h"

namespace orv::flash {
namespace {

using builtins::testing::class_named;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::num;
using object::NamespaceSelector;
using object::NS_AS3;
using object::NS_PUBLIC;
using object::ObjectKind;

// Hooks that record what ran, so the installer's wiring shows through constructed instances.
std::vector<std::string>& ran() {
  // One vector for the whole process, reached through a function because the hooks are plain
  // function pointers and cannot capture a test's own log.
  static std::vector<std::string> v;
  return v;
}

// The tag is a template argument so that each letter yields a separate function, for instance
// alloc_tagged<'E'> and alloc_tagged<'D'>, although a hook carries no state of its own.
template <char Tag>
void alloc_tagged(ObjectKind* kind, object::ObjectPayload* payload, const AsClass*, std::uint64_t) {
  *kind = ObjectKind::kHost;
  // The first payload word holds the character code, so 'E' is stored as 69, and allocator_of
  // turns it back into the letter. Tags must stay below 128 to be recognised there.
  payload->words[0] = static_cast<std::uint64_t>(Tag);
}

// Logs its tag and touches neither the receiver nor the arguments. It does not call a superclass
// constructor, so one construction that reaches it adds one entry, naming the constructor that was
// chosen.
template <char Tag>
abi::NativeResult ctor_tagged(abi::Value, const abi::Value*, std::uint64_t) {
  ran().push_back(std::string("ctor ") + Tag);
  return {0, abi::kUndefined};
}

// Pushes nothing on the mark stack; the only effect is the log entry that shows when the collector
// called it.
template <char Tag>
void root_tagged(memory::MarkStack&) {
  ran().push_back(std::string("root ") + Tag);
}

class FlashInstallerTest : public ::testing::Test {
 protected:
  // Hooks are set before the install, and the log is cleared last so that entries made while
  // resetting and installing do not count towards a test.
  void SetUp() override {
    FlashHooks& h = flash_hooks();
    // Only the hooks set here: a booting test before this one may have left the runtime's own.
    h = {};
    // Allocators and constructors may share a letter, since the first is read from the payload and
    // the second from the log with a "ctor " prefix. A pair such as allocator 'E' with constructor
    // 'M' shows that the two are wired independently.
    h.alloc_event = &alloc_tagged<'E'>;
    h.event_constructor = &ctor_tagged<'E'>;
    h.mouse_event_constructor = &ctor_tagged<'M'>;
    h.alloc_event_dispatcher = &alloc_tagged<'D'>;
    h.alloc_display_object = &alloc_tagged<'O'>;
    h.display_object_constructor = &ctor_tagged<'O'>;
    h.alloc_display_object_container = &alloc_tagged<'C'>;
    h.sprite_constructor = &ctor_tagged<'S'>;
    h.alloc_movie_clip = &alloc_tagged<'V'>;
    h.construct_filter = &ctor_tagged<'F'>;
    h.alloc_stage = &alloc_tagged<'G'>;
    h.alloc_static_text = &alloc_tagged<'X'>;
    h.alloc_text_field = &alloc_tagged<'Y'>;
    h.text_field_constructor = &ctor_tagged<'Y'>;
    // The digits give the order in which RootCallbacksRunInOrder expects the collector to call
    // these.
    h.sound_channel_roots = &root_tagged<'1'>;
    h.native_application_gc_roots = &root_tagged<'2'>;
    h.mouse_gc_roots = &root_tagged<'3'>;
    h.player_gc_roots = &root_tagged<'4'>;
    builtins::testing::reset_and_install();
    ran().clear();
  }
  // Empties the table so that a later test in the same process does not run these tagged
  // functions.
  void TearDown() override { flash_hooks() = {}; }
};

// '-' plain object, 'B' ByteArray, 'T' Transform host, else the tag of the allocator hook.
char allocator_of(abi::Value v) {
  // The kind is tested before the payload, because the first word is a tag only in objects that
  // alloc_tagged made, and those are kHost.
  const object::AsObject* o = object::as_object(v);
  if (o->kind == ObjectKind::kPlain) return '-';
  if (o->kind == ObjectKind::kByteArray) return 'B';
  // A first word of 67 gives 'C', for example. Anything that is neither plain, a ByteArray nor
  // tagged falls through to 'T', so 'T' is what remains and not a positive match.
  if (o->kind == ObjectKind::kHost && o->payload.words[0] < 128) return static_cast<char>(o->payload.words[0]);
  return 'T';
}

// Constructs each listed class and compares superclass, sealing, allocator and constructor, which
// together show what a class takes from its own hooks and what from an ancestor.
TEST_F(FlashInstallerTest, ClassTable) {
  // The alloc letters are those allocator_of returns, and dynamic is the opposite of the class's
  // sealed flag.
  struct Row {
    const char* cls;
    const char* superclass;
    char alloc;
    bool dynamic;
    const char* ctor;  // the constructor that runs, "" none
  };
  // A class with no hook of its own is expected to show its nearest ancestor's: Shape gets
  // allocator 'O' and "ctor O" from DisplayObject, while MovieClip has its own allocator 'V' but
  // Sprite's "ctor S". FileStream departs from this: it extends EventDispatcher, yet its instances
  // are ByteArray objects and not tagged 'D'.
  const std::vector<Row> rows = {
      {"flash.geom::Point", "Object", '-', false, ""},
      {"flash.geom::Transform", "Object", 'T', false, ""},
      {"flash.events::Event", "Object", 'E', false, "ctor E"},
      {"flash.events::MouseEvent", "flash.events::Event", 'E', false, "ctor M"},
      {"flash.events::TimerEvent", "flash.events::Event", 'E', false, "ctor E"},
      {"flash.events::FocusEvent", "flash.events::Event", 'E', false, "ctor E"},
      {"flash.events::IOErrorEvent", "flash.events::Event", 'E', false, "ctor E"},
      {"flash.events::EventDispatcher", "Object", 'D', false, ""},
      {"flash.filters::BitmapFilter", "Object", '-', false, ""},
      {"flash.filters::BlurFilter", "flash.filters::BitmapFilter", '-', false, "ctor F"},
      {"flash.filters::ColorMatrixFilter", "flash.filters::BitmapFilter", '-', false, "ctor F"},
      {"flash.display::DisplayObject", "flash.events::EventDispatcher", 'O', false, "ctor O"},
      {"flash.display::InteractiveObject", "flash.display::DisplayObject", 'O', false, "ctor O"},
      {"flash.display::DisplayObjectContainer", "flash.display::InteractiveObject", 'C', false, "ctor O"},
      {"flash.display::Sprite", "flash.display::DisplayObjectContainer", 'C', false, "ctor S"},
      {"flash.display::MovieClip", "flash.display::Sprite", 'V', true, "ctor S"},
      {"flash.display::Shape", "flash.display::DisplayObject", 'O', false, "ctor O"},
      {"flash.display::Stage", "flash.display::DisplayObjectContainer", 'G', false, "ctor O"},
      {"flash.text::StaticText", "flash.display::DisplayObject", 'X', false, "ctor O"},
      {"flash.text::TextField", "flash.display::InteractiveObject", 'Y', false, "ctor Y"},
      {"flash.text::Font", "Object", '-', true, ""},
      {"flash.text::TextFormat", "Object", '-', false, ""},
      {"flash.media::Sound", "flash.events::EventDispatcher", 'D', false, ""},
      {"flash.media::SoundChannel", "flash.events::EventDispatcher", 'D', false, ""},
      {"flash.media::SoundTransform", "Object", '-', false, ""},
      {"flash.filesystem::File", "flash.events::EventDispatcher", 'D', false, ""},
      {"flash.filesystem::FileStream", "flash.events::EventDispatcher", 'B', false, ""},
      {"flash.desktop::NativeApplication", "flash.events::EventDispatcher", 'D', false, ""},
      {"com.rezavuzeverid.steam::FRESteamWorks", "flash.events::EventDispatcher", 'D', true, ""},
      {"flash.display::FrameLabel", "Object", '-', false, ""},
      {"flash.display::StageAlign", "Object", '-', false, ""},
      {"flash.ui::Keyboard", "Object", '-', false, ""},
      {"flash.ui::MouseCursorData", "Object", '-', false, ""},
      {"flash.ui::ContextMenu", "Object", '-', true, ""},
      {"flash.ui::ContextMenuItem", "Object", '-', true, ""},
      {"flash.system::Capabilities", "Object", '-', false, ""},
      {"flash.net::URLRequest", "Object", '-', false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    AsClass* c = class_named(r.cls);
    // The next checks dereference c and its superclass, so a null must stop here. A failed ASSERT
    // leaves the whole test, and the rows after it are then not checked.
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->superclass, nullptr);
    EXPECT_EQ(c->superclass->qualified_name, r.superclass);
    EXPECT_EQ(c->sealed, r.dynamic ? 0 : 1);
    // Cleared for each row, so the log compared below holds this construction alone.
    ran().clear();
    const abi::NativeResult made = construct(r.cls);
    ASSERT_EQ(made.threw, 0u);
    EXPECT_EQ(allocator_of(made.value), r.alloc);
    // Comparing the whole log catches extra calls as well as missing ones: for MouseEvent it must
    // be exactly "ctor M", without an "ctor E" beside it. An empty ctor expects an empty log, not
    // an entry with no text.
    EXPECT_EQ(ran(), std::string(r.ctor).empty() ? std::vector<std::string>{} : std::vector<std::string>{r.ctor});
  }
}

// Builds the same class twice with no install in between: first with an empty table, giving a
// plain object, then with the event hooks set, giving 'E'. Hook pointers copied at install time
// would fail the first half, because SetUp had them set when it installed.
TEST_F(FlashInstallerTest, HooksFilledAfterInstallTakeEffect) {
  flash_hooks() = {};  // the classes read their hooks at each use
  const abi::NativeResult before = construct("flash.events::TimerEvent");
  ASSERT_EQ(before.threw, 0u);
  EXPECT_EQ(allocator_of(before.value), '-');
  flash_hooks().alloc_event = &alloc_tagged<'E'>;
  flash_hooks().event_constructor = &ctor_tagged<'E'>;
  ran().clear();
  const abi::NativeResult after = construct("flash.events::TimerEvent");
  ASSERT_EQ(after.threw, 0u);
  EXPECT_EQ(allocator_of(after.value), 'E');
  EXPECT_EQ(ran(), std::vector<std::string>{"ctor E"});
}

// Covers the ways C++ code reaches the installed classes without a name lookup, plus the one
// global function checked here, navigateToURL.
TEST_F(FlashInstallerTest, FlashClassesFieldsAndGlobals) {
  const FlashClasses& f = flash_classes();
  // Comparing each field with a qualified name catches two fields that were swapped, which a null
  // check alone would let through.
  const std::pair<AsClass*, const char*> fields[] = {
      {f.point, "flash.geom::Point"},
      {f.transform, "flash.geom::Transform"},
      {f.event, "flash.events::Event"},
      {f.keyboard_event, "flash.events::KeyboardEvent"},
      {f.event_dispatcher, "flash.events::EventDispatcher"},
      {f.display_object_container, "flash.display::DisplayObjectContainer"},
      {f.morph_shape, "flash.display::MorphShape"},
      {f.stage, "flash.display::Stage"},
      {f.graphics, "flash.display::Graphics"},
      {f.bitmap_data, "flash.display::BitmapData"},
      {f.static_text, "flash.text::StaticText"},
      {f.text_format, "flash.text::TextFormat"},
      {f.sound_transform, "flash.media::SoundTransform"},
      {f.file, "flash.filesystem::File"},
      {f.native_application, "flash.desktop::NativeApplication"},
  };
  for (const auto& [cls, name] : fields) {
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_EQ(cls->qualified_name, name);
  }
  const std::vector<FilterClass>& filters = filter_class_table();
  const char* names[] = {"BlurFilter", "GlowFilter", "DropShadowFilter", "BevelFilter", "ColorMatrixFilter"};
  ASSERT_EQ(filters.size(), 5u);
  // A filter's kind equals its position in the table, from 0 for BlurFilter to 4 for
  // ColorMatrixFilter. Reordering the table therefore means renumbering the kinds.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(filters[i].cls->qualified_name, std::string("flash.filters::") + names[i]);
    EXPECT_EQ(filters[i].kind, i);
  }
  // The base class has no entry in the table, and -1 is the answer for a class that is not one of
  // the five.
  EXPECT_EQ(filter_kind_of(class_named("flash.filters::BitmapFilter")), -1);
  ASSERT_NE(frame_label_class(), nullptr);
  EXPECT_EQ(frame_label_class()->qualified_name, "flash.display::FrameLabel");

  // navigateToURL: a Function bound in the flash.net namespace only.
  const object::AsObject* global = object::builtin_classes().global_object;
  // The global object's members are traits of its class, so the lookup goes through
  // instance_traits and the value is then read from the object's slots.
  const object::Trait* t =
      object::trait_table_lookup(global->cls->instance_traits, object::intern_str("navigateToURL"),
                                 NamespaceSelector::of(builtins::package_namespace("flash.net")));
  ASSERT_NE(t, nullptr);
  // slot_index is used just below, so the trait has to be known as a slot first.
  ASSERT_TRUE(t->is_slot());
  const abi::Value fn = global->slots[t->slot_index];
  ASSERT_TRUE(abi::is_object(fn));
  EXPECT_EQ(object::as_object(fn)->kind, ObjectKind::kFunction);
  EXPECT_EQ(object::trait_table_lookup(global->cls->instance_traits, object::intern_str("navigateToURL"),
                                       NamespaceSelector::of(NS_PUBLIC)),
            nullptr);
}

// Runs one collection and checks that the four root hooks were called in the order sound channel,
// native application, mouse, player. Because the lists must match exactly, a hook that ran twice
// would fail too.
TEST_F(FlashInstallerTest, RootCallbacksRunInOrder) {
  ASSERT_TRUE(memory::collect().has_value());
  std::vector<std::string> roots;
  for (const std::string& s : ran()) {
    // Keeps root entries only, so a constructor logged in the meantime cannot disturb the
    // comparison.
    if (s.starts_with("root")) roots.push_back(s);
  }
  EXPECT_EQ(roots, (std::vector<std::string>{"root 1", "root 2", "root 3", "root 4"}));
}

// Walks a two-level table, name first and then namespace, and counts slot traits; methods and
// accessors add nothing. A name with slots in two namespaces counts twice.
std::size_t static_slot_count(const AsClass* c) {
  std::size_t n = 0;
  for (const auto& [name, entries] : c->static_traits.traits) {
    for (const auto& [ns, trait] : entries) n += trait.is_slot() ? 1 : 0;
  }
  return n;
}

// Reads through the class object with an ordinary property get. A throw is reported with the full
// name but does not stop the test, and the value is returned either way.
abi::Value constant(std::string_view cls, std::string_view name) {
  const abi::NativeResult r = get(builtins::testing::class_object(cls), name);
  EXPECT_EQ(r.threw, 0u) << cls << "." << name;
  return r.value;
}

// The exact counts catch a constant that was dropped or added, while the rows sample the spelling
// and numbers of individual ones.
TEST_F(FlashInstallerTest, Constants) {
  EXPECT_EQ(static_slot_count(class_named("flash.events::Event")), 28u);
  EXPECT_EQ(static_slot_count(class_named("flash.events::MouseEvent")), 18u);
  EXPECT_EQ(static_slot_count(class_named("flash.ui::Keyboard")), 98u);
  struct Row {
    const char* cls;
    const char* name;
    const char* text;
  };
  // Values are compared as text so that strings and numbers fit in one table; the number 8 reads
  // as "8", and its type is not checked. Several values cannot be derived from the name by a rule:
  // TOP_LEFT is "TL", and FULLSCREEN is "fullScreen" but HARDLIGHT is "hardlight".
  const std::vector<Row> rows = {
      {"flash.events::Event", "ENTER_FRAME", "enterFrame"},
      {"flash.events::Event", "FULLSCREEN", "fullScreen"},
      {"flash.events::Event", "UNLOAD", "unload"},
      {"flash.events::MouseEvent", "RELEASE_OUTSIDE", "releaseOutside"},
      {"flash.events::KeyboardEvent", "KEY_UP", "keyUp"},
      {"flash.display::StageAlign", "TOP_LEFT", "TL"},
      {"flash.display::StageQuality", "HIGH_16X16_LINEAR", "16x16linear"},
      {"flash.display::BlendMode", "HARDLIGHT", "hardlight"},
      {"flash.filesystem::FileMode", "UPDATE", "update"},
      {"flash.text::TextFormatAlign", "END", "end"},
      {"flash.ui::MouseCursor", "IBEAM", "ibeam"},
      {"flash.ui::Keyboard", "BACKSPACE", "8"},
      {"flash.ui::Keyboard", "QUOTE", "222"},
      {"flash.ui::Keyboard", "NUMBER_0", "48"},
      {"flash.ui::Keyboard", "NUMPAD_9", "105"},
      {"flash.ui::Keyboard", "Z", "90"},
      {"flash.ui::Keyboard", "F15", "126"},
      {"flash.filters::BitmapFilterQuality", "HIGH", "3"},
      {"flash.display::BitmapDataChannel", "ALPHA", "8"},
  };
  for (const Row& r : rows) {
    const abi::Value v = constant(r.cls, r.name);
    EXPECT_EQ(builtins::testing::text(v), r.text) << r.cls << "." << r.name;
  }
  // Reading a static that does not exist gives undefined without throwing; constant() checks the
  // second part.
  EXPECT_EQ(constant("flash.events::Event", "TIMER"), abi::kUndefined);
  const AsClass* keyboard = class_named("flash.ui::Keyboard");
  // The key constants stop at F15. This asks the trait table directly, so a miss is a null trait
  // and not an undefined value.
  EXPECT_EQ(object::trait_table_lookup(keyboard->static_traits, object::intern_str("F16"),
                                       NamespaceSelector::of(NS_PUBLIC)),
            nullptr);
  // Statics are not inherited: MouseEvent extends Event, yet Event's ENTER_FRAME is absent from
  // its static table. This is also why its 18 slots above exclude Event's 28.
  EXPECT_EQ(object::trait_table_lookup(class_named("flash.events::MouseEvent")->static_traits,
                                       object::intern_str("ENTER_FRAME"), NamespaceSelector::of(NS_PUBLIC)),
            nullptr);
}

TEST_F(FlashInstallerTest, DeclaredSlotDefaults) {
  // With no filter constructor to run, a new filter keeps the defaults its slots were declared
  // with, and those are what the rows read.
  flash_hooks().construct_filter = nullptr;
  struct Row {
    const char* cls;
    const char* slot;
    const char* text;
  };
  // Numbers appear in decimal text, so the colour 0xFF0000 is "16711680" and 0xFFFFFF is
  // "16777215".
  const std::vector<Row> rows = {
      {"flash.filters::BlurFilter", "blurX", "4"},        {"flash.filters::BlurFilter", "quality", "1"},
      {"flash.filters::GlowFilter", "color", "16711680"}, {"flash.filters::GlowFilter", "inner", "false"},
      {"flash.filters::DropShadowFilter", "angle", "45"}, {"flash.filters::DropShadowFilter", "hideObject", "false"},
      {"flash.filters::BevelFilter", "type", "inner"},    {"flash.filters::BevelFilter", "highlightColor", "16777215"},
      {"flash.filters::ColorMatrixFilter", "matrix", "null"},
      {"flash.media::SoundTransform", "volume", "1"},     {"flash.media::SoundTransform", "rightToRight", "1"},
      {"flash.media::SoundTransform", "pan", "0"},        {"flash.display::FrameLabel", "name", "null"},
      {"flash.display::FrameLabel", "frame", "0"},        {"flash.ui::MouseCursorData", "frameRate", "0"},
      {"flash.net::URLRequest", "contentType", "null"},   {"flash.text::TextFormat", "display", "null"},
  };
  for (const Row& r : rows) {
    const abi::NativeResult made = construct(r.cls);
    ASSERT_EQ(made.threw, 0u) << r.cls;
    EXPECT_TRUE(gives_text(get(made.value, r.slot), r.text)) << r.cls << "." << r.slot;
  }
  // The filter slots are in the order construct_filter fills them.
  const AsClass* bevel = class_named("flash.filters::BevelFilter");
  // The size is asserted first because the next line indexes slot_kinds at 10, the eleventh of
  // twelve slots. A string slot at that place pins part of the order, since inserting or moving a
  // slot before it would shift it.
  ASSERT_EQ(bevel->instance_traits.slot_defaults.size(), 12u);
  EXPECT_EQ(bevel->instance_traits.slot_kinds[10], static_cast<std::uint8_t>(abi::CoercionKind::kString));
  const AsClass* text_format = class_named("flash.text::TextFormat");
  EXPECT_EQ(text_format->instance_traits.slot_defaults.size(), 19u);
}

// Sets a property no class declares and reads it back: instances of dynamic classes return "7",
// those of sealed classes "undefined".
TEST_F(FlashInstallerTest, DynamicClassesTakeNewProperties) {
  flash_hooks() = {};  // the classes read their hooks at each use
  const std::pair<const char*, bool> rows[] = {
      {"flash.display::MovieClip", true}, {"flash.text::Font", true},   {"flash.ui::ContextMenu", true},
      {"flash.display::Sprite", false},   {"flash.events::Event", false}, {"flash.display::Shape", false},
  };
  for (const auto& [cls, dynamic] : rows) {
    const abi::NativeResult made = construct(cls);
    ASSERT_EQ(made.threw, 0u) << cls;
    const object::Result<void> set = object::set_property(made.value, object::intern_str("extra"),
                                                          NamespaceSelector::of(NS_PUBLIC), num(7), nullptr, false);
    // Holds for the sealed rows as well: with these arguments the write is dropped without an
    // error, and only the read below tells the two cases apart.
    ASSERT_TRUE(set.has_value()) << cls;
    const abi::NativeResult read = get(made.value, "extra");
    EXPECT_EQ(read.threw, 0u);
    EXPECT_EQ(builtins::testing::text(read.value), dynamic ? "7" : "undefined") << cls;
  }
}

// Looks in exactly one namespace and returns null on a miss. Inherited instance members are found
// too, as the Stage rows for scrollRect and addChild show.
const object::Trait* member(const AsClass* c, std::string_view name, bool is_static, object::NamespaceId ns) {
  return object::trait_table_lookup(is_static ? c->static_traits : c->instance_traits, object::intern_str(name),
                                    NamespaceSelector::of(ns));
}

// Each member must be reachable under both the public and the AS3 namespace and lead to the same
// method; a few members that must be absent follow.
TEST_F(FlashInstallerTest, MembersUnderBothNamespaces) {
  struct Row {
    const char* cls;
    const char* name;
    bool is_static;
    bool has_setter;
  };
  const std::vector<Row> rows = {
      {"flash.events::Event", "formatToString", false, false},
      {"flash.events::MouseEvent", "localX", false, true},
      {"flash.events::MouseEvent", "type", false, false},  // from Event
      {"flash.events::KeyboardEvent", "keyLocation", false, true},
      {"flash.events::TimerEvent", "updateAfterEvent", false, false},
      {"flash.filters::GlowFilter", "clone", false, false},
      {"flash.display::BitmapData", "generateFilterRect", false, false},
      {"flash.display::Graphics", "copyFrom", false, false},
      {"flash.display::Stage", "scrollRect", false, true},  // from DisplayObject
      {"flash.display::Stage", "addChild", false, false},   // from DisplayObjectContainer
      {"flash.display::Stage", "stageFocusRect", false, true},
      {"flash.display::MovieClip", "addFrameScript", false, false},
      {"flash.display::MovieClip", "buttonMode", false, true},
      {"flash.display::Shape", "graphics", false, false},
      {"flash.display::Bitmap", "pixelSnapping", false, true},
      {"flash.text::TextField", "gridFitType", false, true},
      {"flash.text::TextField", "tabIndex", false, true},  // from InteractiveObject
      {"flash.text::Font", "enumerateFonts", true, false},
      {"flash.media::SoundMixer", "bufferTime", true, true},
      {"flash.filesystem::File", "separator", true, false},
      {"flash.filesystem::File", "nativePath", false, true},
      {"flash.filesystem::FileStream", "readInt", false, false},
      {"flash.filesystem::FileStream", "writeUTFBytes", false, false},
      {"flash.filesystem::FileStream", "position", false, true},
      {"flash.filesystem::FileStream", "truncate", false, false},
      {"flash.desktop::NativeApplication", "nativeApplication", true, false},
      {"flash.desktop::NativeApplication", "systemIdleMode", false, true},
      {"com.rezavuzeverid.steam::FRESteamWorks", "isReady", false, false},
      {"com.rezavuzeverid.steam::FRESteamWorks", "getPersonaName", false, false},
      {"flash.ui::Keyboard", "isAccessible", true, false},
      {"flash.ui::Mouse", "cursor", true, true},
      {"flash.ui::ContextMenu", "builtInItems", false, false},
      {"flash.system::System", "pauseForGCIfCollectionImminent", true, false},
      {"flash.system::Capabilities", "cpuArchitecture", true, false},
      {"flash.geom::Transform", "pixelBounds", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cls) + "." + r.name);
    const AsClass* c = class_named(r.cls);
    ASSERT_NE(c, nullptr);
    const object::Trait* pub = member(c, r.name, r.is_static, NS_PUBLIC);
    const object::Trait* as3 = member(c, r.name, r.is_static, NS_AS3);
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(as3, nullptr);
    // Compares the methods and not the trait pointers, so the two namespaces may hold separate
    // Trait objects.
    EXPECT_TRUE(pub->method.same_method(as3->method));
    // True only for an accessor with setter code: localX gives true, while the read-only
    // pixelBounds and the plain method addChild both give false. The table thus does not separate
    // a getter from a method.
    EXPECT_EQ(pub->is_accessor() && pub->setter.code != nullptr, r.has_setter);
  }
  const AsClass* stream = class_named("flash.filesystem::FileStream");
  // FileStream instances are ByteArray objects inside, but the class extends EventDispatcher, and
  // these names must not show up on it.
  for (const char* gone : {"length", "clear", "compress", "uncompress", "inflate"}) {
    EXPECT_EQ(member(stream, gone, false, NS_PUBLIC), nullptr) << gone;
  }
  // Near neighbours that differ: Shape has graphics but MorphShape does not, and TimerEvent has
  // updateAfterEvent but FocusEvent does not.
  EXPECT_EQ(member(class_named("flash.display::MorphShape"), "graphics", false, NS_PUBLIC), nullptr);
  EXPECT_EQ(member(class_named("flash.events::FocusEvent"), "updateAfterEvent", false, NS_PUBLIC), nullptr);
}

TEST_F(FlashInstallerTest, SharedAndFixedNatives) {
  flash_hooks() = {};  // the classes read their hooks at each use
  // Fixed-result members answer without a display list.
  const abi::NativeResult clip = construct("flash.display::MovieClip");
  ASSERT_EQ(clip.threw, 0u);
  EXPECT_TRUE(gives_text(get(clip.value, "z"), "0"));
  EXPECT_TRUE(gives_text(get(clip.value, "scaleZ"), "1"));
  EXPECT_TRUE(gives_text(get(clip.value, "trackAsMenu"), "false"));
  const abi::NativeResult menu = construct("flash.ui::ContextMenu");
  const abi::NativeResult a = get(menu.value, "customItems");
  const abi::NativeResult b = get(menu.value, "customItems");
  // The OR is zero only when neither read threw.
  ASSERT_EQ(a.threw | b.threw, 0u);
  // Each read of customItems hands back a different object, so callers cannot rely on identity
  // between two reads.
  EXPECT_NE(a.value, b.value);
  EXPECT_TRUE(gives_text(a, ""));
  EXPECT_TRUE(gives_text(get(builtins::testing::class_object("flash.system::Capabilities"), "hasAudio"), "true"));
}

// Every declared member now has its native: none is left on the "not implemented" one (whose
// report the builtins installer's own tests cover).
TEST_F(FlashInstallerTest, NoMemberIsLeftPending) {
  // Comparing with an empty list, not just its size, makes a failure print the names of the
  // members left.
  EXPECT_EQ(builtins::still_not_implemented(), std::vector<std::string>{});
}

TEST_F(FlashInstallerTest, GeomMembersAreAllImplemented) {
  for (const AsClass* c : {flash_classes().point, flash_classes().rectangle, flash_classes().matrix,
                           flash_classes().color_transform}) {
    // This overload limits the report to one class, so a failure points at the geom class
    // concerned.
    EXPECT_EQ(builtins::still_not_implemented(c), std::vector<std::string>{}) << c->qualified_name;
  }
}

// Uses no fixture, since the point is a runtime without flash classes. The statement runs in a
// child process, so the reset does not reach this one, and it comes first because an earlier test
// may have installed the classes. The child must exit with code 1 and print the message to stderr.
TEST(FlashClassesDeathTest, AbsentBeforeInstall) {
  EXPECT_EXIT(
      {
        reset_flash_state();
        (void)flash_classes();
      },
      ::testing::ExitedWithCode(1), "flash classes not installed");
}

}  // namespace
}  // namespace orv::flash
