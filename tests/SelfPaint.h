// The paint handling of the test programs' own windows that draw every pixel of themselves
// (the harness's backdrop, the stand-in's picture): nothing is erased first, so no flash of
// the class brush can come between a paint and a screenshot.
#pragma once

#include <windows.h>

// Answers WM_ERASEBKGND, and WM_PAINT with paint(dc, dirty) between BeginPaint and EndPaint;
// result holds the answer. False, result untouched, for any other message.
template <class TPaint>
bool PaintSelf(HWND hwnd, UINT msg, LRESULT& result, TPaint&& paint) {
    if (msg == WM_ERASEBKGND) {
        result = 1;
        return true;
    }
    if (msg != WM_PAINT)
        return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    paint(dc, ps.rcPaint);
    EndPaint(hwnd, &ps);
    result = 0;
    return true;
}
