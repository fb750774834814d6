// TWinControl: a control with its own window, its window class and procedure, its children
// and their painting.
#include <algorithm>
#include <map>
#include <mutex>
#include <typeindex>

#include "vcl/Application.h"
#include "vcl/Controls.h"
#include "vcl/GdiObjects.h"
#include "vcl/ScopeExit.h"
#include "vcl/SysUtils.h"
#include "vcl/WindowBinding.h"

namespace vcl {

namespace {

bool IsButtonDown(UINT msg) {
    return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
           msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

bool IsButtonUp(UINT msg) {
    return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
}

// A DC's window origin moved by (dx, dy): drawing at (0, 0) lands at (dx, dy).
void MoveWindowOrg(HDC dc, int dx, int dy) {
    POINT p;
    GetWindowOrgEx(dc, &p);
    SetWindowOrgEx(dc, p.x - dx, p.y - dy, nullptr);
}

// One window class per C++ class: a name taken by one class is not reused by another.
std::wstring UniqueClassName(const std::wstring& wanted, const std::type_index& type) {
    static std::mutex m;
    static std::map<std::wstring, std::type_index> owners;
    std::lock_guard lock(m);
    std::wstring name = wanted;
    for (int n = 2;; ++n) {
        auto it = owners.find(name);
        if (it == owners.end()) {
            owners.emplace(name, type);
            return name;
        }
        if (it->second == type)
            return name;
        name = wanted + L"." + std::to_wstring(n);
    }
}

} // namespace

using TWinControlBinding = detail::TWindowBinding<TWinControl>;

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
    SetControlStyle(ControlStyle() | csAcceptsControls);
}

TWinControl::~TWinControl() {
    Destroying();
    DestroyHandle();
    if (Parent())
        Parent()->RemoveControl(this);
    // Children are not owned here (their owner destroys them): they lose their parent.
    for (TControl* c : controls_)
        c->parent_ = nullptr;
    for (TControl* c : winControls_)
        c->parent_ = nullptr;
    controls_.clear();
    winControls_.clear();
}

HWND TWinControl::Handle() {
    if (!handle_)
        CreateWnd();
    return handle_;
}

void TWinControl::CreateParams(TCreateParams& params) {
    params = TCreateParams{};
    params.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (Parent())
        params.Style |= WS_CHILD;
    if (Visible() && Parent())
        params.Style |= WS_VISIBLE;
    params.X = Left();
    params.Y = Top();
    params.Width = Width();
    params.Height = Height();
    params.WndParent = Parent() ? Parent()->Handle() : nullptr;
    params.WindowClass.cbSize = sizeof(WNDCLASSEXW);
    params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    params.WindowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    params.WindowClass.hInstance = GetModuleHandleW(nullptr);
    params.WinClassName = Utf8ToWide(ClassName());
}

void TWinControl::CreateWnd() {
    TCreateParams params;
    CreateParams(params);
    const std::wstring className = UniqueClassName(params.WinClassName, typeid(*this));
    WNDCLASSEXW wc = params.WindowClass;
    wc.cbSize = sizeof(wc);
    if (!wc.hInstance)
        wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpfnWndProc = TWinControlBinding::WindowProc;
    wc.lpszClassName = className.c_str();
    HWND hwnd = nullptr;
    if (detail::EnsureWindowClass(wc)) {
        IncludeControlState(csCreating);
        hwnd = CreateWindowExW(params.ExStyle, className.c_str(), params.Caption.c_str(),
                               params.Style, params.X, params.Y, params.Width, params.Height,
                               params.WndParent, nullptr, wc.hInstance, this);
        ExcludeControlState(csCreating);
    }
    if (!hwnd)
        throw EOutOfResources(Format(SWindowCreateError, GetLastError()));
    handle_ = hwnd;
    UpdateBoundsFromWindow();
    HandleCreated();
}

LRESULT TWinControl::WindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage m{msg, wParam, lParam, 0};
    WndProc(m);
    return m.Result;
}

void TWinControl::DestroyHandle() {
    if (!handle_)
        return;
    for (TControl* c : winControls_)
        static_cast<TWinControl*>(c)->DestroyHandle();
    HWND hwnd = handle_;
    DestroyWindow(hwnd); // WM_NCDESTROY clears handle_
    handle_ = nullptr;
}

int TWinControl::ControlCount() const {
    return static_cast<int>(controls_.size() + winControls_.size());
}

TControl* TWinControl::Controls(int index) const {
    if (index < 0 || index >= ControlCount())
        RaiseListIndexError(index);
    const auto i = static_cast<std::size_t>(index);
    return i < controls_.size() ? controls_[i] : winControls_[i - controls_.size()];
}

TControl* TWinControl::ControlAtPos(TPoint pos) const {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl* c = *it;
        if ((c->Visible() || c->HasState(csDesigning)) && c->Enabled() && pos.x >= c->Left() &&
            pos.y >= c->Top() && pos.x < c->Left() + c->Width() && pos.y < c->Top() + c->Height())
            return c;
    }
    return nullptr;
}

