#include "support/KeyedDrawing.h"

#include <atomic>
#include <utility>

#include "support/KeyedMemory.h"
#include "vcl/Colors.h"
#include "vcl/MaskedStretch.h"

using namespace vcl;

namespace {

constexpr TColor PaletteRelative = 0x02000000;

std::atomic<bool> gKeyedDrawInMemory{true};

// Puts the canvas's before-change notification back and releases its lock, also when an
// error passes through.
class TQuietLockedCanvas {
public:
    explicit TQuietLockedCanvas(TCanvas& canvas) : canvas_(canvas) {
        // Read under the lock: another thread drawing the same bitmap may have quieted it.
        canvas_.Lock();
        saved_ = canvas_.OnChanging;
        canvas_.OnChanging = nullptr;
    }
    TQuietLockedCanvas(const TQuietLockedCanvas&) = delete;
    TQuietLockedCanvas& operator=(const TQuietLockedCanvas&) = delete;
    ~TQuietLockedCanvas() {
        canvas_.OnChanging = std::move(saved_);
        canvas_.Unlock();
    }

private:
    TCanvas& canvas_;
    TNotifyEvent saved_;
};

// The key for a monochrome bitmap. Copied into the work DC, a DIB section shows the two
// colours of its table (a two-colour GIF frame: any two) and a device bitmap black and
// white, so an asked colour that is one of them can be left out as it is. Any other
// colour cannot occur in the copy; for it white stays the key, as it always was.
TColor MonochromeKey(const TBitmap& bitmap, TColor asked) {
    const TColor rgb = ColorToRGB(asked) & 0xFFFFFF;
    if (bitmap.HandleType() == TBitmapHandleType::bmDDB)
        return rgb == clBlack ? clBlack : clWhite;
    for (const TRGBQuad& q : bitmap.PaletteEntries())
        if (RGBColor(q.red, q.green, q.blue) == rgb)
            return rgb;
    return clWhite;
}

} // namespace

void SetKeyedDrawInMemory(bool value) {
    gKeyedDrawInMemory = value;
}

bool KeyedDrawInMemory() {
    return gKeyedDrawInMemory.load();
}

TColor PaletteRgbOf(TColor color) {
    return ColorToRGB(color) | PaletteRelative;
}

void KeyedStretchBlit(HDC dstDC, int dstX, int dstY, int dstW, int dstH, HDC srcDC, int srcX,
                      int srcY, int srcW, int srcH, HPALETTE palette, TColor keyColor) {
    ::SetMapMode(srcDC, ::GetMapMode(dstDC));
    TMaskedStretchOptions options;
    options.palette = palette;
    // MonochromeKey picks the key among the colours a monochrome bitmap shows once copied.
    options.keyInCopy = true;
    // A shrunk keyed draw keeps the pixels of a fresh DC's stretch mode.
    options.stretchMode = BLACKONWHITE;
    // The keyed draw in memory writes a zero there.
    options.clearFourthByte = true;
    MaskedStretchBlt(dstDC, Rect(dstX, dstY, dstX + dstW, dstY + dstH), srcDC,
                     Rect(srcX, srcY, srcX + srcW, srcY + srcH),
                     static_cast<COLORREF>(PaletteRgbOf(keyColor)), options);
}

void DrawBitmapKeyed(TCanvas& dest, TBitmap& bitmap, TColor keyColor, int dstX, int dstY, int dstW,
                     int dstH, int srcX, int srcY, int srcW, int srcH) {
    if (dstW <= 0)
        dstW = bitmap.Width();
    if (dstH <= 0)
        dstH = bitmap.Height();
    if (srcW <= 0 || srcH <= 0) {
        srcX = 0;
        srcY = 0;
        srcW = bitmap.Width();
        srcH = bitmap.Height();
    }
    if (!bitmap.Monochrome())
        ::SetStretchBltMode(dest.Handle(), COLORONCOLOR);
    // A bitmap with no GDI bitmap yet is drawn from its image where that gives the same
    // pixels: making one (four bytes a pixel for a device bitmap) and a DC for it would only
    // copy what the draw reads. An animation's frames are drawn this way, tick after tick.
    if (gKeyedDrawInMemory.load() && keyColor != clNone && keyColor != clDefault &&
        !bitmap.Monochrome() && ColorToRGB(keyColor) == keyColor && !bitmap.HandleAllocated() &&
        support::detail::KeyedStretchInMemory(dest.Handle(), dstX, dstY, dstW, dstH, bitmap,
                                              nullptr, srcX, srcY, srcW, srcH, keyColor))
        return;

    TCanvas& source = bitmap.Canvas();
    // Reading the bitmap through its DC must not count as a change of the bitmap.
    TQuietLockedCanvas quiet(source);
    if (keyColor == clNone) {
        ::StretchBlt(dest.Handle(), dstX, dstY, dstW, dstH, source.Handle(), srcX, srcY, srcW, srcH,
                     dest.CopyMode());
        return;
    }
    const TColor asked = keyColor;
    if (keyColor == clDefault)
        keyColor = bitmap.Pixel(0, bitmap.Height() - 1);
    if (bitmap.Monochrome())
        keyColor = MonochromeKey(bitmap, keyColor);
    else
        keyColor = ColorToRGB(keyColor);
    HDC dstDC = dest.Handle();
    HDC srcDC = source.Handle();
    // Only a plain colour asked for: a default or system colour key, and a monochrome
    // bitmap's rules, stay with the masks.
    if (gKeyedDrawInMemory.load() && asked == keyColor && !bitmap.Monochrome() &&
        support::detail::KeyedStretchInMemory(dstDC, dstX, dstY, dstW, dstH, bitmap, srcDC, srcX,
                                              srcY, srcW, srcH, keyColor))
        return;
    KeyedStretchBlit(dstDC, dstX, dstY, dstW, dstH, srcDC, srcX, srcY, srcW, srcH, bitmap.Palette(),
                     keyColor);
}

void DrawBitmapRectKeyed(TCanvas& dest, int dstX, int dstY, int dstW, int dstH,
                         const TRect& srcRect, TBitmap& bitmap, TColor keyColor) {
    DrawBitmapKeyed(dest, bitmap, keyColor, dstX, dstY, dstW, dstH, srcRect.left, srcRect.top,
                    srcRect.Width(), srcRect.Height());
}
