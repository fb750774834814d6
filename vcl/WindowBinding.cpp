#include "vcl/WindowBinding.h"

namespace vcl::detail {

bool EnsureWindowClass(const WNDCLASSEXW& wc) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(wc.hInstance, wc.lpszClassName, &existing)) {
        if (existing.lpfnWndProc == wc.lpfnWndProc)
            return true;
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return false;
    }
    return RegisterClassExW(&wc) != 0;
}

} // namespace vcl::detail
