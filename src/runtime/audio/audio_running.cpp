/*
 * Keeps one process-wide flag in a relaxed atomic, so reading it orders no other memory between
 * threads.
 */
#include "runtime/audio/audio_running.h"

#include <atomic>

namespace orv::audio {
namespace {
constinit std::atomic<bool> g_audio_running{false};
}  // namespace

bool audio_running() { return g_audio_running.load(std::memory_order_relaxed); }
void set_audio_running(bool running) { g_audio_running.store(running, std::memory_order_relaxed); }

}  // namespace orv::audio
