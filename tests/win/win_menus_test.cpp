// Popup menus: the items' check-mark rules (radio groups, auto-check), ownership and the
// links between a control and its menu, the accelerators the menu chooses, the Win32 menu it
// builds, and real popups on the display chosen with real keyboard and mouse input.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/ControlsTestUtil.h"
#include "vcl/Application.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/Threads.h"
#include "vcl/SysUtils.h"

using namespace vcl;
using testutil::PumpUntil;

namespace {

// Builds small menu trees and checks them on three levels: the item objects, the Win32 menu made
// from them, and popups opened on the display. AddItem makes an item without an owner and hands it
// to its parent, and Marks turns the checked items into one string, so a comparison covers the
// entire tree. Popup blocks the main thread in the menu's loop; a MenuUser must therefore be
// running beforehand, and its thread sends the input and watches the menu windows. Handlers write
// to a log, which fixes the order of events, and the tests read the thread's results after Join.
TMenuItem* AddItem(TMenuItem* parent, const std::string& caption, bool radio = false, int group = 0,
                   bool autoCheck = false) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(caption);
    item->SetRadioItem(radio);
    item->SetGroupIndex(group);
    item->SetAutoCheck(autoCheck);
    parent->Add(item);
    return item;
}

// The checked items of a menu tree, by caption, in display order.
std::string Marks(const TMenuItem& parent) {
    std::string s;
    for (int i = 0; i < parent.Count(); ++i) {
        const TMenuItem* item = parent.Items(i);
        if (item->Checked())
            s += (s.empty() ? "" : " ") + item->Caption();
        // A submenu's marks follow its own item's, as in "s1 plain g2a t1 top", where s1 to g2a
        // lie under Skins. The empty test keeps submenus without marks from adding stray spaces.
        const std::string inner = Marks(*item);
        if (!inner.empty())
            s += (s.empty() ? "" : " ") + inner;
    }
    return s;
}

// ---- Check marks ---------------------------------------------------------------------------

// Two submenus with radio group 1 each; the first also has group 2 and a plain item of
// group 1, and the root a radio item of group 1 of its own.
struct RadioTree {
    RadioTree() {
        TMenuItem* root = menu.Items();
        skins = AddItem(root, "Skins");
        s1 = AddItem(skins, "s1", true, 1);
        s2 = AddItem(skins, "s2", true, 1);
        s3 = AddItem(skins, "s3", true, 1);
        plain = AddItem(skins, "plain", false, 1);
        g2a = AddItem(skins, "g2a", true, 2);
        g2b = AddItem(skins, "g2b", true, 2);
        steps = AddItem(root, "Steps");
        t1 = AddItem(steps, "t1", true, 1);
        t2 = AddItem(steps, "t2", true, 1);
        top = AddItem(root, "top", true, 1);
        // Marks are set after the tree is complete, so no insertion has cleared one. One item per
        // radio group is checked; plain comes last, with the group number of s1, and must leave s1
        // alone.
        for (TMenuItem* item : {s1, g2a, t1, top, plain})
            item->SetChecked(true);
    }

    TPopupMenu menu{nullptr};
    TMenuItem *skins, *s1, *s2, *s3, *plain, *g2a, *g2b, *steps, *t1, *t2, *top;
};

