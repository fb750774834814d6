// TControl: bounds, colour, visibility, hints and the mouse, for every control.
#include "vcl/Controls.h"

#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"
#include "vcl/Hints.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

TShiftState ShiftFromKeys(WPARAM keys) {
    TShiftState s = 0;
    if (keys & MK_SHIFT)
        s |= ssShift;
    if (keys & MK_CONTROL)
        s |= ssCtrl;
    if (keys & MK_LBUTTON)
        s |= ssLeft;
    if (keys & MK_RBUTTON)
        s |= ssRight;
    if (keys & MK_MBUTTON)
        s |= ssMiddle;
    // The mouse message's key flags have no bit for Alt, so it is asked of the keyboard state; a
    // negative value means the key is down.
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    return s;
}

} // namespace

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    Destroying();
    HintControlDestroyed(this);
    // For a windowed control parent_ is already null here, because ~TWinControl leaves the parent
    // while the object is still a TWinControl.
    if (parent_)
        parent_->RemoveControl(this);
}

// Leaves the old parent before joining the new one, so a control is never in two child lists.
// parent_ itself is written by RemoveControl and InsertControl.
void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_)
        return;
    if (parent == this)
        throw Exception("A control cannot have itself as its parent");
    if (parent_)
        parent_->RemoveControl(this);
    if (parent)
        parent->InsertControl(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (left == left_ && top == top_ && width == width_ && height == height_)
        return;
    // Marked twice on purpose: here the old rectangle, so that what lay beneath shows again, and
    // after the fields change the new one.
    Invalidate();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Invalidate();
}

void TControl::SetColor(TColor value) {
    if (value != color_) {
        color_ = value;
        ColorChanged();
    }
    // Cleared even when the colour is the same: setting a colour explicitly always makes it the
    // control's own.
    parentColor_ = false;
}

void TControl::SetParentColor(bool value) {
    if (value == parentColor_)
        return;
    parentColor_ = value;
    // Switching on takes the parent's colour at once; switching off keeps the present one.
    if (value)
        ParentColorChanged();
}

void TControl::ParentColorChanged() {
    if (parentColor_ && parent_) {
        SetColor(parent_->Color());
        // SetColor has just cleared the flag, so it is set again; otherwise the control would
        // follow its parent only once.
        parentColor_ = true;
    }
}

void TControl::SetVisible(bool value) {
    if (value == visible_)
        return;
    // A control that hides must be painted over by what lies beneath it.
    if (!value)
        Invalidate();
    visible_ = value;
    if (value)
        Invalidate();
}

void TControl::SetEnabled(bool value) {
    if (value != enabled_) {
        enabled_ = value;
        Invalidate();
    }
}

void TControl::SetAutoSize(bool value) {
    if (value != autoSize_) {
        autoSize_ = value;
        if (value)
            AdjustSize();
    }
}

void TControl::SetHint(const std::string& value) {
    if (value == hint_)
        return;
    hint_ = value;
    HintControlChanged(this);
}

void TControl::SetShowHint(bool value) {
    // Done before the comparison, so that setting the value the control already has still detaches
    // it from the parent.
    parentShowHint_ = false;
    if (value == showHint_)
        return;
    showHint_ = value;
    ShowHintChanged();
}

void TControl::SetParentShowHint(bool value) {
    if (value == parentShowHint_)
        return;
    parentShowHint_ = value;
    if (value)
        ParentShowHintChanged();
}

void TControl::ParentShowHintChanged() {
    if (parentShowHint_ && parent_) {
        SetShowHint(parent_->ShowHint());
        // Puts back the flag that SetShowHint cleared, so later changes of the parent still
        // arrive.
        parentShowHint_ = true;
    }
}

void TControl::ShowHintChanged() {
    HintControlChanged(this);
}

bool TControl::CanAutoSize(int&, int&) {
    return false;
}

// Bypasses the message queue and WinControlWindowProc, so an exception from a handler reaches the
// caller instead of Application().HandleException.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage m{msg, wParam, lParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& message) {
    if (IsMouseMessage(message.Msg)) {
        HandleMouse(message);
        return;
    }
    if (message.Msg == WM_CONTEXTMENU) {
        WMContextMenu(message);
        return;
    }
    DefaultHandler(message);
}

