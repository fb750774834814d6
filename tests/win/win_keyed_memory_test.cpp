// Keyed drawing in memory against the drawing through masks: for every source kind,
// placement and destination, both give the same pixels, down to the byte GDI leaves above
// each colour, and the memory path takes exactly the cases it is meant for.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/KeyedMemory.h"
#include "support/KeyedDrawing.h"
#include "tests/win/DrawingFixtures.h"
#include "vcl/Colors.h"
#include "vcl/GdiObjects.h"

using namespace drawing;
using vcl::TBitmap;
using vcl::TBitmapHandleType;
using vcl::TColor;

namespace {

constexpr TColor K = Magenta;
constexpr TColor Yellow = vcl::RGBColor(0xF0, 0xE0, 0x10);

// Puts the switch back whatever a test does.
class InMemorySwitch {
public:
    explicit InMemorySwitch(bool value) : kept_(KeyedDrawInMemory()) {
        SetKeyedDrawInMemory(value);
    }
    InMemorySwitch(const InMemorySwitch&) = delete;
    InMemorySwitch& operator=(const InMemorySwitch&) = delete;
    ~InMemorySwitch() { SetKeyedDrawInMemory(kept_); }

private:
    bool kept_;
};

// The sources: 6 x 5 pictures of a few colours, with the key at several places.
struct Source {
    const char* name;
    std::vector<std::uint8_t> image;
    TBitmapHandleType type;
    bool readable; // the memory path can read it
};

std::vector<Source> Sources() {
    const Grid indices = {{0, 1, 2, 3, 1, 0},
                          {1, 1, 0, 2, 3, 3},
                          {2, 0, 3, 1, 0, 2},
                          {3, 2, 1, 0, 2, 1},
                          {0, 3, 2, 2, 1, 0}};
    const std::vector<TColor> four = {Red, K, Green, Blue};
    // The key at indices 1 and 3: both are left out.
    const std::vector<TColor> twice = {Red, K, Green, K};
    const std::vector<TColor> keyless = {Red, Yellow, Green, Blue};
    Grid sixteen = indices;
    for (auto& row : sixteen)
        for (TColor& c : row)
            c = c * 4 + 2; // indices 2, 6, 10, 14 of a 16-colour table
    std::vector<TColor> table16(16, Grey);
    for (int i = 0; i < 4; ++i)
        table16[static_cast<std::size_t>(i * 4 + 2)] = four[static_cast<std::size_t>(i)];
    // The 32-bit pixels as the file stores them, 0xAARRGGBB.
    const TColor r = 0xE01020, k = 0xFF00FF, g = 0x10C030, b = 0x2030D0;
    const auto withTop = [](std::uint32_t top, TColor c) {
        return static_cast<TColor>(top << 24 | static_cast<std::uint32_t>(c));
    };
    // Some pixels with a top byte: a key-coloured one with it is still the key.
    const Grid trueColor = {{r, k, g, b, withTop(0x7F, k), r},
                            {k, b, r, g, g, withTop(0x01, b)},
                            {g, r, k, r, b, g},
                            {b, g, r, k, r, k},
                            {r, withTop(0xFF, g), b, g, k, r}};
    const auto dib = TBitmapHandleType::bmDIB;
    const auto ddb = TBitmapHandleType::bmDDB;
    return {
        {"8-bit DIB", BmpImage(indices, 8, four), dib, true},
        {"8-bit device bitmap", BmpImage(indices, 8, four), ddb, true},
        {"8-bit, key at two indices", BmpImage(indices, 8, twice), ddb, true},
        {"8-bit, no key in the picture", BmpImage(indices, 8, keyless), ddb, true},
        {"4-bit DIB", BmpImage(sixteen, 4, table16), dib, true},
        {"4-bit device bitmap", BmpImage(sixteen, 4, table16), ddb, true},
        {"32-bit DIB", BmpImage(trueColor, 32), dib, true},
        {"32-bit device bitmap", BmpImage(trueColor, 32), ddb, true},
        {"24-bit DIB", BmpImage(Grid(5, std::vector<TColor>{Red, K, Green, Blue, K, Red}), 24), dib,
         false},
        {"1-bit DIB", BmpImage(Grid(5, std::vector<TColor>{0, 1, 1, 0, 1, 0}), 1, {K, Green}), dib,
         false},
    };
}

// Where the source goes: destination rectangle and source part.
struct Placement {
    const char* name;
    RECT dst;       // left, top, width, height
    RECT src;       // left, top, width, height
    bool enlarging; // no side shrinks: the memory path's case
};

const Placement placements[] = {
    {"1:1 at the corner", {0, 0, 6, 5}, {0, 0, 6, 5}, true},
    {"1:1 at an offset", {5, 3, 6, 5}, {0, 0, 6, 5}, true},
    {"twice", {2, 1, 12, 10}, {0, 0, 6, 5}, true},
    {"three times, across every edge", {-4, -3, 18, 15}, {0, 0, 6, 5}, true},
    {"non-integral: 11 x 8", {1, 2, 11, 8}, {0, 0, 6, 5}, true},
    {"non-integral: 17 x 13, cut on the right", {9, 7, 17, 13}, {0, 0, 6, 5}, true},
    {"a part of the source, 7 x 5", {3, 3, 7, 5}, {1, 1, 4, 3}, true},
    {"outside the destination", {30, 2, 6, 5}, {0, 0, 6, 5}, true},
    {"shrunk", {0, 0, 4, 3}, {0, 0, 6, 5}, false},
};

constexpr int DestW = 20, DestH = 16;

// Each destination pixel different (and some with a top byte), so that a pixel taken from
// the wrong place shows.
std::uint32_t Backdrop(int x, int y) {
    const std::uint32_t top = (x + y) % 5 == 0 ? 0x80000000u : 0;
    return top | static_cast<std::uint32_t>(x * 11 + 3) << 16 |
           static_cast<std::uint32_t>(y * 13 + 7) << 8 | static_cast<std::uint32_t>(x * y % 251);
}

// A destination surface: a DIB section in a memory DC of its own, optionally shifted and
// clipped the way a paint may leave its DC.
class Target {
public:
    Target(int bitCount, bool topDown, POINT origin, const RECT* clip) : bitCount_(bitCount) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = DestW;
        info.bmiHeader.biHeight = topDown ? -DestH : DestH;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
        info.bmiHeader.biCompression = BI_RGB;
        bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
        selected_ = SelectObject(dc_.get(), bitmap_.get());
        stride_ = static_cast<std::size_t>(vcl::DibRowStride(DestW, bitCount));
        topDown_ = topDown;
        for (int y = 0; y < DestH; ++y)
            for (int x = 0; x < DestW; ++x) {
                std::uint8_t* p = Pixel(x, y);
                const std::uint32_t v = Backdrop(x, y);
                std::memcpy(p, &v, static_cast<std::size_t>(bitCount / 8));
            }
        SetViewportOrgEx(dc_.get(), origin.x, origin.y, nullptr);
        if (clip)
            IntersectClipRect(dc_.get(), clip->left, clip->top, clip->right, clip->bottom);
        canvas_.SetHandle(dc_.get());
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() {
        canvas_.SetHandle(nullptr);
        SelectObject(dc_.get(), selected_);
    }

