// Owners for GDI handles: each one releases what it holds on every path out of a scope.
#pragma once

#include "vcl/Types.h"

#if PW_GDI
#include <windows.h>

#include "vcl/Handles.h"

namespace vcl {

// A bitmap, brush, pen, palette, font or region: deleted with DeleteObject.
struct TDeleteObject {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};
template <class H>
using TGdiObject = THandle<H, TDeleteObject>;

using TBitmapHandle = TGdiObject<HBITMAP>;
using TBrushHandle = TGdiObject<HBRUSH>;
using TPenHandle = TGdiObject<HPEN>;
using TPaletteHandle = TGdiObject<HPALETTE>;
using TFontHandle = TGdiObject<HFONT>;
using TRegionHandle = TGdiObject<HRGN>;

// A memory DC from CreateCompatibleDC: deleted with DeleteDC.
struct TDeleteDC {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
class TMemoryDC : public THandle<HDC, TDeleteDC> {
public:
    explicit TMemoryDC(HDC compatibleWith = nullptr)
        : THandle(::CreateCompatibleDC(compatibleWith)) {}
};

// A window's DC from GetDC (the screen's for no window), released at the end of the scope.
class TWindowDC {
public:
    explicit TWindowDC(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
    TWindowDC(const TWindowDC&) = delete;
    TWindowDC& operator=(const TWindowDC&) = delete;
    ~TWindowDC() {
        if (dc_)
            ::ReleaseDC(hwnd_, dc_);
    }
    HDC get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// The screen's DC, for making bitmaps compatible with the display.
class TScreenDC : public TWindowDC {
public:
    TScreenDC() : TWindowDC(nullptr) {}
};

// A DC's state (objects, clipping, origins, mapping) saved for the scope and restored at
// its end.
class TSavedDC {
public:
    explicit TSavedDC(HDC dc) : dc_(dc), saved_(::SaveDC(dc)) {}
    TSavedDC(const TSavedDC&) = delete;
    TSavedDC& operator=(const TSavedDC&) = delete;
    ~TSavedDC() {
        if (saved_ != 0)
            ::RestoreDC(dc_, saved_);
    }

private:
    HDC dc_;
    int saved_;
};

// Selects an object into a DC for the scope, putting the one it replaced back at the end.
class TSelectObject {
public:
    TSelectObject(HDC dc, HGDIOBJ object)
        : dc_(dc), old_(dc && object ? ::SelectObject(dc, object) : nullptr) {}
    TSelectObject(const TSelectObject&) = delete;
    TSelectObject& operator=(const TSelectObject&) = delete;
    ~TSelectObject() {
        if (old_ && old_ != HGDI_ERROR)
            ::SelectObject(dc_, old_);
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// Selects and realises a palette for the scope; the old one goes back (as a background
// palette when asked, so restoring never takes the foreground from another window).
class TSelectPalette {
public:
    TSelectPalette(HDC dc, HPALETTE palette, bool forceBackground, bool restoreBackground)
        : dc_(dc), restoreBackground_(restoreBackground) {
        if (dc && palette) {
            old_ = ::SelectPalette(dc, palette, forceBackground ? TRUE : FALSE);
            ::RealizePalette(dc);
        }
    }
    TSelectPalette(const TSelectPalette&) = delete;
    TSelectPalette& operator=(const TSelectPalette&) = delete;
    ~TSelectPalette() {
        if (old_)
            ::SelectPalette(dc_, old_, restoreBackground_ ? TRUE : FALSE);
    }

private:
    HDC dc_;
    HPALETTE old_ = nullptr;
    bool restoreBackground_;
};

// Sets a DC's text and background colours for a scope.
class TTextColors {
public:
    TTextColors(HDC dc, COLORREF text, COLORREF background)
        : dc_(dc), text_(::SetTextColor(dc, text)), background_(::SetBkColor(dc, background)) {}
    TTextColors(const TTextColors&) = delete;
    TTextColors& operator=(const TTextColors&) = delete;
    ~TTextColors() {
        ::SetTextColor(dc_, text_);
        ::SetBkColor(dc_, background_);
    }

private:
    HDC dc_;
    COLORREF text_;
    COLORREF background_;
};

} // namespace vcl

#endif
