#include "support/ImageControl.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "vcl/Bitmap.h"
#include "vcl/Canvas.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"
#include "vcl/ScopeExit.h"
#include "vcl/Threads.h"
#include "support/Underlay.h"

namespace {

std::atomic<bool> gLockedBitmapDraw{false};

// Restores a flag on every way out of a scope.
class TFlagRestore {
public:
    TFlagRestore(bool& flag, bool value) : flag_(flag), kept_(flag) { flag_ = value; }
    TFlagRestore(const TFlagRestore&) = delete;
    TFlagRestore& operator=(const TFlagRestore&) = delete;
    ~TFlagRestore() { flag_ = kept_; }

private:
    bool& flag_;
    bool kept_;
};

} // namespace

// The off-screen bitmap and a memory DC holding it. Where the screen's own bitmaps are 32-bit
// true colour it is a DIB section of that format: the same pixels, and drawing routines may
// reach them in memory. Elsewhere it is a bitmap compatible with the screen.
class TPwImageControl::TOffscreen {
public:
    TOffscreen(int width, int height) : width_(width), height_(height) {
        vcl::TScreenDC screen;
        const bool trueColor32 =
            GetDeviceCaps(screen.get(), BITSPIXEL) * GetDeviceCaps(screen.get(), PLANES) == 32 &&
            !(GetDeviceCaps(screen.get(), RASTERCAPS) & RC_PALETTE);
        if (trueColor32 && width > 0 && height > 0) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = width;
            info.bmiHeader.biHeight = height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            bitmap_.reset(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        }
        if (!bitmap_)
            bitmap_.reset(CreateCompatibleBitmap(screen.get(), width, height));
        if (bitmap_)
            selected_.emplace(memory_.get(), bitmap_.get());
    }
    TOffscreen(const TOffscreen&) = delete;
    TOffscreen& operator=(const TOffscreen&) = delete;

    bool Fits(int width, int height) const { return width == width_ && height == height_; }
    HDC DC() const { return memory_.get(); }
    bool HasBitmap() const { return static_cast<bool>(bitmap_); }

private:
    int width_;
    int height_;
    // Released in reverse: the DC lets go of the bitmap, is deleted, then the bitmap.
    vcl::TBitmapHandle bitmap_;
    vcl::TMemoryDC memory_{nullptr};
    std::optional<vcl::TSelectObject> selected_;
};

TPwImageControl::TPwImageControl(vcl::TComponent* owner) : vcl::TGraphicControl(owner) {
    SetControlStyle(ControlStyle() | vcl::csCaptureMouse | vcl::csClickEvents | vcl::csOpaque |
                    vcl::csDoubleClicks | vcl::csReplicatable);
    SetHeight(DefaultHeight);
    SetWidth(DefaultWidth);
    SetParentColor(true);
}

TPwImageControl::~TPwImageControl() = default;

void TPwImageControl::WMPaint(vcl::TMessage& message) {
    HDC target = reinterpret_cast<HDC>(message.WParam);
    if (!target)
        return;
    // The pass flag belongs to the thread that holds the canvas: another thread painting
    // the control right now has it set, and this paint must wait for its own buffered pass.
    std::optional<vcl::TCanvasLock> lock(std::in_place, Canvas());
    if (bufferedPass_) {
        lock.reset(); // this thread's outer pass holds it
        vcl::TGraphicControl::WMPaint(message);
        return;
    }
    if (PaintCoversClient()) {
        const vcl::TSavedDC restore(target);
        TFlagRestore pass(bufferedPass_, true);
        WndProc(message);
        return;
    }
    const int w = ClientWidth();
    const int h = ClientHeight();
    if (!offscreen_ || !offscreen_->Fits(w, h)) {
        offscreen_.reset();
        offscreen_ = std::make_unique<TOffscreen>(w, h);
    }
    HDC memory = offscreen_->DC();
    // Whatever the paint leaves selected or set in the DC goes back afterwards, also on
    // errors, so that every paint starts from the state of a new DC.
    const vcl::TSavedDC restore(memory);
    // What the target lets through, in the control's coordinates: outside it nothing
    // painted could be seen.
    RECT area{0, 0, w, h};
    if (!keepUnderlay_) {
        RECT box;
        const int kind = GetClipBox(target, &box);
        if (kind == NULLREGION)
            return;
        if (kind != ERROR && !IntersectRect(&area, &area, &box))
            return;
        if (area.left > 0 || area.top > 0 || area.right < w || area.bottom < h)
            IntersectClipRect(memory, area.left, area.top, area.right, area.bottom);
    }
    const int aw = area.right - area.left;
    const int ah = area.bottom - area.top;
    if (offscreen_->HasBitmap() && !PaintBeginsWithFill())
        PatBlt(memory, area.left, area.top, aw, ah, BLACKNESS);
    {
        TFlagRestore pass(bufferedPass_, true);
        const vcl::TScopeExit clear([&message] { message.WParam = 0; });
        message.WParam = reinterpret_cast<WPARAM>(memory);
        WndProc(message);
    }
    BitBlt(target, area.left, area.top, aw, ah, memory, area.left, area.top, SRCCOPY);
}

void TPwImageControl::PaintBackgroundAndContent() {
    vcl::TCanvas& canvas = Canvas();
    if (!PaintCoversClient()) {
        canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
        canvas.Brush().SetColor(Color());
        canvas.FillRect(vcl::Rect(0, 0, ClientWidth(), ClientHeight()));
    }
    TFlagRestore painting(paintingContent_, true);
    PaintContent();
}

