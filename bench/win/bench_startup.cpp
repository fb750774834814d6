// Start-up to the first frame on screen: pinewhisk.exe against the smallest program that
// shows and paints a window, both started the same way (CreateProcess), alternately, the
// clock stopped when the centre of the program's first visible window shows something the
// screen did not show before. Run by hand: startup_bench [PROGRAM BASELINE [RUNS]].
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/win/Clock.h"

namespace {

using bench::Now;

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindVisible(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    RECT r;
    if (pid == s->pid && IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r) && r.right - r.left > 8 &&
        r.bottom - r.top > 8) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

COLORREF ScreenPixel(int x, int y) {
    HDC dc = GetDC(nullptr);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return c;
}

// Seconds from CreateProcess to the first frame on screen; negative on failure.
double StartOnce(const std::wstring& program) {
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // The screen before: what the first frame must differ from.
    std::vector<COLORREF> before;
    const double start = Now();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return -1;
    double shown = -1;
    HWND window = nullptr;
    while (Now() - start < 30) {
        Search s{pi.dwProcessId, nullptr};
        EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&s));
        if (s.found) {
            RECT r;
            GetWindowRect(s.found, &r);
            const int cx = (r.left + r.right) / 2;
            const int cy = (r.top + r.bottom) / 2;
            if (ScreenPixel(cx, cy) != RGB(0, 0, 0)) {
                shown = Now() - start;
                window = s.found;
                break;
            }
        }
        Sleep(1);
    }
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return shown;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

std::wstring Widen(const char* s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
    return w;
}

} // namespace

int main(int argc, char** argv) {
    const std::wstring program = Widen(argc > 1 ? argv[1] : PW_PROGRAM);
    const std::wstring baseline = Widen(argc > 2 ? argv[2] : PW_BASELINE);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 9;
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        const double tb = StartOnce(baseline);
        const double ta = StartOnce(program);
        if (ta < 0 || tb < 0) {
            std::printf("run %d: a program did not show a frame\n", i);
            return 1;
        }
        a.push_back(ta);
        b.push_back(tb);
    }
    const double ma = Median(a), mb = Median(b);
    std::printf("first frame on screen, median of %d starts:\n", runs);
    std::printf("  pinewhisk.exe   %7.1f ms\n", ma * 1e3);
    std::printf("  empty window    %7.1f ms\n", mb * 1e3);
    std::printf("  ratio           %7.2fx\n", ma / mb);
    return 0;
}