TEST(RadioItems, CheckingOneClearsOnlyItsGroupInItsSubmenu) {
    ASSERT_EQ(Marks(*RadioTree().menu.Items()), "s1 plain g2a t1 top");
    struct Case {
        const char* name;
        std::function<void(RadioTree&)> act;
        const char* marks;
    };
    // Each expected string lists the marks of the full tree, so a change in the wrong group shows
    // as well. Giving s1 group 2, for example, clears g2a, while s1 keeps its mark and plain and
    // t1 stay.
    const std::vector<Case> cases = {
        {"same group, same submenu", [](RadioTree& m) { m.s3->SetChecked(true); },
         "s3 plain g2a t1 top"},
        {"second group of the submenu", [](RadioTree& m) { m.g2b->SetChecked(true); },
         "s1 plain g2b t1 top"},
        {"other submenu", [](RadioTree& m) { m.t2->SetChecked(true); }, "s1 plain g2a t2 top"},
        {"clearing changes no other", [](RadioTree& m) { m.s1->SetChecked(false); },
         "plain g2a t1 top"},
        {"a plain item of the group is no radio item",
         [](RadioTree& m) { m.plain->SetChecked(false); }, "s1 g2a t1 top"},
        {"checking again keeps the rest", [](RadioTree& m) { m.s1->SetChecked(true); },
         "s1 plain g2a t1 top"},
        {"a checked item becoming a radio item", [](RadioTree& m) { m.plain->SetRadioItem(true); },
         "plain g2a t1 top"},
        {"a checked radio item moving to another group",
         [](RadioTree& m) { m.s1->SetGroupIndex(2); }, "s1 plain t1 top"},
        {"a checked radio item inserted",
         [](RadioTree& m) {
             auto* extra = new TMenuItem(nullptr);
             extra->SetCaption("extra");
             extra->SetRadioItem(true);
             extra->SetGroupIndex(1);
             // Checked while it has no parent and so no siblings to clear; the insertion has to do
             // that, clearing t1 but not top, which has the same group number in the root.
             extra->SetChecked(true);
             m.steps->Insert(0, extra);
         },
         "s1 plain g2a extra top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RadioTree tree;
        c.act(tree);
        EXPECT_EQ(Marks(*tree.menu.Items()), c.marks);
    }
}

struct ClickCase {
    const char* name;
    bool radio;
    bool autoCheck;
    bool enabled;
    bool checkedBefore;
    bool checkedAfter;
    bool handlerRuns;
    const char* groupMarksAfter; // the item is "x", its radio sibling "y" (checked at start
                                 // unless x is)
};

TEST(MenuItemClick, AutoCheckInvertsTheMarkBeforeTheHandlerRuns) {
    // With auto-check the mark is inverted even for a radio item: x checked before ends unchecked,
    // y is not checked in its place, and Marks is empty. The plain item x shares y's group number
    // but clears nothing, hence "y x".
    const std::vector<ClickCase> cases = {
        {"auto-check radio, unchecked", true, true, true, false, true, true, "x"},
        {"auto-check radio, already checked", true, true, true, true, false, true, ""},
        {"auto-check plain, unchecked", false, true, true, false, true, true, "y x"},
        {"auto-check plain, checked", false, true, true, true, false, true, ""},
        {"radio without auto-check", true, false, true, false, false, true, "y"},
        {"plain without auto-check", false, false, true, true, true, true, "x"},
        {"disabled auto-check", true, true, false, false, false, false, "y"},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPopupMenu menu(nullptr);
        TMenuItem* y = AddItem(menu.Items(), "y", true, 1);
        TMenuItem* x = AddItem(menu.Items(), "x", c.radio, 1, c.autoCheck);
        if (c.checkedBefore)
            x->SetChecked(true);
        else
            y->SetChecked(true);
        x->SetEnabled(c.enabled);
        bool ran = false;
        // Starts as the opposite of the expected state, so the comparison below fails unless the
        // handler really read the mark.
        bool seen = !c.checkedAfter;
        x->OnClick = [&](TObject* sender) {
            ran = true;
            seen = static_cast<TMenuItem*>(sender)->Checked();
        };
        x->Click();
        EXPECT_EQ(ran, c.handlerRuns);
        if (c.handlerRuns) {
            EXPECT_EQ(seen, c.checkedAfter); // the handler sees the new state
        }
        EXPECT_EQ(x->Checked(), c.checkedAfter);
        EXPECT_EQ(Marks(*menu.Items()), c.groupMarksAfter);
    }
}

TEST(MenuItemClick, AHandlerMayDestroyItsItem) {
    TPopupMenu menu(nullptr);
    TMenuItem* item = AddItem(menu.Items(), "Exit");
    std::string token = "still here";
    // token is captured by value and so lives inside the handler object; deleting the item
    // destroys the copy stored in OnClick while the handler is still running.
    item->OnClick = [&menu, token](TObject* sender) {
        delete static_cast<TMenuItem*>(sender);
        // The running handler is a copy: its captures outlive the item.
        EXPECT_EQ(token, "still here");
        EXPECT_EQ(menu.Items()->Count(), 0);
    };
    item->Click();
    EXPECT_EQ(menu.Items()->Count(), 0);
}

// ---- Ownership and links ---------------------------------------------------------------------

TEST(MenuOwnership, ItemsLeaveTheirParentAndParentsDestroyTheirItems) {
    // form owns the menu and the three items, while the menu tree holds the same items as
    // children. Each deletion therefore has to take the component out of both lists, or the other
    // one would delete it again.
    TComponent form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* sub = new TMenuItem(&form);
    menu->Items()->Add(sub);
    auto* a = new TMenuItem(&form);
    auto* b = new TMenuItem(&form);
    sub->Add(a);
    sub->Add(b);
    EXPECT_EQ(sub->Parent(), menu->Items());
    EXPECT_EQ(a->Parent(), sub);
    EXPECT_EQ(sub->IndexOf(b), 1);

    delete a; // by its owner, say: it leaves the submenu
    ASSERT_EQ(sub->Count(), 1);
    EXPECT_EQ(sub->Items(0), b);
    EXPECT_THROW(sub->Items(1), EListError);

    EXPECT_THROW(menu->Items()->Add(b), EMenuError); // already in a menu
    EXPECT_THROW(b->Add(sub), EMenuError);           // would contain itself
    EXPECT_EQ(sub->Count(), 1);

    // The menu takes its items along; they leave the owner's list as they go.
    const int before = form.ComponentCount();
    delete menu;
    EXPECT_EQ(form.ComponentCount(), before - 3);
}

TEST(MenuOwnership, AControlForgetsADestroyedMenuAndTheMenuADestroyedControl) {
    TComponent form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* control = new TGraphicControl(&form);
    auto* other = new TGraphicControl(&form);
    control->SetPopupMenu(menu);
    other->SetPopupMenu(menu);
    // control is now tied to menu in two ways, as a user of it and as its PopupComponent.
    menu->SetPopupComponent(control);

    // Dropping one relation keeps the other between the same pair.
    control->SetPopupMenu(nullptr);
    // Had clearing the first tie ended the destruction notices between the two, PopupComponent
    // would dangle after this.
    delete control;
    EXPECT_EQ(menu->PopupComponent(), nullptr);

    delete menu;
    EXPECT_EQ(other->PopupMenu(), nullptr);
}

// ---- Accelerators --------------------------------------------------------------------------

// The caption as the user reads it (accelerator mark out, doubled '&' single again) and the
// key its mark gives, upper case (0 for none).
std::string Displayed(const std::string& text, wchar_t* key) {
    // Works on UTF-16 because a letter such as U with umlaut is two bytes in UTF-8, and the key
    // after the mark would be half a letter.
    const std::wstring wide = Utf8ToWide(text);
    std::wstring out;
    *key = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // The doubled '&' has to be tested first, or its first half would count as a mark for the
        // key '&'. A lone '&' at the very end marks nothing and falls through to the last branch
        // as text.
        if (wide[i] == L'&' && i + 1 < wide.size() && wide[i + 1] == L'&') {
            out += L'&';
            ++i;
        } else if (wide[i] == L'&' && i + 1 < wide.size()) {
            EXPECT_EQ(*key, 0) << "two marks in " << text;
            wchar_t k[1] = {wide[i + 1]};
            CharUpperBuffW(k, 1);
            *key = k[0];
        } else {
            out += wide[i];
        }
    }
    return WideToUtf8(out);
}