    vcl::TCanvas& Canvas() { return canvas_; }
    HDC DC() const { return dc_.get(); }
    std::vector<std::uint8_t> Bytes() {
        GdiFlush();
        const auto* p = static_cast<const std::uint8_t*>(bits_);
        return std::vector<std::uint8_t>(p, p + stride_ * DestH);
    }

private:
    std::uint8_t* Pixel(int x, int y) {
        const int row = topDown_ ? y : DestH - 1 - y;
        return static_cast<std::uint8_t*>(bits_) + stride_ * static_cast<std::size_t>(row) +
               static_cast<std::size_t>(x * bitCount_ / 8);
    }

    int bitCount_;
    bool topDown_ = false;
    std::size_t stride_ = 0;
    void* bits_ = nullptr;
    vcl::TBitmapHandle bitmap_;
    vcl::TMemoryDC dc_{nullptr};
    HGDIOBJ selected_ = nullptr;
    vcl::TCanvas canvas_;
};

struct Destination {
    const char* name;
    int bitCount;
    bool topDown;
    POINT origin;
    bool clipped;
    bool trueColor32; // the memory path's kind of destination
};

const RECT clipBox = {3, 2, 15, 12};

const Destination destinations[] = {
    {"32-bit bottom-up", 32, false, {0, 0}, false, true},
    {"32-bit top-down, shifted and clipped", 32, true, {2, -1}, true, true},
    {"24-bit", 24, false, {0, 0}, false, false},
};

// Byte images compared pixel by pixel, naming the first pixels that differ.
::testing::AssertionResult SamePixels(const std::vector<std::uint8_t>& actual,
                                      const std::vector<std::uint8_t>& expected, int bitCount) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const std::size_t stride = static_cast<std::size_t>(vcl::DibRowStride(DestW, bitCount));
    const std::size_t bytes = static_cast<std::size_t>(bitCount / 8);
    auto failure = ::testing::AssertionFailure();
    int shown = 0;
    for (std::size_t row = 0; row < DestH && shown < 6; ++row)
        for (std::size_t x = 0; x < DestW && shown < 6; ++x) {
            std::uint32_t a = 0, e = 0;
            std::memcpy(&a, &actual[row * stride + x * bytes], bytes);
            std::memcpy(&e, &expected[row * stride + x * bytes], bytes);
            if (a != e) {
                failure << "\nstored row " << row << ", x " << x << ": " << std::hex << a
                        << " instead of " << e << std::dec;
                ++shown;
            }
        }
    return failure;
}

