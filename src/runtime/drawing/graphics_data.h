#pragma once

// What a Graphics object holds: the drawing commands in call order, the running bounds, the pen,
// the version stamp that tells caches the drawing changed, and the shape a renderer built from
// the commands. Data only: the renderers read it through this header.

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/version.h"
#include "runtime/object/host_data.h"

namespace orv::render {
struct RenderShape;
}

namespace orv::memory {
class MarkStack;
}

namespace orv::drawing {

using abi::Value;

// a, b, c, d, tx, ty.
using PaintMatrix = std::array<double, 6>;
inline constexpr PaintMatrix kIdentityPaintMatrix{1, 0, 0, 1, 0, 0};

struct SolidPaint {
  std::uint32_t color = 0xFF000000;  // 0xAARRGGBB, not premultiplied
};

struct GradientStop {
  std::uint8_t ratio = 0;
  std::uint32_t color = 0;  // 0xAARRGGBB
};

inline constexpr std::size_t kMaxGradientStops = 15;

struct GradientPaint {
  std::vector<GradientStop> stops;  // at most kMaxGradientStops
  PaintMatrix matrix{};             // the gradient box as the game passed it
  double focal = 0;
  bool radial = false;
  bool linear_rgb = false;
  std::uint8_t spread = 0;  // 0 pad, 1 reflect, 2 repeat
};

struct BitmapPaint {
  PaintMatrix matrix = kIdentityPaintMatrix;
  Value bitmap = abi::kNull;  // as passed; the renderers resolve it to a BitmapData
  bool repeat = true;
  bool smooth = false;
};

using GraphicsPaint = std::variant<SolidPaint, GradientPaint, BitmapPaint>;

struct StrokeStyle {
  std::optional<GraphicsPaint> paint;  // absent: the solid `color`
  double thickness = 0;                // 0..255
  double miter_limit = 3;
  std::uint32_t color = 0xFF000000;  // 0xAARRGGBB, not premultiplied
  std::uint8_t scale_mode = 0;       // 0 normal, 1 none, 2 vertical, 3 horizontal
  std::uint8_t caps = 0;             // 0 round, 1 none, 2 square
  std::uint8_t joints = 0;           // 0 round, 1 bevel, 2 miter
};

enum class CommandKind : std::uint8_t {
  kLineStyle,
  kMoveTo,
  kLineTo,
  kCurveTo,
  kCubicCurveTo,
  kBeginFill,
  kEndFill,
};

// One command as the renderers read it, with its numbers; a style or paint is the list's own,
// valid while the drawing is unchanged.
namespace cmd {

// Null: no stroke from here on.
struct LineStyle {
  const StrokeStyle* style = nullptr;
};
struct MoveTo {
  double x, y;
};
struct LineTo {
  double x, y;
};
// A quadratic Bézier segment.
struct CurveTo {
  double control_x, control_y, anchor_x, anchor_y;
};
struct CubicCurveTo {
  double control1_x, control1_y, control2_x, control2_y, anchor_x, anchor_y;
};
struct BeginFill {
  const GraphicsPaint* paint = nullptr;
};
struct EndFill {};

}  // namespace cmd

// The alternative's index is the command's CommandKind.
using GraphicsCommand =
    std::variant<cmd::LineStyle, cmd::MoveTo, cmd::LineTo, cmd::CurveTo, cmd::CubicCurveTo, cmd::BeginFill, cmd::EndFill>;

struct PathPoint {
  double x, y;
};

// A growable run of trivially copyable values. It grows through realloc, which can extend a
// large block in place instead of copying it, as std::vector must.
template <typename T>
class PlainRun {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PlainRun() = default;
  PlainRun(const PlainRun& o) { append(o.data_, o.size_); }
  PlainRun(PlainRun&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  PlainRun& operator=(const PlainRun& o) {
    if (this != &o) {
      size_ = 0;
      append(o.data_, o.size_);
    }
    return *this;
  }
  PlainRun& operator=(PlainRun&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      o.data_ = nullptr;
      o.size_ = o.cap_ = 0;
    }
    return *this;
  }
  ~PlainRun() { std::free(data_); }

