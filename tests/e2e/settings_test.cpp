// What the tree remembers, seen from outside: the first run's place and start-up entry, the
// six values every close stores, the next start restoring them, extra trees, a program
// folder outside the code page, a damaged setting, and the log-off's close query.
#include "tests/e2e/TreeDriver.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

namespace e2e {
namespace {

constexpr const wchar_t* kValueNames[] = {L"OnTop", L"TrVal", L"Top",
                                          L"Left",  L"Skin",  L"HideFullScreen"};

class SettingsTest : public ProgramTest {
protected:
    // The Run entry is a command line, so without the quotes a path with spaces would be split at
    // the first one.
    static std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

    // Every one of the six values is there as a REG_DWORD.
    static void ExpectSixDwords() {
        for (const wchar_t* name : kValueNames)
            EXPECT_EQ(StoredType(name), static_cast<DWORD>(REG_DWORD)) << WideToUtf8(name);
    }

    // Uses the same cast as StorePosition, so places left of or above the origin compare equal
    // too: a top of -140 is expected as 0xFFFFFF74.
    static void ExpectStoredPosition(POINT p) {
        EXPECT_EQ(StoredDword(L"Left"), std::optional<DWORD>(static_cast<DWORD>(p.x)));
        EXPECT_EQ(StoredDword(L"Top"), std::optional<DWORD>(static_cast<DWORD>(p.y)));
    }

    // Returns the exit code for the caller to compare with 0. An empty result differs from an
    // optional holding 0, so a process that gives no exit code fails that same comparison.
    static std::optional<DWORD> Close(const Process& p, HWND tree) {
        RequestClose(tree);
        return p.WaitForExit(kExit);
    }

    // A tree as the user starts one (with "add": an extra tree), and its window once that
    // shows with skin 1's size.
    struct Tree {
        Process process;
        std::optional<WindowInfo> window;
    };
    static Tree StartTree(const std::vector<std::wstring>& args = {}) {
        Process p = Process::Start(Config().exe, args);
        std::optional<WindowInfo> window = WaitForTree(p, kSkinSizes[0]);
        return {std::move(p), std::move(window)};
    }
};

TEST_F(SettingsTest, FirstRunThenExitStoresTheSixValuesWhichTheNextStartRestores) {
    const RECT work = WorkArea();
    POINT moved{};
    {
        Process p = Process::Start(Config().exe);
        const auto tree = WaitForTree(p, kSkinSizes[0]);
        ASSERT_TRUE(tree);
        // Bottom right of the work area, and registered to start at logon, quoted.
        EXPECT_EQ(tree->TopLeft().x, (work.right - work.left) - kSkinSizes[0].width - 5);
        EXPECT_EQ(tree->TopLeft().y, (work.bottom - work.top) - kSkinSizes[0].height);
        EXPECT_EQ(RunEntry(), std::optional<std::wstring>(Quoted(Config().exe)));
        EXPECT_TRUE(tree->topmost);

        const std::optional<WindowInfo> larger = ChooseSkin(p, tree->hwnd, 3);
        ASSERT_TRUE(larger);
        ASSERT_TRUE(ChooseByKeys(p, tree->hwnd, "T4"));
        ASSERT_TRUE(ChooseByKeys(p, tree->hwnd, "O"));
        const std::optional<POINT> from = PointOnTree(tree->hwnd);
        ASSERT_TRUE(from);
        Drag(Button::Left, *from, {from->x - 700, from->y - 500});
        moved = Describe(tree->hwnd).TopLeft();
        EXPECT_EQ(moved.x, larger->TopLeft().x - 700) << "the drag did not move the tree";
        EXPECT_EQ(ExitFromMenu(p, tree->hwnd), std::optional<DWORD>(0));
        EXPECT_TRUE(p.JobProcessIds().empty()) << "a process of the program is left";
    }
    ExpectSixDwords();
    EXPECT_EQ(StoredDword(L"OnTop"), std::optional<DWORD>(0));
    EXPECT_EQ(StoredDword(L"HideFullScreen"), std::optional<DWORD>(1));
    EXPECT_EQ(StoredDword(L"TrVal"), std::optional<DWORD>(4));
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(3));
    ExpectStoredPosition(moved);
    EXPECT_EQ(RunEntry(), std::optional<std::wstring>(Quoted(Config().exe)));