struct AcceleratorCase {
    const char* name;
    std::vector<std::string> captions;
    std::vector<std::string> expected;
};

TEST(Accelerators, DistinctWithinEachSubmenuAndPreferWordStarts) {
    // Worked examples of the choice: in "StartUp" the S is taken by Skins, and the capital U
    // inside the word is preferred to the free r. "Christmas Tree 2" finds C taken and moves on to
    // the T; from the third caption on both are gone and the digit gets the mark.
    const std::vector<AcceleratorCase> cases = {
        {"main menu",
         {"About...", "Download", "Skins", "-", "Transparent", "OnTop",
          "Hide for full-screen programs", "StartUp", "Add Xmas tree", "-", "Exit"},
         {"&About...", "&Download", "&Skins", "-", "&Transparent", "&OnTop",
          "&Hide for full-screen programs", "Start&Up", "Add &Xmas tree", "-", "&Exit"}},
        {"transparency steps",
         {"0%", "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%"},
         {"&0%", "&10%", "&20%", "&30%", "&40%", "&50%", "&60%", "&70%", "&80%", "&90%"}},
        {"skins",
         {"Christmas Tree 1", "Christmas Tree 2", "Christmas Tree 3", "Christmas Tree 4",
          "Christmas Tree 5", "Christmas Tree 6", "Christmas Tree 7", "Christmas Tree 8"},
         {"&Christmas Tree 1", "Christmas &Tree 2", "Christmas Tree &3", "Christmas Tree &4",
          "Christmas Tree &5", "Christmas Tree &6", "Christmas Tree &7", "Christmas Tree &8"}},
        {"download submenu",
         {"                      >>> Software <<<", "-", "Tockmere",
          "Tockmere: notes pinned to your desktop"},
         {"                      >>> &Software <<<", "-", "&Tockmere",
          "Tockmere: &notes pinned to your desktop"}},
        {"ampersands are doubled", {"Salt & Pepper", "Save"}, {"&Salt && Pepper", "S&ave"}},
        {"a caption's start wins over another's later word",
         {"About", "Add Xmas tree", "Xmas"},
         {"&About", "Add Xmas &tree", "&Xmas"}},
        {"no free letter, no mark", {"A", "a", "Ab"}, {"&A", "a", "A&b"}},
        {"non-ASCII letters, regardless of case",
         {"\xC3\x9C"
          "ber",
          "\xC3\xBC"
          "ber",
          "\xC3\x84hre"},
         {"&\xC3\x9C"
          "ber",
          "\xC3\xBC&ber", "&\xC3\x84hre"}},
    };
    for (const AcceleratorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = AcceleratedCaptions(c.captions);
        EXPECT_EQ(got, c.expected);
        // The loop indexes captions by got's size, so unequal lengths must stop here.
        ASSERT_EQ(got.size(), c.captions.size());
        // Whatever the choice: the captions read the same, and no key is used twice.
        std::wstring keys;
        for (std::size_t i = 0; i < got.size(); ++i) {
            wchar_t key = 0;
            // Taking the marks out again must give the input back: "&Salt && Pepper" reads as
            // "Salt & Pepper".
            EXPECT_EQ(Displayed(got[i], &key), c.captions[i]);
            if (key != 0) {
                EXPECT_EQ(keys.find(key), std::wstring::npos) << got[i];
                keys += key;
            }
        }
    }
}

