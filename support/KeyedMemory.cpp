// The keyed stretched drawing in memory. Through masks it costs four work DCs, four bitmaps
// and seven block transfers per draw: under Wine 8, 160-430 us a skin's frame against 7-26 us
// here (animator_bench), far more than the rest of an animation tick. Where the destination
// is a 32-bit DIB section and the source's pixels can be read as GDI would convert them, the
// same result is computed straight on the pixels: every destination pixel takes the source
// pixel that StretchBlt's nearest-pixel mapping gives it, unless that one has the key colour;
// everything in the rectangle loses its top byte, as the masks' AND and OR with black and
// white leave it. Anything else (palette devices, monochrome sources, shrinking, clip regions
// other than one rectangle, transformed DCs) stays with the masks.
// KeyedInMemory.SamePixelsAsThroughMasks (win_keyed_memory_test) holds both to the same pixels.
#include "support/KeyedMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace support::detail {

namespace {

// Pixels of a bitmap as rows, whatever the order they are stored in.
struct TPixelRows {
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool bottomUp = true;
    int bitCount = 0;

    const std::uint8_t* Row(int y) const { return bits + (bottomUp ? height - 1 - y : y) * stride; }
};

// The 32-bit true-colour DIB section selected into dc, with nothing between the DC's
// logical coordinates and its pixels but an offset.
bool TrueColorTarget(HDC dc, TPixelRows& rows, POINT& offset) {
    if (GetObjectType(dc) != OBJ_MEMDC || GetMapMode(dc) != MM_TEXT ||
        GetGraphicsMode(dc) != GM_COMPATIBLE || GetLayout(dc) != 0 ||
        (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE))
        return false;
    DIBSECTION section{};
    if (GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof section, &section) != sizeof section)
        return false;
    if (!section.dsBm.bmBits || section.dsBmih.biBitCount != 32 ||
        section.dsBmih.biCompression != BI_RGB || section.dsBm.bmWidth <= 0 ||
        section.dsBm.bmHeight <= 0)
        return false;
    rows.bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
    rows.width = section.dsBm.bmWidth;
    rows.height = section.dsBm.bmHeight;
    rows.stride = section.dsBm.bmWidthBytes;
    rows.bitCount = 32; // the row order is found later: the header does not tell it
    POINT viewport, window;
    GetViewportOrgEx(dc, &viewport);
    GetWindowOrgEx(dc, &window);
    offset = POINT{viewport.x - window.x, viewport.y - window.y};
    return true;
}

// The bitmap's image as rows.
bool ImageRows(vcl::TBitmap& bitmap, TPixelRows& rows) {
    const std::vector<std::uint8_t>& bits = bitmap.Bits();
    rows.bits = bits.data();
    rows.width = bitmap.Width();
    rows.height = bitmap.Height();
    rows.bitCount = bitmap.BitCount();
    rows.stride = static_cast<std::ptrdiff_t>(vcl::DibRowStride(rows.width, rows.bitCount));
    rows.bottomUp = true;
    if (static_cast<std::int64_t>(bits.size()) < rows.stride * rows.height)
        return false;
    return rows.bits && (rows.bitCount == 4 || rows.bitCount == 8 || rows.bitCount == 32);
}

