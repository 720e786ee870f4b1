/*
 * Finds how much of a stage frame repeats earlier drawing, so that rendering can start from a
 * stored picture. A walk in drawing order feeds content and placement into two running hash lanes
 * and records them at checkpoints, the places between children where drawing can pause or resume.
 * StillFrame::begin compares the new checkpoints with the last frame's and with the stored
 * snapshot, then offers a picture to start from, one to fill, both or neither. StillFrame::finish
 * must follow once the bands are done, and decides which picture is kept. The remaining functions
 * draw with this reuse and can compare the result with a full drawing.
 */
#include "runtime/render/still_cache.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/console.h"
#include "runtime/drawing/filter_objects.h"
#include "runtime/files/settings.h"
#include "runtime/flash/content_fingerprint.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/player.h"
#include "runtime/flash/tick_interpolation.h"
#include "runtime/render/filter_cache.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/walk.h"
#include "runtime/startup/switches.h"

namespace orv::render {
namespace {

using flash::AsObject;
using flash::DisplayColorTransform;
using flash::DisplayNode;
using flash::FingerprintHasher;

// The seeds of the frame key's lanes.
constexpr std::uint64_t kSeedA = 0x243F6A8885A308D3ull ^ 8;
constexpr std::uint64_t kSeedB = 0x13198A2E03707344ull ^ (8ull << 32);

// The words written where the walk marks a structure rather than a value.
constexpr std::uint64_t kHidden = 1;
constexpr std::uint64_t kTransparent = 2;
constexpr std::uint64_t kUnknownFilter = 3;
constexpr std::uint64_t kHasMask = 4;
constexpr std::uint64_t kNoScroll = 5;
constexpr std::uint64_t kClipGroup = 6;
constexpr std::uint64_t kEndOfChildren = 7;

// The pixels of everything drawn before one checkpoint, with that checkpoint's path and lanes. The
// image can be used again only in a frame that has a checkpoint equal in all three.
struct StoredSnapshot {
  std::vector<std::int32_t> path;
  Picture image;
  std::uint64_t a = 0, b = 0;
};

// The one process-wide cache; only the stage render touches it, one frame at a time.
struct StillCache {
  // Held during begin and finish but not between them: begin moves the images a frame needs into
  // the StillFrame, so the bands draw without this lock.
  std::mutex mutex;
  CheckpointList previous;
  CheckpointList current;
  // The pixel buffer of a retired snapshot, handed to the next planned one to save an allocation.
  Picture spare;
  std::optional<StoredSnapshot> snapshot;
  CheckpointWalk walk;  // kept for its storage
  std::uint64_t verified_frames = 0;
};

StillCache& still_cache() {
  static StillCache* cache = new StillCache;  // never destroyed: renders may run at exit
  return *cache;
}

void write_matrix(FingerprintHasher& h, const Matrix& m) {
  h.write_double(m.a);
  h.write_double(m.b);
  h.write_double(m.c);
  h.write_double(m.d);
  h.write_double(m.tx);
  h.write_double(m.ty);
}

// Filters that do not convert to a render filter do not count, so an object with only such filters
// gets no layer on their account.
bool has_known_filter(const DisplayNode& node) {
  return std::any_of(node.filters.begin(), node.filters.end(),
                     [](abi::Value f) { return drawing::to_render_filter(f).has_value(); });
}

// Whether the walk draws the object through a layer of its own.
bool drawn_as_layer(const DisplayNode& node, const DisplayColorTransform& color) {
  // Blend mode 1 asks for a layer only when v[3] is below 1.0; modes above 1 ask for one whatever
  // the color.
  return node.blend_mode > 1 || node.mask != nullptr || (node.blend_mode == 1 && color.v[3] < 1.0) ||
         has_known_filter(node);
}

// The group of a clip layer at index i with clip depth d: the index after its last clipped sibling.
std::size_t clip_group_end(const flash::ChildList& children, std::size_t i, std::uint16_t d) {
  // Relies on siblings being in depth order. For a clip layer at index 2 with d = 5 and siblings
  // at depths 3, 5 and 9 in places 3 to 5, the result is 5: depth 5 is still clipped, 9 is not.
  std::size_t j = i + 1;
  while (j < children.size() && flash::display_node_of(children[j]).depth <= static_cast<std::int32_t>(d)) ++j;
  return j;
}

// Counts the checkpoints both lists share from the start, so the last shared one is at the result
// minus 1. The lanes run on from point to point, so equal lanes stand for equal drawing up to
// there; the path must match too, because it says where the renderer has to stop.
std::size_t leading_equal(const CheckpointList& x, const CheckpointList& y) {
  const std::size_t n = std::min(x.checkpoints.size(), y.checkpoints.size());
  std::size_t u = 0;
  for (; u < n; ++u) {
    const Checkpoint& p = x.checkpoints[u];
    const Checkpoint& q = y.checkpoints[u];
    if (p.a != q.a || p.b != q.b) break;
    if (!x.same_path(u, y.path_words.data() + q.path_start, q.path_length)) break;
  }
  return u;
}

std::string path_text(const std::vector<std::int32_t>& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(path[i]);
  }
  out += ']';
  return out;
}

}  // namespace

