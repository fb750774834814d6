// Frame drawing: a frame's bitmap stretched onto a canvas, plainly or colour-keyed.
#include "codec/PwGIF.h"
#include "support/KeyedDrawing.h"

using namespace vcl;

void TGIFFrame::PaintFrame(TCanvas& canvas, const TRect& rect, bool allowKey) {
    if (allowKey && KeyColor() != clNone) {
        // Keyed by colour, not index: every pixel of KeyColor is left out.
        TBitmap& bitmap = FrameBitmap();
        DrawBitmapRectKeyed(canvas, rect.left, rect.top, rect.Width(), rect.Height(),
                            Rect(0, 0, bitmap.Width(), bitmap.Height()), bitmap, KeyColor());
        return;
    }
    canvas.StretchDraw(rect, FrameBitmap());
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (currentFrame_ < 0 || currentFrame_ >= FrameCount())
        return;
    FrameAt(currentFrame_).PaintFrame(canvas, rect, Transparent());
}

HPALETTE TGIFImage::Palette() const {
    if (frames_.empty())
        return nullptr;
    return const_cast<TGIFImage*>(this)->CurrentBitmap().Palette();
}
