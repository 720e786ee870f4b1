#include "runtime/render/walk.h"

namespace orv::render {

void render_display_object(RenderContext&, object::AsObject*, const Matrix&, const flash::DisplayColorTransform&,
                           const TargetView&, bool) {}

}  // namespace orv::render
