// The canvas on a device context and the GDI side of TBitmap: drawing, change events,
// the lock, handle types, palettes and the ordinary (plain and transparent) draw.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "tests/win/DrawingFixtures.h"
#include "vcl/Bitmap.h"
#include "vcl/Canvas.h"
#include "vcl/Colors.h"
#include "vcl/GdiObjects.h"

using namespace drawing;
using vcl::TBitmap;
using vcl::TBitmapHandleType;
using vcl::TCanvas;

namespace {

// A canvas on a DC it does not own: a memory DC holding a true-colour bitmap.
class ExternalCanvas : public ::testing::Test {
protected:
    // Width and height differ, so a swap of the two axes in a fill or a read shows up in the
    // compared grids.
    static constexpr int W = 6, H = 5;
    // Each test starts from a uniformly Grey surface. The fatal assertions come first, because a
    // canvas on a missing DC or bitmap would make every later pixel comparison meaningless. The
    // brush is left Grey, and tests that need another colour set it themselves.
    void SetUp() override {
        ASSERT_TRUE(dc_);
        ASSERT_TRUE(bitmap_);
        canvas.SetHandle(dc_.get());
        canvas.Brush().SetColor(Grey);
        canvas.FillRect(vcl::Rect(0, 0, W, H));
    }
    // Copies the surface through the canvas itself, one pixel at a time. Grids are indexed row
    // first, so the pixel at (x, y) lands in g[y][x].
    Grid Read() {
        Grid g = Uniform(W, H, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                g[y][x] = canvas.Pixel(x, y);
        return g;
    }

    // The declaration order matters. The selection needs both the DC and the bitmap, so it is
    // built after them, and since members are destroyed in reverse it also goes before them. The
    // canvas comes last and is therefore destroyed first, while the DC it was given still exists.
    vcl::TMemoryDC dc_;
    vcl::TBitmapHandle bitmap_{::CreateBitmap(W, H, 1, 32, nullptr)};
    vcl::TSelectObject select_{dc_.get(), bitmap_.get()};
    TCanvas canvas;
};

TEST_F(ExternalCanvas, FillRectLeavesTheRightAndBottomEdgesOut) {
    canvas.Brush().SetColor(Red);
    // Columns 1 to 3 and rows 1 to 2 are painted, a block of 3 by 2. Column 4 and row 3 stay Grey.
    canvas.FillRect(vcl::Rect(1, 1, 4, 3));
    EXPECT_TRUE(SameGrid(Read(), Placed(Uniform(W, H, Grey), Uniform(3, 2, Red), 1, 1)));
}

TEST_F(ExternalCanvas, RectangleIsOutlinedWithThePenAndFilledWithTheBrush) {
    canvas.Pen().SetColor(Blue);
    canvas.Brush().SetColor(Red);
    // Right and bottom are exclusive here too: the figure is 4 by 4, a one-pixel Blue ring around
    // a 2 by 2 Red middle.
    canvas.Rectangle(0, 0, 4, 4);
    const Grid square = Placed(Uniform(4, 4, Blue), Uniform(2, 2, Red), 1, 1);
    EXPECT_TRUE(SameGrid(Read(), Placed(Uniform(W, H, Grey), square, 0, 0)));

    // With a clear brush the interior is not painted, so the Red from the first rectangle must
    // survive inside the new Green ring. This step depends on the drawing above it.
    canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
    canvas.Pen().SetColor(Green);
    canvas.Rectangle(vcl::Rect(0, 0, 4, 4));
    const Grid outline = Placed(Uniform(4, 4, Green), Uniform(2, 2, Red), 1, 1);
    EXPECT_TRUE(SameGrid(Read(), Placed(Uniform(W, H, Grey), outline, 0, 0)));
}

TEST_F(ExternalCanvas, SystemColoursBecomeTheirRgb) {
    EXPECT_EQ(vcl::ColorToRGB(vcl::clWindow), static_cast<TColor>(::GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(vcl::ColorToRGB(vcl::clBtnFace), static_cast<TColor>(::GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(vcl::ColorToRGB(Red), Red);
    // The palette-relative flag in the top byte passes through the conversion unchanged; it is not
    // stripped to give a plain RGB value.
    EXPECT_EQ(vcl::ColorToRGB(Red | 0x02000000), Red | 0x02000000);

    canvas.Brush().SetColor(vcl::clBtnFace);
    canvas.FillRect(vcl::Rect(0, 0, 1, 1));
    EXPECT_EQ(canvas.Pixel(0, 0), static_cast<TColor>(::GetSysColor(COLOR_BTNFACE)));
    // A palette-relative colour on a true-colour surface is that colour.
    canvas.Brush().SetColor(Green | 0x02000000);
    canvas.FillRect(vcl::Rect(0, 0, 1, 1));
    EXPECT_EQ(canvas.Pixel(0, 0), Green);
}

TEST_F(ExternalCanvas, AnnouncesEachChangeBeforeAndAfterIt) {
    vcl::TBitmap picture;
    LoadColors(picture, {{Red, Red}, {Red, Red}});
    // One drawing operation per row. Each one covers pixel (0, 0), which is the pixel the handlers
    // sample, and leaves it Red if it draws at all.
    struct Case {
        const char* name;
        std::function<void()> draw;
        bool announcesAfter;
    };
    const Case cases[] = {
        {"FillRect", [&] { canvas.FillRect(vcl::Rect(0, 0, 1, 1)); }, true},
        {"Rectangle", [&] { canvas.Rectangle(0, 0, 2, 2); }, true},
        {"SetPixel", [&] { canvas.SetPixel(0, 0, Red); }, true},
        {"Draw", [&] { canvas.Draw(0, 0, picture); }, true},
        {"StretchDraw", [&] { canvas.StretchDraw(vcl::Rect(0, 0, 1, 1), picture); }, true},
        // Whoever takes the DC may draw with it; nobody can tell when that is done.
        {"Handle", [&] { canvas.Handle(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brush and pen are prepared before the handlers are attached, so that setting them cannot
        // add entries to the recorded lists. The pixel is then reset to Grey straight through GDI,
        // past the canvas.
        canvas.Brush().SetColor(Red);
        canvas.Pen().SetColor(Red);
        ::SetPixel(dc_.get(), 0, 0, static_cast<COLORREF>(Grey));
        std::vector<TColor> before, after;
        // The handlers record the pixel's colour at the moment of the call. That is how the test
        // tells a notice sent before the drawing from one sent after it.
        canvas.OnChanging = [&](vcl::TObject* sender) {
            EXPECT_EQ(sender, &canvas);
            before.push_back(canvas.Pixel(0, 0));
        };
        canvas.OnChange = [&](vcl::TObject*) { after.push_back(canvas.Pixel(0, 0)); };
        c.draw();
        // The handlers refer to vectors local to this pass of the loop, so they are detached
        // before those go out of scope.
        canvas.OnChanging = nullptr;
        canvas.OnChange = nullptr;
        ASSERT_FALSE(before.empty());
        // Just the first notice is checked for the old colour, so an operation may announce more
        // than once beforehand. Afterwards exactly one notice is accepted, and it must already see
        // Red.
        EXPECT_EQ(before.front(), Grey) << "announced after the picture changed";
        if (c.announcesAfter)
            EXPECT_EQ(after, std::vector<TColor>{Red});
        else
            EXPECT_TRUE(after.empty());
    }
}

TEST(Canvas, LockIsReentrantAndKeepsOtherThreadsOut) {
    TCanvas canvas;
    // The attempt has to come from another thread, since the owner's own attempt succeeds however
    // often it holds the lock. Waiting on the result at once keeps the steps in sequence, and a
    // successful attempt is undone before it returns.
    auto tryFromAnotherThread = [&] {
        return std::async(std::launch::async,
                          [&] {
                              if (!canvas.TryLock())
                                  return false;
                              canvas.Unlock();
                              return true;
                          })
            .get();
    };
    canvas.Lock();
    EXPECT_TRUE(canvas.TryLock());
    EXPECT_EQ(canvas.LockCount(), 2);
    EXPECT_FALSE(tryFromAnotherThread());
    // The count drops from 2 to 1 here. The lock belongs to this thread until as many unlocks as
    // locks have been made, so the other thread is still refused.
    canvas.Unlock();
    EXPECT_FALSE(tryFromAnotherThread());
    canvas.Unlock();
    EXPECT_EQ(canvas.LockCount(), 0);
    EXPECT_TRUE(tryFromAnotherThread());
    {
        // The scoped lock takes one level and gives it back at the closing brace, which the count
        // of 0 after the block confirms.
        vcl::TCanvasLock held(canvas);
        EXPECT_EQ(canvas.LockCount(), 1);
    }
    EXPECT_EQ(canvas.LockCount(), 0);
}

TEST(Canvas, WithoutADeviceContextRefusesToDraw) {
    TCanvas canvas;
    EXPECT_FALSE(canvas.HandleAllocated());
    EXPECT_THROW(canvas.FillRect(vcl::Rect(0, 0, 1, 1)), vcl::EInvalidGraphicOperation);
    EXPECT_THROW(canvas.Handle(), vcl::EInvalidGraphicOperation);
}

// ---------------------------------------------------------------------------
// TBitmap

bool IsDibSection(HBITMAP bitmap) {
    // For a DIB section GetObject fills the whole DIBSECTION and returns its size. For a
    // device-dependent bitmap it fills just the leading BITMAP part and returns that smaller size,
    // so the returned length tells the two apart.
    DIBSECTION ds{};
    return ::GetObjectW(bitmap, sizeof ds, &ds) == sizeof ds && ds.dsBm.bmBits != nullptr;
}

// Gives the depth expected of a colour device bitmap, so the tests do not depend on the display
// mode of the machine they run on.
int ScreenBitsPerPixel() {
    vcl::TScreenDC screen;
    return ::GetDeviceCaps(screen.get(), BITSPIXEL);
}

// The first call, with no buffer, returns the number of entries; the second fills a vector of that
// size.
std::vector<PALETTEENTRY> PaletteOf(HPALETTE palette) {
    std::vector<PALETTEENTRY> entries(::GetPaletteEntries(palette, 0, 0, nullptr));
    ::GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size()), entries.data());
    return entries;
}

// Asks GDI which bitmap is selected in the canvas's DC, rather than relying on what the bitmap
// object reports about itself.
HGDIOBJ SelectedBitmap(TBitmap& bitmap) {
    return ::GetCurrentObject(bitmap.Canvas().Handle(), OBJ_BITMAP);
}

const std::vector<TColor> FourColours = {Red, Green, Blue, Magenta};
// Each number is a position in FourColours, so the second row 3, 2, 1 reads Magenta, Blue, Green,
// as FourPicture spells out.
const Grid FourIndices = {{0, 1, 2}, {3, 2, 1}};
const Grid FourPicture = {{Red, Green, Blue}, {Magenta, Blue, Green}};

TEST(Bitmap, LoadedPictureIsADibSectionWithItsColourTableAsPalette) {
    TBitmap bitmap;
    Load(bitmap, BmpImage(FourIndices, 8, FourColours));
    EXPECT_EQ(bitmap.HandleType(), TBitmapHandleType::bmDIB);
    ASSERT_NE(bitmap.Handle(), nullptr);
    EXPECT_TRUE(IsDibSection(bitmap.Handle()));
    DIBSECTION ds{};
    ::GetObjectW(bitmap.Handle(), sizeof ds, &ds);
    EXPECT_EQ(ds.dsBmih.biBitCount, 8);
    EXPECT_TRUE(SameGrid(Read(bitmap), FourPicture));

    const auto entries = PaletteOf(bitmap.Palette());
    // An 8-bit picture gets a full palette of 256 entries although its file names four colours.
    // The loop compares those four and makes no claim about the rest.
    ASSERT_EQ(entries.size(), 256u);
    for (std::size_t i = 0; i < FourColours.size(); ++i)
        EXPECT_EQ(RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue),
                  static_cast<COLORREF>(FourColours[i]));
    EXPECT_EQ(bitmap.Palette(), bitmap.Palette()); // made once, owned by the bitmap

    TBitmap trueColour;
    LoadColors(trueColour, FourPicture);
    EXPECT_EQ(trueColour.Palette(), nullptr);
}

TEST(Bitmap, HandleTypeConversionKeepsThePicture) {
    // Indices are what the file stores and picture is what must be read back. In the 24-bit row
    // the two are the same, because the pixels hold colours directly and there is no table.
    struct Case {
        int bitCount;
        Grid indices;
        std::vector<TColor> palette;
        Grid picture;
    };
    const Case cases[] = {
        {1, {{0, 1, 1}, {1, 0, 0}}, {Black, White}, {{Black, White, White}, {White, Black, Black}}},
        {4, FourIndices, FourColours, FourPicture},
        {8, FourIndices, FourColours, FourPicture},
        {24, FourPicture, {}, FourPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits");
        TBitmap bitmap;
        Load(bitmap, BmpImage(c.indices, c.bitCount, c.palette));
        // Something drawn on the canvas must travel with the picture too (in a colour of
        // the table: a palettised picture takes the nearest entry).
        const TColor drawn = c.bitCount == 1 ? White : Green;
        bitmap.Canvas().SetPixel(0, 1, drawn);
        // The grid is row first, so pixel (0, 1) is expected[1][0]. With the four-colour table it
        // turns from Magenta to Green.
        Grid expected = c.picture;
        expected[1][0] = drawn;
        // Taken before the conversion, so that the later comparison proves the bitmap kept the
        // same palette handle and not merely an equal palette.
        HPALETTE palette = bitmap.Palette();

        bitmap.SetHandleType(TBitmapHandleType::bmDDB);
        EXPECT_EQ(bitmap.HandleType(), TBitmapHandleType::bmDDB);
        EXPECT_FALSE(IsDibSection(bitmap.Handle()));
        BITMAP bm{};
        ::GetObjectW(bitmap.Handle(), sizeof bm, &bm);
        // A one-bit picture stays one bit deep as a device bitmap. The 4, 8 and 24-bit ones take
        // the depth of the screen.
        EXPECT_EQ(bm.bmBitsPixel, c.bitCount == 1 ? 1 : ScreenBitsPerPixel());
        EXPECT_EQ(bitmap.Monochrome(), c.bitCount == 1);
        EXPECT_TRUE(SameGrid(Read(bitmap), expected));
        EXPECT_EQ(bitmap.Palette(), palette);

        // The way back starts from the device bitmap, so a drawn pixel lost in either direction
        // would show in the second comparison.
        bitmap.SetHandleType(TBitmapHandleType::bmDIB);
        EXPECT_TRUE(IsDibSection(bitmap.Handle()));
        EXPECT_TRUE(SameGrid(Read(bitmap), expected));
        EXPECT_EQ(bitmap.Monochrome(), c.bitCount == 1);
    }
}

// Runs through operations that can replace the GDI bitmap: a type change, a resize, a load and an
// assignment. After each, the canvas's DC must have the new handle selected, or drawing would go
// to a bitmap that is no longer the picture.
TEST(Bitmap, CanvasAlwaysHoldsTheCurrentBitmap) {
    TBitmap bitmap;
    Load(bitmap, BmpImage(FourIndices, 8, FourColours));
    EXPECT_EQ(SelectedBitmap(bitmap), bitmap.Handle());
    bitmap.SetHandleType(TBitmapHandleType::bmDDB);
    EXPECT_EQ(SelectedBitmap(bitmap), bitmap.Handle());
    bitmap.SetSize(7, 3);
    EXPECT_EQ(SelectedBitmap(bitmap), bitmap.Handle());
    Load(bitmap, BmpImage(FourIndices, 4, FourColours));
    EXPECT_EQ(SelectedBitmap(bitmap), bitmap.Handle());
    TBitmap other;
    LoadColors(other, FourPicture);
    bitmap.Assign(&other);
    EXPECT_EQ(SelectedBitmap(bitmap), bitmap.Handle());
    EXPECT_TRUE(SameGrid(Read(bitmap), FourPicture));
}

TEST(Bitmap, NewPictureIsBlackAndTakesWhatIsDrawn) {
    for (auto type : {TBitmapHandleType::bmDIB, TBitmapHandleType::bmDDB}) {
        SCOPED_TRACE(type == TBitmapHandleType::bmDIB ? "bmDIB" : "bmDDB");
        TBitmap bitmap;
        // The type is chosen while the bitmap is still empty and must hold once width and height
        // are set one after the other.
        bitmap.SetHandleType(type);
        bitmap.SetWidth(3);
        bitmap.SetHeight(2);
        EXPECT_EQ(IsDibSection(bitmap.Handle()), type == TBitmapHandleType::bmDIB);
        EXPECT_TRUE(SameGrid(Read(bitmap), Uniform(3, 2, Black)));

        bitmap.Canvas().Brush().SetColor(Red);
        // Columns 1 and 2 are filled in both rows, which leaves column 0 in its initial Black.
        bitmap.Canvas().FillRect(vcl::Rect(1, 0, 3, 2));
        const Grid expected = {{Black, Red, Red}, {Black, Red, Red}};
        EXPECT_TRUE(SameGrid(Read(bitmap), expected));

        // The portable view of the picture follows the drawing.
        EXPECT_EQ(bitmap.BitCount(), 32);
        // Three pixels of four bytes make a row of 12 bytes, and two rows make 24. Rows of 32-bit
        // pixels need no padding.
        ASSERT_EQ(bitmap.Bits().size(), 3u * 4 * 2);
        // Offset 4 skips the first pixel of the row, and 2 more skip blue and green to reach the
        // red byte.
        EXPECT_EQ(bitmap.Bits()[4 + 2], 0xE0); // (1, 1): blue, green, red, 0
        vcl::TMemoryStream saved;
        bitmap.SaveToStream(saved);
        // Saving leaves the position at the end of the data, so the stream is rewound before it is
        // read.
        saved.SetPosition(0);
        TBitmap reloaded;
        reloaded.LoadFromStream(saved);
        EXPECT_TRUE(SameGrid(Read(reloaded), expected));
        TBitmap copy;
        copy.Assign(&bitmap);
        EXPECT_TRUE(SameGrid(Read(copy), expected));
    }
}

TEST(Bitmap, DrawingOnADeviceBitmapReachesItsImage) {
    TBitmap bitmap;
    Load(bitmap, BmpImage(FourIndices, 8, FourColours));
    bitmap.SetHandleType(TBitmapHandleType::bmDDB);
    EXPECT_EQ(bitmap.BitCount(), 8); // nothing drawn yet: still the image as loaded
    bitmap.Canvas().Brush().SetColor(Grey);
    // Column 0 is painted in both rows, hence the two Grey entries in the expected grid.
    bitmap.Canvas().FillRect(vcl::Rect(0, 0, 1, 2));
    Grid expected = FourPicture;
    expected[0][0] = expected[1][0] = Grey;
    EXPECT_TRUE(SameGrid(Read(bitmap), expected));
    // Once the canvas has been drawn on, the image is taken from the device bitmap and is 32 bits
    // deep, no longer the 8 bits of the loaded file.
    EXPECT_EQ(bitmap.BitCount(), 32);
    TBitmap copy;
    copy.Assign(&bitmap);
    EXPECT_TRUE(SameGrid(Read(copy), expected));
}

class OrdinaryDraw : public ::testing::Test {
protected:
    void SetUp() override { Fill(dest, 6, 4, Grey); }
    TBitmap dest;
    TBitmap source;
};

TEST_F(OrdinaryDraw, StretchesAndPlacesThePicture) {
    const Grid picture = {{Red, Green}, {Blue, Magenta}};
    LoadColors(source, picture);
    // The target is 4 by 4 for a picture of 2 by 2, so each source pixel becomes a 2 by 2 block.
    // Columns 0 and 5 of the destination stay Grey.
    dest.Canvas().StretchDraw(vcl::Rect(1, 0, 5, 4), source);
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Uniform(6, 4, Grey), Scaled(picture, 2), 1, 0)));

    Fill(dest, 6, 4, Grey);
    dest.Canvas().Draw(3, 1, source);
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Uniform(6, 4, Grey), picture, 3, 1)));
}

TEST_F(OrdinaryDraw, UsesTheCanvasCopyMode) {
    LoadColors(source, {{Red, Black}});
    dest.Canvas().SetCopyMode(vcl::cmNotSrcCopy);
    dest.Canvas().Draw(0, 0, source);
    // The inverting copy mode flips all 24 colour bits, so Red becomes its complement and Black
    // becomes White.
    EXPECT_EQ(dest.Pixel(0, 0), Red ^ 0xFFFFFF);
    EXPECT_EQ(dest.Pixel(1, 0), White);
}

TEST_F(OrdinaryDraw, TransparentBitmapLeavesItsTransparentColourOut) {
    struct Case {
        const char* name;
        Grid picture;
        bool monochrome;
        TColor transparentColor; // clDefault: the automatic mode
        Grid expected;
    };
    // In automatic mode the Blue at the bottom left is left out; with Red fixed, both Red pixels
    // are, with or without the palette-relative flag. The monochrome row differs: its bottom-left
    // pixel is Black, yet White is what is left out.
    const Case cases[] = {
        {"bottom-left pixel",
         {{Red, Green}, {Blue, Red}},
         false,
         vcl::clDefault,
         {{Red, Green}, {Grey, Red}}},
        {"fixed colour", {{Red, Green}, {Blue, Red}}, false, Red, {{Grey, Green}, {Blue, Grey}}},
        {"palette-relative colour",
         {{Red, Green}, {Blue, Red}},
         false,
         Red | 0x02000000,
         {{Grey, Green}, {Blue, Grey}}},
        {"monochrome: white",
         {{0, 1}, {0, 1}},
         true,
         vcl::clDefault,
         {{Black, Grey}, {Black, Grey}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(dest, 6, 4, Grey);
        if (c.monochrome)
            Load(source, BmpImage(c.picture, 1, {Black, White}));
        else
            LoadColors(source, c.picture);
        // Setting the colour also selects the mode: clDefault gives automatic and a real colour
        // gives fixed.
        source.SetTransparentColor(c.transparentColor);
        EXPECT_EQ(source.TransparentMode(), c.transparentColor == vcl::clDefault
                                                ? vcl::TTransparentMode::tmAuto
                                                : vcl::TTransparentMode::tmFixed);
        source.SetTransparent(true);
        dest.Canvas().StretchDraw(vcl::Rect(0, 0, 4, 4), source);
        EXPECT_TRUE(SameGrid(Read(dest), Placed(Uniform(6, 4, Grey), Scaled(c.expected, 2), 0, 0)));

        // The transparent colour stays set, but with the switch off it must have no effect and the
        // whole picture is copied.
        source.SetTransparent(false);
        Fill(dest, 6, 4, Grey);
        dest.Canvas().Draw(0, 0, source);
        // The monochrome case stores table indices in its picture, so the colours to expect are
        // written out here.
        const Grid plain = c.monochrome ? Grid{{Black, White}, {Black, White}} : c.picture;
        EXPECT_TRUE(SameGrid(Read(dest), Placed(Uniform(6, 4, Grey), plain, 0, 0)));
    }
}

TEST_F(OrdinaryDraw, MonochromeBitmapKeepsBlackAndWhiteWhateverTheCanvasColours) {
    Load(source, BmpImage({{0, 1}}, 1, {Black, White}));
    source.SetHandleType(TBitmapHandleType::bmDDB); // a device bitmap takes the DC's colours
    // GDI maps 0 bits of a monochrome device bitmap to the DC's text colour and 1 bits to its
    // background colour. A bare blit would therefore give Red and Blue here. The draw must give
    // Black and White and leave both DC colours as it found them.
    HDC dc = dest.Canvas().Handle();
    ::SetTextColor(dc, static_cast<COLORREF>(Red));
    ::SetBkColor(dc, static_cast<COLORREF>(Blue));
    dest.Canvas().Draw(0, 0, source);
    EXPECT_EQ(dest.Pixel(0, 0), Black);
    EXPECT_EQ(dest.Pixel(1, 0), White);
    EXPECT_EQ(::GetTextColor(dc), static_cast<COLORREF>(Red));
    EXPECT_EQ(::GetBkColor(dc), static_cast<COLORREF>(Blue));
}

TEST(Bitmap, TransparentModeAndColourGoTogether) {
    TBitmap bitmap;
    EXPECT_EQ(bitmap.TransparentColor(), vcl::clDefault);
    EXPECT_EQ(bitmap.TransparentMode(), vcl::TTransparentMode::tmAuto);
    bitmap.SetTransparentColor(Red);
    EXPECT_EQ(bitmap.TransparentMode(), vcl::TTransparentMode::tmFixed);
    // The coupling works both ways: going back to automatic discards the fixed Red and restores
    // clDefault.
    bitmap.SetTransparentMode(vcl::TTransparentMode::tmAuto);
    EXPECT_EQ(bitmap.TransparentColor(), vcl::clDefault);
}

TEST(Bitmap, NearestColourIsWhatTheSurfaceHolds) {
    TBitmap palettised;
    Load(palettised, BmpImage(FourIndices, 8, FourColours));
    // Neither requested colour is in the table, so the answer is the closest entry. A true-colour
    // surface, tested below, returns the request unchanged.
    EXPECT_EQ(vcl::NearestColor(palettised, vcl::RGBColor(0xD8, 0x18, 0x28)), Red);
    EXPECT_EQ(vcl::NearestColor(palettised, vcl::RGBColor(0x18, 0x30, 0xC8)), Blue);

    TBitmap trueColour;
    trueColour.SetSize(2, 2);
    const TColor odd = vcl::RGBColor(0x12, 0x34, 0x56);
    EXPECT_EQ(vcl::NearestColor(trueColour, odd), odd);
}

// Holds the source bitmap's canvas lock on another thread, then draws the bitmap.
// Returns whether the draw finished while the lock was still held.
bool DrawFinishesWhileSourceLocked(TBitmap& source, TBitmap& dest) {
    // The first promise reports that the lock is held; the second tells the holder to let go. Lock
    // and unlock both happen on the holder thread, since the lock belongs to the thread that took
    // it.
    std::promise<void> locked, release;
    std::thread holder([&] {
        source.Canvas().Lock();
        locked.set_value();
        release.get_future().wait();
        source.Canvas().Unlock();
    });
    // Without this wait the draw could start before the lock is taken and finish for the wrong
    // reason.
    locked.get_future().wait();
    // The draw needs a thread of its own: if it blocks, this one must still be free to release the
    // lock.
    auto draw = std::async(std::launch::async, [&] { dest.Canvas().Draw(0, 0, source); });
    const bool finished =
        draw.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    // The result is already recorded at this point. Releasing has to come before waiting for the
    // draw, because a draw blocked on the lock would otherwise never end.
    release.set_value();
    draw.get();
    holder.join();
    return finished;
}

TEST(Bitmap, LockedDrawSwitchMakesEveryDrawHoldTheBitmapLock) {
    TBitmap source, dest;
    LoadColors(source, {{Red}});
    source.Canvas(); // made here: the canvas is not made from two threads at once
    Fill(dest, 2, 2, Grey);
    ASSERT_FALSE(vcl::LockedBitmapDraw());
    EXPECT_TRUE(DrawFinishesWhileSourceLocked(source, dest));
    vcl::SetLockedBitmapDraw(true);
    const bool finished = DrawFinishesWhileSourceLocked(source, dest);
    // The switch is global, so it is turned off again before the result is checked and later tests
    // find it as this one did.
    vcl::SetLockedBitmapDraw(false);
    EXPECT_FALSE(finished);
    // The blocked draw was delayed, not dropped: it completed after the release and left no lock
    // level behind.
    EXPECT_EQ(dest.Pixel(0, 0), Red);
    EXPECT_EQ(source.Canvas().LockCount(), 0);
}

} // namespace
