// The tree on two monitors of different heights, 1280 x 1024 at 0,0 beside 1024 x 768 at
// 1280,0, as Xorg's dummy driver gives them to Wine (tests/e2e/two_monitors.sh): the first run
// on the primary work area, a stored place on the second monitor kept, one in the gap below
// the second monitor moved, a drag across kept at the next start, a larger skin kept on its
// own monitor, and a full-screen program on one monitor hiding only a tree on that one.
#include "tests/e2e/TreeDriver.h"

namespace e2e {
namespace {

class TwoMonitorsTest : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
        ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), 2) << "this display has no two monitors";
    }

    static POINT StartAndClose(std::optional<POINT> drag = {}) {
        Process p = Process::Start(Config().exe);
        const auto tree = WaitForTree(p, kSkinSizes[0]);
        EXPECT_TRUE(tree);
        if (!tree)
            return {-1, -1};
        POINT at = tree->TopLeft();
        if (drag) {
            const std::optional<POINT> from = PointOnTree(tree->hwnd);
            EXPECT_TRUE(from);
            if (from) {
                Drag(Button::Left, *from, {from->x + drag->x, from->y + drag->y});
                EXPECT_TRUE(WaitUntil(
                    [&] {
                        const POINT now = Describe(tree->hwnd).TopLeft();
                        return now.x == at.x + drag->x && now.y == at.y + drag->y;
                    },
                    kMenu))
                    << ToString(Describe(tree->hwnd));
                at = Describe(tree->hwnd).TopLeft();
            }
        }
        RequestClose(tree->hwnd);
        EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
        return at;
    }
};

TEST_F(TwoMonitorsTest, TheFirstRunStandsOnThePrimaryWorkArea) {
    const RECT work = WorkArea();
    const POINT at = StartAndClose();
    EXPECT_EQ(at.x, (work.right - work.left) - kSkinSizes[0].width - 5);
    EXPECT_EQ(at.y, (work.bottom - work.top) - kSkinSizes[0].height);
    EXPECT_LT(at.x + kSkinSizes[0].width, 1280) << "not on the primary monitor";
}

TEST_F(TwoMonitorsTest, StoredPlacesAreCheckedAgainstEachMonitor) {
    struct Case {
        const char* name;
        POINT stored, expected;
    } cases[] = {
        {"on the second monitor", {1700, 500}, {1700, 500}},
        {"near the second monitor's bottom edge", {1500, 738}, {1500, 738}},
        // Inside the two monitors' bounding box, but below the shorter one: on no monitor.
        {"in the gap below the second monitor", {1700, 900}, {550, 350}},
        {"right of both", {2300, 300}, {550, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorePosition(c.stored.x, c.stored.y);
        const POINT at = StartAndClose();
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

TEST_F(TwoMonitorsTest, ADragAcrossIsKeptAtTheNextStart) {
    StorePosition(1100, 300);
    const POINT dropped = StartAndClose(POINT{400, 60});
    EXPECT_GE(dropped.x, 1280) << "the drag did not reach the second monitor";
    const POINT again = StartAndClose();
    EXPECT_EQ(again.x, dropped.x);
    EXPECT_EQ(again.y, dropped.y);
}

// A larger skin near the second monitor's bottom-right corner keeps the tree on that
// monitor: moved left and up to its edges (the primary one is taller, and would not move it
// up).
TEST_F(TwoMonitorsTest, ALargerSkinStaysInsideItsOwnMonitorsWorkArea) {
    StorePosition(2200, 600);
    Process p = Process::Start(Config().exe);
    const auto tree = WaitForTree(p, kSkinSizes[0]);
    ASSERT_TRUE(tree);
    const auto shown = ChooseSkin(p, tree->hwnd, 8);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->rect.right, 1280 + 1024) << ToString(*shown);
    EXPECT_EQ(shown->rect.bottom, 768) << ToString(*shown);
    SaveScreenshot(L"two-monitors-skin8");
    RequestClose(tree->hwnd);
    EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    EXPECT_EQ(StoredDword(L"Left"), std::optional<DWORD>(static_cast<DWORD>(shown->rect.left)));
    EXPECT_EQ(StoredDword(L"Top"), std::optional<DWORD>(static_cast<DWORD>(shown->rect.top)));
}

// A full-screen program covers its own monitor only: the tree steps aside there and nowhere
// else.
TEST_F(TwoMonitorsTest, AFullScreenProgramHidesOnlyTheTreeOnItsMonitor) {
    ASSERT_FALSE(Config().standIn.empty()) << "the driver needs --standin=PATH";
    const RECT second{1280, 0, 1280 + 1024, 768};
    struct Case {
        const char* name;
        POINT place;
        bool hides;
    } cases[] = {{"a tree on the first monitor", {400, 300}, false},
                 {"a tree on the second monitor", {1700, 300}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorePosition(c.place.x, c.place.y);
        Process p = Process::Start(Config().exe);
        const auto tree = WaitForTree(p, kSkinSizes[0]);
        ASSERT_TRUE(tree);
        {
            std::optional<StandIn> standIn = StartFullScreenStandIn(second);
            ASSERT_TRUE(standIn);
            if (c.hides) {
                EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(tree->hwnd); }, 15000ms))
                    << ToString(Describe(tree->hwnd));
            } else {
                // It looks every 50 frames, 5 s for skin 1: a look at least, and it still plays.
                Pause(6000ms);
                EXPECT_TRUE(IsWindowVisible(tree->hwnd)) << ToString(Describe(tree->hwnd));
                EXPECT_GE(TreeSwitchesOver(1000ms), 20) << "the tree does not play";
            }
            SaveScreenshot(
                Utf8ToWide(std::string("monitors-full-screen-") + (c.hides ? "second" : "first")));
            RequestClose(standIn->hwnd);
            EXPECT_TRUE(standIn->process.WaitForExit(kExit));
        }
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(tree->hwnd) != FALSE; }, 15000ms));
        EXPECT_EQ(Describe(tree->hwnd).TopLeft().x, c.place.x);
        RequestClose(tree->hwnd);
        EXPECT_EQ(p.WaitForExit(kExit), std::optional<DWORD>(0));
    }
}

} // namespace
} // namespace e2e