// The source's pixels as the copy into a 32-bit work bitmap sees them. A DIB section is read
// where it lies; a device bitmap of 32 bits holds exactly the bitmap's image, its colour
// table resolved, so the image is read instead.
bool ReadableSource(vcl::TBitmap& bitmap, HDC dc, TPixelRows& rows) {
    if (!dc) {
        if (bitmap.HandleAllocated() || (bitmap.HandleType() == vcl::TBitmapHandleType::bmDDB &&
                                         vcl::ScreenBitsPerPixel() != 32))
            return false;
        return ImageRows(bitmap, rows);
    }
    if (GetMapMode(dc) != MM_TEXT || GetGraphicsMode(dc) != GM_COMPATIBLE || GetLayout(dc) != 0)
        return false;
    POINT viewport, window;
    GetViewportOrgEx(dc, &viewport);
    GetWindowOrgEx(dc, &window);
    if (viewport.x != window.x || viewport.y != window.y)
        return false;
    HBITMAP handle = bitmap.Handle();
    if (!handle)
        return false;
    DIBSECTION section{};
    const int got = GetObjectW(handle, sizeof section, &section);
    if (got == sizeof section && section.dsBm.bmBits) {
        if (section.dsBmih.biCompression != BI_RGB)
            return false;
        rows.bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
        rows.width = section.dsBm.bmWidth;
        rows.height = section.dsBm.bmHeight;
        rows.stride = section.dsBm.bmWidthBytes;
        rows.bottomUp = true; // a bitmap's own DIB sections keep the image's row order
        rows.bitCount = section.dsBmih.biBitCount;
    } else {
        if (got < static_cast<int>(sizeof(BITMAP)) || section.dsBm.bmBitsPixel != 32 ||
            section.dsBm.bmPlanes != 1)
            return false;
        return ImageRows(bitmap, rows);
    }
    return rows.bits && (rows.bitCount == 4 || rows.bitCount == 8 || rows.bitCount == 32);
}

// The nearest-pixel mapping of StretchBlt when enlarging: destination index i of length
// dst takes source index (2i + 1) * src / (2 * dst), rounding half down.
void MapAxis(std::vector<int>& map, int first, int count, int from, int src, int dst) {
    map.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const std::int64_t i = first + k;
        map[static_cast<std::size_t>(k)] =
            from + static_cast<int>(((2 * i + 1) * src - 1) / (2 * static_cast<std::int64_t>(dst)));
    }
}

constexpr std::uint32_t RgbMask = 0x00FFFFFF;

// Whether the target's rows are stored bottom-up. The section's header reports a positive
// height either way, so one pixel of the visible part, (x, y) in logical and (x + dx, y + dy)
// in device coordinates, is changed in memory for a moment and read back through the DC.
// False in found when it could not be told.
bool StoredBottomUp(HDC dc, const TPixelRows& target, int x, int y, int dx, int dy, bool& found) {
    auto* bits = const_cast<std::uint8_t*>(target.bits);
    auto* probe =
        reinterpret_cast<std::uint32_t*>(bits + (target.height - 1 - (y + dy)) * target.stride) +
        (x + dx);
    const std::uint32_t kept = *probe;
    const std::uint32_t marked = kept ^ RgbMask;
    GdiFlush();
    *probe = marked;
    const COLORREF seen = GetPixel(dc, x, y);
    *probe = kept;
    found = seen != CLR_INVALID;
    return seen == RGB((marked >> 16) & 0xFF, (marked >> 8) & 0xFF, marked & 0xFF);
}

} // namespace

