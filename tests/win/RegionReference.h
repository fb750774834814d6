// The reference for the tree's outline: the region of every pixel of the bitmap that is not
// pure white, built pixel by pixel, one subtraction per white run. The plain form of the
// rule that the program's fast build (BitmapToRegion) is checked and measured against.
#pragma once

#include <windows.h>

#include "vcl/Bitmap.h"
#include "vcl/GdiObjects.h"

// In the bitmap's coordinates.
vcl::TRegionHandle BitmapToRegionLiteral(vcl::TBitmap& bitmap);
