// A PNG writer for straight-alpha RGBA pictures: one IDAT of a zlib stream compressed with
// deflate's fixed codes and a greedy LZ77 search. No choice depends on anything but the
// pixels, so the same picture always gives the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "gif_encoder.h"

namespace skinmaker {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<Rgba> px; // row-major, top row first

    const Rgba& At(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

// A zlib stream (RFC 1950) of one final deflate block with the fixed codes (RFC 1951).
Bytes ZlibCompress(const Bytes& data);

// The CRC of PNG chunks (and of zip and gzip).
std::uint32_t Crc32(const Bytes& data);

// 8-bit RGBA, not interlaced, every row unfiltered.
Bytes EncodePng(const RgbaImage& image);

} // namespace skinmaker
