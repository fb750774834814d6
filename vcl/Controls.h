// Controls: TControl (position, size, colour, visibility, parent), the non-windowed
// TGraphicControl that its windowed parent paints in z-order, and TWinControl, one window
// class per C++ class, its messages dispatched to virtual handlers.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Colors.h"
#include "vcl/Components.h"
#include "vcl/Messages.h"
#include "vcl/Types.h"

namespace vcl {

class TCanvas;
class TWinControl;
namespace detail {
template <class T>
class TWindowBinding;
} // namespace detail
class TForm;
class TPopupMenu;

enum TControlStyleFlag : std::uint32_t {
    csAcceptsControls = 1u << 0,
    csCaptureMouse = 1u << 1, // keeps the mouse while a button is down
    csClickEvents = 1u << 2,
    csOpaque = 1u << 3, // paints its whole rectangle: the parent need not paint under it
    csDoubleClicks = 1u << 4,
    csReplicatable = 1u << 5, // may be painted as a replica (into another control's picture)
};
using TControlStyle = std::uint32_t;

enum TControlStateFlag : std::uint32_t {
    csLButtonDown = 1u << 0,
    csClicked = 1u << 1,
    csCreating = 1u << 2,
    csPaintCopy = 1u << 3, // being painted as part of another control's picture
};
using TControlState = std::uint32_t;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag : std::uint32_t {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
};
using TShiftState = std::uint32_t;

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TContextPopupEvent = std::function<void(TObject* sender, TPoint mousePos, bool& handled)>;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
    void SetTop(int value) { SetBounds(left_, value, width_, height_); }
    void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
    void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
    virtual void SetBounds(int left, int top, int width, int height);
    // The rectangle in the parent's client coordinates.
    TRect BoundsRect() const { return Rect(left_, top_, left_ + width_, top_ + height_); }
    virtual int ClientWidth() const { return width_; }
    virtual int ClientHeight() const { return height_; }
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }

    TColor Color() const { return color_; }
    void SetColor(TColor value);
    // With parent colour on, the control takes its colour from its parent, now and later.
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign value) { align_ = value; }

    // The menu a right-click on the control opens at the pointer; cleared when the menu is
    // destroyed.
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* value);

    // The hint text (UTF-8) the application shows while the pointer rests on the control.
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);
    // Setting the switch makes it the control's own: parent show-hint goes off.
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);
    // With parent show-hint on, the switch follows the parent's, now and later.
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool value);

    TControlStyle ControlStyle() const { return style_; }
    void SetControlStyle(TControlStyle value) { style_ = value; }
    TControlState ControlState() const { return state_; }
    void SetControlState(TControlState value) { state_ = value; }
    bool HasControlState(TControlStateFlag flag) const { return (state_ & flag) != 0; }
    void IncludeControlState(TControlStateFlag flag) { state_ |= flag; }
    void ExcludeControlState(TControlStateFlag flag) {
        state_ &= ~static_cast<TControlState>(flag);
    }

    // Sends a message straight to the control's handlers, on the calling thread.
    LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);
    // The message dispatcher: turns messages into the virtual handlers below.
    virtual void WndProc(TMessage& message);
    // What happens to a message nobody handled: nothing for a non-windowed control.
    virtual void DefaultHandler(TMessage& message);

    // Marks the control's rectangle for the parent's next paint.
    virtual void Invalidate();
    // Paints what is marked invalid in the parent window, now.
    virtual void Update();
    // Paints the control at once: an opaque one straight into a DC of its parent window,
    // any other by invalidating and updating.
    virtual void Repaint();

    // The palette the control's picture needs, or none.
    virtual HPALETTE GetPalette() { return nullptr; }
    // The auto-size step: the base does nothing.
    virtual void AdjustSize() {}
    // Asks which size auto-size would give; false when it would not change it.
    virtual bool CanAutoSize(int& newWidth, int& newHeight);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TContextPopupEvent OnContextPopup;

protected:
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    // Right-click or the menu key; the base runs OnContextPopup.
    virtual void DoContextPopup(TPoint mousePos, bool& handled);
    // WM_CONTEXTMENU (screen position, or -1, -1 for the keyboard: then the pointer's):
    // DoContextPopup with the position in the control, then, unless handled, the popup
    // menu. Result 1 when either took it.
    virtual void WMContextMenu(TMessage& message);
    void Notification(TComponent* component, TOperation operation) override;
    // The parent's colour changed; a control with parent colour on follows it.
    virtual void ParentColorChanged();
    virtual void ColorChanged() { Invalidate(); }
    // The parent's hint switch changed; a control with parent show-hint on follows it.
    virtual void ParentShowHintChanged();
    virtual void ShowHintChanged();

