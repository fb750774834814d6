// Keyed stretched drawing: which pixels are left out, the key colour rules, size defaults,
// the bitmap canvas's lock and notification, and no GDI object left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/KeyedDrawing.h"
#include "tests/win/DrawingFixtures.h"
#include "vcl/Colors.h"
#include "vcl/GdiObjects.h"

using namespace drawing;
using vcl::TBitmap;
using vcl::TColor;

namespace {

// Draws tiny colour pictures through the keyed drawing functions and compares the result with
// grids worked out by hand. In the usual path LoadColors or Load fills the source bitmap, Fill
// paints the destination grey, one draw call runs, and Read's grid is set against the expected
// picture that Placed lays on the grey background. A left-out pixel therefore shows as Grey. Other
// tests hook OnChanging to look at the source canvas in mid-draw, and the last one repeats the
// draw 70000 times to expose leaked GDI objects.
constexpr TColor K = Magenta;

// A grey destination picture, 8 x 6.
class Keyed : public ::testing::Test {
protected:
    static constexpr int W = 8, H = 6;
    void SetUp() override { Fill(dest, W, H, Grey); }
    Grid Background() const { return Uniform(W, H, Grey); }

    TBitmap dest;
    TBitmap source;
};

TEST(PaletteRgbOf, IsTheRgbWithThePaletteRelativeFlag) {
    EXPECT_EQ(PaletteRgbOf(Red), Red | 0x02000000);
    EXPECT_EQ(PaletteRgbOf(Red | 0x02000000), Red | 0x02000000);
    EXPECT_EQ(PaletteRgbOf(vcl::clWindow),
              static_cast<TColor>(::GetSysColor(COLOR_WINDOW)) | 0x02000000);
}

// A 3 x 2 picture drawn as 6 x 4 turns each source pixel into a 2 x 2 block. The key at column 1
// of the first row thus leaves columns 3 and 4 of rows 1 and 2 grey, counting the offset (1, 1).
TEST_F(Keyed, StretchedTwiceAKeyPixelLeavesATwoByTwoHole) {
    const Grid picture = {{Red, K, Green}, {Blue, Red, K}};
    LoadColors(source, picture);
    for (auto type : {vcl::TBitmapHandleType::bmDIB, vcl::TBitmapHandleType::bmDDB}) {
        SCOPED_TRACE(type == vcl::TBitmapHandleType::bmDIB ? "bmDIB" : "bmDDB");
        source.SetHandleType(type);
        // Without this refill the second pass would start on the first pass's picture and succeed
        // even if it drew nothing.
        Fill(dest, W, H, Grey);
        DrawBitmapKeyed(dest.Canvas(), source, K, 1, 1, 6, 4);
        const Grid drawn = {{Red, Red, Grey, Grey, Green, Green},
                            {Red, Red, Grey, Grey, Green, Green},
                            {Blue, Blue, Red, Red, Grey, Grey},
                            {Blue, Blue, Red, Red, Grey, Grey}};
        EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), drawn, 1, 1)));
    }
}

TEST_F(Keyed, KeyedBlitOnPlainDeviceContexts) {
    LoadColors(source, {{K, Red}, {Green, K}});
    HDC src = source.Canvas().Handle();
    HDC dst = dest.Canvas().Handle();
    KeyedStretchBlit(dst, 2, 0, 4, 4, src, 0, 0, 2, 2, nullptr, K);
    const Grid drawn = {{Grey, Grey, Red, Red},
                        {Grey, Grey, Red, Red},
                        {Green, Green, Grey, Grey},
                        {Green, Green, Grey, Grey}};
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), drawn, 2, 0)));
    // The destination DC is left as it was found.
    EXPECT_EQ(::GetBkColor(dst), RGB(255, 255, 255));
    EXPECT_EQ(::GetCurrentObject(dst, OBJ_BITMAP), dest.Handle());
}

TEST_F(Keyed, KeyColourRules) {
    const Grid picture = {{Red, K}, {Blue, Green}};
    const TColor windowColour = static_cast<TColor>(::GetSysColor(COLOR_WINDOW));
    struct Case {
        const char* name;
        Grid picture;
        TColor key;
        Grid expected;
    };
    // clDefault takes the key from the bitmap itself: the bottom-left pixel here is Blue, so Blue
    // goes and the K pixel is drawn like the others.
    const Case cases[] = {
        {"a colour", picture, K, {{Red, Grey}, {Blue, Green}}},
        {"clDefault: bottom-left", picture, vcl::clDefault, {{Red, K}, {Grey, Green}}},
        {"palette-relative colour", picture, K | 0x02000000, {{Red, Grey}, {Blue, Green}}},
        {"system colour", {{windowColour, Red}}, vcl::clWindow, {{Grey, Red}}},
        {"clNone: nothing left out", picture, vcl::clNone, picture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(dest, W, H, Grey);
        LoadColors(source, c.picture);
        DrawBitmapKeyed(dest.Canvas(), source, c.key);
        EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), c.expected, 0, 0)));
    }
}

