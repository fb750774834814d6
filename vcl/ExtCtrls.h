// TImage, a control showing a picture, and TTimer, the message timer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "vcl/Components.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/MessageWindow.h"

namespace vcl {

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;
    const char* ClassName() const override { return "TImage"; }

    TPicture& Picture() { return *picture_; }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool Center() const { return center_; }
    void SetCenter(bool value);

    // With AutoSize on, the control takes the picture's size.
    void AdjustSize() override;
    bool CanAutoSize(int& newWidth, int& newHeight) override;

protected:
    void Paint() override;
    void Loaded() override;

private:
    void PictureChanged();

    std::unique_ptr<TPicture> picture_;
    bool stretch_ = false;
    bool center_ = false;
};

// A timer driven by WM_TIMER on a window of its own: OnTimer runs on the thread that made
// the timer, from its message loop.
class TTimer : public TComponent {
public:
    static constexpr std::uint32_t DefaultInterval = 1000;

    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    const char* ClassName() const override { return "TTimer"; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t value);
    // The handler; the timer counts only while it has one, is enabled and has an interval.
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

    // ---- test seam (see vcl/Classes.h) ----
    // Counting right now (a system timer is set).
    bool Running() const { return running_; }

protected:
    virtual void Timer();

private:
    // Kills the system timer and sets it again when the state asks for one; raises
    // EOutOfResources "Not enough timers available" when the system refuses.
    void UpdateTimer();
    LRESULT WindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    TMessageWindow window_;
    bool enabled_ = true;
    bool running_ = false;
    std::uint32_t interval_ = DefaultInterval;
    TNotifyEvent onTimer_;
};

} // namespace vcl
