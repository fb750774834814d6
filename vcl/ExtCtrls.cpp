#include "vcl/ExtCtrls.h"

#include "vcl/Bitmap.h"
#include "vcl/Canvas.h"
#include "vcl/SysUtils.h"

namespace vcl {

// ---- TImage --------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TPicture>()) {
    TControl::SetBounds(0, 0, 105, 105);
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
}

// The picture is a member and dies after this body, so its callback, which captures this, is cut
// first; a late change would otherwise reach a control already torn down.
TImage::~TImage() {
    Destroying();
    picture_->OnChange = nullptr;
}

void TImage::SetStretch(bool value) {
    if (value != stretch_) {
        stretch_ = value;
        Invalidate();
    }
}

void TImage::SetCenter(bool value) {
    if (value != center_) {
        center_ = value;
        Invalidate();
    }
}

void TImage::PictureChanged() {
    if (AutoSize())
        AdjustSize();
    Invalidate();
}

void TImage::AdjustSize() {
    // Resizing is held back during loading; Loaded makes up for it.
    if (HasState(csLoading) || !AutoSize())
        return;
    const int w = picture_->Width();
    const int h = picture_->Height();
    if (w > 0 && h > 0)
        SetBounds(Left(), Top(), w, h);
}

bool TImage::CanAutoSize(int& newWidth, int& newHeight) {
    if (picture_->Width() > 0 && picture_->Height() > 0) {
        newWidth = picture_->Width();
        newHeight = picture_->Height();
    }
    return true;
}

void TImage::Loaded() {
    TGraphicControl::Loaded();
    if (AutoSize())
        AdjustSize();
}

void TImage::Paint() {
    TGraphic* graphic = picture_->Graphic();
    if (!graphic || graphic->Empty())
        return;
    TRect dest = Rect(0, 0, graphic->Width(), graphic->Height());
    // Stretch wins over center; with neither, the picture keeps its own size at the top left.
    if (stretch_) {
        dest = ClientRect();
    } else if (center_) {
        // A picture 32 wide in a control 105 wide gets dx = 73 / 2 = 36; a picture wider than the
        // control gets a negative dx and overhangs on both sides.
        const int dx = (Width() - graphic->Width()) / 2;
        const int dy = (Height() - graphic->Height()) / 2;
        dest = Rect(dx, dy, dx + graphic->Width(), dy + graphic->Height());
    }
    Canvas().StretchDraw(dest, *graphic);
}

// ---- TTimer --------------------------------------------------------------------------------

namespace {
constexpr const wchar_t* kTimerWindowClass = L"TTimerWindow";
constexpr UINT_PTR kTimerId = 1;
} // namespace

TTimer::TTimer(TComponent* owner)
    : TComponent(owner),
      window_(kTimerWindowClass, this, [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
          return WindowMessage(hwnd, msg, wParam, lParam);
      }) {
    if (!window_.Handle())
        throw EOutOfResources("Not enough timers available");
}

TTimer::~TTimer() {
    Destroying();
    if (running_)
        KillTimer(window_.Handle(), kTimerId);
    running_ = false;
}

void TTimer::SetEnabled(bool value) {
    if (value != enabled_) {
        enabled_ = value;
        UpdateTimer();
    }
}

void TTimer::SetInterval(std::uint32_t value) {
    if (value != interval_) {
        interval_ = value;
        UpdateTimer();
    }
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    // Unlike the other setters this one compares nothing, so even setting the same handler
    // restarts the count.
    onTimer_ = std::move(handler);
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    if (running_)
        KillTimer(window_.Handle(), kTimerId);
    running_ = false;
    if (!enabled_ || interval_ == 0 || !onTimer_)
        return;
    if (SetTimer(window_.Handle(), kTimerId, interval_, nullptr) == 0)
        throw EOutOfResources("Not enough timers available");
    running_ = true;
}

void TTimer::Timer() {
    // A WM_TIMER already queued can still arrive after KillTimer, so the state is tested again.
    if (enabled_ && onTimer_) {
        TNotifyEvent handler = onTimer_; // the handler may replace itself
        handler(this);
    }
}

LRESULT TTimer::WindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER && wParam == kTimerId) {
        Timer();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace vcl
