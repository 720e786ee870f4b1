#pragma once

#include "runtime/flash/display_node.h"
#include "runtime/object/object.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

// The display-list walk: a display object and everything under it drawn into a target.
namespace orv::render {

// Draws `object` under `matrix` and `color` into `target`; `as_root` uses the given placement
// instead of the object's own. The walk does not draw anything yet: pictures hold the stage
// background only.
void render_display_object(RenderContext& context, object::AsObject* object, const Matrix& matrix,
                           const flash::DisplayColorTransform& color, const TargetView& target, bool as_root);

}  // namespace orv::render
