/*
 * Draws on a GDI device context with a brush and a pen that turn their properties into GDI objects
 * on first use and drop them when a property changes. A drawing call runs Changing, then
 * RequireHandle, then the GDI work, then Changed, so handlers see both sides of the change; Pixel
 * only reads and raises neither event. The recursive lock guards access to the event handlers and
 * lets callers paint from several threads, but the drawing calls do not take it themselves.
 */
#include "vcl/Canvas.h"

#include <utility>

#include "vcl/Colors.h"
#include "vcl/Graphics.h"

namespace vcl {

void TBrush::SetColor(TColor value) {
    if (value != color_) {
        color_ = value;
        handle_.reset();
    }
}

void TBrush::SetStyle(TBrushStyle value) {
    if (value != style_) {
        style_ = value;
        handle_.reset();
    }
}

HBRUSH TBrush::Handle() const {
    // The stock brush belongs to the system, so it is returned without being stored in handle_.
    if (style_ == TBrushStyle::bsClear)
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    if (!handle_)
        handle_.reset(::CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(color_))));
    if (!handle_)
        throw EOutOfResources("Out of system resources");
    return handle_.get();
}

void TPen::SetColor(TColor value) {
    if (value != color_) {
        color_ = value;
        handle_.reset();
    }
}

void TPen::SetWidth(int value) {
    if (value != width_) {
        width_ = value;
        handle_.reset();
    }
}

void TPen::SetStyle(TPenStyle value) {
    if (value != style_) {
        style_ = value;
        handle_.reset();
    }
}

HPEN TPen::Handle() const {
    if (!handle_) {
        const int style = style_ == TPenStyle::psClear ? PS_NULL : PS_SOLID;
        handle_.reset(::CreatePen(style, width_, static_cast<COLORREF>(ColorToRGB(color_))));
    }
    if (!handle_)
        throw EOutOfResources("Out of system resources");
    return handle_.get();
}

TCanvasEvent& TCanvasEvent::operator=(TNotifyEvent handler) {
    // Declared outside the locked block so the previous handler, and whatever it captured, is
    // destroyed only after the lock is released.
    TNotifyEvent old;
    {
        std::lock_guard lock(lock_);
        old = std::exchange(handler_, std::move(handler));
    }
    return *this;
}

TCanvasEvent::operator TNotifyEvent() const {
    std::lock_guard lock(lock_);
    return handler_;
}

TCanvasEvent::operator bool() const {
    std::lock_guard lock(lock_);
    return static_cast<bool>(handler_);
}

TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() {
    Changing();
    return RequireHandle();
}

HDC TCanvas::RequireHandle() {
    // The base CreateHandle does nothing, so a plain canvas with no DC attached ends in the
    // exception below; an override must attach one through SetHandle.
    if (!dc_)
        CreateHandle();
    if (!dc_)
        throw EInvalidGraphicOperation("Canvas does not allow drawing");
    return dc_;
}

void TCanvas::SetHandle(HDC dc) {
    dc_ = dc;
}

void TCanvas::FillRect(const TRect& rect) {
    Changing();
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    ::FillRect(RequireHandle(), &r, brush_.Handle());
    Changed();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    Changing();
    HDC dc = RequireHandle();
    TSelectObject pen(dc, pen_.Handle());
    TSelectObject brush(dc, brush_.Handle());
    ::Rectangle(dc, left, top, right, bottom);
    Changed();
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
    // An empty graphic raises no events and creates no DC. Otherwise a 16 by 8 graphic at (10, 20)
    // is given the rectangle (10, 20, 26, 28).
    if (graphic.Empty())
        return;
    Changing();
    RequireHandle();
    graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
    Changed();
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
    Changing();
    RequireHandle();
    graphic.Draw(*this, rect);
    Changed();
}

TColor TCanvas::Pixel(int x, int y) {
    const COLORREF c = ::GetPixel(RequireHandle(), x, y);
    return c == CLR_INVALID ? clNone : static_cast<TColor>(c);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    Changing();
    ::SetPixel(RequireHandle(), x, y, static_cast<COLORREF>(ColorToRGB(color)));
    Changed();
}

void TCanvas::Lock() {
    lock_.lock();
    ++lockCount_;
}

void TCanvas::Unlock() {
    // The count drops while the lock is still held, mirroring Lock, so only the holder changes it.
    --lockCount_;
    lock_.unlock();
}

bool TCanvas::TryLock() {
    if (!lock_.try_lock())
        return false;
    ++lockCount_;
    return true;
}

// The drawing thread holds the lock, or is the canvas's only user: the handler is read
// without taking the lock again, so a notification never waits for another canvas.
void TCanvas::Changing() {
    // The local copy keeps the running handler alive even if it reassigns or clears OnChanging.
    if (TNotifyEvent handler = OnChanging.handler_)
        handler(this);
}

void TCanvas::Changed() {
    if (TNotifyEvent handler = OnChange.handler_)
        handler(this);
}

} // namespace vcl
