/*
 * Natives behind the Stage's script properties, all working on the one Player. A getter boxes a
 * Player field; a setter converts its first argument and only then stores it, so a conversion that
 * throws leaves the old value in place. Width and height use two fields each: the getter reads the
 * current size, while the setter records a request in a separate optional, so a write here does
 * not by itself change what the getter returns.
 */
#include "runtime/flash/stage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "runtime/builtins/string_ops.h"
#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/player.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {

using object::native_threw;
using object::native_value;
using object::Result;

NativeResult undefined_result() { return native_value(abi::kUndefined); }

// Casting an out-of-range double to an integer is undefined in C++, so NaN and both ends are
// settled before the cast. 550.9 gives 550, 3e9 gives 2147483647 and NaN gives 0.
std::int32_t saturating_int(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

// Shared by width and height through the member pointer. Without an argument the optional is still
// filled, with NaN, so a reader must tell "never set" from "set to NaN".
NativeResult set_requested(const Value* argv, std::uint64_t argc, std::optional<double> Player::*field) {
  double v = std::numeric_limits<double>::quiet_NaN();
  if (argc >= 1) {
    const Result<double> n = object::to_number(argv[0]);
    if (!n) return native_threw();
    v = *n;
  }
  player().*field = v;
  return undefined_result();
}

// null for null, undefined or no argument; otherwise the argument's text.
NativeResult set_text_or_null(const Value* argv, std::uint64_t argc, Value Player::*field) {
  Value v = abi::kNull;
  if (argc >= 1 && !abi::is_nullish(argv[0])) {
    const Result<object::AsString*> s = object::to_string(argv[0]);
    if (!s) return native_threw();
    v = object::string_value(*s);
  }
  player().*field = v;
  return undefined_result();
}

}  // namespace

void alloc_stage(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass*, std::uint64_t) {
  new_display_node(kind, payload, NodeKind{kKindStage, {}, {}}, false);
}

NativeResult stage_get_stage_width(Value, const Value*, std::uint64_t) {
  return native_value(abi::box_int(saturating_int(player().stage_width)));
}
NativeResult stage_set_stage_width(Value, const Value* argv, std::uint64_t argc) {
  return set_requested(argv, argc, &Player::stage_width_set);
}
NativeResult stage_get_stage_height(Value, const Value*, std::uint64_t) {
  return native_value(abi::box_int(saturating_int(player().stage_height)));
}
NativeResult stage_set_stage_height(Value, const Value* argv, std::uint64_t argc) {
  return set_requested(argv, argc, &Player::stage_height_set);
}

NativeResult stage_get_scale_mode(Value, const Value*, std::uint64_t) { return native_value(player().scale_mode); }
NativeResult stage_set_scale_mode(Value, const Value* argv, std::uint64_t argc) {
  return set_text_or_null(argv, argc, &Player::scale_mode);
}
NativeResult stage_get_align(Value, const Value*, std::uint64_t) { return native_value(player().align); }
NativeResult stage_set_align(Value, const Value* argv, std::uint64_t argc) {
  return set_text_or_null(argv, argc, &Player::align);
}
NativeResult stage_get_display_state(Value, const Value*, std::uint64_t) {
  return native_value(player().display_state);
}
NativeResult stage_set_display_state(Value, const Value* argv, std::uint64_t argc) {
  return set_text_or_null(argv, argc, &Player::display_state);
}

NativeResult stage_get_quality(Value, const Value*, std::uint64_t) { return native_value(player().quality); }
NativeResult stage_set_quality(Value, const Value* argv, std::uint64_t argc) {
  // Unlike scale mode, align and display state, a null or missing argument is not stored as null:
  // it goes through to_string like any other value. The text is kept in upper case, so "high"
  // reads back as "HIGH".
  const Result<object::AsString*> s = object::to_string(argc >= 1 ? argv[0] : abi::kUndefined);
  if (!s) return native_threw();
  const std::u16string upper = builtins::case_map((*s)->units(), true);
  player().quality = object::string_value(object::new_string_utf16(upper));
  return undefined_result();
}

NativeResult stage_get_frame_rate(Value, const Value*, std::uint64_t) {
  return native_value(abi::box_number(player().frame_rate));
}
NativeResult stage_set_frame_rate(Value, const Value* argv, std::uint64_t argc) {
  // The rate when the setter is called without an argument.
  double rate = 30;
  if (argc >= 1) {
    const Result<double> n = object::to_number(argv[0]);
    if (!n) return native_threw();
    // NaN is stored as it is, because clamping needs ordered values. Otherwise 0 becomes 0.01 and
    // 5000 becomes 1000.
    rate = std::isnan(*n) ? *n : std::clamp(*n, 0.01, 1000.0);
  }
  player().frame_rate = rate;
  return undefined_result();
}

NativeResult stage_get_color(Value, const Value*, std::uint64_t) {
  // Masked on reading too, so the result stays within 24 bits whatever the field holds.
  return native_value(abi::box_uint(static_cast<std::uint32_t>(player().background_color) & 0xFFFFFFu));
}
NativeResult stage_set_color(Value, const Value* argv, std::uint64_t argc) {
  std::int32_t c = 0;
  if (argc >= 1) {
    const Result<std::int32_t> n = object::to_int32(argv[0]);
    if (!n) return native_threw();
    c = *n;
  }
  // Only the low 24 bits are kept: 0xFF336699, a negative int32, is stored as 0x336699. The mask
  // works on the unsigned form so that the sign plays no part.
  player().background_color = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) & 0xFFFFFFu);
  return undefined_result();
}

NativeResult stage_get_focus(Value, const Value*, std::uint64_t) {
  const AsObject* f = player().focus;
  return native_value(f != nullptr ? object::object_value(f) : abi::kNull);
}
NativeResult stage_set_focus(Value, const Value* argv, std::uint64_t argc) {
  // Null, undefined and no argument all clear the focus.
  if (argc == 0 || abi::is_nullish(argv[0])) {
    player().focus = nullptr;
    return undefined_result();
  }
  // Checked before the store, so this setter leaves only null or a display object in focus, and a
  // refused value keeps the old one.
  if (display_node_of_value(argv[0]) == nullptr) return throw_not_convertible_to_display_object();
  player().focus = object::as_object(argv[0]);
  return undefined_result();
}

}  // namespace orv::flash
