#include "vcl/MessageWindow.h"

#include <exception>
#include <utility>

#include "vcl/Application.h"

namespace vcl {

namespace {

void EnsureClass(HINSTANCE instance, const TMessageWindowParams& params, WNDPROC windowProc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExW(instance, params.ClassName, &wc))
        return;
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hIcon = params.Icon;
    wc.hCursor = params.Cursor;
    wc.lpszClassName = params.ClassName;
    // A refusal shows as the window's creation failing.
    RegisterClassExW(&wc);
}

TMessageWindowParams MessageOnly(const wchar_t* className) {
    TMessageWindowParams params;
    params.ClassName = className;
    return params;
}

} // namespace

TMessageWindow::TMessageWindow(const TMessageWindowParams& params, TObject* sender,
                               TMessageHandler handler)
    : sender_(sender), handler_(std::move(handler)) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    EnsureClass(instance, params, WindowProc);
    // WM_NCCREATE sets handle_ already, so that the handler may use the window from its first
    // message; a creation that fails after it clears it again at WM_NCDESTROY.
    handle_ = CreateWindowExW(0, params.ClassName, params.Caption.c_str(), params.Style, params.X,
                              params.Y, 0, 0, params.WndParent, nullptr, instance, this);
}

TMessageWindow::TMessageWindow(const wchar_t* className, TObject* sender, TMessageHandler handler)
    : TMessageWindow(MessageOnly(className), sender, std::move(handler)) {}

TMessageWindow::~TMessageWindow() {
    HWND hwnd = std::exchange(handle_, nullptr);
    if (!hwnd)
        return;
    // Let go first: the owner may be half gone by now, and its handler has nothing to do with
    // the window's end.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
}

LRESULT CALLBACK TMessageWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<TMessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) {
        if (msg != WM_NCCREATE)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        window = static_cast<TMessageWindow*>(cs->lpCreateParams);
        if (!window)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        window->handle_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    } else if (msg == WM_NCDESTROY) {
        // Destroyed by someone else than the destructor.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->handle_ = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // Read before the handler runs: it may destroy the owner and this object with it.
    TObject* sender = window->sender_;
    try {
        return window->handler_(hwnd, msg, wParam, lParam);
    } catch (...) {
        // Errors must not unwind through the system's code: report them here, as the message
        // loop would.
        Application().HandleException(sender, std::current_exception());
        return 0;
    }
}

} // namespace vcl