// ---- The Win32 menu ------------------------------------------------------------------------

struct ShownItem {
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    std::wstring text;
};

// Reads one item by position, not by command number, so separators and submenu entries can be
// asked for too.
ShownItem ItemAt(HMENU menu, UINT index) {
    ShownItem r;
    // Zeroed, so an item without a string yields empty text and the last element stays a
    // terminator.
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    EXPECT_TRUE(GetMenuItemInfoW(menu, index, TRUE, &info)) << index;
    r.type = info.fType;
    r.state = info.fState;
    r.id = info.wID;
    r.submenu = info.hSubMenu;
    r.text = text;
    return r;
}

TEST(MenuHandle, ItemSettingsBecomeTheWin32MenuItems) {
    TPopupMenu menu(nullptr);
    TMenuItem* root = menu.Items();
    TMenuItem* about = AddItem(root, "About...");
    about->SetDefault(true);
    TMenuItem* download = AddItem(root, "Download");
    TMenuItem* heading = AddItem(download, "                      >>> Software <<<");
    heading->SetEnabled(false);
    AddItem(download, "-");
    AddItem(download, "Tockmere");
    AddItem(root, "-");
    // Leaves no gap in the Win32 menu: Transparent is the fifth item added to root but sits at
    // position 3 of the built menu, with positions counted from 0.
    TMenuItem* hidden = AddItem(root, "Hidden");
    hidden->SetVisible(false);
    TMenuItem* transparent = AddItem(root, "Transparent");
    AddItem(transparent, "0%", true, 1, true);
    TMenuItem* ten = AddItem(transparent, "10%", true, 1, true);
    ten->SetChecked(true);
    TMenuItem* onTop = AddItem(root, "OnTop", false, 0, true);
    onTop->SetChecked(true);

    // Filled by the builder: command number n belongs to commands[n - 1]. That keeps 0 free, which
    // TrackPopupMenu can return to mean that nothing was chosen.
    std::vector<TMenuItem*> commands;
    TMenuHandle handle = BuildPopupMenuHandle(*root, commands);
    ASSERT_TRUE(handle);
    HMENU m = handle.get();
    ASSERT_EQ(GetMenuItemCount(m), 5); // the hidden item is left out

    const ShownItem a = ItemAt(m, 0);
    EXPECT_EQ(a.text, L"&About...");
    EXPECT_EQ(a.type, static_cast<UINT>(MFT_STRING));
    EXPECT_EQ(a.state, static_cast<UINT>(MFS_DEFAULT));
    // With id 0 the subtraction on the next line would wrap round to the largest UINT.
    ASSERT_GE(a.id, 1u);
    EXPECT_EQ(commands.at(a.id - 1), about);

    const ShownItem d = ItemAt(m, 1);
    EXPECT_EQ(d.text, L"&Download");
    ASSERT_NE(d.submenu, nullptr);
    ASSERT_EQ(GetMenuItemCount(d.submenu), 3);
    const ShownItem h = ItemAt(d.submenu, 0);
    EXPECT_EQ(h.text, L"                      >>> &Software <<<");
    // MFS_GRAYED consists of two bits, so the masked value has to equal it; a nonzero result alone
    // could be one of them.
    EXPECT_EQ(h.state & MFS_GRAYED, static_cast<UINT>(MFS_GRAYED));
    EXPECT_EQ(commands.at(h.id - 1), heading);
    EXPECT_EQ(ItemAt(d.submenu, 1).type & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR));
    EXPECT_EQ(ItemAt(d.submenu, 2).text, L"&Tockmere");

    EXPECT_EQ(ItemAt(m, 2).type & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR));

    const ShownItem t = ItemAt(m, 3);
    EXPECT_EQ(t.text, L"&Transparent");
    ASSERT_NE(t.submenu, nullptr);
    const ShownItem zero = ItemAt(t.submenu, 0);
    const ShownItem tenShown = ItemAt(t.submenu, 1);
    // The dot is part of the item's type and the check part of its state, so an unchecked radio
    // item already has MFT_RADIOCHECK.
    EXPECT_EQ(zero.type & MFT_RADIOCHECK, static_cast<UINT>(MFT_RADIOCHECK));
    EXPECT_EQ(zero.state & MFS_CHECKED, 0u);
    EXPECT_EQ(tenShown.type & MFT_RADIOCHECK, static_cast<UINT>(MFT_RADIOCHECK));
    EXPECT_EQ(tenShown.state, static_cast<UINT>(MFS_CHECKED));
    EXPECT_EQ(tenShown.text, L"&10%");
    EXPECT_EQ(commands.at(tenShown.id - 1), ten);

    const ShownItem o = ItemAt(m, 4);
    EXPECT_EQ(o.type, static_cast<UINT>(MFT_STRING)); // a plain check mark, no dot
    EXPECT_EQ(o.state, static_cast<UINT>(MFS_CHECKED));
    EXPECT_EQ(commands.at(o.id - 1), onTop);

    // Every command number names one item.
    for (std::size_t i = 0; i < commands.size(); ++i)
        for (std::size_t j = i + 1; j < commands.size(); ++j)
            EXPECT_NE(commands[i], commands[j]);
    // The items' own captions keep no marks.
    EXPECT_EQ(about->Caption(), "About...");
}

