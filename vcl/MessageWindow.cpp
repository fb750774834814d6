#include "vcl/MessageWindow.h"

#include <utility>

#include "vcl/WindowBinding.h"

namespace vcl {

namespace {

TMessageWindowParams MessageOnly(const wchar_t* className) {
    TMessageWindowParams params;
    params.ClassName = className;
    return params;
}

} // namespace

TMessageWindow::TMessageWindow(const TMessageWindowParams& params, TObject* sender,
                               TMessageHandler handler)
    : sender_(sender), handler_(std::move(handler)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = detail::TWindowBinding<TMessageWindow>::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = params.Icon;
    wc.hCursor = params.Cursor;
    wc.lpszClassName = params.ClassName;
    // WM_NCCREATE sets handle_ already, so that the handler may use the window from its first
    // message; a creation that fails after it clears it again at WM_NCDESTROY.
    if (detail::EnsureWindowClass(wc))
        handle_ =
            CreateWindowExW(0, params.ClassName, params.Caption.c_str(), params.Style, params.X,
                            params.Y, 0, 0, params.WndParent, nullptr, wc.hInstance, this);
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

LRESULT TMessageWindow::WindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return handler_(hwnd, msg, wParam, lParam);
}

} // namespace vcl
