/*
 * Puts the hooks of the player's subsystems in place in one fixed sequence: the flash classes
 * first, then files, drawing, input, rendering and media. It takes no arguments and returns no
 * status, so a caller has no result to check. The render cache figures must go in ahead of the
 * drawing hooks, which build on them.
 */
#include "runtime/startup/flash_hooks.h"

#include "runtime/audio/media_natives.h"
#include "runtime/drawing/install.h"
#include "runtime/files/file_natives.h"
#include "runtime/files/native_application.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/input_delivery.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/player.h"
#include "runtime/flash/services.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/probes.h"
#include "runtime/startup/mem_report.h"

namespace orv::startup {

void install_flash_hooks() {
  flash::install_player_hooks();
  flash::install_display_object_hooks();
  flash::install_movie_clip_hooks();
  flash::install_service_hooks();
  files::install_native_application_hooks();
  // The drawing API's cache figures add to the renderers'.
  install_render_cache_figures();
  drawing::install_drawing_hooks();
  flash::install_pixel_work_hooks();
  flash::install_input_delivery();
  render::install_render_probes();
  render::install_filters();
  files::install_file_hooks();
  audio::install_media_hooks();
}

}  // namespace orv::startup