    Process again = Process::Start(Config().exe);
    const auto tree = WaitForTree(again, kSkinSizes[2]);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->TopLeft().x, moved.x);
    EXPECT_EQ(tree->TopLeft().y, moved.y);
    EXPECT_FALSE(tree->topmost);
    const auto layered = LayeredAttributesOf(tree->hwnd);
    ASSERT_TRUE(layered);
    EXPECT_EQ(layered->alpha, 155);
    Region outline = RegionFromMaskFile(Asset(L"mask3.bmp"));
    Region shape = WindowRegion(tree->hwnd);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(RegionsEqual(shape.get(), outline.get()));
    EXPECT_EQ(Close(again, tree->hwnd), std::optional<DWORD>(0));
}

// At the first-run place, bottom right, every larger skin stays wholly inside the work area:
// the tree moves left and up just enough, and the close saves the place it shows.
TEST_F(SettingsTest, ALargerSkinAtTheFirstRunPlaceStaysInsideTheWorkAreaAndIsSavedAsShown) {
    const RECT work = WorkArea();
    for (int skin = 2; skin <= SkinCount; ++skin) {
        SCOPED_TRACE("skin " + std::to_string(skin));
        ClearSettings();
        Process p = Process::Start(Config().exe);
        const auto tree = WaitForTree(p, kSkinSizes[0]);
        ASSERT_TRUE(tree);
        ASSERT_EQ(tree->rect.right, work.right - 5) << "not at the first-run place";
        const auto shown = ChooseSkin(p, tree->hwnd, skin);
        ASSERT_TRUE(shown);
        // Past the right edge and the bottom one, so moved to touch both.
        EXPECT_EQ(shown->rect.right, work.right) << ToString(*shown);
        EXPECT_EQ(shown->rect.bottom, work.bottom) << ToString(*shown);
        EXPECT_GE(shown->rect.left, work.left);
        EXPECT_GE(shown->rect.top, work.top);
        if (skin == 3)
            SaveScreenshot(L"first-run-skin3");
        EXPECT_EQ(Close(p, tree->hwnd), std::optional<DWORD>(0));
        ExpectStoredPosition(shown->TopLeft());
    }
}

// The position is stored first so that this is no first run, and the entry is written by hand. Its
// absence at the end is therefore due to the menu choice and the close.
TEST_F(SettingsTest, StartUpClearedFromTheMenuDeletesTheEntryAtCloseForGood) {
    StorePosition(400, 300);
    WriteString(kRunKey, kRunValue, Quoted(Config().exe));
    {
        Process p = Process::Start(Config().exe);
        const auto tree = WaitForTree(p, kSkinSizes[0]);
        ASSERT_TRUE(tree);
        ASSERT_TRUE(ChooseByKeys(p, tree->hwnd, "U"));
        // The check is that nothing happens, so there is no condition to wait for; the pause gives
        // an early deletion time to show itself.
        Pause(300ms);
        EXPECT_TRUE(RunEntry()) << "the entry went before the close";
        EXPECT_EQ(ExitFromMenu(p, tree->hwnd), std::optional<DWORD>(0));
    }
    EXPECT_FALSE(RunEntry());
    // A later start is no first run: it leaves the entry out, and so does its close.
    Process again = Process::Start(Config().exe);
    const auto tree = WaitForTree(again, kSkinSizes[0]);
    ASSERT_TRUE(tree);
    EXPECT_FALSE(RunEntry());
    EXPECT_EQ(Close(again, tree->hwnd), std::optional<DWORD>(0));
    EXPECT_FALSE(RunEntry());
}

