// Byte-level readers for the committed skin files: a walk over a GIF's blocks (for
// what decoders do not report, such as LZW code sizes and block order), a check of
// each frame's LZW code stream, and a reader for the BMP masks.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "skin_compose.h"

namespace skins {

using Bytes = std::vector<std::uint8_t>;

// Opens in binary mode so no byte is translated on the way in. A file that cannot be opened gives
// an empty vector rather than an exception, which the readers below then report through their size
// checks, for example as "short header".
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One image as stored, before any decoding. Delay, flags and transparent index come from the
// graphic control extension and keep their zero defaults when hadControl is false, so test that
// first.
struct RawImage {
    bool hadControl = false; // a graphic control extension right before it
    int controlFlags = 0;    // packed byte of that extension
    int delay = 0, transparentIndex = 0;
    int left = 0, top = 0, width = 0, height = 0;
    bool localTable = false;
    int localTableSize = 0;
    bool interlaced = false;
    int minCodeSize = 0;
    // Codes may straddle sub-block boundaries, so LzwStreamProblem needs this joined form without
    // the length bytes.
    Bytes lzw; // the sub-blocks' data joined
};

// Check error before relying on the rest: after a failure the fields and images read up to that
// point stay filled in.
struct RawGif {
    std::string error; // empty when the walk reached the trailer as the last byte
    std::string signature;
    int width = 0, height = 0;
    bool globalTable = false;
    int globalTableSize = 0;
    int background = 0;
    int loopBlocks = 0;              // NETSCAPE2.0 blocks
    // Stays -1 when there is no loop block, or when the first one does not hold exactly the bytes
    // 1, low, high. A stored count of 0 is therefore distinct from none.
    int loopCount = -1;              // of the first one
    int loopBlockImage = -1;         // images before it
    std::vector<int> commentsBefore; // for each comment: images before it
    std::vector<RawImage> images;
};

// Moves one offset, p, through the file and stops at the first structural error. Pixel data is
// collected but not decoded, and each image is added only once its data has ended properly.
inline RawGif WalkGif(const Bytes& b) {
    RawGif g;
    std::size_t p = 0;
    auto need = [&](std::size_t n) { return p + n <= b.size(); };
    // Little-endian and unchecked: each caller must have established with need() that both bytes
    // exist.
    auto u16 = [&](std::size_t at) { return b[at] | (b[at + 1] << 8); };
    // Reads length-prefixed pieces until a zero length, leaving p just after that terminator.
    // False means the file ended first. Passing null skips the data while still checking its
    // framing.
    auto subBlocks = [&](Bytes* into) {
        for (;;) {
            if (!need(1))
                return false;
            const std::size_t n = b[p++];
            if (n == 0)
                return true;
            if (!need(n))
                return false;
            if (into)
                into->insert(into->end(), b.begin() + static_cast<std::ptrdiff_t>(p),
                             b.begin() + static_cast<std::ptrdiff_t>(p + n));
            p += n;
        }
    };
    // The fixed part is 13 bytes: a 6-byte signature and 7 bytes of logical screen descriptor. All
    // the indexing down to the colour table rests on this check.
    if (!need(13)) {
        g.error = "short header";
        return g;
    }
    g.signature.assign(b.begin(), b.begin() + 6);
    g.width = u16(6);
    g.height = u16(8);
    g.globalTable = (b[10] & 0x80) != 0;
    // The low three bits store the size as a power of two less one, so 0 gives 2 colours and 7
    // gives 256. It is computed even when the table flag is clear, so read it together with
    // globalTable.
    g.globalTableSize = 2 << (b[10] & 7);
    g.background = b[11];
    p = 13;
    // A table cut short is not noticed here. p then lies past the end and the next need(1) fails,
    // so nothing is read out of range.
    if (g.globalTable)
        p += 3 * static_cast<std::size_t>(g.globalTableSize);
    // Holds the latest control extension until an image takes it. Comments and application blocks
    // in between leave it in place, and a second control extension replaces it.
    std::optional<RawImage> pending;
    while (true) {
        if (!need(1)) {
            g.error = "no trailer";
            return g;
        }
        const int kind = b[p++];
        if (kind == 0x3B) {
            // The trailer must be the last byte, since p has already moved past it and has to
            // equal the file size.
            if (p != b.size())
                g.error = "bytes after the trailer";
            return g;
        }
        if (kind == 0x21) {
            if (!need(1)) {
                g.error = "cut extension";
                return g;
            }
            const int label = b[p++];
            if (label == 0xF9) {
                // The six bytes are the length 4, the flags, two delay bytes, the transparent
                // index and the zero terminator. need(6) comes first so that the short circuit
                // guards both index reads.
                if (!need(6) || b[p] != 4 || b[p + 5] != 0) {
                    g.error = "bad graphic control extension";
                    return g;
                }
                RawImage im;
                im.hadControl = true;
                im.controlFlags = b[p + 1];
                im.delay = u16(p + 2);
                im.transparentIndex = b[p + 4];
                pending = im;
                p += 6;
            } else if (label == 0xFF) {
                // Twelve bytes are the length 11 and the 11-character identifier. The
                // application's own data follows as ordinary sub-blocks.
                if (!need(12) || b[p] != 11) {
                    g.error = "bad application extension";
                    return g;
                }
                const std::string id(b.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                     b.begin() + static_cast<std::ptrdiff_t>(p + 12));
                p += 12;
                Bytes data;
                if (!subBlocks(&data)) {
                    g.error = "cut application extension";
                    return g;
                }
                if (id == "NETSCAPE2.0") {
                    // Further loop blocks are counted but do not overwrite the position or loop
                    // count of the first, so duplicates show up in loopBlocks alone.
                    if (++g.loopBlocks == 1) {
                        g.loopBlockImage = static_cast<int>(g.images.size());
                        if (data.size() == 3 && data[0] == 1)
                            g.loopCount = data[1] | (data[2] << 8);
                    }
                }
            } else {
                // Other labels are skipped by their sub-block framing without an error. The number
                // stored for a comment is its position among the images: 0 means before the first.
                if (label == 0xFE)
                    g.commentsBefore.push_back(static_cast<int>(g.images.size()));
                if (!subBlocks(nullptr)) {
                    g.error = "cut extension";
                    return g;
                }
            }
        } else if (kind == 0x2C) {
            if (!need(9)) {
                g.error = "cut image descriptor";
                return g;
            }
            // Starts from the pending control data, or from defaults, then clears it so that one
            // extension cannot apply to two images.
            RawImage im = pending.value_or(RawImage{});
            pending.reset();
            im.left = u16(p);
            im.top = u16(p + 2);
            im.width = u16(p + 4);
            im.height = u16(p + 6);
            im.localTable = (b[p + 8] & 0x80) != 0;
            im.interlaced = (b[p + 8] & 0x40) != 0;
            im.localTableSize = 2 << (b[p + 8] & 7);
            p += 9;
            if (im.localTable)
                p += 3 * static_cast<std::size_t>(im.localTableSize);
            if (!need(1)) {
                g.error = "cut image";
                return g;
            }
            im.minCodeSize = b[p++];
            // On success p is at the next block's first byte, ready for the loop to read its kind.
            if (!subBlocks(&im.lzw)) {
                g.error = "cut image data";
                return g;
            }
            g.images.push_back(std::move(im));
        } else {
            g.error = "unknown block " + std::to_string(kind);
            return g;
        }
    }
}

// Empty if the code stream starts with a clear code, never codes past a full table
// without clearing it, holds exactly `pixels` pixels, ends with the end code right
// after the last one and has nothing after the byte holding the end code.
inline std::string LzwStreamProblem(const Bytes& data, int minCodeSize, std::size_t pixels) {
    // With minCodeSize 8, clear is 256, end is 257, the first free table entry is 258 and codes
    // start 9 bits wide.
    const unsigned clear = 1u << minCodeSize, end = clear + 1;
    std::size_t bitPos = 0;
    // Takes bits from the low end of each byte upwards. A 9-bit clear code of 256 is thus a zero
    // byte followed by a set lowest bit in the next. Nothing is consumed when too few bits remain.
    auto read = [&](int width, unsigned& code) {
        if (bitPos + static_cast<std::size_t>(width) > data.size() * 8)
            return false;
        code = 0;
        for (int i = 0; i < width; ++i, ++bitPos)
            code |= static_cast<unsigned>((data[bitPos / 8] >> (bitPos % 8)) & 1) << i;
        return true;
    };
    // Pixels per table code. Old entries need no reset on a clear code, because only codes below
    // next are looked up and those have been written again by then.
    std::vector<std::size_t> length(4096, 1);
    int width = minCodeSize + 1;
    unsigned next = clear + 2;
    long prev = -1;
    std::size_t count = 0;
    unsigned code = 0;
    if (!read(width, code) || code != clear)
        return "does not start with a clear code";
    for (;;) {
        if (!read(width, code))
            return "no end code";
        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end)
            break;
        // The first code after a clear adds no table entry, since there is no previous string to
        // extend. Only a plain pixel value can be valid here.
        if (prev < 0) {
            if (code >= clear)
                return "first code after a clear is not a pixel";
            count += 1;
            prev = code;
            continue;
        }
        // Clear and end were handled above, so both are still accepted with a full table; any
        // other code is not.
        if (next >= 4096)
            return "codes go on past a full table without a clear code";
        std::size_t len = 0;
        // A code equal to next names the entry about to be made: the previous string plus its own
        // first pixel. With minCodeSize 8, pixel 5 followed by code 258 has len 2, giving three
        // pixels in all.
        if (code < next)
            len = code < clear ? 1 : length[code];
        else if (code == next)
            len =
                (prev < static_cast<long>(clear) ? 1 : length[static_cast<std::size_t>(prev)]) + 1;
        else
            return "code beyond the table";
        length[next] =
            (prev < static_cast<long>(clear) ? 1 : length[static_cast<std::size_t>(prev)]) + 1;
        ++next;
        count += len;
        // Codes widen as soon as the next entry would not fit: after entry 511 is stored, next is
        // 512 and width goes from 9 to 10. It stays at 12 once reached.
        if (next == (1u << width) && width < 12)
            ++width;
        prev = static_cast<long>(code);
        if (count > pixels)
            return "more pixels than the frame holds";
    }
    if (count != pixels)
        return "end code after " + std::to_string(count) + " of " + std::to_string(pixels) +
               " pixels";
    // Rounds up to whole bytes, so unused bits in the last byte are allowed: an end code finishing
    // at bit 17 needs exactly 3 bytes.
    if ((bitPos + 7) / 8 != data.size())
        return "data after the end code";
    return "";
}

