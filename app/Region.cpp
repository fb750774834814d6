// The window's outline from a mask bitmap: every pixel that is not pure white.
#include <cstring>
#include <utility>
#include <vector>

#include "app/main.h"
#include "vcl/GdiObjects.h"

using namespace vcl;

namespace {
constexpr std::uint32_t kWhite = 0xFFFFFF;
} // namespace

HRGN BitmapToRegionLiteral(TBitmap& bitmap) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    HRGN region = CreateRectRgn(0, 0, w, h);
    if (w == 0 || h == 0)
        return region;
    TCanvas& canvas = bitmap.Canvas();
    auto subtract = [&](int x1, int x2, int y) {
        HRGN run = CreateRectRgn(x1, y, x2, y + 1);
        CombineRgn(region, region, run, RGN_DIFF);
        DeleteObject(run);
    };
    for (int y = 0; y < h; ++y) {
        int start = 0;
        TColor colour = canvas.Pixel(0, y);
        for (int x = 1; x < w; ++x) {
            const TColor c = canvas.Pixel(x, y);
            if (c == colour)
                continue;
            if (colour == static_cast<TColor>(kWhite))
                subtract(start, x, y);
            start = x;
            colour = c;
        }
        if (colour == static_cast<TColor>(kWhite))
            subtract(start, w, y);
    }
    return region;
}

HRGN BitmapToRegion(TBitmap& bitmap) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (w <= 0 || h <= 0)
        return CreateRectRgn(0, 0, w < 0 ? 0 : w, h < 0 ? 0 : h);

    // Every pixel once, as 32-bit colours (a palette bitmap's pixel becomes its entry's
    // colour), rows top-down.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    int rows = 0;
    {
        TScreenDC screen;
        HBITMAP handle = bitmap.Handle();
        if (handle && screen.get())
            rows = GetDIBits(screen.get(), handle, 0, static_cast<UINT>(h), pixels.data(), &info,
                             DIB_RGB_COLORS);
    }
    // Pixels that cannot be read are not white: they stay, as the pixel-by-pixel build
    // keeps them.
    if (rows != h)
        return CreateRectRgn(0, 0, w, h);

    // The non-white runs of each row; rows with the same runs as the row above widen that
    // band, so the rectangles come out in the banded order regions keep.
    std::vector<RECT> rects;
    std::size_t bandStart = 0; // first rectangle of the band the last row belongs to
    std::vector<std::pair<int, int>> previous, runs;
    for (int y = 0; y < h; ++y) {
        runs.clear();
        const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w;) {
            if ((row[x] & kWhite) == kWhite) {
                ++x;
                continue;
            }
            const int x1 = x;
            while (x < w && (row[x] & kWhite) != kWhite)
                ++x;
            runs.emplace_back(x1, x);
        }
        if (y > 0 && runs == previous && !runs.empty()) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].bottom = y + 1;
            continue;
        }
        bandStart = rects.size();
        for (const auto& [x1, x2] : runs)
            rects.push_back(RECT{x1, y, x2, y + 1});
        previous.swap(runs);
    }
    if (rects.empty())
        return CreateRectRgn(0, 0, 0, 0);

    std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(rects.size());
    header->nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    header->rcBound = RECT{0, 0, w, h};
    std::memcpy(data.data() + sizeof(RGNDATAHEADER), rects.data(), rects.size() * sizeof(RECT));
    HRGN region = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                                  reinterpret_cast<const RGNDATA*>(data.data()));
    if (region)
        return region;
    // A region too large for one call: union the bands instead.
    region = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& r : rects) {
        HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
    }
    return region;
}