// A stored position is kept while some of the tree can still be reached; past that it is
// replaced. "Add" in capitals is no extra tree's argument.
struct PlacementCase {
    const char* name;
    int left, top;              // stored
    // When set, the number is added to the far edge: with a virtual screen ending at x = 1280, a
    // left of -30 stands for 1250.
    bool fromRight, fromBottom; // left or top relative to the virtual screen's far edge
    // Null starts the program with no argument at all.
    const wchar_t* argument;
    bool kept; // else the tree starts at (550, 350)
};
// GoogleTest finds this overload by the argument's type and prints the case's name in its
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredPlacementTest : public SettingsTest,
                            public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(StoredPlacementTest, StartsThereAndStoresItAgain) {
    const PlacementCase& c = GetParam();
    // The far edge is origin plus size, since the virtual screen's origin need not be 0 when a
    // monitor lies left of or above the primary one.
    const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int bottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const POINT stored{c.fromRight ? right + c.left : c.left,
                       c.fromBottom ? bottom + c.top : c.top};
    StorePosition(stored.x, stored.y);
    // Both coordinates are replaced here, so a case with kept false has to be past the limit on
    // both axes.
    const POINT want = c.kept ? stored : POINT{550, 350};

    Process p =
        c.argument ? Process::Start(Config().exe, {c.argument}) : Process::Start(Config().exe);
    const auto tree = WaitForTree(p, kSkinSizes[0]);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->TopLeft().x, want.x);
    EXPECT_EQ(tree->TopLeft().y, want.y);
    EXPECT_EQ(Close(p, tree->hwnd), std::optional<DWORD>(0));
    // The close stores where the tree really stood, so a rejected position is overwritten by (550,
    // 350) and does not come back at the next start.
    ExpectStoredPosition(want);
    EXPECT_FALSE(RunEntry()) << "a start with a stored position wrote the start-up entry";
}

