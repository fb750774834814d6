// Outline masks as Windows bitmaps: black where the tree is shown, white cut away.
#pragma once

#include <cstdint>
#include <vector>

#include "gif_encoder.h"

namespace skinmaker {

struct Mask {
    int width = 0, height = 0;
    std::vector<std::uint8_t> shown; // 1 = part of the tree, row-major, top row first

    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               shown[static_cast<std::size_t>(y) * width + x] != 0;
    }
};

// A bottom-up BMP with a 40-byte info header. bitsPerPixel 1: palette {black, white};
// bitsPerPixel 4: a 16-step grey ramp of which only black (0) and white (15) are used.
Bytes EncodeMaskBmp(const Mask& mask, int bitsPerPixel);

} // namespace skinmaker
