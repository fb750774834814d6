// The header by which the Windows tests, the end-to-end harness and its stand-in hand 32-bit
// pixels (0x00RRGGBB each) to GDI and read them back.
#pragma once

#include <windows.h>

// A 32-bit uncompressed picture of width x height; as GDI reads it, a negative height puts
// the rows top first.
inline BITMAPINFOHEADER Dib32Header(int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    return header;
}
