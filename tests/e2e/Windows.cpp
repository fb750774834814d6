// Finding and describing another process's top-level windows.
#include "tests/e2e/Harness.h"

#include <cstdio>

namespace e2e {

namespace {

std::wstring ClassOf(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetClassNameW(hwnd, buffer, 256);
    return buffer;
}

std::wstring TextOf(HWND hwnd) {
    // Read from the system's copy, without sending anything to a window that may be busy.
    wchar_t buffer[1024] = {};
    InternalGetWindowText(hwnd, buffer, 1024);
    return buffer;
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

} // namespace

WindowInfo Describe(HWND hwnd) {
    WindowInfo w;
    w.hwnd = hwnd;
    w.threadId = GetWindowThreadProcessId(hwnd, &w.processId);
    w.className = ClassOf(hwnd);
    w.caption = TextOf(hwnd);
    w.style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    w.exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    w.owner = GetWindow(hwnd, GW_OWNER);
    w.parentField = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_HWNDPARENT));
    GetWindowRect(hwnd, &w.rect);
    w.visible = IsWindowVisible(hwnd) != FALSE;
    w.topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    return w;
}

std::string ToString(const WindowInfo& w) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "window %p of process %lu: class \"%s\", caption \"%s\", style 0x%08llx, "
                  "ex-style 0x%08llx, rect (%ld, %ld)-(%ld, %ld) %d x %d, %s, owner %p",
                  static_cast<void*>(w.hwnd), static_cast<unsigned long>(w.processId),
                  WideToUtf8(w.className).c_str(), WideToUtf8(w.caption).c_str(),
                  static_cast<unsigned long long>(w.style & 0xFFFFFFFF),
                  static_cast<unsigned long long>(w.exStyle & 0xFFFFFFFF), w.rect.left, w.rect.top,
                  w.rect.right, w.rect.bottom, w.Width(), w.Height(),
                  w.visible ? "visible" : "hidden", static_cast<void*>(w.owner));
    return buffer;
}

std::vector<HWND> ZOrder() {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    return all;
}

std::vector<WindowInfo> TopLevelWindows(DWORD processId) {
    std::vector<WindowInfo> windows;
    for (HWND hwnd : ZOrder()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == processId)
            windows.push_back(Describe(hwnd));
    }
    return windows;
}

std::optional<WindowInfo> WaitForWindow(DWORD processId,
                                        const std::function<bool(const WindowInfo&)>& match,
                                        Millis deadline) {
    std::optional<WindowInfo> found;
    WaitUntil(
        [&] {
            for (const WindowInfo& w : TopLevelWindows(processId)) {
                if (match(w)) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        deadline);
    return found;
}

std::function<bool(const WindowInfo&)> VisibleWindow(const std::wstring& className,
                                                     const std::wstring& caption) {
    return [className, caption](const WindowInfo& w) {
        return w.visible && (className.empty() || w.className == className) &&
               (caption.empty() || w.caption == caption);
    };
}

std::optional<LayeredAttributes> LayeredAttributesOf(HWND hwnd) {
    if (!(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED))
        return std::nullopt;
    LayeredAttributes a;
    if (!GetLayeredWindowAttributes(hwnd, &a.key, &a.alpha, &a.flags))
        return std::nullopt;
    return a;
}

bool IsAbove(HWND a, HWND b) {
    for (HWND hwnd : ZOrder()) {
        if (hwnd == a)
            return true;
        if (hwnd == b)
            return false;
    }
    return false;
}

bool RequestClose(HWND hwnd) {
    return PostMessageW(hwnd, WM_CLOSE, 0, 0) != FALSE;
}

} // namespace e2e
