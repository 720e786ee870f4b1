/*
 * Holds the one shared text-field source, created on first call.
 */
#include "runtime/render/text_field_source.h"

namespace orv::render {

TextFieldSource& text_field_source() {
  static TextFieldSource source;
  return source;
}

}  // namespace orv::render
