#include "runtime/flash/members.h"

#include <deque>
#include <initializer_list>
#include <string>

#include "runtime/builtins/constant_natives.h"
#include "runtime/object/strings.h"
#include "runtime/object/method_ref.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/traits.h"

namespace orv::flash {

namespace {

using builtins::MemberKind;
using NativeFn = abi::NativeFn;
using object::AsClass;

enum class K : std::uint8_t { kMethod, kGetter, kAccessor, kStaticMethod, kStaticGetter, kStaticAccessor };

// A null native is one written elsewhere, bound to the placeholder for now.
struct Member {
  const char* name;
  K kind;
  NativeFn get = nullptr;  // the method, or the getter
  NativeFn set = nullptr;
};

struct ClassMembers {
  std::string_view cls;
  std::initializer_list<Member> members;
};

constexpr K M = K::kMethod;
constexpr K G = K::kGetter;
constexpr K A = K::kAccessor;
constexpr K SM = K::kStaticMethod;
constexpr K SG = K::kStaticGetter;
constexpr K SA = K::kStaticAccessor;

constexpr NativeFn kFalse = &builtins::native_false;
constexpr NativeFn kTrue = &builtins::native_true;
constexpr NativeFn kUndef = &builtins::native_undefined;
constexpr NativeFn kNull = &builtins::native_null;
constexpr NativeFn kIntZero = &builtins::native_int_zero;
constexpr NativeFn kEmptyString = &builtins::native_empty_string;
constexpr NativeFn kEmptyArray = &builtins::native_empty_array;
constexpr NativeFn kNumZero = &builtins::native_number_zero;
constexpr NativeFn kNumOne = &builtins::native_number_one;

const ClassMembers kMembers[] = {
    {"Event",
     {{"type", G}, {"bubbles", G}, {"cancelable", G}, {"target", G}, {"currentTarget", G}, {"eventPhase", G},
      {"stopPropagation", M}, {"stopImmediatePropagation", M}, {"preventDefault", M}, {"isDefaultPrevented", M},
      {"clone", M}, {"toString", M}, {"formatToString", M}}},
    {"MouseEvent",
     {{"localX", A}, {"localY", A}, {"relatedObject", A}, {"ctrlKey", A}, {"altKey", A}, {"shiftKey", A},
      {"buttonDown", A}, {"delta", A}, {"stageX", G}, {"stageY", G}, {"updateAfterEvent", M, kUndef},
      {"toString", M}}},
    {"KeyboardEvent",
     {{"charCode", A}, {"keyCode", A}, {"keyLocation", A}, {"ctrlKey", A}, {"altKey", A}, {"shiftKey", A},
      {"updateAfterEvent", M, kUndef}}},
    {"TimerEvent", {{"updateAfterEvent", M, kUndef}}},
    {"EventDispatcher",
     {{"addEventListener", M}, {"removeEventListener", M}, {"hasEventListener", M}, {"willTrigger", M},
      {"dispatchEvent", M}, {"toString", M}}},
    {"BitmapFilter", {{"clone", M}}},
    {"BlurFilter", {{"clone", M}}},
    {"GlowFilter", {{"clone", M}}},
    {"DropShadowFilter", {{"clone", M}}},
    {"BevelFilter", {{"clone", M}}},
    {"ColorMatrixFilter", {{"clone", M}}},
    {"BitmapData",
     {{"width", G},        {"height", G},         {"transparent", G},     {"rect", G},
      {"getPixel", M},     {"getPixel32", M},     {"setPixel", M},        {"setPixel32", M},
      {"fillRect", M},     {"copyPixels", M},     {"copyChannel", M},     {"colorTransform", M},
      {"getColorBoundsRect", M}, {"scroll", M},   {"floodFill", M},       {"clone", M},
      {"dispose", M},      {"lock", M},           {"unlock", M},          {"getPixels", M},
      {"draw", M},         {"drawWithQuality", M}, {"applyFilter", M},    {"noise", M},
      {"perlinNoise", M},  {"threshold", M},      {"merge", M},           {"paletteMap", M},
      {"hitTest", M},      {"generateFilterRect", M}}},
    {"Graphics",
     {{"clear", M}, {"beginFill", M}, {"beginGradientFill", M}, {"beginBitmapFill", M}, {"endFill", M},
      {"lineStyle", M}, {"lineGradientStyle", M}, {"lineBitmapStyle", M}, {"moveTo", M}, {"lineTo", M},
      {"curveTo", M}, {"cubicCurveTo", M}, {"drawRect", M}, {"drawRoundRect", M}, {"drawCircle", M},
      {"drawEllipse", M}, {"drawTriangles", M}, {"drawPath", M}, {"copyFrom", M}}},
    {"DisplayObject",
     {{"x", A}, {"y", A}, {"scaleX", A}, {"scaleY", A}, {"rotation", A}, {"width", A}, {"height", A},
      {"alpha", A}, {"visible", A}, {"name", A}, {"mask", A}, {"filters", A}, {"blendMode", A},
      {"cacheAsBitmap", A}, {"opaqueBackground", A}, {"scrollRect", A}, {"transform", A},
      {"parent", G}, {"stage", G}, {"root", G}, {"mouseX", G}, {"mouseY", G},
      {"z", A, kNumZero, kUndef}, {"scaleZ", A, kNumOne, kUndef}, {"loaderInfo", G, kNull},
      {"scale9Grid", A, kNull, kUndef},
      {"getBounds", M}, {"getRect", M}, {"localToGlobal", M}, {"globalToLocal", M}, {"hitTestPoint", M},
      {"hitTestObject", M}}},
    {"InteractiveObject",
     {{"mouseEnabled", A}, {"doubleClickEnabled", A}, {"tabEnabled", A}, {"tabIndex", A}, {"focusRect", A},
      {"contextMenu", A}}},
    {"DisplayObjectContainer",
     {{"numChildren", G}, {"mouseChildren", A}, {"tabChildren", A}, {"addChild", M}, {"addChildAt", M},
      {"removeChild", M}, {"removeChildAt", M}, {"removeChildren", M}, {"getChildAt", M}, {"getChildByName", M},
      {"getChildIndex", M}, {"setChildIndex", M}, {"swapChildren", M}, {"swapChildrenAt", M}, {"contains", M},
      {"getObjectsUnderPoint", M}, {"areInaccessibleObjectsUnderPoint", M, kFalse}}},
    {"Sprite",
     {{"graphics", G}, {"buttonMode", A}, {"useHandCursor", A}, {"hitArea", A}, {"soundTransform", A},
      {"dropTarget", G, kNull}, {"startDrag", M}, {"stopDrag", M, kUndef}}},
    {"MovieClip",
     {{"currentFrame", G}, {"totalFrames", G}, {"framesLoaded", G}, {"isPlaying", G}, {"currentLabel", G},
      {"currentFrameLabel", G}, {"currentLabels", G}, {"enabled", A}, {"trackAsMenu", A, kFalse, kUndef},
      {"play", M}, {"stop", M}, {"gotoAndStop", M}, {"gotoAndPlay", M}, {"nextFrame", M}, {"prevFrame", M},
      {"nextScene", M, kUndef}, {"prevScene", M, kUndef}, {"addFrameScript", M}}},
    {"Shape", {{"graphics", G}}},
    {"StaticText", {{"text", G}}},
    {"Bitmap", {{"bitmapData", A}, {"smoothing", A}, {"pixelSnapping", A}}},
    {"Stage",
     {{"stageWidth", A}, {"stageHeight", A}, {"scaleMode", A}, {"align", A}, {"quality", A},
      {"displayState", A}, {"frameRate", A}, {"color", A}, {"focus", A}, {"fullScreenWidth", G},
      {"fullScreenHeight", G}, {"stageFocusRect", A, kTrue, kUndef}, {"allowsFullScreen", G, kTrue},
      {"allowsFullScreenInteractive", G, kTrue}, {"contentsScaleFactor", G, kNumOne},
      {"invalidate", M, kUndef}}},
    {"TextField",
     {{"text", A}, {"htmlText", A}, {"defaultTextFormat", A}, {"autoSize", A}, {"textColor", A}, {"type", A},
      {"antiAliasType", A}, {"restrict", A}, {"wordWrap", A}, {"multiline", A}, {"selectable", A},
      {"embedFonts", A}, {"border", A}, {"background", A}, {"displayAsPassword", A}, {"condenseWhite", A},
      {"mouseWheelEnabled", A}, {"borderColor", A}, {"backgroundColor", A}, {"maxChars", A}, {"sharpness", A},
      {"thickness", A}, {"scrollV", A}, {"length", G}, {"textWidth", G}, {"textHeight", G}, {"numLines", G},
      {"maxScrollV", G}, {"bottomScrollV", G}, {"gridFitType", A, nullptr, kUndef}, {"appendText", M},
      {"replaceText", M}, {"setTextFormat", M}, {"getTextFormat", M}, {"getLineText", M},
      {"setSelection", M, kUndef}, {"scrollH", A, kIntZero, kUndef}, {"maxScrollH", G, kIntZero},
      {"selectionBeginIndex", G, kIntZero}, {"selectionEndIndex", G, kIntZero}, {"caretIndex", G, kIntZero},
      {"styleSheet", A, kNull, kUndef}, {"useRichTextClipboard", A, kFalse, kUndef},
      {"alwaysShowSelection", A, kFalse, kUndef}}},
    {"Font", {{"registerFont", SM, kUndef}, {"enumerateFonts", SM}}},
    {"Sound",
     {{"play", M}, {"load", M}, {"close", M, kUndef}, {"length", G}, {"bytesLoaded", G}, {"bytesTotal", G},
      {"isBuffering", G, kFalse}}},
    {"SoundChannel",
     {{"position", G}, {"soundTransform", A}, {"leftPeak", G, kNumZero}, {"rightPeak", G, kNumZero}, {"stop", M}}},
    {"SoundMixer",
     {{"soundTransform", SA}, {"stopAll", SM}, {"computeSpectrum", SM, kUndef},
      {"areSoundsInaccessible", SM, kFalse}, {"bufferTime", SA, kIntZero, kUndef}}},
    {"File",
     {{"applicationStorageDirectory", SG}, {"applicationDirectory", SG}, {"userDirectory", SG},
      {"documentsDirectory", SG}, {"desktopDirectory", SG}, {"separator", SG}, {"exists", G},
      {"isDirectory", G}, {"isHidden", G, kFalse}, {"size", G}, {"url", G}, {"name", G}, {"extension", G},
      {"parent", G}, {"nativePath", A}, {"resolvePath", M}, {"createDirectory", M}, {"deleteFile", M},
      {"deleteDirectory", M}, {"copyTo", M}, {"moveTo", M}, {"getDirectoryListing", M}, {"toString", M}}},
    {"FileStream", {{"open", M}, {"openAsync", M}, {"close", M}, {"truncate", M}}},
    {"NativeApplication",
     {{"nativeApplication", SG}, {"supportsMenu", SG, kFalse}, {"supportsDockIcon", SG, kFalse},
      {"supportsSystemTrayIcon", SG, kFalse}, {"exit", M}, {"activate", M, kUndef}, {"applicationID", G},
      {"runtimeVersion", G}, {"runtimePatchLevel", G, kIntZero}, {"publisherID", G, kEmptyString},
      {"openedWindows", G, kEmptyArray}, {"activeWindow", G, kNull}, {"idleThreshold", A, nullptr, kUndef},
      {"autoExit", A, kTrue, kUndef}, {"systemIdleMode", A, nullptr, kUndef}}},
    {"FRESteamWorks",
     {{"init", M}, {"runCallbacks", M}, {"dispose", M}, {"storeStats", M}, {"setAchievement", M},
      {"isAchievement", M}, {"getUserID", M}, {"getAppID", M}, {"getCurrentGameLanguage", M},
      {"requestStats", M, kFalse}, {"resetAllStats", M, kFalse}, {"clearAchievement", M, kFalse},
      {"isOverlayEnabled", M, kFalse}, {"activateGameOverlay", M, kFalse}, {"setStatInt", M, kFalse},
      {"setStatFloat", M, kFalse}, {"useCrashHandler", M, kFalse}, {"addOverlayWorkaround", M, kUndef},
      {"setRichPresence", M, kUndef}, {"clearRichPresence", M, kUndef}, {"getStatInt", M, kIntZero},
      {"getStatFloat", M, kNumZero}, {"getPersonaName", M, kEmptyString}, {"isReady", G}}},
    {"Keyboard", {{"capsLock", SG, kFalse}, {"numLock", SG, kFalse}, {"isAccessible", SM, kFalse}}},
    {"Mouse",
     {{"hide", SM}, {"show", SM}, {"registerCursor", SM}, {"unregisterCursor", SM}, {"cursor", SA},
      {"supportsCursor", SG, kTrue}, {"supportsNativeCursor", SG, kTrue}}},
    {"ContextMenu", {{"hideBuiltInItems", M, kUndef}, {"customItems", G, kEmptyArray}, {"builtInItems", G}}},
    {"System",
     {{"totalMemory", SG}, {"totalMemoryNumber", SG}, {"privateMemory", SG}, {"freeMemory", SG, kNumZero},
      {"gc", SM, kUndef}, {"pauseForGCIfCollectionImminent", SM, kUndef}, {"setClipboard", SM}, {"exit", SM},
      {"useCodePage", SA, kFalse, kUndef}}},
    {"Capabilities",
     {{"os", SG}, {"version", SG}, {"playerType", SG}, {"language", SG}, {"screenResolutionX", SG},
      {"screenResolutionY", SG}, {"screenDPI", SG}, {"manufacturer", SG}, {"cpuArchitecture", SG},
      {"isDebugger", SG, kFalse}, {"supports64BitProcesses", SG, kTrue}, {"hasAudio", SG, kTrue}}},
};

// A static accessor whose own halves are not written yet: they run the placeholder under the
// name "Class.member", as the instance placeholders do.
void pending_static_accessor(AsClass* cls, const Member& m, bool has_setter) {
  static auto* names = new std::deque<std::string>();  // never destroyed: MethodRefs point at them
  const std::string& text = names->emplace_back(object::to_utf8(cls->name) + "." + m.name);
  object::MethodRef placeholder;
  placeholder.kind = object::MethodKind::kNative;
  placeholder.code = reinterpret_cast<const void*>(&builtins::native_not_implemented);
  placeholder.native_name = text.c_str();
  placeholder.native_name_length = text.size();
  object::MethodRef get = placeholder;
  object::MethodRef set;
  if (has_setter) set = placeholder;
  if (m.get != nullptr || m.set != nullptr) {
    // A fixed half is bound as a native of the member's own name.
    builtins::define_accessor(cls->static_traits, m.name, m.get, m.set);
    const object::Trait* t = object::trait_table_lookup(cls->static_traits, object::intern_str(m.name),
                                                        object::NamespaceSelector::of(object::NS_PUBLIC));
    if (m.get != nullptr) get = t->method;
    if (m.set != nullptr) set = t->setter;
  }
  const object::Trait trait = object::Trait::accessor(get, set);
  for (const object::NamespaceId ns : {object::NS_PUBLIC, object::NS_AS3}) {
    object::trait_table_set(cls->static_traits, object::intern_str(m.name), ns, trait);
  }
}

void register_member(builtins::Installer& in, AsClass* cls, const Member& m) {
  switch (m.kind) {
    case K::kMethod:
      if (m.get != nullptr) {
        in.method(cls, m.name, m.get);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kMethod);
      }
      break;
    case K::kStaticMethod:
      if (m.get != nullptr) {
        in.static_method(cls, m.name, m.get);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kStaticMethod);
      }
      break;
    case K::kGetter:
      if (m.get != nullptr) {
        in.getter(cls, m.name, m.get);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kGetter);
      }
      break;
    case K::kAccessor:
      if (m.get == nullptr && m.set == nullptr) {
        in.not_implemented(cls, m.name, MemberKind::kAccessor);
        break;
      }
      if (m.get != nullptr) {
        in.getter(cls, m.name, m.get);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kGetter);
      }
      if (m.set != nullptr) {
        in.setter(cls, m.name, m.set);
      } else {
        in.not_implemented(cls, m.name, MemberKind::kSetter);
      }
      break;
    // The placeholder list holds instance accessors only; static ones are bound to it directly.
    case K::kStaticGetter:
      if (m.get != nullptr) {
        in.static_accessor(cls, m.name, m.get, nullptr);
      } else {
        pending_static_accessor(cls, m, false);
      }
      break;
    case K::kStaticAccessor:
      if (m.get != nullptr && m.set != nullptr) {
        in.static_accessor(cls, m.name, m.get, m.set);
      } else {
        pending_static_accessor(cls, m, true);
      }
      break;
  }
}

}  // namespace

void register_class_members(builtins::Installer& in, AsClass* cls) {
  const std::string name = object::to_utf8(cls->name);
  for (const ClassMembers& c : kMembers) {
    if (c.cls != name) continue;
    for (const Member& m : c.members) register_member(in, cls, m);
    return;
  }
}

void copy_byte_array_members(AsClass* cls) {
  const AsClass* byte_array = object::find_class("flash.utils::ByteArray");
  if (byte_array == nullptr) return;
  for (const auto& [atom, entries] : byte_array->instance_traits.traits) {
    const std::string name = object::to_utf8(atom);
    const bool keep = name.starts_with("read") || name.starts_with("write") || name == "endian" ||
                      name == "position" || name == "bytesAvailable" || name == "objectEncoding";
    if (!keep) continue;
    for (const auto& [ns, trait] : entries) object::trait_table_set(cls->instance_traits, atom, ns, trait);
  }
}

}  // namespace orv::flash
