// Frame composition: what the viewer sees at frame n is frames 0..n played in order, each
// treated after its display by its disposal method. The picture of the last frame asked for
// is kept, so that a tick normally draws just one GIF frame onto it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "control/GIFComposedFrames.h"
#include "control/GIFCtrl.h"
#include "support/KeyedDrawing.h"
#include "vcl/Canvas.h"
#include "vcl/Colors.h"
#include "vcl/GdiObjects.h"

using namespace vcl;

namespace {

// The frame at its own size and place on the logical screen: nothing is scaled here.
TRect FrameRect(TGIFFrame& frame) {
    const TPoint origin = frame.FrameOrigin();
    return Rect(origin.x, origin.y, origin.x + frame.FrameWidth(), origin.y + frame.FrameHeight());
}

// Where replaying for frame n can start: the latest frame at or before n that covers the
// whole screen and either leaves nothing out, or (before n) is cleared to the background
// after its display; frame 0 failing that.
int ReplayStart(TGIFImage& image, int n) {
    const int width = image.LogicalWidth();
    const int height = image.LogicalHeight();
    int s = std::max(0, n);
    while (s > 0) {
        TGIFFrame& frame = image.FrameAt(s);
        // The origin is not looked at: a full-size frame is taken to cover the screen.
        if (frame.FrameWidth() == width && frame.FrameHeight() == height &&
            (frame.KeyColor() == clNone || (frame.DisposalCode() == dmBackground && s < n)))
            break;
        --s;
    }
    return s;
}

TRect Intersection(const TRect& a, const TRect& b) {
    const TRect r = Rect(std::max(a.left, b.left), std::max(a.top, b.top),
                         std::min(a.right, b.right), std::min(a.bottom, b.bottom));
    return r.left < r.right && r.top < r.bottom ? r : TRect{};
}

TRect Union(const TRect& a, const TRect& b) {
    if (a.left >= a.right || a.top >= a.bottom)
        return b;
    if (b.left >= b.right || b.top >= b.bottom)
        return a;
    return Rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom));
}

// The pixels of a picture that is a 32-bit DIB section (as composites are).
bool PicturePixels(TBitmap& picture, control::detail::TPixels& pixels) {
    DIBSECTION section{};
    HBITMAP handle = picture.Handle();
    if (!handle || GetObjectW(handle, sizeof section, &section) != sizeof section ||
        !section.dsBm.bmBits || section.dsBmih.biBitCount != 32 ||
        section.dsBmih.biCompression != BI_RGB)
        return false;
    pixels.bits = static_cast<std::uint8_t*>(section.dsBm.bmBits);
    pixels.width = section.dsBm.bmWidth;
    pixels.height = section.dsBm.bmHeight;
    pixels.stride = section.dsBm.bmWidthBytes;
    pixels.bottomUp = section.dsBmih.biHeight > 0;
    return true;
}

} // namespace

TRect TPwGIFAnimator::ChangeBound(int n) {
    TGIFImage& image = *image_;
    const TRect screen = Rect(0, 0, image.LogicalWidth(), image.LogicalHeight());
    TRect bound = Intersection(FrameRect(image.FrameAt(n)), screen);
    if (n > 0 && image.FrameAt(n - 1).DisposalCode() == dmBackground)
        bound = Union(bound, Intersection(FrameRect(image.FrameAt(n - 1)), screen));
    return bound;
}