// The cases go in pairs one pixel apart, so a limit that shifts by one fails on one side or the
// other. At -30 from the far edges, 30 columns and rows of the window are still on the screen; at
// -29 that is too few. The names become part of the test names, where GoogleTest accepts no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Limits, StoredPlacementTest,
    ::testing::Values(
        PlacementCase{"AtTheTopLeftLimits", -70, -140, false, false, nullptr, true},
        PlacementCase{"PastTheTopLeftLimits", -71, -141, false, false, nullptr, false},
        PlacementCase{"AtTheBottomRightLimits", -30, -30, true, true, nullptr, true},
        PlacementCase{"PastTheBottomRightLimits", -29, -29, true, true, nullptr, false},
        PlacementCase{"CapitalisedAdd", 123, 234, false, false, L"Add", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored values that name no step or no skin: a step out of range leaves the built alpha, a
// skin out of range shows skin 1, and the close stores the defaults.
struct OutOfRangeCase {
    const char* name;
    const wchar_t* value;
    DWORD stored;
    Size size;     // the window's size at start
    int alpha;     // its alpha at start
    bool outlined; // a tree is shown
    DWORD saved;   // what the close stores for the value
};

void PrintTo(const OutOfRangeCase& c, std::ostream* os) {
    *os << c.name;
}

class OutOfRangeTest : public SettingsTest, public ::testing::WithParamInterface<OutOfRangeCase> {};

// Only the one bad value is written. Left and Top stay unset, so the start counts as a first run
// and the tree goes to the corner, computed from the size it is shown in.
TEST_P(OutOfRangeTest, ShowsWhatItCanAndStoresTheDefault) {
    const OutOfRangeCase& c = GetParam();
    WriteDword(kSettingsKey, c.value, c.stored);
    Process p = Process::Start(Config().exe);
    const auto tree = WaitForTree(p, c.size);
    ASSERT_TRUE(tree);
    const RECT work = WorkArea();
    // A first run: placed by the size the window has.
    EXPECT_EQ(tree->TopLeft().x, (work.right - work.left) - c.size.width - 5);
    EXPECT_EQ(tree->TopLeft().y, (work.bottom - work.top) - c.size.height);
    const auto layered = LayeredAttributesOf(tree->hwnd);
    ASSERT_TRUE(layered);
    EXPECT_EQ(layered->alpha, c.alpha);
    EXPECT_EQ(static_cast<bool>(WindowRegion(tree->hwnd)), c.outlined);
    EXPECT_EQ(Close(p, tree->hwnd), std::optional<DWORD>(0));
    EXPECT_EQ(StoredDword(c.value), std::optional<DWORD>(c.saved));
}

// The alpha of 230 is that of step 1, 255 - 25. Step 257 is 0x101, whose low byte is 1, and it is
// expected to show that same alpha, while step 12 is expected at 225. The skin cases leave TrVal
// unset and so show the default step. 0xFFFFFFFF is -1 when read as a signed number.
INSTANTIATE_TEST_SUITE_P(
    Values, OutOfRangeTest,
    ::testing::Values(OutOfRangeCase{"Step12", L"TrVal", 12, kSkinSizes[0], 225, true, 1},
                      OutOfRangeCase{"Step257", L"TrVal", 257, kSkinSizes[0], 230, true, 1},
                      OutOfRangeCase{"Skin0", L"Skin", 0, kSkinSizes[0], 230, true, 1},
                      OutOfRangeCase{"Skin9", L"Skin", 9, kSkinSizes[0], 230, true, 1},
                      OutOfRangeCase{"SkinMinus1", L"Skin", 0xFFFFFFFF, kSkinSizes[0], 230, true,
                                     1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, AddXmasTreeStartsExtraTreesAtRandomInTheWorkAreaWithoutAStartUpEntry) {
    StorePosition(400, 300);
    Process p = Process::Start(Config().exe);
    const auto tree = WaitForTree(p, kSkinSizes[0]);
    ASSERT_TRUE(tree);
    const RECT work = WorkArea();
    std::vector<POINT> places;
    std::vector<Process> extras; // ended with the test
    for (size_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(ChooseByKeys(p, tree->hwnd, "X"));
        // The count must reach n exactly, so in the second round the first extra tree still has to
        // be running.
        ASSERT_TRUE(WaitUntil([&] { return ChildProcesses(p).size() == n; }, kStart))
            << "no new process after Add Xmas tree " << n;
        // The last child is taken as the new one. Should it be the first extra tree again, both
        // rounds would record one place and the comparison after the loop would fail.
        const DWORD child = ChildProcesses(p).back();
        EXPECT_EQ(ImagePath(child), ImagePath(p.Id()));
        extras.push_back(Process::Attach(child));
        const auto extra = WaitForTree(extras.back(), kSkinSizes[0]);
        ASSERT_TRUE(extra);
        const POINT at = extra->TopLeft();
        std::printf("extra tree %zu at (%ld, %ld)\n", n, at.x, at.y);
        EXPECT_GE(at.x, 0);
        // The upper bounds are exclusive and equal the first run's corner position, so an extra
        // tree placed like a first run fails here.
        EXPECT_LT(at.x, (work.right - work.left) - kSkinSizes[0].width - 5);
        EXPECT_GE(at.y, 0);
        EXPECT_LT(at.y, (work.bottom - work.top) - kSkinSizes[0].height);
        places.push_back(at);
    }
    // Sharing one coordinate is allowed; only an equal x and y together count as the same place. A
    // failed ASSERT in the loop leaves the test, so both entries exist here.
    EXPECT_FALSE(places[0].x == places[1].x && places[0].y == places[1].y)
        << "two extra trees at the same place";
    EXPECT_FALSE(RunEntry()) << "an extra tree wrote the start-up entry";
}

// No tree hides another: a normal start while a tree stands where it would go (at the stored
// place, or at the first-run place before anything is stored) stands at an extra tree's
// random place, and writes no start-up entry.
class SecondStartTest : public SettingsTest, public ::testing::WithParamInterface<bool> {
protected:
    // The trees' places are all different, and inside an extra tree's range.
    static void ExpectApart(const std::vector<POINT>& places) {
        const RECT work = WorkArea();
        for (size_t i = 0; i < places.size(); ++i) {
            const POINT at = places[i];
            std::printf("a tree at (%ld, %ld)\n", at.x, at.y);
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(at.x == places[j].x && at.y == places[j].y)
                    << "trees " << j << " and " << i << " at one place";
            if (i == 0)
                continue; // the first one stands where it belongs
            EXPECT_GE(at.x, 0);
            EXPECT_LT(at.x, (work.right - work.left) - kSkinSizes[0].width - 5);
            EXPECT_GE(at.y, 0);
            EXPECT_LT(at.y, (work.bottom - work.top) - kSkinSizes[0].height);
        }
    }
    // Whatever is in the start-up entry, the second starts leave it so.
    const std::wstring entry_ = L"\"C:\\Left alone\\pinewhisk.exe\"";
};

TEST_P(SecondStartTest, StandsElsewhereAndLeavesTheStartUpEntry) {
    const bool stored = GetParam();
    if (stored)
        StorePosition(400, 300);
    const Tree first = StartTree();
    ASSERT_TRUE(first.window);
    WriteString(kRunKey, kRunValue, entry_);
    const Tree second = StartTree();
    ASSERT_TRUE(second.window);
    ExpectApart({first.window->TopLeft(), second.window->TopLeft()});
    EXPECT_EQ(RunEntry(), std::optional<std::wstring>(entry_)) << "the start-up entry was written";
}

INSTANTIATE_TEST_SUITE_P(Places, SecondStartTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "AtTheStoredPlace" : "AtTheFirstRunPlace");
});

// Started in the same moment, one takes the stored place and the others go elsewhere.
TEST_F(SecondStartTest, OfFiveStartedAtOnceOneTakesThePlace) {
    StorePosition(400, 300);
    WriteString(kRunKey, kRunValue, entry_);
    std::vector<Process> trees;
    for (int i = 0; i < 5; ++i)
        trees.push_back(Process::Start(Config().exe));
    std::vector<POINT> places;
    for (const Process& p : trees) {
        const auto tree = WaitForTree(p, kSkinSizes[0]);
        ASSERT_TRUE(tree);
        const POINT at = tree->TopLeft();
        // The one at the stored place goes first.
        places.insert(at.x == 400 && at.y == 300 ? places.begin() : places.end(), at);
    }
    ASSERT_EQ(places.front().x, 400) << "no tree took the stored place";
    ASSERT_EQ(places.front().y, 300) << "no tree took the stored place";
    ExpectApart(places);
    EXPECT_EQ(RunEntry(), std::optional<std::wstring>(entry_));
    SaveScreenshot(L"five-trees-at-once");
}

// All trees share the settings; whichever closes last decides what the next start finds.
class LastClosedTest : public SettingsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LastClosedTest, DecidesWhatIsStored) {
    const bool extraClosesLast = GetParam();
    StorePosition(400, 300);
    const Tree normal = StartTree();
    ASSERT_TRUE(normal.window);
    const Tree extra = StartTree({L"add"});
    ASSERT_TRUE(extra.window);
    ASSERT_TRUE(ChooseByKeys(normal.process, normal.window->hwnd, SkinKeys(2)));
    ASSERT_TRUE(ChooseByKeys(extra.process, extra.window->hwnd, SkinKeys(5)));
    ASSERT_TRUE(WaitForSize(extra.window->hwnd, kSkinSizes[4]));

    struct Closing {
        const Process* process;
        HWND hwnd;
        DWORD skin;
    } first{&normal.process, normal.window->hwnd, 2}, last{&extra.process, extra.window->hwnd, 5};
    if (!extraClosesLast)
        std::swap(first, last);
    const POINT lastPlace = Describe(last.hwnd).TopLeft();
    EXPECT_EQ(Close(*first.process, first.hwnd), std::optional<DWORD>(0));
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(first.skin));
    EXPECT_EQ(Close(*last.process, last.hwnd), std::optional<DWORD>(0));
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(last.skin));
    ExpectStoredPosition(lastPlace);
}