private:
    friend class TWinControl;
    void HandleMouse(TMessage& message);

    TWinControl* parent_ = nullptr;
    TPopupMenu* popupMenu_ = nullptr;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    TColor color_ = clWindow;
    bool parentColor_ = false;
    bool visible_ = true;
    bool enabled_ = true;
    bool autoSize_ = false;
    TAlign align_ = TAlign::alNone;
    std::string hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    TControlStyle style_ = csCaptureMouse | csClickEvents | csDoubleClicks;
    TControlState state_ = 0;
};

// A control without a window of its own: its parent paints it, in z-order, through its
// WM_PAINT handling with the canvas attached to the parent's DC.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    const char* ClassName() const override { return "TGraphicControl"; }

    // Attached to a DC only while the control paints.
    TCanvas& Canvas() { return *canvas_; }

    void WndProc(TMessage& message) override;

protected:
    // Draws the control onto Canvas(); the base draws nothing.
    virtual void Paint() {}
    // WM_PAINT with a DC: lock the canvas, attach it, Paint, detach, unlock.
    virtual void WMPaint(TMessage& message);

private:
    std::unique_ptr<TCanvas> canvas_;
};

// Parameters of the window a TWinControl creates; a subclass changes them in CreateParams.
struct TCreateParams {
    std::wstring Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    HWND WndParent = nullptr;
    void* Param = nullptr;
    WNDCLASSEXW WindowClass{};
    std::wstring WinClassName;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    // The window, created on first request (the parent's first). A window belongs to the
    // thread that makes it: only the main thread asks for it here.
    HWND Handle();
    bool HandleAllocated() const { return handle_.load() != nullptr; }
    // The window if it exists, never making it. Other threads read it once: the main thread
    // may destroy it at any moment.
    HWND ExistingHandle() const { return handle_.load(); }
    void HandleNeeded() { Handle(); }
    void DestroyHandle();

    // Child controls: the non-windowed ones first, bottom to top, then the windowed ones.
    int ControlCount() const;
    TControl* Controls(int index) const;
    // The topmost visible, enabled non-windowed child at a point of the client area.
    TControl* ControlAtPos(TPoint pos) const;
    // Moves a non-windowed child to the top (or bottom) of the z-order.
    void BringToFront(TControl* control);
    void SendToBack(TControl* control);

    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientWidth(int value);
    void SetClientHeight(int value);
    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool value) override;
    void SetParent(TWinControl* parent) override;

    void WndProc(TMessage& message) override;
    void DefaultHandler(TMessage& message) override;
    void Invalidate() override;
    void Update() override;
    void Repaint() override;

    // The window's own content, without the child controls (the base leaves it to the
    // default window procedure).
    virtual void PaintWindow(HDC dc);
    // Paints the non-windowed children into dc, from first (or the bottom one) upwards,
    // each with the DC's origin on the child and clipped to it.
    void PaintControls(HDC dc, TControl* first);
    // Realises the palettes of the children in a DC of the window, repainting those whose
    // colours changed. True when any child had a palette.
    bool RealizeControlPalettes(bool foreground);

protected:
    virtual void CreateParams(TCreateParams& params);
    virtual void CreateWnd();
    // Runs right after the window exists.
    virtual void HandleCreated() {}
    virtual void WMPaint(TMessage& message);
    virtual void WMEraseBkgnd(TMessage& message);
    // Offers WM_CONTEXTMENU to the topmost non-windowed child under the point first, then
    // to the window control itself, then to the default handling (which passes it on to
    // the parent window).
    void WMContextMenu(TMessage& message) override;
    // The window's own paint: PaintWindow with the opaque children left out, then the
    // children.
    void PaintHandler(HDC dc);
    void ColorChanged() override;
    void ShowHintChanged() override;

private:
    friend class TControl;
    template <class T>
    friend class detail::TWindowBinding;
    void WindowBound(HWND hwnd) { handle_ = hwnd; }
    TObject* MessageSender() { return this; }
    LRESULT WindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void RouteMouse(TMessage& message);
    void UpdateBoundsFromWindow();
    void ExcludeOpaqueChildren(HDC dc) const;

    std::atomic<HWND> handle_{nullptr};
    std::vector<TControl*> controls_;    // non-windowed children, z-order, not owned
    std::vector<TControl*> winControls_; // windowed children, not owned
    TControl* mouseControl_ = nullptr;   // the child holding the mouse while a button is down
};

// The control that made a window (one of this process's TWinControl windows), or none.
TWinControl* FindControl(HWND hwnd);

// The form (top-level) a control sits on: the last windowed parent of its chain, when that
// is a form.
TForm* GetParentForm(TControl* control);

} // namespace vcl
