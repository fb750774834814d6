// LZW decoding of a frame's coded data into device-independent pixel rows.
// Internal to the codec; BuildFrameBitmap is its one caller.
#pragma once

#include <cstdint>

#include "vcl/Bitmap.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

// Decodes coded (the LZW minimum code size byte, then the data sub-blocks, read
// from coded's current position) into pixels: header.biHeight rows bottom-up of
// DibRowStride(header.biWidth, header.biBitCount) bytes, the bit count being 1, 4
// or 8. pixels must be zero-filled by the caller. damaged is cleared first and
// set when damaged data were tolerated. progress (may be null) receives the
// progress notifications.
void DecodeFrameData(vcl::TStream& coded, const vcl::TBitmapInfoHeader& header, bool interlaced,
                     vcl::TGraphic* progress, bool& damaged, std::uint8_t* pixels, int frameBits,
                     bool acceptDamaged);

// The row that follows y in the interlaced order of a frame of the given height;
// updates pass (0..3).
int NextInterlacedRow(int y, int height, int& pass);