INSTANTIATE_TEST_SUITE_P(Order, LastClosedTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ExtraLast" : "NormalLast"; });

TEST_F(SettingsTest, InAFolderWithSpacesAndLettersOutsideTheCodePage) {
    const std::wstring folder = ScratchFolder(L"Pine whisk \u00DCn\u00EFc\u00F8d\u00E9");
    const std::wstring exe = CopyIntoFolder(Config().exe, folder);
    Process p = Process::Start(exe);
    const auto tree = WaitForTree(p, kSkinSizes[0]);
    ASSERT_TRUE(tree);
    EXPECT_EQ(RunEntry(), std::optional<std::wstring>(Quoted(exe)))
        << "the entry is \"" << WideToUtf8(RunEntry().value_or(L"(none)")) << "\"";

    ASSERT_TRUE(ChooseByKeys(p, tree->hwnd, "X"));
    ASSERT_TRUE(WaitUntil([&] { return ChildProcesses(p).size() == 1; }, kStart))
        << "Add Xmas tree started nothing";
    const DWORD child = ChildProcesses(p).front();
    // The child must run from the very same path, which shows that the spaces and accented letters
    // survive when the program starts itself, not only in the start-up entry.
    EXPECT_EQ(ImagePath(child), exe);
    const Process copy = Process::Attach(child);
    EXPECT_TRUE(WaitForTree(copy, kSkinSizes[0]));
}

// A stored value that cannot be read costs only itself: the error box of the program, then
// the tree with every good value, that value at its default; the close stores all six again
// with the right type. The good record: skin 2, step 3, at 400, 300.
struct DamagedCase {
    const char* name;
    // More than one value can be damaged at once, but all of them get the single type below.
    std::vector<std::pair<const wchar_t*, std::vector<BYTE>>> damaged; // value, REG_* and data
    DWORD type;
    // Must equal the whole caption of one child window of the box, line break included.
    const wchar_t* message;
    // What the tree shows and the close stores: 2 and 3 are the good record, and 1 is the default
    // of either when it is the damaged one.
    int skin, step;
    POINT at;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedSettingTest : public SettingsTest,
                           public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSettingTest, ShowsTheErrorThenTheTreeWithTheGoodValues) {
    const DamagedCase& c = GetParam();
    StorePosition(400, 300);
    WriteDword(kSettingsKey, L"Skin", 2);
    WriteDword(kSettingsKey, L"TrVal", 3);
    WriteDword(kSettingsKey, L"OnTop", 1);
    for (const auto& [value, data] : c.damaged)
        WriteValue(kSettingsKey, value, c.type, data.data(), static_cast<DWORD>(data.size()));
    Process p = Process::Start(Config().exe);
    const auto box = WaitForWindow(p.Id(), VisibleWindow(L"#32770"), kStart);
    ASSERT_TRUE(box) << "no error box";
    EXPECT_EQ(box->caption, L"Pinewhisk");
    std::wstring texts;
    HWND button = nullptr;
    bool found = false;
    for (const WindowInfo& child : ChildWindows(box->hwnd)) {
        texts += L" [" + child.className + L": " + child.caption + L"]";
        found = found || (child.caption == c.message);
        if (child.className == L"Button")
            button = child.hwnd;
    }
    EXPECT_TRUE(found) << "the box shows:" << WideToUtf8(texts);
    SaveScreenshot(L"error-box-" + Utf8ToWide(c.name));

    // Dismissed by a click on its button, as the user does.
    ASSERT_TRUE(button);
    const WindowInfo ok = Describe(button);
    Click(Button::Left, {(ok.rect.left + ok.rect.right) / 2, (ok.rect.top + ok.rect.bottom) / 2});
    ASSERT_TRUE(
        WaitUntil([&] { return !IsWindow(box->hwnd) || !IsWindowVisible(box->hwnd); }, kExit))
        << "the box stayed";
    const auto tree = WaitForTree(p, kSkinSizes[c.skin - 1]);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(WindowRegion(tree->hwnd)) << "the tree has no outline";
    EXPECT_EQ(tree->TopLeft().x, c.at.x);
    EXPECT_EQ(tree->TopLeft().y, c.at.y);
    const auto layered = LayeredAttributesOf(tree->hwnd);
    ASSERT_TRUE(layered);
    EXPECT_EQ(layered->alpha, 255 - 25 * c.step);

    EXPECT_EQ(Close(p, tree->hwnd), std::optional<DWORD>(0));
    ExpectSixDwords();
    EXPECT_EQ(StoredDword(L"TrVal"), std::optional<DWORD>(c.step));
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(c.skin));
    ExpectStoredPosition(c.at);
}

