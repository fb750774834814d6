// The frames the tree must show, composed by the program's own animator. Apart from the
// rest of the driver so that drivers which never compare pictures need no animator.
#include "tests/e2e/TreeDriver.h"

#include <cstdint>

#include "control/GIFCtrl.h"
#include "vcl/Canvas.h"
#include "vcl/Classes.h"

namespace e2e {

std::vector<Image> ComposedFrames(const std::wstring& gif) {
    TPwGIFAnimator animator(nullptr);
    vcl::TMemoryStream stream;
    stream.LoadFromFile(WideToUtf8(gif));
    animator.Image().ReadFromGifStream(static_cast<std::int32_t>(stream.Size()), stream, true);
    std::vector<Image> frames;
    for (int i = 0; i < animator.Image().FrameCount(); ++i) {
        animator.SetFrameIndex(i);
        vcl::TColor key = vcl::clNone;
        vcl::TBitmap& picture = animator.ComposeFrame(animator.FrameIndex(), key);
        vcl::TCanvasLock lock(picture.Canvas());
        frames.push_back(
            CaptureDC(picture.Canvas().Handle(), {0, 0, picture.Width(), picture.Height()}));
    }
    return frames;
}

} // namespace e2e
