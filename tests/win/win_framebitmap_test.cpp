// GIF frames as GDI bitmaps, and drawing frames and images onto a canvas.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/PwGIF.h"
#include "tests/native/GifBuilder.h"
#include "tests/win/DrawingFixtures.h"

using namespace drawing;
using fixture::Bytes;
using fixture::GifBuilder;
using vcl::TBitmap;
using vcl::TBitmapHandleType;

namespace {

// Serves as the key colour. It differs from the other colours of the key table and from the grey
// canvas, so a key pixel drawn by mistake shows up in the comparison.
constexpr TColor K = Magenta;

// Smallest bit count of at least 1 whose power of two holds all the colours: 2 gives 1, 4 gives 2,
// 256 gives 8.
int BitsFor(std::size_t colours) {
    int bits = 1;
    while ((std::size_t{1} << bits) < colours)
        ++bits;
    return bits;
}

// A GIF89a of one w x h frame over a global table; transparent < 0: no key colour.
Bytes OneFrame(int w, int h, const std::vector<TColor>& table, const std::vector<int>& pixels,
               int transparent = -1) {
    const int bits = BitsFor(table.size());
    GifBuilder b;
    // The 0x80 bit announces the global table and the low three bits hold its bit count less one,
    // so 4 colours give 0x81. A reader then expects exactly 2^bits entries, so the table's size
    // must be a power of two from 2 to 256.
    b.Header().Screen(w, h, 0x80 | (bits - 1));
    for (TColor c : table)
        b.Raw({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
    // The control block must come right before the image, since it applies to the next image only.
    if (transparent >= 0)
        b.Gce(1, 10, transparent);
    // GIF sets the minimum LZW code size at 2, even for a two-colour table whose indices need one
    // bit.
    b.Image(0, 0, w, h, 0, fixture::PlainLzw(std::max(2, bits), pixels));
    return b.Trailer().Get();
}

std::vector<TColor> Table(int n) {
    std::vector<TColor> t(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        t[static_cast<std::size_t>(i)] = GifBuilder::TableColor(i);
    return t;
}

bool IsDibSection(HBITMAP bitmap) {
    DIBSECTION ds{};
    // GetObject fills a whole DIBSECTION only for a DIB section. For a device-dependent bitmap it
    // returns the smaller size of a BITMAP, so the size comparison tells the two apart.
    return ::GetObjectW(bitmap, sizeof ds, &ds) == sizeof ds && ds.dsBm.bmBits != nullptr;
}

std::vector<TColor> PaletteColours(HPALETTE palette) {
    // With a null buffer the call returns the number of entries, which sizes the vector for the
    // second call.
    std::vector<PALETTEENTRY> entries(::GetPaletteEntries(palette, 0, 0, nullptr));
    ::GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size()), entries.data());
    std::vector<TColor> out;
    for (const PALETTEENTRY& e : entries)
        out.push_back(vcl::RGBColor(e.peRed, e.peGreen, e.peBlue));
    return out;
}

TEST(FrameBitmap, DepthDecidesHandleTypeAndThePaletteIsTheColourTable) {
    struct Case {
        int colours;
        int bitCount;
        bool monochrome;
        TBitmapHandleType type;
    };
    // Depth steps through 1, 4 and 8 bits, so the 4-colour table, which needs 2 bits, lands in a
    // 4-bit bitmap.
    const Case cases[] = {
        {2, 1, true, TBitmapHandleType::bmDIB},
        {4, 4, false, TBitmapHandleType::bmDDB},
        {16, 4, false, TBitmapHandleType::bmDDB},
        {256, 8, false, TBitmapHandleType::bmDDB},
    };
    constexpr int W = 5, H = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours");
        std::vector<int> pixels;
        // Seven shares no factor with the table sizes, so neighbouring pixels differ: 4 colours
        // give 0, 3, 2, 1, 0 and so on.
        for (int i = 0; i < W * H; ++i)
            pixels.push_back((i * 7) % c.colours);
        const std::vector<TColor> table = Table(c.colours);
        auto image = fixture::Read(OneFrame(W, H, table, pixels));
        TBitmap& bitmap = image->FrameAt(0).FrameBitmap();

        EXPECT_EQ(bitmap.Monochrome(), c.monochrome);
        EXPECT_EQ(bitmap.HandleType(), c.type);
        EXPECT_EQ(IsDibSection(bitmap.Handle()), c.type == TBitmapHandleType::bmDIB);

        // Entries the table lacks are mid grey.
        std::vector<TColor> palette = table;
        // Only the 4-colour case grows here, by 12 entries to 16; the other tables already fill
        // their depth.
        palette.resize(std::size_t{1} << c.bitCount, vcl::RGBColor(0x80, 0x80, 0x80));
        EXPECT_EQ(PaletteColours(bitmap.Palette()), palette);

        Grid expected = Uniform(W, H, 0);
        for (int i = 0; i < W * H; ++i)
            expected[i / W][i % W] = table[static_cast<std::size_t>(pixels[i])];
        EXPECT_TRUE(SameGrid(Read(bitmap), expected));

        // Asking for the bitmap again must give the same object and GDI handle, so a handle
        // obtained earlier stays usable. The image's palette is this frame's own handle, not a
        // copy.
        HBITMAP handle = bitmap.Handle();
        EXPECT_EQ(&image->FrameAt(0).FrameBitmap(), &bitmap);
        EXPECT_EQ(bitmap.Handle(), handle);
        EXPECT_EQ(image->Palette(), bitmap.Palette());
    }
}

// A grey 8 x 6 canvas to draw frames on.
class FrameDrawing : public ::testing::Test {
protected:
    static constexpr int W = 8, H = 6;
    void SetUp() override { Fill(dest, W, H, Grey); }
    Grid Background() const { return Uniform(W, H, Grey); }
    TBitmap dest;
};

const std::vector<TColor> KeyTable = {Red, K, Green, Blue};
// Row by row, three to a row; index 1, the key, fills the middle column.
const std::vector<int> KeyPixels = {0, 1, 2, 3, 1, 0};
const Grid KeyPicture = {{Red, K, Green}, {Blue, K, Red}};
// KeyPicture as it looks on the canvas with the key skipped: grey shows through the middle column.
const Grid KeyLeftOut = {{Red, Grey, Green}, {Blue, Grey, Red}};

TEST_F(FrameDrawing, KeyColourIsLeftOutOnlyWhenAllowed) {
    auto image = fixture::Read(OneFrame(3, 2, KeyTable, KeyPixels, 1));
    TGIFFrame& frame = image->FrameAt(0);
    ASSERT_EQ(frame.KeyColor(), K);
    // The key is not in the bitmap: it shows its palette colour until drawn keyed.
    EXPECT_TRUE(SameGrid(Read(frame.FrameBitmap()), KeyPicture));

    // The target is 6 x 4, exactly twice the frame, so each pixel becomes a 2 x 2 block with no
    // blending. The grey margin around it reveals drawing outside the rectangle.
    frame.PaintFrame(dest.Canvas(), vcl::Rect(1, 1, 7, 5), true);
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), Scaled(KeyLeftOut, 2), 1, 1)));

    // Repainted first, or pixels from the keyed drawing could hide a failure of the plain one.
    Fill(dest, W, H, Grey);
    frame.PaintFrame(dest.Canvas(), vcl::Rect(1, 1, 7, 5), false);
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), Scaled(KeyPicture, 2), 1, 1)));
}

