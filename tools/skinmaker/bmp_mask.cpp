/*
 * Writes an outline mask as an uncompressed palette bitmap: file header, info header, grey
 * palette, then padded rows from the bottom up. EncodeMaskBmp works out the sizes first because
 * the headers state them ahead of the pixels.
 */
#include "bmp_mask.h"

#include <stdexcept>

namespace skinmaker {

namespace {

void PutU16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half first, which together with PutU16 gives the little-endian order BMP requires.
void PutU32(Bytes& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

} // namespace

Bytes EncodeMaskBmp(const Mask& mask, int bitsPerPixel) {
    if (bitsPerPixel != 1 && bitsPerPixel != 4)
        throw std::invalid_argument("mask: 1 or 4 bits per pixel");
    const unsigned colors = 1u << bitsPerPixel;
    const std::uint8_t black = 0;
    const std::uint8_t white = static_cast<std::uint8_t>(colors - 1);
    // Rows are padded to whole 32-bit words: 89 pixels at 1 bit need 3 words, so 12 bytes; 150
    // pixels at 4 bits need 19 words, so 76 bytes.
    const std::uint32_t stride =
        ((static_cast<std::uint32_t>(mask.width) * bitsPerPixel + 31) / 32) * 4;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(mask.height);
    // Pixels start after both headers and the 4-byte palette entries: byte 62 for 2 colours, 118
    // for 16.
    const std::uint32_t offset = 14 + 40 + 4 * colors;

    Bytes out;
    out.push_back('B');
    out.push_back('M');
    PutU32(out, offset + imageSize);
    PutU32(out, 0);
    PutU32(out, offset);

    PutU32(out, 40);
    PutU32(out, static_cast<std::uint32_t>(mask.width));
    PutU32(out, static_cast<std::uint32_t>(mask.height)); // positive: bottom-up
    PutU16(out, 1);
    PutU16(out, static_cast<unsigned>(bitsPerPixel));
    PutU32(out, 0); // BI_RGB
    PutU32(out, imageSize);
    PutU32(out, 2835); // 72 dpi
    PutU32(out, 2835);
    PutU32(out, colors);
    PutU32(out, 0);

    for (unsigned i = 0; i < colors; ++i) {
        // Spreads the entries evenly from 0 to 255; with 16 colours the step is 17.
        const auto grey = static_cast<std::uint8_t>(i * 255 / (colors - 1));
        out.insert(out.end(), {grey, grey, grey, 0});
    }

    for (int y = mask.height - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < mask.width; ++x) {
            const std::uint8_t v = mask.At(x, y) ? black : white;
            // The leftmost pixel goes into the highest bits: x = 0 is bit 7 at 1 bit per pixel, or
            // the upper nibble at 4.
            if (bitsPerPixel == 1)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(v << (7 - x % 8));
            else
                row[static_cast<std::size_t>(x / 2)] |=
                    static_cast<std::uint8_t>(v << (x % 2 ? 0 : 4));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace skinmaker
