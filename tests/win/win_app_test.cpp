// The tree window built in-process: its window as created, SetSkin over the skins and
// numbers outside them, the window outline from a mask, and the countdown text.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControlsTestUtil.h"
#include "TreeWindowFixture.h"
#include "DrawingFixtures.h"
#include "app/main.h"
#include "codec/PwGIF.h"
#include "vcl/Application.h"
#include "vcl/GdiObjects.h"
#include "tests/win/RegionReference.h"

using namespace vcl;
using drawing::Grid;
using vcl::TRegionHandle;

namespace {

// The rectangles of a region, for a readable failure message.
std::string Describe(HRGN region) {
    // With no buffer the call returns the number of bytes needed, or 0 on failure; the second call
    // fills a buffer of that size.
    const DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<std::uint8_t> data(size);
    if (!size || !GetRegionData(region, size, reinterpret_cast<RGNDATA*>(data.data())))
        return "<unreadable>";
    const auto* header = reinterpret_cast<const RGNDATAHEADER*>(data.data());
    // The rectangles begin where the header ends, and the header gives its own length in dwSize.
    const auto* rects = reinterpret_cast<const RECT*>(data.data() + header->dwSize);
    std::string out = std::to_string(header->nCount) + " rects:";
    // Lists at most 12 rectangles, which keeps the message short for a ragged mask; the count in
    // front still covers them all.
    for (DWORD i = 0; i < header->nCount && i < 12; ++i)
        out += " (" + std::to_string(rects[i].left) + "," + std::to_string(rects[i].top) + ")-(" +
               std::to_string(rects[i].right) + "," + std::to_string(rects[i].bottom) + ")";
    return out;
}

::testing::AssertionResult SameRegion(HRGN actual, HRGN expected) {
    // Compares the shapes and not the handles. The descriptions are built only when the shapes
    // differ.
    if (EqualRgn(actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << Describe(actual) << "\nwanted " << Describe(expected);
}

// The window's region as the system holds it (a copy the caller owns).
TRegionHandle WindowRegion(HWND hwnd) {
    // GetWindowRgn copies into a region that must already exist, so an empty one is made for it
    // first.
    TRegionHandle r(CreateRectRgn(0, 0, 0, 0));
    GetWindowRgn(hwnd, r.get());
    return r;
}

using TForms = TTreeWindow;

TEST(TreeWindow, IsBuiltHiddenWithItsParametersAndComponents) {
    TForms f;
    HWND hwnd = f.form->Handle();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(f.form->Visible());

    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    // Compared as a whole, so an extra style bit fails as well as a missing one.
    EXPECT_EQ(style, static_cast<DWORD>(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    const DWORD ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    EXPECT_EQ(ex, static_cast<DWORD>(WS_EX_CONTROLPARENT | WS_EX_LAYERED));
    EXPECT_EQ(static_cast<DWORD>(GetClassLongPtrW(hwnd, GCL_STYLE)),
              static_cast<DWORD>(CS_DBLCLKS | CS_DROPSHADOW));
    EXPECT_EQ(testutil::WindowText(hwnd), L"Hollinwick");
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), Application().Handle());

    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 1018);
    EXPECT_EQ(r.bottom - r.top, 913);
    // A popup without border or caption has a client area as large as the window, so both
    // rectangles give 1018 by 913.
    GetClientRect(hwnd, &r);
    EXPECT_EQ(r.right, 1018);
    EXPECT_EQ(r.bottom, 913);

    BYTE alpha = 0;
    DWORD flags = 0;
    // The colour key is not asked for, because the flags checked below say that only alpha is in
    // use. 225 of 255 leaves the window about 88 percent opaque.
    ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 225);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    EXPECT_EQ(f.form->Color(), clBtnFace);
    // No outline yet: the whole window.
    TRegionHandle none(CreateRectRgn(0, 0, 0, 0));
    // GetWindowRgn answers ERROR for a window that has no region set, so ERROR is the wanted
    // result here.
    EXPECT_EQ(GetWindowRgn(hwnd, none.get()), ERROR);

    ASSERT_NE(f.form->Timer, nullptr);
    EXPECT_TRUE(f.form->Timer->Running());
    EXPECT_EQ(f.form->Timer->Interval(), 65555u);

    // Every skin's animator holds its GIF at frame 0 with frame 0's interval, hidden and
    // stopped; every mask has the skin's size.
    const int frames[SkinCount] = {8, 5, 8, 20, 50, 7, 16, 10};
    // Skins count from 1 and arrays from 0, hence n - 1 below. These are intervals after the clamp
    // to 50 to 10000 ms, so an entry of 50 may stand for a shorter delay in the GIF.
    const std::uint32_t interval[SkinCount] = {100, 200, 100, 50, 70, 200, 400, 50};
    for (int n = 1; n <= SkinCount; ++n) {
        SCOPED_TRACE("skin " + std::to_string(n));
        TPwGIFAnimator& gif = *f.form->Animator(n);
        EXPECT_EQ(gif.Name(), "Gif" + std::to_string(n));
        EXPECT_EQ(gif.Image().FrameCount(), frames[n - 1]);
        EXPECT_EQ(gif.FrameIndex(), 0);
        // Read while the animator is stopped: loading the image sets the interval, not the start
        // of playback.
        EXPECT_EQ(gif.AnimationTimer().Interval(), interval[n - 1]);
        EXPECT_EQ(gif.Width(), SkinCatalogue[n - 1].Width);
        EXPECT_EQ(gif.Height(), SkinCatalogue[n - 1].Height);
        EXPECT_FALSE(gif.Visible());
        EXPECT_FALSE(gif.Animate());
        EXPECT_TRUE(gif.Stretch());
        EXPECT_EQ(gif.Transparent(), n == 6);
        EXPECT_TRUE(gif.ShowHint());
        // Each animator has its own hint switch and does not follow the form's. The countdown
        // relies on this when it turns the hints off.
        EXPECT_FALSE(gif.ParentShowHint());
        EXPECT_TRUE(static_cast<bool>(gif.OnMouseDown));
        EXPECT_EQ(gif.Parent(), f.form);
        TImage& mask = *f.form->MaskImage(n);
        EXPECT_EQ(mask.Name(), "Bmp" + std::to_string(n));
        EXPECT_FALSE(mask.Visible());
        EXPECT_TRUE(mask.AutoSize());
        EXPECT_EQ(mask.Picture().Bitmap().Width(), SkinCatalogue[n - 1].Width);
        EXPECT_EQ(mask.Picture().Bitmap().Height(), SkinCatalogue[n - 1].Height);
        // The conditional covers both comparisons: masks 4 and 7 have 4 bits per pixel, the others
        // 1. The outline build therefore meets both depths among the program's own masks.
        EXPECT_EQ(mask.Picture().Bitmap().BitCount(), n == 4 || n == 7 ? 4 : 1);
    }
}

// After SetSkin(n), n in 1..8: only that skin plays, the window has its size and its
// mask's outline, and the corner stays where it was.
void ExpectSkinShown(TfrmMain& form, int n, POINT corner) {
    SCOPED_TRACE("skin " + std::to_string(n));
    HWND hwnd = form.Handle();
    RECT r;
    GetWindowRect(hwnd, &r);
    // SetSkin resizes the window but must not move it, so the caller passes the corner it read or
    // set beforehand.
    EXPECT_EQ(r.left, corner.x);
    EXPECT_EQ(r.top, corner.y);
    EXPECT_EQ(r.right - r.left, SkinCatalogue[n - 1].Width);
    EXPECT_EQ(r.bottom - r.top, SkinCatalogue[n - 1].Height);
    // Goes through all the skins and not just n, so an earlier skin left visible or playing is
    // caught.
    for (int i = 1; i <= SkinCount; ++i) {
        EXPECT_EQ(form.Animator(i)->Visible(), i == n) << "animator " << i;
        EXPECT_EQ(form.Animator(i)->Animate(), i == n) << "animator " << i;
    }
    // The animator has to start at the window's corner: the outline is in the bitmap's coordinates
    // and is applied to the window without an offset.
    EXPECT_EQ(form.Animator(n)->Left(), 0);
    EXPECT_EQ(form.Animator(n)->Top(), 0);
    TRegionHandle actual(WindowRegion(hwnd));
    // Built anew from the mask by the plain method, so the window's outline is not checked against
    // the code that made it.
    TRegionHandle expected(BitmapToRegionLiteral(form.MaskImage(n)->Picture().Bitmap()));
    EXPECT_TRUE(SameRegion(actual.get(), expected.get()));
}

TEST(TreeWindow, SetSkinShowsOneSkinWithItsSizeAndOutline) {
    TForms f;
    TfrmMain& form = *f.form;
    // Shown, so that the animation plays (the show event applies the stored skin, here
    // skin 1 of a first run, meanwhile).
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Pinewhisk");
    form.Show();
    RECT shown;
    // Where the window lies after Show is not fixed by this test, so the corner is read instead of
    // assumed.
    GetWindowRect(form.Handle(), &shown);
    ExpectSkinShown(form, 1, POINT{shown.left, shown.top});
    // Moves the window away from 0, 0, so that a SetSkin that put it back at the origin would be
    // noticed. SWP_NOSIZE makes the two zeros for the size count for nothing.
    SetWindowPos(form.Handle(), nullptr, 37, 51, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const POINT corner{37, 51};
    // Starts with 6 because skin 1 is already shown, so that every call is a real switch, and ends
    // with 8, which the steps below go on using.
    for (int n : {6, 1, 2, 3, 4, 5, 7, 8}) {
        form.SetSkin(n);
        ExpectSkinShown(form, n, corner);
    }

    // The shown skin again: every step runs again, playback goes on from its frame.
    ASSERT_TRUE(testutil::PumpUntil([&] { return form.Gif8->FrameIndex() >= 2; }, 10000));
    form.SetSkin(8);
    ExpectSkinShown(form, 8, corner);
    // No messages are pumped between the wait and this read, so the frame waited for still stands.
    // A SetSkin that restarted the animation would give 0 here.
    const int frame = form.Gif8->FrameIndex();
    EXPECT_GE(frame, 2);
    // Asks for a different frame and not a higher one, because the ten frames may wrap to 0
    // meanwhile.
    ASSERT_TRUE(testutil::PumpUntil([&] { return form.Gif8->FrameIndex() != frame; }, 10000));

    // Numbers that name no skin: every animator hidden and stopped, nothing else changes.
    for (int n : {0, 9, -1}) {
        SCOPED_TRACE("SetSkin(" + std::to_string(n) + ")");
        // Brings skin 8 back first, since the number tried before has hidden every animator. Each
        // number thus starts from the same state.
        form.SetSkin(8);
        // 0 and 9 are the nearest numbers on either side of the range 1 to 8.
        form.SetSkin(n);
        RECT r;
        GetWindowRect(form.Handle(), &r);
        EXPECT_EQ(r.left, corner.x);
        EXPECT_EQ(r.top, corner.y);
        // 320 by 240 is the size skin 8 gave the window just before; the ignored number must leave
        // it alone.
        EXPECT_EQ(r.right - r.left, 320);
        EXPECT_EQ(r.bottom - r.top, 240);
        for (int i = 1; i <= SkinCount; ++i) {
            EXPECT_FALSE(form.Animator(i)->Visible());
            EXPECT_FALSE(form.Animator(i)->Animate());
        }
        TRegionHandle actual(WindowRegion(form.Handle()));
        TRegionHandle expected(BitmapToRegionLiteral(form.Bmp8->Picture().Bitmap()));
        EXPECT_TRUE(SameRegion(actual.get(), expected.get()));
    }
}

// ---- outline from a mask -----------------------------------------------------------------

TRegionHandle Rect(int l, int t, int r, int b) {
    return TRegionHandle(CreateRectRgn(l, t, r, b));
}

TEST(BitmapToRegion, FollowsTheRuleOnItsEdgeCases) {
    using drawing::Black;
    using drawing::White;
    // One step short of white in a single channel, so a test of brightness or of only some
    // channels would wrongly cut it out.
    const TColor nearWhite = RGBColor(0xFF, 0xFE, 0xFF);
    struct Case {
        const char* name;
        Grid pixels;
        // The rectangles that must remain, with right and bottom exclusive. An empty list stands
        // for an empty region.
        std::vector<RECT> kept;
    };
    // In the single-row case columns 3 to 6 are black, which gives the rectangle 3, 0, 7, 1. The
    // row between black ones must split the region in two, at rows 0 and 2.
    const std::vector<Case> cases = {
        {"all black", drawing::Uniform(5, 3, Black), {{0, 0, 5, 3}}},
        {"all white", drawing::Uniform(5, 3, White), {}},
        {"white, black, white",
         {{White, White, White, Black, Black, Black, Black, White, White, White, White, White}},
         {{3, 0, 7, 1}}},
        {"a white row between black ones",
         {{Black, Black, Black}, {White, White, White}, {Black, Black, Black}},
         {{0, 0, 3, 1}, {0, 2, 3, 3}}},
        {"near-white stays", {{White, nearWhite, White}}, {{1, 0, 2, 1}}},
        {"colours other than black stay",
         {{drawing::Red, White, drawing::Blue}},
         {{0, 0, 1, 1}, {2, 0, 3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        drawing::LoadColors(bitmap, c.pixels);
        // The expected region is put together from the listed rectangles alone. Both builds are
        // then compared with it, so a mistake they had in common would still show.
        TRegionHandle expected(CreateRectRgn(0, 0, 0, 0));
        for (const RECT& r : c.kept) {
            TRegionHandle part = Rect(r.left, r.top, r.right, r.bottom);
            CombineRgn(expected.get(), expected.get(), part.get(), RGN_OR);
        }
        TRegionHandle literal(BitmapToRegionLiteral(bitmap));
        TRegionHandle fast(BitmapToRegion(bitmap));
        EXPECT_TRUE(SameRegion(literal.get(), expected.get()));
        EXPECT_TRUE(SameRegion(fast.get(), expected.get()));
    }

    // Zero width or height: an empty region.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{7, 0}}) {
        TBitmap bitmap;
        bitmap.SetSize(w, h);
        TRegionHandle literal(BitmapToRegionLiteral(bitmap));
        TRegionHandle fast(BitmapToRegion(bitmap));
        // GetRgnBox needs somewhere to put the bounds, but only its return value matters here:
        // NULLREGION means the region is empty.
        RECT box;
        EXPECT_EQ(GetRgnBox(literal.get(), &box), NULLREGION);
        EXPECT_EQ(GetRgnBox(fast.get(), &box), NULLREGION);
    }
}

// A scattered picture: white, black, near-white and colours, different on every row.
Grid Scatter(int w, int h, unsigned seed, const std::vector<TColor>& colours) {
    // Rows come first, so a pixel is g[y][x].
    Grid g(static_cast<std::size_t>(h), std::vector<TColor>(static_cast<std::size_t>(w)));
    for (auto& row : g)
        for (auto& px : row) {
            // Unsigned arithmetic wraps, so a seed gives the same picture on every run and a
            // failure can be repeated. The seed carries on from row to row, which makes the rows
            // differ.
            seed = seed * 1103515245u + 12345u;
            // Takes the higher bits, because the low bits of such a generator repeat after very
            // few steps.
            px = colours[(seed >> 16) % colours.size()];
        }
    return g;
}

TEST(BitmapToRegion, FastEqualsLiteralOnEveryMaskAndBitmapKind) {
    // Built only for its masks; it has to live as long as the references to their bitmaps are in
    // use.
    TForms f;
    for (int n = 1; n <= SkinCount; ++n) {
        SCOPED_TRACE("mask " + std::to_string(n));
        TBitmap& mask = f.form->MaskImage(n)->Picture().Bitmap();
        TRegionHandle literal(BitmapToRegionLiteral(mask));
        TRegionHandle fast(BitmapToRegion(mask));
        EXPECT_TRUE(SameRegion(fast.get(), literal.get()));
    }

    const TColor white = drawing::White;
    // Falls short in red here, where the edge cases above fall short in green.
    const TColor nearWhite = RGBColor(0xFE, 0xFF, 0xFF);
    const std::vector<TColor> palette16 = {drawing::Black, white,         nearWhite,
                                           drawing::Red,   drawing::Blue, drawing::Grey};
    struct Kind {
        const char* name;
        int bits;
        TBitmapHandleType type;
    };
    for (const Kind& k : {Kind{"1-bit DIB", 1, TBitmapHandleType::bmDIB},
                          Kind{"1-bit DDB", 1, TBitmapHandleType::bmDDB},
                          Kind{"4-bit DIB", 4, TBitmapHandleType::bmDIB},
                          Kind{"4-bit DDB", 4, TBitmapHandleType::bmDDB},
                          Kind{"8-bit DIB", 8, TBitmapHandleType::bmDIB},
                          Kind{"8-bit DDB", 8, TBitmapHandleType::bmDDB},
                          Kind{"24-bit DIB", 24, TBitmapHandleType::bmDIB},
                          Kind{"24-bit DDB", 24, TBitmapHandleType::bmDDB}}) {
        SCOPED_TRACE(k.name);
        // A 1-bit bitmap has room for two palette entries; the deeper ones use the six of
        // palette16, which fit in 4 bits.
        const int entries = k.bits == 1 ? 2 : static_cast<int>(palette16.size());
        // For palette bitmaps Scatter is given the numbers 0, 1, 2 and so on as if they were
        // colours, so that its grid holds palette indices.
        std::vector<TColor> indices;
        for (int i = 0; i < entries; ++i)
            indices.push_back(static_cast<TColor>(i));
        TBitmap bitmap;
        // 24-bit pixels carry their colours themselves, so this kind needs neither indices nor a
        // palette.
        if (k.bits == 24) {
            drawing::LoadColors(bitmap, Scatter(37, 23, 7u, palette16));
        } else {
            // Palette bitmaps: white at an index other than the last, and a white-first one.
            std::vector<TColor> palette(palette16.begin(), palette16.begin() + entries);
            // White is index 0 here, so a build that took a set bit for white would keep exactly
            // the wrong pixels.
            if (k.bits == 1)
                palette = {white, drawing::Black};
            // DIB rows are padded to 4 bytes. At 37 pixels a 1-bit row uses 5 of its 8 bytes, the
            // last one only in part, and a 4-bit row 19 of 20, so reading on into the padding
            // would show.
            drawing::Load(bitmap,
                          drawing::BmpImage(Scatter(37, 23, 11u, indices), k.bits, palette));
        }
        // Converted after loading, so the DIB and the DDB of one depth start from the same pixels.
        bitmap.SetHandleType(k.type);
        TRegionHandle literal(BitmapToRegionLiteral(bitmap));
        TRegionHandle fast(BitmapToRegion(bitmap));
        EXPECT_TRUE(SameRegion(fast.get(), literal.get()));
    }

    // 32 bits per pixel, drawn pixel by pixel; and the all-white and all-black extremes.
    TBitmap deep;
    deep.SetSize(29, 17);
    const Grid g = Scatter(29, 17, 3u, palette16);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 29; ++x)
            deep.Canvas().SetPixel(x, y, g[y][x]);
    // No depth is set above, so this case depends on what a new bitmap gets. The test stops here
    // if that is not 32 bits, as the comparison at the end would then cover another kind.
    ASSERT_EQ(deep.BitCount(), 32);
    // White must leave nothing of the 13 by 9 pixels; black and near-white must leave them all.
    for (TColor fill : {white, drawing::Black, nearWhite}) {
        TBitmap plain;
        drawing::LoadColors(plain, drawing::Uniform(13, 9, fill));
        TRegionHandle literal(BitmapToRegionLiteral(plain));
        TRegionHandle fast(BitmapToRegion(plain));
        EXPECT_TRUE(SameRegion(fast.get(), literal.get()));
    }
    TRegionHandle literal(BitmapToRegionLiteral(deep));
    TRegionHandle fast(BitmapToRegion(deep));
    EXPECT_TRUE(SameRegion(fast.get(), literal.get()));
}

// ---- countdown ---------------------------------------------------------------------------

SYSTEMTIME At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int ms = 0) {
    // Zeroed first; the day of the week is not filled in and stays 0.
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

TEST(Countdown, HintFollowsTheDateAndSwitchesOffAfterChristmas) {
    // This window is kept for the run over the turn of the year at the end; the table uses a new
    // one for each date.
    TForms f;
    TfrmMain& form = *f.form;
    struct Case {
        SYSTEMTIME now;
        const char* hint;
        bool shown;
    };
    // The counts are the whole days left until 26 December, 0:00, with the fraction dropped
    // towards zero. 1 December at 12:00 is 24.5 days before it and gives 24; 25 December at 0:00
    // gives 1, and a millisecond later 0, which is the greeting. The evening of 26 December is
    // less than a day past it, so still 0. On 31 December the result is -5, and a negative count
    // turns the hint off.
    const Case cases[] = {
        {At(2026, 12, 1), "25 days\rtill Christmas", true},
        {At(2026, 12, 1, 12), "24 days\rtill Christmas", true},
        {At(2026, 12, 24, 10), "1 day\rtill Christmas", true},
        {At(2026, 12, 25), "1 day\rtill Christmas", true},
        {At(2026, 12, 25, 0, 0, 0, 1), "Merry Christmas!!!", true},
        {At(2026, 12, 26, 23, 59), "Merry Christmas!!!", true},
        {At(2027, 1, 1, 12), "358 days\rtill Christmas", true},
        {At(2028, 1, 1, 12), "359 days\rtill Christmas", true}, // a leap year
        {At(2028, 2, 29, 23, 59, 59, 999), "300 days\rtill Christmas", true},
        {At(2026, 12, 31, 23, 59, 59, 999), "-5 days\rtill Christmas", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        // A new window for each date: the switch never comes back within one run.
        TForms fresh;
        // The clock refers to c, which lasts for this round of the loop; the next round installs
        // its own before calling TimerTimer.
        SetLocalClock([&] { return c.now; });
        // Called directly, so the test does not wait for the timer to fire.
        fresh.form->TimerTimer(nullptr);
        for (int n = 1; n <= SkinCount; ++n) {
            EXPECT_EQ(fresh.form->Animator(n)->Hint(), c.hint) << "animator " << n;
            EXPECT_EQ(fresh.form->Animator(n)->ShowHint(), c.shown) << "animator " << n;
        }
    }

    // The turn of the year within one run: off on 27 December, and still off on 2 January
    // although the count is positive again.
    SetLocalClock([] { return At(2026, 12, 27); });
    // 27 December at 0:00 is exactly one day past the 26th: -1, the first count that switches the
    // hints off.
    form.TimerTimer(nullptr);
    EXPECT_EQ(form.Gif1->Hint(), "-1 days\rtill Christmas");
    EXPECT_FALSE(form.Gif5->ShowHint());
    SetLocalClock([] { return At(2027, 1, 2, 9); });
    form.TimerTimer(nullptr);
    // 2 January at 9:00 is 357.6 days before 26 December, cut to 357. The text is kept up to date
    // although the hint stays off.
    EXPECT_EQ(form.Gif8->Hint(), "357 days\rtill Christmas");
    EXPECT_FALSE(form.Gif8->ShowHint());
    // Takes the substitute clock away, so that later tests in the same process do not run in
    // January 2027.
    SetLocalClock(nullptr);
}

} // namespace

// ---- the executable's resources ------------------------------------------------------------

namespace {

std::string ResourceText(LPCWSTR name, LPCWSTR type) {
    // A null name means the running executable, so it is the test program's own resources that are
    // read.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, name, type);
    if (!info)
        return "";
    // The memory belongs to the loaded module and is not freed; the string below takes a copy. The
    // size is passed along because the data may contain zero bytes, as the version resource does.
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, info)));
    return std::string(bytes, SizeofResource(module, info));
}

TEST(Resources, ManifestVersionAndIconAreThere) {
    // Type 24 is RT_MANIFEST, and 1 is the number under which Windows looks for the manifest of an
    // executable.
    const std::string manifest = ResourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_FALSE(manifest.empty());
    // Version 6 of the common controls is what gives the controls visual styles; without this
    // entry Windows loads the older ones.
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    for (const char* os : {"35138b9a-5d96-4fbd-8e2d-a2440225f93a",  // 7
                           "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  // 8
                           "1f676c76-80e1-4239-95bb-83d0f6d0da78",  // 8.1
                           "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) // 10, 11
        EXPECT_NE(manifest.find(os), std::string::npos) << os;

    // Type 16 is RT_VERSION.
    const std::string version = ResourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    ASSERT_FALSE(version.empty());
    auto has = [&](const std::wstring& text) {
        const auto* p = reinterpret_cast<const char*>(text.c_str());
        // The version resource holds its text as UTF-16, so the wide string is searched for as raw
        // bytes, two for each character and without the terminator.
        return version.find(std::string(p, text.size() * sizeof(wchar_t))) != std::string::npos;
    };
    EXPECT_TRUE(has(L"ProductName"));
    EXPECT_TRUE(has(L"Pinewhisk"));
    EXPECT_TRUE(has(L"FileDescription"));

    for (int size : {16, 24, 32, 48, 256}) {
        // Loaded without LR_SHARED, so each icon belongs to the test, which has to destroy it.
        HICON icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        if (icon)
            DestroyIcon(icon);
    }
}

} // namespace
