/*
 * Picks the cursor from the Mouse state in a fixed order: hidden, then the registered picture
 * under the current name, then a standard shape. usable_frame checks the registered object and
 * selects a frame, and copy_picture copies its pixels only when the caller's CursorSource differs
 * from that frame. A failed read or copy takes the exception and falls through to the name. The
 * caller has to pass the same CursorSource each time, since it remembers what was last sent.
 */
#include "runtime/window/cursor_choice.h"

#include <cmath>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/mouse_state.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::window {
namespace {

using abi::Value;

// Applied before narrowing, because a finite double such as 1e300 does not fit a float.
constexpr double kHotSpotLimit = 1e9;

// A public property read that takes any exception it raises; nothing then.
std::optional<Value> read_quietly(Value receiver, const char* name) {
  const object::Result<Value> v = object::get_property(receiver, object::intern_str(name),
                                                       object::NamespaceSelector::of(object::NS_PUBLIC), nullptr);
  if (!v) {
    (void)object::take_exception();
    return std::nullopt;
  }
  return *v;
}

// Only numbers count and nothing is converted. The NaN given for other values makes cursor_frame
// choose frame 0.
double number_or_nan(Value v) {
  if (abi::is_int(v)) return abi::as_int(v);
  if (abi::is_double(v)) return abi::as_double(v);
  return std::nan("");
}

float hot_spot_side(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<float>(std::clamp(v, -kHotSpotLimit, kHotSpotLimit));
}

// The registered value's chosen frame when it is a usable MouseCursorData.
struct ChosenFrame {
  const object::AsObject* data = nullptr;
  Value bitmap = abi::kNull;
  drawing::BitmapStore* store = nullptr;
};

std::optional<ChosenFrame> usable_frame(Value registered, double now) {
  const flash::FlashClasses& classes = flash::flash_classes();
  if (!abi::is_object(registered) || classes.mouse_cursor_data == nullptr ||
      !object::value_is_type(registered, classes.mouse_cursor_data)) {
    return std::nullopt;
  }
  const std::optional<Value> data = read_quietly(registered, "data");
  if (!data || !abi::is_object(*data)) return std::nullopt;
  const object::AsObject* vector = object::as_object(*data);
  // The payload is read as a vector only after the kind has confirmed it.
  if (vector->kind != abi::ObjectKind::kVector) return std::nullopt;
  const object::ElementsPayload& elements = vector->payload.vector.elements;
  if (elements.length == 0) return std::nullopt;
  const std::optional<Value> rate = read_quietly(registered, "frameRate");
  const double frame_rate = rate ? number_or_nan(*rate) : std::nan("");
  // The length is not 0 here, so the index that comes back is always below it.
  const std::size_t frame = cursor_frame(static_cast<std::size_t>(elements.length), frame_rate, now);
  const Value bitmap = elements.data[frame];
  drawing::BitmapStore* s = drawing::bitmap_store_of(bitmap);
  if (s == nullptr || s->disposed != 0 || s->width == 0 || s->height == 0) return std::nullopt;
  return ChosenFrame{object::as_object(registered), bitmap, s};
}

// A missing hot spot, or one that is not a point, gives the top left corner. Slots 0 and 1 supply
// x and y.
std::pair<float, float> hot_spot_of(Value registered) {
  const std::optional<Value> hot = read_quietly(registered, "hotSpot");
  const flash::FlashClasses& classes = flash::flash_classes();
  if (!hot || !abi::is_object(*hot) || !object::value_is_type(*hot, classes.point)) return {0, 0};
  const object::AsObject* p = object::as_object(*hot);
  return {hot_spot_side(flash::slot_number(p, 0)), hot_spot_side(flash::slot_number(p, 1))};
}

// The frame's pixels made current and copied; nothing when readying it throws.
std::optional<CursorImage> copy_picture(const ChosenFrame& f, Value registered) {
  const object::Result<drawing::BitmapStore*> ready = drawing::ready_bitmap_settled(f.bitmap);
  if (!ready) {
    (void)object::take_exception();
    return std::nullopt;
  }
  drawing::BitmapStore& s = **ready;
  drawing::ensure_library_pixels(s);
  // The wait comes before the plane is read, and the size is taken only after the bitmap has been
  // readied.
  render::wait_plane_idle(s.plane);
  const std::size_t n = static_cast<std::size_t>(s.width) * s.height;
  // usable_frame tested the store before it was readied; the tests are repeated on its present
  // state, and the plane has to cover n pixels for the copy below.
  if (s.disposed != 0 || s.width == 0 || s.height == 0 || s.plane.v.size() < n) return std::nullopt;
  CursorImage image;
  image.pixels.assign(s.plane.v.begin(), s.plane.v.begin() + static_cast<std::ptrdiff_t>(n));
  image.width = s.width;
  image.height = s.height;
  const auto [hx, hy] = hot_spot_of(registered);
  image.hot_x = hx;
  image.hot_y = hy;
  return image;
}

}  // namespace

CursorKind cursor_kind_of_name(std::string_view name) {
  if (name == "hand" || name == "button") return CursorKind::Hand;
  if (name == "ibeam") return CursorKind::IBeam;
  return CursorKind::Arrow;
}

std::size_t cursor_frame(std::size_t frames, double frame_rate, double now) {
  // The negated test also catches a NaN rate.
  if (frames < 2 || !(frame_rate > 0)) return 0;
  // With 4 frames at 10 per second, a time of 1.37 gives step 13, and 13 mod 4 is frame 1.
  const double step = std::floor(frame_rate * now);
  if (!std::isfinite(step)) return 0;
  const double frame = std::fmod(step, static_cast<double>(frames));
  // fmod keeps the sign of the step, so -1 over 4 frames is -1 and wraps to 3.
  const double wrapped = frame < 0 ? frame + static_cast<double>(frames) : frame;
  const auto index = static_cast<std::size_t>(wrapped);
  return index < frames ? index : 0;
}

CursorChoice choose_cursor(CursorSource& source, double now) {
  const flash::MouseState& m = flash::mouse_state();
  if (m.hidden) return {CursorKind::Hidden, std::nullopt};
  const auto it = m.registered.find(m.cursor_name);
  if (it != m.registered.end()) {
    if (const std::optional<ChosenFrame> f = usable_frame(it->second, now)) {
      const CursorSource now_source{true, f->data, f->store, f->store->version};
      if (source.present && source.data == now_source.data && source.bitmap == now_source.bitmap &&
          source.version == now_source.version) {
        // Custom without an image means the picture already sent still holds. The source is also
        // left alone while the cursor is hidden or a standard shape, so returning to the same
        // picture sends nothing.
        return {CursorKind::Custom, std::nullopt};
      }
      std::optional<CursorImage> image = copy_picture(*f, it->second);
      if (image) {
        // The version is read again after the copy, so a change made while readying the bitmap
        // does not cause a second send. A failed copy leaves the source as it was, and the next
        // call tries again.
        source = {true, f->data, f->store, f->store->version};
        return {CursorKind::Custom, std::move(image)};
      }
    }
  }
  return {cursor_kind_of_name(m.cursor_name), std::nullopt};
}

}  // namespace orv::window
