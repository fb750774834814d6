// Menus: TMenuItem (captions, check marks, radio groups, auto-check, submenus) and
// TPopupMenu, which shows its items as a real Win32 popup menu at a screen point and runs
// the chosen item's Click on the main thread once the menu has closed.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vcl/Components.h"
#include "vcl/Handles.h"
#include "vcl/SysUtils.h"

namespace vcl {

class EMenuError : public Exception {
public:
    using Exception::Exception;
};

// The caption that makes an item a separator line.
inline constexpr const char* cLineCaption = "-";

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    // Leaves its parent item and destroys its own subitems.
    ~TMenuItem() override;
    const char* ClassName() const override { return "TMenuItem"; }

    // UTF-8, without accelerator marks: the menu chooses those when it opens.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value) { caption_ = value; }
    bool IsLine() const { return caption_ == cLineCaption; }

    bool Checked() const { return checked_; }
    // Checking a radio item clears every other radio item of its group in the same submenu.
    void SetChecked(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    // The default item is drawn in bold.
    bool Default() const { return default_; }
    void SetDefault(bool value) { default_ = value; }
    // A radio item's check mark is drawn as a dot.
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool value);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    // A click first inverts the item's own check mark, then runs OnClick.
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool value) { autoCheck_ = value; }
    // Hidden items are left out of the menu when it opens.
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }

    // Subitems. Add and Insert hand the item over: it is destroyed with this one unless it
    // is removed first (its owner may still destroy it earlier; it then leaves this list).
    // EMenuError when the item already has a parent or would contain this one.
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Takes the item out of the list without destroying it; EMenuError when it is not here.
    void Remove(TMenuItem* item);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const;
    int IndexOf(const TMenuItem* item) const;
    TMenuItem* Parent() const { return parent_; }

    // What choosing the item does: nothing when disabled; otherwise the auto-check, then
    // OnClick.
    virtual void Click();

    TNotifyEvent OnClick;

private:
    void TurnSiblingsOff();

    std::string caption_;
    bool checked_ = false;
    bool enabled_ = true;
    bool default_ = false;
    bool radioItem_ = false;
    int groupIndex_ = 0;
    bool autoCheck_ = false;
    bool visible_ = true;
    TMenuItem* parent_ = nullptr;
    std::vector<std::unique_ptr<TMenuItem>> items_; // see Add
};

// The captions of one submenu as the menu shows them: each '&' doubled, and an accelerator
// mark '&' put before one letter or digit of each caption, distinct (regardless of case)
// within the list. Word starts are preferred (the caption's start first, then the start of
// each later word or capitalised part); a caption for which no letter is free gets none;
// separators ("-") stay as they are.
std::vector<std::string> AcceleratedCaptions(const std::vector<std::string>& captions);

// An HMENU owned for a scope: DestroyMenu (submenus included) at the end.
struct TDestroyMenu {
    void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using TMenuHandle = THandle<HMENU, TDestroyMenu>;

// The Win32 popup menu of an item's visible subitems as they stand now, with their
// accelerators; submenus for items that have subitems. Each item's command number is its
// position in commands plus one (commands is filled here). Fails with EOutOfResources when
// the system refuses a menu.
TMenuHandle BuildPopupMenuHandle(const TMenuItem& parent, std::vector<TMenuItem*>& commands);

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    const char* ClassName() const override { return "TPopupMenu"; }

    // The root item: its subitems are the menu.
    TMenuItem* Items() const { return items_.get(); }

    // The component the menu was last opened for (a control sets itself before it opens
    // the menu); cleared when that component is destroyed.
    TComponent* PopupComponent() const { return popupComponent_; }
    void SetPopupComponent(TComponent* value);

    // Main thread only. Runs OnPopup, builds the menu, and shows it with its top-left corner
    // at the screen point (x, y) until the user chooses an item (with either mouse button or
    // the keyboard) or closes it; then, with the menu gone, runs the chosen item's Click.
    // Returns after that Click.
    void Popup(int x, int y);

    TNotifyEvent OnPopup;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    // The main-thread window that owns the menu while it is open.
    HWND OwnerWindow() const;

    std::unique_ptr<TMenuItem> items_;
    TComponent* popupComponent_ = nullptr;
    // Cleared by the destructor: an open menu's loop may run code that destroys the menu.
    std::shared_ptr<bool> alive_;
};

} // namespace vcl
