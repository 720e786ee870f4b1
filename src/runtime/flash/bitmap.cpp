/*
 * Backs a bitmap display object's script-visible constructor and properties by reading and writing
 * the bitmap fields of its display node. Each entry point resolves the receiver to a node and
 * reports a throw if that fails. It then checks the node's kind, so the bitmap fields are touched
 * only on bitmap nodes. Pixel snapping is held as a small number and turned to and from its string
 * form at the edges. Changing the bitmap data also notes a display change.
 */
#include "runtime/flash/bitmap.h"

#include <string_view>

#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {

NativeResult threw() { return object::native_threw(); }
NativeResult undefined_result() { return object::native_value(abi::kUndefined); }

// Matching is exact and case-sensitive. Any other text, such as "Never" or an empty string, gives
// 0, which the getter reads back as "auto", so an unknown mode raises no error.
std::uint8_t snapping_of(const object::AsString* s) {
  const std::u16string_view t = s->units();
  if (t == u"never") return 1;
  if (t == u"always") return 2;
  return 0;
}

}  // namespace

// The base constructor runs first, and if it throws none of the bitmap fields are written.
NativeResult bitmap_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  if (display_object_constructor(receiver, argv, argc).threw != 0) return threw();
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  if (node->kind != kKindBitmap) return undefined_result();
  const Value data = display_arg(argv, argc, 0);
  // Null or undefined data leaves the field as it stands and notes no display change.
  if (!abi::is_nullish(data)) {
    node->bitmap.bitmap_data = data;
    note_display_change();
  }
  // A pixelSnapping that cannot be converted leaves "auto"; its error is dropped so that the
  // constructor never returns with an exception pending.
  const auto snapping = object::to_string(display_arg(argv, argc, 1));
  if (snapping) {
    node->bitmap.pixel_snapping = snapping_of(*snapping);
  } else {
    (void)object::take_exception();
    node->bitmap.pixel_snapping = 0;
  }
  node->bitmap.smoothing = argc > 2 && object::to_boolean(argv[2]);
  return undefined_result();
}

NativeResult bitmap_bitmap_data_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  return object::native_value(node->kind == kKindBitmap ? node->bitmap.bitmap_data : abi::kNull);
}

NativeResult bitmap_bitmap_data_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  if (node->kind != kKindBitmap) return undefined_result();
  const Value v = display_arg(argv, argc, 0);
  // Undefined is stored as null, so the getter then hands back null rather than undefined.
  node->bitmap.bitmap_data = abi::is_undefined(v) ? abi::kNull : v;
  note_display_change();
  return undefined_result();
}

NativeResult bitmap_smoothing_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  return object::native_value(abi::box_boolean(node->kind == kKindBitmap && node->bitmap.smoothing));
}

NativeResult bitmap_smoothing_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  if (node->kind == kKindBitmap) node->bitmap.smoothing = argc > 0 && object::to_boolean(argv[0]);
  return undefined_result();
}

NativeResult bitmap_pixel_snapping_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  static constexpr const char* kNames[] = {"auto", "never", "always"};
  // The test against 3 keeps the index inside kNames; a node of another kind reads as "auto".
  const std::uint8_t s = node->kind == kKindBitmap && node->bitmap.pixel_snapping < 3 ? node->bitmap.pixel_snapping : 0;
  return object::native_value(object::string_value(object::new_string(kNames[s])));
}

// The argument is converted before the receiver is looked up, so a failed conversion is reported
// whatever the receiver is, and the stored mode stays unchanged.
NativeResult bitmap_pixel_snapping_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const auto t = object::to_string(display_arg(argv, argc, 0));
  if (!t) return threw();
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  if (node->kind == kKindBitmap) node->bitmap.pixel_snapping = snapping_of(*t);
  return undefined_result();
}

}  // namespace orv::flash
