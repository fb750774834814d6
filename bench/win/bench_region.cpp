// The window outline built from a mask: the fast build (pixels read once, one region call)
// against the pixel-by-pixel build, on the largest skin mask and on a checkerboard, the
// worst case for runs. Run by hand: region_bench [ASSET_DIR].
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench/win/Assets.h"
#include "bench/win/Clock.h"
#include "vcl/Classes.h"
#include "tests/win/RegionReference.h"

using namespace vcl;

namespace {

template <class F>
double MedianSeconds(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double start = bench::Now();
        f();
        t.push_back(bench::Now() - start);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void Measure(const char* name, TBitmap& bitmap) {
    const bool same =
        EqualRgn(BitmapToRegion(bitmap).get(), BitmapToRegionLiteral(bitmap).get()) != FALSE;
    const double tl = MedianSeconds(bitmap.Width() * bitmap.Height() > 40000 ? 1 : 5,
                                    [&] { BitmapToRegionLiteral(bitmap); });
    const double tf = MedianSeconds(51, [&] { BitmapToRegion(bitmap); });
    std::printf("%-28s %dx%d  literal %9.1f us  fast %8.1f us  %6.1fx  %s\n", name, bitmap.Width(),
                bitmap.Height(), tl * 1e6, tf * 1e6, tl / tf,
                same ? "same region" : "REGIONS DIFFER");
}

} // namespace

int main(int argc, char** argv) {
    const std::string assets = bench::AssetDir(argc, argv);
    for (int n = 1; n <= 8; ++n) {
        TBitmap mask;
        mask.LoadFromFile(assets + "/mask" + std::to_string(n) + ".bmp");
        Measure(("mask" + std::to_string(n) + ".bmp").c_str(), mask);
    }
    // Every pixel its own run: 320 x 240, alternating black and white.
    TBitmap board;
    board.SetSize(320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            board.Canvas().SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
    Measure("checkerboard (32-bit)", board);
    board.SetHandleType(TBitmapHandleType::bmDDB);
    Measure("checkerboard (DDB)", board);
    return 0;
}