// ---- Real popups and real input ------------------------------------------------------------

BOOL CALLBACK FindMenuWindowsProc(HWND hwnd, LPARAM param) {
    // "#32768" is the system's window class for menus. Hidden ones are skipped, so a window counts
    // as an open menu just while it is visible.
    if (testutil::ClassNameOf(hwnd) == L"#32768" && IsWindowVisible(hwnd))
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

// The open menu windows of a thread (a submenu adds one).
std::vector<HWND> MenuWindowsOf(DWORD thread) {
    std::vector<HWND> found;
    EnumThreadWindows(thread, FindMenuWindowsProc, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Polls every 10 ms and handles no messages meanwhile, so it suits conditions that do not depend
// on the calling thread's own message loop; PumpUntil serves those. The condition is tested before
// the clock, so even a timeout of 0 gives it one try.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(10);
    }
    return true;
}

void SendKey(WORD vk) {
    INPUT in[2] = {};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki.wVk = vk;
    in[1] = in[0];
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // Both events go in one SendInput call, so no other input can come between press and release.
    SendInput(2, in, sizeof(INPUT));
}

// Moves the pointer to a screen point with real input and waits until it is there.
bool MovePointer(POINT p) {
    // Absolute coordinates divide the primary screen into 65536 steps, and rounding up makes the
    // way back hit the same pixel. With w = 1920 and p.x = 100 this gives 3414, and 3414 * 1920 /
    // 65536 is 100; rounding down would give 3413 and land on 99.
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>((p.x * 65536 + w - 1) / w);
    in.mi.dy = static_cast<LONG>((p.y * 65536 + h - 1) / h);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof(INPUT));
    return WaitFor([&] {
        POINT now;
        return GetCursorPos(&now) && now.x == p.x && now.y == p.y;
    });
}

