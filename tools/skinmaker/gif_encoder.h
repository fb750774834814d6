// A GIF89a writer: container blocks and a variable-width LZW encoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skinmaker {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using ColorTable = std::array<Rgb, 256>;

struct GifImage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // row-major, width * height, in display order
    int delay = 0;                    // 1/100 s
    int disposal = 0;
    int transparent = -1; // -1: no transparent flag
    bool interlaced = false;
    std::optional<ColorTable> localTable;
};

struct GifAnimation {
    int width = 0, height = 0;
    std::optional<ColorTable> globalTable;
    int background = 0;
    std::optional<std::string> comment; // written before the first image
    std::vector<GifImage> images;
};

// LZW-compresses 8-bit pixels (minimum code size 8): a clear code first, a clear code
// whenever the code table fills, the end code right after the last pixel. Returns the
// packed code stream without sub-block framing.
Bytes LzwEncode(const std::vector<std::uint8_t>& pixels);

// The whole file: header, screen, tables, a NETSCAPE2.0 loop forever, frames, trailer.
Bytes EncodeGif(const GifAnimation& gif);

} // namespace skinmaker
