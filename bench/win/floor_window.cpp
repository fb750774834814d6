// The floor of the animator benchmark's CPU figure: the least a program can do to show an
// animation. A window of the given size takes one timer message per frame and copies one
// bitmap of its size to itself, nothing else. It prints the CPU time it spent per second of
// playing, the seconds played, the frames it showed and its context switches per second
// (negative where unknown):  floor_window W H INTERVAL_MS SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "bench/win/Clock.h"
#include "bench/win/ProcessCpu.h"

namespace {

HDC gMemory;
int gWidth = 1;
int gHeight = 1;
int gFrames;

using bench::Now;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TIMER: {
        HDC dc = GetDC(hwnd);
        BitBlt(dc, 0, 0, gWidth, gHeight, gMemory, 0, 0, SRCCOPY);
        ReleaseDC(hwnd, dc);
        ++gFrames;
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        BitBlt(dc, 0, 0, gWidth, gHeight, gMemory, 0, 0, SRCCOPY);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: floor_window W H INTERVAL_MS SECONDS\n");
        return 2;
    }
    gWidth = std::atoi(argv[1]);
    gHeight = std::atoi(argv[2]);
    const UINT interval = static_cast<UINT>(std::atoi(argv[3]));
    const double seconds = std::atof(argv[4]);

    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FloorWindow";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"FloorWindow", L"Floor", WS_POPUP, 0, 0, gWidth, gHeight,
                                nullptr, nullptr, wc.hInstance, nullptr);
    HDC screen = GetDC(nullptr);
    gMemory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, gWidth, gHeight);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(gMemory, bitmap);
    PatBlt(gMemory, 0, 0, gWidth, gHeight, WHITENESS);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetTimer(hwnd, 1, interval, nullptr);

    // Settle first, as the animator's figure does; then measure.
    MSG msg;
    double end = Now() + 0.5;
    double cpu0 = 0, wall0 = 0, switches0 = 0;
    bool measuring = false;
    for (;;) {
        if (Now() >= end) {
            if (measuring)
                break;
            measuring = true;
            bench::FindThreads();
            gFrames = 0;
            cpu0 = bench::ProcessCpuSeconds();
            switches0 = bench::ProcessContextSwitches();
            wall0 = Now();
            end = wall0 + seconds;
        }
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
            break;
        DispatchMessageW(&msg);
    }
    const double wall = Now() - wall0;
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    const double switches = bench::ProcessContextSwitches();
    std::printf("%.6f %.6f %d %.3f\n", cpu / wall, wall, gFrames,
                switches0 < 0 ? -1.0 : (switches - switches0) / wall);
    KillTimer(hwnd, 1);
    SelectObject(gMemory, old);
    DeleteObject(bitmap);
    DeleteDC(gMemory);
    DestroyWindow(hwnd);
    return 0;
}
