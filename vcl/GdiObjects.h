// Owners for GDI handles: each one releases what it holds on every path out of a scope.
#pragma once

#include "vcl/Types.h"

#if PW_GDI
#include <windows.h>

#include <utility>

namespace vcl {

// A bitmap, brush, pen, palette or region: deleted with DeleteObject.
template <class H>
class TGdiObject {
public:
    TGdiObject() = default;
    explicit TGdiObject(H handle) : handle_(handle) {}
    TGdiObject(TGdiObject&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    TGdiObject& operator=(TGdiObject&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    TGdiObject(const TGdiObject&) = delete;
    TGdiObject& operator=(const TGdiObject&) = delete;
    ~TGdiObject() { reset(); }

    H get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(H handle = nullptr) {
        if (H old = std::exchange(handle_, handle))
            ::DeleteObject(old);
    }
    H release() { return std::exchange(handle_, nullptr); }

private:
    H handle_ = nullptr;
};

using TBitmapHandle = TGdiObject<HBITMAP>;
using TBrushHandle = TGdiObject<HBRUSH>;
using TPenHandle = TGdiObject<HPEN>;
using TPaletteHandle = TGdiObject<HPALETTE>;
using TFontHandle = TGdiObject<HFONT>;
using TRegionHandle = TGdiObject<HRGN>;

// A memory DC from CreateCompatibleDC: deleted with DeleteDC.
class TMemoryDC {
public:
    explicit TMemoryDC(HDC compatibleWith = nullptr) : dc_(::CreateCompatibleDC(compatibleWith)) {}
    TMemoryDC(const TMemoryDC&) = delete;
    TMemoryDC& operator=(const TMemoryDC&) = delete;
    ~TMemoryDC() {
        if (dc_)
            ::DeleteDC(dc_);
    }
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HDC dc_;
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

} // namespace vcl

#endif
