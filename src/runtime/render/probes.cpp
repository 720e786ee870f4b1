/*
 * Points the display list's shared probe table at the renderer's own functions, after the shape
 * probes; a repeat call assigns the same three addresses again.
 */
#include "runtime/render/probes.h"

#include "runtime/flash/display_content.h"
#include "runtime/render/filter_margins.h"
#include "runtime/render/morph.h"
#include "runtime/render/shape_cache.h"

namespace orv::render {

void install_render_probes() {
  install_shape_probes();
  flash::DisplayContentProbes& probes = flash::display_content_probes();
  probes.morph_hit = &morph_hit;
  probes.graphics_hit = &graphics_hit;
  probes.filter_margins = &filter_object_margins;
}

}  // namespace orv::render
