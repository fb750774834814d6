#include "vcl/Forms.h"

#include "vcl/Application.h"
#include "vcl/Canvas.h"
#include "vcl/SysUtils.h"

namespace vcl {

TForm::TForm(TComponent* owner) : TWinControl(owner), canvas_(std::make_unique<TCanvas>()) {
    // The qualified call goes past TForm::SetVisible, which would run the hide event path during
    // construction.
    TControl::SetVisible(false);
    SetColor(clBtnFace);
    TControl::SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
    Destroying();
    // The components go while the form is still whole: they may reach their parent on the
    // way out.
    DestroyComponents();
    // The application must not keep a pointer to a main form that is gone.
    if (Application().MainForm() == this)
        Application().SetMainForm(nullptr);
    DestroyHandle();
}

void TForm::SetCaption(const std::string& value) {
    // Without a window the text just waits here until CreateParams hands it over.
    caption_ = value;
    if (HandleAllocated())
        SetWindowTextW(Handle(), Utf8ToWide(value).c_str());
}

void TForm::SetBorderStyle(TFormBorderStyle value) {
    if (value == borderStyle_)
        return;
    borderStyle_ = value;
    if (HandleAllocated()) {
        // The style lives in the window: make it again.
        const bool visible = IsWindowVisible(Handle()) != FALSE;
        DestroyHandle();
        HandleNeeded();
        // CreateParams strips WS_VISIBLE, so the new window starts hidden and has to be shown
        // again if the old one was visible.
        if (visible)
            ShowWindow(Handle(), SW_SHOW);
    }
}

// Both CreateParams and FrameSize take their bits from here, so the client size reckoned before
// creation uses the same border styles as the real window.
void TForm::BorderStyleBits(DWORD& style, DWORD& exStyle) const {
    style = 0;
    exStyle = 0;
    switch (borderStyle_) {
    case TFormBorderStyle::bsNone:
        style = WS_POPUP;
        break;
    case TFormBorderStyle::bsSingle:
        style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_BORDER;
        break;
    case TFormBorderStyle::bsSizeable:
        style = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        break;
    case TFormBorderStyle::bsDialog:
        style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        exStyle = WS_EX_DLGMODALFRAME;
        break;
    case TFormBorderStyle::bsToolWindow:
        style = WS_CAPTION | WS_SYSMENU;
        exStyle = WS_EX_TOOLWINDOW;
        break;
    }
}

void TForm::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    // A form is not a child window, so WndParent below names its owner. Creating it hidden leaves
    // time for the alpha setting and OnShow before it appears.
    params.Style &= ~static_cast<DWORD>(WS_CHILD | WS_VISIBLE);
    params.Caption = Utf8ToWide(caption_);
    params.WndParent = Application().Handle();
    // Lets dialog-style keyboard navigation, such as Tab, go into the form's child controls.
    params.ExStyle |= WS_EX_CONTROLPARENT;
    params.WindowClass.style = CS_DBLCLKS;
    DWORD style, exStyle;
    BorderStyleBits(style, exStyle);
    params.Style |= style;
    params.ExStyle |= exStyle;
    // The position is read only here, so changing it has no effect on a window that already
    // exists.
    if (position_ == TPosition::poDefault) {
        params.X = CW_USEDEFAULT;
        params.Y = CW_USEDEFAULT;
    }
}

SIZE TForm::FrameSize() const {
    DWORD style, exStyle;
    BorderStyleBits(style, exStyle);
    // Growing an empty client rectangle leaves just the frame: with left -8 and right 8, cx is 16,
    // and a form 320 wide has a client width of 304.
    RECT r{0, 0, 0, 0};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

int TForm::ClientWidth() const {
    if (HandleAllocated())
        return TWinControl::ClientWidth();
    return Width() - FrameSize().cx;
}

int TForm::ClientHeight() const {
    if (HandleAllocated())
        return TWinControl::ClientHeight();
    return Height() - FrameSize().cy;
}

void TForm::HandleCreated() {
    // A recreated window has lost its layered attributes, so they are applied to every new handle.
    ApplyAlpha();
}

void TForm::SetAlphaBlend(bool value) {
    if (value != alphaBlend_) {
        alphaBlend_ = value;
        ApplyAlpha();
    }
}

void TForm::SetAlphaBlendValue(std::uint8_t value) {
    if (value != alphaBlendValue_) {
        alphaBlendValue_ = value;
        ApplyAlpha();
    }
}

void TForm::ApplyAlpha() {
    if (!HandleAllocated())
        return;
    HWND hwnd = Handle();
    const LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
    if (alphaBlend_) {
        // The layered style has to be on before SetLayeredWindowAttributes, which fails without
        // it. An alpha of 255 is opaque and 0 fully transparent.
        SetWindowLongW(hwnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
        SetLayeredWindowAttributes(hwnd, 0, alphaBlendValue_, LWA_ALPHA);
    } else if (ex & WS_EX_LAYERED) {
        SetWindowLongW(hwnd, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
        // Once the layered style is off, the window and its children must be painted anew.
        RedrawWindow(hwnd, nullptr, nullptr,
                     RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

void TForm::SetVisible(bool value) {
    if (value == Visible())
        return;
    if (value) {
        HandleNeeded();
        // An error in the show event is reported; the window is shown as far as it got.
        try {
            // Visible() still reads false while OnShow runs, and still true while OnHide runs.
            DoShow();
        } catch (...) {
            Application().HandleException(this, std::current_exception());
        }
        TControl::SetVisible(true);
        ShowWindow(Handle(), SW_SHOW);
    } else {
        DoHide();
        TControl::SetVisible(false);
        if (HandleAllocated())
            ShowWindow(Handle(), SW_HIDE);
    }
}

void TForm::DoShow() {
    if (OnShow)
        OnShow(this);
}

void TForm::DoHide() {
    if (OnHide)
        OnHide(this);
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    if (!CloseQuery())
        return;
    if (OnClose)
        OnClose(this);
    // The main form ends the application and returns before Hide, so it is not hidden here.
    if (Application().MainForm() == this) {
        Application().Terminate();
        return;
    }
    Hide();
}

void TForm::Paint() {
    if (OnPaint)
        OnPaint(this);
}

void TForm::PaintWindow(HDC dc) {
    const TCanvasPaintScope scope(*canvas_, dc);
    Paint();
}

void TForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_CLOSE:
        Close();
        // Returning here keeps WM_CLOSE from the default handling, which would destroy the window.
        message.Result = 0;
        return;
    case WM_QUERYENDSESSION:
        // Log-off and shut-down ask like any close request, so OnCloseQuery sees them too.
        message.Result = CloseQuery() ? TRUE : FALSE;
        return;
    case WM_ACTIVATE:
        active_ = LOWORD(message.WParam) != WA_INACTIVE;
        break;
    case WM_QUERYNEWPALETTE:
        message.Result = RealizeControlPalettes(true) ? 1 : 0;
        return;
    case WM_PALETTECHANGED:
        // The window that caused the palette change gets this message too; answering its own
        // change could set off an endless round of them.
        if (reinterpret_cast<HWND>(message.WParam) != Handle())
            RealizeControlPalettes(false);
        message.Result = 0;
        return;
    case WM_SHOWWINDOW:
        // Hidden or shown by the system (the owner minimised): keep Visible in step.
        if (message.LParam == 0)
            TControl::SetVisible(message.WParam != 0);
        break;
    default:
        break;
    }
    TWinControl::WndProc(message);
}

} // namespace vcl
