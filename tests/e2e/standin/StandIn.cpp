// A small stand-in for a shaped desktop ornament, for testing the end-to-end harness: a
// layered popup, owned by a hidden window of its own, cut to a mask's non-white pixels (or
// an ellipse), painting a known picture. It logs the input it receives in its caption and
// ends with WM_CLOSE.
//   --mask FILE      cut the window to FILE's non-white pixels and take its size
//   --no-region      leave the window rectangular
//   --at X,Y         place the window (default: the system's default position)
//   --alpha N|none   constant alpha of the layered style (default 225), or not layered
//   --topmost        stay on top
//   --drag           a mouse button pressed on the window drags it (the system move loop)
//   --exit-code N    the exit code after WM_CLOSE (default 0)
//   --ignore-close   WM_CLOSE does nothing
//   --spawn          start one more copy of this program, at 200,40
//   --save           at WM_CLOSE, store the window's Left and Top under HKCU\Software\Pinewhisk
//   --message-box T  once shown, show an error message box with the text T
//   --report         write the command line, the working folder and the program's path to
//                    standin.txt in the working folder (UTF-8, one a line)
//   --size W,H       the window's size without a mask (a full-screen popup: --at 0,0 and
//                    the monitor's size, with --no-region --alpha none)
//   --maximize       a captioned window, shown maximised
//   --foreground     once shown, bring the window to the foreground
// Posted WM_APP + 2, the window leaves full screen: it moves to 100,100 at 640 x 480.
#include <windows.h>
#include <windowsx.h>

#include <shellapi.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "tests/DibHeader.h"
#include "tests/SelfPaint.h"
#include "tests/e2e/standin/StandInPicture.h"

namespace {

struct Options {
    std::wstring mask;
    bool noRegion = false;
    bool placed = false;
    int x = 0, y = 0;
    int alpha = 225; // -1: not layered
    bool topmost = false;
    bool drag = false;
    int exitCode = 0;
    bool ignoreClose = false;
    bool spawn = false;
    bool save = false;
    bool report = false;
    std::wstring messageBox;
    bool maximize = false;
    bool foreground = false;
};

constexpr UINT kShowMessageBox = WM_APP + 1;
constexpr UINT kLeaveFullScreen = WM_APP + 2;

Options options;
int width = standin::kWidth;
int height = standin::kHeight;
std::vector<std::uint32_t> picture;
std::wstring lastMove = L"-";
std::deque<std::wstring> events;

std::string ToUtf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

void WriteReport() {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::string text =
        ToUtf8(GetCommandLineW()) + "\n" + ToUtf8(folder) + "\n" + ToUtf8(module) + "\n";
    HANDLE file = CreateFileW(L"standin.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void ParseOptions() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        const std::wstring a = argv[i];
        const bool more = i + 1 < argc;
        if (a == L"--mask" && more)
            options.mask = argv[++i];
        else if (a == L"--no-region")
            options.noRegion = true;
        else if (a == L"--at" && more) {
            options.placed = swscanf(argv[++i], L"%d,%d", &options.x, &options.y) == 2;
        } else if (a == L"--alpha" && more) {
            const std::wstring v = argv[++i];
            options.alpha = v == L"none" ? -1 : _wtoi(v.c_str());
        } else if (a == L"--topmost")
            options.topmost = true;
        else if (a == L"--drag")
            options.drag = true;
        else if (a == L"--exit-code" && more)
            options.exitCode = _wtoi(argv[++i]);
        else if (a == L"--ignore-close")
            options.ignoreClose = true;
        else if (a == L"--spawn")
            options.spawn = true;
        else if (a == L"--save")
            options.save = true;
        else if (a == L"--message-box" && more)
            options.messageBox = argv[++i];
        else if (a == L"--report")
            options.report = true;
        else if (a == L"--size" && more)
            swscanf(argv[++i], L"%d,%d", &width, &height);
        else if (a == L"--maximize")
            options.maximize = true;
        else if (a == L"--foreground")
            options.foreground = true;
    }
    LocalFree(argv);
}

// The literal way: one colour read per pixel, one rectangle per non-white run.
HRGN RegionFromMask(const std::wstring& file) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!bitmap)
        return nullptr;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    width = info.bmWidth;
    height = info.bmHeight;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < height; ++y) {
        int start = -1;
        for (int x = 0; x <= width; ++x) {
            const bool inside = x < width && GetPixel(dc, x, y) != RGB(255, 255, 255);
            if (inside && start < 0)
                start = x;
            if (!inside && start >= 0) {
                HRGN run = CreateRectRgn(start, y, x, y + 1);
                CombineRgn(region, region, run, RGN_OR);
                DeleteObject(run);
                start = -1;
            }
        }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return region;
}

void ShowLog(HWND hwnd) {
    std::wstring caption = L"standin move=" + lastMove + L" |";
    for (const std::wstring& e : events)
        caption += L" " + e;
    SetWindowTextW(hwnd, caption.c_str());
}

void Log(HWND hwnd, const std::wstring& event) {
    events.push_back(event);
    while (events.size() > 24)
        events.pop_front();
    ShowLog(hwnd);
}

