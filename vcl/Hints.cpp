#include "vcl/Hints.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vcl/Application.h"
#include "vcl/Bitmap.h"
#include "vcl/Colors.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

// Constant-initialised: controls destroyed after the application find no manager.
THintManager* gHintManager = nullptr;

constexpr DWORD kHintStyle = WS_POPUP | WS_BORDER;
constexpr DWORD kHintExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
// Space between the border and the text, as the system's tooltips leave it.
constexpr int kTextMarginX = 3;
constexpr int kTextMarginY = 2;
// Longer lines break between words.
constexpr int kMaxTextWidth = 300;

constexpr UINT_PTR kPauseTimer = 1;
constexpr UINT_PTR kHideTimer = 2;
// While the pointer is on a control with a hint, where it is now is looked at this often: it
// may leave our windows, or the control may hide, without a message telling us.
constexpr UINT_PTR kPollTimer = 3;
constexpr int kPollInterval = 100;

constexpr const wchar_t* kTimerWindowClass = L"THintTimer";

bool operator==(const POINT& a, const POINT& b) {
    return a.x == b.x && a.y == b.y;
}

// How far below the pointer's hot spot the cursor's picture ends: the hint goes there, as
// the system's tooltips do, so the cursor never covers it.
int CursorDepthBelowHotSpot() {
    const int fallback = GetSystemMetrics(SM_CYCURSOR);
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetCursorInfo(&info) || !info.hCursor)
        return fallback;
    ICONINFO icon{};
    if (!GetIconInfo(info.hCursor, &icon))
        return fallback;
    const TBitmapHandle mask(icon.hbmMask);
    const TBitmapHandle color(icon.hbmColor);
    BITMAP bm{};
    if (!mask || !GetObjectW(mask.get(), sizeof(bm), &bm))
        return fallback;
    // A monochrome cursor's mask holds the AND mask over the XOR mask.
    const int width = bm.bmWidth;
    const int height = color ? bm.bmHeight : bm.bmHeight / 2;
    if (width <= 0 || height <= 0)
        return fallback;
    const std::vector<std::uint32_t> maskPixels = ReadPixels32(mask.get(), width, bm.bmHeight);
    std::vector<std::uint32_t> colorPixels;
    if (color)
        colorPixels = ReadPixels32(color.get(), width, height);
    if (maskPixels.empty() || (color && colorPixels.empty()))
        return fallback;
    // An alpha cursor says with its alpha what is drawn; its AND mask may be empty.
    const bool alpha = std::any_of(colorPixels.begin(), colorPixels.end(),
                                   [](std::uint32_t p) { return (p >> 24) != 0; });
    const auto at = [width](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    };
    int bottom = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool drawn;
            if (alpha)
                drawn = (colorPixels[at(x, y)] >> 24) != 0;
            else
                drawn = (maskPixels[at(x, y)] & 0xFFFFFF) == 0 ||
                        (!color && (maskPixels[at(x, y + height)] & 0xFFFFFF) != 0);
            if (drawn) {
                bottom = y + 1;
                break;
            }
        }
    }
    if (bottom == 0)
        return fallback;
    return std::max(bottom - static_cast<int>(icon.yHotspot), 0);
}

// The control the pointer at a screen point is on, as the window's mouse routing finds it:
// the topmost visible non-windowed child there, or the windowed control itself.
TControl* ControlAtScreenPoint(HWND hwnd, POINT screen) {
    TWinControl* window = FindControl(hwnd);
    if (!window || !IsWindowVisible(hwnd))
        return nullptr;
    POINT client = screen;
    RECT r;
    if (!ScreenToClient(hwnd, &client) || !GetClientRect(hwnd, &r) || !PtInRect(&r, client))
        return nullptr;
    if (TControl* child = window->ControlAtPos(TPoint{client.x, client.y}))
        return child;
    return window;
}

TControl* ControlUnderPointer(POINT& pos) {
    if (!GetCursorPos(&pos))
        return nullptr;
    return ControlAtScreenPoint(WindowFromPoint(pos), pos);
}

} // namespace

// ---- THintWindow -------------------------------------------------------------------------

THintWindow::THintWindow(TComponent* owner) : TWinControl(owner) {
    TControl::SetVisible(false);
    SetColor(clInfoBk);
}

THintWindow::~THintWindow() = default;

void THintWindow::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    params.Caption = text_;
    params.Style = kHintStyle;
    params.ExStyle = kHintExStyle;
    params.WndParent = nullptr;
    params.WindowClass.style = CS_SAVEBITS | CS_DROPSHADOW;
}

