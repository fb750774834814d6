// The window's outline from a mask bitmap: every pixel that is not pure white.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/main.h"
#include "vcl/Bitmap.h"
#include "vcl/GdiObjects.h"

using namespace vcl;

namespace {
constexpr std::uint32_t kWhite = 0xFFFFFF;
} // namespace

namespace {

// Marks the white pixels of rows stored at `bits` bits per pixel (1, 4, 8, 24 or 32), a
// palette bitmap's pixel being its entry's colour.
void MapWhite(const std::uint8_t* rows, std::ptrdiff_t stride, int bits, const RGBQUAD* colours,
              int w, int h, std::vector<std::uint8_t>& white) {
    bool whiteEntry[256] = {};
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i) {
            const RGBQUAD& c = colours[i];
            whiteEntry[i] = c.rgbRed == 0xFF && c.rgbGreen == 0xFF && c.rgbBlue == 0xFF;
        }
    const int step = bits / 8;
    white.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = rows + stride * y;
        std::uint8_t* out = white.data() + static_cast<std::size_t>(y) * w;
        switch (bits) {
        case 1:
            for (int x = 0; x < w; ++x)
                out[x] = whiteEntry[(row[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int x = 0; x < w; ++x)
                out[x] = whiteEntry[(row[x >> 1] >> (x & 1 ? 0 : 4)) & 15];
            break;
        case 8:
            for (int x = 0; x < w; ++x)
                out[x] = whiteEntry[row[x]];
            break;
        default:
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = row + step * x;
                out[x] = (p[0] & p[1] & p[2]) == 0xFF;
            }
        }
    }
}

// Which pixels are white, every pixel read once. A DIB section is read where it lies, with
// its own colour table, sparing a copy of the whole picture at 4 bytes a pixel; any other
// bitmap as 32-bit colours (ReadPixels32). False when the pixels cannot be read.
bool ReadWhiteMap(TBitmap& bitmap, std::vector<std::uint8_t>& white) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    HBITMAP handle = bitmap.Handle();
    if (!handle)
        return false;
    DIBSECTION dib{};
    if (GetObjectW(handle, sizeof(dib), &dib) == sizeof(dib) && dib.dsBm.bmBits &&
        dib.dsBmih.biCompression == BI_RGB && dib.dsBm.bmWidth == w && dib.dsBm.bmHeight == h) {
        const int bits = dib.dsBm.bmBitsPixel;
        if (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32) {
            RGBQUAD colours[256] = {};
            if (bits <= 8 &&
                GetDIBColorTable(bitmap.Canvas().Handle(), 0, 1u << bits, colours) == 0)
                return false;
            GdiFlush();
            const std::ptrdiff_t stride = DibRowStride(w, bits);
            const auto* base = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
            // Bottom-up unless the height was given negative.
            if (dib.dsBmih.biHeight > 0)
                MapWhite(base + stride * (h - 1), -stride, bits, colours, w, h, white);
            else
                MapWhite(base, stride, bits, colours, w, h, white);
            return true;
        }
    }
    const std::vector<std::uint32_t> pixels = ReadPixels32(handle, w, h);
    if (pixels.empty())
        return false;
    MapWhite(reinterpret_cast<const std::uint8_t*>(pixels.data()),
             static_cast<std::ptrdiff_t>(w) * 4, 32, nullptr, w, h, white);
    return true;
}

