// The picture the stand-in paints, known to the driver that checks it on the screen.
#pragma once

#include <cstdint>

#include "app/SkinSizes.h"

namespace standin {

// 0x00RRGGBB of the pixel at (x, y): every channel changes along some axis, so a shifted,
// flipped or channel-swapped picture cannot pass for it.
inline std::uint32_t Colour(int x, int y) {
    const std::uint32_t r = static_cast<std::uint32_t>(x * 5 + y) & 0xFF;
    const std::uint32_t g = static_cast<std::uint32_t>(y * 3) & 0xFF;
    const std::uint32_t b = static_cast<std::uint32_t>((x ^ y) + 40) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

// The window's size when no mask is given: skin 1's, as the tree starts.
inline constexpr int kWidth = SkinCatalogue[0].Width;
inline constexpr int kHeight = SkinCatalogue[0].Height;

} // namespace standin