void TWinControl::BringToFront(TControl* control) {
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end())
        return;
    controls_.erase(it);
    controls_.push_back(control);
    control->Invalidate();
}

void TWinControl::SendToBack(TControl* control) {
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end())
        return;
    controls_.erase(it);
    controls_.insert(controls_.begin(), control);
    control->Invalidate();
}

void TWinControl::InsertControl(TControl* control) {
    if (dynamic_cast<TWinControl*>(control))
        winControls_.push_back(control);
    else
        controls_.push_back(control);
    control->parent_ = this;
    if (control->ParentColor())
        control->ParentColorChanged();
    if (control->ParentShowHint())
        control->ParentShowHintChanged();
    if (auto* w = dynamic_cast<TWinControl*>(control); w && HandleAllocated() && w->Visible())
        w->HandleNeeded();
    control->Invalidate();
}

void TWinControl::RemoveControl(TControl* control) {
    control->Invalidate();
    if (mouseControl_ == control)
        mouseControl_ = nullptr;
    // By list, not by type: a control may be half destroyed when it leaves.
    if (std::find(winControls_.begin(), winControls_.end(), control) != winControls_.end()) {
        static_cast<TWinControl*>(control)->DestroyHandle();
        std::erase(winControls_, control);
    } else {
        std::erase(controls_, control);
    }
    control->parent_ = nullptr;
}

int TWinControl::ClientWidth() const {
    RECT r;
    if (handle_ && GetClientRect(handle_, &r))
        return r.right;
    return Width();
}

int TWinControl::ClientHeight() const {
    RECT r;
    if (handle_ && GetClientRect(handle_, &r))
        return r.bottom;
    return Height();
}

void TWinControl::SetClientWidth(int value) {
    SetBounds(Left(), Top(), Width() - ClientWidth() + value, Height());
}

void TWinControl::SetClientHeight(int value) {
    SetBounds(Left(), Top(), Width(), Height() - ClientHeight() + value);
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    if (handle_) {
        SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateBoundsFromWindow();
        return;
    }
    TControl::SetBounds(left, top, width, height);
}

void TWinControl::UpdateBoundsFromWindow() {
    if (!handle_)
        return;
    RECT r;
    if (!GetWindowRect(handle_, &r))
        return;
    HWND parent = (GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD) ? GetParent(handle_) : nullptr;
    if (parent)
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    left_ = r.left;
    top_ = r.top;
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
}

void TWinControl::SetVisible(bool value) {
    if (value == Visible())
        return;
    TControl::SetVisible(value);
    if (handle_)
        ShowWindow(handle_, value ? SW_SHOW : SW_HIDE);
    else if (value && Parent() && Parent()->HandleAllocated())
        HandleNeeded();
}

void TWinControl::SetParent(TWinControl* parent) {
    if (parent == Parent())
        return;
    DestroyHandle(); // a window cannot move between a child and a top-level life
    TControl::SetParent(parent);
}

void TWinControl::ColorChanged() {
    TControl::ColorChanged();
    for (TControl* c : controls_)
        c->ParentColorChanged();
    for (TControl* c : winControls_)
        c->ParentColorChanged();
}

void TWinControl::ShowHintChanged() {
    TControl::ShowHintChanged();
    for (TControl* c : controls_)
        c->ParentShowHintChanged();
    for (TControl* c : winControls_)
        c->ParentShowHintChanged();
}

void TWinControl::Invalidate() {
    if (HWND window = handle_.load())
        InvalidateRect(window, nullptr, (ControlStyle() & csOpaque) ? FALSE : TRUE);
}

void TWinControl::Update() {
    if (HWND window = handle_.load())
        UpdateWindow(window);
}

void TWinControl::Repaint() {
    Invalidate();
    Update();
}

void TWinControl::DefaultHandler(TMessage& message) {
    if (handle_)
        message.Result = DefWindowProcW(handle_, message.Msg, message.WParam, message.LParam);
    else
        message.Result = 0;
}

void TWinControl::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_PAINT:
        WMPaint(message);
        return;
    case WM_ERASEBKGND:
        WMEraseBkgnd(message);
        return;
    case WM_WINDOWPOSCHANGED:
        UpdateBoundsFromWindow();
        DefaultHandler(message);
        return;
    case WM_CAPTURECHANGED:
        mouseControl_ = nullptr;
        DefaultHandler(message);
        return;
    case WM_CONTEXTMENU:
        WMContextMenu(message);
        return;
    default:
        break;
    }
    if (IsMouseMessage(message.Msg)) {
        RouteMouse(message);
        // The system turns a right-button release into WM_CONTEXTMENU.
        if (message.Msg == WM_RBUTTONUP)
            DefaultHandler(message);
        return;
    }
    DefaultHandler(message);
}

