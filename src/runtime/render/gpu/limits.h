#pragma once

// Process-wide facts about the GPU renderer that the drawing API and the game loop read: whether
// frames are drawn by it, and the largest texture side the scene builder may use. Set once before
// the game loop renders anything (window start-up, or the headless driver's GPU frames).

#include <atomic>
#include <cstdint>

namespace orv::render::gpu {

inline std::atomic<bool> gpu_renderer_in_use{false};
inline std::atomic<std::int32_t> gpu_texture_limit{8192};

}  // namespace orv::render::gpu
