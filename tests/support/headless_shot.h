#pragma once

// One headless run of a SWF through the built program, ended by a screenshot that libpng reads
// back: the picture end-to-end tests compare with their references.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/program_install.h"
#include "support/subprocess.h"

namespace orv::test {

using RunEnv = std::map<std::string, std::optional<std::string>>;

struct Shot {
  RunResult run;       // the exit code and what the run printed
  std::string error;   // empty when the run ended well and its picture was read
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, straight alpha, row-major

  bool ok() const { return error.empty(); }
  std::uint32_t at(std::int64_t x, std::int64_t y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Runs SWF headless for FRAMES frames with EXTRA arguments after the screenshot's and reads
// "shot.png" from the run's folder. The run saves nowhere but its own folder (SWDM_SAVE_DIR
// unset, TMPDIR there); ENV adds to that. A picture left by an earlier run is removed first, so
// a run that writes none cannot pass for one that did. A failed run gives its standard error
// stream as the error, an unreadable picture libpng's complaint.
Shot headless_shot(Install& in, const std::filesystem::path& swf, int frames, RunEnv env = {},
                   const std::vector<std::string>& extra = {});

// The environment value for an optional switch: unset for nullptr.
inline std::optional<std::string> env_value(const char* v) {
  return v == nullptr ? std::nullopt : std::optional<std::string>(v);
}

// The switches that pick a renderer path: THREADS render threads, SWDM_NO_AVX2 and SWDM_LANCZOS
// as given (nullptr unsets them), and no render statistics in the output.
inline RunEnv render_path_env(const char* threads, const char* no_avx2, const char* lanczos) {
  return {{"SWDM_RENDER_THREADS", env_value(threads)},
          {"SWDM_NO_AVX2", env_value(no_avx2)},
          {"SWDM_LANCZOS", env_value(lanczos)},
          {"SWDM_RENDER_STATS", std::nullopt}};
}

}  // namespace orv::test
