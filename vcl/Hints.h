// Hints: the tooltip window (THintWindow), drawn as the system's own tooltip, and the
// application's hint manager that opens it while the mouse pointer rests on a control.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "vcl/Controls.h"
#include "vcl/GdiObjects.h"
#include "vcl/MessageWindow.h"

namespace vcl {

class TApplication;

// A top-level tooltip: one-pixel border, the system's tooltip colours and font, topmost,
// never activated, transparent to the mouse. Its window text is the hint text.
class THintWindow : public TWinControl {
public:
    explicit THintWindow(TComponent* owner);
    ~THintWindow() override;
    const char* ClassName() const override { return "THintWindow"; }

    // The text shown (UTF-8): a carriage return starts a new line.
    const std::string& Caption() const { return caption_; }

    // The window rectangle, at (0, 0), that shows the hint with its lines at most
    // maxTextWidth pixels wide (longer lines break between words).
    virtual TRect CalcHintRect(int maxTextWidth, const std::string& hint);
    // Shows the hint in rect (screen coordinates) above every other window, without taking
    // the activation.
    virtual void ActivateHint(const TRect& rect, const std::string& hint);

    void SetVisible(bool value) override;
    void WndProc(TMessage& message) override;
    void PaintWindow(HDC dc) override;

protected:
    void CreateParams(TCreateParams& params) override;

private:
    // The system's current tooltip font.
    void UpdateFont();

    std::string caption_;
    std::wstring text_;
    TFontHandle font_;
};

// Watches the pointer for the application: while it rests on a visible control whose own
// ShowHint is on and whose hint is not empty, the hint opens after the application's
// HintPause and closes after its HintHidePause, or at once when the pointer leaves the
// control. Once closed it stays closed until the pointer moves onto a control anew.
class THintManager {
public:
    explicit THintManager(TApplication& application);
    ~THintManager();
    THintManager(const THintManager&) = delete;
    THintManager& operator=(const THintManager&) = delete;

    // Every message of the application's loop, before it is dispatched.
    void Message(const MSG& msg);
    // Closes the hint; it opens again once the pointer moves onto a control anew.
    void Cancel();
    // Forgets the control under the pointer and stops watching (hints switched off).
    void Reset();

    // A control's hint text or switch changed: an open hint follows it.
    void ControlChanged(TControl* control);
    // A control is going: the manager lets go of it.
    void ControlDestroyed(TControl* control);

private:
    enum class TPhase { Waiting, Shown, Closed };

    void PointerAt(TControl* control, POINT pos);
    void Poll();
    void PauseElapsed();
    void Open();
    void HideWindow();
    void StartTimer(UINT_PTR id, int ms);
    void StopTimer(UINT_PTR id);
    bool Wanted(const TControl* control) const;
    TRect HintRectAt(POINT cursor, const std::string& hint);
    LRESULT TimerMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    TApplication& application_;
    TControl* control_ = nullptr; // the control the pointer is on, when it has a hint
    TPhase phase_ = TPhase::Closed;
    POINT pos_{};    // where the pointer was last seen (screen)
    POINT anchor_{}; // where the pointer was when the hint opened
    std::unique_ptr<THintWindow> window_;
    // For the pause, hide and poll timers; made when the first is started.
    std::optional<TMessageWindow> timerWindow_;
};

// The controls' side: a control's hint or switch changed, or the control is going. They do
// nothing while no application hint manager exists.
void HintControlChanged(TControl* control);
void HintControlDestroyed(TControl* control);

} // namespace vcl