std::vector<std::int32_t> CheckpointList::path_of(std::size_t i) const {
  const Checkpoint& c = checkpoints[i];
  return {path_words.begin() + c.path_start, path_words.begin() + c.path_start + c.path_length};
}

bool CheckpointList::same_path(std::size_t i, const std::int32_t* words, std::size_t length) const {
  const Checkpoint& c = checkpoints[i];
  return c.path_length == length && std::equal(words, words + length, path_words.begin() + c.path_start);
}

// Hashes one object's placement and returns it, or none when nothing of the object is to be drawn.
// The address is written even then, so replacing one hidden object by another changes the lanes.
// For a root the given matrix and color are already final, and its visible and mask flags are not
// consulted.
std::optional<FingerprintPlacement> fingerprint_self(bool interpolate, const AsObject* object, const Matrix& matrix,
                                                     const DisplayColorTransform& color, bool root,
                                                     FingerprintHasher& lanes) {
  const DisplayNode& node = flash::display_node_of(object);
  lanes.write_address(object);
  FingerprintPlacement p{matrix, color};
  if (!root) {
    if (!node.visible || node.is_mask) {
      lanes.write(kHidden);
      return std::nullopt;
    }
    p.matrix = flash::matrix_concat(matrix, flash::interpolated_matrix(node, interpolate));
    p.color = concat_color_transform(color, flash::interpolated_color_transform(node, interpolate));
  }
  // An object with filters is walked on even when its color leaves nothing visible.
  if (p.color.v[3] <= 0 && p.color.v[7] <= 0 && node.filters.empty()) {
    lanes.write(kTransparent);
    return std::nullopt;
  }
  write_matrix(lanes, p.matrix);
  for (const double v : p.color.v) lanes.write_double(v);
  return p;
}

Matrix fingerprint_scroll_matrix(bool interpolate, const DisplayNode& node, const Matrix& matrix,
                                 FingerprintHasher& lanes) {
  const std::optional<flash::ScrollRect> s = flash::interpolated_scroll_rect(node, interpolate);
  if (!s) {
    lanes.write(kNoScroll);
    return matrix;
  }
  lanes.write_double(s->x);
  lanes.write_double(s->y);
  lanes.write_double(s->width);
  lanes.write_double(s->height);
  Matrix m = matrix;
  // Moves the content so that the rectangle's corner lands where the local origin was. With a = 2,
  // b = c = 0, tx = 10 and s->x = 5, tx becomes 0, and local x = 5 maps to 2 * 5 + 0 = 10.
  m.tx = matrix.tx - matrix.a * s->x - matrix.c * s->y;
  m.ty = matrix.ty - matrix.b * s->x - matrix.d * s->y;
  return m;
}

