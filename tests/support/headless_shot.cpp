/*
 * Runs the program once and turns its screenshot into pixels, reporting a failure through the
 * error text of the returned shot.
 */
#include "support/headless_shot.h"

#include <system_error>
#include <utility>

#include "support/png_codec.h"

namespace orv::test {

Shot headless_shot(Install& in, const std::filesystem::path& swf, int frames, RunEnv env,
                   const std::vector<std::string>& extra) {
  const std::filesystem::path picture = in.cwd.path() / "shot.png";
  std::error_code ec;
  // The error code overload keeps a missing picture, the usual case on a first run, from throwing.
  std::filesystem::remove(picture, ec);
  std::vector<std::string> args = {swf.string(), "--headless", "--frames", std::to_string(frames), "--screenshot",
                                   "shot.png"};
  args.insert(args.end(), extra.begin(), extra.end());
  // Set after the caller's values, so these two entries win over the same names in env.
  env["SWDM_SAVE_DIR"] = std::nullopt;
  env["TMPDIR"] = in.cwd.path().string();
  Shot shot;
  shot.run = in.run(args, std::move(env));
  if (shot.run.exit_code != 0) {
    // An empty error means success, so a silent failure gets its exit code as text.
    shot.error = shot.run.err.empty() ? "exit code " + std::to_string(shot.run.exit_code) : shot.run.err;
    return shot;
  }
  auto png = libpng_read_argb(picture);
  if (!png) {
    shot.error = png.error();
    return shot;
  }
  shot.width = static_cast<std::int32_t>(png->width);
  shot.height = static_cast<std::int32_t>(png->height);
  shot.pixels = std::move(png->pixels);
  return shot;
}

}  // namespace orv::test
