// A stretched copy of a bitmap's pixels that leaves out one key colour, made with a
// monochrome mask: the part of the destination under the key shows through.
#pragma once

#include "vcl/Types.h"

#if PW_GDI
#include <windows.h>

namespace vcl {

// Where MaskedStretchBlt looks for the key, which palette it realises, and how it stretches.
struct TMaskedStretchOptions {
    // Realised in the destination (as a background palette) and in every work DC, and put
    // back afterwards; none by default.
    HPALETTE palette = nullptr;
    // True: the key is looked for in the source as copied into the destination's format (a
    // monochrome source then shows the colours of its table); false: in the source itself.
    bool keyInCopy = false;
    // The stretch mode of the composition, which decides the pixels of a shrunk draw.
    int stretchMode = COLORONCOLOR;
    // True: the drawn pixels' fourth byte (a 32-bit surface's alpha) is cleared; false: the
    // drawn area takes the source's, key-coloured pixels included.
    bool clearFourthByte = false;
};

// Copies srcRect of src into dstRect of dst, stretched, leaving out every source pixel of
// key (a COLORREF, palette-relative when wanted). The destination is read once and written
// once, so nobody sees the steps in between; its DC is left as it was found. True when drawn
// or when either rectangle is empty; false, with nothing drawn and nothing left behind, when
// the system refuses a work DC or bitmap.
bool MaskedStretchBlt(HDC dst, const TRect& dstRect, HDC src, const TRect& srcRect, COLORREF key,
                      const TMaskedStretchOptions& options = {});

} // namespace vcl

#endif
