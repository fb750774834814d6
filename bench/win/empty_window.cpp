// The baseline of the start-up benchmark: the smallest Win32 program that shows a window
// and paints it, closing on WM_CLOSE.
#include <windows.h>

#include "app/SkinSizes.h"

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // Any colour but black will do: the start-up benchmark counts the frame as shown once the
        // window's centre pixel is not RGB(0, 0, 0).
        HBRUSH brush = CreateSolidBrush(RGB(0x20, 0x80, 0x30));
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        // WM_CLOSE goes to DefWindowProcW, which destroys the window; the quit message posted here
        // then makes GetMessageW return 0.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"EmptyWindow";
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&wc);
    // A popup without a border is all client area, so the fill reaches the centre pixel.
    HWND hwnd = CreateWindowExW(0, L"EmptyWindow", L"Empty", WS_POPUP, 0, 0, SkinCatalogue[0].Width,
                                SkinCatalogue[0].Height, nullptr, nullptr, instance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    MSG msg;
    // GetMessageW gives -1 on an error, which must end the loop as well.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