TEST_F(Keyed, NoKeyIsAPlainCopyWithTheCanvasCopyMode) {
    LoadColors(source, {{Red, K}});
    // An inverting copy mode makes it visible that clNone takes a route that obeys CopyMode: a
    // fixed SRCCOPY would give Red and K unchanged.
    dest.Canvas().SetCopyMode(vcl::cmNotSrcCopy);
    DrawBitmapKeyed(dest.Canvas(), source, vcl::clNone, 0, 0, 4, 1);
    const TColor r = Red ^ 0xFFFFFF, k = K ^ 0xFFFFFF;
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), {{r, r, k, k}}, 0, 0)));
}

// A monochrome bitmap leaves the key out when it is one of the two colours the bitmap shows
// (a DIB section its table's, a device bitmap black and white), and white otherwise.
TEST_F(Keyed, MonochromeBitmapLeavesOutTheKeyWhenItShowsIt) {
    // These are table indices, not colours. The bottom-left one is 1, so clDefault picks White
    // from blackWhite and Blue from greenBlue.
    const Grid indices = {{0, 1, 1}, {1, 0, 1}};
    const std::vector<TColor> blackWhite = {Black, White}, greenBlue = {Green, Blue};
    const Grid whiteOut = {{Black, Grey, Grey}, {Grey, Black, Grey}};
    const Grid blackOut = {{Grey, White, White}, {White, Grey, White}};
    const Grid greenOut = {{Grey, Blue, Blue}, {Blue, Grey, Blue}};
    const Grid blueOut = {{Green, Grey, Grey}, {Grey, Green, Grey}};
    // K is not in the green and blue table, so white stands in for it; as white is not there
    // either, both colours are drawn.
    const Grid nothingOut = {{Green, Blue, Blue}, {Blue, Green, Blue}};
    struct Case {
        const char* name;
        std::vector<TColor> table;
        vcl::TBitmapHandleType type;
        TColor key;
        Grid drawn;
    };
    const auto dib = vcl::TBitmapHandleType::bmDIB, ddb = vcl::TBitmapHandleType::bmDDB;
    const Case cases[] = {
        {"black and white, key white", blackWhite, dib, White, whiteOut},
        {"black and white, key black", blackWhite, dib, Black, blackOut},
        {"black and white, a key it lacks: white", blackWhite, dib, K, whiteOut},
        {"black and white, clDefault: bottom-left white", blackWhite, dib, vcl::clDefault,
         whiteOut},
        {"two colours, key the first", greenBlue, dib, Green, greenOut},
        {"two colours, key the second", greenBlue, dib, Blue, blueOut},
        {"two colours, palette-relative key", greenBlue, dib, Blue | 0x02000000, blueOut},
        {"two colours, clDefault: bottom-left blue", greenBlue, dib, vcl::clDefault, blueOut},
        {"two colours, a key they lack: white, not there", greenBlue, dib, K, nothingOut},
        {"device bitmap, key black", blackWhite, ddb, Black, blackOut},
        {"device bitmap, a key it lacks: white", blackWhite, ddb, K, whiteOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(source, BmpImage(indices, 1, c.table));
        source.SetHandleType(c.type);
        // A conversion that raised the colour depth would send the case down another path than the
        // one under test, hence the stop here.
        ASSERT_TRUE(source.Monochrome());
        Fill(dest, W, H, Grey);
        // HALFTONE plays the part of a mode chosen by the caller. It differs from the COLORONCOLOR
        // seen after the colour draw at the end, and the monochrome draw has to leave it in place.
        HDC dc = dest.Canvas().Handle();
        ::SetStretchBltMode(dc, HALFTONE);
        DrawBitmapKeyed(dest.Canvas(), source, c.key, 0, 0, 6, 4);
        EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), Scaled(c.drawn, 2), 0, 0)));
        EXPECT_EQ(::GetStretchBltMode(dc), HALFTONE) << "stretch mode changed";
    }
    // A colour bitmap behaves differently: the canvas still had HALFTONE from the last case, and
    // the draw leaves COLORONCOLOR behind.
    LoadColors(source, {{Red}});
    DrawBitmapKeyed(dest.Canvas(), source, K);
    EXPECT_EQ(::GetStretchBltMode(dest.Canvas().Handle()), COLORONCOLOR);
}

