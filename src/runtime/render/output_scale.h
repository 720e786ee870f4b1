#pragma once

#include <cstdint>
#include <optional>

// The output settings the renderers and the high-resolution bitmap backings read: the scale
// mode, the display scale and the output fit factor, in one record behind one lock.
namespace orv::render {

enum class OutputMode : std::uint8_t { native = 0, exact = 1 };

struct OutputScale {
  OutputMode mode = OutputMode::native;
  double scale = 1.0;         // the display scale last given to set_output_scale
  double screen_scale = 0.0;  // the output fit factor
};

// A copy of the record, taken under its lock.
OutputScale output_settings();

void set_output_scale(bool exact, double scale);

// min(width / stage width, height / stage height), a NaN quotient giving the other; nothing
// unless the result is finite and above 0, since the backings take max(scale, fit).
std::optional<double> output_fit(double width, double height, double stage_width, double stage_height);

// Stores output_fit as the fit factor; a fit that is not usable leaves the previous value.
void set_output_fit(std::uint32_t width, std::uint32_t height, double stage_width, double stage_height);
// The same over the loaded asset library's stage size.
void set_output_fit(std::uint32_t width, std::uint32_t height);

// Whether the next stage render takes matrices between the previous and the current tick. Set by
// the caller around a render; copied into every stage context.
void set_render_interpolation(bool on);
bool render_interpolation();

}  // namespace orv::render
