// A person's own picture: how much memory its frames may take, and its outline, the union
// of what every composed frame shows. Pure data work on the decoded frames, so that it can
// run on the thread that loads the picture.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/main.h"
#include "vcl/SysUtils.h"

using namespace vcl;

namespace {

std::int64_t FrameBytes(std::int64_t width, std::int64_t height) {
    return width * height * OwnPictureBytesPerPixel;
}

} // namespace

void CheckPictureSize(const TGIFImage& image) {
    const int w = image.ScreenWidth();
    const int h = image.ScreenHeight();
    if (w > OwnPictureMaxSide || h > OwnPictureMaxSide)
        throw EPictureRefused(Format("Its canvas of %d x %d pixels is larger than the %d x %d "
                                     "that Pinewhisk shows.",
                                     w, h, OwnPictureMaxSide, OwnPictureMaxSide));
    // The composed picture and every frame, each as large as it says it is.
    std::int64_t bytes = FrameBytes(w, h);
    for (int i = 0; i < image.FrameCount(); ++i) {
        const TGifSize& size = image.FrameAt(i).FrameData().FrameSize;
        if (size.width > OwnPictureMaxSide || size.height > OwnPictureMaxSide)
            throw EPictureRefused(Format("Its frame %d, of %d x %d pixels, is larger than the "
                                         "%d x %d that Pinewhisk shows.",
                                         i + 1, size.width, size.height, OwnPictureMaxSide,
                                         OwnPictureMaxSide));
        bytes += FrameBytes(size.width, size.height);
        if (bytes > OwnPictureMaxBytes)
            throw EPictureRefused(Format("Its %d frames would need more than %d MB of memory "
                                         "to play.",
                                         image.FrameCount(),
                                         static_cast<int>(OwnPictureMaxBytes >> 20)));
    }
}

namespace {

// The composed picture as colours, the key colour standing for what is left out.
class TCoverage {
public:
    TCoverage(TGIFImage& image, std::uint32_t key)
        : image_(image), w_(image.LogicalWidth()), h_(image.LogicalHeight()), key_(key),
          colours_(static_cast<std::size_t>(w_) * h_, key) {}

    void Clear() { std::fill(colours_.begin(), colours_.end(), key_); }

    // A frame's rectangle back to the background, as dmBackground leaves it.
    void Restore(int index) {
        TGIFFrame& frame = image_.FrameAt(index);
        const TPoint at = frame.FrameOrigin();
        ForRect(at.x, at.y, frame.FrameWidth(), frame.FrameHeight(),
                [&](int, int, std::uint32_t& c) { c = key_; });
    }

    // A frame drawn keyed, as the animator draws it: pixels of its key colour left out.
    void Paint(int index) {
        TGIFFrame& frame = image_.FrameAt(index);
        if (frame.FrameWidth() == 0)
            return;
        TBitmap& bitmap = frame.FrameBitmap();
        const TColor frameKey = frame.KeyColor();
        const TPoint at = frame.FrameOrigin();
        ForRect(at.x, at.y, bitmap.Width(), bitmap.Height(), [&](int x, int y, std::uint32_t& c) {
            const TColor colour = bitmap.Pixel(x, y);
            if (frameKey == clNone || colour != frameKey)
                c = static_cast<std::uint32_t>(colour);
        });
    }

    // Every pixel that is not the key colour joins the outline; one that is leaves always.
    void AddTo(std::vector<std::uint8_t>& outline, std::vector<std::uint8_t>& always) const {
        for (std::size_t i = 0; i < colours_.size(); ++i) {
            if (colours_[i] != key_)
                outline[i] = 1;
            else
                always[i] = 0;
        }
    }

private:
    template <class Fn>
    void ForRect(int left, int top, int width, int height, Fn fn) {
        // Frames may reach past the logical screen; only what lies on it counts.
        const int x0 = std::max(left, 0), y0 = std::max(top, 0);
        const int x1 = std::min(left + width, w_), y1 = std::min(top + height, h_);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                fn(x - left, y - top, colours_[static_cast<std::size_t>(y) * w_ + x]);
    }

    TGIFImage& image_;
    int w_, h_;
    std::uint32_t key_;
    std::vector<std::uint32_t> colours_;
};

bool CoversScreen(TGIFImage& image, int index) {
    TGIFFrame& frame = image.FrameAt(index);
    return frame.FrameWidth() == image.LogicalWidth() &&
           frame.FrameHeight() == image.LogicalHeight();
}

} // namespace

std::vector<std::uint8_t> PictureOutline(TGIFImage& image, const std::atomic<bool>* cancel,
                                         bool* steady) {
    const int w = image.LogicalWidth();
    const int h = image.LogicalHeight();
    const std::size_t pixels = static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0);
    const int count = image.FrameCount();
    // The animator leaves a colour out only when its first frame has a key colour: its
    // background is then that colour. Otherwise every frame is drawn on an opaque ground.
    if (steady)
        *steady = true;
    if (count == 0 || image.FrameAt(0).KeyColor() == clNone)
        return std::vector<std::uint8_t>(pixels, 1);
    std::vector<std::uint8_t> outline(pixels, 0);
    // What every composed frame shows: where it is the whole outline, no frame leaves a
    // hole inside it.
    std::vector<std::uint8_t> always(pixels, 1);
    TCoverage picture(image, static_cast<std::uint32_t>(image.FrameAt(0).KeyColor()));
    // The frames as the ticks compose them: each added to the one before, except after a
    // frame that restores what was there before it (dmPrevious), where the picture is
    // built again from the latest frame that covers the screen.
    for (int n = 0; n < count; ++n) {
        if (cancel && cancel->load())
            return {};
        if (n > 0 && image.FrameAt(n - 1).DisposalCode() != dmPrevious) {
            if (image.FrameAt(n - 1).DisposalCode() == dmBackground)
                picture.Restore(n - 1);
        } else {
            picture.Clear();
            int s = n;
            while (s > 0 && !(CoversScreen(image, s) &&
                              (image.FrameAt(s).KeyColor() == clNone ||
                               (image.FrameAt(s).DisposalCode() == dmBackground && s < n))))
                --s;
            for (int i = s; i < n; ++i) {
                const TDisposalMethod disposal = image.FrameAt(i).DisposalCode();
                if (disposal == dmUnspecified || disposal == dmLeave)
                    picture.Paint(i);
                else if (disposal == dmBackground && i > s)
                    picture.Restore(i);
            }
        }
        picture.Paint(n);
        picture.AddTo(outline, always);
    }
    if (steady)
        *steady = outline == always;
    return outline;
}
