#include "vcl/MaskedStretch.h"

#include <optional>

#include "vcl/GdiObjects.h"

namespace vcl {

namespace {

// White exactly where `from` shows the key, black elsewhere.
void MakeMask(HDC mask, HDC from, int x, int y, int w, int h, COLORREF key) {
    // Colour to monochrome turns the background colour white and every other colour black.
    const COLORREF old = ::SetBkColor(from, key);
    ::BitBlt(mask, 0, 0, w, h, from, x, y, SRCCOPY);
    ::SetBkColor(from, old);
}

} // namespace

bool MaskedStretchBlt(HDC dst, const TRect& dstRect, HDC src, const TRect& srcRect, COLORREF key,
                      const TMaskedStretchOptions& options) {
    const int dstW = dstRect.Width();
    const int dstH = dstRect.Height();
    const int srcW = srcRect.Width();
    const int srcH = srcRect.Height();
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0)
        return true;
    TMemoryDC maskDC(dst), workDC(dst), compositionDC(dst);
    TBitmapHandle mask(::CreateBitmap(srcW, srcH, 1, 1, nullptr));
    TBitmapHandle work(::CreateCompatibleBitmap(dst, srcW, srcH));
    TBitmapHandle composition(::CreateCompatibleBitmap(dst, dstW, dstH));
    if (!maskDC || !workDC || !compositionDC || !mask || !work || !composition)
        return false;
    std::optional<TMemoryDC> inverseDC;
    TBitmapHandle inverse;
    if (options.clearFourthByte) {
        inverseDC.emplace(dst);
        inverse.reset(::CreateBitmap(srcW, srcH, 1, 1, nullptr));
        if (!inverseDC->get() || !inverse)
            return false;
    }
    TSelectObject selectInverse(inverseDC ? inverseDC->get() : nullptr, inverse.get());
    TSelectObject selectMask(maskDC.get(), mask.get());
    TSelectObject selectWork(workDC.get(), work.get());
    TSelectObject selectComposition(compositionDC.get(), composition.get());
    // Put back in the opposite order: the work DCs first, the destination last.
    TSelectPalette dstPalette(dst, options.palette, true, true);
    TSelectPalette workPalette(workDC.get(), options.palette, false, false);
    TSelectPalette maskPalette(maskDC.get(), options.palette, false, false);
    TSelectPalette compositionPalette(compositionDC.get(), options.palette, true, false);
    ::SetMapMode(workDC.get(), ::GetMapMode(dst));

    ::BitBlt(workDC.get(), 0, 0, srcW, srcH, src, srcRect.left, srcRect.top, SRCCOPY);
    if (options.keyInCopy)
        MakeMask(maskDC.get(), workDC.get(), 0, 0, srcW, srcH, key);
    else
        MakeMask(maskDC.get(), src, srcRect.left, srcRect.top, srcW, srcH, key);
    // The source with its key-coloured pixels black, ready to be ORed in.
    TTextColors workColors(workDC.get(), RGB(0, 0, 0), RGB(255, 255, 255));
    if (inverseDC) {
        // Converted black and white have a zero fourth byte: the AND clears it everywhere.
        ::BitBlt(inverseDC->get(), 0, 0, srcW, srcH, maskDC.get(), 0, 0, NOTSRCCOPY);
        ::BitBlt(workDC.get(), 0, 0, srcW, srcH, inverseDC->get(), 0, 0, SRCAND);
    } else {
        // The negated white keeps the fourth byte of the key-coloured pixels.
        constexpr DWORD destAndNotSource = 0x00220326; // DSna
        ::BitBlt(workDC.get(), 0, 0, srcW, srcH, maskDC.get(), 0, 0, destAndNotSource);
    }

    // The destination with the opaque area cleared to black, then the source merged into it.
    TTextColors compositionColors(compositionDC.get(), RGB(0, 0, 0), RGB(255, 255, 255));
    ::SetStretchBltMode(compositionDC.get(), options.stretchMode);
    ::BitBlt(compositionDC.get(), 0, 0, dstW, dstH, dst, dstRect.left, dstRect.top, SRCCOPY);
    ::StretchBlt(compositionDC.get(), 0, 0, dstW, dstH, maskDC.get(), 0, 0, srcW, srcH, SRCAND);
    ::StretchBlt(compositionDC.get(), 0, 0, dstW, dstH, workDC.get(), 0, 0, srcW, srcH, SRCPAINT);
    ::BitBlt(dst, dstRect.left, dstRect.top, dstW, dstH, compositionDC.get(), 0, 0, SRCCOPY);
    return true;
}

} // namespace vcl