// Hashes a subtree without recording checkpoints, for parts that drawing cannot pause inside:
// layers, masks, clip layers and the siblings they clip. Masks and clip layers enter as roots with
// a finished matrix and a default color, so their own blend mode, filters and mask are left out.
void fingerprint_subtree(CheckpointWalk& walk, const AsObject* object, const Matrix& matrix,
                         const DisplayColorTransform& color, bool root, FingerprintHasher& lanes, std::uint32_t depth) {
  const std::optional<FingerprintPlacement> p = fingerprint_self(walk.interpolate, object, matrix, color, root, lanes);
  // Every nested call adds one to the depth, so the recursion ends even if masks lead back to an
  // object already being walked.
  if (!p || depth >= kHashDepthLimit) return;
  const DisplayNode& node = flash::display_node_of(object);
  const Matrix children_matrix = fingerprint_scroll_matrix(walk.interpolate, node, p->matrix, lanes);
  if (!root) {
    lanes.write(node.blend_mode);
    lanes.write(node.filters.size());
    for (const abi::Value f : node.filters) {
      const std::optional<drawing::RenderFilter> r = drawing::to_render_filter(f);
      if (!r) {
        // The marker keeps the filter's place in the list, so a known filter before an unknown one
        // hashes differently from the reverse order.
        lanes.write(kUnknownFilter);
        continue;
      }
      // Filters are hashed by their text and not by address, so a new filter object with the same
      // text counts as unchanged.
      walk.filter_text.clear();
      render_filter_text(*r, walk.filter_text);
      lanes.write_fmt(std::string_view(walk.filter_text));
    }
    if (node.mask != nullptr) {
      lanes.write(kHasMask);
      // A mask is placed by its own position in the display tree, scaled from the stage, and not
      // by the matrix of the object it masks.
      const Matrix mask_matrix =
          flash::matrix_concat(walk.base, flash::interpolated_concatenated_matrix(node.mask, walk.interpolate));
      fingerprint_subtree(walk, node.mask, mask_matrix, DisplayColorTransform{}, true, lanes, depth + 1);
    }
  }
  flash::hash_display_content(object, lanes);
  lanes.write(node.children.size());
  for (const AsObject* child : node.children) {
    const DisplayNode& c = flash::display_node_of(child);
    // These two depths decide which siblings a clip layer covers, so a change in either must show
    // even when the children themselves are the same.
    lanes.write(c.clip_depth);
    lanes.write(static_cast<std::uint32_t>(c.depth));
    if (c.clip_depth != 0) {
      lanes.write_address(child);
      const Matrix m = flash::matrix_concat(children_matrix, flash::interpolated_matrix(c, walk.interpolate));
      write_matrix(lanes, m);
      fingerprint_subtree(walk, child, m, DisplayColorTransform{}, true, lanes, depth + 1);
    } else {
      fingerprint_subtree(walk, child, children_matrix, p->color, false, lanes, depth + 1);
    }
  }
}

// Records the lanes as they stand, covering all that is drawn before child `index` of the object
// being walked. The paths of all checkpoints share one vector: with walk.path [2, 0] and index 3,
// the words 2, 0, 3 are appended and the checkpoint keeps their start and the length 3.
void add_checkpoint(CheckpointWalk& walk, std::int32_t index) {
  CheckpointList& out = *walk.output;
  const std::size_t start = out.path_words.size();
  out.path_words.insert(out.path_words.end(), walk.path.begin(), walk.path.end());
  out.path_words.push_back(index);
  out.checkpoints.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(walk.path.size() + 1),
                             walk.lanes.a, walk.lanes.b});
}

