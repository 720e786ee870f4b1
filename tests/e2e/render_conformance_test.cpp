// The software renderer's conformance matrix. Every scene of tests/fixtures/render is built from
// its description, shot by `orvantis --headless --screenshot` and required to give the same
// decoded pixels under every switch that must not change them (1, 2 and 8 render threads, no
// still-frame cache, no filter memo, no AVX2 kernels, no pixel threads); exact mode at k x equals
// the 1x picture enlarged by nearest neighbour; animated scenes verified by the still-frame cache
// over 30 frames print no difference. Scenes made of rectangles are also checked against the
// reference composer; the others name the test that holds their independent expectation.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/headless_shot.h"
#include "support/paths.h"
#include "support/picture_compare.h"
#include "support/program_install.h"
#include "support/reference_composer.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/tag.h"
#include "swf/tags_font.h"
#include "swf/tags_morph_shape.h"
#include "swf/tags_text.h"

namespace orv::test {
namespace {

namespace code = swf::tag_code;
namespace ref = reference;
using Bytes = std::vector<std::uint8_t>;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr std::uint16_t kClipId = 900, kFontId = 901;
// The largest channel difference a gradient may have from cairo's.
constexpr std::uint32_t kGradientDelta = 2;
// The largest channel difference of a curve's edge pixel from cairo's, and the share of pixels
// that may differ.
constexpr std::uint32_t kEdgeDelta = 64;
constexpr double kEdgeShare = 0.05;
// The same for a morph shape's moved straight edges.
constexpr std::uint32_t kMorphDelta = 2;
constexpr double kMorphShare = 0.02;

struct RectDef {
  std::uint16_t id = 0;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint32_t argb = 0;
  std::optional<std::uint32_t> to_rgb;  // a left-to-right linear gradient from argb's colour to this
  std::int32_t radius = 0;              // a circle of this radius centred in the box, when not 0
  // A morph shape: the box, black at ratio 0, moved by this offset and white at ratio 65535.
  std::optional<std::array<std::int32_t, 2>> morph_to;
};

// The circle of radius r pixels about (cx, cy) as eight quadratic arcs, in twips: the start, then
// for each arc its control point and its end.
std::vector<std::array<std::int32_t, 2>> circle_points(std::int32_t cx, std::int32_t cy, std::int32_t r) {
  const double k = 1 / std::cos(3.14159265358979323846 / 8), pi = 3.14159265358979323846;
  const auto at = [&](double angle, double radius) {
    return std::array<std::int32_t, 2>{static_cast<std::int32_t>(std::lround((cx + std::cos(angle) * radius) * 20)),
                                       static_cast<std::int32_t>(std::lround((cy + std::sin(angle) * radius) * 20))};
  };
  std::vector<std::array<std::int32_t, 2>> points = {at(0, r)};
  for (int i = 1; i <= 8; ++i) {
    points.push_back(at((2 * i - 1) * pi / 8, r * k));
    points.push_back(i == 8 ? points.front() : at(i * pi / 4, r));
  }
  return points;
}

// A static text in the square-glyph font, one line at 10 pixels an em: glyph A is a 10 x 10
// square, B 5 wide, each advancing 12 pixels from (x, baseline).
struct TextDef {
  std::uint16_t id = 0;
  std::uint32_t rgb = 0;
  std::int32_t x = 0, baseline = 0;
  std::string glyphs;
};

struct Placed {
  std::uint16_t depth = 0, id = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t alpha = 256;  // 8.8
  std::uint8_t blend = 0;     // 0..13
  std::uint16_t ratio = 0;    // for morph shapes
  std::uint16_t clip = 0;     // a clip layer over the depths up to this one, when not 0
};

// A scene as its description gives it.
struct Scene {
  std::string name, about, code, expect;
  std::optional<std::array<std::uint32_t, 3>> stage;  // w, h, rgb
  std::vector<RectDef> rects;
  std::vector<TextDef> texts;
  std::vector<std::vector<Bytes>> frames;  // the control tags of each main-timeline frame
  std::vector<Placed> last;                // the display list after the last frame, by depth
  bool square_font = false;
  bool gradients = false;
  bool curves = false;
  bool morphs = false;
  int run_frames = 2;
  bool animated = false;
  std::vector<double> scales;
  std::string fault;  // the first line that could not be read
};

std::optional<std::uint32_t> hex(const std::string& s) {
  if (s.empty() || s.size() > 8 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return {};
  return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
}

Bytes place_tag(const Placed& p, bool move) {
  PlaceSpec s;
  s.depth = p.depth;
  if (!move) s.character_id = p.id;
  s.move = move;
  s.matrix = {{0x10000, 0x10000, 0, 0, p.x * 20, p.y * 20}};
  if (!move && p.alpha != 256) s.color_transform = {{256, 256, 256, static_cast<std::int32_t>(p.alpha), 0, 0, 0, 0}};
  if (!move && p.blend != 0) s.blend_mode = static_cast<std::uint8_t>(p.blend + 1);
  if (!move && p.ratio != 0) s.ratio = p.ratio;
  if (!move && p.clip != 0) s.clip_depth = p.clip;
  const std::uint16_t tag = !move && p.blend != 0 ? code::place_object3 : code::place_object2;
  return tag_bytes(tag, place_object_data(tag, s));
}

Scene read_scene(const std::filesystem::path& dir) {
  Scene s;
  s.name = dir.filename().string();
  std::ifstream file(dir / "scene.txt");
  if (!file) {
    s.fault = "no scene.txt";
    return s;
  }
  std::vector<Bytes> frame;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    bool ok = true;
    if (word == "about") {
      std::getline(in >> std::ws, s.about);
    } else if (word == "code") {
      ok = static_cast<bool>(in >> s.code);
    } else if (word == "stage") {
      std::uint32_t w = 0, h = 0;
      std::string rgb;
      ok = static_cast<bool>(in >> w >> h >> rgb) && hex(rgb) && w > 0 && h > 0 && w <= 4096 && h <= 4096;
      if (ok) s.stage = {{w, h, *hex(rgb)}};
    } else if (word == "rect") {
      RectDef r;
      std::string argb;
      ok = static_cast<bool>(in >> r.id >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> argb) && hex(argb);
      if (ok) {
        r.argb = *hex(argb);
        s.rects.push_back(r);
      }
    } else if (word == "gradient") {
      RectDef r;
      std::string from, to;
      ok = static_cast<bool>(in >> r.id >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> from >> to) && hex(from) && hex(to) &&
           r.x1 > r.x0;
      if (ok) {
        r.argb = 0xFF000000u | *hex(from);
        r.to_rgb = *hex(to);
        s.rects.push_back(r);
        s.gradients = true;
      }
    } else if (word == "morph") {
      RectDef r;
      std::int32_t dx = 0, dy = 0;
      ok = static_cast<bool>(in >> r.id >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> dx >> dy) && r.x1 > r.x0 && r.y1 > r.y0;
      if (ok) {
        r.argb = 0xFF000000u;
        r.morph_to = {{dx, dy}};
        s.rects.push_back(r);
        s.morphs = true;
      }
    } else if (word == "circle") {
      RectDef r;
      std::int32_t cx = 0, cy = 0;
      std::string rgb;
      ok = static_cast<bool>(in >> r.id >> cx >> cy >> r.radius >> rgb) && hex(rgb) && r.radius > 0 && r.radius < 1000;
      if (ok) {
        r.argb = 0xFF000000u | *hex(rgb);
        r.x0 = cx - r.radius;
        r.y0 = cy - r.radius;
        r.x1 = cx + r.radius;
        r.y1 = cy + r.radius;
        s.rects.push_back(r);
        s.curves = true;
      }
    } else if (word == "place") {
      Placed p;
      ok = static_cast<bool>(in >> p.depth >> p.id >> p.x >> p.y);
      std::string option;
      while (ok && in >> option) {
        if (option.starts_with("alpha=")) {
          p.alpha = static_cast<std::uint32_t>(std::stoul(option.substr(6)));
        } else if (option.starts_with("ratio=")) {
          p.ratio = static_cast<std::uint16_t>(std::stoul(option.substr(6)));
        } else if (option.starts_with("blend=")) {
          p.blend = static_cast<std::uint8_t>(std::stoul(option.substr(6)));
        } else if (option.starts_with("clip=")) {
          p.clip = static_cast<std::uint16_t>(std::stoul(option.substr(5)));
        } else {
          ok = false;
        }
      }
      if (ok) {
        frame.push_back(place_tag(p, false));
        s.last.push_back(p);
      }
    } else if (word == "move") {
      Placed m;
      ok = static_cast<bool>(in >> m.depth >> m.x >> m.y);
      for (Placed& p : s.last) {
        if (ok && p.depth == m.depth) {
          p.x = m.x;
          p.y = m.y;
        }
      }
      if (ok) frame.push_back(place_tag(m, true));
    } else if (word == "text") {
      TextDef t;
      std::string rgb;
      ok = static_cast<bool>(in >> t.id >> rgb >> t.x >> t.baseline >> t.glyphs) && hex(rgb) &&
           t.glyphs.find_first_not_of("AB") == std::string::npos;
      if (ok) {
        t.rgb = *hex(rgb);
        s.texts.push_back(t);
        s.square_font = true;
      }
    } else if (word == "font") {
      s.square_font = true;
    } else if (word == "frame") {
      s.frames.push_back(std::move(frame));
      frame.clear();
    } else if (word == "frames") {
      ok = static_cast<bool>(in >> s.run_frames) && s.run_frames > 0 && s.run_frames < 1000;
    } else if (word == "animated") {
      s.animated = true;
    } else if (word == "scales") {
      double k = 0;
      while (in >> k) s.scales.push_back(k);
    } else if (word == "expect") {
      std::getline(in >> std::ws, s.expect);
    } else {
      ok = false;
    }
    if (!ok && s.fault.empty()) s.fault = "line " + std::to_string(number) + ": " + line;
  }
  std::sort(s.last.begin(), s.last.end(), [](const Placed& a, const Placed& b) { return a.depth < b.depth; });
  if (s.code.empty() && s.fault.empty()) s.fault = "no code line";
  return s;
}

Bytes scene_swf(const Scene& s) {
  FixtureSwf f(s.code);
  if (s.stage) {
    f.x_max = static_cast<std::int32_t>((*s.stage)[0] * 20);
    f.y_max = static_cast<std::int32_t>((*s.stage)[1] * 20);
    const std::uint32_t rgb = (*s.stage)[2];
    const std::uint8_t colour[3] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                    static_cast<std::uint8_t>(rgb)};
    f.define(code::set_background_color, colour);
  }
  if (s.square_font) {
    // "Sq": A a full em square, B half as wide; ascent one em.
    f.define(code::define_font3, define_font_data(square_glyph_font(kFontId, 20480, 0)));
  }
  for (const TextDef& t : s.texts) {
    swf::StaticTextDefinition text;
    text.id = t.id;
    text.bounds = swf::Rect{0, 20 * 400, 0, 20 * 400};
    swf::TextRecord r;
    r.font_id = kFontId;
    r.height = 200;
    r.color = swf::TextColor{static_cast<std::uint8_t>(t.rgb >> 16), static_cast<std::uint8_t>(t.rgb >> 8),
                             static_cast<std::uint8_t>(t.rgb), 255};
    r.x_offset = static_cast<std::int16_t>(t.x * 20);
    r.y_offset = static_cast<std::int16_t>(t.baseline * 20);
    for (const char g : t.glyphs) r.glyphs.push_back({g == 'A' ? 0u : 1u, 240});
    text.records = {r};
    f.define(code::define_text, define_text_data(text));
  }
  for (const RectDef& r : s.rects) {
    if (r.morph_to) {
      const auto square = [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool styled) {
        swf::ShapeRecord start = move_to(x * 20, y * 20);
        if (styled) {
          start.has |= swf::ShapeRecord::has_fill_style1;
          start.style.fill_style1 = 1;
        }
        return std::vector<swf::ShapeRecord>{start, line_by(w * 20, 0), line_by(0, h * 20), line_by(-w * 20, 0),
                                             line_by(0, -h * 20)};
      };
      swf::MorphShapeDefinition m;
      m.id = r.id;
      m.start.fill_styles = {solid_fill(0, 0, 0)};
      m.end.fill_styles = {solid_fill(255, 255, 255)};
      m.start.records = square(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, true);
      m.end.records = square(r.x0 + (*r.morph_to)[0], r.y0 + (*r.morph_to)[1], r.x1 - r.x0, r.y1 - r.y0, false);
      f.define(code::define_morph_shape, define_morph_shape_data(m));
      continue;
    }
    swf::FillStyle fill = solid_fill(static_cast<std::uint8_t>(r.argb >> 16), static_cast<std::uint8_t>(r.argb >> 8),
                                     static_cast<std::uint8_t>(r.argb), static_cast<std::uint8_t>(r.argb >> 24));
    if (r.to_rgb) {
      // The gradient square (-819.2 .. 819.2 units) scaled onto the rectangle's width, centred on it.
      fill.kind = swf::FillStyle::Kind::linear_gradient;
      const double scale = (r.x1 - r.x0) / 1638.4;
      fill.matrix.scale_x = static_cast<std::int32_t>(std::lround(scale * 65536));
      fill.matrix.scale_y = fill.matrix.scale_x;
      fill.matrix.translate_x = (r.x0 + r.x1) * 10;
      fill.matrix.translate_y = (r.y0 + r.y1) * 10;
      fill.record_count = 2;
      fill.records[0] = {0, static_cast<std::uint8_t>(r.argb >> 16), static_cast<std::uint8_t>(r.argb >> 8),
                         static_cast<std::uint8_t>(r.argb), 255};
      fill.records[1] = {255, static_cast<std::uint8_t>(*r.to_rgb >> 16), static_cast<std::uint8_t>(*r.to_rgb >> 8),
                         static_cast<std::uint8_t>(*r.to_rgb), 255};
    }
    swf::ShapeDefinition shape = rect_shape(r.id, swf::Rect{r.x0 * 20, r.x1 * 20, r.y0 * 20, r.y1 * 20}, fill);
    if (r.radius != 0) {
      const auto points = circle_points((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, r.radius);
      swf::ShapeRecord start = move_to(points[0][0], points[0][1]);
      start.has |= swf::ShapeRecord::has_fill_style1;
      start.style.fill_style1 = 1;
      shape.records = {start};
      for (std::size_t i = 1; i + 1 < points.size(); i += 2) {
        shape.records.push_back(curve_by(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1],
                                         points[i + 1][0] - points[i][0], points[i + 1][1] - points[i][1]));
      }
    }
    f.define(code::define_shape3, define_shape_data(shape));
  }
  if (s.frames.size() <= 1) {
    for (const std::vector<Bytes>& frame : s.frames) f.frame(frame);
    return f.bytes();
  }
  // A document class is a Sprite without a timeline: an animation plays in a clip of its own,
  // placed once.
  Bytes tags;
  for (const std::vector<Bytes>& frame : s.frames) {
    for (const Bytes& t : frame) tags.insert(tags.end(), t.begin(), t.end());
    const Bytes show = tag_bytes(code::show_frame, {});
    tags.insert(tags.end(), show.begin(), show.end());
  }
  f.define(code::define_sprite, define_sprite_data(kClipId, static_cast<std::uint16_t>(s.frames.size()), tags));
  Placed clip;
  clip.depth = 1;
  clip.id = kClipId;
  f.frame({place_tag(clip, false)});
  return f.bytes();
}

// The rectangles as placed, painted over the background in depth order.
ref::Picture composed(const Scene& s) {
  const std::int64_t w = (*s.stage)[0], h = (*s.stage)[1];
  ref::Picture want(w, h, 0xFF000000u | (*s.stage)[2]);
  ref::Picture* into = &want;
  const auto fill = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t src,
                        std::uint8_t mode) {
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, h); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, w); ++x) {
        into->at(x, y) = ref::composite(into->at(x, y), src, 1.0f, mode);
      }
    }
  };
  // A straight colour under an alpha multiplier (8.8), premultiplied.
  const auto faded = [](std::uint32_t argb, std::uint32_t m) {
    const std::uint32_t a = ((argb >> 24) * m) >> 8;
    return ref::make_pixel(a, ref::div255(((argb >> 16) & 0xFF) * a), ref::div255(((argb >> 8) & 0xFF) * a),
                           ref::div255((argb & 0xFF) * a));
  };
  // A clip layer: the placements up to its clip depth drawn into a clear layer, which is
  // composited over the picture inside the clip rectangle only.
  std::optional<ref::Picture> layer;
  std::array<std::int64_t, 4> clip_box{};
  std::uint16_t clip_until = 0;
  const auto end_clip = [&] {
    if (!layer) return;
    for (std::int64_t y = std::max<std::int64_t>(clip_box[1], 0); y < std::min<std::int64_t>(clip_box[3], h); ++y)
      for (std::int64_t x = std::max<std::int64_t>(clip_box[0], 0); x < std::min<std::int64_t>(clip_box[2], w); ++x)
        want.at(x, y) = ref::composite(want.at(x, y), layer->at(x, y), 1.0f, 0);
    layer.reset();
    into = &want;
  };
  for (const Placed& p : s.last) {
    if (layer && p.depth > clip_until) end_clip();
    if (p.clip != 0) {
      end_clip();
      for (const RectDef& d : s.rects) {
        if (d.id == p.id) clip_box = {d.x0 + p.x, d.y0 + p.y, d.x1 + p.x, d.y1 + p.y};
      }
      layer.emplace(w, h, 0u);
      into = &*layer;
      clip_until = p.clip;
      continue;
    }
    for (const TextDef& t : s.texts) {
      if (t.id != p.id) continue;
      for (std::size_t i = 0; i < t.glyphs.size(); ++i) {
        const std::int64_t x0 = p.x + t.x + 12 * static_cast<std::int64_t>(i), y1 = p.y + t.baseline;
        fill(x0, y1 - 10, x0 + (t.glyphs[i] == 'A' ? 10 : 5), y1, faded(0xFF000000u | t.rgb, p.alpha), p.blend);
      }
    }
    const RectDef* r = nullptr;
    for (const RectDef& d : s.rects) {
      if (d.id == p.id) r = &d;
    }
    if (r == nullptr) continue;
    fill(r->x0 + p.x, r->y0 + p.y, r->x1 + p.x, r->y1 + p.y, faded(r->argb, p.alpha), p.blend);
  }
  end_clip();
  return want;
}