// The terminating zero is included, because the length of REG_SZ data counts it: with two-byte
// characters, "3" becomes four bytes.
std::vector<BYTE> Utf16Bytes(const std::wstring& text) {
    std::vector<BYTE> bytes((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Values, DamagedSettingTest,
    ::testing::Values(DamagedCase{"TextStep",
                                  {{L"TrVal", Utf16Bytes(L"3")}},
                                  REG_SZ,
                                  L"Invalid data type for 'TrVal'",
                                  2,
                                  1,
                                  {400, 300}},
                      DamagedCase{"BinarySkin",
                                  {{L"Skin", std::vector<BYTE>(1, 2)}},
                                  REG_BINARY,
                                  L"Invalid data type for 'Skin'",
                                  1,
                                  3,
                                  {400, 300}},
                      DamagedCase{"WideLeft",
                                  {{L"Left", std::vector<BYTE>(8, 0)}},
                                  REG_QWORD,
                                  L"Failed to get data for 'Left'",
                                  2,
                                  3,
                                  {550, 300}},
                      DamagedCase{"LongTop",
                                  {{L"Top", std::vector<BYTE>(8, 0)}},
                                  REG_DWORD,
                                  L"Failed to get data for 'Top'",
                                  2,
                                  3,
                                  {400, 350}},
                      // Too short is the wrong size too: no bytes are not step 0 (an opaque
                      // tree), two are not skin 5.
                      DamagedCase{"EmptyStep",
                                  {{L"TrVal", {}}},
                                  REG_DWORD,
                                  L"Failed to get data for 'TrVal'",
                                  2,
                                  1,
                                  {400, 300}},
                      DamagedCase{"TwoByteSkin",
                                  {{L"Skin", {5, 0}}},
                                  REG_DWORD,
                                  L"Failed to get data for 'Skin'",
                                  1,
                                  3,
                                  {400, 300}},
                      DamagedCase{"MegabyteOnTop",
                                  {{L"OnTop", std::vector<BYTE>(1 << 20, 1)}},
                                  REG_BINARY,
                                  L"Failed to get data for 'OnTop'",
                                  2,
                                  3,
                                  {400, 300}},
                      DamagedCase{"TextHideFullScreen",
                                  {{L"HideFullScreen", Utf16Bytes(L"0")}},
                                  REG_SZ,
                                  L"Invalid data type for 'HideFullScreen'",
                                  2,
                                  3,
                                  {400, 300}},
                      // The own picture's path: a plain string only, never one that
                      // names variables to expand into another path.
                      DamagedCase{"NumberPicture",
                                  {{L"Picture", std::vector<BYTE>(4, 1)}},
                                  REG_DWORD,
                                  L"Invalid data type for 'Picture'",
                                  2,
                                  3,
                                  {400, 300}},
                      DamagedCase{"ExpandablePicture",
                                  {{L"Picture", Utf16Bytes(L"%USERPROFILE%\\tree.gif")}},
                                  REG_EXPAND_SZ,
                                  L"Invalid data type for 'Picture'",
                                  2,
                                  3,
                                  {400, 300}},
                      // Two at once: one box, for the first, naming the other.
                      DamagedCase{"StepAndSkin",
                                  {{L"TrVal", Utf16Bytes(L"3")}, {L"Skin", Utf16Bytes(L"2")}},
                                  REG_SZ,
                                  L"Invalid data type for 'TrVal'\nAlso unreadable: 'Skin'",
                                  1,
                                  1,
                                  {400, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings key that cannot be written (a locked-down profile; under Wine a link key that
// leads nowhere): the user's close shows the error and ends the program all the same; the
// end of a session shows nothing and says yes at once.
class UnwritableSettingsTest : public SettingsTest {
protected:
    // The order matters. A link left by an interrupted run goes first, because opening the key by
    // name would follow it; then the real key goes, because a link cannot be created over an
    // existing key. The link is volatile, so it does not outlast the loaded registry hive.
    void SetUp() override {
        SettingsTest::SetUp();
        DeleteSettingsLink();
        RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
        HKEY link = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr,
                                  REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK,
                                  KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, nullptr),
                  ERROR_SUCCESS);
        const std::wstring nowhere = L"\\Registry\\Machine\\Software\\PinewhiskNowhere\\None";
        // The target of a link is stored without a terminating zero, hence size() with no extra
        // character.
        RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK,
                       reinterpret_cast<const BYTE*>(nowhere.data()),
                       static_cast<DWORD>(nowhere.size() * sizeof(wchar_t)));
        RegCloseKey(link);
        HKEY probe = nullptr;
        // Proves the setup works on this system: if the key could be opened for writing, the tests
        // would pass or fail for the wrong reason.
        ASSERT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_WRITE, &probe),
                  ERROR_SUCCESS)
            << "the link key can be opened: this check shows nothing here";
    }
    // GoogleTest calls this even when SetUp failed halfway, so the link does not stay behind for
    // later tests. It is removed before the base class's turn, which then runs with no link in the
    // way.
    void TearDown() override {
        DeleteSettingsLink();
        SettingsTest::TearDown();
    }
    static void DeleteSettingsLink() {
        HKEY link = nullptr;
        // REG_OPTION_OPEN_LINK opens the link itself instead of its target. If there is no key the
        // call fails and nothing is done, so this can run both before and after a test.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, REG_OPTION_OPEN_LINK, DELETE, &link) ==
            ERROR_SUCCESS) {
            using NtDeleteKeyFn = LONG(WINAPI*)(HANDLE);
            // NtDeleteKey deletes the key behind a handle, here the link just opened. Deleting by
            // name would go through the link to its target.
            const auto deleteKey = reinterpret_cast<NtDeleteKeyFn>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
            if (deleteKey)
                deleteKey(link);
            RegCloseKey(link);
        }
    }
};

TEST_F(UnwritableSettingsTest, TheUsersCloseShowsTheErrorAndEndsTheProgram) {
    Process p = Process::Start(Config().exe);
    const auto tree = WaitForTree(p, kSkinSizes[0]);
    ASSERT_TRUE(tree);
    RequestClose(tree->hwnd);
    const auto box = WaitForWindow(p.Id(), VisibleWindow(L"#32770"), kStart);
    ASSERT_TRUE(box) << "no error box";
    bool found = false;
    HWND button = nullptr;
    for (const WindowInfo& child : ChildWindows(box->hwnd)) {
        found = found || child.caption == L"Failed to set data for 'OnTop'";
        if (child.className == L"Button")
            button = child.hwnd;
    }
    EXPECT_TRUE(found);
    ASSERT_TRUE(button);
    const WindowInfo ok = Describe(button);
    Click(Button::Left, {(ok.rect.left + ok.rect.right) / 2, (ok.rect.top + ok.rect.bottom) / 2});
    // The exit code is still 0: a failed save is reported to the user but does not count as a
    // failed run.
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0)) << "the tree stayed";
}