// Hashes like fingerprint_subtree but records a checkpoint before each child or clip group and one
// after the last. For three children where the second is a clip layer covering the third, the
// indices are 0, 1 and 3; there is none at 2, as drawing cannot resume inside a clip.
void fingerprint_display_object(CheckpointWalk& walk, const AsObject* object, const Matrix& matrix,
                                const DisplayColorTransform& color, bool root, std::uint32_t depth) {
  const std::optional<FingerprintPlacement> p =
      fingerprint_self(walk.interpolate, object, matrix, color, root, walk.lanes);
  if (!p) return;
  const DisplayNode& node = flash::display_node_of(object);
  // A layer is composed apart from the picture, so a snapshot taken inside it would lack its
  // unfinished pixels; the object is hashed whole. Its placement is then written twice, which does
  // no harm as it happens the same way in each frame.
  if (depth > kCheckpointDepthLimit || (!root && drawn_as_layer(node, p->color))) {
    fingerprint_subtree(walk, object, matrix, color, root, walk.lanes, depth);
    return;
  }
  const Matrix children_matrix = fingerprint_scroll_matrix(walk.interpolate, node, p->matrix, walk.lanes);
  flash::hash_display_content(object, walk.lanes);
  const flash::ChildList& children = node.children;
  if (children.empty()) {
    // Even without children there is one point, after the object's own content.
    add_checkpoint(walk, 0);
    walk.lanes.write(kEndOfChildren);
    return;
  }
  for (std::size_t i = 0; i < children.size();) {
    const DisplayNode& c = flash::display_node_of(children[i]);
    add_checkpoint(walk, static_cast<std::int32_t>(i));
    if (c.clip_depth != 0) {
      const std::size_t end = clip_group_end(children, i, c.clip_depth);
      walk.lanes.write(kClipGroup);
      walk.lanes.write_address(children[i]);
      const Matrix m = flash::matrix_concat(children_matrix, flash::interpolated_matrix(c, walk.interpolate));
      write_matrix(walk.lanes, m);
      fingerprint_subtree(walk, children[i], m, DisplayColorTransform{}, true, walk.lanes, depth + 1);
      for (std::size_t j = i + 1; j < end; ++j) {
        fingerprint_subtree(walk, children[j], children_matrix, p->color, false, walk.lanes, depth + 1);
      }
      i = end;
      continue;
    }
    // The path holds only the ancestors' indices, so the child's index is added after its own
    // checkpoint was recorded and removed again before the next sibling.
    walk.path.push_back(static_cast<std::int32_t>(i));
    fingerprint_display_object(walk, children[i], children_matrix, p->color, false, depth + 1);
    walk.path.pop_back();
    ++i;
  }
  add_checkpoint(walk, static_cast<std::int32_t>(children.size()));
  walk.lanes.write(kEndOfChildren);
}

// Starts the lanes with the settings that affect the whole frame. As the walk continues from this
// key, a change in any of them makes every checkpoint differ, and no older picture is reused.
FingerprintHasher still_frame_key(std::int32_t w, std::int32_t h, double sx, double sy, bool high_quality,
                                  bool interpolate, std::uint32_t background, std::uint32_t generation) {
  FingerprintHasher key;
  key.a = kSeedA;
  key.b = kSeedB;
  key.write_signed(w);
  key.write_signed(h);
  key.write_double(sx);
  key.write_double(sy);
  key.write_flag(high_quality);
  key.write_flag(interpolate);
  // The alpha byte is forced to full, so 0x00112233 and 0xFF112233 give the same key.
  key.write(background | 0xFF000000u);
  key.write(generation);
  return key;
}

FingerprintHasher current_still_frame_key(std::int32_t w, std::int32_t h, double sx, double sy,
                                          std::uint32_t background) {
  const bool high_quality = !startup::switches::present(startup::Switch::RenderLogical);
  const std::uint32_t generation = files::settings().filter_generation.load(std::memory_order_relaxed);
  return still_frame_key(w, h, sx, sy, high_quality, render_interpolation(), background, generation);
}

