#pragma once

// flash.filters objects: plain objects whose properties are the typed slots the installer
// declares, one per row of their class's property table, in constructor order. Here are their
// constructor, cloning, the copies the display objects' `filters` accessors keep and hand out,
// and the conversion into the RenderFilter the renderers apply. Game thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/graphics.h"
#include "runtime/drawing/render_filter.h"
#include "runtime/flash/installer.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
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

// Each reads a slot in the form the filter constructors store, or says it is in another form;
// none of them runs a conversion.
[[gnu::always_inline]] inline bool number(Value v, double& out) {
  if (abi::is_double(v)) {
    out = abi::as_double(v);
    return true;
  }
  if (abi::is_int(v)) {
    out = abi::as_int(v);
    return true;
  }
  return false;
}
[[gnu::always_inline]] inline bool rgb(Value v, std::uint32_t& out) {
  if (abi::is_int(v)) {
    out = static_cast<std::uint32_t>(abi::as_int(v)) & 0xFFFFFFu;
    return true;
  }
  if (!abi::is_double(v)) return false;
  out = object::double_to_uint32(abi::as_double(v)) & 0xFFFFFFu;
  return true;
}
[[gnu::always_inline]] inline bool flag(Value v, bool& out) {
  if (!abi::is_boolean(v)) return false;
  out = abi::as_boolean(v);
  return true;
}
// 0 below 1 (and NaN), 15 above 15, else truncated.
[[gnu::always_inline]] inline bool quality(Value v, std::uint32_t& out) {
  if (abi::is_int(v)) {
    const std::int32_t i = abi::as_int(v);
    out = static_cast<std::uint32_t>(i < 0 ? 0 : i > 15 ? 15 : i);
    return true;
  }
  if (!abi::is_double(v)) return false;
  const double d = abi::as_double(v);
  out = !(d >= 1) ? 0 : d > 15 ? 15 : static_cast<std::uint32_t>(d);
  return true;
}

}  // namespace plain_slot

// None for a value that is no filter object. Never fails and leaves nothing pending. Both
// renderers convert every filter of every filtered object each frame, so a BlurFilter or a
// GlowFilter of exactly its class whose slots hold plain numbers and booleans converts here
// without a call; reading those runs no conversion, so anything else goes to
// convert_render_filter from the start with nothing done.
[[gnu::always_inline]] inline std::optional<RenderFilter> to_render_filter(Value v) {
  if (abi::is_object(v)) {
    const object::AsObject* o = object::as_object(v);
    // The table lives in the installer's process state, which stays where it is when reset;
    // it lists the classes in kind order, blur first and glow second.
    static const std::vector<flash::FilterClass>& table = flash::filter_class_table();
    if (table.size() >= 2 && o->cls != nullptr) {
      const Value* s = o->slots;
      if (o->cls == table[0].cls && o->slot_count >= 3) {
        double bx, by;
        std::uint32_t q;
        if (plain_slot::number(s[0], bx) && plain_slot::number(s[1], by) && plain_slot::quality(s[2], q))
          return std::optional<RenderFilter>(std::in_place, std::in_place_type<RenderBlur>, bx, by, q);
      } else if (o->cls == table[1].cls && o->slot_count >= 8) {
        std::uint32_t color, q;
        double alpha, bx, by, strength;
        bool inner, knockout;
        if (plain_slot::rgb(s[0], color) && plain_slot::number(s[1], alpha) && plain_slot::number(s[2], bx) &&
            plain_slot::number(s[3], by) && plain_slot::number(s[4], strength) && plain_slot::quality(s[5], q) &&
            plain_slot::flag(s[6], inner) && plain_slot::flag(s[7], knockout)) {
          return std::optional<RenderFilter>(std::in_place, std::in_place_type<RenderShadow>,
                                             static_cast<std::uint32_t>(alpha_byte(alpha)) << 24 | color, bx, by,
                                             strength, q, inner, knockout, true, 0.0, 0.0);
        }
      }
    }
  }
  return convert_render_filter(v);
}

// The flash class hooks this file fills.
void install_filter_hooks();

}  // namespace orv::drawing
