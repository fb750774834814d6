// A literal, slow rendering of the frame decoder's rules: one code at a time, every string
// walked through the table and its stack, no scratch and no fast path. The yardstick the
// fast decoder is compared with on arbitrary inputs.
#pragma once

#include <cstdint>

#include "codec/PwGIFDecode.h"

namespace reference {

// Same contract as DecodeFrameData.
TDecodeResult DecodeFrameData(vcl::TStream& coded, const TDecodeParams& params,
                              std::uint8_t* pixels);

} // namespace reference
