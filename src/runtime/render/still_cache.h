#pragma once

// The still-frame cache: a frame whose bottom drawing is unchanged since the frame before starts
// every band from a stored snapshot of it and draws only what lies above. Before the bands run, a
// walk of the display list hashes, in drawing order, everything that influences the picture and
// records checkpoints (a position in the drawing order with the running hash there); a checkpoint
// that reappears with the same position and hash means everything before it is unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/flash/display_node.h"
#include "runtime/flash/fingerprint.h"
#include "runtime/render/frame.h"
#include "runtime/render/render_context.h"

namespace orv::render {

// A position before child `index` of the container at a path (index = the child count: after the
// last child), with the running hash there. The path is path_words[path_start, + path_length).
struct Checkpoint {
  std::uint32_t path_start = 0;
  std::uint32_t path_length = 0;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};

struct CheckpointList {
  std::vector<std::int32_t> path_words;
  std::vector<Checkpoint> checkpoints;

  // Emptied, the storage kept.
  void clear() {
    path_words.clear();
    checkpoints.clear();
  }
  // The path of checkpoint i.
  std::vector<std::int32_t> path_of(std::size_t i) const;
  bool same_path(std::size_t i, const std::int32_t* words, std::size_t length) const;
};

// The state of one checkpoint walk over a frame's display list.
struct CheckpointWalk {
  std::vector<std::int32_t> path;  // child indices from the stage to the current container
  CheckpointList* output = nullptr;
  flash::FingerprintHasher lanes;
  bool interpolate = false;
  Matrix base;  // the stage matrix, for masks
  std::string filter_text;  // scratch for the filters' text forms
};

// The walk descends no deeper than this with checkpoints, and hashes nothing below the second.
inline constexpr std::uint32_t kCheckpointDepthLimit = 200;
inline constexpr std::uint32_t kHashDepthLimit = 257;

// An object's placement after its own matrix and colour transform.
struct FingerprintPlacement {
  Matrix matrix;
  flash::DisplayColorTransform color;
};

// Hashes the object's identity and placement; none when it draws nothing (hidden, a mask, or
// fully transparent without filters). A root keeps the given placement.
std::optional<FingerprintPlacement> fingerprint_self(bool interpolate, const flash::AsObject* object,
                                                     const Matrix& matrix, const flash::DisplayColorTransform& color,
                                                     bool root, flash::FingerprintHasher& lanes);

// The matrix of the node's children under its scroll rectangle, hashed.
Matrix fingerprint_scroll_matrix(bool interpolate, const flash::DisplayNode& node, const Matrix& matrix,
                                 flash::FingerprintHasher& lanes);

// Everything of a subtree that the picture depends on, without checkpoints.
void fingerprint_subtree(CheckpointWalk& walk, const flash::AsObject* object, const Matrix& matrix,
                         const flash::DisplayColorTransform& color, bool root, flash::FingerprintHasher& lanes,
                         std::uint32_t depth);

// The checkpoint walk: the subtree hashed into walk.lanes, a checkpoint before each child and one
// after the last, objects drawn as layers hashed whole.
void fingerprint_display_object(CheckpointWalk& walk, const flash::AsObject* object, const Matrix& matrix,
                                const flash::DisplayColorTransform& color, bool root, std::uint32_t depth);

// Appends the checkpoint before child `index` of the walk's current container.
void add_checkpoint(CheckpointWalk& walk, std::int32_t index);

// The lanes every checkpoint of a frame starts from: its size, scale, quality, interpolation mode,
// background and filter generation.
flash::FingerprintHasher still_frame_key(std::int32_t w, std::int32_t h, double sx, double sy, bool high_quality,
                                         bool interpolate, std::uint32_t background, std::uint32_t generation);

// The same on the current switches and settings.
flash::FingerprintHasher current_still_frame_key(std::int32_t w, std::int32_t h, double sx, double sy,
                                                 std::uint32_t background);

// The checkpoints of the stage as a frame at (sx, sy), w x h, on the current settings would
// record them.
void stage_checkpoints(CheckpointList& out, double sx, double sy, std::int32_t w, std::int32_t h);

// The snapshots of one frame, held outside the cache while the bands draw.
class StillFrame {
 public:
  StillFrame() = default;
  StillFrame(const StillFrame&) = delete;
  StillFrame& operator=(const StillFrame&) = delete;

  // Steps before the bands: the checkpoint walk and the plan. The background is the opaque
  // stage colour.
  void begin(StillPlan& plan, double sx, double sy, std::int32_t w, std::int32_t h, std::uint32_t background,
             bool print_stats);
  // Steps after the bands: the new snapshot stored, the reused one kept, or both recycled.
  void finish(const StillPlan& plan);

 private:
  struct Held {
    std::vector<std::int32_t> path;
    Picture image;
    std::uint64_t a = 0, b = 0;
  };
  std::optional<Held> reused_;
  std::optional<Held> planned_;
};

// Which of the cache's switches a frame follows.
struct StillSwitches {
  bool off = false;     // SWDM_NO_STILL
  bool verify = false;  // SWDM_STILL_VERIFY
  bool stats = false;   // SWDM_STILL_STATS
};
StillSwitches still_switches();

// render_stage_checked under the given switches.
void render_stage_checked_as(Picture& out, double sx, double sy, std::int32_t w, std::int32_t h,
                             std::uint64_t threads, const StillSwitches& switches);

// For tests: the cache back to its empty start, the verified-frame counter included.
void reset_still_cache();
// For tests: overwrites pixel `index` of the stored snapshot; false when none is stored or the
// index lies outside it.
bool overwrite_stored_snapshot_pixel(std::size_t index, std::uint32_t value);

}  // namespace orv::render
