/*
 * Builds the class objects for the flash.* packages, gives them their constants, slots and
 * members, and keeps the finished table for the rest of the runtime. install_flash_classes drives
 * it: it clears the old state, runs the install functions with superclasses ahead of subclasses,
 * collects the classes in a local FlashClasses and publishes that at the end. Allocators,
 * constructors and GC root markers are not bound directly; small forwarders look them up in the
 * FlashHooks singleton on each call. The lookup functions near the end read the same state
 * singleton that installation fills.
 */
#include "runtime/flash/installer.h"

#include <cstdlib>
#include <string>

#include "runtime/builtins/byte_array_alloc.h"
#include "runtime/builtins/families.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/members.h"
#include "runtime/flash/mouse_state.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/object/strings.h"
#include "runtime/object/traits.h"

// Named by the link options so that this definition of install_flash_classes replaces the weak one.
extern "C" const int orv_flash_installer_linked = 1;

namespace orv::flash {

using abi::CoercionKind;
using builtins::Installer;
using object::NS_PUBLIC;
using object::Trait;

namespace {

// Process state of the installer: written while it runs, only read afterwards.
struct FlashState {
  // Assigned once per installation, as a whole, so flash_classes() does not hand out a half-filled
  // table.
  FlashClasses classes;
  // Set after classes is assigned; flash_classes() refuses to answer while it is false.
  bool present = false;
  // One entry per concrete filter class with its kind number, in the order of the definitions in
  // install_filters. Filled part way through installation, before present is set.
  std::vector<FilterClass> filters;
  // Kept apart from FlashClasses and null until install_display_values has run.
  AsClass* frame_label = nullptr;
};

// The static pointer is set on the first call, and C++ guarantees that concurrent first calls
// create just one object. Its address does not change afterwards, so references into it stay valid
// across reset_flash_state, although their contents change.
FlashState& state() {
  static auto* s = new FlashState();  // never destroyed: natives may run on threads outliving main
  return *s;
}

// Interning lets equal constant strings share one string object, such as the "none" used by
// several value classes.
Value text(const char* s) { return object::string_value(object::intern_str(s)); }
Value int_value(std::int32_t i) { return abi::box_int(i); }

// Both pointers refer to string literals in the install functions, so a record owns nothing and
// can be passed around freely.
struct Constant {
  const char* name;
  const char* value;
};

void text_constants(Installer& in, AsClass* cls, std::initializer_list<Constant> constants) {
  for (const Constant& c : constants) in.constant(cls, c.name, text(c.value));
}

// For classes that only carry string constants. It calls define_class directly, so unlike
// flash_class it leaves the allocator and native constructor as define_class set them.
AsClass* value_class(Installer& in, std::string_view package, std::string_view name,
                     std::initializer_list<Constant> constants) {
  AsClass* cls = in.define_class(package, name, object::builtin_classes().object);
  text_constants(in, cls, constants);
  return cls;
}

// The class records bind these forwarders, so a hook filled after installation still takes effect;
// an unset hook makes a plain object or runs no code.
template <PayloadBuilder FlashHooks::*Hook>
void alloc_through(object::ObjectKind* kind, object::ObjectPayload* payload, const AsClass* cls,
                   std::uint64_t argc) {
  // The hook is a template argument, so each one yields a distinct function with the plain
  // PayloadBuilder signature, which has no room for captured state. With the hook unset, kind and
  // payload keep the values the caller put there.
  const PayloadBuilder f = flash_hooks().*Hook;
  if (f != nullptr) f(kind, payload, cls, argc);
}

template <NativeFn FlashHooks::*Hook>
abi::NativeResult construct_through(Value receiver, const Value* argv, std::uint64_t argc) {
  // The hook is read once into a local, so the null test and the call see the same pointer. An
  // unset hook gives undefined as the result and leaves the receiver untouched.
  const NativeFn f = flash_hooks().*Hook;
  if (f == nullptr) return {0, abi::kUndefined};
  return f(receiver, argv, argc);
}

// navigateToURL forwards to its hook at each call too; unset, it reports itself as not implemented.
abi::NativeResult navigate_through(Value receiver, const Value* argv, std::uint64_t argc) {
  // Unlike a missing constructor, a missing navigation hook must not pass silently, so the
  // fallback is a native that reports the call.
  const NativeFn f = flash_hooks().navigate_to_url;
  return (f != nullptr ? f : &builtins::native_not_implemented)(receiver, argv, argc);
}

// Names the forwarder for one hook as a constant function pointer: kAlloc<&H::alloc_event> is the
// address of the alloc_through instance that reads alloc_event. kCtor does the same for
// constructors.
template <PayloadBuilder FlashHooks::*Hook>
constexpr PayloadBuilder kAlloc = &alloc_through<Hook>;
template <NativeFn FlashHooks::*Hook>
constexpr NativeFn kCtor = &construct_through<Hook>;

using H = FlashHooks;

// define_class with its allocator (else the superclass's) and its own native constructor.
AsClass* flash_class(Installer& in, std::string_view package, std::string_view name, AsClass* superclass,
                     PayloadBuilder alloc = nullptr, NativeFn constructor = nullptr) {
  // The superclass must already be defined, since its pointer is passed on here. This is why the
  // install functions run in inheritance order and read earlier results out of FlashClasses.
  AsClass* cls = in.define_class(package, name, superclass);
  // Null means "keep the inherited allocator", so it must not be stored. MouseEvent, for example,
  // passes null and keeps using the alloc_event forwarder of Event.
  if (alloc != nullptr) cls->payload_builder = alloc;
  // Stored even when null, in contrast to the allocator: a class without a constructor argument
  // ends up with no native constructor of its own, whatever its superclass has. MovieClip is such
  // a case below Sprite.
  cls->native_constructor = constructor;
  return cls;
}

void members(Installer& in, AsClass* cls) { register_class_members(in, cls); }

// The callback captures which hook to read, not its current value, so a marker filled in after
// installation is still found at the next marking. An unset hook marks nothing.
void add_root(RootMarker FlashHooks::*hook) {
  memory::register_root_callback([hook](memory::MarkStack& stack) {
    const RootMarker marker = flash_hooks().*hook;
    if (marker != nullptr) marker(stack);
  });
}

// Event has to come first because the other event classes extend it. EventDispatcher is set here
// too, and the display, media and file installers need it as a superclass.
void install_events(Installer& in, FlashClasses& f) {
  AsClass* obj = object::builtin_classes().object;
  f.event = flash_class(in, "flash.events", "Event", obj, kAlloc<&H::alloc_event>, kCtor<&H::event_constructor>);
  text_constants(in, f.event,
                 {{"ACTIVATE", "activate"},
                  {"ADDED", "added"},
                  {"ADDED_TO_STAGE", "addedToStage"},
                  {"CANCEL", "cancel"},
                  {"CHANGE", "change"},
                  {"CLOSE", "close"},
                  {"COMPLETE", "complete"},
                  {"DEACTIVATE", "deactivate"},
                  {"ENTER_FRAME", "enterFrame"},
                  {"EXIT_FRAME", "exitFrame"},
                  {"EXITING", "exiting"},
                  {"FRAME_CONSTRUCTED", "frameConstructed"},
                  {"FULLSCREEN", "fullScreen"},
                  {"ID3", "id3"},
                  {"INIT", "init"},
                  {"MOUSE_LEAVE", "mouseLeave"},
                  {"OPEN", "open"},
                  {"REMOVED", "removed"},
                  {"REMOVED_FROM_STAGE", "removedFromStage"},
                  {"RENDER", "render"},
                  {"RESIZE", "resize"},
                  {"SCROLL", "scroll"},
                  {"SELECT", "select"},
                  {"SOUND_COMPLETE", "soundComplete"},
                  {"TAB_CHILDREN_CHANGE", "tabChildrenChange"},
                  {"TAB_ENABLED_CHANGE", "tabEnabledChange"},
                  {"TAB_INDEX_CHANGE", "tabIndexChange"},
                  {"UNLOAD", "unload"}});
  members(in, f.event);

  // The payload comes from Event's allocator; only the constructor differs, and it is the place
  // where the extra mouse fields can be filled.
  f.mouse_event = flash_class(in, "flash.events", "MouseEvent", f.event, nullptr, kCtor<&H::mouse_event_constructor>);
  text_constants(in, f.mouse_event,
                 {{"CLICK", "click"},
                  {"CONTEXT_MENU", "contextMenu"},
                  {"DOUBLE_CLICK", "doubleClick"},
                  {"MIDDLE_CLICK", "middleClick"},
                  {"MIDDLE_MOUSE_DOWN", "middleMouseDown"},
                  {"MIDDLE_MOUSE_UP", "middleMouseUp"},
                  {"MOUSE_DOWN", "mouseDown"},
                  {"MOUSE_MOVE", "mouseMove"},
                  {"MOUSE_OUT", "mouseOut"},
                  {"MOUSE_OVER", "mouseOver"},
                  {"MOUSE_UP", "mouseUp"},
                  {"MOUSE_WHEEL", "mouseWheel"},
                  {"RIGHT_CLICK", "rightClick"},
                  {"RIGHT_MOUSE_DOWN", "rightMouseDown"},
                  {"RIGHT_MOUSE_UP", "rightMouseUp"},
                  {"ROLL_OUT", "rollOut"},
                  {"ROLL_OVER", "rollOver"},
                  {"RELEASE_OUTSIDE", "releaseOutside"}});
  members(in, f.mouse_event);

  f.keyboard_event =
      flash_class(in, "flash.events", "KeyboardEvent", f.event, nullptr, kCtor<&H::keyboard_event_constructor>);
  text_constants(in, f.keyboard_event, {{"KEY_DOWN", "keyDown"}, {"KEY_UP", "keyUp"}});
  members(in, f.keyboard_event);

  // TimerEvent, FocusEvent and IOErrorEvent add no allocator or native constructor and are not
  // recorded in FlashClasses, so native code cannot reach them through flash_classes().
  AsClass* timer = flash_class(in, "flash.events", "TimerEvent", f.event);
  text_constants(in, timer, {{"TIMER", "timer"}, {"TIMER_COMPLETE", "timerComplete"}});
  members(in, timer);
  AsClass* focus = flash_class(in, "flash.events", "FocusEvent", f.event);
  text_constants(in, focus,
                 {{"FOCUS_IN", "focusIn"},
                  {"FOCUS_OUT", "focusOut"},
                  {"KEY_FOCUS_CHANGE", "keyFocusChange"},
                  {"MOUSE_FOCUS_CHANGE", "mouseFocusChange"}});
  AsClass* io = flash_class(in, "flash.events", "IOErrorEvent", f.event);
  text_constants(in, io, {{"IO_ERROR", "ioError"}});

  f.event_dispatcher = flash_class(in, "flash.events", "EventDispatcher", obj, kAlloc<&H::alloc_event_dispatcher>);
  members(in, f.event_dispatcher);
}

// Chooses both the coercion kind of the slot and the way its default is boxed in
// declare_filter_property.
enum class FilterType : std::uint8_t { kNumber, kUint, kInt, kBoolean, kString, kUntyped };

struct FilterProperty {
  const char* name;
  FilterType type;
  // Default for the numeric and boolean types, held as a double so that one field serves them all;
  // every uint and int value fits exactly.
  double number = 0;
  // Default for kString and ignored for the other types. A string property has to supply it, as
  // the type property of BevelFilter does with "inner".
  const char* text = nullptr;
};

// Turns one table row into a typed slot. The row for color in GlowFilter holds 0xFF0000 as the
// double 16711680, which is cast back to an unsigned integer and boxed as a uint default.
void declare_filter_property(AsClass* cls, const FilterProperty& p) {
  switch (p.type) {
    case FilterType::kNumber: declare_slot(cls, p.name, CoercionKind::kNumber, abi::box_number(p.number)); break;
    case FilterType::kUint:
      // The double must lie within the unsigned 32-bit range, since converting a negative or
      // larger one is undefined in C++.
      declare_slot(cls, p.name, CoercionKind::kUint, abi::box_uint(static_cast<std::uint32_t>(p.number)));
      break;
    case FilterType::kInt:
      declare_slot(cls, p.name, CoercionKind::kInt, abi::box_int(static_cast<std::int32_t>(p.number)));
      break;
    case FilterType::kBoolean:
      declare_slot(cls, p.name, CoercionKind::kBoolean, abi::box_boolean(p.number != 0));
      break;
    case FilterType::kString:
      declare_slot(cls, p.name, CoercionKind::kString, object::string_value(object::new_string(p.text)));
      break;
    // Neither number nor text is consulted; the slot starts as null and accepts any type.
    case FilterType::kUntyped: declare_slot(cls, p.name, CoercionKind::kAny, abi::kNull); break;
  }
}

// Defines the filter base class first, then the concrete filters from a table, and records each of
// those with its kind. Only the concrete ones enter the table, so the base class itself has no
// kind.
void install_filters(Installer& in) {
  using T = FilterType;
  AsClass* obj = object::builtin_classes().object;
  AsClass* base = flash_class(in, "flash.filters", "BitmapFilter", obj);
  members(in, base);
  // The initializer lists inside do not own their elements. This works because the arrays behind
  // them live as long as the local defs array; copying a FilterDef out of this function would
  // leave it dangling.
  struct FilterDef {
    const char* name;
    std::initializer_list<FilterProperty> properties;
  };
  // Row order is significant, as the position becomes the kind: BlurFilter 0, GlowFilter 1,
  // DropShadowFilter 2, BevelFilter 3, ColorMatrixFilter 4. Add new filters at the end, or every
  // user of the kind numbers must change too.
  const FilterDef defs[] = {
      {"BlurFilter", {{"blurX", T::kNumber, 4}, {"blurY", T::kNumber, 4}, {"quality", T::kInt, 1}}},
      {"GlowFilter",
       {{"color", T::kUint, 0xFF0000}, {"alpha", T::kNumber, 1}, {"blurX", T::kNumber, 6}, {"blurY", T::kNumber, 6},
        {"strength", T::kNumber, 2}, {"quality", T::kInt, 1}, {"inner", T::kBoolean, 0},
        {"knockout", T::kBoolean, 0}}},
      {"DropShadowFilter",
       {{"distance", T::kNumber, 4}, {"angle", T::kNumber, 45}, {"color", T::kUint, 0}, {"alpha", T::kNumber, 1},
        {"blurX", T::kNumber, 4}, {"blurY", T::kNumber, 4}, {"strength", T::kNumber, 1}, {"quality", T::kInt, 1},
        {"inner", T::kBoolean, 0}, {"knockout", T::kBoolean, 0}, {"hideObject", T::kBoolean, 0}}},
      {"BevelFilter",
       {{"distance", T::kNumber, 4}, {"angle", T::kNumber, 45}, {"highlightColor", T::kUint, 0xFFFFFF},
        {"highlightAlpha", T::kNumber, 1}, {"shadowColor", T::kUint, 0}, {"shadowAlpha", T::kNumber, 1},
        {"blurX", T::kNumber, 4}, {"blurY", T::kNumber, 4}, {"strength", T::kNumber, 1}, {"quality", T::kInt, 1},
        {"type", T::kString, 0, "inner"}, {"knockout", T::kBoolean, 0}}},
      {"ColorMatrixFilter", {{"matrix", T::kUntyped}}},
  };
  std::vector<FilterClass> table;
  std::uint8_t kind = 0;
  for (const FilterDef& d : defs) {
    // All five classes share a single constructor hook, so that hook has to tell them apart
    // itself, for which filter_kind_of is available.
    AsClass* cls = flash_class(in, "flash.filters", d.name, base, nullptr, kCtor<&H::construct_filter>);
    for (const FilterProperty& p : d.properties) declare_filter_property(cls, p);
    members(in, cls);
    table.push_back({cls, kind++});
  }
  // Goes straight to the global state rather than through FlashClasses. The reset must therefore
  // come before this function, or it would wipe the table.
  state().filters = std::move(table);
  AsClass* quality = flash_class(in, "flash.filters", "BitmapFilterQuality", obj);
  // These are integers, so value_class, which takes only strings, cannot be used.
  in.constant(quality, "LOW", int_value(1));
  in.constant(quality, "MEDIUM", int_value(2));
  in.constant(quality, "HIGH", int_value(3));
  value_class(in, "flash.filters", "BitmapFilterType", {{"FULL", "full"}, {"INNER", "inner"}, {"OUTER", "outer"}});
}

// Declares untyped slots that start as null. The order of the names decides the slot indices,
// because declare_slot appends.
void any_slots(AsClass* cls, std::initializer_list<const char*> names) {
  for (const char* n : names) declare_slot(cls, n, CoercionKind::kAny, abi::kNull);
}

void install_drawing(Installer& in, FlashClasses& f) {
  AsClass* obj = object::builtin_classes().object;
  f.bitmap_data =
      flash_class(in, "flash.display", "BitmapData", obj, kAlloc<&H::new_bitmap_data_payload>,
                  kCtor<&H::bitmap_data_constructor>);
  members(in, f.bitmap_data);
  AsClass* channel = flash_class(in, "flash.display", "BitmapDataChannel", obj);
  // Each channel has its own bit, so a set can be given as one number: RED and ALPHA together are
  // 1 | 8 = 9.
  in.constant(channel, "RED", int_value(1));
  in.constant(channel, "GREEN", int_value(2));
  in.constant(channel, "BLUE", int_value(4));
  in.constant(channel, "ALPHA", int_value(8));
  f.graphics = flash_class(in, "flash.display", "Graphics", obj);
  members(in, f.graphics);
  f.text_format = flash_class(in, "flash.text", "TextFormat", obj, nullptr, kCtor<&H::text_format_constructor>);
  any_slots(f.text_format, {"font", "size", "color", "bold", "italic", "underline", "url", "target", "align",
                            "leftMargin", "rightMargin", "indent", "leading", "letterSpacing", "kerning",
                            "blockIndent", "bullet", "tabStops", "display"});
}

// Follows the inheritance tree from DisplayObject down, each step reading the field of f that an
// earlier one set. Moving a class above its parent would pass a null superclass. Where the
// allocator argument is null or absent, the parent's payload type is used.
void install_display(Installer& in, FlashClasses& f) {
  const char* pkg = "flash.display";
  f.display_object = flash_class(in, pkg, "DisplayObject", f.event_dispatcher, kAlloc<&H::alloc_display_object>,
                                 kCtor<&H::display_object_constructor>);
  members(in, f.display_object);
  f.interactive_object = flash_class(in, pkg, "InteractiveObject", f.display_object);
  members(in, f.interactive_object);
  f.display_object_container =
      flash_class(in, pkg, "DisplayObjectContainer", f.interactive_object, kAlloc<&H::alloc_display_object_container>);
  members(in, f.display_object_container);
  // Sprite keeps the container allocator, so its instances can hold children, and adds only a
  // constructor.
  f.sprite = flash_class(in, pkg, "Sprite", f.display_object_container, nullptr, kCtor<&H::sprite_constructor>);
  members(in, f.sprite);
  f.movie_clip = flash_class(in, pkg, "MovieClip", f.sprite, kAlloc<&H::alloc_movie_clip>);
  // MovieClip is a dynamic class in ActionScript: scripts may add undeclared properties to an
  // instance. Clearing the flag permits that.
  f.movie_clip->sealed = 0;
  members(in, f.movie_clip);
  // Shape extends DisplayObject directly, bypassing the interactive and container branches, and so
  // uses the plain display object payload.
  f.shape = flash_class(in, pkg, "Shape", f.display_object, kAlloc<&H::alloc_display_object>);
  members(in, f.shape);
  f.morph_shape = flash_class(in, pkg, "MorphShape", f.display_object, kAlloc<&H::alloc_morph_shape>);
  // Belongs to flash.text but is installed here, beside its siblings, since it needs only
  // DisplayObject.
  f.static_text = flash_class(in, "flash.text", "StaticText", f.display_object, kAlloc<&H::alloc_static_text>);
  members(in, f.static_text);
  f.bitmap = flash_class(in, pkg, "Bitmap", f.display_object, kAlloc<&H::alloc_bitmap>, kCtor<&H::bitmap_constructor>);
  members(in, f.bitmap);
  f.stage = flash_class(in, pkg, "Stage", f.display_object_container, kAlloc<&H::alloc_stage>);
  members(in, f.stage);
}

// Must follow install_display, because TextField extends InteractiveObject.
void install_text(Installer& in, FlashClasses& f) {
  const char* pkg = "flash.text";
  f.text_field = flash_class(in, pkg, "TextField", f.interactive_object, kAlloc<&H::alloc_text_field>,
                             kCtor<&H::text_field_constructor>);
  members(in, f.text_field);
  AsClass* font = flash_class(in, pkg, "Font", object::builtin_classes().object);
  font->sealed = 0;
  members(in, font);
  value_class(in, pkg, "TextFieldAutoSize",
              {{"NONE", "none"}, {"LEFT", "left"}, {"CENTER", "center"}, {"RIGHT", "right"}});
  value_class(in, pkg, "TextFormatAlign",
              {{"LEFT", "left"}, {"CENTER", "center"}, {"RIGHT", "right"}, {"JUSTIFY", "justify"}, {"START", "start"},
               {"END", "end"}});
  value_class(in, pkg, "AntiAliasType", {{"NORMAL", "normal"}, {"ADVANCED", "advanced"}});
  value_class(in, pkg, "TextFieldType", {{"DYNAMIC", "dynamic"}, {"INPUT", "input"}});
  value_class(in, pkg, "GridFitType", {{"NONE", "none"}, {"PIXEL", "pixel"}, {"SUBPIXEL", "subpixel"}});
}

void install_media(Installer& in, FlashClasses& f) {
  const char* pkg = "flash.media";
  AsClass* obj = object::builtin_classes().object;
  f.sound_transform = flash_class(in, pkg, "SoundTransform", obj, nullptr, kCtor<&H::sound_transform_constructor>);
  // The defaults leave sound unchanged: full volume, centred, each channel routed to itself with
  // gain 1 and to the other with gain 0.
  const std::pair<const char*, double> st[] = {{"volume", 1},      {"pan", 0},         {"leftToLeft", 1},
                                               {"leftToRight", 0}, {"rightToLeft", 0}, {"rightToRight", 1}};
  for (const auto& [n, v] : st) declare_slot(f.sound_transform, n, CoercionKind::kNumber, abi::box_number(v));
  f.sound = flash_class(in, pkg, "Sound", f.event_dispatcher, nullptr, kCtor<&H::sound_constructor>);
  members(in, f.sound);
  f.sound_channel = flash_class(in, pkg, "SoundChannel", f.event_dispatcher);
  members(in, f.sound_channel);
  AsClass* mixer = flash_class(in, pkg, "SoundMixer", obj);
  members(in, mixer);
  // Lets the sound code keep objects alive that only native state refers to, such as channels it
  // holds outside the script heap.
  add_root(&FlashHooks::sound_channel_roots);
}

void install_files(Installer& in, FlashClasses& f) {
  f.file = flash_class(in, "flash.filesystem", "File", f.event_dispatcher, nullptr, kCtor<&H::file_constructor>);
  members(in, f.file);
  value_class(in, "flash.filesystem", "FileMode",
              {{"READ", "read"}, {"WRITE", "write"}, {"APPEND", "append"}, {"UPDATE", "update"}});
  // FileStream extends EventDispatcher, so it cannot inherit from ByteArray. Instead it gets a
  // byte array payload and copies of the byte array members, which rely on that payload. The
  // allocator is bound directly here, not through a hook.
  AsClass* stream = flash_class(in, "flash.filesystem", "FileStream", f.event_dispatcher, &builtins::alloc_byte_array);
  copy_byte_array_members(stream);
  members(in, stream);
  f.native_application = flash_class(in, "flash.desktop", "NativeApplication", f.event_dispatcher);
  members(in, f.native_application);
  add_root(&FlashHooks::native_application_gc_roots);
}

void install_display_values(Installer& in) {
  const char* pkg = "flash.display";
  value_class(in, pkg, "BlendMode",
              {{"ADD", "add"},
               {"ALPHA", "alpha"},
               {"DARKEN", "darken"},
               {"DIFFERENCE", "difference"},
               {"ERASE", "erase"},
               {"HARDLIGHT", "hardlight"},
               {"INVERT", "invert"},
               {"LAYER", "layer"},
               {"LIGHTEN", "lighten"},
               {"MULTIPLY", "multiply"},
               {"NORMAL", "normal"},
               {"OVERLAY", "overlay"},
               {"SCREEN", "screen"},
               {"SHADER", "shader"},
               {"SUBTRACT", "subtract"}});
  value_class(in, pkg, "CapsStyle", {{"NONE", "none"}, {"ROUND", "round"}, {"SQUARE", "square"}});
  value_class(in, pkg, "JointStyle", {{"BEVEL", "bevel"}, {"MITER", "miter"}, {"ROUND", "round"}});
  value_class(in, pkg, "LineScaleMode",
              {{"HORIZONTAL", "horizontal"}, {"NONE", "none"}, {"NORMAL", "normal"}, {"VERTICAL", "vertical"}});
  value_class(in, pkg, "PixelSnapping", {{"ALWAYS", "always"}, {"AUTO", "auto"}, {"NEVER", "never"}});
  // The values are short letter codes rather than the spelled-out names used by most of the
  // classes around it: TOP_LEFT is "TL".
  value_class(in, pkg, "StageAlign",
              {{"BOTTOM", "B"}, {"BOTTOM_LEFT", "BL"}, {"BOTTOM_RIGHT", "BR"}, {"LEFT", "L"}, {"RIGHT", "R"},
               {"TOP", "T"}, {"TOP_LEFT", "TL"}, {"TOP_RIGHT", "TR"}});
  value_class(in, pkg, "StageDisplayState",
              {{"FULL_SCREEN", "fullScreen"},
               {"FULL_SCREEN_INTERACTIVE", "fullScreenInteractive"},
               {"NORMAL", "normal"}});
  value_class(in, pkg, "StageQuality",
              {{"BEST", "best"}, {"HIGH", "high"}, {"HIGH_16X16", "16x16"}, {"HIGH_16X16_LINEAR", "16x16linear"},
               {"HIGH_8X8", "8x8"}, {"HIGH_8X8_LINEAR", "8x8linear"}, {"LOW", "low"}, {"MEDIUM", "medium"}});
  value_class(in, pkg, "StageScaleMode",
              {{"EXACT_FIT", "exactFit"}, {"NO_BORDER", "noBorder"}, {"NO_SCALE", "noScale"}, {"SHOW_ALL", "showAll"}});
  value_class(in, pkg, "GradientType", {{"LINEAR", "linear"}, {"RADIAL", "radial"}});
  value_class(in, pkg, "SpreadMethod", {{"PAD", "pad"}, {"REFLECT", "reflect"}, {"REPEAT", "repeat"}});
  value_class(in, pkg, "InterpolationMethod", {{"LINEAR_RGB", "linearRGB"}, {"RGB", "rgb"}});
  // Nothing but two slots and no constructor, so native code that creates labels has to fill in
  // name and frame itself. It obtains the class from frame_label_class().
  AsClass* label = flash_class(in, pkg, "FrameLabel", object::builtin_classes().object);
  declare_slot(label, "name", CoercionKind::kAny, abi::kNull);
  declare_slot(label, "frame", CoercionKind::kInt, abi::box_int(0));
  state().frame_label = label;
}

// Combines a table for the irregular key codes with loops for the runs of consecutive ones.
void install_keyboard(Installer& in, AsClass* keyboard) {
  const std::pair<const char*, std::int32_t> named[] = {
      {"BACKSPACE", 8},    {"TAB", 9},           {"ENTER", 13},          {"COMMAND", 15},          {"SHIFT", 16},
      {"CONTROL", 17},     {"ALTERNATE", 18},    {"CAPS_LOCK", 20},      {"ESCAPE", 27},           {"SPACE", 32},
      {"PAGE_UP", 33},     {"PAGE_DOWN", 34},    {"END", 35},            {"HOME", 36},             {"LEFT", 37},
      {"UP", 38},          {"RIGHT", 39},        {"DOWN", 40},           {"INSERT", 45},           {"DELETE", 46},
      {"NUMPAD_MULTIPLY", 106}, {"NUMPAD_ADD", 107}, {"NUMPAD_ENTER", 108}, {"NUMPAD_SUBTRACT", 109},
      {"NUMPAD_DECIMAL", 110}, {"NUMPAD_DIVIDE", 111}, {"SEMICOLON", 186}, {"EQUAL", 187},          {"COMMA", 188},
      {"MINUS", 189},      {"PERIOD", 190},      {"SLASH", 191},         {"BACKQUOTE", 192},       {"LEFTBRACKET", 219},
      {"BACKSLASH", 220},  {"RIGHTBRACKET", 221}, {"QUOTE", 222}};
  for (const auto& [n, v] : named) in.constant(keyboard, n, int_value(v));
  for (int d = 0; d <= 9; ++d) {
    // The digit row runs from 48 to 57, the same as the characters '0' to '9'. The numeric keypad
    // runs from 96 to 105, ending just below NUMPAD_MULTIPLY at 106.
    in.constant(keyboard, "NUMBER_" + std::to_string(d), int_value(48 + d));
    in.constant(keyboard, "NUMPAD_" + std::to_string(d), int_value(96 + d));
  }
  // Letter keys use the code of the upper-case character, from 65 for A to 90 for Z, whether or
  // not Shift is held.
  for (char c = 'A'; c <= 'Z'; ++c) in.constant(keyboard, std::string(1, c), int_value(c));
  // F1 is 111 + 1 = 112 and F15 is 126.
  for (int n = 1; n <= 15; ++n) in.constant(keyboard, "F" + std::to_string(n), int_value(111 + n));
}

void install_ui_system_net(Installer& in, FlashClasses& f) {
  AsClass* obj = object::builtin_classes().object;
  AsClass* keyboard = flash_class(in, "flash.ui", "Keyboard", obj);
  install_keyboard(in, keyboard);
  members(in, keyboard);
  AsClass* mouse = flash_class(in, "flash.ui", "Mouse", obj);
  members(in, mouse);
  add_root(&FlashHooks::mouse_gc_roots);
  value_class(in, "flash.ui", "MouseCursor",
              {{"ARROW", "arrow"}, {"AUTO", "auto"}, {"BUTTON", "button"}, {"HAND", "hand"}, {"IBEAM", "ibeam"}});
  AsClass* cursor_data =
      flash_class(in, "flash.ui", "MouseCursorData", obj, nullptr, kCtor<&H::mouse_cursor_data_constructor>);
  declare_slot(cursor_data, "data", CoercionKind::kAny, abi::kNull);
  declare_slot(cursor_data, "hotSpot", CoercionKind::kAny, abi::kNull);
  declare_slot(cursor_data, "frameRate", CoercionKind::kNumber, abi::box_number(0));
  // The only class of this function recorded in FlashClasses; the others are reachable by script
  // name alone.
  f.mouse_cursor_data = cursor_data;
  AsClass* menu = flash_class(in, "flash.ui", "ContextMenu", obj);
  menu->sealed = 0;
  members(in, menu);
  AsClass* item = flash_class(in, "flash.ui", "ContextMenuItem", obj);
  item->sealed = 0;

  members(in, flash_class(in, "flash.system", "System", obj));
  members(in, flash_class(in, "flash.system", "Capabilities", obj));

  AsClass* request = flash_class(in, "flash.net", "URLRequest", obj, nullptr, kCtor<&H::url_request_constructor>);
  any_slots(request, {"url", "method", "data", "contentType"});
  // A function at package level, not a class member, so it is registered with the installer and
  // takes the forwarder's address.
  in.global_function("flash.net", "navigateToURL", &navigate_through);
}

}  // namespace

// Valid only after installation has finished; earlier calls end in display_fatal. Code running
// during installation must use the FlashClasses being built, and callers that may run earlier
// should test flash_classes_present() first.
const FlashClasses& flash_classes() {
  if (!state().present) display_fatal("flash classes not installed");
  return state().classes;
}

bool flash_classes_present() { return state().present; }

void reset_flash_state() {
  // Clears the class table, the flag, the filter table and the frame label together by assigning
  // into the same object. The hooks live in a separate singleton and survive, so a new
  // installation need not fill them again.
  state() = FlashState{};
  reset_mouse_state();  // its registered values belong to the runtime state being dropped
}

const std::vector<FilterClass>& filter_class_table() { return state().filters; }

// Subclasses count as well, so a script class extending GlowFilter gives 1. The concrete filters
// are siblings, so at most one entry can match and the search order does not matter. The result is
// -1 for BitmapFilter itself and for unrelated classes.
int filter_kind_of(const AsClass* cls) {
  for (const FilterClass& f : state().filters) {
    if (object::class_extends(cls, f.cls)) return f.kind;
  }
  return -1;
}

AsClass* frame_label_class() { return state().frame_label; }

// Created on first use, so hooks can be filled before or after the classes are installed.
FlashHooks& flash_hooks() {
  static auto* h = new FlashHooks();  // never destroyed
  return *h;
}

// Appends a public instance slot and binds the name to its index. slot_defaults and slot_kinds are
// parallel arrays, so both must grow together: if they hold three entries, the new slot gets index
// 3. The index is taken after the push, hence the minus one.
void declare_slot(AsClass* cls, std::string_view name, CoercionKind kind, Value default_value) {
  object::TraitTable& t = cls->instance_traits;
  t.slot_defaults.push_back(default_value);
  t.slot_kinds.push_back(static_cast<std::uint8_t>(kind));
  const auto index = static_cast<std::uint32_t>(t.slot_defaults.size() - 1);
  object::trait_table_set(t, object::intern_str(name), NS_PUBLIC, Trait::slot(index, kind, false));
}

}  // namespace orv::flash