// One region from rectangles in banded order. Wine 8 unions the rectangles of one
// ExtCreateRegion call one by one, which costs the square of their number (4000 rectangles,
// 8 a band: 43 ms, 8000: 155 ms): the rectangles go in runs of a few bands, and the runs are
// joined pairwise. region_bench shows the cost, and BitmapToRegion's tests in win_app_test
// that the outline is the same.
TRegionHandle RegionFromRects(const std::vector<RECT>& rects, int w, int h) {
    constexpr std::size_t kChunk = 48;
    std::vector<TRegionHandle> parts;
    std::vector<std::uint8_t> data;
    for (std::size_t first = 0; first < rects.size(); first += kChunk) {
        const std::size_t n = std::min(kChunk, rects.size() - first);
        data.assign(sizeof(RGNDATAHEADER) + n * sizeof(RECT), 0);
        auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
        header->dwSize = sizeof(RGNDATAHEADER);
        header->iType = RDH_RECTANGLES;
        header->nCount = static_cast<DWORD>(n);
        header->nRgnSize = static_cast<DWORD>(n * sizeof(RECT));
        header->rcBound = RECT{0, 0, w, h};
        std::memcpy(data.data() + sizeof(RGNDATAHEADER), rects.data() + first, n * sizeof(RECT));
        TRegionHandle part(ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                                           reinterpret_cast<const RGNDATA*>(data.data())));
        if (!part) {
            part.reset(CreateRectRgn(0, 0, 0, 0));
            for (std::size_t i = first; i < first + n; ++i) {
                TRegionHandle one(
                    CreateRectRgn(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom));
                CombineRgn(part.get(), part.get(), one.get(), RGN_OR);
            }
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty())
        return TRegionHandle(CreateRectRgn(0, 0, 0, 0));
    while (parts.size() > 1) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < parts.size(); i += 2) {
            if (i + 1 < parts.size()) {
                CombineRgn(parts[i].get(), parts[i].get(), parts[i + 1].get(), RGN_OR);
                parts[i + 1].reset();
            }
            parts[kept++] = std::move(parts[i]);
        }
        parts.resize(kept);
    }
    return std::move(parts[0]);
}

} // namespace

TRegionHandle BitmapToRegion(TBitmap& bitmap) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (w <= 0 || h <= 0)
        return TRegionHandle(CreateRectRgn(0, 0, w < 0 ? 0 : w, h < 0 ? 0 : h));
    std::vector<std::uint8_t> white;
    // Pixels that cannot be read are not white: they stay, as the pixel-by-pixel build
    // keeps them.
    if (!ReadWhiteMap(bitmap, white))
        return TRegionHandle(CreateRectRgn(0, 0, w, h));

    // The non-white runs of each row; rows with the same runs as the row above widen that
    // band, so the rectangles come out in the banded order regions keep.
    std::vector<RECT> rects;
    std::size_t bandStart = 0;
    std::vector<std::pair<int, int>> previous, runs;
    for (int y = 0; y < h; ++y) {
        runs.clear();
        const std::uint8_t* row = white.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w;) {
            if (row[x]) {
                ++x;
                continue;
            }
            const int x1 = x;
            while (x < w && !row[x])
                ++x;
            runs.emplace_back(x1, x);
        }
        if (y > 0 && !runs.empty() && runs == previous) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].bottom = y + 1;
            continue;
        }
        bandStart = rects.size();
        for (const auto& [x1, x2] : runs)
            rects.push_back(RECT{x1, y, x2, y + 1});
        previous.swap(runs);
    }
    return RegionFromRects(rects, w, h);
}

TRegionHandle StretchedMaskRegion(TBitmap& mask, int width, int height) {
    if (width == mask.Width() && height == mask.Height())
        return BitmapToRegion(mask);
    if (width <= 0 || height <= 0 || mask.Empty())
        return TRegionHandle(CreateRectRgn(0, 0, 0, 0));
    // The mask goes through the same stretched draw as the animator's picture, onto a
    // colour bitmap with the picture's stretch mode: each pixel takes the colour of exactly
    // one mask pixel, the one the picture's pixel there comes from.
    TBitmap stretched;
    stretched.SetSize(width, height);
    TCanvas& canvas = stretched.Canvas();
    SetStretchBltMode(canvas.Handle(), COLORONCOLOR);
    canvas.StretchDraw(Rect(0, 0, width, height), mask);
    return BitmapToRegion(stretched);
}
