// Internal to the layer: the one tie between a C++ object and its window. The object goes in
// with the creation parameters, is kept in the window's user data from WM_NCCREATE and hears
// every message up to WM_NCDESTROY; no error it throws unwinds through the system's code.
#pragma once

#include <windows.h>

#include <exception>

#include "vcl/Application.h"

namespace vcl::detail {

// Registers the class wc describes, once per name: a class of that name this module has
// registered with the same procedure is used as it is. False, with the system's error code for
// GetLastError, when the system refuses it or when the name is taken by a class with another
// procedure (whose windows would never reach the object).
bool EnsureWindowClass(const WNDCLASSEXW& wc);

// The window procedure of the window classes made for objects of type T, which befriends this
// template and gives it:
//   void WindowBound(HWND hwnd): the window, at WM_NCCREATE; none once WM_NCDESTROY is handled;
//   TObject* MessageSender(): the sender of an error the object throws;
//   LRESULT WindowMessage(HWND, UINT, WPARAM, LPARAM): every message from WM_NCCREATE on.
// An object that unties itself earlier (SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0)) hears
// nothing more; the system's default processing answers then.
template <class T>
class TWindowBinding {
public:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        T* object = nullptr;
        if (msg == WM_NCCREATE) {
            object =
                static_cast<T*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
            if (object) {
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
                object->WindowBound(hwnd);
            }
        } else {
            object = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (!object)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        // Read before the object answers: the answer may destroy it (all but WM_NCDESTROY,
        // which it outlives).
        TObject* sender = object->MessageSender();
        LRESULT result = 0;
        try {
            result = object->WindowMessage(hwnd, msg, wParam, lParam);
        } catch (...) {
            // Reported here, as the message loop would.
            Application().HandleException(sender, std::current_exception());
            result = 0;
        }
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            object->WindowBound(nullptr);
        }
        return result;
    }
};

} // namespace vcl::detail
