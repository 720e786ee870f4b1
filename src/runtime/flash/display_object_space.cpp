/*
 * Answers script questions about where a display object is: pointer position, bounds, point
 * conversion and hit tests. Stage points are brought into the object's own space with
 * stage_to_local, and local points and boxes go the other way through concatenated_matrix. A
 * receiver that fails display_receiver_object_first ends the call with the failed result, and
 * whether that check stands before or after the argument conversions decides which error a script
 * sees.
 */
#include <cmath>

#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/geom_natives.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/hit_test.h"
#include "runtime/flash/player.h"
#include "runtime/object/conv.h"

namespace orv::flash {

namespace {

NativeResult threw() { return object::native_threw(); }

template <int kAxis>
NativeResult mouse_get(Value receiver) {
  if (display_receiver_object_first(receiver) == nullptr) return threw();
  const Player& p = player();
  const auto local = stage_to_local(object::as_object(receiver), p.pointer_x, p.pointer_y);
  // Both stage coordinates go into the conversion even though one axis is returned, since under
  // rotation local x depends on stage y as well.
  return number_result(snap_to_twips(local[kAxis]));
}

template <bool kToGlobal>
NativeResult convert_point(Value receiver, const Value* argv, std::uint64_t argc) {
  // The point is read before the receiver is checked, so when both are bad the argument's error is
  // the one raised.
  const GeomNumbers<2> pt = arg_point(display_arg(argv, argc, 0));
  if (pt.result == GeomRead::kThrew) return threw();
  if (pt.result == GeomRead::kNone) return null_parameter("point");
  if (display_receiver_object_first(receiver) == nullptr) return threw();
  const AsObject* self = object::as_object(receiver);
  const auto p = kToGlobal ? transform_point(concatenated_matrix(self), pt.v[0], pt.v[1])
                           : stage_to_local(self, pt.v[0], pt.v[1]);
  return object::native_value(new_point(p[0], p[1]));
}

// The result is aligned to the stage axes, so for a rotated object it can be larger than the
// object's own rectangle.
Bounds stage_box(const AsObject* o) { return transform_rect_bounds(concatenated_matrix(o), bounds_with_children(o)); }

}  // namespace

NativeResult display_object_mouse_x_get(Value receiver, const Value*, std::uint64_t) { return mouse_get<0>(receiver); }
NativeResult display_object_mouse_y_get(Value receiver, const Value*, std::uint64_t) { return mouse_get<1>(receiver); }

NativeResult display_object_get_bounds(Value receiver, const Value* argv, std::uint64_t argc) {
  if (display_receiver_object_first(receiver) == nullptr) return threw();
  const Bounds b = bounds_in_space(object::as_object(receiver), display_arg(argv, argc, 0));
  if (b.empty()) return object::native_value(new_rectangle(0, 0, 0, 0));
  // Rectangles hold a size, not a far corner: a box from x 10 to 30 becomes x 10, width 20.
  return object::native_value(new_rectangle(b.min_x, b.min_y, b.max_x - b.min_x, b.max_y - b.min_y));
}

NativeResult display_object_local_to_global(Value receiver, const Value* argv, std::uint64_t argc) {
  return convert_point<true>(receiver, argv, argc);
}

NativeResult display_object_global_to_local(Value receiver, const Value* argv, std::uint64_t argc) {
  return convert_point<false>(receiver, argv, argc);
}

NativeResult display_object_hit_test_point(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = display_receiver_object_first(receiver);
  if (node == nullptr) return threw();
  // A missing coordinate stays 0. Conversion runs x first, so if x throws, y is not converted.
  double xy[2] = {0, 0};
  for (std::uint64_t i = 0; i < 2 && i < argc; ++i) {
    const object::Result<double> v = object::to_number(argv[i]);
    if (!v) return threw();
    xy[i] = *v;
  }
  const bool shape_flag = argc > 2 && object::to_boolean(argv[2]);
  const AsObject* self = object::as_object(receiver);
  if (shape_flag) return bool_result(hit_test_content(self, xy[0], xy[1]));
  const auto [lx, ly] = stage_to_local(self, xy[0], xy[1]);
  const Bounds b = bounds_with_children(self);
  // The box is tested in local space, so a rotated object is tested against its rotated rectangle.
  // The low edges count and the high ones do not: a box from 0 to 100 contains 0 but not 100.
  return bool_result(!b.empty() && b.min_x <= lx && lx < b.max_x && b.min_y <= ly && ly < b.max_y);
}

NativeResult display_object_hit_test_object(Value receiver, const Value* argv, std::uint64_t argc) {
  if (display_receiver_object_first(receiver) == nullptr) return threw();
  const AsObject* other = as_display_object_arg(display_arg(argv, argc, 0), "obj");
  if (other == nullptr) return threw();
  const Bounds a = stage_box(object::as_object(receiver));
  const Bounds b = stage_box(other);
  if (a.empty() || b.empty()) return bool_result(false);
  // The comparisons are strict, so boxes that only share an edge do not hit: for x ranges 0 to 10
  // and 10 to 20, the test 10 > 10 fails.
  return bool_result(a.max_y > b.min_y && a.min_y < b.max_y && a.max_x > b.min_x && a.min_x < b.max_x);
}

}  // namespace orv::flash