  void push_back(const T& v) {
    if (size_ == cap_) [[unlikely]] grow(size_ + 1);
    data_[size_++] = v;
  }
  // Room for n more without growing.
  bool has_room(std::size_t n) const { return cap_ - size_ >= n; }
  void reserve_more(std::size_t n) {
    if (cap_ - size_ < n) grow(size_ + n);
  }
  // Only after has_room or reserve_more.
  T& push_unchecked() { return data_[size_++]; }
  void append(const T* p, std::size_t n) {
    if (n == 0) return;
    if (cap_ - size_ < n) grow(size_ + n);
    std::memcpy(data_ + size_, p, n * sizeof(T));
    size_ += n;
  }
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return data_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  [[gnu::noinline]] void grow(std::size_t need) {
    std::size_t cap = cap_ < 16 ? 16 : cap_ * 2;
    if (cap < need) cap = need;
    void* p = std::realloc(data_, cap * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    cap_ = cap;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

// The drawing in call order, packed: a kind byte per command, the path commands' points in one
// run, and the styles and paints in the order their commands came, so that a long path grows as
// plain numbers.
struct CommandList {
  PlainRun<CommandKind> kinds;
  PlainRun<PathPoint> points;                       // MoveTo and LineTo 1, CurveTo 2, CubicCurveTo 3
  std::vector<std::optional<StrokeStyle>> strokes;  // one per LineStyle
  std::vector<GraphicsPaint> fills;                 // one per BeginFill

  std::size_t size() const { return kinds.size(); }
  bool empty() const { return kinds.empty(); }

  // Room for one more command with `n` points: one test on the way, both lists grown out of line.
  void reserve_path_command(std::size_t n) {
    if (!kinds.has_room(1) || !points.has_room(n)) [[unlikely]] grow_path(n);
  }
  [[gnu::noinline]] void grow_path(std::size_t n) {
    kinds.reserve_more(1);
    points.reserve_more(n);
  }

  // f(const GraphicsCommand&) for every command in order.
  template <typename F>
  void for_each(F&& f) const {
    const PathPoint* p = points.data();
    std::size_t stroke = 0, fill = 0;
    for (const CommandKind k : kinds) {
      switch (k) {
        case CommandKind::kLineStyle: {
          const std::optional<StrokeStyle>& s = strokes[stroke++];
          f(GraphicsCommand{cmd::LineStyle{s ? &*s : nullptr}});
          break;
        }
        case CommandKind::kMoveTo:
          f(GraphicsCommand{cmd::MoveTo{p[0].x, p[0].y}});
          p += 1;
          break;
        case CommandKind::kLineTo:
          f(GraphicsCommand{cmd::LineTo{p[0].x, p[0].y}});
          p += 1;
          break;
        case CommandKind::kCurveTo:
          f(GraphicsCommand{cmd::CurveTo{p[0].x, p[0].y, p[1].x, p[1].y}});
          p += 2;
          break;
        case CommandKind::kCubicCurveTo:
          f(GraphicsCommand{cmd::CubicCurveTo{p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y}});
          p += 3;
          break;
        case CommandKind::kBeginFill: f(GraphicsCommand{cmd::BeginFill{&fills[fill++]}}); break;
        case CommandKind::kEndFill: f(GraphicsCommand{cmd::EndFill{}}); break;
      }
    }
  }

  // Every command, for readers that want them at hand.
  std::vector<GraphicsCommand> to_vector() const {
    std::vector<GraphicsCommand> out;
    out.reserve(kinds.size());
    for_each([&out](const GraphicsCommand& c) { out.push_back(c); });
    return out;
  }
};

// The host payload of a Graphics object.
struct GraphicsData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e64726177ull, 0x2e67726170686963ull};

  CommandList commands;
  Value owner = abi::kNull;  // the Sprite or Shape whose graphics this is
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  double pen_x = 0;
  double pen_y = 0;
  double half_width = 0;  // half the stroke thickness the bounds grow by
  bool pen_counted = false;  // the pen is inside the bounds at this half width
  // The version stamp, taken when it is read: a change only sets it to 0, and the next read
  // takes a fresh stamp. A change after a read therefore always reads as a different stamp, and
  // a run of appends pays for none. Read it through version().
  mutable std::uint64_t version_stamp = 0;
  // Stored by the renderer's preparation step; reused only while cached_shape_current().
  std::shared_ptr<const render::RenderShape> cached_shape;
  std::uint64_t cached_version = 0;
  // The bitmaps of the cached shape's bitmap fills and line styles, in path order (all of them
  // also named by commands, which keep them alive).
  std::vector<Value> cached_bitmaps;

  // The drawing's stamp, taken now if the drawing changed since the last read. Game thread only:
  // it may write the stamp.
  std::uint64_t version() const {
    if (version_stamp == 0) [[unlikely]] version_stamp = next_version();
    return version_stamp;
  }
  // Every change calls this.
  void mark_changed() { version_stamp = 0; }
  // The cached shape was built from the drawing as it is now. Writes nothing, so a drawing thread
  // may ask: a stamp is never 0, so a drawing changed since its last read never matches.
  bool cached_shape_current() const { return cached_shape != nullptr && cached_version == version_stamp; }

  // The owner and the bitmap of every bitmap paint, in fills and strokes alike.
  void trace(memory::MarkStack& stack) const;
};

}  // namespace orv::drawing
