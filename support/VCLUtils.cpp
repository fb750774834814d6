#include "support/VCLUtils.h"

#include <atomic>
#include <utility>

#include "support/KeyedMemory.h"
#include "vcl/Colors.h"

using namespace vcl;

namespace {

constexpr TColor PaletteRelative = 0x02000000;

std::atomic<bool> gKeyedDrawInMemory{true};

// The work DCs and bitmaps of one keyed blit. Cleaning up runs on every way out, in a fixed
// order: palettes back, then each DC's own bitmap back and the work bitmap deleted, then
// the DCs deleted. Handles that were never made are skipped.
struct KeyedWork {
    HDC dstDC = nullptr;
    HDC inverseMaskDC = nullptr;
    HDC maskDC = nullptr;
    HDC compositionDC = nullptr;
    HDC sourceCopyDC = nullptr;
    HBITMAP maskBitmap = nullptr;
    HBITMAP inverseMaskBitmap = nullptr;
    HBITMAP compositionBitmap = nullptr;
    HBITMAP sourceCopyBitmap = nullptr;
    HGDIOBJ oldInverseMask = nullptr;
    HGDIOBJ oldMask = nullptr;
    HGDIOBJ oldComposition = nullptr;
    HGDIOBJ oldSourceCopy = nullptr;
    bool palettesSelected = false;
    HPALETTE oldDstPalette = nullptr;
    HPALETTE oldSourceCopyPalette = nullptr;
    HPALETTE oldMaskPalette = nullptr;
    HPALETTE oldCompositionPalette = nullptr;

    KeyedWork() = default;
    KeyedWork(const KeyedWork&) = delete;
    KeyedWork& operator=(const KeyedWork&) = delete;

    ~KeyedWork() {
        if (palettesSelected) {
            RestorePalette(compositionDC, oldCompositionPalette, false);
            RestorePalette(maskDC, oldMaskPalette, false);
            RestorePalette(sourceCopyDC, oldSourceCopyPalette, false);
            RestorePalette(dstDC, oldDstPalette, true);
        }
        Release(inverseMaskDC, oldInverseMask, inverseMaskBitmap);
        Release(maskDC, oldMask, maskBitmap);
        Release(compositionDC, oldComposition, compositionBitmap);
        Release(sourceCopyDC, oldSourceCopy, sourceCopyBitmap);
        for (HDC dc : {compositionDC, inverseMaskDC, maskDC, sourceCopyDC})
            if (dc)
                ::DeleteDC(dc);
    }

