// The tree window at display scales other than 96 dpi, in-process: the nearest-pixel mapping
// by which the animator stretches its picture, the outline stretched by the same mapping,
// SetSkin and WM_DPICHANGED at each scale, placement by the scaled size, and the manifest's
// awareness. The monitor's dpi is given to the window through its dpi source.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TreeWindowFixture.h"
#include "tests/DibHeader.h"
#include "tests/win/DrawingFixtures.h"
#include "app/main.h"
#include "codec/PwGIF.h"
#include "vcl/Application.h"
#include "vcl/Canvas.h"
#include "vcl/GdiObjects.h"
#include "vcl/Menus.h"
#include "vcl/Registry.h"
#include "tests/win/RegionReference.h"

using namespace vcl;

namespace {

// 1, 1.25, 1.5, 1.75, 2 and 3 times the design size.
const int kDpis[] = {96, 120, 144, 168, 192, 288};

// Pixels as 0x00RRGGBB, rows top-down.
struct TPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> p;
    std::uint32_t At(int x, int y) const { return p[static_cast<std::size_t>(y) * width + x]; }
};

// What a DC shows in (0, 0, w, h), copied through a 32-bit top-down DIB section.
TPixels Capture(HDC dc, int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader = Dib32Header(w, -h);
    void* bits = nullptr;
    TBitmapHandle dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    TMemoryDC memory(nullptr);
    TSelectObject selected(memory.get(), dib.get());
    BitBlt(memory.get(), 0, 0, w, h, dc, 0, 0, SRCCOPY);
    GdiFlush();
    TPixels out{w, h, {}};
    const auto* px = static_cast<const std::uint32_t*>(bits);
    out.p.assign(px, px + static_cast<std::size_t>(w) * h);
    for (auto& v : out.p)
        v &= 0xFFFFFF;
    return out;
}

TPixels Capture(TBitmap& bitmap) {
    TCanvasLock lock(bitmap.Canvas());
    return Capture(bitmap.Canvas().Handle(), bitmap.Width(), bitmap.Height());
}

// A 32-bit picture whose every pixel names its own position: red and green the low bits of
// x and y, blue a marker with their high bits. A blended pixel loses the marker.
constexpr std::uint32_t kMarker = 0xA0;
std::uint32_t CoordinateColour(int x, int y) {
    const std::uint32_t blue = kMarker | static_cast<std::uint32_t>((x >> 8) << 2 | (y >> 8));
    return static_cast<std::uint32_t>(x & 0xFF) << 16 | static_cast<std::uint32_t>(y & 0xFF) << 8 |
           blue;
}

void LoadCoordinatePicture(TBitmap& bitmap, int w, int h) {
    drawing::Grid grid = drawing::Uniform(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grid[y][x] = static_cast<TColor>(CoordinateColour(x, y));
    drawing::Load(bitmap, drawing::BmpImage(grid, 32));
}

// Which source column and row each destination pixel shows when a w x h picture is
// stretched to W x H as the animator stretches its picture: the canvas's stretched draw of a
// true-colour bitmap into an off-screen bitmap compatible with the screen.
struct TMapping {
    std::vector<int> column; // per destination x
    std::vector<int> row;    // per destination y
};

::testing::AssertionResult PictureMapping(int w, int h, int W, int H, TMapping& m) {
    TBitmap picture;
    LoadCoordinatePicture(picture, w, h);
    TScreenDC screen;
    TBitmapHandle offscreen(CreateCompatibleBitmap(screen.get(), W, H));
    TMemoryDC memory(nullptr);
    TSelectObject selected(memory.get(), offscreen.get());
    {
        TCanvas canvas;
        canvas.SetHandle(memory.get());
        canvas.StretchDraw(Rect(0, 0, W, H), picture);
        canvas.SetHandle(nullptr);
    }
    const TPixels shown = Capture(memory.get(), W, H);
    m.column.assign(W, -1);
    m.row.assign(H, -1);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const std::uint32_t c = shown.At(X, Y);
            if ((c & 0xF0) != kMarker)
                return ::testing::AssertionFailure()
                       << "pixel (" << X << ", " << Y << ") is no source pixel: " << std::hex << c;
            const int x = static_cast<int>((c >> 16) & 0xFF) | static_cast<int>((c >> 2) & 3) << 8;
            const int y = static_cast<int>((c >> 8) & 0xFF) | static_cast<int>(c & 3) << 8;
            // Each destination column shows one source column whatever the row, and each
            // row one source row: a separable nearest-pixel mapping.
            if (Y == 0)
                m.column[X] = x;
            if (X == 0)
                m.row[Y] = y;
            if (x != m.column[X] || y != m.row[Y] || x >= w || y >= h)
                return ::testing::AssertionFailure()
                       << "pixel (" << X << ", " << Y << ") shows (" << x << ", " << y << "), not ("
                       << m.column[X] << ", " << m.row[Y] << ")";
        }
    return ::testing::AssertionSuccess();
}

