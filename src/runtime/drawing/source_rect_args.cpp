/*
 * Takes the arguments one at a time and leaves at the first failure, so a null rectangle is
 * reported before the point is looked at. The rectangle and point reach `out` only when all three
 * succeed.
 */
#include "runtime/drawing/source_rect_args.h"

#include "runtime/flash/geom.h"
#include "runtime/object/exceptions.h"

namespace orv::drawing {

bool read_source_rect_args(const abi::Value* argv, std::uint64_t argc, SourceRectArgs& out) {
  const auto arg = [argv, argc](std::uint64_t k) { return k < argc ? argv[k] : abi::kUndefined; };
  out.source = arg(0);
  if (abi::is_nullish(out.source)) {
    object::throw_null_parameter("sourceBitmapData");
    return false;
  }
  const flash::GeomNumbers<4> r = flash::arg_rectangle(arg(1));
  // Here the exception is already pending, so nothing more is raised.
  if (r.result == flash::GeomRead::kThrew) return false;
  if (r.result == flash::GeomRead::kNone) {
    object::throw_null_parameter("sourceRect");
    return false;
  }
  const flash::GeomNumbers<2> p = flash::arg_point(arg(2));
  if (p.result == flash::GeomRead::kThrew) return false;
  if (p.result == flash::GeomRead::kNone) {
    object::throw_null_parameter("destPoint");
    return false;
  }
  out.rect = r.v;
  out.point = p.v;
  return true;
}

}  // namespace orv::drawing