void ClickButton(bool right) {
    INPUT in[2] = {};
    in[0].type = INPUT_MOUSE;
    in[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
}

// Plays the user on its own thread while the main thread sits in the menu's loop: waits for
// the menu to open, notes where it is, acts, and waits for it to close. A menu left open
// after a failed step is cancelled, so the test ends instead of hanging.
class MenuUser {
public:
    using Steps = std::function<void(MenuUser&)>;
    // Takes the calling thread as the one to watch, so it has to be constructed on the thread that
    // will open the menu, and before the call that opens it, since that call does not return until
    // the menu has closed.
    MenuUser(Steps steps, HWND cancelTo)
        : mainThread_(GetCurrentThreadId()), thread_([this, steps, cancelTo] {
              // stop_ ends this wait when no menu appears at all; otherwise Join would hang for
              // the full ten seconds.
              WaitFor([this] { return stop_ || !MenuWindowsOf(mainThread_).empty(); });
              if (MenuWindowsOf(mainThread_).empty())
                  return;
              opened_ = true;
              first_ = MenuWindowsOf(mainThread_).front();
              GetWindowRect(first_, &rect_);
              steps(*this);
              if (!WaitFor([this] { return MenuWindowsOf(mainThread_).empty(); }, 5000)) {
                  // The steps left a menu open, so the outcome counts as failed even if the rescue
                  // works. Two Escapes cover an open submenu and the menu under it; WM_CANCELMODE
                  // is the last resort if the keys have no effect.
                  ok_ = false;
                  SendKey(VK_ESCAPE);
                  SendKey(VK_ESCAPE);
                  if (!WaitFor([this] { return MenuWindowsOf(mainThread_).empty(); }, 2000))
                      PostMessageW(cancelTo, WM_CANCELMODE, 0, 0);
              }
          }) {}
    // A std::thread still joinable at its destruction ends the program, so a test that returns
    // early on an ASSERT is covered here.
    ~MenuUser() { Join(); }
    MenuUser(const MenuUser&) = delete;
    MenuUser& operator=(const MenuUser&) = delete;

    void Join() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool Opened() const { return opened_; }
    bool Ok() const { return ok_; }
    // rect_ and first_ are not atomic: the thread writes them, and they may be read from the main
    // thread after Join or from within the steps.
    RECT Rect() const { return rect_; }
    HWND FirstWindow() const { return first_; }
    DWORD MainThread() const { return mainThread_; }
    // For steps: a step that could not be done.
    void Fail() { ok_ = false; }
    size_t OpenWindows() const { return MenuWindowsOf(mainThread_).size(); }

private:
    DWORD mainThread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::atomic<bool> ok_{true};
    RECT rect_{};
    HWND first_ = nullptr;
    // Declared last so that the fields the thread uses are initialised before it starts.
    std::thread thread_;
};

// Where an item of the first menu window lies on the screen.
bool ItemRect(HWND menuWindow, UINT index, RECT* rect) {
    // The menu window tells which HMENU it shows. The message is sent across threads and answered
    // by the menu's loop on the main thread.
    HMENU shown = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    return shown && GetMenuItemRect(nullptr, shown, index, rect);
}

// The tree's menu, small: About (default), Transparent with its steps, a separator, Exit.
class RealPopup : public ::testing::Test {
protected:
    void SetUp() override {
        TMenuItem* root = menu.Items();
        about = AddItem(root, "About...");
        about->SetDefault(true);
        TMenuItem* transparent = AddItem(root, "Transparent");
        // steps[n] is the item for n * 10 percent, so steps[3] is "30%". steps[1] starts checked,
        // which is the mark that remains when a choice does not touch this group.
        for (int step = 0; step <= 9; ++step)
            steps.push_back(AddItem(transparent, std::to_string(step * 10) + "%", true, 1, true));
        steps[1]->SetChecked(true);
        AddItem(root, "-");
        exitItem = AddItem(root, "Exit");
        for (TMenuItem* item : {about, exitItem, steps[3]})
            item->OnClick = [this](TObject* sender) { Record(sender); };
        // Away from where the menu opens, so no item starts out under the pointer.
        SetCursorPos(5, 5);
    }

    void Record(TObject* sender) {
        clicked = static_cast<TMenuItem*>(sender)->Caption();
        clickThread = GetCurrentThreadId();
        menuOpenAtClick = !MenuWindowsOf(GetCurrentThreadId()).empty();
        log.push_back("click " + clicked);
    }

    // The unused parameter makes callers have a MenuUser in hand: without one, nobody would close
    // the menu and Popup would not return.
    void Open(MenuUser& user) {
        static_cast<void>(user);
        menu.Popup(x, y);
        // Added after Popup, so the log shows whether the handler ran before or after the return.
        log.push_back("returned");
        // As the application's loop would: a click that closed the menu may still be queued
        // for the window below, and must not reach the next menu.
        testutil::PumpFor(50);
    }

    TPopupMenu menu{nullptr};
    TMenuItem* about = nullptr;
    TMenuItem* exitItem = nullptr;
    std::vector<TMenuItem*> steps;
    const int x = 200;
    const int y = 150;
    std::string clicked;
    DWORD clickThread = 0;
    // Starts true, so a handler that did not run cannot look like one that ran after the menu
    // closed.
    bool menuOpenAtClick = true;
    std::vector<std::string> log;
};

TEST_F(RealPopup, OpensAtThePointWithItsLeftEdgeThere) {
    MenuUser user([](MenuUser&) { SendKey(VK_ESCAPE); }, Application().Handle());
    Open(user);
    user.Join();
    ASSERT_TRUE(user.Opened());
    EXPECT_TRUE(user.Ok());
    EXPECT_EQ(user.Rect().left, x);
    EXPECT_EQ(user.Rect().top, y);
    EXPECT_GT(user.Rect().right - user.Rect().left, 20);
    EXPECT_EQ(log, (std::vector<std::string>{"returned"})); // closed without a choice
}

TEST_F(RealPopup, AClickElsewhereClosesItWithoutAChoice) {
    MenuUser user(
        [this](MenuUser& u) {
            // The point (100, 50) is up and left of the menu's corner at (200, 150), and so
            // outside it.
            if (!MovePointer(POINT{x - 100, y - 100}))
                u.Fail();
            ClickButton(false);
        },
        Application().Handle());
    Open(user);
    user.Join();
    ASSERT_TRUE(user.Opened());
    EXPECT_TRUE(user.Ok()); // closed by the click, not by the fallback
    EXPECT_EQ(log, (std::vector<std::string>{"returned"}));
}

// A way of choosing an item: the item's handler runs once, on the main thread, once the
// menu has closed, and Popup returns after it.
struct Choice {
    const char* name;
    MenuUser::Steps steps;
    const char* item;
    int checkedStep; // the one Transparent step checked afterwards
};

// Exit, the fourth item below the separator, clicked with either button.
MenuUser::Steps ClickOnExit(bool right) {
    return [right](MenuUser& u) {
        RECT r;
        // Position 3 counts the separator: About, Transparent, separator, Exit.
        if (!ItemRect(u.FirstWindow(), 3, &r) ||
            !MovePointer(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2})) {
            u.Fail();
            // No click without the pointer on Exit: it could choose another item. MenuUser then
            // closes the menu.
            return;
        }
        ClickButton(right);
    };
}