bool KeyedStretchInMemory(HDC dstDC, int dstX, int dstY, int dstW, int dstH, vcl::TBitmap& bitmap,
                          HDC srcDC, int srcX, int srcY, int srcW, int srcH, vcl::TColor keyRgb) {
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0 || dstW < srcW || dstH < srcH ||
        (keyRgb & ~static_cast<vcl::TColor>(RgbMask)) != 0)
        return false;
    TPixelRows target, source;
    POINT offset;
    if (!TrueColorTarget(dstDC, target, offset) || !ReadableSource(bitmap, srcDC, source))
        return false;
    if (source.bits == target.bits || srcX < 0 || srcY < 0 || srcX + srcW > source.width ||
        srcY + srcH > source.height)
        return false;

    // The part of the destination rectangle that lands inside the bitmap and the clip box.
    RECT clip;
    const int clipKind = GetClipBox(dstDC, &clip);
    if (clipKind != SIMPLEREGION)
        return false;
    const int dx = static_cast<int>(offset.x);
    const int dy = static_cast<int>(offset.y);
    const int left = std::max({dstX, static_cast<int>(clip.left), -dx});
    const int top = std::max({dstY, static_cast<int>(clip.top), -dy});
    const int right = std::min({dstX + dstW, static_cast<int>(clip.right), target.width - dx});
    const int bottom = std::min({dstY + dstH, static_cast<int>(clip.bottom), target.height - dy});

    // Each source colour as a 32-bit pixel, and whether it is the key.
    const std::uint32_t key = static_cast<std::uint32_t>(
        ((keyRgb & 0xFF) << 16) | (keyRgb & 0xFF00) | ((keyRgb >> 16) & 0xFF));
    // A pixel becomes (out & keep[index]) | table[index]: the key keeps what is there and
    // adds nothing, any other colour replaces it. No branch per pixel.
    std::uint32_t table[256] = {};
    std::uint32_t keep[256] = {};
    if (source.bitCount <= 8) {
        const std::vector<vcl::TRGBQuad>& colors = bitmap.PaletteEntries();
        const std::size_t n =
            std::min<std::size_t>(colors.size(), std::size_t{1} << source.bitCount);
        for (std::size_t i = 0; i < (std::size_t{1} << source.bitCount); ++i) {
            const vcl::TRGBQuad q = i < n ? colors[i] : vcl::TRGBQuad{};
            table[i] = (std::uint32_t{q.red} << 16) | (std::uint32_t{q.green} << 8) | q.blue;
            if (table[i] == key) {
                table[i] = 0;
                keep[i] = RgbMask;
            }
        }
    }
    if (left >= right || top >= bottom)
        return true; // nothing of it can be seen: the masks would not change a pixel either

    // The middle row is the same in either order; any other tells them apart.
    int probeY = top;
    if (target.height - 1 - (top + dy) == top + dy && top + 1 < bottom)
        ++probeY;
    bool found = false;
    target.bottomUp = StoredBottomUp(dstDC, target, left, probeY, dx, dy, found);
    if (!found)
        return false;

    std::vector<int> columns, sourceRows;
    MapAxis(columns, left - dstX, right - left, srcX, srcW, dstW);
    MapAxis(sourceRows, top - dstY, bottom - top, srcY, srcH, dstH);

    GdiFlush(); // whatever GDI still has to draw on either side lands first
    const int width = right - left;
    const bool sameWidth = dstW == srcW;
    for (int y = top; y < bottom; ++y) {
        auto* out =
            reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(target.Row(y + dy))) +
            (left + dx);
        const std::uint8_t* in = source.Row(sourceRows[static_cast<std::size_t>(y - top)]);
        switch (source.bitCount) {
        case 32: {
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(in);
            for (int k = 0; k < width; ++k) {
                // The mask compares all 32 bits: a key colour with a top byte stays.
                const std::uint32_t p = pixels[columns[static_cast<std::size_t>(k)]];
                out[k] = p == key ? out[k] & RgbMask : p & RgbMask;
            }
            break;
        }
        case 8:
            if (sameWidth) {
                // At its own width (the usual frame) the source row is read straight along.
                const std::uint8_t* from = in + columns[0];
                for (int k = 0; k < width; ++k) {
                    const std::uint8_t index = from[k];
                    out[k] = (out[k] & keep[index]) | table[index];
                }
                break;
            }
            for (int k = 0; k < width; ++k) {
                const std::uint8_t index = in[columns[static_cast<std::size_t>(k)]];
                out[k] = (out[k] & keep[index]) | table[index];
            }
            break;
        default: // 4 bits: the high nibble is the left pixel
            for (int k = 0; k < width; ++k) {
                const int x = columns[static_cast<std::size_t>(k)];
                const int index = (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
                out[k] = (out[k] & keep[index]) | table[index];
            }
            break;
        }
    }
    return true;
}

} // namespace support::detail
