// Internal to TBitmap: reading the device-independent image, shared by the portable
// code and the GDI side (which reads DIB section memory the same way).
#pragma once

#include <cstdint>
#include <vector>

#include "vcl/Bitmap.h"

namespace vcl::detail {

// The colour of pixel (x, y), row 0 at the top, of rows stored bottom-up; clNone outside.
TColor ImagePixel(const std::uint8_t* bits, int width, int height, int bitCount,
                  const std::vector<TRGBQuad>& palette, int x, int y);

} // namespace vcl::detail
