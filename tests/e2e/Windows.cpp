// Finding and describing another process's top-level windows.
#include "tests/e2e/Harness.h"
#include "tests/SelfPaint.h"

#include <cstdio>

namespace e2e {

namespace {

// The buffer starts zeroed, so a window that has gone gives an empty name.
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

// The param is the caller's vector, which outlives the enumeration because that ends before the
// call returns. TRUE keeps the enumeration going.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

} // namespace

// A snapshot, read field by field from a live window of another process: it does not follow later
// changes, so callers describe the window again to see them.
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
    // Derived from exStyle, which must be read before this.
    w.topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    return w;
}

std::string ToString(const WindowInfo& w) {
    char buffer[512];
    // The masks keep the 32 style bits, so a sign-extended WS_POPUP (0x80000000) still prints as
    // eight digits. A text longer than the buffer is cut, and still ends in a NUL.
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

// Top-level windows from the top of the Z order down. TopLevelWindows keeps this order and IsAbove
// depends on it.
std::vector<HWND> ZOrder() {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    return all;
}

std::vector<WindowInfo> TopLevelWindows(DWORD processId) {
    std::vector<WindowInfo> windows;
    for (HWND hwnd : ZOrder()) {
        // Stays 0 if the window goes away between the listing and this call, so such a window
        // matches no real process.
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == processId)
            windows.push_back(Describe(hwnd));
    }
    return windows;
}

// EnumChildWindows goes down through the children's own children too, so the list holds all
// descendants.
std::vector<WindowInfo> ChildWindows(HWND hwnd) {
    std::vector<HWND> children;
    EnumChildWindows(hwnd, CollectWindow, reinterpret_cast<LPARAM>(&children));
    std::vector<WindowInfo> windows;
    for (HWND child : children)
        windows.push_back(Describe(child));
    return windows;
}

// Lists and describes the windows afresh at each poll, so match judges their present state. With
// several matches the topmost wins; at the deadline the result is empty.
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
    // An empty class or caption matches any. The strings are captured by value because the
    // returned function outlives the arguments.
    return [className, caption](const WindowInfo& w) {
        return w.visible && (className.empty() || w.className == className) &&
               (caption.empty() || w.caption == caption);
    };
}

std::optional<LayeredAttributes> LayeredAttributesOf(HWND hwnd) {
    if (!(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED))
        return std::nullopt;
    LayeredAttributes a;
    // Fails for a layered window whose attributes were never set by SetLayeredWindowAttributes,
    // such as one drawn through UpdateLayeredWindow; the answer is then nothing.
    if (!GetLayeredWindowAttributes(hwnd, &a.key, &a.alpha, &a.flags))
        return std::nullopt;
    return a;
}

// Whichever window is met first decides. The same window given twice counts as above itself if it
// is listed, and the result is false when neither is.
bool IsAbove(HWND a, HWND b) {
    for (HWND hwnd : ZOrder()) {
        if (hwnd == a)
            return true;
        if (hwnd == b)
            return false;
    }
    return false;
}

// Posted, not sent, so a busy window cannot hold up the driver. True means only that the message
// was queued; callers wait for the exit themselves.
bool RequestClose(HWND hwnd) {
    return PostMessageW(hwnd, WM_CLOSE, 0, 0) != FALSE;
}

namespace {

constexpr int kSquare = 4;
constexpr std::uint32_t kBackdropA = 0x3C8CDC; // 0x00RRGGBB
constexpr std::uint32_t kBackdropB = 0xE6A03C;

void PaintChequer(HDC dc, const RECT& dirty) {
    // One tile of the chequer as a packed DIB, repeated by a pattern brush.
    struct {
        BITMAPINFOHEADER header;
        std::uint32_t bits[2 * kSquare * 2 * kSquare];
    } tile{};
    tile.header = Dib32Header(2 * kSquare, 2 * kSquare);
    // A DIB of positive height stores its bottom row first, so y = 0 takes the colours of row 7 of
    // the 8 x 8 tile. Two squares each way make one full period of the pattern.
    for (int y = 0; y < 2 * kSquare; ++y) {
        for (int x = 0; x < 2 * kSquare; ++x)
            tile.bits[y * 2 * kSquare + x] = Backdrop::ColourAt({x, 2 * kSquare - 1 - y});
    }
    vcl::TBrushHandle brush(CreateDIBPatternBrushPt(&tile, DIB_RGB_COLORS));
    // Anchors the pattern to the client corner, which lies at screen (0, 0). Screen pixel p
    // therefore shows ColourAt(p), and partial repaints join without a seam.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    FillRect(dc, &dirty, brush.get());
}

LRESULT CALLBACK BackdropProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (LRESULT result = 0; PaintSelf(hwnd, msg, result, PaintChequer))
        return result;
    // A click on the backdrop must not take the activation from the window that has it.
    if (msg == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

// The squares alternate by the parity of column plus row: (5, 2) gives 1 + 0, odd, so kBackdropB;
// (5, 6) gives 1 + 1, even, so kBackdropA.
std::uint32_t Backdrop::ColourAt(POINT p) {
    return ((p.x / kSquare + p.y / kSquare) % 2 == 0) ? kBackdropA : kBackdropB;
}

Backdrop::Backdrop() {
    // Static, so the class is registered once however many backdrops are made.
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = BackdropProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"PwE2EBackdrop";
        return RegisterClassExW(&wc);
    }();
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MAKEINTATOM(atom), L"backdrop",
                            WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_)
        return;
    // Shown at the bottom and without activation, so the other windows stay in front of it and
    // keep the focus.
    SetWindowPos(hwnd_, HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Paints at once: the constructor runs no message loop that would deliver WM_PAINT.
    UpdateWindow(hwnd_);
    // On the screen once two far-apart points show it.
    const POINT probes[] = {{1, 1}, {width - 2, height - 2}};
    WaitUntil(
        [&] {
            // Both probes must match in the same look. An empty capture or a window covering
            // either point means another try, until the 5 s are over and the constructor returns
            // regardless.
            for (POINT p : probes) {
                const Image one = CaptureScreen({p.x, p.y, p.x + 1, p.y + 1});
                if (one.pixels.empty() || one.pixels[0] != ColourAt(p))
                    return false;
            }
            return true;
        },
        5000ms);
}

// DestroyWindow works only on the thread that created the window, so a backdrop must end on the
// thread that made it.
Backdrop::~Backdrop() {
    if (hwnd_)
        DestroyWindow(hwnd_);
}

} // namespace e2e
