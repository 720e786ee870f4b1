#pragma once

// flash.geom: Point, Rectangle, Matrix and ColorTransform hold their numbers in declared Number
// slots of plain objects; Transform is a host object naming its display object. The makers and
// readers here are how every other flash.* native takes or returns geometry.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "abi/value.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/classes.h"
#include "runtime/object/host_data.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;
using object::AsClass;
using object::AsObject;

struct GeomClasses {
  AsClass* point = nullptr;
  AsClass* rectangle = nullptr;
  AsClass* matrix = nullptr;
  AsClass* color_transform = nullptr;
  AsClass* transform = nullptr;
};

GeomClasses install_flash_geom(builtins::Installer& in);

// --- slot access by index

// An int slot widened; any other word taken as the double it encodes.
double slot_number(const AsObject* o, std::uint32_t index);
// Stored as a Number; NaNs reaching into the tag range become the canonical NaN.
void store_number(AsObject* o, std::uint32_t index, double d);

// --- makers: no constructor runs

Value new_point(double x, double y);
Value new_rectangle(double x, double y, double width, double height);
Value new_matrix(double a, double b, double c, double d, double tx, double ty);
Value new_color_transform(const std::array<double, 8>& values);

// --- readers

enum class GeomRead : std::uint8_t { kNone, kValue, kThrew };

struct GeomObject {
  GeomRead result = GeomRead::kNone;
  AsObject* object = nullptr;
};

// undefined or null: none; an instance of cls (or a subclass): the object; else TypeError #1034.
GeomObject expect_geom(Value v, const AsClass* cls, std::string_view qualified_name);

template <std::size_t N>
struct GeomNumbers {
  GeomRead result = GeomRead::kNone;
  std::array<double, N> v{};
};

GeomNumbers<2> arg_point(Value v);
GeomNumbers<4> arg_rectangle(Value v);
GeomNumbers<6> arg_matrix(Value v);
GeomNumbers<8> arg_color_transform(Value v);

// The receiver's slots; a non-object throws TypeError #1009 and gives nothing.
std::optional<std::array<double, 4>> rectangle_slots(Value receiver);
std::optional<std::array<double, 6>> matrix_slots(Value receiver);

// "normal" 0 ... "hardlight" 13; exact and case-sensitive.
std::optional<std::uint8_t> blend_mode_from_name(std::u16string_view name);
std::optional<std::uint8_t> blend_mode_from_name(std::string_view name);

// --- Transform

// The payload of a Transform: its display object (null until constructed with one).
struct TransformData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e666c6173ull, 0x682e7472616e7366ull};
  Value target = abi::kNull;
  void trace(memory::MarkStack& stack) const;
};

void alloc_transform(object::ObjectKind* kind, object::ObjectPayload* payload, const AsClass* cls,
                     std::uint64_t argc);

// The Transform's display object; TypeError #1009 for a non-object receiver, ArgumentError #2007
// naming displayObject for anything else without one. Null when it threw.
AsObject* transform_target(Value receiver);

// The Matrix, ColorTransform and Transform members (geom_matrix.cpp).
void install_matrix_members(builtins::Installer& in, const GeomClasses& g);

}  // namespace orv::flash
