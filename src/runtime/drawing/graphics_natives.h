/*
 * Declares the entry points for the drawing commands of a Graphics object, all with one signature:
 * the receiver as a Value, a pointer to the arguments with their count, and a NativeResult back.
 * No Graphics type appears here, so the receiver arrives unchecked and each definition has to
 * establish what it was given.
 */
#pragma once

// The natives of flash.display.Graphics. Arguments are converted first, in order, and the
// receiver checked last (clear and endFill check it first); a conversion that throws ends the
// native with nothing appended.

#include <cstdint>

#include "abi/value.h"

namespace orv::drawing {

using abi::NativeResult;
using abi::Value;

// argc travels apart from argv, which lets a definition tell an omitted trailing argument from one
// passed explicitly. It bounds what may be read from argv.
NativeResult graphics_clear(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_begin_fill(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_begin_gradient_fill(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_begin_bitmap_fill(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_end_fill(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_line_style(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_line_gradient_style(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_line_bitmap_style(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_move_to(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_line_to(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_curve_to(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_cubic_curve_to(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_draw_rect(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_draw_round_rect(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_draw_circle(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_draw_ellipse(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_draw_triangles(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult graphics_draw_path(Value receiver, const Value* argv, std::uint64_t argc);
// The graphics to copy from comes in through argv, so it is as untyped as the receiver and needs
// its own check.
NativeResult graphics_copy_from(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::drawing
