/*
 * Paints a control through an off-screen bitmap that it keeps between paints, and lets threads
 * other than the main one paint it too. WMPaint runs twice for one paint: the outer call swaps in
 * a memory DC and sends the message through WndProc again, and the inner call hands it to the
 * inherited painting. The canvas lock guards this, and two flags record that a buffered pass or
 * the content painting is under way. Palette changes and refreshes read the second flag to choose
 * between acting at once and posting or invalidating.
 */
#include "support/Animate.h"

#include <atomic>
#include <optional>

#include "vcl/Bitmap.h"
#include "vcl/Canvas.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"
#include "vcl/Threads.h"
#include "support/VCLUtils.h"

namespace {

std::atomic<bool> gLockedBitmapDraw{false};

// Restores a flag on every way out of a scope.
class TFlagRestore {
public:
    // kept_ takes the old value before the body overwrites it, so nested uses unwind to the outer
    // value, not simply to false.
    TFlagRestore(bool& flag, bool value) : flag_(flag), kept_(flag) { flag_ = value; }
    TFlagRestore(const TFlagRestore&) = delete;
    TFlagRestore& operator=(const TFlagRestore&) = delete;
    ~TFlagRestore() { flag_ = kept_; }

private:
    bool& flag_;
    bool kept_;
};

} // namespace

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
    const int w = ClientWidth();
    const int h = ClientHeight();
    // A failed creation leaves offscreen_ empty, so the next paint tries again instead of trusting
    // the stored size.
    if (!offscreen_ || offscreenWidth_ != w || offscreenHeight_ != h) {
        offscreen_.reset();
        vcl::TScreenDC screen;
        offscreen_.reset(CreateCompatibleBitmap(screen.get(), w, h));
        offscreenWidth_ = offscreen_ ? w : 0;
        offscreenHeight_ = offscreen_ ? h : 0;
    }
    // The clean-up runs as: old bitmap back into the memory DC, the memory DC deleted; the
    // off-screen bitmap stays with the control.
    vcl::TMemoryDC memory(nullptr);
    vcl::TSelectObject selected(memory.get(), offscreen_.get());
    if (offscreen_)
        PatBlt(memory.get(), 0, 0, w, h, BLACKNESS);
    {
        TFlagRestore pass(bufferedPass_, true);
        // The memory DC dies with this call, so the message must not carry its handle out, even
        // when painting throws. The final copy is unaffected because target was read at the start.
        struct ClearDC {
            vcl::TMessage& m;
            ~ClearDC() { m.WParam = 0; }
        } clear{message};
        message.WParam = reinterpret_cast<WPARAM>(memory.get());
        WndProc(message);
    }
    BitBlt(target, 0, 0, w, h, memory.get(), 0, 0, SRCCOPY);
}

void TPwImageControl::PaintBackgroundAndContent() {
    vcl::TCanvas& canvas = Canvas();
    canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(vcl::Rect(0, 0, ClientWidth(), ClientHeight()));
    TFlagRestore painting(paintingContent_, true);
    PaintContent();
}

void TPwImageControl::PaintDesignFrame() {
    if (!HasState(vcl::csDesigning))
        return;
    vcl::TCanvas& canvas = Canvas();
    HDC dc = canvas.Handle();
    // Declared before the selections, so it is destroyed after them: the pen is out of the DC by
    // the time it is deleted.
    vcl::TPenHandle pen(
        CreatePen(PS_DASH, 1, static_cast<COLORREF>(vcl::ColorToRGB(canvas.Pen().Color()))));
    vcl::TSelectObject withPen(dc, pen.get());
    vcl::TSelectObject withoutFill(dc, GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, 0, 0, Width(), Height());
}

void TPwImageControl::RepaintNow() {
    if (vcl::IsMainThread()) {
        Repaint();
        return;
    }
    vcl::TWinControl* parent = Parent();
    if (!parent || !parent->HandleAllocated())
        return;
    vcl::TWindowDC dc(parent->Handle());
    if (!dc.get())
        return;
    // Clipping comes before the origin moves because the rectangle is in the parent's coordinates.
    // With Left 30 and an origin of 0, the origin becomes -30, so the control's x = 0 lands on the
    // parent's 30.
    IntersectClipRect(dc.get(), Left(), Top(), Left() + Width(), Top() + Height());
    POINT origin;
    GetWindowOrgEx(dc.get(), &origin);
    SetWindowOrgEx(dc.get(), origin.x - Left(), origin.y - Top(), nullptr);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc.get()), 0);
}

// Returns true only when the form was sent or posted the palette query; the modified mark is then
// cleared, so one change asks once.
bool TPwImageControl::RealizeChangedPalette() {
    if (!Visible() || HasState(vcl::csLoading) || !paletteSource_ ||
        !paletteSource_->PaletteModified())
        return false;
    if (!GetPalette()) {
        paletteSource_->SetPaletteModified(false);
        return false;
    }
    vcl::TForm* form = vcl::GetParentForm(this);
    if (!form || !form->Active() || !form->HandleAllocated())
        return false; // left set: a later call tries again
    // During content painting the query is performed synchronously, so it has been handled before
    // painting goes on; otherwise it waits in the message queue.
    if (paintingContent_)
        form->Perform(WM_QUERYNEWPALETTE, 0, 0);
    else
        PostMessageW(form->Handle(), WM_QUERYNEWPALETTE, 0, 0);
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

// The main thread paints the parent's part and, if asked to, saves a copy; other threads only
// reuse that copy. Without a matching one they draw nothing here and request another paint.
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
        // Position counts as well as size: a control moved from Left 10 to 20 has a different
        // background, so its old copy no longer matches.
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
    // Set after the call, so if switching the mode throws, a later call tries again.
    gLockedBitmapDraw = true;
}
