// The program's icon: a fir with a gold star, drawn for each size on its own, so the
// small ones keep whole pixels instead of being a blur of the big one.
#pragma once

#include <vector>

#include "png_encoder.h"

namespace skinmaker {

// The sizes the icon file holds, smallest first.
const std::vector<int>& IconSizes();

// One size: alpha is 0 or 255, and see-through pixels are black.
RgbaImage DrawIcon(int size);

} // namespace skinmaker
