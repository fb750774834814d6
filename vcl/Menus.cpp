#include "vcl/Menus.h"

#include <algorithm>
#include <cstddef>

#include "vcl/Application.h"
#include "vcl/Controls.h"
#include "vcl/Messages.h"
#include "vcl/SysUtils.h"

namespace vcl {

// ---- TMenuItem ---------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
    Destroying();
    if (parent_)
        parent_->Remove(this);
    while (!items_.empty()) {
        // Out of the list first, so its destructor finds nothing to remove.
        std::unique_ptr<TMenuItem> last = std::move(items_.back());
        items_.pop_back();
        last->parent_ = nullptr;
    }
}

void TMenuItem::SetChecked(bool value) {
    if (value == checked_)
        return;
    checked_ = value;
    if (value && radioItem_)
        TurnSiblingsOff();
}

void TMenuItem::SetRadioItem(bool value) {
    if (value == radioItem_)
        return;
    radioItem_ = value;
    if (checked_ && radioItem_)
        TurnSiblingsOff();
}

void TMenuItem::SetGroupIndex(int value) {
    if (value == groupIndex_)
        return;
    groupIndex_ = value;
    if (checked_ && radioItem_)
        TurnSiblingsOff();
}

void TMenuItem::TurnSiblingsOff() {
    if (!parent_)
        return;
    // Straight to the field: clearing a mark has no side effects to pass on.
    for (const auto& sibling : parent_->items_)
        if (sibling.get() != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_)
            sibling->checked_ = false;
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (!item)
        return;
    if (item->parent_)
        throw EMenuError("Menu inserted twice");
    for (const TMenuItem* p = this; p; p = p->parent_)
        if (p == item)
            throw EMenuError("A menu item cannot contain itself");
    if (index < 0 || index > Count())
        RaiseListIndexError(index);
    items_.emplace(items_.begin() + index, item);
    item->parent_ = this;
    // A group keeps at most one mark: a checked radio item brings its own.
    if (item->checked_ && item->radioItem_)
        item->TurnSiblingsOff();
}

void TMenuItem::Remove(TMenuItem* item) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == item; });
    if (it == items_.end())
        throw EMenuError("Sub-menu is not in menu");
    // The caller (or the item's own destructor) now decides its fate.
    static_cast<void>(it->release());
    items_.erase(it);
    item->parent_ = nullptr;
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count())
        RaiseListIndexError(index);
    return items_[static_cast<std::size_t>(index)].get();
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

void TMenuItem::Click() {
    if (!enabled_)
        return;
    if (autoCheck_)
        SetChecked(!checked_);
    // A copy: the handler may destroy the item, and with it OnClick.
    if (TNotifyEvent handler = OnClick)
        handler(this);
}

// ---- Accelerators ------------------------------------------------------------------------

namespace {

bool IsAlnum(wchar_t c) {
    return IsCharAlphaNumericW(c) != FALSE;
}

// The key an accelerator answers to: letters regardless of case.
wchar_t KeyOf(wchar_t c) {
    wchar_t buffer[1] = {c};
    CharUpperBuffW(buffer, 1);
    return buffer[0];
}

// Where a word starts: after a character that is no letter or digit, or at a capital that
// follows a small letter ("OnTop", "StartUp").
bool IsWordStart(const std::wstring& text, std::size_t i) {
    if (!IsAlnum(text[i]))
        return false;
    if (i == 0 || !IsAlnum(text[i - 1]))
        return true;
    return IsCharUpperW(text[i]) && IsCharLowerW(text[i - 1]);
}

} // namespace