TEST_F(Keyed, SizesOfZeroOrLessTakeTheBitmapsOwn) {
    const Grid picture = {{Red, Green, Blue}, {Green, Blue, Red}};
    LoadColors(source, picture);
    struct Case {
        const char* name;
        int dstW, dstH, srcX, srcY, srcW, srcH;
        Grid expected;
    };
    // One source size of zero or less discards the other source values too. Width 0 with origin
    // (2, 1) and height 5 still gives the full 3 x 2 picture; height -3 does the same although the
    // width of 2 is valid.
    const Case cases[] = {
        {"destination 0 x -1", 0, -1, 0, 0, 3, 2, picture},
        {"source width 0: the whole bitmap, whatever its origin", 3, 2, 2, 1, 0, 5, picture},
        {"source height -3", 6, 4, 1, 1, 2, -3, Scaled(picture, 2)},
        {"a part of the source",
         4,
         2,
         1,
         0,
         2,
         2,
         {{Green, Green, Blue, Blue}, {Blue, Blue, Red, Red}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(dest, W, H, Grey);
        DrawBitmapKeyed(dest.Canvas(), source, K, 1, 1, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW,
                        c.srcH);
        EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), c.expected, 1, 1)));
    }
    Fill(dest, W, H, Grey);
    DrawBitmapRectKeyed(dest.Canvas(), 0, 0, 4, 2, vcl::Rect(1, 0, 3, 2), source, K);
    EXPECT_TRUE(
        SameGrid(Read(dest),
                 Placed(Background(), {{Green, Green, Blue, Blue}, {Blue, Blue, Red, Red}}, 0, 0)));
}

TEST_F(Keyed, SourceWithoutTheKeyEqualsAPlainStretchedCopy) {
    const Grid picture = {{Red, Green, Blue}, {Blue, Grey, Red}};
    LoadColors(source, picture);
    struct Size {
        int w, h;
    };
    // At 7 x 5 and 8 x 3 the picture does not scale by whole numbers, so which source pixel fills
    // which column is up to the stretch. The plain copy serves as the expected result, and the
    // keyed draw has to pick the same pixels.
    for (Size s : {Size{3, 2}, Size{6, 4}, Size{7, 5}, Size{8, 3}}) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        // White rather than the usual grey, since the picture itself contains Grey and a grey
        // pixel wrongly left out would not show otherwise.
        Fill(dest, W, H, White);
        DrawBitmapKeyed(dest.Canvas(), source, K, 0, 0, s.w, s.h);
        const Grid keyed = Read(dest);
        Fill(dest, W, H, White);
        DrawBitmapKeyed(dest.Canvas(), source, vcl::clNone, 0, 0, s.w, s.h);
        EXPECT_TRUE(SameGrid(keyed, Read(dest)));
    }
}

TEST_F(Keyed, PalettisedBitmapIsKeyedByColour) {
    // Two entries of the key colour: every pixel of that colour goes, whatever its index.
    Load(source, BmpImage({{0, 1, 2}, {3, 1, 0}}, 8, {Red, K, Green, K}));
    // Indices 1 and 3 both mean K here, so comparing against a single index would leave one of the
    // key pixels drawn.
    source.SetHandleType(vcl::TBitmapHandleType::bmDDB);
    HDC dc = dest.Canvas().Handle();
    HGDIOBJ paletteBefore = ::GetCurrentObject(dc, OBJ_PAL);
    DrawBitmapKeyed(dest.Canvas(), source, K, 0, 0, 6, 4);
    const Grid drawn = Scaled({{Red, Grey, Green}, {Grey, Grey, Red}}, 2);
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), drawn, 0, 0)));
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_PAL), paletteBefore);
}

TEST_F(Keyed, BitmapCanvasIsLockedAndQuietWhileItIsRead) {
    LoadColors(source, {{Red, K}});
    vcl::TCanvas& bitmapCanvas = source.Canvas();
    int bitmapChanges = 0;
    bitmapCanvas.OnChanging = [&](vcl::TObject*) { ++bitmapChanges; };
    int destChanges = 0;
    int lockedDuringDraw = 0;
    // This handler runs inside the draw call, which gives the test a view of the source canvas
    // while it is being read. Changes announced outside the lock are counted but not examined.
    dest.Canvas().OnChanging = [&](vcl::TObject*) {
        ++destChanges;
        if (bitmapCanvas.LockCount() > 0) {
            ++lockedDuringDraw;
            EXPECT_FALSE(bitmapCanvas.OnChanging) << "notification still on under the lock";
        }
    };
    for (TColor key : {K, vcl::clNone, vcl::clDefault}) {
        DrawBitmapKeyed(dest.Canvas(), source, key);
        EXPECT_EQ(bitmapCanvas.LockCount(), 0);
        EXPECT_EQ(bitmapChanges, 0) << "reading the bitmap announced a change of it";
    }
    EXPECT_GT(destChanges, 0);
    EXPECT_GT(lockedDuringDraw, 0);
    ASSERT_TRUE(bitmapCanvas.OnChanging) << "notification not put back";
    // Asking for the handle announces a change, so the count going from 0 to 1 shows that the
    // handler put back is the one the test installed.
    bitmapCanvas.Handle();
    EXPECT_EQ(bitmapChanges, 1);
}