// An enlargement by nearest pixels: the source in order, every pixel of it shown, each as
// a run of floor(factor) or ceil(factor) destination pixels.
::testing::AssertionResult IsNearestEnlargement(const std::vector<int>& map, int n) {
    const int N = static_cast<int>(map.size());
    std::vector<int> run(n, 0);
    for (int i = 0; i < N; ++i) {
        if (i > 0 && map[i] < map[i - 1])
            return ::testing::AssertionFailure() << "out of order at " << i;
        ++run[map[i]];
    }
    const int shortest = N / n;
    const int longest = (N + n - 1) / n;
    for (int s = 0; s < n; ++s)
        if (run[s] < shortest || run[s] > longest)
            return ::testing::AssertionFailure() << "source " << s << " shown " << run[s]
                                                 << " times, not " << shortest << ".." << longest;
    return ::testing::AssertionSuccess();
}

// The region of destination pixels whose source pixel in the mask is not pure white.
TRegionHandle MappedMaskRegion(TBitmap& mask, const TMapping& m) {
    const TPixels source = Capture(mask);
    TRegionHandle region(CreateRectRgn(0, 0, 0, 0));
    const int W = static_cast<int>(m.column.size());
    const int H = static_cast<int>(m.row.size());
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W;) {
            if (source.At(m.column[X], m.row[Y]) == 0xFFFFFF) {
                ++X;
                continue;
            }
            const int start = X;
            while (X < W && source.At(m.column[X], m.row[Y]) != 0xFFFFFF)
                ++X;
            TRegionHandle run(CreateRectRgn(start, Y, X, Y + 1));
            CombineRgn(region.get(), region.get(), run.get(), RGN_OR);
        }
    return region;
}

::testing::AssertionResult SameRegion(HRGN actual, HRGN expected) {
    if (EqualRgn(actual, expected))
        return ::testing::AssertionSuccess();
    TRegionHandle onlyActual(CreateRectRgn(0, 0, 0, 0));
    TRegionHandle onlyExpected(CreateRectRgn(0, 0, 0, 0));
    CombineRgn(onlyActual.get(), actual, expected, RGN_DIFF);
    CombineRgn(onlyExpected.get(), expected, actual, RGN_DIFF);
    RECT a{}, e{};
    GetRgnBox(onlyActual.get(), &a);
    GetRgnBox(onlyExpected.get(), &e);
    return ::testing::AssertionFailure()
           << "extra pixels within (" << a.left << "," << a.top << ")-(" << a.right << ","
           << a.bottom << "), missing within (" << e.left << "," << e.top << ")-(" << e.right << ","
           << e.bottom << ")";
}

TRegionHandle WindowRegion(HWND hwnd) {
    TRegionHandle r(CreateRectRgn(0, 0, 0, 0));
    GetWindowRgn(hwnd, r.get());
    return r;
}

// A 1-bit mask of scattered white and black, with lone pixels and one-pixel lines.
void LoadScatteredMask(TBitmap& mask, int w, int h) {
    drawing::Grid grid = drawing::Uniform(w, h, 0);
    unsigned seed = 5;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool white = y == 3 || x == 5 ? false : ((seed >> 16) % 3) == 0;
            grid[y][x] = white ? 1 : 0;
        }
    drawing::Load(mask, drawing::BmpImage(grid, 1, {clBlack, clWhite}));
}