const Choice kChoices[] = {
    // The accelerators open the submenu and choose; the auto-check runs before the handler.
    {"KeyboardAccelerators",
     [](MenuUser& u) {
         SendKey('T'); // &Transparent
         // The 3 has to wait for the submenu's window: sent earlier it could reach the root menu,
         // which has no such key.
         if (!WaitFor([&] { return u.OpenWindows() == 2; }))
             u.Fail();
         SendKey('3'); // &30%
     },
     "30%", 3},
    {"DownAndEnterOnTheFirstItem",
     [](MenuUser&) {
         SendKey(VK_DOWN);
         SendKey(VK_RETURN);
     },
     "About...", 1},
    {"RightButton", ClickOnExit(true), "Exit", 1},
    {"LeftButton", ClickOnExit(false), "Exit", 1},
};

class RealPopupChoice : public RealPopup, public ::testing::WithParamInterface<Choice> {};

INSTANTIATE_TEST_SUITE_P(Ways, RealPopupChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RealPopupChoice, RunsTheItemOnceOnTheMainThreadAfterTheMenuHasClosed) {
    const Choice& c = GetParam();
    MenuUser user(c.steps, Application().Handle());
    Open(user);
    user.Join();
    ASSERT_TRUE(user.Opened());
    EXPECT_TRUE(user.Ok());
    EXPECT_EQ(log, (std::vector<std::string>{std::string("click ") + c.item, "returned"}));
    EXPECT_EQ(clickThread, MainThreadID());
    EXPECT_FALSE(menuOpenAtClick);
    for (int step = 0; step <= 9; ++step)
        EXPECT_EQ(steps[step]->Checked(), step == c.checkedStep) << "step " << step;
}

// A form with two overlapping non-windowed controls and a hidden one above both; the upper
// visible control and the form have menus, the lower control has none.
class RightClick : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        // Without a border the client area begins at the form's Left and Top, which RightClickAt
        // relies on when it adds them to client coordinates.
        form->SetBorderStyle(TFormBorderStyle::bsNone);
        form->SetBounds(300, 200, 300, 200);
        lower = new TGraphicControl(form.get());
        lower->SetBounds(20, 20, 200, 100);
        lower->SetParent(form.get());
        // Added after lower and so above it. They overlap in columns 100 to 199 and rows 40 to
        // 119; (150, 60) lies there, and (40, 30) lies in lower alone.
        upper = new TGraphicControl(form.get());
        upper->SetBounds(100, 40, 100, 120);
        upper->SetParent(form.get());
        hidden = new TGraphicControl(form.get());
        // Covers the form entirely and has a menu too, so a search that ignored visibility would
        // find it first and log "hidden".
        hidden->SetBounds(0, 0, 300, 200);
        hidden->SetParent(form.get());
        hidden->SetVisible(false);

        upperMenu = new TPopupMenu(form.get());
        AddItem(upperMenu->Items(), "Upper");
        formMenu = new TPopupMenu(form.get());
        AddItem(formMenu->Items(), "Form");
        upper->SetPopupMenu(upperMenu);
        hidden->SetPopupMenu(upperMenu);
        form->SetPopupMenu(formMenu);
        for (TControl* c : std::vector<TControl*>{lower, upper, hidden, form.get()}) {
            c->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState, int, int) {
                if (b == TMouseButton::mbRight)
                    log.push_back("up " + NameOf(s));
            };
            c->OnContextPopup = [this](TObject* s, TPoint p, bool& handled) {
                log.push_back("context " + NameOf(s));
                seenPos = p;
                handled = handle == s;
            };
        }
        for (TPopupMenu* m : {upperMenu, formMenu})
            m->OnPopup = [this](TObject* s) {
                auto* menu = static_cast<TPopupMenu*>(s);
                log.push_back("popup " + menu->Items()->Items(0)->Caption() + " for " +
                              NameOf(menu->PopupComponent()));
            };
        form->Show();
        PumpUntil([this] { return IsWindowVisible(form->Handle()) != FALSE; });
        // Key presses go to the foreground window, which the menu-key test depends on.
        SetForegroundWindow(form->Handle());
        testutil::PumpFor(50);
    }
    // Destroys the form with the controls and menus it owns while log and the other fields the
    // handlers write to still exist.
    void TearDown() override { form.reset(); }

    std::string NameOf(TObject* o) const {
        return o == lower        ? "lower"
               : o == upper      ? "upper"
               : o == hidden     ? "hidden"
               : o == form.get() ? "form"
                                 : "?";
    }

    // Right-clicks at a point of the form with real input; the menu, if any opens, is
    // closed with Escape once its place is noted.
    std::unique_ptr<MenuUser> RightClickAt(int cx, int cy) {
        click = POINT{form->Left() + cx, form->Top() + cy};
        EXPECT_TRUE(MovePointer(click));
        testutil::PumpFor(20);
        // Started before the click, because the menu's loop runs inside the pumping below and
        // would wait for an Escape that nobody sends.
        auto user =
            std::make_unique<MenuUser>([](MenuUser&) { SendKey(VK_ESCAPE); }, form->Handle());
        ClickButton(true);
        // The rfind call with position 0 tests for a prefix. The context entry is the one to wait
        // for, as it comes whether or not a menu opens.
        EXPECT_TRUE(PumpUntil([this] {
            return std::any_of(log.begin(), log.end(),
                               [](const std::string& s) { return s.rfind("context", 0) == 0; });
        }));
        // The menu opens and closes inside that message's handling: it is done by now.
        testutil::PumpFor(20);
        user->Join();
        return user;
    }

    std::unique_ptr<TForm> form;
    TGraphicControl* lower = nullptr;
    TGraphicControl* upper = nullptr;
    TGraphicControl* hidden = nullptr;
    TPopupMenu* upperMenu = nullptr;
    TPopupMenu* formMenu = nullptr;
    TObject* handle = nullptr; // whose OnContextPopup says handled
    std::vector<std::string> log;
    TPoint seenPos{};
    POINT click{};
};

