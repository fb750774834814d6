// Internal to the keyed drawing (KeyedDrawing.h): the keyed stretched drawing done in memory,
// for the surfaces where it gives exactly the pixels of the drawing through masks.
#pragma once

#include <windows.h>

#include "vcl/Bitmap.h"
#include "vcl/Types.h"

namespace support::detail {

// Draws the source part of bitmap (read through srcDC, the bitmap's own DC) into the
// destination rectangle of dstDC, stretched by nearest pixels, leaving out the pixels of
// keyRgb (a plain RGB value), as KeyedStretchBlit does; true when done. False, with nothing
// touched, when either side is not a surface this handles: then it is the masks' job.
// With no srcDC the bitmap must have no GDI bitmap yet: its image is read, which is exactly
// what one would be made of (a device bitmap only on a 32-bit screen).
bool KeyedStretchInMemory(HDC dstDC, int dstX, int dstY, int dstW, int dstH, vcl::TBitmap& bitmap,
                          HDC srcDC, int srcX, int srcY, int srcW, int srcH, vcl::TColor keyRgb);

} // namespace support::detail