void THintWindow::UpdateFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        if (HFONT font = CreateFontIndirectW(&metrics.lfStatusFont)) {
            font_.reset(font);
            return;
        }
    }
    // Without it the stock GUI font draws: see the paint.
}

TRect THintWindow::CalcHintRect(int maxTextWidth, const std::string& hint) {
    UpdateFont();
    const std::wstring text = Utf8ToWide(hint);
    RECT r{0, 0, std::max(maxTextWidth, 1), 0};
    {
        TScreenDC dc;
        const TSelectObject font(dc.get(), font_ ? font_.get() : GetStockObject(DEFAULT_GUI_FONT));
        if (dc.get())
            DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &r,
                      kTextFormat | DT_CALCRECT);
    }
    RECT window{0, 0, r.right + 2 * kTextMarginX, r.bottom + 2 * kTextMarginY};
    AdjustWindowRectEx(&window, kHintStyle, FALSE, kHintExStyle);
    return Rect(0, 0, window.right - window.left, window.bottom - window.top);
}

void THintWindow::ActivateHint(const TRect& rect, const std::string& hint) {
    caption_ = hint;
    text_ = Utf8ToWide(hint);
    if (!font_)
        UpdateFont();
    HWND hwnd = Handle();
    SetWindowTextW(hwnd, text_.c_str());
    SetWindowPos(hwnd, HWND_TOPMOST, rect.left, rect.top, rect.Width(), rect.Height(),
                 SWP_NOACTIVATE);
    if (Visible()) {
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
    } else {
        SetVisible(true);
    }
}

void THintWindow::SetVisible(bool value) {
    if (value == Visible())
        return;
    TControl::SetVisible(value);
    if (value) {
        HWND hwnd = Handle();
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        UpdateWindow(hwnd);
    } else if (HandleAllocated()) {
        ShowWindow(Handle(), SW_HIDE);
    }
}

void THintWindow::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_MOUSEACTIVATE:
        message.Result = MA_NOACTIVATE;
        return;
    case WM_NCHITTEST:
        // The pointer passes through to the window beneath, as it does through a tooltip.
        message.Result = HTTRANSPARENT;
        return;
    default:
        break;
    }
    TWinControl::WndProc(message);
}

void THintWindow::PaintWindow(HDC dc) {
    RECT r{kTextMarginX, kTextMarginY, ClientWidth() - kTextMarginX, ClientHeight() - kTextMarginY};
    const TSelectObject font(dc, font_ ? font_.get() : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(clInfoText)));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r, kTextFormat);
}

// ---- THintManager ------------------------------------------------------------------------

THintManager::THintManager(TApplication& application) : application_(application) {
    gHintManager = this;
}

THintManager::~THintManager() {
    gHintManager = nullptr;
    // The timers go with their window.
    timerWindow_.reset();
    window_.reset();
}

LRESULT THintManager::TimerMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_TIMER)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (wParam) {
    case kPauseTimer:
        PauseElapsed();
        break;
    case kHideTimer:
        StopTimer(kHideTimer);
        HideWindow();
        phase_ = TPhase::Closed;
        break;
    case kPollTimer:
        Poll();
        break;
    default:
        break;
    }
    return 0;
}

void THintManager::StartTimer(UINT_PTR id, int ms) {
    if (!timerWindow_) {
        timerWindow_.emplace(kTimerWindowClass, nullptr,
                             [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
                                 return TimerMessage(hwnd, msg, wParam, lParam);
                             });
        if (!timerWindow_->Handle()) {
            timerWindow_.reset();
            return; // no hints then: nothing else depends on them
        }
    }
    // The same id replaces a running timer: the count starts again.
    SetTimer(timerWindow_->Handle(), id, static_cast<UINT>(std::max<int>(ms, USER_TIMER_MINIMUM)),
             nullptr);
}

void THintManager::StopTimer(UINT_PTR id) {
    if (timerWindow_)
        KillTimer(timerWindow_->Handle(), id);
}

bool THintManager::Wanted(const TControl* control) const {
    return control && application_.ShowHint() && control->ShowHint() && !control->Hint().empty() &&
           control->Visible();
}

