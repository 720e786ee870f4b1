#include "runtime/drawing/install.h"

#include "runtime/drawing/filter_objects.h"
#include "runtime/drawing/graphics.h"

namespace orv::drawing {

void install_drawing_hooks() {
  install_graphics_probes();
  install_filter_hooks();
}

}  // namespace orv::drawing
