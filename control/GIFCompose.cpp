// Frame composition: what the viewer sees at frame n is frames 0..n played in order, each
// treated after its display by its disposal method. The picture of the last frame asked for
// is kept, so that a tick normally draws just one GIF frame onto it.
#include <algorithm>
#include <memory>

#include "control/GIFCtrl.h"
#include "support/VCLUtils.h"
#include "vcl/Canvas.h"
#include "vcl/Colors.h"
#include "vcl/GdiObjects.h"

using namespace vcl;

namespace {

enum : int {
    DisposeNone = 0,
    DisposeLeave = 1,
    DisposeBackground = 2,
    DisposePrevious = 3,
};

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
            (frame.KeyColor() == clNone || (frame.DisposalCode() == DisposeBackground && s < n)))
            break;
        --s;
    }
    return s;
}

} // namespace

TBitmap& TPwGIFAnimator::ComposeFrame(int index, TColor& key) {
    TGIFImage& image = *image_;
    const int n = std::clamp(index, 0, image.FrameCount() - 1);
    const bool adding = composite_ && compositeIndex_ >= 0 && compositeIndex_ == n - 1 &&
                        image.FrameAt(compositeIndex_).DisposalCode() != DisposePrevious;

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
            case DisposeNone:
            case DisposeLeave:
                frame.PaintFrame(canvas, FrameRect(frame), true);
                break;
            case DisposeBackground:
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
        if (previous.DisposalCode() == DisposeBackground)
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

    if (fresh)
        composite_ = std::move(fresh);
    compositeIndex_ = n;
    compositeKey_ = key;
    return *picture;
}
