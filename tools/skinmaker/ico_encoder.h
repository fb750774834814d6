// A Windows icon file: the directory, then each picture. Pictures below 256 pixels are
// 32-bit BGRA device-independent bitmaps followed by their AND mask (set where the
// picture is see-through, for code that ignores alpha); 256-pixel ones are PNG, as
// Windows stores its own large icons.
#pragma once

#include <vector>

#include "png_encoder.h"

namespace skinmaker {

// One picture per size, square, 1..256 pixels; written in the order given.
Bytes EncodeIco(const std::vector<RgbaImage>& images);

} // namespace skinmaker