std::wstring At(const wchar_t* what, LPARAM lp) {
    return std::wstring(what) + L"(" + std::to_wstring(GET_X_LPARAM(lp)) + L"," +
           std::to_wstring(GET_Y_LPARAM(lp)) + L")";
}

void SavePosition(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Pinewhisk", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD left = static_cast<DWORD>(r.left), top = static_cast<DWORD>(r.top);
    RegSetValueExW(key, L"Left", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&left), 4);
    RegSetValueExW(key, L"Top", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&top), 4);
    RegCloseKey(key);
}

void SpawnCopy() {
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(module) + L"\" --at 200,40";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(module, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}

void PaintPicture(HDC dc, const RECT&) {
    BITMAPINFO info{};
    info.bmiHeader = Dib32Header(width, -height);
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), picture.data(), &info, DIB_RGB_COLORS);
}

LRESULT CALLBACK TreeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (LRESULT result = 0; PaintSelf(hwnd, msg, result, PaintPicture))
        return result;
    switch (msg) {
    case WM_MOUSEMOVE:
        lastMove = std::to_wstring(GET_X_LPARAM(lp)) + L"," + std::to_wstring(GET_Y_LPARAM(lp));
        ShowLog(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        Log(hwnd, At(msg == WM_LBUTTONDOWN ? L"Ld" : msg == WM_RBUTTONDOWN ? L"Rd" : L"Md", lp));
        if (options.drag) {
            // As a borderless window is usually dragged: the system's move loop, started as
            // if the caption had been pressed.
            ReleaseCapture();
            SendMessageW(hwnd, WM_SYSCOMMAND, 0xF012, 0);
            Log(hwnd, L"moved");
        }
        return 0;
    case WM_LBUTTONUP:
        Log(hwnd, At(L"Lu", lp));
        return 0;
    case WM_RBUTTONUP:
        Log(hwnd, At(L"Ru", lp));
        return 0;
    case WM_MBUTTONUP:
        Log(hwnd, At(L"Mu", lp));
        return 0;
    case WM_KEYDOWN:
        Log(hwnd, L"Kd(" + std::to_wstring(wp) + L")");
        return 0;
    case WM_KEYUP:
        Log(hwnd, L"Ku(" + std::to_wstring(wp) + L")");
        return 0;
    case WM_SYSKEYDOWN:
        Log(hwnd, L"Sd(" + std::to_wstring(wp) + L")");
        break; // Alt+F4 closes through the default handling
    case kShowMessageBox:
        MessageBoxW(hwnd, options.messageBox.c_str(), L"standin", MB_OK | MB_ICONERROR);
        Log(hwnd, L"box-closed");
        return 0;
    case kLeaveFullScreen:
        SetWindowPos(hwnd, nullptr, 100, 100, 640, 480, SWP_NOZORDER);
        Log(hwnd, L"windowed");
        return 0;
    case WM_CLOSE:
        if (options.ignoreClose)
            return 0;
        if (options.save)
            SavePosition(hwnd);
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(options.exitCode);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

ATOM Register(const wchar_t* name, WNDPROC proc, HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    ParseOptions();
    if (options.report)
        WriteReport();
    if (options.spawn)
        SpawnCopy();

    HRGN region = options.mask.empty() ? nullptr : RegionFromMask(options.mask);
    if (!region && !options.noRegion)
        region = CreateEllipticRgn(0, 0, width + 1, height + 1);
    picture.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture[static_cast<size_t>(y) * width + x] = standin::Colour(x, y);
    }

    Register(L"PwStandInApp", DefWindowProcW, instance);
    Register(L"PwStandIn", TreeProc, instance);
    HWND app = CreateWindowExW(0, L"PwStandInApp", L"standin-app", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, instance, nullptr);
    HWND tree = CreateWindowExW(
        WS_EX_CONTROLPARENT | (options.topmost ? WS_EX_TOPMOST : 0), L"PwStandIn", L"standin",
        (options.maximize ? WS_OVERLAPPEDWINDOW : WS_POPUP) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
        options.placed ? options.x : static_cast<int>(CW_USEDEFAULT),
        options.placed ? options.y : static_cast<int>(CW_USEDEFAULT), width, height, app, nullptr,
        instance, nullptr);
    if (!tree)
        return 3;
    if (options.alpha >= 0) {
        SetWindowLongPtrW(tree, GWL_EXSTYLE, GetWindowLongPtrW(tree, GWL_EXSTYLE) | WS_EX_LAYERED);
        SetLayeredWindowAttributes(tree, 0, static_cast<BYTE>(options.alpha), LWA_ALPHA);
    }
    if (region)
        SetWindowRgn(tree, region, FALSE); // the window owns the region from here on
    ShowLog(tree);
    ShowWindow(tree, options.maximize ? SW_SHOWMAXIMIZED : SW_SHOW);
    UpdateWindow(tree);
    if (options.foreground)
        SetForegroundWindow(tree);
    if (!options.messageBox.empty())
        PostMessageW(tree, kShowMessageBox, 0, 0);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DestroyWindow(app);
    return static_cast<int>(msg.wParam);
}
