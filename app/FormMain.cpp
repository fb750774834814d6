// The tree window: construction, window creation, skins and the show and close events.
#include "app/main.h"
#include "app/OwnPicture.h"
#include "app/internal.h"
#include "app/Rest.h"

#include <algorithm>

#include "vcl/Application.h"
#include "vcl/Menus.h"

using namespace vcl;

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(TComponent* owner) : TForm(owner) {
    TPwGIFAnimator** gifs[SkinCount] = {&Gif1, &Gif2, &Gif3, &Gif4, &Gif5, &Gif6, &Gif7, &Gif8};
    TImage** masks[SkinCount] = {&Bmp1, &Bmp2, &Bmp3, &Bmp4, &Bmp5, &Bmp6, &Bmp7, &Bmp8};
    for (auto* gif : gifs)
        *gif = new TPwGIFAnimator(this);
    for (auto* mask : masks)
        *mask = new TImage(this);
    CreateMenuComponents(*this);
    Timer = new TTimer(this);
    LoadTreeWindowDescription(*this);
    // The handle exists from the start (hidden): the alpha goes on right after it.
    HandleNeeded();
    ownPicture_ = std::make_unique<TOwnPicture>(*this);
}

TfrmMain::~TfrmMain() {
    Destroying();
    ownPicture_.reset();
    if (frmMain == this)
        frmMain = nullptr;
}

TPwGIFAnimator* TfrmMain::Animator(int skin) const {
    TPwGIFAnimator* const gifs[SkinCount] = {Gif1, Gif2, Gif3, Gif4, Gif5, Gif6, Gif7, Gif8};
    return skin >= 1 && skin <= SkinCount ? gifs[skin - 1] : nullptr;
}

TImage* TfrmMain::MaskImage(int skin) const {
    TImage* const masks[SkinCount] = {Bmp1, Bmp2, Bmp3, Bmp4, Bmp5, Bmp6, Bmp7, Bmp8};
    return skin >= 1 && skin <= SkinCount ? masks[skin - 1] : nullptr;
}

void TfrmMain::CreateParams(TCreateParams& params) {
    TForm::CreateParams(params);
    params.WindowClass.style |= CS_DROPSHADOW;
}

void TfrmMain::SetSkin(int n, bool keepOnWorkArea) {
    if (ownPicture_)
        ownPicture_->GiveWayToSkin(n);
    for (int i = 1; i <= SkinCount; ++i)
        Animator(i)->SetVisible(false);
    for (int i = 1; i <= SkinCount; ++i)
        Animator(i)->SetAnimate(false);
    if (n < 1 || n > SkinCount)
        return;
    // The skin items are one radio group: checking one clears the others.
    SkinItem(n)->SetChecked(true);
    TPwGIFAnimator& gif = *Animator(n);
    // The monitor is the one the tree stands on by its design size at the corner: the
    // window may still have its built size, far larger than any tree.
    const TSkinInfo& design = SkinCatalogue[n - 1];
    const SIZE size = SkinSizeAt(
        n, MonitorDpi(RECT{Left(), Top(), Left() + design.Width, Top() + design.Height}));
    FitAnimator(n, size);
    ResizeForSkin(size, keepOnWorkArea ? CornerOnWorkArea(size) : POINT{Left(), Top()});
    gif.SetVisible(true);
    ShapeToSkin(n, size);
    gif.SetAnimate(!Resting());
    gif.SetPopupMenu(PopupMenu);
}

int TfrmMain::ShownSkin() const {
    for (int i = 1; i <= SkinCount; ++i)
        if (Animator(i)->Visible())
            return i;
    return 0;
}