TEST_F(UnwritableSettingsTest, TheEndOfTheSessionIsAnsweredYesWithNoBox) {
    Process p = Process::Start(Config().exe);
    const auto tree = WaitForTree(p, kSkinSizes[0]);
    ASSERT_TRUE(tree);
    DWORD_PTR answer = 0;
    const ULONGLONG before = GetTickCount64();
    // The call returns only once the window has answered, so a modal box opened while handling the
    // query would hold it up. The 5000 ms limit keeps the test from hanging; the real demand is
    // the 1000 ms below.
    ASSERT_TRUE(SendMessageTimeoutW(tree->hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_LT(GetTickCount64() - before, 1000u);
    EXPECT_NE(answer, 0u) << "the tree refused the end of the session";
    // A box might also appear just after the answer, so the test watches for another half second.
    EXPECT_FALSE(WaitForWindow(p.Id(), VisibleWindow(L"#32770"), Millis(500))) << "a box showed";
    RequestClose(tree->hwnd);
    // The query does not end the program, so a normal close follows, and that one may show the
    // error box. If it does, the box is answered with OK; either way the process has to end.
    if (const auto box = WaitForWindow(p.Id(), VisibleWindow(L"#32770"), kStart))
        PostMessageW(box->hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(p.WaitForExit(kExit));
}

// Two trees that close in the same instant (a log-off closes them all) leave one tree's
// record, never a mix of the two.
TEST_F(SettingsTest, TreesClosingTogetherLeaveOneTreesRecord) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        StorePosition(400, 300);
        WriteDword(kSettingsKey, L"Skin", 1);
        const Tree a = StartTree();
        ASSERT_TRUE(a.window);
        const Tree b = StartTree({L"add"});
        ASSERT_TRUE(b.window);
        ASSERT_TRUE(ChooseSkin(b.process, b.window->hwnd, 4));
        const POINT atB = Describe(b.window->hwnd).TopLeft();
        PostMessageW(a.window->hwnd, WM_CLOSE, 0, 0);
        PostMessageW(b.window->hwnd, WM_CLOSE, 0, 0);
        ASSERT_TRUE(a.process.WaitForExit(kExit));
        ASSERT_TRUE(b.process.WaitForExit(kExit));
        const auto left = StoredDword(L"Left");
        const auto top = StoredDword(L"Top");
        const auto skin = StoredDword(L"Skin");
        ASSERT_TRUE(left && top && skin);
        const bool isA = *left == 400 && *top == 300 && *skin == 1;
        const bool isB =
            *left == static_cast<DWORD>(atB.x) && *top == static_cast<DWORD>(atB.y) && *skin == 4;
        EXPECT_TRUE(isA || isB) << "stored " << *left << ", " << *top << ", skin " << *skin
                                << "; tree B stood at " << atB.x << ", " << atB.y;
    }
}

TEST_F(SettingsTest, TheQueryAtLogOffSavesTheSettings) {
    StorePosition(400, 300);
    Process p = Process::Start(Config().exe);
    const auto tree = WaitForTree(p, kSkinSizes[0]);
    ASSERT_TRUE(tree);
    ASSERT_TRUE(ChooseSkin(p, tree->hwnd, 4));
    EXPECT_FALSE(ReadSetting(L"Skin")) << "stored before the query";

    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(tree->hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_NE(answer, 0u) << "the tree refused the log-off";
    ExpectSixDwords();
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(4));
    ExpectStoredPosition({400, 300});
}

} // namespace
} // namespace e2e
