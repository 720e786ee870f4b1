#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/drawing/filter_objects.h"
#include "runtime/drawing/graphics.h"
#include "runtime/flash/installer.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

// Both renderers convert every filter of every filtered object each frame, so the common slot
// values (doubles, ints, booleans) are read without a call.

namespace orv::drawing {

namespace {

using object::AsObject;

// ToNumber; a conversion that throws counts as 0 and its exception is dropped.
[[gnu::noinline]] double number_by_conversion(Value v) {
  const Result<double> d = object::to_number(v);
  if (!d) {
    (void)object::take_exception();
    return 0;
  }
  return *d;
}

// The slot forms the filter constructors store (double, int, boolean) are read inline; anything
// else takes the conversion out of line.
[[gnu::always_inline]] inline double number(Value v) {
  if (abi::is_double(v)) return abi::as_double(v);
  if (abi::is_int(v)) return abi::as_int(v);
  return number_by_conversion(v);
}

[[gnu::always_inline]] inline std::uint32_t quality(Value v) {
  if (abi::is_int(v)) return static_cast<std::uint32_t>(std::clamp(abi::as_int(v), 0, 15));
  const double d = number(v);
  if (!(d >= 1)) return 0;  // also NaN
  if (d > 15) return 15;
  return static_cast<std::uint32_t>(d);
}

[[gnu::always_inline]] inline std::uint32_t rgb(Value v) {
  if (abi::is_int(v)) return static_cast<std::uint32_t>(abi::as_int(v)) & 0xFFFFFFu;
  return object::double_to_uint32(number(v)) & 0xFFFFFFu;
}

[[gnu::always_inline]] inline std::uint32_t colour(Value rgb_value, Value alpha_value) {
  const std::uint32_t low = rgb(rgb_value);
  return static_cast<std::uint32_t>(alpha_byte(number(alpha_value))) << 24 | low;
}

[[gnu::noinline]] bool flag_by_conversion(Value v) { return object::to_boolean(v); }
[[gnu::always_inline]] inline bool flag(Value v) {
  return abi::is_boolean(v) ? abi::as_boolean(v) : flag_by_conversion(v);
}

double radians(Value v) { return number(v) * 0.017453292519943295; }

// 0 outer, 2 full, 1 for any other text and for a value whose text cannot be made.
std::uint8_t bevel_kind(Value v) {
  const object::AsString* s = nullptr;
  if (abi::is_string(v)) {
    s = object::as_string(v);
  } else {
    const Result<object::AsString*> t = object::to_string(v);
    if (!t) {
      (void)object::take_exception();
      return 1;
    }
    s = *t;
  }
  if (s->units() == u"outer") return 0;
  if (s->units() == u"full") return 2;
  return 1;
}

RenderMatrix colour_matrix(Value v) {
  RenderMatrix r;
  r.m = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  if (!abi::is_object(v)) return r;
  const AsObject* a = object::as_object(v);
  if (a->kind != object::ObjectKind::kArray) return r;
  // A valueOf may change the Array: its length and elements are read anew each step.
  for (std::size_t i = 0; i < r.m.size() && i < a->payload.array.length; ++i) {
    r.m[i] = static_cast<float>(number(a->payload.array.data[i]));
  }
  return r;
}

// The result made in the caller's place (no empty result set up first, no copy).
template <typename T, typename... Args>
std::optional<RenderFilter> made(Args... args) {
  return std::optional<RenderFilter>(std::in_place, std::in_place_type<T>, args...);
}

// GlowFilter's eight properties from slot `first` on: color, alpha, blurX, blurY, strength,
// quality, inner, knockout; then hideObject at HIDE_SLOT when there is one. Converted into
// locals in that order and written once into the result in place: a struct built aside and
// copied would be read back wide over its narrow stores, which stalls.
template <typename Slot>
[[gnu::always_inline]] inline std::optional<RenderFilter> shadow_fields(const Slot& slot, std::uint64_t first, double dx, double dy,
                   std::uint64_t hide_slot) {
  const std::uint32_t color = colour(slot(first), slot(first + 1));
  const double bx = number(slot(first + 2));
  const double by = number(slot(first + 3));
  const double strength = number(slot(first + 4));
  const std::uint32_t q = quality(slot(first + 5));
  const bool inner = flag(slot(first + 6));
  const bool knockout = flag(slot(first + 7));
  const bool composite = hide_slot == 0 || !flag(slot(hide_slot));
  return made<RenderShadow>(color, bx, by, strength, q, inner, knockout, composite, dx, dy);
}

// The offset from distance (slot 0) and angle in degrees (slot 1).
template <typename Slot>
void offset(const Slot& slot, double& dx, double& dy) {
  const double d = number(slot(0));
  const double a = radians(slot(1));
  dx = d * std::cos(a);
  dy = d * std::sin(a);
}

// The five classes are siblings, so an exact match is the first match; subclasses walk the table.
int filter_kind(const object::AsClass* cls) {
  // The table lives in the installer's process state, which stays where it is when reset.
  static const std::vector<flash::FilterClass>& table = flash::filter_class_table();
  for (const flash::FilterClass& f : table) {
    if (f.cls == cls) return f.kind;
  }
  return flash::filter_kind_of(cls);
}

// The conversion of one filter of KIND, its slots read through SLOT.
template <typename Slot>
[[gnu::always_inline]] inline std::optional<RenderFilter> convert(int kind, const Slot& slot) {
  switch (kind) {
    case 0: {
      const double bx = number(slot(0));
      const double by = number(slot(1));
      const std::uint32_t q = quality(slot(2));
      return made<RenderBlur>(bx, by, q);
    }
    case 1: return shadow_fields(slot, 0, 0, 0, 0);
    case 2: {
      // distance and angle come first (and are converted first), then the glow's eight
      // properties, then hideObject.
      double dx, dy;
      offset(slot, dx, dy);
      return shadow_fields(slot, 2, dx, dy, 10);
    }
    case 3: {
      double dx, dy;
      offset(slot, dx, dy);
      const std::uint32_t hi = colour(slot(2), slot(3));
      const std::uint32_t sh = colour(slot(4), slot(5));
      const double bx = number(slot(6));
      const double by = number(slot(7));
      const double strength = number(slot(8));
      const std::uint32_t q = quality(slot(9));
      const std::uint8_t bk = bevel_kind(slot(10));
      const bool knockout = flag(slot(11));
      return made<RenderBevel>(hi, sh, bx, by, strength, q, bk, knockout, dx, dy);
    }
    case 4: return colour_matrix(slot(0));
    default: return std::nullopt;
  }
}

// How many slots each kind reads: blur, glow, drop shadow, bevel, colour matrix.
constexpr std::uint64_t kSlotsRead[] = {3, 8, 11, 12, 1};

}  // namespace

std::optional<RenderFilter> convert_render_filter(Value v) {
  if (!abi::is_object(v)) return std::nullopt;
  const AsObject* o = object::as_object(v);
  if (o->cls == nullptr) return std::nullopt;
  const int kind = filter_kind(o->cls);
  if (kind < 0) return std::nullopt;
  // An object with every slot its kind reads (the filter classes' own) needs no read checked.
  if (o->slot_count >= kSlotsRead[kind]) return convert(kind, [o](std::uint64_t k) { return o->slots[k]; });
  return convert(kind, [o](std::uint64_t k) { return k < o->slot_count ? o->slots[k] : abi::kUndefined; });
}

}  // namespace orv::drawing