void TfrmMain::ResizeForSkin(SIZE size, POINT corner) {
    if (!HandleAllocated()) {
        SetBounds(corner.x, corner.y, size.cx, size.cy);
        return;
    }
    // The whole window is painted again for the new skin (and redrawn with its outline), so
    // what it showed need not be kept: copying it over costs more than the rest of a switch.
    SetWindowPos(Handle(), nullptr, corner.x, corner.y, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

POINT TfrmMain::CornerOnWorkArea(SIZE size) {
    POINT corner{Left(), Top()};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!HandleAllocated() ||
        !GetMonitorInfoW(MonitorFromWindow(Handle(), MONITOR_DEFAULTTONEAREST), &monitor))
        return corner;
    const RECT& work = monitor.rcWork;
    if (corner.x + size.cx > work.right)
        corner.x = std::max(work.right - size.cx, work.left);
    if (corner.y + size.cy > work.bottom)
        corner.y = std::max(work.bottom - size.cy, work.top);
    return corner;
}

void TfrmMain::FitAnimator(int n, SIZE size) {
    TPwGIFAnimator& gif = *Animator(n);
    // The window gives the animator its size; kept to its image's, it would stay at the
    // design size. With Stretch on, the picture fills whatever size it gets.
    gif.SetAutoSize(false);
    gif.SetBounds(0, 0, size.cx, size.cy);
}

void TfrmMain::ShapeToSkin(int n, SIZE size) {
    TRegionHandle outline = StretchedMaskRegion(MaskImage(n)->Picture().Bitmap(), size.cx, size.cy);
    // The window owns the region once it has taken it.
    if (SetWindowRgn(Handle(), outline.get(), TRUE))
        outline.release();
}

void TfrmMain::WndProc(TMessage& message) {
    // Sent from Windows 8.1 and 10 (1703) on; the older headers do not name them.
    constexpr UINT kDpiChanged = 0x02E0;
    constexpr UINT kGetDpiScaledSize = 0x02E4;
    if (buttonDrag_.active)
        ButtonDragMessage(message);
    if (rest_ && rest_->HandleMessage(message))
        return;
    switch (message.Msg) {
    case kGetDpiScaledSize:
        // Asked while the window is dragged across: the size it will take at the new dpi,
        // so that the system places it by that size. The answer is written only for the
        // system's own question, asked on this thread; anything else gets the system's
        // scaling.
        if (const int n = ShownSkin();
            n && PlausibleDpi(message.WParam) && message.LParam && !InSendMessage()) {
            *reinterpret_cast<SIZE*>(message.LParam) =
                SkinSizeAt(n, static_cast<int>(message.WParam));
            message.Result = TRUE;
            return;
        }
        if (OwnPictureShown() && PlausibleDpi(message.WParam) && message.LParam &&
            !InSendMessage()) {
            RECT r{Left(), Top(), Left() + Width(), Top() + Height()};
            MONITORINFO monitor{sizeof(monitor), {}, {}, 0};
            GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &monitor);
            *reinterpret_cast<SIZE*>(message.LParam) =
                ownPicture_->SizeAt(static_cast<int>(message.WParam), monitor.rcWork);
            message.Result = TRUE;
            return;
        }
        message.Result = FALSE;
        return;
    case kDpiChanged:
        // The system's rectangle is its own scaling of the old size; the tree keeps only
        // its corner and takes its exact size and outline at the new dpi. Before a skin is
        // shown there is nothing to scale, and a dpi or rectangle that no system sends
        // leaves the window as it is.
        if (const int n = ShownSkin(); n && PlausibleDpi(LOWORD(message.WParam))) {
            if (const std::optional<RECT> suggested = SuggestedRect(message.LParam)) {
                const SIZE size = SkinSizeAt(n, LOWORD(message.WParam));
                FitAnimator(n, size);
                SetBounds(suggested->left, suggested->top, size.cx, size.cy);
                ShapeToSkin(n, size);
            }
        } else if (OwnPictureShown() && PlausibleDpi(LOWORD(message.WParam))) {
            if (const std::optional<RECT> suggested = SuggestedRect(message.LParam))
                ownPicture_->Rescale(LOWORD(message.WParam), suggested->left, suggested->top);
        }
        message.Result = 0;
        return;
    case WM_ENTERSIZEMOVE:
        inMoveLoop_ = true;
        break;
    case WM_EXITSIZEMOVE:
        inMoveLoop_ = false;
        TForm::WndProc(message);
        BusyLoopEnded();
        return;
    case WM_ENTERMENULOOP:
        inMenuLoop_ = true;
        break;
    case WM_EXITMENULOOP:
        inMenuLoop_ = false;
        TForm::WndProc(message);
        BusyLoopEnded();
        return;
    case WM_CLOSE:
        CloseWhenFree();
        message.Result = 0;
        return;
    case WM_QUERYENDSESSION:
        SessionEnding(false);
        message.Result = TRUE;
        return;
    case WM_ENDSESSION:
        if (message.WParam)
            SessionEnding(true);
        message.Result = 0;
        return;
    case WM_CONTEXTMENU: {
        // A right drag that moved the tree ends with the tree put down, not with a menu
        // (the keyboard's menu key, lParam -1, always opens it).
        const bool moved = rightDrag_ && (Left() != rightDragFrom_.x || Top() != rightDragFrom_.y);
        rightDrag_ = false;
        if (moved && message.LParam != -1) {
            message.Result = 0;
            return;
        }
        break;
    }
    default:
        break;
    }
    TForm::WndProc(message);
}

void TfrmMain::FormShow(TObject*) {
    TimerTimer(nullptr);
    LoadSettings();
    ShowWindow(Application().Handle(), SW_HIDE);
    SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(GetDesktopWindow()));
    // The taskbar treats a window owned by the desktop as unowned and would give the tree a
    // button of its own: as a tool window it has none (and stays out of Alt+Tab, like any
    // ornament). Set before the window first shows, when the taskbar decides.
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE,
                      GetWindowLongPtrW(Handle(), GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    StartRest();
}

void TfrmMain::FormCloseQuery(TObject*, bool& canClose) {
    // A close is never refused: settings that cannot be written are reported, and staying
    // open would not write them either, while the user would have no way out.
    try {
        SaveSettings();
    } catch (const std::exception&) {
        Application().HandleException(this, std::current_exception());
    }
    canClose = true;
}

void TfrmMain::Gif8MouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
    rightDrag_ = button == TMouseButton::mbRight;
    rightDragFrom_ = {Left(), Top()};
    if (button != TMouseButton::mbLeft) {
        StartButtonDrag(button);
        return;
    }
    // Let the system's move loop drag the window, as if a caption had been grabbed: the
    // move command with the caption's hit-test code in its low bits (0xF012) moves with the
    // mouse at once, where SC_MOVE alone would wait for the arrow keys.
    constexpr WPARAM kMoveWithMouse = SC_MOVE | HTCAPTION;
    ReleaseCapture();
    frmMain->Perform(WM_SYSCOMMAND, kMoveWithMouse, 0);
}
