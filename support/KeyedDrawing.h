// Keyed (transparent) stretched drawing of bitmaps onto canvases.
#pragma once

#include <windows.h>

#include "vcl/Bitmap.h"
#include "vcl/Canvas.h"
#include "vcl/Types.h"

// The colour as RGB with the palette-relative flag: GDI then picks the nearest entry of
// the DC's selected palette.
vcl::TColor PaletteRgbOf(vcl::TColor color);

// Copies the source rectangle of srcDC into the destination rectangle of dstDC, stretched,
// leaving out every source pixel of keyColor so that the destination shows through there.
// palette, when given, is realised in the DCs involved. GDI failures are not reported:
// nothing is drawn when the work DCs or bitmaps cannot be made, and whatever was made is
// released.
void KeyedStretchBlit(HDC dstDC, int dstX, int dstY, int dstW, int dstH, HDC srcDC, int srcX,
                      int srcY, int srcW, int srcH, HPALETTE palette, vcl::TColor keyColor);

// Draws a part of bitmap stretched onto dest. keyColor clNone: a plain copy with dest's copy
// mode; clDefault: the bottom-left pixel's colour is left out. A monochrome bitmap leaves
// the key out when it is one of the two colours the bitmap shows (a DIB section's colour
// table, a device bitmap's black and white), and white otherwise. A destination size of 0
// or less takes the bitmap's own; a source size of 0 or less takes the whole bitmap. The
// bitmap's canvas is locked while it is read.
void DrawBitmapKeyed(vcl::TCanvas& dest, vcl::TBitmap& bitmap, vcl::TColor keyColor, int dstX = 0,
                     int dstY = 0, int dstW = 0, int dstH = 0, int srcX = 0, int srcY = 0,
                     int srcW = 0, int srcH = 0);

// Whether DrawBitmapKeyed may draw in memory where both surfaces allow it (a 32-bit DIB
// section as destination, a source whose pixels it can read as GDI converts them), with the
// same pixels as the masks of KeyedStretchBlit give. On by default; off, every keyed draw
// goes through the masks.
void SetKeyedDrawInMemory(bool value);
bool KeyedDrawInMemory();

// DrawBitmapKeyed with the source part given as a rectangle.
void DrawBitmapRectKeyed(vcl::TCanvas& dest, int dstX, int dstY, int dstW, int dstH,
                         const vcl::TRect& srcRect, vcl::TBitmap& bitmap, vcl::TColor keyColor);
