/*
 * Works out how far a filter spreads past its source on each side. The blur sizes times a factor
 * chosen by q give a reach, to which shadows and bevels add their offset. filter_object_margins
 * runs the whole path: convert the object, scale it, take the margins.
 */
#include "runtime/render/filter_margins.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "runtime/drawing/filter_objects.h"

namespace orv::render {
namespace {

constexpr std::array<double, 15> kMarginFactors{1.0, 2.1, 2.7, 3.1, 3.5, 3.8, 4.0, 4.2,
                                                4.4, 4.6, 5.0, 6.0, 6.0, 7.0, 7.0};

// The size used for margins: at most 255, a NaN counting as 255.
double clamp_size(double b) { return std::isnan(b) ? 255.0 : std::min(b, 255.0); }

// max(v, 0) with a NaN giving 0.
double non_negative(double v) { return v > 0 ? v : 0.0; }

struct Reach {
  double x = 0, y = 0;
};

// With q 3 and bx 10 the reach is 2.7 * 10 = 27; a q of 0 gives none.
Reach blur_reach(double bx, double by, std::uint32_t q) {
  if (q == 0) return {};
  const double f = margin_factor(q);
  return {non_negative(f * clamp_size(bx)), non_negative(f * clamp_size(by))};
}

// Only the part above 1 is scaled, so 5 at scale 2 becomes 9, and sizes below 1 become 1.
double scale_size(double b, double s) { return 1.0 + s * std::max(b - 1.0, 0.0); }

}  // namespace

double margin_factor(std::uint32_t q) { return kMarginFactors[std::clamp<std::uint32_t>(q, 1, 15) - 1]; }

Margins filter_margins(const drawing::RenderFilter& filter) {
  if (const auto* b = std::get_if<drawing::RenderBlur>(&filter)) {
    const Reach r = blur_reach(b->bx, b->by, b->q);
    return {r.x, r.y, r.x, r.y};
  }
  if (const auto* sh = std::get_if<drawing::RenderShadow>(&filter)) {
    if (sh->inner) return {};
    const Reach c = blur_reach(sh->bx, sh->by, sh->q);
    // An offset widens one side only: dx 4 with a reach of 10 gives 10 before and 14 after.
    return {non_negative(-sh->dx) + c.x, non_negative(-sh->dy) + c.y, non_negative(sh->dx) + c.x,
            non_negative(sh->dy) + c.y};
  }
  if (const auto* bv = std::get_if<drawing::RenderBevel>(&filter)) {
    const Reach c = blur_reach(bv->bx, bv->by, bv->q);
    const double x = std::fabs(bv->dx) + c.x, y = std::fabs(bv->dy) + c.y;
    return {x, y, x, y};
  }
  return {};
}

Margins filter_reach(const drawing::RenderFilter& filter) {
  // An inner shadow has no margins but still has a reach, measured as if it were outer.
  if (const auto* sh = std::get_if<drawing::RenderShadow>(&filter); sh != nullptr && sh->inner) {
    drawing::RenderShadow outer = *sh;
    outer.inner = false;
    return filter_margins(outer);
  }
  return filter_margins(filter);
}

drawing::RenderFilter scale_render_filter(const drawing::RenderFilter& filter, double s) {
  drawing::RenderFilter out = filter;
  std::visit(
      [s](auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (!std::is_same_v<T, drawing::RenderMatrix>) {
          f.bx = scale_size(f.bx, s);
          f.by = scale_size(f.by, s);
        }
        if constexpr (std::is_same_v<T, drawing::RenderShadow> || std::is_same_v<T, drawing::RenderBevel>) {
          f.dx *= s;
          f.dy *= s;
        }
      },
      out);
  return out;
}

std::optional<flash::FilterMargins> filter_object_margins(abi::Value filter, double s) {
  const std::optional<drawing::RenderFilter> f = drawing::to_render_filter(filter);
  if (!f) return std::nullopt;
  // Scaling must come before the margins, as the fixed 1 in each size and the cap of 255 keep them
  // from growing in proportion.
  const Margins m = filter_margins(scale_render_filter(*f, s));
  return flash::FilterMargins{m.before_x, m.before_y, m.after_x, m.after_y};
}

}  // namespace orv::render
