// A hidden window that takes messages for one object: the application, a timer, the hint
// manager. It owns its window, ties its handler to it from the first message to the last
// (vcl/WindowBinding.h), and no error the handler throws unwinds through the system's code.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace vcl {

class TObject;
namespace detail {
template <class T>
class TWindowBinding;
} // namespace detail

// Answers one message of the window; what it does not take it passes to DefWindowProcW.
using TMessageHandler = std::function<LRESULT(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)>;

// How the window is made. Left at the defaults it is message-only: never shown, never among
// the program's windows that others enumerate, and reached by no broadcast.
struct TMessageWindowParams {
    // Registered with the window procedure of message windows the first time it is used; a
    // name that another window procedure holds is refused.
    const wchar_t* ClassName = L"TMessageWindow";
    // The class's icon and cursor, for a window that is shown (a taskbar button).
    HICON Icon = nullptr;
    HCURSOR Cursor = nullptr;
    std::wstring Caption;
    DWORD Style = 0;
    int X = 0;
    int Y = 0;
    HWND WndParent = HWND_MESSAGE;
};

class TMessageWindow {
public:
    // Makes the window, on the calling thread; Handle() is none when the system refused it.
    // An error thrown by handler goes to the application's HandleException with sender,
    // and the message is answered 0.
    TMessageWindow(const TMessageWindowParams& params, TObject* sender, TMessageHandler handler);
    // A message-only window of the class className.
    TMessageWindow(const wchar_t* className, TObject* sender, TMessageHandler handler);
    // Destroys the window; the handler sees nothing of that.
    ~TMessageWindow();
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    // None when creation failed or the window has been destroyed otherwise.
    HWND Handle() const { return handle_; }

private:
    template <class T>
    friend class detail::TWindowBinding;
    void WindowBound(HWND hwnd) { handle_ = hwnd; }
    TObject* MessageSender() const { return sender_; }
    LRESULT WindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    TObject* sender_;
    TMessageHandler handler_;
};

} // namespace vcl
