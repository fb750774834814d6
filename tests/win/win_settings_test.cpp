// The tree window's settings in-process: what LoadSettings makes of the stored values
// (first run, positions at and past their limits, odd steps and skins, wrong types) and
// what SaveSettings writes back. The registry is the test prefix's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TreeWindowFixture.h"
#include "app/main.h"
#include "codec/PwGIF.h"
#include "vcl/Application.h"
#include "vcl/Menus.h"
#include "vcl/Registry.h"

using namespace vcl;

namespace {

// The tests put values in the registry, build a window, call LoadSettings and compare the result
// with what the system and the menus report; several then call SaveSettings and read the registry
// again. TWindow adds the readers for topmost state, alpha and checked menu items, while the
// functions before it give the expected start-up entry and work area. Values have to be stored
// before LoadSettings runs, and tests that loop over a table clear the registry for each row
// because the rows share one fixture.
std::optional<std::wstring> GetRunEntry() {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer), type = 0;
    // Any failure, a missing entry included, gives nullopt, so a test can tell no entry from an
    // empty one.
    if (RegGetValueW(HKEY_CURRENT_USER, kRun, L"Pinewhisk", RRF_RT_ANY, &type, buffer, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer);
}

std::wstring QuotedExecutable() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The entry is a command line, so the path needs quotes in case it contains spaces. The module
    // is the running process, which makes the test program itself the expected entry.
    return L"\"" + std::wstring(path) + L"\"";
}

RECT WorkArea() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

