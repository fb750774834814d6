// Painting the animator: the underlay where the image may let it through, then the
// composite picture of the current frame, stretched, centred or at the corner, opaque or
// with the key colour left out. It all lands in the base's off-screen bitmap.
#include <algorithm>

#include "control/GIFCtrl.h"
#include "support/KeyedDrawing.h"
#include "vcl/Canvas.h"

using namespace vcl;

void TPwGIFAnimator::Paint() {
    PaintBackgroundAndContent();
    if (image_->Transparent() || image_->Empty())
        PaintDesignFrame();
}

TRect TPwGIFAnimator::DestinationRect(int w, int h) const {
    if (stretch_)
        return ClientRect();
    if (center_) {
        // Truncating division: a picture larger than the control loses one column (row)
        // more on the right (bottom) when the difference is odd.
        const int left = (ClientWidth() - w) / 2;
        const int top = (ClientHeight() - h) / 2;
        return Rect(left, top, left + w, top + h);
    }
    return Rect(0, 0, w, h);
}

bool TPwGIFAnimator::PaintCoversClient() const {
    const TGIFImage& image = *image_;
    // A kept picture marked while Transparent was on still leaves its key out when drawn.
    if (transparent_ || image.Empty() || image.LogicalWidth() < 1 || image.LogicalHeight() < 1 ||
        HasState(csDesigning) || (composite_ && composite_->Transparent()))
        return false;
    const TRect d = DestinationRect(image.LogicalWidth(), image.LogicalHeight());
    return d.left <= 0 && d.top <= 0 && d.right >= ClientWidth() && d.bottom >= ClientHeight();
}

void TPwGIFAnimator::PaintContent() {
    TGIFImage& image = *image_;
    // By the image's own transparency, not by the Transparent property.
    if ((image.Transparent() || image.Empty()) && !PaintCoversClient())
        PaintUnderlay();
    if (image.Empty() || image.LogicalWidth() < 1 || image.LogicalHeight() < 1)
        return;
    TColor key = clNone;
    TBitmap& picture = ShownPicture(key);
    TCanvasLock lock(picture.Canvas());
    const int w = picture.Width();
    const int h = picture.Height();
    const TRect d = DestinationRect(w, h);
    if (key != clNone && transparent_)
        DrawBitmapRectKeyed(Canvas(), d.left, d.top, d.Width(), d.Height(), Rect(0, 0, w, h),
                            picture, key);
    else
        Canvas().StretchDraw(d, picture);
    compositeShown_ = true;
}

TBitmap& TPwGIFAnimator::ShownPicture(TColor& key) {
    // A repaint of the frame shown (uncovering, the system's WM_PAINT) draws what is kept:
    // the frames are not played again.
    if (composite_ && compositeIndex_ == std::clamp(frameIndex_, 0, image_->FrameCount() - 1) &&
        CompositeMarkCurrent()) {
        key = compositeKey_;
        return *composite_;
    }
    return ComposeFrame(frameIndex_, key);
}