std::string Describe(const Source& s, const Placement& p, const Destination& d) {
    return std::string(s.name) + " / " + p.name + " / " + d.name;
}

TEST(KeyedInMemory, SamePixelsAsThroughMasks) {
    for (const Source& s : Sources())
        for (const Placement& p : placements)
            for (const Destination& d : destinations) {
                SCOPED_TRACE(Describe(s, p, d));
                TBitmap source;
                Load(source, s.image);
                source.SetHandleType(s.type);
                const RECT* clip = d.clipped ? &clipBox : nullptr;
                auto drawOf = [&](Target& t, TBitmap& bitmap) {
                    DrawBitmapRectKeyed(t.Canvas(), p.dst.left, p.dst.top, p.dst.right,
                                        p.dst.bottom,
                                        vcl::Rect(p.src.left, p.src.top, p.src.left + p.src.right,
                                                  p.src.top + p.src.bottom),
                                        bitmap, K);
                };
                auto draw = [&](Target& t) { drawOf(t, source); };
                Target masks(d.bitCount, d.topDown, d.origin, clip);
                {
                    InMemorySwitch off(false);
                    draw(masks);
                }
                Target memory(d.bitCount, d.topDown, d.origin, clip);
                {
                    InMemorySwitch on(true);
                    draw(memory);
                }
                EXPECT_TRUE(SamePixels(memory.Bytes(), masks.Bytes(), d.bitCount));

                // And the memory path took exactly its own cases.
                Target direct(d.bitCount, d.topDown, d.origin, clip);
                const bool expected = s.readable && p.enlarging && d.trueColor32;
                HDC src = source.Canvas().Handle();
                EXPECT_EQ(support::detail::KeyedStretchInMemory(
                              direct.DC(), p.dst.left, p.dst.top, p.dst.right, p.dst.bottom, source,
                              src, p.src.left, p.src.top, p.src.right, p.src.bottom, K),
                          expected);
                if (expected) {
                    EXPECT_TRUE(SamePixels(direct.Bytes(), masks.Bytes(), d.bitCount));
                }

                // A bitmap with no GDI bitmap yet (an animation frame) gives the same pixels,
                // and gets none where the memory path takes the draw.
                TBitmap fresh;
                Load(fresh, s.image);
                fresh.SetHandleType(s.type);
                ASSERT_FALSE(fresh.HandleAllocated());
                Target fromImage(d.bitCount, d.topDown, d.origin, clip);
                {
                    InMemorySwitch on(true);
                    drawOf(fromImage, fresh);
                }
                EXPECT_TRUE(SamePixels(fromImage.Bytes(), masks.Bytes(), d.bitCount));
                EXPECT_EQ(fresh.HandleAllocated(), !expected);
            }
}

