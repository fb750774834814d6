// TCanvas: a drawing surface on a GDI device context, with its brush, pen and copy
// mode, a re-entrant lock for painting from more than one thread, and change events.
#pragma once

#include "vcl/Types.h"

#if PW_GDI
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "vcl/Classes.h"
#include "vcl/GdiObjects.h"

namespace vcl {

class TGraphic;
class TBitmap;

enum class TBrushStyle { bsSolid, bsClear };
enum class TPenStyle { psSolid, psClear };

// A raster operation of BitBlt/StretchBlt.
using TCopyMode = std::uint32_t;
inline constexpr TCopyMode cmSrcCopy = SRCCOPY;
inline constexpr TCopyMode cmSrcAnd = SRCAND;
inline constexpr TCopyMode cmSrcPaint = SRCPAINT;
inline constexpr TCopyMode cmNotSrcCopy = NOTSRCCOPY;

class TBrush {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle value);
    // The GDI brush of the current colour and style, made when first needed.
    HBRUSH Handle() const;

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = TBrushStyle::bsSolid;
    mutable TBrushHandle handle_;
};

class TPen {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    int Width() const { return width_; }
    void SetWidth(int value);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle value);
    HPEN Handle() const;

private:
    TColor color_ = clBlack;
    int width_ = 1;
    TPenStyle style_ = TPenStyle::psSolid;
    mutable TPenHandle handle_;
};

// A change event of a canvas. It is read and assigned under the canvas's lock: a thread
// that quiets a canvas for a while (keeps its handler, clears it, puts it back before it
// unlocks) is never seen half-way by another thread that reads the handler to do the same.
class TCanvasEvent {
public:
    explicit TCanvasEvent(std::recursive_mutex& lock) : lock_(lock) {}
    TCanvasEvent(const TCanvasEvent&) = delete;
    TCanvasEvent& operator=(const TCanvasEvent&) = delete;
    TCanvasEvent& operator=(TNotifyEvent handler);
    TCanvasEvent& operator=(std::nullptr_t) { return *this = TNotifyEvent(); }
    operator TNotifyEvent() const;
    explicit operator bool() const;

private:
    friend class TCanvas;
    std::recursive_mutex& lock_;
    TNotifyEvent handler_;
};

class TCanvas : public TPersistent {
public:
    TCanvas() = default;
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    const char* ClassName() const override { return "TCanvas"; }

    // The DC, made on demand. Whoever asks may draw with it, so this announces a change
    // (OnChanging) first.
    HDC Handle();
    // Attaches a DC the canvas does not own; nullptr detaches.
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return dc_ != nullptr; }

    TBrush& Brush() { return brush_; }
    TPen& Pen() { return pen_; }
    TCopyMode CopyMode() const { return copyMode_; }
    void SetCopyMode(TCopyMode value) { copyMode_ = value; }

    // Fills with the brush; the right and bottom edges are outside, as in GDI.
    void FillRect(const TRect& rect);
    // Outlined with the pen, filled with the brush.
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& rect) { Rectangle(rect.left, rect.top, rect.right, rect.bottom); }
    // A graphic at its own size with its top-left corner at (x, y), or stretched into rect.
    void Draw(int x, int y, TGraphic& graphic);
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    TColor Pixel(int x, int y);
    void SetPixel(int x, int y, TColor color);

    // Re-entrant: the thread holding the lock may take it again.
    void Lock();
    void Unlock();
    bool TryLock();

    // OnChanging fires before a drawing operation changes the picture, OnChange after.
    TCanvasEvent OnChanging{lock_};
    TCanvasEvent OnChange{lock_};
    virtual void Changing();
    virtual void Changed();

    // ---- test seam (see vcl/Classes.h) ----
    // How deep the lock is held right now (0: free).
    int LockCount() const { return lockCount_.load(); }

protected:
    // Makes a DC when one is needed and none is attached; attaches it with SetHandle.
    virtual void CreateHandle() {}
    // The DC without announcing a change: for reading from the surface.
    HDC RequireHandle();

private:
    friend class TBitmap;

    HDC dc_ = nullptr;
    TBrush brush_;
    TPen pen_;
    TCopyMode copyMode_ = cmSrcCopy;
    std::recursive_mutex lock_;
    std::atomic<int> lockCount_{0};
};

// Holds a canvas's lock for a scope.
class TCanvasLock {
public:
    explicit TCanvasLock(TCanvas& canvas) : canvas_(canvas) { canvas_.Lock(); }
    TCanvasLock(const TCanvasLock&) = delete;
    TCanvasLock& operator=(const TCanvasLock&) = delete;
    ~TCanvasLock() { canvas_.Unlock(); }

private:
    TCanvas& canvas_;
};

// A paint's DC lent to a canvas for a scope, under the canvas's lock; the canvas lets go of
// it before the lock, also when the paint throws.
class TCanvasPaintScope {
public:
    TCanvasPaintScope(TCanvas& canvas, HDC dc) : lock_(canvas), canvas_(canvas) {
        canvas_.SetHandle(dc);
    }
    TCanvasPaintScope(const TCanvasPaintScope&) = delete;
    TCanvasPaintScope& operator=(const TCanvasPaintScope&) = delete;
    ~TCanvasPaintScope() { canvas_.SetHandle(nullptr); }

private:
    TCanvasLock lock_;
    TCanvas& canvas_;
};

} // namespace vcl

#endif
