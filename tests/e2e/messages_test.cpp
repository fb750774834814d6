// What other programs ask of the tree, judged from outside: a close gets through while the
// context menu, a submenu or a drag is under way (log-off, installer, uninstaller), and the
// display-scaling messages are checked before the tree believes them.
#include "tests/e2e/TreeDriver.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr POINT kPlace = kAwayFromEdges;
// A close request has ended the program within this, menu, drag or not.
constexpr Millis kPromptExit = 2000ms;

class MessagesTest : public TreeAtPlaceTest {
protected:
    void TearDown() override {
        // A button a failed case left down would drag the next test's tree.
        for (const Button b : {Button::Left, Button::Right, Button::Middle})
            Release(b, ParkingSpot());
        TreeAtPlaceTest::TearDown();
    }
};

// ---------------------------------------------------------------- closes

enum class Busy { Menu, Submenu, LeftDrag, MiddleDrag };
// A close request to the tree window or to the program's hidden application window (which
// carries the program's name), or the end of the session.
enum class Request { PostedClose, ApplicationClose, EndOfSession };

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
    } else if (c.request == Request::ApplicationClose) {
        const auto application = WaitForWindow(
            program().Id(), [](const WindowInfo& w) { return w.className == L"TApplication"; },
            kMenu);
        ASSERT_TRUE(application);
        ASSERT_TRUE(RequestClose(application->hwnd));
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
                      CloseCase{"ApplicationCloseWithMenu", Busy::Menu, Request::ApplicationClose},
                      CloseCase{"LogOffWithMenu", Busy::Menu, Request::EndOfSession},
                      CloseCase{"LogOffWithSubmenu", Busy::Submenu, Request::EndOfSession},
                      CloseCase{"CloseDuringMiddleDrag", Busy::MiddleDrag, Request::PostedClose},
                      CloseCase{"LogOffDuringDrag", Busy::LeftDrag, Request::EndOfSession},
                      CloseCase{"LogOffDuringMiddleDrag", Busy::MiddleDrag, Request::EndOfSession}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- display-scaling messages

// Sent from Windows 8.1 and 10 (1703) on; the older headers do not name them.
constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kGetDpiScaledSize = 0x02E4;

// A page at the same address in the tree's process and in this one, holding the same bytes:
// whether the system hands a message's pointer on as it is (Wine does, for these messages)
// or copies what it points to, the tree finds there what the test wrote.
class MirroredPage {
public:
    explicit MirroredPage(HANDLE process) : process_(process) {
        std::vector<void*> taken;
        for (int tries = 0; tries < 16 && !address_; ++tries) {
            void* remote =
                VirtualAllocEx(process, nullptr, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (!remote)
                break;
            if (VirtualAlloc(remote, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) == remote)
                address_ = remote;
            else
                taken.push_back(remote); // held, so the next try gets another address
        }
        for (void* remote : taken)
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    ~MirroredPage() {
        if (address_) {
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
            VirtualFree(address_, 0, MEM_RELEASE);
        }
    }
    MirroredPage(const MirroredPage&) = delete;
    MirroredPage& operator=(const MirroredPage&) = delete;

    LPARAM address() const { return reinterpret_cast<LPARAM>(address_); }
    template <class T>
    bool Put(const T& value) {
        std::memcpy(address_, &value, sizeof(T));
        SIZE_T written = 0;
        return WriteProcessMemory(process_, address_, &value, sizeof(T), &written) &&
               written == sizeof(T);
    }
    // What the tree's copy holds now.
    template <class T>
    std::optional<T> Get() const {
        T value{};
        SIZE_T read = 0;
        if (!ReadProcessMemory(process_, address_, &value, sizeof(T), &read) || read != sizeof(T))
            return std::nullopt;
        return value;
    }

private:
    static constexpr SIZE_T kSize = 4096;
    HANDLE process_;
    void* address_ = nullptr;
};

class DpiMessageTest : public MessagesTest {
protected:
    // Sends and waits for the answer; false when the tree did not answer in time.
    bool Send(UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR* answer = nullptr) {
        DWORD_PTR result = 0;
        const bool answered =
            SendMessageTimeoutW(tree(), msg, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result) != 0;
        if (answer)
            *answer = result;
        return answered;
    }

    // The tree as it was: running, the same place, size and outline.
    void ExpectUnchanged(const RECT& before, const char* what) {
        EXPECT_TRUE(program().Running()) << what;
        const RECT now = Describe(tree()).rect;
        EXPECT_TRUE(EqualRect(&now, &before))
            << what << ": " << ToString(Describe(tree())) << ", was (" << before.left << ", "
            << before.top << ")-(" << before.right << ", " << before.bottom << ")";
        Region shape = WindowRegion(tree());
        ASSERT_TRUE(shape) << what << ": no outline";
        EXPECT_TRUE(RegionsEqual(shape.get(), outline_.get()))
            << what << ": " << DescribeRegionDifference(shape.get(), outline_.get());
    }

    Region outline_ = RegionFromMaskFile(Asset(L"mask1.bmp"));
};

TEST_F(DpiMessageTest, WhatNoSystemSendsIsIgnoredAndAValidChangeStillRescales) {
    MirroredPage page(program().Handle());
    ASSERT_NE(page.address(), 0) << "no page at one address in both processes";
    const RECT before = Describe(tree()).rect;
    // Where a change would put the tree: a rectangle on the screen, of the size at 150 %.
    const RECT suggested{500, 200, 500 + 134, 200 + 243};

    // No pointer at all.
    ASSERT_TRUE(Send(kDpiChanged, MAKEWPARAM(144, 144), 0));
    ExpectUnchanged(before, "WM_DPICHANGED, lParam 0");
    DWORD_PTR answer = 1;
    ASSERT_TRUE(Send(kGetDpiScaledSize, 144, 0, &answer));
    EXPECT_EQ(answer, FALSE);
    ExpectUnchanged(before, "WM_GETDPISCALEDSIZE, lParam 0");

    // A dpi that no system sets, with a good rectangle or size to go with it.
    for (const WORD dpi : {0, 47, 961, 2000, 65535}) {
        const std::string what = "dpi " + std::to_string(dpi);
        ASSERT_TRUE(page.Put(suggested));
        ASSERT_TRUE(Send(kDpiChanged, MAKEWPARAM(dpi, dpi), page.address()));
        ExpectUnchanged(before, ("WM_DPICHANGED, " + what).c_str());
        const SIZE proposed{4321, 1234};
        ASSERT_TRUE(page.Put(proposed));
        answer = 1;
        ASSERT_TRUE(Send(kGetDpiScaledSize, dpi, page.address(), &answer));
        EXPECT_EQ(answer, FALSE) << what;
        const std::optional<SIZE> after = page.Get<SIZE>();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->cx, proposed.cx) << "written through the pointer at " << what;
        EXPECT_EQ(after->cy, proposed.cy) << "written through the pointer at " << what;
        ExpectUnchanged(before, ("WM_GETDPISCALEDSIZE, " + what).c_str());
    }
    // An inverted rectangle at a good dpi.
    ASSERT_TRUE(page.Put(RECT{634, 443, 500, 200}));
    ASSERT_TRUE(Send(kDpiChanged, MAKEWPARAM(144, 144), page.address()));
    ExpectUnchanged(before, "an inverted rectangle");
    SaveScreenshot(L"dpi-messages-ignored");

    // From another process the size is never written; the system scales by itself.
    ASSERT_TRUE(page.Put(SIZE{4321, 1234}));
    ASSERT_TRUE(Send(kGetDpiScaledSize, 144, page.address(), &answer));
    EXPECT_EQ(answer, FALSE);
    EXPECT_EQ(page.Get<SIZE>().value_or(SIZE{}).cx, 4321);

    // A real change to 150 %: skin 1's size there at the system's corner, with its outline.
    ASSERT_TRUE(page.Put(suggested));
    ASSERT_TRUE(Send(kDpiChanged, MAKEWPARAM(144, 144), page.address()));
    const std::optional<WindowInfo> scaled = WaitForSize(tree(), Size{134, 243});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->TopLeft().x, suggested.left);
    EXPECT_EQ(scaled->TopLeft().y, suggested.top);
    Region shape = WindowRegion(tree());
    ASSERT_TRUE(shape);
    EXPECT_GT(RegionBounds(shape.get()).bottom, 200) << "the outline stayed at 100 %";
    SaveScreenshot(L"dpi-message-144");
}

} // namespace
} // namespace e2e