TEST_F(FrameDrawing, FrameWithoutKeyDrawsPlainlyEvenWhenAllowed) {
    auto image = fixture::Read(OneFrame(3, 2, KeyTable, KeyPixels));
    ASSERT_EQ(image->FrameAt(0).KeyColor(), vcl::clNone);
    // The flag only permits keying: with no key colour in the frame, its magenta pixels are drawn
    // like the rest.
    image->FrameAt(0).PaintFrame(dest.Canvas(), vcl::Rect(0, 0, 3, 2), true);
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), KeyPicture, 0, 0)));
}

TEST_F(FrameDrawing, EveryPixelOfTheKeyColourGoesWhateverItsIndex) {
    // Entries 1 and 3 are both the key colour; the frame's transparent index is 3.
    auto image = fixture::Read(OneFrame(3, 2, {Red, K, Green, K}, {0, 1, 3, 2, 3, 1}, 3));
    image->FrameAt(0).PaintFrame(dest.Canvas(), vcl::Rect(0, 0, 3, 2), true);
    const Grid expected = {{Red, Grey, Grey}, {Green, Grey, Grey}};
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), expected, 0, 0)));
}

TEST_F(FrameDrawing, ImageDrawsItsCurrentFrameKeyedWhenTransparent) {
    auto image = fixture::Read(OneFrame(3, 2, KeyTable, KeyPixels, 1), true);
    ASSERT_TRUE(image->Transparent());
    dest.Canvas().StretchDraw(vcl::Rect(0, 0, 6, 4), *image);
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), Scaled(KeyLeftOut, 2), 0, 0)));

    Fill(dest, W, H, Grey);
    // The 3 x 2 picture covers columns 4 to 6 and rows 3 to 4, so it fits on the 8 x 6 canvas
    // unclipped.
    dest.Canvas().Draw(4, 3, *image); // at its own size
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), KeyLeftOut, 4, 3)));

    // The frames keep their key colour, but the image's transparency flag is off.
    image->SetTransparent(false);
    Fill(dest, W, H, Grey);
    dest.Canvas().StretchDraw(vcl::Rect(0, 0, 6, 4), *image);
    EXPECT_TRUE(SameGrid(Read(dest), Placed(Background(), Scaled(KeyPicture, 2), 0, 0)));
}

TEST_F(FrameDrawing, EmptyImageDrawsNothingAndHasNoPalette) {
    // Without frames there is no bitmap to take a palette from or to draw, so both drawing calls
    // must leave the canvas wholly grey.
    TGIFImage empty;
    EXPECT_EQ(empty.Palette(), nullptr);
    dest.Canvas().StretchDraw(vcl::Rect(0, 0, W, H), empty);
    dest.Canvas().Draw(0, 0, empty);
    EXPECT_TRUE(SameGrid(Read(dest), Background()));
}

} // namespace