void TWinControl::RouteMouse(TMessage& message) {
    TControl* target = mouseControl_;
    if (!target)
        target = ControlAtPos(TPoint{MessageX(message.LParam), MessageY(message.LParam)});
    if (!target) {
        HandleMouse(message);
        return;
    }
    if (IsButtonDown(message.Msg) && (target->ControlStyle() & csCaptureMouse) && handle_) {
        mouseControl_ = target;
        SetCapture(handle_);
    }
    TMessage m = message;
    m.LParam = PointToLParam(MessageX(message.LParam) - target->Left(),
                             MessageY(message.LParam) - target->Top());
    if (IsButtonUp(message.Msg) && mouseControl_ == target) {
        mouseControl_ = nullptr;
        if (GetCapture() == handle_)
            ReleaseCapture();
    }
    target->WndProc(m);
    message.Result = m.Result;
}

void TWinControl::WMPaint(TMessage& message) {
    message.Result = 0;
    if (HDC dc = reinterpret_cast<HDC>(message.WParam)) {
        PaintHandler(dc);
        return;
    }
    if (!handle_)
        return;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(handle_, &ps);
    const TScopeExit end([hwnd = handle_.load(), &ps] { EndPaint(hwnd, &ps); });
    if (dc)
        PaintHandler(dc);
}

void TWinControl::ExcludeOpaqueChildren(HDC dc) const {
    for (TControl* c : controls_)
        if (c->Visible() && (c->ControlStyle() & csOpaque))
            ExcludeClipRect(dc, c->Left(), c->Top(), c->Left() + c->Width(),
                            c->Top() + c->Height());
}

void TWinControl::PaintHandler(HDC dc) {
    {
        TSavedDC saved(dc);
        ExcludeOpaqueChildren(dc);
        PaintWindow(dc);
    }
    PaintControls(dc, nullptr);
}

void TWinControl::WMEraseBkgnd(TMessage& message) {
    HDC dc = reinterpret_cast<HDC>(message.WParam);
    message.Result = 1;
    if (!dc)
        return;
    TSavedDC saved(dc);
    // Opaque children paint their own rectangles; erasing them first would flicker. When the
    // window is painted as a control's underlay, everything is wanted.
    if (!HasControlState(csPaintCopy))
        ExcludeOpaqueChildren(dc);
    TBrushHandle brush(CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(Color()))));
    RECT r{0, 0, ClientWidth(), ClientHeight()};
    if (brush)
        FillRect(dc, &r, brush.get());
}

void TWinControl::PaintWindow(HDC dc) {
    // The default window procedure paints nothing of its own into a given DC.
    static_cast<void>(dc);
}

void TWinControl::PaintControls(HDC dc, TControl* first) {
    std::size_t start = 0;
    if (first) {
        auto it = std::find(controls_.begin(), controls_.end(), first);
        if (it == controls_.end())
            return;
        start = static_cast<std::size_t>(it - controls_.begin());
    }
    // Painting may change the list (a handler hides a control); take a snapshot.
    const std::vector<TControl*> snapshot(controls_.begin() + static_cast<std::ptrdiff_t>(start),
                                          controls_.end());
    for (TControl* c : snapshot) {
        if (std::find(controls_.begin(), controls_.end(), c) == controls_.end())
            continue;
        if (!c->Visible() && !c->HasState(csDesigning))
            continue;
        RECT r{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()};
        if (!RectVisible(dc, &r))
            continue;
        TSavedDC saved(dc);
        MoveWindowOrg(dc, c->Left(), c->Top());
        IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
        c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    }
}

bool TWinControl::RealizeControlPalettes(bool foreground) {
    if (!handle_)
        return false;
    bool any = false;
    auto realize = [&](TControl* c) {
        HPALETTE palette = c->GetPalette();
        if (!palette)
            return;
        // Only the first palette is the window's foreground one; the rest map onto it.
        const bool background = !foreground || any;
        any = true;
        TWindowDC dc(handle_);
        if (!dc.get())
            return;
        HPALETTE old = SelectPalette(dc.get(), palette, background ? TRUE : FALSE);
        const UINT changed = RealizePalette(dc.get());
        if (old)
            SelectPalette(dc.get(), old, TRUE);
        if (changed != 0 && changed != GDI_ERROR)
            c->Invalidate();
    };
    for (TControl* c : controls_)
        realize(c);
    for (TControl* c : winControls_) {
        realize(c);
        if (static_cast<TWinControl*>(c)->RealizeControlPalettes(false))
            any = true;
    }
    return any;
}

TWinControl* FindControl(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process != GetCurrentProcessId() ||
        GetWindowLongPtrW(hwnd, GWLP_WNDPROC) !=
            reinterpret_cast<LONG_PTR>(&TWinControlBinding::WindowProc))
        return nullptr;
    return reinterpret_cast<TWinControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

} // namespace vcl