namespace {

// The walk of one frame into `out`; the walk's storage is the cache's.
void walk_stage(CheckpointWalk& walk, CheckpointList& out, double sx, double sy, std::int32_t w, std::int32_t h,
                std::uint32_t background) {
  const flash::Player* player = flash::player_if_present();
  // Without a player `out` stays empty, and begin then finds nothing to reuse or plan.
  if (player == nullptr) return;
  walk.path.clear();
  walk.output = &out;
  walk.lanes = current_still_frame_key(w, h, sx, sy, background);
  walk.interpolate = render_interpolation();
  // Kept in the walk as well as passed down, because masks at any depth start from it again.
  walk.base = {sx, 0, 0, sy, 0, 0};
  fingerprint_display_object(walk, player->stage, walk.base, DisplayColorTransform{}, true, 0);
  walk.output = nullptr;
}

std::uint32_t stage_background() {
  const flash::Player* player = flash::player_if_present();
  return player == nullptr ? 0xFF000000u : static_cast<std::uint32_t>(player->background_color) | 0xFF000000u;
}

}  // namespace

void stage_checkpoints(CheckpointList& out, double sx, double sy, std::int32_t w, std::int32_t h) {
  out.clear();
  CheckpointWalk walk;
  walk_stage(walk, out, sx, sy, w, h, stage_background());
}

void StillFrame::begin(StillPlan& plan, double sx, double sy, std::int32_t w, std::int32_t h,
                       std::uint32_t background, bool print_stats) {
  StillCache& cache = still_cache();
  std::lock_guard lock(cache.mutex);
  // The last frame's list becomes the one to compare with, and the older list's storage is cleared
  // and refilled.
  std::swap(cache.previous, cache.current);
  cache.current.clear();
  walk_stage(cache.walk, cache.current, sx, sy, w, h, background);
  const CheckpointList& current = cache.current;
  const std::size_t u = leading_equal(cache.previous, current);

  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::optional<std::size_t> k;
  // The pixel count only ensures that the image fits. A 200 by 100 picture has as many pixels as a
  // 100 by 200 one; the width and height in the frame key tell those apart.
  if (cache.snapshot && cache.snapshot->image.size() == pixels) {
    const StoredSnapshot& s = *cache.snapshot;
    // All checkpoints are searched, not just the first u, since the snapshot may come from a frame
    // before the previous one.
    for (std::size_t i = 0; i < current.checkpoints.size(); ++i) {
      const Checkpoint& c = current.checkpoints[i];
      if (c.a == s.a && c.b == s.b && current.same_path(i, s.path.data(), s.path.size())) {
        k = i;
        break;
      }
    }
  }
  if (print_stats) {
    std::string line = "[still] " + std::to_string(current.checkpoints.size()) + " points, " + std::to_string(u) +
                       " unchanged (last " + (u == 0 ? std::string("-") : path_text(current.path_of(u - 1))) +
                       "), snapshot at ";
    line += k ? std::to_string(*k) + " " + path_text(cache.snapshot->path) : std::string("-");
    line += '\n';
    platform::write_stderr(line);
  }
  if (k) {
    reused_.emplace(Held{std::move(cache.snapshot->path), std::move(cache.snapshot->image), cache.snapshot->a,
                         cache.snapshot->b});
  }
  // A matching snapshot now belongs to this frame, and one that matched nowhere is dropped.
  cache.snapshot.reset();
  // Plans a new snapshot at the last unchanged point, unless the reused one already reaches as
  // far. With u = 5, a snapshot found at 2 is reused while another is filled at 4; one found at 4
  // is enough. With u = 1 only the root's start is unchanged, which is not worth a picture.
  if (u >= 2 && !(k && *k >= u - 1)) {
    const Checkpoint& c = current.checkpoints[u - 1];
    Held held{current.path_of(u - 1), std::move(cache.spare), c.a, c.b};
    cache.spare = {};
    // Left unwritten: each band copies all of its rows into the image when the walk reaches the
    // planned point, or marks the frame failed, and a failed frame's image is never stored.
    held.image.resize(pixels);
    planned_.emplace(std::move(held));
  }
  // The plan points into this StillFrame's own members, so the frame must stay in place, and
  // finish must not run, until the bands have stopped using them.
  if (reused_) plan.reused = StillSnapshotRef{&reused_->path, reused_->image.data()};
  if (planned_) plan.planned = StillSnapshotRef{&planned_->path, planned_->image.data()};
}

