// What lies under a non-windowed control, painted into a canvas: how a control with
// see-through parts shows its surroundings.
#pragma once

#include "vcl/Canvas.h"
#include "vcl/Controls.h"

// Paints into dest what lies under the non-windowed control: its parent's background and
// own painting, then the visible sibling controls below it that overlap it, shifted so
// that the control's top-left corner is dest's origin. dest's viewport origin must be
// (0, 0). Nothing for a control without a parent.
void PaintParentUnderlay(vcl::TControl* control, vcl::TCanvas& dest);