TEST_F(RightClick, OpensTheMenuOfTheTopmostVisibleControlAtThePointer) {
    auto user = RightClickAt(150, 60); // over both controls, under the hidden one
    EXPECT_EQ(log,
              (std::vector<std::string>{"up upper", "context upper", "popup Upper for upper"}));
    // Positions are relative to the control: 150 - 100 = 50 and 60 - 40 = 20.
    EXPECT_EQ(seenPos.x, 50);
    EXPECT_EQ(seenPos.y, 20);
    ASSERT_TRUE(user->Opened());
    EXPECT_TRUE(user->Ok());
    EXPECT_EQ(user->Rect().left, click.x);
    EXPECT_EQ(user->Rect().top, click.y);
    EXPECT_EQ(upperMenu->PopupComponent(), upper);
}

TEST_F(RightClick, AControlWithoutAMenuLeavesItToTheForm) {
    auto user = RightClickAt(40, 30); // the lower control alone
    // lower has no menu, so the request goes on to the form, which gets a context call of its own
    // before its menu opens.
    EXPECT_EQ(log, (std::vector<std::string>{"up lower", "context lower", "context form",
                                             "popup Form for form"}));
    ASSERT_TRUE(user->Opened());
    EXPECT_EQ(user->Rect().left, click.x);
    EXPECT_EQ(user->Rect().top, click.y);
}

TEST_F(RightClick, TheMenuKeyOpensTheMenuUnderThePointer) {
    click = POINT{form->Left() + 150, form->Top() + 60};
    ASSERT_TRUE(MovePointer(click));
    testutil::PumpFor(20);
    MenuUser user([](MenuUser&) { SendKey(VK_ESCAPE); }, form->Handle());
    // Goes to the form as the foreground window, yet the control is found from the pointer's
    // place. No mouse button is involved, so the log has no "up" entry.
    SendKey(VK_APPS);
    EXPECT_TRUE(PumpUntil([this] { return log.size() >= 2; }));
    testutil::PumpFor(20);
    user.Join();
    EXPECT_EQ(log, (std::vector<std::string>{"context upper", "popup Upper for upper"}));
    EXPECT_EQ(seenPos.x, 50);
    EXPECT_EQ(seenPos.y, 20);
    ASSERT_TRUE(user.Opened());
    EXPECT_EQ(user.Rect().left, click.x);
    EXPECT_EQ(user.Rect().top, click.y);
}

TEST_F(RightClick, AHandledContextPopupOpensNoMenu) {
    // upper has a menu, and setting handled is what keeps it shut. The form is not asked either:
    // the log ends with upper's entry.
    handle = upper;
    auto user = RightClickAt(150, 60);
    EXPECT_EQ(log, (std::vector<std::string>{"up upper", "context upper"}));
    EXPECT_FALSE(user->Opened());
}

} // namespace