// Returns exactly one picture to the cache as the snapshot, or none. The bands must have ended
// before this call, as the relaxed load of `failed` does not itself wait for their writes.
void StillFrame::finish(const StillPlan& plan) {
  StillCache& cache = still_cache();
  std::lock_guard lock(cache.mutex);
  // Without a completely filled new picture the reused one goes back unchanged, and the failed one
  // gives only its buffer. If nothing was reused either, the snapshot stays empty.
  if (!planned_ || plan.failed.load(std::memory_order_relaxed) != 0) {
    if (planned_) cache.spare = std::move(planned_->image);
    if (reused_) cache.snapshot.emplace(StoredSnapshot{std::move(reused_->path), std::move(reused_->image), reused_->a, reused_->b});
  } else {
    // The new snapshot reaches further than the reused one, whose buffer becomes the spare for the
    // next plan.
    if (reused_) cache.spare = std::move(reused_->image);
    cache.snapshot.emplace(StoredSnapshot{std::move(planned_->path), std::move(planned_->image), planned_->a, planned_->b});
  }
  reused_.reset();
  planned_.reset();
}

StillSwitches still_switches() {
  using startup::Switch;
  return {startup::switches::present(Switch::NoStill), startup::switches::present(Switch::StillVerify),
          startup::switches::present(Switch::StillStats)};
}

// Draws the frame into `out`, with or without reuse. When verifying, it draws the same frame again
// in full and reports differences to stderr; `out` keeps the first result either way.
void render_stage_checked_as(Picture& out, double sx, double sy, std::int32_t w, std::int32_t h,
                             std::uint64_t threads, const StillSwitches& switches) {
  if (switches.off) {
    render_stage_still(out, sx, sy, w, h, threads, false, false);
    return;
  }
  render_stage_still(out, sx, sy, w, h, threads, true, switches.stats);
  if (!switches.verify) return;
  Picture full;
  render_stage_still(full, sx, sy, w, h, threads, false, false);
  std::uint64_t frame = 0;
  {
    // Locked for the counter alone: begin and finish take this same mutex, which a thread cannot
    // lock twice, so it must not be held around a drawing.
    StillCache& cache = still_cache();
    std::lock_guard lock(cache.mutex);
    frame = cache.verified_frames++;
  }
  const std::size_t n = std::min(out.size(), full.size());
  std::uint64_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (out[i] == full[i]) continue;
    // Remembers the first difference only. At width 640, index 1285 is reported as (5, 2), since
    // 1285 = 2 * 640 + 5.
    if (differing == 0) first = i;
    ++differing;
  }
  if (differing == 0) return;
  // Keeps the division below from dividing by zero.
  const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 1;
  char text[200];
  std::snprintf(text, sizeof text,
                "[still] frame %" PRIu64 ": %" PRIu64 " pixels differ from a full drawing, first at (%zu, %zu): %08x vs %08x\n",
                frame, differing, first % width, first / width, out[first], full[first]);
  platform::write_stderr(text);
}

void render_stage_checked(Picture& out, double sx, double sy, std::int32_t w, std::int32_t h, std::uint64_t threads) {
  render_stage_checked_as(out, sx, sy, w, h, threads, still_switches());
}

// After this the next frame has no earlier list to match, so it neither reuses nor plans. If the
// stage then stays the same, the second frame can fill a snapshot and the third can start from it.
void reset_still_cache() {
  StillCache& cache = still_cache();
  std::lock_guard lock(cache.mutex);
  cache.previous = {};
  cache.current = {};
  cache.spare = {};
  cache.snapshot.reset();
  cache.verified_frames = 0;
}

// Changes a pixel but not the stored lanes or path, so the next matching frame still starts from
// this image and shows the new value. Returns false for an index past the image or when no
// snapshot is stored, as between begin and finish.
bool overwrite_stored_snapshot_pixel(std::size_t index, std::uint32_t value) {
  StillCache& cache = still_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.snapshot || index >= cache.snapshot->image.size()) return false;
  cache.snapshot->image[index] = value;
  return true;
}

}  // namespace orv::render