// Replaces the monitors' dpi while it lives, and keeps the areas asked about.
struct TDpi {
    std::vector<RECT> asked;
    explicit TDpi(int dpi) { Set(dpi); }
    ~TDpi() { SetDpiSource(nullptr); }
    TDpi(const TDpi&) = delete;
    TDpi& operator=(const TDpi&) = delete;
    void Set(int dpi) {
        SetDpiSource([this, dpi](const RECT& area) {
            asked.push_back(area);
            return dpi;
        });
    }
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

using TForms = TTreeWindow;

// ---- the stretched mask --------------------------------------------------------------------

TEST(StretchedMask, FollowsThePicturesNearestPixelMappingAtEveryFactor) {
    TForms f;
    TBitmap scattered;
    LoadScatteredMask(scattered, 37, 23);
    struct Mask {
        const char* name;
        TBitmap* bitmap;
    };
    const Mask masks[] = {
        {"scattered, 1 bit", &scattered},
        {"skin 1, 1 bit", &f.form->Bmp1->Picture().Bitmap()},
        {"skin 4, 4 bits", &f.form->Bmp4->Picture().Bitmap()},
        {"skin 6, 1 bit", &f.form->Bmp6->Picture().Bitmap()},
    };
    for (const Mask& mask : masks) {
        TBitmap& bitmap = *mask.bitmap;
        const int w = bitmap.Width();
        const int h = bitmap.Height();
        for (int dpi : kDpis) {
            SCOPED_TRACE(std::string(mask.name) + " at " + std::to_string(dpi) + " dpi");
            const int W = ScaledLength(w, dpi);
            const int H = ScaledLength(h, dpi);
            TMapping m;
            ASSERT_TRUE(PictureMapping(w, h, W, H, m));
            EXPECT_TRUE(IsNearestEnlargement(m.column, w));
            EXPECT_TRUE(IsNearestEnlargement(m.row, h));
            if (dpi % DesignDpi == 0) {
                // A whole factor: blocks of exactly factor x factor pixels.
                const int factor = dpi / DesignDpi;
                for (int X = 0; X < W; ++X)
                    ASSERT_EQ(m.column[X], X / factor) << "column " << X;
                for (int Y = 0; Y < H; ++Y)
                    ASSERT_EQ(m.row[Y], Y / factor) << "row " << Y;
            }
            TRegionHandle outline(StretchedMaskRegion(bitmap, W, H));
            TRegionHandle expected(MappedMaskRegion(bitmap, m));
            EXPECT_TRUE(SameRegion(outline.get(), expected.get()));
            if (dpi == DesignDpi) {
                TRegionHandle literal(BitmapToRegionLiteral(bitmap));
                EXPECT_TRUE(SameRegion(outline.get(), literal.get()));
            }
        }
    }

    // Nothing to stretch, or nowhere to: an empty region.
    TBitmap empty;
    for (auto [from, w, h] : {std::tuple{&empty, 10, 10}, std::tuple{&scattered, 0, 40},
                              std::tuple{&scattered, 40, 0}}) {
        TRegionHandle r(StretchedMaskRegion(*from, w, h));
        RECT box;
        EXPECT_EQ(GetRgnBox(r.get(), &box), NULLREGION);
    }
}

TEST(StretchedMask, ScaledLengthRoundsToTheNearestPixel) {
    struct Case {
        int length, dpi, want;
    };
    const Case cases[] = {
        {89, 96, 89},   {89, 120, 111},  {89, 144, 134},  {89, 168, 156}, {89, 192, 178},
        {89, 288, 267}, {211, 144, 317}, {162, 120, 203}, {0, 144, 0},    {1018, 96, 1018},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaledLength(c.length, c.dpi), c.want) << c.length << " at " << c.dpi;
}

// ---- the tree window at each scale ---------------------------------------------------------

// The window shows skin n at size W x H with its corner at `corner`: the animator fills it,
// the outline is the mask by the picture's mapping, and what the animator paints is the
// current frame by the same mapping, pixel for pixel.
void ExpectSkinAtScale(TfrmMain& form, int n, SIZE size, POINT corner) {
    SCOPED_TRACE("skin " + std::to_string(n) + " at " + std::to_string(size.cx) + " x " +
                 std::to_string(size.cy));
    RECT r;
    GetWindowRect(form.Handle(), &r);
    EXPECT_EQ(r.left, corner.x);
    EXPECT_EQ(r.top, corner.y);
    EXPECT_EQ(r.right - r.left, size.cx);
    EXPECT_EQ(r.bottom - r.top, size.cy);
    TPwGIFAnimator& gif = *form.Animator(n);
    EXPECT_TRUE(gif.Visible());
    EXPECT_TRUE(gif.Animate());
    EXPECT_EQ(gif.Left(), 0);
    EXPECT_EQ(gif.Top(), 0);
    EXPECT_EQ(gif.Width(), size.cx);
    EXPECT_EQ(gif.Height(), size.cy);

    TBitmap& mask = form.MaskImage(n)->Picture().Bitmap();
    TMapping m;
    ASSERT_TRUE(PictureMapping(mask.Width(), mask.Height(), size.cx, size.cy, m));
    TRegionHandle outline(WindowRegion(form.Handle()));
    TRegionHandle expected(MappedMaskRegion(mask, m));
    EXPECT_TRUE(SameRegion(outline.get(), expected.get()));

    // The animator's own paint, into a DC of ours; the frame cannot move on meanwhile, as
    // ticks only run while messages are dispatched.
    const int frame = gif.FrameIndex();
    TScreenDC screen;
    TBitmapHandle target(CreateCompatibleBitmap(screen.get(), size.cx, size.cy));
    TMemoryDC memory(nullptr);
    TSelectObject selected(memory.get(), target.get());
    gif.Perform(WM_PAINT, reinterpret_cast<WPARAM>(memory.get()), 0);
    const TPixels painted = Capture(memory.get(), size.cx, size.cy);
    ASSERT_EQ(gif.FrameIndex(), frame);
    TColor key = clNone;
    const TPixels picture = Capture(gif.ComposeFrame(frame, key));
    long differing = 0;
    std::string first;
    for (int Y = 0; Y < size.cy; ++Y)
        for (int X = 0; X < size.cx; ++X)
            if (painted.At(X, Y) != picture.At(m.column[X], m.row[Y]) && differing++ == 0)
                first = "(" + std::to_string(X) + ", " + std::to_string(Y) + ")";
    EXPECT_EQ(differing, 0) << "pixels unlike their source pixel, the first at " << first;
}

// Skins 1 to 8 at each scale: the design size times dpi / 96, to the nearest pixel (a half
// upwards).
struct TScaledSkins {
    int dpi;
    SIZE skin[SkinCount];
};
const TScaledSkins kScaledSkins[] = {
    {96,
     {{89, 162},
      {150, 200},
      {180, 200},
      {150, 200},
      {190, 225},
      {342, 211},
      {217, 281},
      {320, 240}}},
    {120,
     {{111, 203},
      {188, 250},
      {225, 250},
      {188, 250},
      {238, 281},
      {428, 264},
      {271, 351},
      {400, 300}}},
    {144,
     {{134, 243},
      {225, 300},
      {270, 300},
      {225, 300},
      {285, 338},
      {513, 317},
      {326, 422},
      {480, 360}}},
    {168,
     {{156, 284},
      {263, 350},
      {315, 350},
      {263, 350},
      {333, 394},
      {599, 369},
      {380, 492},
      {560, 420}}},
    {192,
     {{178, 324},
      {300, 400},
      {360, 400},
      {300, 400},
      {380, 450},
      {684, 422},
      {434, 562},
      {640, 480}}},
    {288,
     {{267, 486},
      {450, 600},
      {540, 600},
      {450, 600},
      {570, 675},
      {1026, 633},
      {651, 843},
      {960, 720}}},
};

TEST(TreeWindowScale, SetSkinGivesEverySkinItsScaledSizeOutlineAndPicture) {
    TForms f;
    TfrmMain& form = *f.form;
    SetWindowPos(form.Handle(), nullptr, 23, 41, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    TDpi dpi(DesignDpi);
    for (const TScaledSkins& scale : kScaledSkins) {
        const int d = scale.dpi;
        dpi.Set(d);
        for (int n = 1; n <= SkinCount; ++n) {
            SCOPED_TRACE(std::to_string(d) + " dpi");
            form.SetSkin(n);
            const SIZE size = scale.skin[n - 1];
            ExpectSkinAtScale(form, n, size, POINT{23, 41});
            if (d == DesignDpi) {
                // Exactly the design: the skin's own size and the mask's own outline.
                EXPECT_EQ(size.cx, SkinCatalogue[n - 1].Width);
                EXPECT_EQ(size.cy, SkinCatalogue[n - 1].Height);
                TRegionHandle outline(WindowRegion(form.Handle()));
                TRegionHandle literal(BitmapToRegionLiteral(form.MaskImage(n)->Picture().Bitmap()));
                EXPECT_TRUE(SameRegion(outline.get(), literal.get()));
            }
            for (int i = 1; i <= SkinCount; ++i)
                EXPECT_EQ(form.Animator(i)->Visible(), i == n) << "animator " << i;
        }
    }
}

TEST(TreeWindowScale, TheScaleIsTheMonitorsWhereTheTreeStandsByItsDesignSize) {
    TForms f;
    TfrmMain& form = *f.form;
    TDpi dpi(144);
    // Still at its built size (1018 x 913), the window may reach onto another monitor; the
    // tree at the corner decides.
    SetWindowPos(form.Handle(), nullptr, 1500, -40, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    form.SetSkin(6);
    ASSERT_EQ(dpi.asked.size(), 1u);
    EXPECT_TRUE(SameRect(dpi.asked[0], RECT{1500, -40, 1500 + 342, -40 + 211}));
    // A switch at the corner asks again, for the new skin's design size.
    form.SetSkin(2);
    ASSERT_EQ(dpi.asked.size(), 2u);
    EXPECT_TRUE(SameRect(dpi.asked[1], RECT{1500, -40, 1500 + 150, -40 + 200}));
    EXPECT_EQ(f.Rect().right - f.Rect().left, 225);
}

LRESULT SendDpiChanged(HWND hwnd, int dpi, RECT suggested) {
    return SendMessageW(hwnd, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                        reinterpret_cast<LPARAM>(&suggested));
}

TEST(TreeWindowScale, DpiChangeTakesTheNewSizeAndOutlineAtTheSystemsCorner) {
    TForms f;
    TfrmMain& form = *f.form;
    TDpi dpi(DesignDpi);

    constexpr UINT kGetDpiScaledSize = 0x02E4;
    // Before any skin is shown there is no tree to scale: the built window stays, and the
    // system's own scaling of its size stands.
    SIZE proposed{1527, 1370};
    EXPECT_EQ(
        SendMessageW(form.Handle(), kGetDpiScaledSize, 144, reinterpret_cast<LPARAM>(&proposed)),
        FALSE);
    EXPECT_EQ(proposed.cx, 1527);
    EXPECT_EQ(SendDpiChanged(form.Handle(), 144, RECT{5, 6, 1532, 1376}), 0);
    RECT built = f.Rect();
    EXPECT_EQ(built.left, 0);
    EXPECT_EQ(built.right - built.left, TfrmMain::BuiltClientWidth);
    EXPECT_EQ(built.bottom - built.top, TfrmMain::BuiltClientHeight);

    SetWindowPos(form.Handle(), nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    form.SetSkin(6);
    ExpectSkinAtScale(form, 6, SIZE{342, 211}, POINT{100, 80});

    // Dragged towards a monitor at 150 %, the system asks for the size there first.
    proposed = SIZE{512, 316};
    EXPECT_EQ(
        SendMessageW(form.Handle(), kGetDpiScaledSize, 144, reinterpret_cast<LPARAM>(&proposed)),
        TRUE);
    EXPECT_EQ(proposed.cx, 513);
    EXPECT_EQ(proposed.cy, 317);
    // Arriving there: the system's rectangle gives the corner; the size is the skin's at
    // 144 dpi (513 x 317) even where the system reckons otherwise.
    dpi.Set(144);
    EXPECT_EQ(SendDpiChanged(form.Handle(), 144, RECT{700, 60, 700 + 512, 60 + 316}), 0);
    ExpectSkinAtScale(form, 6, SIZE{513, 317}, POINT{700, 60});
    // A skin chosen there is at that scale too, keeping the corner.
    form.SetSkin(1);
    ExpectSkinAtScale(form, 1, SIZE{134, 243}, POINT{700, 60});

    // On to 200 %, then back to 100 %: exactly the design size and outline again.
    dpi.Set(192);
    SendDpiChanged(form.Handle(), 192, RECT{-300, 20, -300 + 178, 20 + 324});
    ExpectSkinAtScale(form, 1, SIZE{178, 324}, POINT{-300, 20});
    dpi.Set(DesignDpi);
    SendDpiChanged(form.Handle(), DesignDpi, RECT{40, 30, 40 + 89, 30 + 162});
    ExpectSkinAtScale(form, 1, SIZE{89, 162}, POINT{40, 30});
    TRegionHandle outline(WindowRegion(form.Handle()));
    TRegionHandle literal(BitmapToRegionLiteral(form.Bmp1->Picture().Bitmap()));
    EXPECT_TRUE(SameRegion(outline.get(), literal.get()));
}

// ---- placement -----------------------------------------------------------------------------

using ScaledPlacement = TStoredSettingsTest;

TEST_F(ScaledPlacement, FirstRunSitsBottomRightByTheScaledSize) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    struct Case {
        int skin, dpi, w, h;
    };
    for (const Case& c : {Case{1, 96, 89, 162}, Case{1, 144, 134, 243}, Case{8, 120, 400, 300},
                          Case{5, 192, 380, 450}}) {
        SCOPED_TRACE("skin " + std::to_string(c.skin) + " at " + std::to_string(c.dpi));
        ClearRegistry();
        SetDword(L"Skin", c.skin);
        TDpi dpi(c.dpi);
        TForms f;
        f.form->LoadSettings();
        // The size is reckoned at the scale of the work area's monitor, and the skin takes
        // the scale of the monitor at the corner there.
        const RECT r = f.Rect();
        ASSERT_EQ(dpi.asked.size(), 2u);
        EXPECT_TRUE(SameRect(dpi.asked[0], work));
        EXPECT_TRUE(
            SameRect(dpi.asked[1], RECT{r.left, r.top, r.left + SkinCatalogue[c.skin - 1].Width,
                                        r.top + SkinCatalogue[c.skin - 1].Height}));
        EXPECT_EQ(r.right - r.left, c.w);
        EXPECT_EQ(r.bottom - r.top, c.h);
        EXPECT_EQ(r.left, (work.right - work.left) - c.w - 5);
        EXPECT_EQ(r.top, (work.bottom - work.top) - c.h);
    }
}

TEST_F(ScaledPlacement, StoredPositionsStayInTheScreensPixels) {
    SetDword(L"Left", 301);
    SetDword(L"Top", 207);
    SetDword(L"Skin", 7);
    TDpi dpi(168);
    {
        TForms f;
        f.form->LoadSettings();
        const RECT r = f.Rect();
        EXPECT_EQ(r.left, 301);
        EXPECT_EQ(r.top, 207);
        EXPECT_EQ(r.right - r.left, 380); // 217 x 1.75 = 379.75
        EXPECT_EQ(r.bottom - r.top, 492); // 281 x 1.75 = 491.75
        SetWindowPos(f.form->Handle(), nullptr, 640, 12, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        f.form->SaveSettings();
    }
    EXPECT_EQ(GetDword(L"Left"), 640);
    EXPECT_EQ(GetDword(L"Top"), 12);
}

// ---- awareness -----------------------------------------------------------------------------

std::string ManifestText() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!info)
        return "";
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, info)));
    return std::string(bytes, SizeofResource(module, info));
}

TEST(Awareness, TheManifestAsksForPerMonitorAwarenessAndTheProcessHasIt) {
    const std::string manifest = ManifestText();
    ASSERT_FALSE(manifest.empty());
    for (const char* part :
         {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
          "PerMonitorV2, PerMonitor</dpiAwareness>",
          "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm"
          "</dpiAware>",
          "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;

    // This test carries the program's manifest, so it runs as the program does.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using TGetContext = HANDLE(WINAPI*)();
    using TAwareness = int(WINAPI*)(HANDLE);
    const auto context = reinterpret_cast<TGetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto awareness = reinterpret_cast<TAwareness>(reinterpret_cast<void (*)()>(
        GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (!context || !awareness)
        GTEST_SKIP() << "a system before per-monitor awareness contexts";
    EXPECT_EQ(awareness(context()), 2); // DPI_AWARENESS_PER_MONITOR_AWARE
}

} // namespace
