// A literal, slow rendering of the frame decoder's rules: one code at a time, every string
// walked through the table and its stack, no scratch and no fast path. The yardstick the
// fast decoder is compared with on arbitrary inputs.
#pragma once

#include <cstdint>

#include "vcl/Bitmap.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace reference {

// Same contract as DecodeFrameData.
void DecodeFrameData(vcl::TStream& coded, const vcl::TBitmapInfoHeader& header, bool interlaced,
                     vcl::TGraphic* progress, bool& damaged, std::uint8_t* pixels, int frameBits,
                     bool acceptDamaged);

} // namespace reference