void TPwImageControl::PaintDesignFrame() {
    if (!HasState(vcl::csDesigning))
        return;
    vcl::TCanvas& canvas = Canvas();
    HDC dc = canvas.Handle();
    vcl::TPenHandle pen(
        CreatePen(PS_DASH, 1, static_cast<COLORREF>(vcl::ColorToRGB(canvas.Pen().Color()))));
    vcl::TSelectObject withPen(dc, pen.get());
    vcl::TSelectObject withoutFill(dc, GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, 0, 0, Width(), Height());
}

void TPwImageControl::RepaintNow() {
    RepaintNow(ClientRect());
}

void TPwImageControl::ClipToArea(HDC parentDC, const vcl::TRect& area) const {
    IntersectClipRect(parentDC, Left() + std::max(area.left, 0), Top() + std::max(area.top, 0),
                      Left() + std::min(area.right, Width()),
                      Top() + std::min(area.bottom, Height()));
}

void TPwImageControl::RepaintNow(const vcl::TRect& area) {
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    const bool whole = area.left <= 0 && area.top <= 0 && area.right >= ClientWidth() &&
                       area.bottom >= ClientHeight();
    if (vcl::IsMainThread()) {
        vcl::TWinControl* parent = Parent();
        // The platform's immediate repaint, clipped further to the part asked for.
        if (whole || !parent || !parent->HandleAllocated() || !(ControlStyle() & vcl::csOpaque) ||
            (!Visible() && !HasState(vcl::csDesigning))) {
            Repaint();
            return;
        }
        vcl::TWindowDC dc(parent->Handle());
        if (!dc.get())
            return;
        ClipToArea(dc.get(), area);
        parent->PaintControls(dc.get(), this);
        return;
    }
    vcl::TWinControl* parent = Parent();
    if (!parent)
        return;
    if (auto probe = OffThreadRepaintProbe.load())
        probe(this);
    // The window as it is now, never made here: the main thread may just have destroyed it
    // (a border-style change does), and a window made on this thread would be this thread's,
    // with nobody to run its messages. The main thread paints its new window whole anyway.
    HWND window = parent->ExistingHandle();
    if (!window)
        return;
    vcl::TWindowDC dc(window);
    if (!dc.get())
        return; // destroyed after all since the read
    ClipToArea(dc.get(), area);
    POINT origin;
    GetWindowOrgEx(dc.get(), &origin);
    SetWindowOrgEx(dc.get(), origin.x - Left(), origin.y - Top(), nullptr);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc.get()), 0);
}

bool TPwImageControl::RealizeChangedPalette() {
    if (!Visible() || HasState(vcl::csLoading) || !paletteSource_ ||
        !paletteSource_->PaletteModified())
        return false;
    if (!GetPalette()) {
        paletteSource_->SetPaletteModified(false);
        return false;
    }
    vcl::TForm* form = vcl::GetParentForm(this);
    HWND window = form ? form->ExistingHandle() : nullptr;
    if (!form || !form->Active() || !window)
        return false; // left set: a later call tries again
    if (paintingContent_)
        form->Perform(WM_QUERYNEWPALETTE, 0, 0);
    else
        PostMessageW(window, WM_QUERYNEWPALETTE, 0, 0);
    paletteSource_->SetPaletteModified(false);
    return true;
}

void TPwImageControl::RefreshAfterChange() {
    if (HasState(vcl::csDestroying))
        return;
    AdjustSize();
    if (paletteSource_ && RealizeChangedPalette() && paintingContent_)
        Update();
    // From inside PaintContent an invalidation would only paint the control again, endlessly.
    if (!paintingContent_)
        Invalidate();
}

void TPwImageControl::SetKeepUnderlay(bool value) {
    vcl::TCanvasLock lock(Canvas());
    keepUnderlay_ = value;
    if (!value)
        keptUnderlay_.reset();
}

void TPwImageControl::PaintUnderlay() {
    vcl::TCanvas& canvas = Canvas();
    const int w = ClientWidth();
    const int h = ClientHeight();
    if (vcl::IsMainThread()) {
        PaintParentUnderlay(this, canvas);
        if (!keepUnderlay_ || w <= 0 || h <= 0)
            return;
        if (!keptUnderlay_)
            keptUnderlay_ = std::make_unique<vcl::TBitmap>();
        keptUnderlay_->SetSize(w, h);
        vcl::TCanvas& kept = keptUnderlay_->Canvas();
        vcl::TCanvasLock keptLock(kept);
        BitBlt(kept.Handle(), 0, 0, w, h, canvas.Handle(), 0, 0, SRCCOPY);
        keptBounds_ = BoundsRect();
        return;
    }
    if (keptUnderlay_ && keptBounds_ == BoundsRect()) {
        vcl::TCanvas& kept = keptUnderlay_->Canvas();
        vcl::TCanvasLock keptLock(kept);
        BitBlt(canvas.Handle(), 0, 0, w, h, kept.Handle(), 0, 0, SRCCOPY);
        return;
    }
    Invalidate();
}

void TPwImageControl::EnableLockedBitmapDraw() {
    if (gLockedBitmapDraw.load())
        return;
    vcl::SetLockedBitmapDraw(true);
    gLockedBitmapDraw = true;
}