void TControl::DefaultHandler(TMessage& message) {
    message.Result = 0;
}

// Expects coordinates relative to this control; for a child without a window, RouteMouse has
// already shifted them. Handled messages end with Result 0, others with what DefaultHandler
// leaves.
void TControl::HandleMouse(TMessage& message) {
    const int x = MessageX(message.LParam);
    const int y = MessageY(message.LParam);
    const TShiftState shift = ShiftFromKeys(message.WParam);
    switch (message.Msg) {
    case WM_MOUSEMOVE:
        MouseMove(shift, x, y);
        break;
    case WM_LBUTTONDOWN:
        // Only arms the click; it fires on release, if the pointer is still inside.
        if (style_ & csClickEvents)
            state_ |= csClicked;
        state_ |= csLButtonDown;
        MouseDown(TMouseButton::mbLeft, shift, x, y);
        break;
    // The second press does not set csClicked, so its release gives no second Click. A full
    // double-click runs MouseDown, Click, MouseUp, DblClick, MouseDown with ssDouble, MouseUp.
    case WM_LBUTTONDBLCLK:
        if (style_ & csDoubleClicks)
            DblClick();
        MouseDown(TMouseButton::mbLeft, shift | ssDouble, x, y);
        break;
    case WM_LBUTTONUP: {
        // Read before the flags are cleared; they are cleared before Click so that its handler
        // sees the button as released.
        const bool clicked = (state_ & csClicked) != 0;
        state_ &= ~static_cast<TControlState>(csClicked | csLButtonDown);
        // While the mouse is captured the release may lie anywhere, even at negative coordinates.
        // With width_ 80, x = 79 still clicks and x = 80 does not.
        if (clicked && x >= 0 && y >= 0 && x < width_ && y < height_)
            Click();
        MouseUp(TMouseButton::mbLeft, shift, x, y);
        break;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        MouseDown(TMouseButton::mbRight, shift, x, y);
        break;
    case WM_RBUTTONUP:
        // The context menu follows as WM_CONTEXTMENU, which the window's default handling
        // of this release sends.
        MouseUp(TMouseButton::mbRight, shift, x, y);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        MouseDown(TMouseButton::mbMiddle, shift, x, y);
        break;
    case WM_MBUTTONUP:
        MouseUp(TMouseButton::mbMiddle, shift, x, y);
        break;
    default:
        DefaultHandler(message);
        return;
    }
    message.Result = 0;
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::DoContextPopup(TPoint mousePos, bool& handled) {
    if (OnContextPopup)
        OnContextPopup(this, mousePos, handled);
}

void TControl::Invalidate() {
    if (!parent_ || (!visible_ && !HasState(csDesigning)))
        return;
    // Read once: on another thread the window may go in between, and a null window would
    // invalidate every window on the screen.
    HWND window = parent_->ExistingHandle();
    if (!window)
        return;
    RECT r{left_, top_, left_ + width_, top_ + height_};
    // An opaque control paints all of itself: the parent need not erase under it.
    InvalidateRect(window, &r, (style_ & csOpaque) ? FALSE : TRUE);
}

void TControl::Update() {
    if (parent_)
        parent_->Update();
}

void TControl::Repaint() {
    if ((!visible_ && !HasState(csDesigning)) || !parent_ || !parent_->HandleAllocated())
        return;
    // A control that is not opaque needs its background erased and the controls beneath it drawn
    // first, so it goes through a normal paint of the parent.
    if (!(style_ & csOpaque)) {
        Invalidate();
        Update();
        return;
    }
    TWindowDC dc(parent_->handle_);
    if (!dc.get())
        return;
    // Limits the direct paint to this control's rectangle. PaintControls starts at this control
    // and goes upwards, so siblings lying over it are redrawn just where they overlap it.
    IntersectClipRect(dc.get(), left_, top_, left_ + width_, top_ + height_);
    parent_->PaintControls(dc.get(), this);
}

TForm* GetParentForm(TControl* control) {
    TControl* top = control;
    // Climbs to the control without a parent, which may be the starting control itself. A null
    // control, or a top that is not a TForm, gives null.
    while (top && top->Parent())
        top = top->Parent();
    return dynamic_cast<TForm*>(top);
}

} // namespace vcl
