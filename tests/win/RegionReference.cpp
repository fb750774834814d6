// The tree's outline built the plain way, pixel by pixel: what the fast build must equal.
#include "tests/win/RegionReference.h"

using namespace vcl;

namespace {
constexpr TColor kWhite = 0xFFFFFF;
} // namespace

// Each white run is cut from a region that starts as the whole bitmap.
TRegionHandle BitmapToRegionLiteral(TBitmap& bitmap) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    TRegionHandle region(CreateRectRgn(0, 0, w, h));
    if (w == 0 || h == 0)
        return region;
    TCanvas& canvas = bitmap.Canvas();
    auto subtract = [&](int x1, int x2, int y) {
        // The right and bottom edges of a region rectangle are exclusive, so y + 1 makes the run
        // one row high.
        TRegionHandle run(CreateRectRgn(x1, y, x2, y + 1));
        CombineRgn(region.get(), region.get(), run.get(), RGN_DIFF);
    };
    for (int y = 0; y < h; ++y) {
        int start = 0;
        TColor colour = canvas.Pixel(0, y);
        for (int x = 1; x < w; ++x) {
            const TColor c = canvas.Pixel(x, y);
            if (c == colour)
                continue;
            if (colour == kWhite)
                subtract(start, x, y);
            start = x;
            colour = c;
        }
        // A run that reaches the right edge meets no colour change. With w = 5 and only columns 3
        // and 4 white, this subtracts 3 to 5.
        if (colour == kWhite)
            subtract(start, w, y);
    }
    return region;
}
