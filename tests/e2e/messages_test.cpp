// What other programs ask of the tree, judged from outside: a close gets through while the
// context menu, a submenu or a drag is under way (log-off, installer, uninstaller), and the
// display-scaling messages are checked before the tree believes them.
#include "tests/e2e/TreeDriver.h"

#include <cstdio>
#include <string>

namespace e2e {
namespace {

constexpr POINT kPlace{400, 300};
// A close request is done, the program gone, within this (the issue a close answers).
constexpr Millis kPromptExit = 2000ms;

class MessagesTest : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
        WriteDword(kSettingsKey, L"Left", kPlace.x);
        WriteDword(kSettingsKey, L"Top", kPlace.y);
        program_.emplace(Process::Start(Config().exe));
        tree_ = WaitForTree(*program_, kSkinSizes[0]);
        ASSERT_TRUE(tree_);
        ASSERT_EQ(tree_->TopLeft().x, kPlace.x);
        ASSERT_EQ(tree_->TopLeft().y, kPlace.y);
    }

    void TearDown() override {
        // A button a failed case left down would drag the next test's tree.
        for (const Button b : {Button::Left, Button::Right, Button::Middle})
            Release(b, ParkingSpot());
        program_.reset();
        E2ETest::TearDown();
    }

    const Process& program() const { return *program_; }
    HWND tree() const { return tree_->hwnd; }

private:
    std::optional<Process> program_;
    std::optional<WindowInfo> tree_;
};

// ---------------------------------------------------------------- closes

enum class Busy { Menu, Submenu, LeftDrag, MiddleDrag };
enum class Request { PostedClose, EndOfSession };

struct CloseCase {
    const char* name;
    Busy busy;
    Request request;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseWhileBusyTest : public MessagesTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    static Button DragButton(Busy busy) {
        return busy == Busy::MiddleDrag ? Button::Middle : Button::Left;
    }

    // Leaves the tree busy as the case says; the pointer ends where a drag left it.
    void MakeBusy(Busy busy, POINT at) {
        switch (busy) {
        case Busy::Menu:
            ASSERT_TRUE(RightClickForMenu(program(), at));
            break;
        case Busy::Submenu:
            ASSERT_TRUE(RightClickForMenu(program(), at));
            Keys({'S'});
            ASSERT_TRUE(WaitForMenuCount(program(), 2));
            break;
        case Busy::LeftDrag:
        case Busy::MiddleDrag: {
            // The button stays down: the drag runs (the left one in the system's move loop).
            const POINT to{at.x + 60, at.y + 40};
            Press(DragButton(busy), at);
            for (int i = 1; i <= 6; ++i) {
                MoveMouse({at.x + (to.x - at.x) * i / 6, at.y + (to.y - at.y) * i / 6});
                Pause(15ms);
            }
            ASSERT_TRUE(
                WaitUntil([&] { return Describe(tree()).TopLeft().x == kPlace.x + 60; }, kMenu))
                << "the drag did not move the tree: " << ToString(Describe(tree()));
            break;
        }
        }
    }
};

TEST_P(CloseWhileBusyTest, EndsWithinTwoSecondsAndSavesThePosition) {
    const CloseCase& c = GetParam();
    const std::optional<POINT> at = PointOnTree(tree());
    ASSERT_TRUE(at);
    ASSERT_NO_FATAL_FAILURE(MakeBusy(c.busy, *at));
    const POINT shown = Describe(tree()).TopLeft();
    EXPECT_FALSE(ReadSetting(L"Skin")) << "saved before the request";

    const ULONGLONG before = GetTickCount64();
    if (c.request == Request::PostedClose) {
        ASSERT_TRUE(RequestClose(tree()));
    } else {
        // As the system ends a session: the query, and once every program said yes, the end.
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(tree(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                        SMTO_ABORTIFHUNG, 5000, &answer));
        EXPECT_NE(answer, 0u) << "the tree refused the end of the session";
        SendMessageTimeoutW(tree(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                            &answer);
    }
    const std::optional<DWORD> code = program().WaitForExit(kPromptExit);
    const ULONGLONG took = GetTickCount64() - before;
    std::printf("%s: ended after %llu ms\n", c.name, took);
    if (c.busy == Busy::LeftDrag || c.busy == Busy::MiddleDrag)
        Release(DragButton(c.busy), ParkingSpot());
    EXPECT_EQ(code, std::optional<DWORD>(0)) << "still running after " << took << " ms";
    EXPECT_EQ(StoredDword(L"Left"), std::optional<DWORD>(static_cast<DWORD>(shown.x)));
    EXPECT_EQ(StoredDword(L"Top"), std::optional<DWORD>(static_cast<DWORD>(shown.y)));
    EXPECT_EQ(StoredDword(L"Skin"), std::optional<DWORD>(1));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseWhileBusyTest,
    ::testing::Values(CloseCase{"CloseWithMenu", Busy::Menu, Request::PostedClose},
                      CloseCase{"CloseWithSubmenu", Busy::Submenu, Request::PostedClose},
                      CloseCase{"CloseDuringDrag", Busy::LeftDrag, Request::PostedClose},
                      CloseCase{"LogOffWithMenu", Busy::Menu, Request::EndOfSession},
                      CloseCase{"LogOffWithSubmenu", Busy::Submenu, Request::EndOfSession},
                      CloseCase{"CloseDuringMiddleDrag", Busy::MiddleDrag, Request::PostedClose},
                      CloseCase{"LogOffDuringDrag", Busy::LeftDrag, Request::EndOfSession},
                      CloseCase{"LogOffDuringMiddleDrag", Busy::MiddleDrag, Request::EndOfSession}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