// What the memory path leaves to the masks although both surfaces would do: keys that are
// not a plain colour, a source part reaching outside the bitmap, a clip region that is not
// one rectangle, a DC with a transformed coordinate space.
TEST(KeyedInMemory, LeavesToTheMasksWhatItCannotMirror) {
    TBitmap source;
    Load(source, BmpImage({{0, 1, 2}, {1, 2, 0}}, 8, {Red, K, Green}));
    source.SetHandleType(TBitmapHandleType::bmDDB);
    HDC src = source.Canvas().Handle();
    struct Case {
        const char* name;
        TColor key;
        RECT srcPart; // left, top, width, height
        std::function<void(HDC)> prepare;
    };
    const Case cases[] = {
        {"palette-relative key", K | 0x02000000, {0, 0, 3, 2}, [](HDC) {}},
        {"system colour key", vcl::clWindow, {0, 0, 3, 2}, [](HDC) {}},
        {"source part beyond the bitmap", K, {1, 0, 3, 2}, [](HDC) {}},
        {"two clip rectangles",
         K,
         {0, 0, 3, 2},
         [](HDC dc) {
             vcl::TGdiObject<HRGN> a(CreateRectRgn(0, 0, 3, 3));
             vcl::TGdiObject<HRGN> b(CreateRectRgn(5, 5, 9, 9));
             CombineRgn(a.get(), a.get(), b.get(), RGN_OR);
             SelectClipRgn(dc, a.get());
         }},
        {"mapping mode", K, {0, 0, 3, 2}, [](HDC dc) { SetMapMode(dc, MM_LOMETRIC); }},
        {"mirrored layout", K, {0, 0, 3, 2}, [](HDC dc) { SetLayout(dc, LAYOUT_RTL); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t(32, false, POINT{0, 0}, nullptr);
        c.prepare(t.DC());
        const std::vector<std::uint8_t> before = t.Bytes();
        EXPECT_FALSE(support::detail::KeyedStretchInMemory(
            t.DC(), 1, 1, 6, 4, source, src, c.srcPart.left, c.srcPart.top, c.srcPart.right,
            c.srcPart.bottom, c.key));
        EXPECT_EQ(t.Bytes(), before);
    }
}

// The drawing through masks makes and frees its work objects on every call; many more
// calls than the system's GDI object table holds show that none is left behind, with the
// memory path off so that every draw takes the masks.
TEST(KeyedInMemory, DrawingThroughMasksLeavesNoGdiObjectBehind) {
    InMemorySwitch off(false);
    TBitmap source, dest;
    Load(source, BmpImage({{0, 1, 2}, {1, 2, 0}}, 8, {Red, K, Green}));
    source.SetHandleType(TBitmapHandleType::bmDDB);
    Fill(dest, 12, 8, Grey);
    for (int i = 0; i < 70000; ++i)
        DrawBitmapRectKeyed(dest.Canvas(), i % 5, i % 3, 6, 4, vcl::Rect(0, 0, 3, 2), source, K);
    vcl::TScreenDC screen;
    std::vector<vcl::TBitmapHandle> bitmaps;
    for (int i = 0; i < 500; ++i) {
        bitmaps.emplace_back(::CreateCompatibleBitmap(screen.get(), 16, 16));
        ASSERT_TRUE(bitmaps.back()) << "CreateCompatibleBitmap failed at " << i;
    }
}

} // namespace