// The same rectangles and gradients drawn by cairo over the background, in depth order.
std::vector<std::uint32_t> cairo_picture(const Scene& s) {
  const int w = static_cast<int>((*s.stage)[0]), h = static_cast<int>((*s.stage)[1]);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  const auto channel = [](std::uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; };
  const std::uint32_t bg = (*s.stage)[2];
  cairo_set_source_rgb(cr, channel(bg, 16), channel(bg, 8), channel(bg, 0));
  cairo_paint(cr);
  for (const Placed& p : s.last) {
    for (const RectDef& r : s.rects) {
      if (r.id != p.id) continue;
      const double x0 = r.x0 + p.x, x1 = r.x1 + p.x;
      if (r.morph_to) {
        // The box moved and turned from black to white at the ratio.
        const double t = p.ratio / 65535.0;
        const double grey = std::round(255 * t) / 255;
        cairo_set_source_rgb(cr, grey, grey, grey);
        cairo_rectangle(cr, x0 + (*r.morph_to)[0] * t, r.y0 + p.y + (*r.morph_to)[1] * t, x1 - x0, r.y1 - r.y0);
        cairo_fill(cr);
        continue;
      }
      if (r.radius != 0) {
        // The same quadratic arcs, each as its cubic.
        const auto points = circle_points((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, r.radius);
        const auto px = [&](std::size_t i) { return points[i][0] / 20.0 + p.x; };
        const auto py = [&](std::size_t i) { return points[i][1] / 20.0 + p.y; };
        cairo_move_to(cr, px(0), py(0));
        for (std::size_t i = 1; i + 1 < points.size(); i += 2) {
          cairo_curve_to(cr, px(i - 1) + 2.0 / 3 * (px(i) - px(i - 1)), py(i - 1) + 2.0 / 3 * (py(i) - py(i - 1)),
                         px(i + 1) + 2.0 / 3 * (px(i) - px(i + 1)), py(i + 1) + 2.0 / 3 * (py(i) - py(i + 1)),
                         px(i + 1), py(i + 1));
        }
        cairo_close_path(cr);
      } else {
        cairo_rectangle(cr, x0, r.y0 + p.y, x1 - x0, r.y1 - r.y0);
      }
      cairo_pattern_t* g = cairo_pattern_create_linear(x0, 0, x1, 0);
      const std::uint32_t to = r.to_rgb.value_or(r.argb);
      cairo_pattern_add_color_stop_rgba(g, 0, channel(r.argb, 16), channel(r.argb, 8), channel(r.argb, 0),
                                        channel(r.argb, 24) * p.alpha / 256.0);
      cairo_pattern_add_color_stop_rgba(g, 1, channel(to, 16), channel(to, 8), channel(to, 0),
                                        channel(r.argb, 24) * p.alpha / 256.0);
      cairo_set_source(cr, g);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    }
  }
  cairo_surface_flush(surface);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) std::memcpy(out.data() + static_cast<std::ptrdiff_t>(y) * w, data + y * stride, 4 * static_cast<std::size_t>(w));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

class RenderConformance : public ::testing::TestWithParam<std::string> {
 protected:
  // One run of the scene: a screenshot at the end, and one at every frame before it when the
  // scene is animated (so the still-frame cache works across frames).
  Shot shoot(const Bytes& swf_bytes, int frames, bool animated, Env env, std::vector<std::string> extra = {}) {
    const auto swf = in.cwd.write("Scene.swf", std::string(swf_bytes.begin(), swf_bytes.end()));
    if (animated && frames > 1) {
      std::string script;
      for (int f = 1; f < frames; ++f) script += std::to_string(f) + ":shot step.png; ";
      extra.push_back("--input");
      extra.push_back(script);
    }
    for (const char* name : {"SWDM_RENDER_THREADS", "SWDM_NO_STILL", "SWDM_NO_FILTER_CACHE", "SWDM_NO_AVX2",
                             "SWDM_NO_ASYNC", "SWDM_STILL_VERIFY", "SWDM_STILL_STATS", "SWDM_RENDER_STATS",
                             "SWDM_RENDER_LOGICAL"}) {
      env.try_emplace(name, std::nullopt);
    }
    return headless_shot(in, swf, frames, std::move(env), extra);
  }

  Install in{orvantis_binary()};
  TempDir diffs;
};

// The picture d x e enlarged to fw x fh: output column x takes source column x * d / fw, row y
// source row y * e / fh.
std::vector<std::uint32_t> enlarged(const Shot& s, std::int32_t fw, std::int32_t fh) {
  std::vector<std::uint32_t> out;
  for (std::int64_t y = 0; y < fh; ++y) {
    for (std::int64_t x = 0; x < fw; ++x) {
      out.push_back(s.pixels[static_cast<std::size_t>((y * s.height / fh) * s.width + x * s.width / fw)]);
    }
  }
  return out;
}

TEST_P(RenderConformance, SamePixelsUnderEverySwitch) {
  const Scene s = read_scene(fixture_dir() / "render" / GetParam());
  ASSERT_EQ(s.fault, "") << s.name;
  SCOPED_TRACE(s.name + ": " + s.about);
  const Bytes swf = scene_swf(s);
  const Shot first = shoot(swf, s.run_frames, s.animated, {{"SWDM_RENDER_THREADS", "1"}});
  ASSERT_TRUE(first.ok()) << first.error;
  ASSERT_EQ(first.pixels.size(), static_cast<std::size_t>(first.width) * static_cast<std::size_t>(first.height));

  const struct {
    const char* name;
    Env env;
  } variants[] = {
      {"2 threads", {{"SWDM_RENDER_THREADS", "2"}}},
      {"8 threads", {{"SWDM_RENDER_THREADS", "8"}}},
      {"no still cache", {{"SWDM_RENDER_THREADS", "8"}, {"SWDM_NO_STILL", "1"}}},
      {"no filter memo", {{"SWDM_RENDER_THREADS", "8"}, {"SWDM_NO_FILTER_CACHE", "1"}}},
      {"no AVX2", {{"SWDM_RENDER_THREADS", "8"}, {"SWDM_NO_AVX2", "1"}}},
      {"no pixel threads", {{"SWDM_RENDER_THREADS", "8"}, {"SWDM_NO_ASYNC", "1"}}},
  };
  for (const auto& v : variants) {
    const Shot other = shoot(swf, s.run_frames, s.animated, v.env);
    ASSERT_TRUE(other.ok()) << v.name << ": " << other.error;
    EXPECT_TRUE(other.width == first.width && other.height == first.height) << v.name;
    EXPECT_TRUE(other.pixels == first.pixels && pictures_match(other.pixels, first.pixels, first.width, first.height,
                                                                diffs.path()))
        << v.name;
  }

  // Exact mode at 2x (and at every listed scale) is the 1x picture enlarged; native mode at a
  // listed scale draws the same on 1 and 8 threads.
  std::vector<double> exact_scales = s.scales;
  if (std::find(exact_scales.begin(), exact_scales.end(), 2.0) == exact_scales.end()) exact_scales.push_back(2.0);
  for (const double k : exact_scales) {
    const std::string scale = std::to_string(k);
    const Shot exact = shoot(swf, s.run_frames, s.animated, {{"SWDM_RENDER_THREADS", "8"}},
                             {"--scale-mode", "exact", "--scale", scale});
    ASSERT_TRUE(exact.ok()) << exact.error;
    EXPECT_EQ(exact.width, static_cast<std::int32_t>(std::lround(first.width * k))) << "exact " << k;
    EXPECT_EQ(exact.height, static_cast<std::int32_t>(std::lround(first.height * k))) << "exact " << k;
    EXPECT_TRUE(exact.pixels == enlarged(first, exact.width, exact.height)) << "exact mode at " << k;
    if (std::find(s.scales.begin(), s.scales.end(), k) == s.scales.end()) continue;
    const Shot one = shoot(swf, s.run_frames, s.animated, {{"SWDM_RENDER_THREADS", "1"}}, {"--scale", scale});
    const Shot eight = shoot(swf, s.run_frames, s.animated, {{"SWDM_RENDER_THREADS", "8"}}, {"--scale", scale});
    ASSERT_TRUE(one.ok() && eight.ok()) << one.error << eight.error;
    EXPECT_EQ(one.width, exact.width);
    EXPECT_TRUE(one.pixels == eight.pixels) << "native mode at " << k;
  }

  if (s.expect == "cairo") {
    ASSERT_TRUE(s.stage.has_value());
    // Gradient ramps of 256 entries against cairo's continuous ones; curves flattened and covered
    // their own way, so edge pixels may differ as far as the rasteriser's agreement with cairo
    // allows, and only edge pixels.
    // A morph's moved edges fall between pixels, where the two round coverage apart.
    const PictureTolerance tolerance = s.curves   ? PictureTolerance{kEdgeDelta, kEdgeShare}
                                       : s.morphs ? PictureTolerance{kMorphDelta, kMorphShare}
                                                  : PictureTolerance{kGradientDelta, 1.0};
    EXPECT_TRUE(pictures_match(first.pixels, cairo_picture(s), first.width, first.height, diffs.path(), tolerance));
  } else if (s.expect == "composer") {
    ASSERT_TRUE(s.stage.has_value());
    const ref::Picture want = composed(s);
    EXPECT_TRUE(pictures_match(first.pixels, want.pixels, first.width, first.height, diffs.path()));
    // At twice the size every edge still lies on whole pixels.
    if (std::find(s.scales.begin(), s.scales.end(), 2.0) != s.scales.end()) {
      const Shot twice = shoot(swf, s.run_frames, s.animated, {{"SWDM_RENDER_THREADS", "8"}}, {"--scale", "2"});
      ref::Picture want2(want.width * 2, want.height * 2);
      for (std::int64_t y = 0; y < want2.height; ++y)
        for (std::int64_t x = 0; x < want2.width; ++x) want2.at(x, y) = want.at(x / 2, y / 2);
      EXPECT_TRUE(pictures_match(twice.pixels, want2.pixels, twice.width, twice.height, diffs.path()))
          << "native mode at 2";
    }
  } else {
    EXPECT_TRUE(s.expect.starts_with("elsewhere ")) << "every scene names its expectation";
  }

  if (s.animated) {
    const Shot verified =
        shoot(swf, 30, true, {{"SWDM_RENDER_THREADS", "8"}, {"SWDM_STILL_VERIFY", "1"}, {"SWDM_STILL_STATS", "1"}});
    ASSERT_TRUE(verified.ok()) << verified.error;
    EXPECT_EQ(verified.run.err.find("[still] frame"), std::string::npos) << verified.run.err;
    // Some frame drew from a snapshot taken before its last point, that is before what moves.
    bool inner = false;
    std::istringstream lines(verified.run.err);
    for (std::string line; std::getline(lines, line);) {
      unsigned points = 0, k = 0;
      const std::size_t at = line.find("), snapshot at ");
      if (!line.starts_with("[still] ") || at == std::string::npos) continue;
      if (std::sscanf(line.c_str(), "[still] %u points", &points) == 1 &&
          std::sscanf(line.c_str() + at, "), snapshot at %u", &k) == 1 && k + 1 < points) {
        inner = true;
      }
    }
    EXPECT_TRUE(inner) << verified.run.err;
  }
}

std::vector<std::string> scene_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(fixture_dir() / "render")) {
    if (e.is_directory()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Scenes, RenderConformance, ::testing::ValuesIn(scene_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The scene reader refuses what it cannot use whole, naming the line.
TEST(RenderConformanceScenes, ReaderNamesTheFirstBadLine) {
  TempDir dir;
  const struct {
    const char* text;
    const char* fault;
  } cases[] = {
      {"code hello\nrect 1 0 0 10 10 xyz\n", "line 2: rect 1 0 0 10 10 xyz"},
      {"code hello\nplace 1 1 0 0 tint=3\n", "line 2: place 1 1 0 0 tint=3"},
      {"code hello\nstage 0 10 ffffff\n", "line 2: stage 0 10 ffffff"},
      {"stage 10 10 ffffff\n", "no code line"},
      {"code hello\nwobble\n", "line 2: wobble"},
      {"code hello\nframes 2\n", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(dir.path() / "scene.txt") << c.text;
    EXPECT_EQ(read_scene(dir.path()).fault, c.fault) << c.text;
  }
}

}  // namespace
}  // namespace orv::test