std::vector<std::string> AcceleratedCaptions(const std::vector<std::string>& captions) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::wstring> texts;
    texts.reserve(captions.size());
    for (const std::string& c : captions)
        texts.push_back(Utf8ToWide(c));
    std::vector<std::size_t> chosen(texts.size(), none);
    std::vector<wchar_t> used;

    auto tryPick = [&](std::size_t item, std::size_t pos) {
        const wchar_t key = KeyOf(texts[item][pos]);
        if (std::find(used.begin(), used.end(), key) != used.end())
            return false;
        used.push_back(key);
        chosen[item] = pos;
        return true;
    };
    // Each pass serves every caption still without a letter before the next, looser pass
    // lets any caption take a letter that another might have wanted more.
    enum class Pass { CaptionStart, WordStart, AnyLetter };
    for (Pass pass : {Pass::CaptionStart, Pass::WordStart, Pass::AnyLetter}) {
        for (std::size_t item = 0; item < texts.size(); ++item) {
            const std::wstring& text = texts[item];
            if (chosen[item] != none || captions[item] == cLineCaption)
                continue;
            for (std::size_t pos = 0; pos < text.size(); ++pos) {
                const bool fits = pass == Pass::CaptionStart ? pos == 0 && IsAlnum(text[0])
                                  : pass == Pass::WordStart  ? IsWordStart(text, pos)
                                                             : IsAlnum(text[pos]);
                if (fits && tryPick(item, pos))
                    break;
                if (pass == Pass::CaptionStart)
                    break;
            }
        }
    }

    std::vector<std::string> result;
    result.reserve(texts.size());
    for (std::size_t item = 0; item < texts.size(); ++item) {
        if (captions[item] == cLineCaption) {
            result.push_back(captions[item]);
            continue;
        }
        std::wstring shown;
        const std::wstring& text = texts[item];
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            if (pos == chosen[item])
                shown += L'&';
            shown += text[pos];
            if (text[pos] == L'&')
                shown += L'&';
        }
        result.push_back(WideToUtf8(shown));
    }
    return result;
}

// ---- The Win32 menu ----------------------------------------------------------------------

TMenuHandle BuildPopupMenuHandle(const TMenuItem& parent, std::vector<TMenuItem*>& commands) {
    TMenuHandle menu(CreatePopupMenu());
    if (!menu)
        throw EOutOfResources(Format("Cannot create a menu (error %lu)", GetLastError()));
    std::vector<TMenuItem*> shown;
    std::vector<std::string> captions;
    for (int i = 0; i < parent.Count(); ++i)
        if (TMenuItem* item = parent.Items(i); item->Visible()) {
            shown.push_back(item);
            captions.push_back(item->Caption());
        }
    const std::vector<std::string> texts = AcceleratedCaptions(captions);

    for (std::size_t i = 0; i < shown.size(); ++i) {
        TMenuItem* item = shown[i];
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        std::wstring text;
        TMenuHandle submenu;
        if (item->IsLine()) {
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_SEPARATOR;
        } else {
            commands.push_back(item);
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
            info.fType = item->RadioItem() ? MFT_RADIOCHECK : MFT_STRING;
            info.fState = (item->Checked() ? MFS_CHECKED : 0u) |
                          (item->Enabled() ? 0u : MFS_GRAYED) |
                          (item->Default() ? MFS_DEFAULT : 0u);
            info.wID = static_cast<UINT>(commands.size());
            text = Utf8ToWide(texts[i]);
            info.dwTypeData = text.data();
            info.cch = static_cast<UINT>(text.size());
            if (item->Count() > 0) {
                submenu = BuildPopupMenuHandle(*item, commands);
                info.fMask |= MIIM_SUBMENU;
                info.hSubMenu = submenu.get();
            }
        }
        if (!InsertMenuItemW(menu.get(), static_cast<UINT>(i), TRUE, &info))
            throw EOutOfResources(Format("Cannot add a menu item (error %lu)", GetLastError()));
        // The menu owns its submenu from here on.
        static_cast<void>(submenu.release());
    }
    return menu;
}

// ---- TPopupMenu --------------------------------------------------------------------------

namespace {

bool ContainsItem(const TMenuItem& parent, const TMenuItem* item) {
    for (int i = 0; i < parent.Count(); ++i)
        if (parent.Items(i) == item || ContainsItem(*parent.Items(i), item))
            return true;
    return false;
}

} // namespace

TPopupMenu::TPopupMenu(TComponent* owner)
    : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)),
      alive_(std::make_shared<bool>(true)) {}

TPopupMenu::~TPopupMenu() {
    Destroying();
    *alive_ = false;
}

void TPopupMenu::SetPopupComponent(TComponent* value) {
    if (value == popupComponent_)
        return;
    if (popupComponent_)
        RemoveFreeNotification(popupComponent_);
    popupComponent_ = value;
    if (value)
        FreeNotification(value);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == popupComponent_)
        popupComponent_ = nullptr;
}