namespace orv::builtins {

// The entry point of the runtime's builtin installation for these classes. It can run again for a
// fresh runtime state, because it begins by dropping what the previous run stored.
void install_flash_classes() {
  using namespace orv::flash;
  reset_flash_state();
  FlashState& s = state();
  Installer in;
  // Collected locally, so flash_classes() keeps failing until the whole set is ready.
  FlashClasses f;
  // The geometry classes have their own installer, which returns them in a separate struct; the
  // following lines copy them over.
  const GeomClasses g = install_flash_geom(in);
  f.point = g.point;
  f.rectangle = g.rectangle;
  f.matrix = g.matrix;
  f.color_transform = g.color_transform;
  f.transform = g.transform;
  // Comes before the display, media and file installers, which take f.event_dispatcher as a
  // superclass; text in turn depends on display.
  install_events(in, f);
  install_filters(in);
  install_drawing(in, f);
  install_display(in, f);
  install_text(in, f);
  install_media(in, f);
  install_files(in, f);
  AsClass* steam =
      flash_class(in, "com.rezavuzeverid.steam", "FRESteamWorks", f.event_dispatcher);
  steam->sealed = 0;
  members(in, steam);
  install_display_values(in);
  install_ui_system_net(in, f);
  // Copy first, then raise the flag, so that present implies a complete table.
  s.classes = f;
  s.present = true;
  add_root(&FlashHooks::player_gc_roots);
}

}  // namespace orv::builtins