void THintManager::Message(const MSG& msg) {
    if (!application_.ShowHint())
        return;
    switch (msg.message) {
    case WM_MOUSEMOVE: {
        POINT pos{MessageX(msg.lParam), MessageY(msg.lParam)};
        ClientToScreen(msg.hwnd, &pos);
        PointerAt(ControlAtScreenPoint(msg.hwnd, pos), pos);
        break;
    }
    case WM_NCMOUSEMOVE:
        PointerAt(nullptr, POINT{MessageX(msg.lParam), MessageY(msg.lParam)});
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The user acts: the hint gets out of the way, as a tooltip does.
        Cancel();
        break;
    default:
        break;
    }
}

void THintManager::PointerAt(TControl* control, POINT pos) {
    if (control != control_) {
        HideWindow();
        StopTimer(kPauseTimer);
        control_ = Wanted(control) ? control : nullptr;
        pos_ = pos;
        if (control_) {
            phase_ = TPhase::Waiting;
            StartTimer(kPauseTimer, application_.HintPause());
            StartTimer(kPollTimer, kPollInterval);
        } else {
            phase_ = TPhase::Closed;
            StopTimer(kPollTimer);
        }
        return;
    }
    // Still moving: the pause counts from where the pointer comes to rest.
    if (control_ && phase_ == TPhase::Waiting && !(pos == pos_))
        StartTimer(kPauseTimer, application_.HintPause());
    pos_ = pos;
}

void THintManager::Poll() {
    if (!control_ || !application_.ShowHint()) {
        Reset();
        return;
    }
    POINT pos{};
    TControl* control = ControlUnderPointer(pos);
    PointerAt(control, pos);
}

void THintManager::PauseElapsed() {
    StopTimer(kPauseTimer);
    if (!control_ || phase_ != TPhase::Waiting)
        return;
    // Where the pointer is now decides, not the last message.
    POINT pos{};
    TControl* control = ControlUnderPointer(pos);
    if (control != control_ || !(pos == pos_)) {
        PointerAt(control, pos);
        return;
    }
    if (!Wanted(control_)) {
        phase_ = TPhase::Closed;
        return;
    }
    Open();
}

void THintManager::Open() {
    if (!window_)
        window_ = std::make_unique<THintWindow>(nullptr);
    GetCursorPos(&anchor_);
    const std::string& hint = control_->Hint();
    window_->ActivateHint(HintRectAt(anchor_, hint), hint);
    phase_ = TPhase::Shown;
    StartTimer(kHideTimer, application_.HintHidePause());
}

TRect THintManager::HintRectAt(POINT cursor, const std::string& hint) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor))
        work = monitor.rcWork;
    const int room = work.right - work.left - 2 * kTextMarginX - 2;
    const TRect size = window_->CalcHintRect(std::min(kMaxTextWidth, std::max(room, 1)), hint);
    const int width = size.Width();
    const int height = size.Height();
    // Below-right of the pointer, under the cursor's picture; above it where the work area
    // ends, and never off the work area's left or top.
    int x = cursor.x;
    int y = cursor.y + CursorDepthBelowHotSpot();
    if (x + width > work.right)
        x = work.right - width;
    if (y + height > work.bottom)
        y = cursor.y - height;
    x = std::max(x, static_cast<int>(work.left));
    y = std::max(y, static_cast<int>(work.top));
    return Rect(x, y, x + width, y + height);
}

void THintManager::HideWindow() {
    StopTimer(kHideTimer);
    if (window_)
        window_->Hide();
}

void THintManager::Cancel() {
    if (!control_)
        return;
    StopTimer(kPauseTimer);
    HideWindow();
    phase_ = TPhase::Closed;
}

void THintManager::Reset() {
    StopTimer(kPauseTimer);
    StopTimer(kPollTimer);
    HideWindow();
    control_ = nullptr;
    phase_ = TPhase::Closed;
}

void THintManager::ControlChanged(TControl* control) {
    if (!control || control != control_ || phase_ != TPhase::Shown)
        return;
    if (!Wanted(control)) {
        HideWindow();
        phase_ = TPhase::Closed;
        return;
    }
    // The new text in the same place; it keeps its time.
    window_->ActivateHint(HintRectAt(anchor_, control->Hint()), control->Hint());
}

void THintManager::ControlDestroyed(TControl* control) {
    if (control && control == control_)
        Reset();
}

void HintControlChanged(TControl* control) {
    if (gHintManager)
        gHintManager->ControlChanged(control);
}

void HintControlDestroyed(TControl* control) {
    if (gHintManager)
        gHintManager->ControlDestroyed(control);
}

} // namespace vcl
