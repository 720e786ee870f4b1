#pragma once

// Puts the filters behind their seams: the layers' filter applier (through the memo), the
// pixel work layer's synchronous filter body, and the memo's ageing in the frame step.
namespace orv::render {

void install_filters();

}  // namespace orv::render
