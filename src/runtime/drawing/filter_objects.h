#pragma once

// flash.filters objects: plain objects whose properties are the typed slots the installer
// declares, one per row of their class's property table, in constructor order. Here are their
// constructor, cloning, the copies the display objects' `filters` accessors keep and hand out,
// and the conversion into the RenderFilter the renderers apply. Game thread only.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/graphics.h"
#include "runtime/drawing/render_filter.h"
#include "runtime/flash/installer.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/object/thrown.h"

namespace orv::drawing {

using abi::NativeResult;
using abi::Value;
using object::Result;

// The constructor of the five filter classes: each slot from its argument, converted by the
// slot's type, or the class default.
NativeResult construct_filter(Value receiver, const Value* argv, std::uint64_t argc);
// A new object of the value's own class with the same property values, made without running a
// constructor; TypeError "not a filter" for anything else.
NativeResult clone_filter(Value v);
// BitmapFilter.clone and each filter class's clone.
NativeResult filter_clone(Value receiver, const Value* argv, std::uint64_t argc);
// A new Array of Numbers from an Array value; any other value gives the identity colour matrix.
NativeResult number_array(Value v);
// Clones of the values: null and undefined skipped, filters through clone_filter, anything else
// through its own "clone" method; the first exception drops the list.
Result<std::vector<Value>> clone_filter_list(const Value* values, std::uint64_t count);

// The conversion with every rule (any class, any slot value, valueOf calls in slot order).
std::optional<RenderFilter> convert_render_filter(Value v);

namespace plain_slot {

// Tested together, with one branch for a whole filter: every value a double; every value of
// the tag of `base` (an int, a Boolean, a String). Each answers 1 or 0, so that answers combine
// with `&` and no branch.
template <typename... V>
[[gnu::always_inline]] constexpr unsigned doubles(V... v) {
  return (static_cast<unsigned>(v < abi::kIntBase) & ...);
}
template <typename... V>
[[gnu::always_inline]] constexpr unsigned tagged(Value base, V... v) {
  return static_cast<unsigned>(((v ^ base) | ...) >> abi::kTagShift == 0);
}
// An int quality clamped to 0..15.
[[gnu::always_inline]] constexpr std::uint32_t int_quality(Value v) {
  const std::int32_t i = abi::as_int(v);
  return static_cast<std::uint32_t>(i < 0 ? 0 : i > 15 ? 15 : i);
}
// An int colour with an alpha, as 0xAARRGGBB.
[[gnu::always_inline]] inline std::uint32_t int_colour(Value rgb, Value alpha) {
  return static_cast<std::uint32_t>(alpha_byte(abi::as_double(alpha))) << 24 |
         (static_cast<std::uint32_t>(abi::as_int(rgb)) & 0xFFFFFFu);
}
// A DropShadowFilter's and a BevelFilter's slots in the forms their constructors store (the
// bevel's type a String).
[[gnu::always_inline]] inline bool shadow_forms(const Value* s) {
  return (doubles(s[0], s[1], s[3], s[4], s[5], s[6]) & tagged(abi::kIntBase, s[2], s[7]) &
          tagged(abi::kBooleanBase, s[8], s[9], s[10])) != 0;
}
[[gnu::always_inline]] inline bool bevel_forms(const Value* s) {
  return (doubles(s[0], s[1], s[3], s[5], s[6], s[7], s[8]) & tagged(abi::kIntBase, s[2], s[4], s[9]) &
          tagged(abi::kStringBase, s[10]) & tagged(abi::kBooleanBase, s[11])) != 0;
}
// "outer" 0, "full" 2, any other text 1.
[[gnu::always_inline]] inline std::uint8_t bevel_kind(const object::AsString* t) {
  const std::u16string_view u = t->units();
  if (u.size() == 5 && u[0] == u'o' && u[1] == u'u' && u[2] == u't' && u[3] == u'e' && u[4] == u'r') return 0;
  if (u.size() == 4 && u[0] == u'f' && u[1] == u'u' && u[2] == u'l' && u[3] == u'l') return 2;
  return 1;
}

}  // namespace plain_slot

// None for a value that is no filter object. Never fails and leaves nothing pending. Both
// renderers convert every filter of every filtered object each frame, so a BlurFilter,
// GlowFilter, DropShadowFilter or BevelFilter of exactly its class whose slots hold the forms
// its constructor stores converts here without a call (but the cosine and sine); reading those
// runs no conversion, so anything else goes to convert_render_filter from the start with
// nothing done.
[[gnu::always_inline]] inline std::optional<RenderFilter> to_render_filter(Value v) {
  if (abi::is_object(v)) {
    const object::AsObject* o = object::as_object(v);
    // The table lives in the installer's process state, which stays where it is when reset;
    // it lists the classes in kind order: blur, glow, drop shadow, bevel.
    static const std::vector<flash::FilterClass>& table = flash::filter_class_table();
    if (table.size() >= 2 && o->cls != nullptr) {
      const Value* s = o->slots;
      if (o->cls == table[0].cls && o->slot_count >= 3) {
        if (plain_slot::doubles(s[0], s[1]) & plain_slot::tagged(abi::kIntBase, s[2])) {
          return std::optional<RenderFilter>(std::in_place, std::in_place_type<RenderBlur>, abi::as_double(s[0]),
                                             abi::as_double(s[1]), plain_slot::int_quality(s[2]));
        }
      } else if (o->cls == table[1].cls && o->slot_count >= 8) {
        // The forms the constructor stores (an int colour below 2^31, Number slots as doubles,
        // an int quality, Booleans) are tested together, with one branch, and then read bare.
        const Value c = s[0], a = s[1], x = s[2], y = s[3], st = s[4], q = s[5], in = s[6], ko = s[7];
        if (plain_slot::doubles(a, x, y, st) & plain_slot::tagged(abi::kIntBase, c, q) &
            plain_slot::tagged(abi::kBooleanBase, in, ko)) {
          return std::optional<RenderFilter>(std::in_place, std::in_place_type<RenderShadow>,
                                             plain_slot::int_colour(c, a), abi::as_double(x), abi::as_double(y),
                                             abi::as_double(st), plain_slot::int_quality(q), abi::as_boolean(in),
                                             abi::as_boolean(ko), true, 0.0, 0.0);
        }
      } else if (table.size() >= 4 && o->cls == table[2].cls && o->slot_count >= 11) {
        if (plain_slot::shadow_forms(s)) {
          const double d = abi::as_double(s[0]), a = abi::as_double(s[1]) * 0.017453292519943295;
          return std::optional<RenderFilter>(
              std::in_place, std::in_place_type<RenderShadow>, plain_slot::int_colour(s[2], s[3]),
              abi::as_double(s[4]), abi::as_double(s[5]), abi::as_double(s[6]), plain_slot::int_quality(s[7]),
              abi::as_boolean(s[8]), abi::as_boolean(s[9]), !abi::as_boolean(s[10]), d * std::cos(a),
              d * std::sin(a));
        }
      } else if (table.size() >= 4 && o->cls == table[3].cls && o->slot_count >= 12) {
        if (plain_slot::bevel_forms(s)) {
          const double d = abi::as_double(s[0]), a = abi::as_double(s[1]) * 0.017453292519943295;
          return std::optional<RenderFilter>(
              std::in_place, std::in_place_type<RenderBevel>, plain_slot::int_colour(s[2], s[3]),
              plain_slot::int_colour(s[4], s[5]), abi::as_double(s[6]), abi::as_double(s[7]), abi::as_double(s[8]),
              plain_slot::int_quality(s[9]), plain_slot::bevel_kind(object::as_string(s[10])),
              abi::as_boolean(s[11]), d * std::cos(a), d * std::sin(a));
        }
      }
    }
  }
  return convert_render_filter(v);
}

// The flash class hooks this file fills.
void install_filter_hooks();

}  // namespace orv::drawing
