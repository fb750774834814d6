// Whether another program is full screen over the tree's monitor: a film, a game, a slide
// show or a browser in full-screen mode, as its window and the shell tell.
#include <windows.h>

#include <cwchar>

#include "app/Rest.h"
#include "app/internal.h"

namespace {

// SHQueryUserNotificationState's answers (shellapi.h's QUERY_USER_NOTIFICATION_STATE).
constexpr int kQunsBusy = 2;
constexpr int kQunsRunningD3DFullScreen = 3;
constexpr int kQunsPresentationMode = 4;

// The desktop and the taskbar are the shell's own: covering the monitor is their job.
bool IsShellWindow(HWND window) {
    if (window == GetDesktopWindow() || window == GetShellWindow())
        return true;
    wchar_t name[32] = {};
    if (!GetClassNameW(window, name, static_cast<int>(std::size(name))))
        return false;
    for (const wchar_t* shell :
         {L"Progman", L"WorkerW", L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd"})
        if (std::wcscmp(name, shell) == 0)
            return true;
    return false;
}

bool OfAnotherProcess(HWND window) {
    DWORD process = 0;
    return GetWindowThreadProcessId(window, &process) != 0 && process != GetCurrentProcessId();
}

// The window shows and covers every pixel of the monitor. A maximised window with its
// caption is a working window, whatever the taskbar does (hidden, its frame passes the edges).
bool CoversMonitor(HWND window, const RECT& monitor) {
    if (!IsWindowVisible(window) || IsIconic(window) || IsShellWindow(window))
        return false;
    if (IsZoomed(window) && (GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION)
        return false;
    RECT r{};
    if (!GetWindowRect(window, &r))
        return false;
    return r.left <= monitor.left && r.top <= monitor.top && r.right >= monitor.right &&
           r.bottom >= monitor.bottom;
}

} // namespace

TShellState QueryShellState() {
    // From the system folder, and only when first asked: Vista's shell has it, older ones not.
    using TQueryUserNotificationState = HRESULT(WINAPI*)(int*);
    static const auto query = SystemFunction<TQueryUserNotificationState>(
        LoadSystemLibrary(L"shell32.dll"), "SHQueryUserNotificationState");
    int state = 0;
    if (!query || FAILED(query(&state)))
        return TShellState::Normal;
    switch (state) {
    case kQunsBusy:
        return TShellState::Busy;
    case kQunsRunningD3DFullScreen:
        return TShellState::Direct3D;
    case kQunsPresentationMode:
        return TShellState::Presentation;
    default:
        return TShellState::Normal;
    }
}

bool FullScreenOver(HWND foreground, HMONITOR monitor, TShellState shell, bool& covering) {
    covering = false;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return shell == TShellState::Presentation;
    const bool other = foreground && OfAnotherProcess(foreground) && !IsShellWindow(foreground);
    if (other) {
        // A full-screen program's own dialog or control bar in front keeps it full screen.
        const HWND root = GetAncestor(foreground, GA_ROOTOWNER);
        covering = CoversMonitor(foreground, info.rcMonitor) ||
                   (root && root != foreground && OfAnotherProcess(root) &&
                    CoversMonitor(root, info.rcMonitor));
    }
    if (covering || shell == TShellState::Presentation)
        return true;
    // "Busy" and Direct3D's full screen are the whole desktop's news: they count where the
    // program in front stands.
    return other && (shell == TShellState::Busy || shell == TShellState::Direct3D) &&
           MonitorFromWindow(foreground, MONITOR_DEFAULTTONULL) == monitor;
}
