// The application object: its hidden window (the taskbar button, and the target of the
// WM_NULL that makes the main thread run handed-over calls), the message loop, and the
// standard handling of errors that reach the loop.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "vcl/Components.h"
#include "vcl/MessageWindow.h"

namespace vcl {

class TForm;
class THintManager;

using TExceptionEvent = std::function<void(TObject* sender, const std::exception& error)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    // The hidden application window, made on the main thread with the application.
    HWND Handle() const { return window_.Handle(); }

    // The title of error boxes (and of the taskbar button); the program's file name by default.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value);

    TForm* MainForm() const { return mainForm_; }
    void SetMainForm(TForm* form) { mainForm_ = form; }
    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    T* CreateForm() {
        T* form = new T(this);
        if (!mainForm_)
            mainForm_ = form;
        return form;
    }

    // Shows the main form, then dispatches messages until Terminate.
    void Run();
    // Dispatches every waiting message, then returns.
    void ProcessMessages();
    // Runs the idle work (OnIdle, then the calls handed over by other threads); when that ran
    // nothing, waits for the next message and dispatches it.
    void HandleMessage();
    // Ends the message loop; safe from any thread.
    void Terminate();
    bool Terminated() const;

    // The error handling of the message loop: a silent abort shows nothing; otherwise
    // OnException gets it, or, without a handler, the standard error box.
    void HandleException(TObject* sender, std::exception_ptr error);
    // The standard error box: the error's message (UTF-8) with the application's title.
    void ShowException(const std::exception& error);

    // Hints: the switch for all of them, how long the pointer rests before one opens and
    // how long it stays open (ms).
    static constexpr int kDefaultHintPause = 500;
    static constexpr int kDefaultHintHidePause = 2500;
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);
    int HintPause() const { return hintPause_; }
    void SetHintPause(int value) { hintPause_ = value; }
    int HintHidePause() const { return hintHidePause_; }
    void SetHintHidePause(int value) { hintHidePause_ = value; }
    // Closes an open hint; the next one opens when the pointer moves onto a control anew.
    void CancelHint();

    TExceptionEvent OnException;
    TNotifyEvent OnIdle;

private:
    bool ProcessMessage(MSG& msg);
    // The dispatch of a message taken off the queue (not WM_QUIT).
    void DispatchTaken(MSG& msg);
    // The idle work; false when it ran a handed-over call (the loop then looks again) or the
    // application is ending, true when the loop may wait for the next message.
    bool Idle();
    LRESULT WindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    std::string title_;
    TMessageWindow window_;
    TForm* mainForm_ = nullptr;
    bool showHint_ = true;
    int hintPause_ = kDefaultHintPause;
    int hintHidePause_ = kDefaultHintHidePause;
    std::unique_ptr<THintManager> hints_;
};

// The one application object, made on first use (on the main thread).
TApplication& Application();

// The application's terminate flag, readable from any thread at any time (also while the
// program is exiting).
bool ApplicationTerminated();

} // namespace vcl