struct TWindow : TTreeWindow {
    bool Topmost() const {
        return (GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    }
    // The alpha in force, or -1 with blending off.
    int Alpha() const {
        // The alpha means something only while the window has the layered style. -1 lies outside
        // the range 0 to 255 and can't be taken for a real alpha.
        if (!(GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED))
            return -1;
        BYTE alpha = 0;
        DWORD flags = 0;
        GetLayeredWindowAttributes(form->Handle(), nullptr, &alpha, &flags);
        return alpha;
    }
    // Returns the one checked step, -1 for none and -2 for several. With 0 and 1 both checked,
    // found goes from -1 to 0 and then to -2, and it stays there, so a broken radio group can't
    // pass as a valid step.
    int CheckedStep() const {
        int found = -1;
        for (int i = 0; i <= 9; ++i)
            if (form->TransparencyItem(i)->Checked())
                found = found == -1 ? i : -2;
        return found;
    }
    // Works like CheckedStep, but skins count from 1.
    int CheckedSkin() const {
        int found = -1;
        for (int i = 1; i <= SkinCount; ++i)
            if (form->SkinItem(i)->Checked())
                found = found == -1 ? i : -2;
        return found;
    }
};

using Settings = TStoredSettingsTest;

TEST_F(Settings, FirstRunPlacesTheTreeBottomRightAndRegistersTheStart) {
    TWindow w;
    w.form->LoadSettings();
    const RECT work = WorkArea();
    const RECT r = w.Rect();
    // 94 is the width of skin 1, 89, plus a gap of 5. In a work area 1920 wide, left is 1826. The
    // bottom edge has no gap, so only the height of 162 is taken off.
    EXPECT_EQ(r.left, (work.right - work.left) - 94);
    EXPECT_EQ(r.top, (work.bottom - work.top) - 162);
    EXPECT_EQ(r.right - r.left, 89);
    EXPECT_EQ(r.bottom - r.top, 162);
    EXPECT_TRUE(w.Topmost());
    EXPECT_EQ(w.Alpha(), 230);
    EXPECT_EQ(w.CheckedStep(), 1);
    EXPECT_EQ(w.CheckedSkin(), 1);
    EXPECT_TRUE(w.form->Gif1->Visible());
    EXPECT_TRUE(w.form->Gif1->Animate());
    EXPECT_TRUE(w.form->pmiStartUp->Checked());
    EXPECT_EQ(GetRunEntry(), QuotedExecutable());
}

TEST_F(Settings, StoredPositionsAreKeptWithinTheScreenAndMovedBeyondIt) {
    // The virtual screen spans all monitors, and its origin can be negative, so the limits are
    // computed from it and not from zero.
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    struct Case {
        int left, top, wantLeft, wantTop;
    };
    // The rows come in pairs, the last position kept and the first one moved. With vx = 0 and vw =
    // 1920, a left of 1890 stays and 1891 becomes 550. The last two rows show that each axis is
    // judged alone: one coordinate is replaced and the other kept.
    const Case cases[] = {
        {vx - 70, vy - 140, vx - 70, vy - 140},
        {vx - 71, vy - 141, 550, 350},
        {vx + vw - 30, vy + vh - 30, vx + vw - 30, vy + vh - 30},
        {vx + vw - 29, vy + vh - 29, 550, 350},
        {100, vy + vh - 29, 100, 350},
        {vx - 71, 200, 550, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
        ClearRegistry();
        SetDword(L"Left", c.left);
        SetDword(L"Top", c.top);
        TWindow w;
        w.form->LoadSettings();
        EXPECT_EQ(w.Rect().left, c.wantLeft);
        EXPECT_EQ(w.Rect().top, c.wantTop);
        // Not a first run: the start-up entry is left alone.
        EXPECT_FALSE(GetRunEntry().has_value());
        EXPECT_FALSE(w.form->pmiStartUp->Checked());
    }
}

TEST_F(Settings, OnlyLeftStoredIsAFirstRun) {
    // Without a stored Top, the 300 is not used: the window goes to the first-run corner and the
    // start-up entry is written.
    SetDword(L"Left", 300);
    TWindow w;
    w.form->LoadSettings();
    const RECT work = WorkArea();
    EXPECT_EQ(w.Rect().left, (work.right - work.left) - 94);
    EXPECT_EQ(GetRunEntry(), QuotedExecutable());
}

TEST_F(Settings, StepsAndSkinsOutsideTheirRanges) {
    struct Case {
        const char* name;
        int trVal, skin;
        int alpha, checkedStep, checkedSkin, width, height;
        int savedStep, savedSkin;
    };
    // Steps 1 to 9 give an alpha of 255 - 25 * step, so 4 gives 155 and 9 gives 30; step 0 turns
    // blending off, hence -1. 257 ends as step 1, the value of its low byte.
    const Case cases[] = {
        // Step 12 applies nothing: the built alpha stays and "10%" keeps its mark.
        {"TrVal 12", 12, 3, 225, 1, 3, 180, 200, 1, 3},
        {"TrVal 257", 257, 3, 230, 1, 3, 180, 200, 1, 3},
        {"TrVal 0", 0, 2, -1, 0, 2, 150, 200, 0, 2},
        {"TrVal 9", 9, 2, 30, 9, 2, 150, 200, 9, 2},
        // A number that names no skin shows skin 1, which the save writes.
        {"Skin 0", 4, 0, 155, 4, 1, 89, 162, 4, 1},
        {"Skin 9", 4, 9, 155, 4, 1, 89, 162, 4, 1},
        {"Skin -1", 4, -1, 155, 4, 1, 89, 162, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearRegistry();
        SetDword(L"TrVal", c.trVal);
        SetDword(L"Skin", c.skin);
        // The first run makes the window topmost, so a stored 0 shows that the setting is really
        // read.
        SetDword(L"OnTop", 0);
        // With both coordinates stored, the row is not a first run and leaves the start-up entry
        // alone.
        SetDword(L"Left", 20);
        SetDword(L"Top", 30);
        TWindow w;
        w.form->LoadSettings();
        EXPECT_EQ(w.Alpha(), c.alpha);
        EXPECT_EQ(w.CheckedStep(), c.checkedStep);
        EXPECT_EQ(w.CheckedSkin(), c.checkedSkin);
        EXPECT_EQ(w.Rect().right - w.Rect().left, c.width);
        EXPECT_EQ(w.Rect().bottom - w.Rect().top, c.height);
        EXPECT_FALSE(w.Topmost());
        for (int i = 1; i <= SkinCount; ++i)
            EXPECT_EQ(w.form->Animator(i)->Visible(), i == c.checkedSkin) << "animator " << i;
        w.form->SaveSettings();
        // The saved step follows the checked item and not the number read: 12 comes back as 1.
        EXPECT_EQ(GetDword(L"TrVal"), c.savedStep);
        EXPECT_EQ(GetDword(L"Skin"), c.savedSkin);
    }

    // The first run with a skin number out of range places the window by skin 1's size.
    ClearRegistry();
    // No position is stored, so this is a first run although a skin is.
    SetDword(L"Skin", 9);
    TWindow w;
    w.form->LoadSettings();
    const RECT work = WorkArea();
    EXPECT_EQ(w.Rect().left, (work.right - work.left) - 89 - 5);
    EXPECT_EQ(w.Rect().top, (work.bottom - work.top) - 162);
}

TEST_F(Settings, SaveWritesTheLiveStateAndKeepsTheStartUpEntryInStep) {
    TWindow w;
    w.form->LoadSettings(); // first run: writes the entry
    ASSERT_TRUE(GetRunEntry().has_value());
    w.form->SetSkin(6);
    w.form->pmi30->Click();
    // The first run left the window topmost, so this one click switches it off.
    w.form->pmiOnTop->Click(); // auto-check: off
    // Negative, but within the 70 and 140 pixels allowed past the edges. The values must survive
    // being stored as unsigned DWORDs.
    w.form->SetLeft(-40);
    w.form->SetTop(-90);
    w.form->SaveSettings();
    EXPECT_EQ(GetDword(L"OnTop"), 0);
    EXPECT_EQ(GetDword(L"TrVal"), 3);
    EXPECT_EQ(GetDword(L"Top"), -90);
    EXPECT_EQ(GetDword(L"Left"), -40);
    EXPECT_EQ(GetDword(L"Skin"), 6);
    EXPECT_EQ(GetRunEntry(), QuotedExecutable());

    // "30%" again clears its own mark: no step checked, the save writes step 1; StartUp off
    // deletes the entry.
    w.form->pmi30->Click();
    EXPECT_EQ(w.CheckedStep(), -1);
    // The window keeps the alpha of step 3, 255 - 75, although no item is checked any more.
    EXPECT_EQ(w.Alpha(), 180);
    w.form->pmiStartUp->Click();
    w.form->SaveSettings();
    EXPECT_EQ(GetDword(L"TrVal"), 1);
    EXPECT_FALSE(GetRunEntry().has_value());
    // Deleting an entry that is not there is no error.
    EXPECT_NO_THROW(w.form->SaveSettings());
}

TEST_F(Settings, AnUnreadableValueCostsOnlyItself) {
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::string data;
        const char* message;
        int skin, step, left, top;
    };
    // The lengths are given because the data contain nulls, at which a plain literal would end. In
    // the Top row, \000 is one octal escape, so the bytes are the UTF-16 text 123 with its
    // terminator, 8 in all. The numbers after each message are the expected skin, step, left and
    // top.
    const Case cases[] = {
        {L"OnTop", REG_SZ, std::string("1\0\0", 4), "Invalid data type for 'OnTop'", 3, 2, 10, 20},
        {L"TrVal", REG_BINARY, std::string("\x03\0\0\0", 4), "Invalid data type for 'TrVal'", 3, 1,
         10, 20},
        {L"Skin", REG_QWORD, std::string(8, '\x02'), "Failed to get data for 'Skin'", 1, 2, 10, 20},
        {L"Top", REG_SZ, std::string("1\0002\0003\0\0\0", 8), "Failed to get data for 'Top'", 3, 2,
         10, 350},
        // Too short a REG_DWORD is the wrong size as well: no step 0 from no bytes.
        {L"TrVal", REG_DWORD, std::string(), "Failed to get data for 'TrVal'", 3, 1, 10, 20},
        {L"Skin", REG_DWORD, std::string("\x05\0", 2), "Failed to get data for 'Skin'", 1, 2, 10,
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ClearRegistry();
        SetDword(L"Left", 10);
        SetDword(L"Top", 20);
        SetDword(L"Skin", 3);
        SetDword(L"TrVal", 2);
        SetDword(L"OnTop", 0);
        // Replaces one of the good values just stored, type included, so each row has exactly one
        // that can't be read.
        SetRaw(c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        std::vector<std::string> reported;
        // The error reaches this handler instead of leaving LoadSettings. The handler refers to
        // the local vector, so it has to be removed before the row ends.
        Application().OnException = [&](TObject*, const std::exception& e) {
            reported.push_back(e.what());
        };
        TWindow w;
        EXPECT_NO_THROW(w.form->LoadSettings());
        Application().OnException = nullptr;
        // Comparing the whole list also proves that the other values reported nothing.
        EXPECT_EQ(reported, std::vector<std::string>{c.message});
        // Every good value is taken; the unreadable one has its default.
        for (int i = 1; i <= SkinCount; ++i)
            EXPECT_EQ(w.form->Animator(i)->Visible(), i == c.skin) << "animator " << i;
        EXPECT_EQ(w.CheckedStep(), c.step);
        EXPECT_EQ(w.Rect().left, c.left);
        EXPECT_EQ(w.Rect().top, c.top);
        EXPECT_FALSE(GetRunEntry().has_value()) << "a stored position is no first run";
        // The next close writes every value with the right type.
        w.form->SaveSettings();
        for (const wchar_t* name : {L"OnTop", L"TrVal", L"Top", L"Left", L"Skin"})
            EXPECT_TRUE(GetDword(name).has_value()) << WideToUtf8(name);
        EXPECT_EQ(GetDword(L"Skin"), c.skin);
    }
}

} // namespace
