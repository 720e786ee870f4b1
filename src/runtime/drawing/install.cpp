/*
 * Calls the installer of each drawing component in turn and stores the BitmapData constructor in
 * the flash hooks, so that the flash layer reaches drawing code through pointers filled in here.
 */
#include "runtime/drawing/install.h"

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmapdata_natives.h"
#include "runtime/drawing/filter_objects.h"
#include "runtime/drawing/graphics.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/drawing/textfield.h"
#include "runtime/flash/installer.h"

namespace orv::drawing {

void install_drawing_hooks() {
  install_graphics_probes();
  install_filter_hooks();
  install_bitmap_store_hooks();
  install_text_field_hooks();
  install_library_pixels();
  install_pixel_op_hooks();
  flash::flash_hooks().bitmap_data_constructor = &bitmap_data_constructor;
}

}  // namespace orv::drawing