TBitmap& TPwGIFAnimator::ComposeFrame(int index, TColor& key) {
    TGIFImage& image = *image_;
    const int count = image.FrameCount();
    const int n = std::clamp(index, 0, count - 1);
    const bool adding = composite_ && compositeIndex_ >= 0 && compositeIndex_ == n - 1 &&
                        image.FrameAt(compositeIndex_).DisposalCode() != dmPrevious;
    const TRect screen = Rect(0, 0, image.LogicalWidth(), image.LogicalHeight());
    compositeChange_ = adding ? ChangeBound(n) : screen;

    // The loop's own picture of frame n follows from its picture of the frame before (frame
    // 0 is always rebuilt). Going from one such picture to the next, what changed is kept.
    const int before = n > 0 ? n - 1 : count - 1;
    const bool inLoop = n == 0 || (compositeInLoop_ && composite_ && compositeIndex_ == n - 1);
    if (!composed_ && count > 1)
        composed_ = std::make_unique<control::detail::TComposedFrames>(count, composedBudget_);
    control::detail::TPixels old;
    std::vector<std::uint32_t> was;
    const bool keeping = count > 1 && composed_ && !composed_->GaveUp() && !composed_->Has(n) &&
                         composite_ && compositeInLoop_ && compositeIndex_ == before &&
                         PicturePixels(*composite_, old);
    if (keeping) {
        TCanvasLock lock(composite_->Canvas());
        GdiFlush();
        was = control::detail::CopyPixels(old, compositeChange_);
    }
    compositeInLoop_ = false;
    compositeShown_ = false;

    // Declared before the canvas lock: a picture that fails to build goes after the unlock.
    std::unique_ptr<TBitmap> fresh;
    TBitmap* picture;
    if (adding) {
        picture = composite_.get();
        key = compositeKey_;
    } else {
        composite_.reset();
        compositeIndex_ = -1;
        fresh = std::make_unique<TBitmap>();
        picture = fresh.get();
    }

    TCanvas& canvas = picture->Canvas();
    TCanvasLock lock(canvas);
    if (!adding)
        picture->SetSize(image.LogicalWidth(), image.LogicalHeight());

    TSelectPalette palette(canvas.Handle(), image.Palette(), false, false);

    if (!adding) {
        TColor background;
        const int current = image.CurrentFrame();
        const TColor currentKey = current >= 0 && current < image.FrameCount()
                                      ? image.FrameAt(current).KeyColor()
                                      : clNone;
        if (currentKey != clNone) {
            // The colour the picture's surface really holds for the key.
            key = NearestColor(*picture, currentKey);
            background = key;
        } else if (image.BackdropColor() != clNone && image.Transparent()) {
            background = image.BackdropColor();
        } else {
            background = clWindow;
        }
        // Kept with the picture: later frames added to it clear to the same colour.
        canvas.Brush().SetStyle(TBrushStyle::bsSolid);
        canvas.Brush().SetColor(PaletteRgbOf(background));
        canvas.FillRect(Rect(0, 0, picture->Width(), picture->Height()));

        const int start = ReplayStart(image, n);
        for (int i = start; i < n; ++i) {
            TGIFFrame& frame = image.FrameAt(i);
            switch (frame.DisposalCode()) {
            case dmUnspecified:
            case dmLeave:
                frame.PaintFrame(canvas, FrameRect(frame), true);
                break;
            case dmBackground:
                // The first frame replayed lies on a fresh background already.
                if (i > start)
                    canvas.FillRect(FrameRect(frame));
                break;
            default:
                // Restore-to-previous and the undefined codes: as if the frame never showed.
                break;
            }
        }
    } else {
        TGIFFrame& previous = image.FrameAt(compositeIndex_);
        if (previous.DisposalCode() == dmBackground)
            canvas.FillRect(FrameRect(previous));
    }

    TGIFFrame& frame = image.FrameAt(n);
    frame.PaintFrame(canvas, FrameRect(frame), true);

    if (!adding && key != clNone && transparent_) {
        // Only the ordinary draw reads this mark, and the painter uses that only when
        // Transparent is off: it shows on a picture built before Transparent went off.
        picture->SetTransparentColor(PaletteRgbOf(key));
        picture->SetTransparent(true);
    }

    control::detail::TPixels now;
    if (keeping && PicturePixels(*picture, now)) {
        GdiFlush();
        compositeChange_ = composed_->Keep(n, now, compositeChange_, was);
    }

    if (fresh)
        composite_ = std::move(fresh);
    compositeIndex_ = n;
    compositeKey_ = key;
    compositeInLoop_ = inLoop;
    return *picture;
}

TRect TPwGIFAnimator::AdvancePicture() {
    TGIFImage& image = *image_;
    const TRect all = ClientRect();
    if (image.Empty() || image.LogicalWidth() < 1 || image.LogicalHeight() < 1)
        return all;
    const int count = image.FrameCount();
    const int n = std::clamp(frameIndex_, 0, count - 1);
    const int before = n > 0 ? n - 1 : count - 1;
    const bool follows = composite_ && compositeIndex_ == before;
    if (!follows)
        return all; // the paint composes, as for any other request
    const bool shown = compositeShown_;
    control::detail::TPixels pixels;
    if (compositeInLoop_ && composed_ && composed_->Complete() &&
        PicturePixels(*composite_, pixels)) {
        TCanvas& canvas = composite_->Canvas();
        TCanvasLock lock(canvas);
        // Written in memory: the bitmap's image is read again from its surface later.
        canvas.Changing();
        GdiFlush();
        compositeChange_ = composed_->Apply(n, pixels);
        // From here on the loop plays from what it kept: the decoded frames are needed again
        // only to compose afresh (a jump, a broken loop), and are decoded again then. The
        // current frame's bitmap stays, as it gives the image's palette.
        if (n == 0)
            for (int i = 0; i < count; ++i)
                if (i != image.CurrentFrame())
                    image.FrameAt(i).ReleaseBitmap();
        compositeIndex_ = n;
        compositeShown_ = false;
        // Where composing would build the picture afresh, it would mark it afresh too.
        if (n == 0 || image.FrameAt(before).DisposalCode() == dmPrevious) {
            const bool mark = compositeKey_ != clNone && transparent_;
            if (mark)
                composite_->SetTransparentColor(PaletteRgbOf(compositeKey_));
            composite_->SetTransparent(mark);
        }
    } else {
        TColor key = clNone;
        ComposeFrame(n, key);
    }
    const TRect change = compositeChange_;
    if (change.left >= change.right || change.top >= change.bottom) {
        // The same picture again: what the screen showed, it still shows.
        compositeShown_ = shown;
        return TRect{};
    }
    if (!shown)
        return all;
    // At the picture's own size the change lands where it lies; stretched, the whole
    // control is painted, as the stretch decides which pixels each one covers.
    const TRect d = DestinationRect(image.LogicalWidth(), image.LogicalHeight());
    if (d.Width() != image.LogicalWidth() || d.Height() != image.LogicalHeight())
        return all;
    return Intersection(Rect(change.left + d.left, change.top + d.top, change.right + d.left,
                             change.bottom + d.top),
                        all);
}

bool TPwGIFAnimator::CompositeMarkCurrent() const {
    return composite_->Transparent() == (compositeKey_ != clNone && transparent_);
}