HWND TPopupMenu::OwnerWindow() const {
    // The window of the control the menu opens for, which the click has just made the
    // foreground window; else the application's.
    for (auto* c = dynamic_cast<TControl*>(popupComponent_); c; c = c->Parent())
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated())
            return GetAncestor(w->Handle(), GA_ROOT);
    return Application().Handle();
}

void TPopupMenu::Popup(int x, int y) {
    if (TNotifyEvent handler = OnPopup)
        handler(this);
    const std::shared_ptr<bool> alive = alive_;
    if (!*alive)
        return;
    std::vector<TMenuItem*> commands;
    UINT chosen = 0;
    {
        TMenuHandle menu = BuildPopupMenuHandle(*items_, commands);
        HWND owner = OwnerWindow();
        // A popup menu gets the keyboard, and closes on a click elsewhere, only while its
        // owner is the foreground window; and the owner needs a message in its queue after
        // the menu for the next click to be seen at once, hence the null message.
        SetForegroundWindow(owner);
        chosen = static_cast<UINT>(TrackPopupMenuEx(
            menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, owner,
            nullptr));
        PostMessageW(owner, WM_NULL, 0, 0);
    }
    // The menu's loop runs handed-over calls: the menu or the item may be gone by now.
    if (!*alive || chosen == 0 || chosen > commands.size())
        return;
    TMenuItem* item = commands[chosen - 1];
    if (ContainsItem(*items_, item))
        item->Click();
}

// ---- The PopupMenu property of controls ----------------------------------------------------

namespace {

// Where WM_CONTEXTMENU was asked for, on the screen: the keyboard's request (-1, -1) opens
// at the pointer.
POINT ContextMenuPoint(const TMessage& message) {
    POINT p{MessageX(message.LParam), MessageY(message.LParam)};
    if (p.x == -1 && p.y == -1)
        GetCursorPos(&p);
    return p;
}

// The screen position of a control's client origin.
POINT ClientOrigin(TControl* control) {
    POINT p{0, 0};
    for (TControl* c = control; c; c = c->Parent()) {
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) {
            ClientToScreen(w->Handle(), &p);
            return p;
        }
        p.x += c->Left();
        p.y += c->Top();
    }
    return p;
}

} // namespace

void TControl::SetPopupMenu(TPopupMenu* value) {
    if (value == popupMenu_)
        return;
    if (popupMenu_)
        RemoveFreeNotification(popupMenu_);
    popupMenu_ = value;
    if (value)
        FreeNotification(value);
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == popupMenu_)
        popupMenu_ = nullptr;
}

void TControl::WMContextMenu(TMessage& message) {
    message.Result = 0;
    const POINT screen = ContextMenuPoint(message);
    const POINT origin = ClientOrigin(this);
    bool handled = false;
    DoContextPopup(TPoint{screen.x - origin.x, screen.y - origin.y}, handled);
    if (handled) {
        message.Result = 1;
        return;
    }
    if (TPopupMenu* menu = popupMenu_) {
        message.Result = 1;
        menu->SetPopupComponent(this);
        // The chosen item's handler may destroy this control: nothing of it is used after.
        menu->Popup(screen.x, screen.y);
    }
}

void TWinControl::WMContextMenu(TMessage& message) {
    message.Result = 0;
    const POINT screen = ContextMenuPoint(message);
    if (HandleAllocated()) {
        POINT p = screen;
        ScreenToClient(Handle(), &p);
        RECT client;
        GetClientRect(Handle(), &client);
        // On the frame the system's own menu answers.
        if (!PtInRect(&client, p)) {
            DefaultHandler(message);
            return;
        }
        if (TControl* child = ControlAtPos(TPoint{p.x, p.y})) {
            TMessage m{WM_CONTEXTMENU, message.WParam, PointToLParam(screen.x, screen.y), 0};
            child->WndProc(m);
            // Taken: the menu's handler may have destroyed this window by now.
            if (m.Result != 0) {
                message.Result = m.Result;
                return;
            }
        }
    }
    TControl::WMContextMenu(message);
    if (message.Result == 0)
        DefaultHandler(message);
}

} // namespace vcl
