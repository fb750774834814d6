// Hints: the ShowHint / ParentShowHint rules, and the tooltip the application opens while the
// real mouse pointer rests on a control, judged as another program would see it: a window
// found by its class, its text, styles, place, z-order and pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/DibHeader.h"
#include "tests/win/ControlsTestUtil.h"
#include "vcl/Application.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"
#include "vcl/SysUtils.h"

using namespace vcl;
using testutil::PumpFor;
using testutil::PumpUntil;

namespace {

// ---- ShowHint and ParentShowHint ---------------------------------------------------------

TEST(ShowHintRules, AChildFollowsItsParentUntilItsOwnSwitchIsSet) {
    TForm form(nullptr);
    auto* panel = new TWinControl(&form);
    auto* inner = new TGraphicControl(&form);
    auto* own = new TGraphicControl(&form);
    EXPECT_TRUE(inner->ParentShowHint());
    EXPECT_FALSE(inner->ShowHint());

    form.SetShowHint(true);
    panel->SetParent(&form);
    inner->SetParent(panel);
    own->SetParent(panel);
    own->SetShowHint(false);
    // Taken on insertion, through a windowed level.
    EXPECT_TRUE(panel->ShowHint());
    EXPECT_TRUE(inner->ShowHint());
    EXPECT_TRUE(inner->ParentShowHint()) << "following is not setting";
    EXPECT_FALSE(own->ShowHint());
    EXPECT_FALSE(own->ParentShowHint()) << "setting the switch, even to its value, makes it own";

    // Later changes pass down to every follower, and only to followers.
    form.SetShowHint(false);
    EXPECT_FALSE(panel->ShowHint());
    EXPECT_FALSE(inner->ShowHint());
    form.SetShowHint(true);
    EXPECT_TRUE(inner->ShowHint());
    EXPECT_FALSE(own->ShowHint());

    inner->SetShowHint(false);
    EXPECT_FALSE(inner->ParentShowHint());
    form.SetShowHint(false);
    form.SetShowHint(true);
    EXPECT_FALSE(inner->ShowHint()) << "its own switch no longer follows";

    // Following again takes the parent's value at once.
    inner->SetParentShowHint(true);
    EXPECT_TRUE(inner->ShowHint());
    own->SetParentShowHint(true);
    EXPECT_TRUE(own->ShowHint());
}

TEST(ShowHintRules, AControlWithoutParentKeepsItsSwitch) {
    TGraphicControl alone(nullptr);
    alone.SetParentShowHint(false);
    alone.SetParentShowHint(true);
    EXPECT_FALSE(alone.ShowHint());
    alone.SetShowHint(true);
    EXPECT_TRUE(alone.ShowHint());
}

// ---- The tooltip -------------------------------------------------------------------------

const std::string kTwoLines = "25 days\rtill Christmas";

BOOL CALLBACK FindHintProc(HWND hwnd, LPARAM param) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == GetCurrentProcessId() && testutil::ClassNameOf(hwnd) == L"THintWindow") {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// This process's hint window, shown or not; none before the first hint opened.
HWND FindHintWindow() {
    HWND found = nullptr;
    EnumWindows(FindHintProc, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool HintShown() {
    HWND hint = FindHintWindow();
    return hint && IsWindowVisible(hint);
}

// The real pointer, moved as the user's mouse moves it.
void MovePointer(POINT p) {
    SetCursorPos(p.x, p.y);
}

// The system's tooltip font, as the hint window should use it.
TFontHandle TooltipFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    return TFontHandle(CreateFontIndirectW(&metrics.lfStatusFont));
}

int TooltipLineHeight() {
    const TFontHandle font = TooltipFont();
    TScreenDC dc;
    TSelectObject select(dc.get(), font.get());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc.get(), &tm);
    return tm.tmHeight;
}

// How wide a text is on one line in the tooltip font.
int OneLineWidth(const std::wstring& text) {
    const TFontHandle font = TooltipFont();
    TScreenDC dc;
    TSelectObject select(dc.get(), font.get());
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// What the screen shows in a window's rectangle, as 0x00RRGGBB colours, row by row.
std::vector<COLORREF> ScreenPixels(const RECT& r) {
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    std::vector<COLORREF> pixels;
    TScreenDC screen;
    TMemoryDC memory(screen.get());
    TBitmapHandle bitmap(CreateCompatibleBitmap(screen.get(), w, h));
    {
        TSelectObject select(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
    }
    BITMAPINFO bi{};
    bi.bmiHeader = Dib32Header(w, -h);
    std::vector<DWORD> bgra(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(h), bgra.data(), &bi,
              DIB_RGB_COLORS);
    for (DWORD p : bgra)
        pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    return pixels;
}

// A form on the screen with one non-windowed control that has a two-line hint.
class Tooltip : public ::testing::Test {
protected:
    void SetUp() override {
        Application().SetShowHint(true);
        Application().SetHintPause(TApplication::kDefaultHintPause);
        Application().SetHintHidePause(TApplication::kDefaultHintHidePause);
        MovePointer(kAway);
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBorderStyle(TFormBorderStyle::bsNone);
        form_->SetBounds(200, 150, 400, 300);
        target_ = AddControl(Rect(40, 40, 200, 140), kTwoLines);
        form_->Show();
        UpdateWindow(form_->Handle());
        PumpFor(100);
        // A hint left open by an earlier test has gone by now.
        ASSERT_FALSE(HintShown());
    }

    void TearDown() override {
        MovePointer(kAway);
        PumpFor(200);
        form_.reset();
        Application().SetShowHint(true);
        Application().SetHintPause(TApplication::kDefaultHintPause);
        Application().SetHintHidePause(TApplication::kDefaultHintHidePause);
    }

    TGraphicControl* AddControl(const TRect& bounds, const std::string& hint) {
        auto* c = new TGraphicControl(form_.get());
        c->SetParent(form_.get());
        c->SetBounds(bounds.left, bounds.top, bounds.Width(), bounds.Height());
        c->SetHint(hint);
        c->SetShowHint(true);
        return c;
    }

    // A point of the form's client area, on the screen.
    POINT OnForm(int x, int y) const {
        POINT p{x, y};
        ClientToScreen(form_->Handle(), &p);
        return p;
    }
    POINT OnControl(const TControl* c, int dx = 10, int dy = 10) const {
        return OnForm(c->Left() + dx, c->Top() + dy);
    }

    bool WaitUntilShown(DWORD ms = 10000) { return PumpUntil(HintShown, ms); }
    bool WaitUntilHidden(DWORD ms = 10000) {
        return PumpUntil([] { return !HintShown(); }, ms);
    }
    // With the pointer still: no hint for longer than it takes one to open.
    bool StaysClosed() {
        return !PumpUntil(HintShown, 3 * static_cast<DWORD>(Application().HintPause()));
    }

    static constexpr POINT kAway{5, 5}; // on the bare desktop
    std::unique_ptr<TForm> form_;
    TGraphicControl* target_ = nullptr;
};

TEST_F(Tooltip, OpensOnceThePointerRestsThenClosesByItselfAndOnlyReopensOnANewEntry) {
    std::vector<std::string> events;
    const POINT start = OnControl(target_);
    MovePointer(start);
    // Moving about on the control, each move well within the pause: no hint yet.
    bool openedWhileMoving = false;
    for (int i = 0; i < 30; ++i) {
        MovePointer(POINT{start.x + (i % 10) * 3, start.y + (i % 7) * 2});
        PumpFor(50);
        openedWhileMoving = openedWhileMoving || HintShown();
    }
    events.push_back(openedWhileMoving ? "opened while moving" : "moved");
    MovePointer(POINT{start.x + 40, start.y + 30});
    events.push_back("rest");
    if (WaitUntilShown())
        events.push_back("open");
    HWND hint = FindHintWindow();
    ASSERT_NE(hint, nullptr);

    // The window another program sees: a tooltip.
    EXPECT_EQ(testutil::WindowText(hint), L"25 days\rtill Christmas");
    const LONG style = GetWindowLongW(hint, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(hint, GWL_EXSTYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_BORDER | WS_CAPTION | WS_CHILD),
              static_cast<LONG>(WS_POPUP | WS_BORDER));
    EXPECT_EQ(exStyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              static_cast<LONG>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
    const ULONG_PTR classStyle = GetClassLongPtrW(hint, GCL_STYLE);
    EXPECT_EQ(classStyle & (CS_SAVEBITS | CS_DROPSHADOW),
              static_cast<ULONG_PTR>(CS_SAVEBITS | CS_DROPSHADOW));
    EXPECT_NE(GetForegroundWindow(), hint) << "a tooltip never takes the activation";
    RECT client;
    GetClientRect(hint, &client);
    const int line = TooltipLineHeight();
    EXPECT_GE(client.bottom, 2 * line) << "two lines of the tooltip font";
    EXPECT_LT(client.bottom, 3 * line);
    RECT window;
    GetWindowRect(hint, &window);
    EXPECT_EQ(window.right - window.left - client.right, 2) << "a one-pixel border";
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_GT(window.top, cursor.y) << "below the pointer";
    EXPECT_GE(window.left, cursor.x - 1);
    EXPECT_LE(window.left, cursor.x + 4);

    // Drawn in the system's tooltip colours: a background with text on it.
    const std::vector<COLORREF> pixels = ScreenPixels(window);
    const int w = window.right - window.left;
    const COLORREF background = GetSysColor(COLOR_INFOBK);
    const COLORREF text = GetSysColor(COLOR_INFOTEXT);
    EXPECT_EQ(pixels[static_cast<std::size_t>(w + 1)], background) << "just inside the border";
    int textPixels = 0;
    for (COLORREF p : pixels)
        textPixels += p == text ? 1 : 0;
    EXPECT_GT(textPixels, 20);

    if (WaitUntilHidden())
        events.push_back("closed by itself");
    // Moving about on the same control does not bring it back.
    for (int i = 0; i < 20; ++i) {
        MovePointer(POINT{start.x + i, start.y + i});
        PumpFor(50);
    }
    events.push_back(StaysClosed() ? "stays closed" : "reopened on the same control");
    // Off the control and on again is a new entry.
    MovePointer(OnForm(300, 250));
    PumpFor(300);
    MovePointer(start);
    if (WaitUntilShown())
        events.push_back("open again");
    EXPECT_EQ(events, (std::vector<std::string>{"moved", "rest", "open", "closed by itself",
                                                "stays closed", "open again"}));
}

TEST_F(Tooltip, ClosesAtOnceWhenThePointerLeavesTheControl) {
    // Long enough that only the pointer can close it.
    Application().SetHintHidePause(600000);
    TGraphicControl* other = AddControl(Rect(250, 40, 350, 140), "other");
    struct Case {
        const char* name;
        POINT to;
        const char* textAfter; // the hint that opens there later, if any
    };
    const Case cases[] = {
        {"onto the form's bare client area", OnForm(300, 250), nullptr},
        {"out of the window, with no message after", kAway, nullptr},
        {"onto another control with a hint", OnControl(other), "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovePointer(OnControl(target_));
        ASSERT_TRUE(WaitUntilShown());
        MovePointer(c.to);
        EXPECT_TRUE(WaitUntilHidden(2000));
        if (c.textAfter) {
            ASSERT_TRUE(WaitUntilShown());
            EXPECT_EQ(testutil::WindowText(FindHintWindow()), Utf8ToWide(c.textAfter));
        }
        MovePointer(kAway);
        ASSERT_TRUE(WaitUntilHidden(2000));
    }
}

TEST_F(Tooltip, NoHintWithoutItsOwnSwitchTextOrVisibility) {
    struct Case {
        const char* name;
        void (*arrange)(TForm& form, TControl& target);
    };
    const Case cases[] = {
        {"ShowHint False", [](TForm&, TControl& t) { t.SetShowHint(false); }},
        {"empty hint", [](TForm&, TControl& t) { t.SetHint(""); }},
        {"invisible control", [](TForm&, TControl& t) { t.Hide(); }},
        {"following a form whose switch is off",
         [](TForm& f, TControl& t) {
             f.SetShowHint(false);
             t.SetParentShowHint(true);
         }},
        {"hints switched off in the application",
         [](TForm&, TControl&) { Application().SetShowHint(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*form_, *target_);
        MovePointer(OnControl(target_));
        EXPECT_TRUE(StaysClosed());
        MovePointer(kAway);
        PumpFor(200);
        // Back to a control that shows its hint.
        Application().SetShowHint(true);
        target_->SetHint(kTwoLines);
        target_->SetShowHint(true);
        target_->Show();
    }
    // And the arrangement the cases start from does show it, also by following the form.
    form_->SetShowHint(true);
    target_->SetParentShowHint(true);
    MovePointer(OnControl(target_));
    EXPECT_TRUE(WaitUntilShown());
}

TEST_F(Tooltip, ShowsAboveATopmostWindow) {
    SetWindowPos(form_->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_TRUE(GetWindowLongW(form_->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    MovePointer(OnControl(target_));
    ASSERT_TRUE(WaitUntilShown());
    bool formBelow = false;
    for (HWND h = GetWindow(FindHintWindow(), GW_HWNDNEXT); h; h = GetWindow(h, GW_HWNDNEXT))
        formBelow = formBelow || h == form_->Handle();
    EXPECT_TRUE(formBelow) << "the topmost form lies below the hint";
}

TEST_F(Tooltip, AnOpenHintFollowsItsControl) {
    Application().SetHintHidePause(600000);
    MovePointer(OnControl(target_));
    ASSERT_TRUE(WaitUntilShown());
    HWND hint = FindHintWindow();
    RECT before;
    GetWindowRect(hint, &before);

    target_->SetHint("Merry Christmas!!!");
    EXPECT_TRUE(IsWindowVisible(hint));
    EXPECT_EQ(testutil::WindowText(hint), L"Merry Christmas!!!");
    RECT after;
    GetWindowRect(hint, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_LT(after.bottom - after.top, before.bottom - before.top) << "one line now";

    // A long line breaks between words: narrower than its one-line width, several lines tall.
    const std::wstring longLine = L"Resting the pointer on the tree tells how many days are left "
                                  L"until Christmas, or wishes a merry Christmas on the day";
    target_->SetHint(WideToUtf8(longLine));
    RECT client;
    GetClientRect(hint, &client);
    EXPECT_LT(client.right, OneLineWidth(longLine));
    EXPECT_GE(client.bottom, 3 * TooltipLineHeight());

    target_->SetShowHint(false);
    EXPECT_FALSE(IsWindowVisible(hint));
    target_->SetShowHint(true);
    EXPECT_TRUE(StaysClosed()) << "closed, it waits for a new entry";

    // A control that goes while its hint is open takes the hint with it.
    MovePointer(OnForm(300, 250));
    PumpFor(300);
    MovePointer(OnControl(target_));
    ASSERT_TRUE(WaitUntilShown());
    delete target_;
    target_ = nullptr;
    EXPECT_FALSE(IsWindowVisible(hint));
    PumpFor(300);
    EXPECT_FALSE(HintShown());
}

void ClickLeftButton() {
    INPUT in[2] = {};
    in[0].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
}

TEST_F(Tooltip, AClickOrCancelHintClosesItUntilANewEntry) {
    Application().SetHintHidePause(600000);
    struct Case {
        const char* name;
        void (*close)();
    };
    const Case cases[] = {
        {"a click on the control", ClickLeftButton},
        {"CancelHint", [] { Application().CancelHint(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovePointer(OnControl(target_));
        ASSERT_TRUE(WaitUntilShown());
        c.close();
        EXPECT_TRUE(WaitUntilHidden(2000));
        EXPECT_TRUE(StaysClosed());
        MovePointer(kAway);
        PumpFor(200);
    }
}

} // namespace