TEST_F(Keyed, LockAndNotificationAreRestoredWhenAnErrorPassesThrough) {
    LoadColors(source, {{Red, K}});
    vcl::TCanvas& bitmapCanvas = source.Canvas();
    int bitmapChanges = 0;
    bitmapCanvas.OnChanging = [&](vcl::TObject*) { ++bitmapChanges; };
    dest.Canvas().OnChanging = [&](vcl::TObject*) {
        // Throws just when the source is locked and silenced, so that the exception has to unwind
        // through both states.
        if (bitmapCanvas.LockCount() > 0)
            throw std::runtime_error("destination refused");
    };
    for (TColor key : {K, vcl::clNone}) {
        EXPECT_THROW(DrawBitmapKeyed(dest.Canvas(), source, key), std::runtime_error);
        EXPECT_EQ(bitmapCanvas.LockCount(), 0);
        ASSERT_TRUE(bitmapCanvas.OnChanging);
    }
    bool otherThreadGotTheLock = false;
    // LockCount is just a number; taking the lock from a second thread shows that it is really
    // free, while the same thread might get a lock it still holds. The join comes before the flag
    // is read, so the two threads do not race on it.
    std::thread([&] {
        otherThreadGotTheLock = bitmapCanvas.TryLock();
        if (otherThreadGotTheLock)
            bitmapCanvas.Unlock();
    }).join();
    EXPECT_TRUE(otherThreadGotTheLock);
    bitmapCanvas.Handle();
    EXPECT_EQ(bitmapChanges, 1);
}

// Far more iterations than the system's GDI object table holds: a single object left
// behind per call would make creation fail long before the end. Where the system counts
// GDI objects per process, that count must not grow either.
TEST(KeyedLeaks, ManyThousandDrawsLeaveNoGdiObjectBehind) {
    TBitmap source, dest;
    Load(source, BmpImage({{0, 1, 2}, {1, 2, 0}}, 8, {Red, K, Green}));
    source.SetHandleType(vcl::TBitmapHandleType::bmDDB); // the palette path too
    Fill(dest, 12, 8, Grey);
    dest.Canvas().Draw(0, 0, source); // everything that is made once is made now
    // One keyed draw before counting, so objects it creates once and keeps are not taken for a
    // leak.
    DrawBitmapRectKeyed(dest.Canvas(), 0, 0, 6, 4, vcl::Rect(0, 0, 3, 2), source, K);

    HANDLE process = ::GetCurrentProcess();
    const DWORD before = ::GetGuiResources(process, GR_GDIOBJECTS);
    // Windows has at most 65536 GDI handles per session, so one leaked object per call would
    // exhaust them before the loop ends.
    constexpr int Iterations = 70000;
    for (int i = 0; i < Iterations; ++i) {
        // Offsets reach 4 and 2, which keeps the 6 x 4 picture inside the 12 x 8 bitmap.
        DrawBitmapRectKeyed(dest.Canvas(), i % 5, i % 3, 6, 4, vcl::Rect(0, 0, 3, 2), source, K);
        if (i % 7 == 0)
            DrawBitmapKeyed(dest.Canvas(), source, vcl::clNone, 1, 1, 3, 2);
    }
    const DWORD after = ::GetGuiResources(process, GR_GDIOBJECTS);
    // GetGuiResources returns 0 when it has no count to give, in which case the comparison would
    // mean nothing.
    if (before != 0) {
        EXPECT_EQ(after, before);
    }

    // Plenty of room is left: a full table would still have the few slots that the last
    // call's DCs gave back, so ask for many more objects than that.
    vcl::TScreenDC screen;
    std::vector<vcl::TBitmapHandle> bitmaps;
    std::vector<vcl::TBrushHandle> brushes;
    for (int i = 0; i < 500; ++i) {
        bitmaps.emplace_back(::CreateCompatibleBitmap(screen.get(), 16, 16));
        brushes.emplace_back(::CreateSolidBrush(RGB(1, 2, i % 256)));
        ASSERT_TRUE(bitmaps.back()) << "CreateCompatibleBitmap failed at " << i;
        ASSERT_TRUE(brushes.back()) << "CreateSolidBrush failed at " << i;
    }
    bitmaps.clear();
    brushes.clear();
    // And the drawing still draws.
    Fill(dest, 12, 8, Grey);
    DrawBitmapRectKeyed(dest.Canvas(), 0, 0, 6, 4, vcl::Rect(0, 0, 3, 2), source, K);
    EXPECT_TRUE(
        SameGrid(Read(dest), Placed(Uniform(12, 8, Grey),
                                    Scaled({{Red, Grey, Green}, {Grey, Green, Red}}, 2), 0, 0)));
}

} // namespace