    static void RestorePalette(HDC dc, HPALETTE old, bool background) {
        if (dc && old)
            ::SelectPalette(dc, old, background ? TRUE : FALSE);
    }
    static void Release(HDC dc, HGDIOBJ old, HBITMAP bitmap) {
        if (dc && old && old != HGDI_ERROR)
            ::SelectObject(dc, old);
        if (bitmap)
            ::DeleteObject(bitmap);
    }
    static HGDIOBJ Select(HDC dc, HBITMAP bitmap) {
        return dc && bitmap ? ::SelectObject(dc, bitmap) : nullptr;
    }
    static HPALETTE SelectAndRealize(HDC dc, HPALETTE palette, bool background) {
        if (!dc)
            return nullptr;
        HPALETTE old = ::SelectPalette(dc, palette, background ? TRUE : FALSE);
        ::RealizePalette(dc);
        return old;
    }
};

// Puts the canvas's before-change notification back and releases its lock, also when an
// error passes through.
class QuietLockedCanvas {
public:
    explicit QuietLockedCanvas(TCanvas& canvas) : canvas_(canvas) {
        // Read under the lock: another thread drawing the same bitmap may have quieted it.
        canvas_.Lock();
        saved_ = canvas_.OnChanging;
        canvas_.OnChanging = nullptr;
    }
    QuietLockedCanvas(const QuietLockedCanvas&) = delete;
    QuietLockedCanvas& operator=(const QuietLockedCanvas&) = delete;
    ~QuietLockedCanvas() {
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
    KeyedWork w;
    w.dstDC = dstDC;
    w.inverseMaskDC = ::CreateCompatibleDC(dstDC);
    w.maskDC = ::CreateCompatibleDC(dstDC);
    w.compositionDC = ::CreateCompatibleDC(dstDC);
    w.sourceCopyDC = ::CreateCompatibleDC(dstDC);

    w.maskBitmap = ::CreateBitmap(srcW, srcH, 1, 1, nullptr);
    w.inverseMaskBitmap = ::CreateBitmap(srcW, srcH, 1, 1, nullptr);
    w.compositionBitmap = ::CreateCompatibleBitmap(dstDC, dstW, dstH);
    w.sourceCopyBitmap = ::CreateCompatibleBitmap(dstDC, srcW, srcH);

    w.oldInverseMask = KeyedWork::Select(w.inverseMaskDC, w.inverseMaskBitmap);
    w.oldMask = KeyedWork::Select(w.maskDC, w.maskBitmap);
    w.oldComposition = KeyedWork::Select(w.compositionDC, w.compositionBitmap);
    w.oldSourceCopy = KeyedWork::Select(w.sourceCopyDC, w.sourceCopyBitmap);

    if (palette) {
        w.palettesSelected = true;
        w.oldDstPalette = KeyedWork::SelectAndRealize(dstDC, palette, true);
        w.oldSourceCopyPalette = KeyedWork::SelectAndRealize(w.sourceCopyDC, palette, false);
        w.oldMaskPalette = KeyedWork::SelectAndRealize(w.maskDC, palette, false);
        w.oldCompositionPalette = KeyedWork::SelectAndRealize(w.compositionDC, palette, true);
    }

    const int mapMode = ::GetMapMode(dstDC);
    ::SetMapMode(srcDC, mapMode);
    ::SetMapMode(w.sourceCopyDC, mapMode);

    ::BitBlt(w.sourceCopyDC, 0, 0, srcW, srcH, srcDC, srcX, srcY, SRCCOPY);

    // Colour to monochrome: white exactly where the copy has the background colour.
    const COLORREF oldBackground =
        ::SetBkColor(w.sourceCopyDC, static_cast<COLORREF>(PaletteRgbOf(keyColor)));
    ::BitBlt(w.maskDC, 0, 0, srcW, srcH, w.sourceCopyDC, 0, 0, SRCCOPY);
    ::SetBkColor(w.sourceCopyDC, oldBackground);

    ::BitBlt(w.inverseMaskDC, 0, 0, srcW, srcH, w.maskDC, 0, 0, NOTSRCCOPY);
    ::BitBlt(w.compositionDC, 0, 0, dstW, dstH, dstDC, dstX, dstY, SRCCOPY);
    // Opaque area cleared to black; the destination stays where the key colour is.
    ::StretchBlt(w.compositionDC, 0, 0, dstW, dstH, w.maskDC, 0, 0, srcW, srcH, SRCAND);
    // The source black where the key colour was, then merged into the cleared area.
    ::BitBlt(w.sourceCopyDC, 0, 0, srcW, srcH, w.inverseMaskDC, 0, 0, SRCAND);
    ::StretchBlt(w.compositionDC, 0, 0, dstW, dstH, w.sourceCopyDC, 0, 0, srcW, srcH, SRCPAINT);
    ::BitBlt(dstDC, dstX, dstY, dstW, dstH, w.compositionDC, 0, 0, SRCCOPY);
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

    TCanvas& source = bitmap.Canvas();
    // Reading the bitmap through its DC must not count as a change of the bitmap.
    QuietLockedCanvas quiet(source);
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
        pw::detail::KeyedStretchInMemory(dstDC, dstX, dstY, dstW, dstH, bitmap, srcDC, srcX, srcY,
                                         srcW, srcH, keyColor))
        return;
    KeyedStretchBlit(dstDC, dstX, dstY, dstW, dstH, srcDC, srcX, srcY, srcW, srcH, bitmap.Palette(),
                     keyColor);
}

void DrawBitmapRectKeyed(TCanvas& dest, int dstX, int dstY, int dstW, int dstH,
                         const TRect& srcRect, TBitmap& bitmap, TColor keyColor) {
    DrawBitmapKeyed(dest, bitmap, keyColor, dstX, dstY, dstW, dstH, srcRect.left, srcRect.top,
                    srcRect.Width(), srcRect.Height());
}