struct MaskFile {
    std::string error;
    int bitsPerPixel = 0;
    int colorsUsed = 0;
    std::vector<Rgb> palette;
    // Has 2 or 16 slots according to the bit depth, even if the palette is shorter, so pixels
    // using an index without a palette entry are counted too.
    std::vector<int> indexCount; // how often each palette index occurs
    MaskPicture picture;
};

// A BITMAPFILEHEADER + 40-byte BITMAPINFOHEADER file, uncompressed, bottom-up.
inline MaskFile ReadMask(const Bytes& b) {
    MaskFile m;
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        m.error = "not a BMP file";
        return m;
    }
    if (u32(2) != b.size()) {
        m.error = "file size field differs from the file";
        return m;
    }
    const std::uint32_t offset = u32(10);
    if (u32(14) != 40) {
        m.error = "info header is not 40 bytes";
        return m;
    }
    // Read as signed because a negative height marks a top-down bitmap, which is rejected here.
    const auto width = static_cast<std::int32_t>(u32(18));
    const auto height = static_cast<std::int32_t>(u32(22));
    if (width <= 0 || height <= 0) {
        m.error = "not a bottom-up bitmap with a positive size";
        return m;
    }
    if (u16(26) != 1 || u32(30) != 0) {
        m.error = "planes or compression wrong";
        return m;
    }
    m.bitsPerPixel = static_cast<int>(u16(28));
    if (m.bitsPerPixel != 1 && m.bitsPerPixel != 4) {
        m.error = "not 1 or 4 bits per pixel";
        return m;
    }
    m.colorsUsed = static_cast<int>(u32(46));
    // A stored count of 0 means the full palette for the depth, 2 or 16 entries. The palette must
    // end at or before the pixel offset.
    const int entries = m.colorsUsed ? m.colorsUsed : 1 << m.bitsPerPixel;
    if (entries > (1 << m.bitsPerPixel) || 54 + 4 * static_cast<std::size_t>(entries) > offset) {
        m.error = "palette does not fit";
        return m;
    }
    for (int i = 0; i < entries; ++i) {
        const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
        // Palette entries are stored blue, green, red and an unused byte, hence the reversed
        // order.
        m.palette.push_back(Rgb{b[at + 2], b[at + 1], b[at]});
    }
    // Rows are padded to 4 bytes: 89 pixels at 1 bit take 12 bytes, and 150 pixels at 4 bits take
    // 76.
    const std::size_t stride = ((static_cast<std::size_t>(width) * m.bitsPerPixel + 31) / 32) * 4;
    if (offset + stride * static_cast<std::size_t>(height) > b.size()) {
        m.error = "pixel rows do not fit";
        return m;
    }
    m.indexCount.assign(static_cast<std::size_t>(1 << m.bitsPerPixel), 0);
    m.picture.width = width;
    m.picture.height = height;
    m.picture.shown.assign(static_cast<std::size_t>(width) * height, 0);
    for (int row = 0; row < height; ++row) {
        const std::size_t rowAt = offset + stride * static_cast<std::size_t>(row);
        // The file's first row is the bottom of the picture: with height 162, row 0 becomes y 161.
        const int y = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            int index = 0;
            // The leftmost pixel sits in the highest bits: bit 7 at 1 bit per pixel, the upper
            // half of the byte at 4.
            if (m.bitsPerPixel == 1)
                index = (b[rowAt + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
            else
                index = (b[rowAt + static_cast<std::size_t>(x / 2)] >> (x % 2 ? 0 : 4)) & 15;
            ++m.indexCount[static_cast<std::size_t>(index)];
            // Goes by the palette colour, not the index, so black may be at any position or at
            // several. An index beyond the palette counts as not black.
            const bool black =
                index < entries && m.palette[static_cast<std::size_t>(index)] == Rgb{0, 0, 0};
            m.picture.shown[static_cast<std::size_t>(y) * width + x] = black ? 1 : 0;
        }
    }
    return m;
}

} // namespace skins
