// The floor of the benchmarks' CPU figures: the least a program can do to show an animation
// in the kind of window the tree plays in. A tool window of the given size, layered at the
// tree's alpha and cut to the outline of a mask bitmap (the skin's own, when given), takes
// one timer message per frame and copies one bitmap of its size to itself, nothing else.
// It prints the CPU time it spent per second of playing, the seconds played, the frames it
// showed and its context switches per second (negative where unknown):
//   floor_window W H INTERVAL_MS SECONDS [MASK.bmp [ALPHA]]
// Without a mask it is a plain rectangle, still layered at ALPHA (default 225).
//   floor_window --hand-over W H ...
// takes its frames from a worker thread instead of a timer message, as an animator's timer
// does: the worker sleeps the interval, posts a message to the window and waits until the
// main thread has copied the frame. That is the floor of a program built that way.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/win/Clock.h"
#include "bench/win/ProcessCpu.h"

namespace {

HDC gMemory;
int gWidth = 1;
int gHeight = 1;
int gFrames;

using bench::Now;

// The hand-over between the worker and the main thread.
constexpr UINT WM_FRAME = WM_APP + 1;
SRWLOCK gLock = SRWLOCK_INIT;
CONDITION_VARIABLE gChanged = CONDITION_VARIABLE_INIT;
bool gShown = true;
bool gStop = false;

void CopyFrame(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    BitBlt(dc, 0, 0, gWidth, gHeight, gMemory, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, dc);
    ++gFrames;
}

struct TWorker {
    HWND window;
    DWORD interval;
};

DWORD WINAPI Work(void* parameter) {
    const TWorker& worker = *static_cast<TWorker*>(parameter);
    AcquireSRWLockExclusive(&gLock);
    while (!gStop) {
        SleepConditionVariableSRW(&gChanged, &gLock, worker.interval, 0);
        if (gStop)
            break;
        gShown = false;
        ReleaseSRWLockExclusive(&gLock);
        PostMessageW(worker.window, WM_FRAME, 0, 0);
        AcquireSRWLockExclusive(&gLock);
        while (!gShown && !gStop)
            SleepConditionVariableSRW(&gChanged, &gLock, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&gLock);
    return 0;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TIMER:
        CopyFrame(hwnd);
        return 0;
    case WM_FRAME:
        CopyFrame(hwnd);
        AcquireSRWLockExclusive(&gLock);
        gShown = true;
        ReleaseSRWLockExclusive(&gLock);
        WakeAllConditionVariable(&gChanged);
        return 0;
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

// The non-white pixels of the mask, stretched to the window's size by nearest pixels, as one
// rectangle per run of each row; null when the mask cannot be read.
HRGN OutlineOf(const char* path, int width, int height) {
    const std::wstring wide(path, path + std::strlen(path));
    HBITMAP mask = static_cast<HBITMAP>(LoadImageW(nullptr, wide.c_str(), IMAGE_BITMAP, 0, 0,
                                                   LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!mask)
        return nullptr;
    BITMAP info{};
    GetObjectW(mask, sizeof info, &info);
    const int mw = info.bmWidth;
    const int mh = info.bmHeight;
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = mw;
    header.bmiHeader.biHeight = -mh;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<std::size_t>(mw) * mh);
    HDC screen = GetDC(nullptr);
    const int got = GetDIBits(screen, mask, 0, mh, pixels.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(mask);
    if (got != mh || mw <= 0 || mh <= 0)
        return nullptr;
    std::vector<RECT> rects;
    for (int y = 0; y < height; ++y) {
        const DWORD* row = pixels.data() + static_cast<std::size_t>(y * mh / height) * mw;
        for (int x = 0; x < width;) {
            if ((row[x * mw / width] & 0xFFFFFF) == 0xFFFFFF) {
                ++x;
                continue;
            }
            const int x1 = x;
            while (x < width && (row[x * mw / width] & 0xFFFFFF) != 0xFFFFFF)
                ++x;
            rects.push_back(RECT{x1, y, x, y + 1});
        }
    }
    std::vector<char> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* region = reinterpret_cast<RGNDATA*>(data.data());
    region->rdh.dwSize = sizeof(RGNDATAHEADER);
    region->rdh.iType = RDH_RECTANGLES;
    region->rdh.nCount = static_cast<DWORD>(rects.size());
    region->rdh.rcBound = RECT{0, 0, width, height};
    std::memcpy(region->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region);
}

} // namespace

int main(int argc, char** argv) {
    const bool handOver = argc > 1 && std::strcmp(argv[1], "--hand-over") == 0;
    if (handOver) {
        --argc;
        ++argv;
    }
    if (argc < 5) {
        std::fprintf(
            stderr,
            "usage: floor_window [--hand-over] W H INTERVAL_MS SECONDS [MASK.bmp [ALPHA]]\n");
        return 2;
    }
    gWidth = std::atoi(argv[1]);
    gHeight = std::atoi(argv[2]);
    const UINT interval = static_cast<UINT>(std::atoi(argv[3]));
    const double seconds = std::atof(argv[4]);
    const char* maskPath = argc > 5 ? argv[5] : nullptr;
    const int alpha = argc > 6 ? std::atoi(argv[6]) : 225;

    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FloorWindow";
    RegisterClassW(&wc);
    HWND hwnd =
        CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"FloorWindow", L"Floor", WS_POPUP, 0, 0,
                        gWidth, gHeight, nullptr, nullptr, wc.hInstance, nullptr);
    SetLayeredWindowAttributes(hwnd, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
    if (maskPath) {
        HRGN outline = OutlineOf(maskPath, gWidth, gHeight);
        if (!outline) {
            std::fprintf(stderr, "floor_window: cannot read the mask %s\n", maskPath);
            return 2;
        }
        if (!SetWindowRgn(hwnd, outline, FALSE)) // the window owns it from here
            DeleteObject(outline);
    }
    HDC screen = GetDC(nullptr);
    gMemory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, gWidth, gHeight);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(gMemory, bitmap);
    PatBlt(gMemory, 0, 0, gWidth, gHeight, WHITENESS);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
    TWorker worker{hwnd, interval};
    HANDLE thread = nullptr;
    if (handOver)
        thread = CreateThread(nullptr, 0, Work, &worker, 0, nullptr);
    else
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
    if (thread) {
        AcquireSRWLockExclusive(&gLock);
        gStop = true;
        ReleaseSRWLockExclusive(&gLock);
        WakeAllConditionVariable(&gChanged);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    } else {
        KillTimer(hwnd, 1);
    }
    SelectObject(gMemory, old);
    DeleteObject(bitmap);
    DeleteDC(gMemory);
    DestroyWindow(hwnd);
    return 0;
}
