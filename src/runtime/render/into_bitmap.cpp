#include "runtime/render/into_bitmap.h"

namespace orv::render {

std::optional<RecordedDraw> draw_into_plane(drawing::BitmapStore&, std::uint32_t, std::uint32_t, const DrawRequest&) {
  return std::nullopt;
}

std::vector<PlaneRef> recorded_source_planes(const RecordedDraw&) { return {}; }

void draw_into_plane_banded(std::uint32_t*, std::uint64_t, std::uint32_t, std::uint32_t, const DrawRequest&) {}

bool source_has_hires_backing(abi::Value) { return false; }
bool has_hires_content(abi::Value, std::uint32_t) { return false; }

std::uint64_t draw_thread_count() { return 1; }
std::uint64_t parse_draw_threads(const char*, std::uint64_t render_threads) { return render_threads; }
std::uint64_t threads_for_area(const PixelBounds&) { return 1; }
std::uint64_t last_banded_draw_threads() noexcept { return 0; }

}  // namespace orv::render
