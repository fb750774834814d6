// TPwImageControl: the base of non-windowed controls whose picture changes often, maybe from
// another thread. Every paint is composed off screen and reaches the screen in one block transfer.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "vcl/Bitmap.h"
#include "vcl/GdiObjects.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

class TPwImageControl : public vcl::TGraphicControl {
public:
    static constexpr int DefaultWidth = 105;
    static constexpr int DefaultHeight = 105;

    explicit TPwImageControl(vcl::TComponent* owner);
    // A subclass stops everything that takes the control lock before this runs.
    ~TPwImageControl() override;
    const char* ClassName() const override { return "TPwImageControl"; }

    // The per-control lock around state changes, ticks and painting. Re-entrant.
    void AcquireControlLock() { controlLock_.lock(); }
    void ReleaseControlLock() { controlLock_.unlock(); }

    // Fills the client area with Color, then runs PaintContent. The subclass's Paint calls it.
    void PaintBackgroundAndContent();
    // A dashed outline of the control in the design state (SetDesigning), which the program
    // never enters; nothing otherwise.
    void PaintDesignFrame();
    // Paints the control now: on the main thread through the platform's immediate repaint,
    // from another thread straight into a DC of the parent window; when that window is gone,
    // another thread paints nothing and leaves it to the main thread.
    void RepaintNow();
    // The same for the part of the control that changed (client coordinates); nothing for
    // an empty one. Everything else on the screen stays as it was painted.
    void RepaintNow(const vcl::TRect& area);
    // Asks the parent form to realise palettes when the picture's palette changed. True when
    // the request went out.
    bool RealizeChangedPalette();
    // After the picture or a display property changed: size, palette, repaint.
    void RefreshAfterChange();
    // From now on, every bitmap draw holds the bitmap canvas's lock. Once per process.
    static void EnableLockedBitmapDraw();

    // Whether the main thread's paints keep a copy of the underlay for the paints of other
    // threads (PaintUnderlay). A subclass that paints from another thread switches it on.
    bool KeepUnderlay() const { return keepUnderlay_; }
    void SetKeepUnderlay(bool value);

    // The picture the control shows (not owned); only its palette-modified flag is used.
    vcl::TGraphic* PaletteSource() const { return paletteSource_; }
    void SetPaletteSource(vcl::TGraphic* value) { paletteSource_ = value; }

    // ---- test seam (see vcl/Classes.h) ----
    // Null in the program: a paint from another thread calls it once it has found the parent
    // and before it looks at the parent's window, so that a test can change the window right
    // there.
    static inline std::atomic<void (*)(TPwImageControl*)> OffThreadRepaintProbe{nullptr};
    bool PaintingContent() const { return paintingContent_; }
    bool BufferedPass() const { return bufferedPass_; }

protected:
    // Draws the picture onto Canvas(), after the background fill.
    virtual void PaintContent() = 0;
    // Whether the subclass's paint begins with PaintBackgroundAndContent, whose fill covers
    // the client area: what the off-screen bitmap held before cannot show then, and it is
    // not cleared first.
    virtual bool PaintBeginsWithFill() const { return false; }
    // Whether the paint draws one opaque picture over the whole client area: nothing under
    // it can show, so neither the fill nor the underlay is painted, and the picture goes to
    // the screen without the off-screen copy; one block transfer either way.
    virtual bool PaintCoversClient() const { return false; }
    // What lies beneath the control, into Canvas() (PaintParentUnderlay). Painting it walks
    // the parent and the siblings, which the main thread changes and destroys: only the main
    // thread does it. With KeepUnderlay on it keeps a copy, which the paints of other threads
    // draw instead; when none fits the control's place, they leave the control's colour and
    // have the main thread paint the control again.
    void PaintUnderlay();
    // The buffered paint: an off-screen bitmap of the client size is painted by a second,
    // inner pass of this handler and then copied to the message's DC. The bitmap and its
    // memory DC are kept for the next paint of the same size: the bitmap is cleared to black
    // first (unless the paint begins with a fill of it all) and the DC's state put back
    // afterwards, as if both were new. Only the part the message's DC lets through is painted
    // and copied (unless the underlay is kept: a kept copy must be whole).
    void WMPaint(vcl::TMessage& message) override;

private:
    // Clips a DC of the parent window to the part area (client coordinates) of the control.
    void ClipToArea(HDC parentDC, const vcl::TRect& area) const;
    bool paintingContent_ = false;
    bool bufferedPass_ = false;
    std::recursive_mutex controlLock_;
    vcl::TGraphic* paletteSource_ = nullptr;
    // The underlay of the last main-thread paint and where the control was then; both
    // belong to whoever holds the canvas lock.
    bool keepUnderlay_ = false;
    std::unique_ptr<vcl::TBitmap> keptUnderlay_;
    vcl::TRect keptBounds_;
    // The off-screen bitmap of the last buffered paint with its memory DC, owned by whoever
    // holds the canvas lock: making them, or only selecting a screen bitmap into a new DC,
    // costs more than the whole rest of a paint.
    class TOffscreen;
    std::unique_ptr<TOffscreen> offscreen_;
};

// Holds a control's lock for a scope.
class TControlLockGuard {
public:
    explicit TControlLockGuard(TPwImageControl& control) : control_(control) {
        control_.AcquireControlLock();
    }
    TControlLockGuard(const TControlLockGuard&) = delete;
    TControlLockGuard& operator=(const TControlLockGuard&) = delete;
    ~TControlLockGuard() { control_.ReleaseControlLock(); }

private:
    TPwImageControl& control_;
};
