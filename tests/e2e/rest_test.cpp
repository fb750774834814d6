// The tree as a polite guest: it steps aside while another program's window fills its
// monitor in front (the stand-in as a full-screen popup), stays for a maximised window or
// with its switch off, and rests while the session is locked or disconnected and while the
// display is off, the news sent to it as the system sends them. Resting means no wake-ups;
// playing on means the frame it showed, then frames at the GIF's own delays.
#include "tests/e2e/TreeDriver.h"
#include "tests/e2e/RestNews.h"
#include "tests/e2e/WakeUps.h"
#include "tests/e2e/standin/StandInPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace e2e {
namespace {

constexpr POINT kPlace{400, 300};
// Without WinEvents (Wine) a playing tree looks every 50 frames (5 s for skin 1), a hidden one
// every second; a loaded CI machine is slower.
constexpr Millis kHide = 15000ms;
constexpr Millis kStandStill = 6000ms; // a look at least
constexpr Millis kQuiet = 5000ms;
constexpr int kSkin1Delay = 100; // every frame of skin 1 stays 100 ms
constexpr wchar_t kValue[] = L"HideFullScreen";
// What the tree answers to a look request it posts itself (harmless from anyone).
constexpr UINT kLeaveFullScreen = WM_APP + 2;

using restnews::kConsoleConnect;
using restnews::kConsoleDisconnect;
using restnews::kConsoleDisplayState;
using restnews::kSessionLock;
using restnews::kSessionUnlock;

std::uint32_t StandInColour(int x, int y) {
    return standin::Colour(x, y) & 0xFFFFFF;
}

class RestTest : public ProgramTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
        ASSERT_FALSE(Config().standIn.empty()) << "the driver needs --standin=PATH";
        WriteDword(kSettingsKey, L"Left", static_cast<DWORD>(kPlace.x));
        WriteDword(kSettingsKey, L"Top", static_cast<DWORD>(kPlace.y));
    }

    // The tree, started and shown with skin 1 at its place.
    void StartTree() {
        tree_.emplace(Process::Start(Config().exe));
        const auto window = WaitForTree(*tree_, kSkinSizes[0]);
        ASSERT_TRUE(window);
        window_ = window->hwnd;
        ASSERT_EQ(window->TopLeft().x, kPlace.x);
    }
    const Process& tree() const { return *tree_; }
    HWND window() const { return window_; }

    static std::optional<StandIn> FullScreenStandIn(const RECT& monitor) {
        return StartFullScreenStandIn(monitor);
    }
    static RECT PrimaryMonitor() {
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }

    bool WaitHidden() const {
        return WaitUntil([&] { return !IsWindowVisible(window()); }, kHide);
    }
    // The same, with front kept in front meanwhile, as a user's click would: a tree that has
    // just started or closed its menu takes the foreground through the X server under Wine 8,
    // and that can land after this test's SetForegroundWindow.
    bool WaitHiddenBehind(HWND front) const {
        return WaitUntil(
            [&] {
                if (GetForegroundWindow() != front)
                    SetForegroundWindow(front);
                return !IsWindowVisible(window());
            },
            kHide);
    }
    bool WaitShownAtItsPlace() const {
        return WaitUntil(
            [&] {
                const WindowInfo w = Describe(window());
                return w.visible && w.rect.left == kPlace.x && w.rect.top == kPlace.y;
            },
            kHide);
    }
    // Stays shown over the stand-in for a while (longer than between two looks), and
    // plays. Without a window manager, Wine stacks the window brought to the foreground over
    // every other on the X screen, topmost or not, so the screen cannot show it: the tree's
    // wake-ups do (six or so a frame, ten frames a second).
    void ExpectStaysOver(HWND standIn) const {
        Pause(kStandStill);
        const WindowInfo w = Describe(window());
        EXPECT_TRUE(w.visible) << ToString(w);
        EXPECT_TRUE(w.topmost) << ToString(w);
        EXPECT_TRUE(IsAbove(window(), standIn)) << "the tree is under the stand-in";
        const long long switches = SwitchesOver(1000ms);
        std::printf("staying: %lld context switches in 1 s\n", switches);
        EXPECT_GE(switches, 20) << "the tree does not play";
    }

    static long long SwitchesOver(Millis span) { return TreeSwitchesOver(span); }

    // ---- frames on the screen ----
    // What the screen shows of the tree now: the index of the frame, -1 for none.
    int FrameShown() const {
        const Image shot = CaptureScreen(TreeRect());
        for (size_t i = 0; i < frames_.size(); ++i)
            if (CompareInside(shot, kPlace, outline_.get(), frames_[i], &background_, kAlpha)
                    .Matches())
                return static_cast<int>(i);
        return -1;
    }
    // The frames shown over a span and when each came (ms from the start).
    struct Seen {
        int frame;
        double at;
    };
    std::vector<Seen> FramesOver(Millis span) const {
        std::vector<Seen> seen;
        LARGE_INTEGER start{}, now{}, rate{};
        QueryPerformanceFrequency(&rate);
        QueryPerformanceCounter(&start);
        for (;;) {
            QueryPerformanceCounter(&now);
            const double at = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
                              static_cast<double>(rate.QuadPart);
            if (at > static_cast<double>(span.count()))
                return seen;
            const int frame = FrameShown();
            if (frame >= 0 && (seen.empty() || seen.back().frame != frame))
                seen.push_back({frame, at});
        }
    }
    static std::string Frames(const std::vector<Seen>& seen) {
        std::string text;
        for (const Seen& s : seen)
            text += " " + std::to_string(s.frame) + "@" + std::to_string(static_cast<int>(s.at));
        return text;
    }
    // Playing: frames follow each other in order, each a whole delay after the one before.
    static void ExpectPlayingInStep(const std::vector<Seen>& seen, int first) {
        ASSERT_GE(seen.size(), 3u) << "too few frames:" << Frames(seen);
        EXPECT_EQ(seen[0].frame, first) << Frames(seen);
        for (size_t i = 1; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].frame, (seen[i - 1].frame + 1) % 8) << Frames(seen);
            // Never early: a burst would bring frames at once. A capture takes a few ms.
            EXPECT_GE(seen[i].at - seen[i - 1].at, kSkin1Delay * 0.7) << Frames(seen);
        }
    }
    static RECT TreeRect() {
        return {kPlace.x, kPlace.y, kPlace.x + kSkinSizes[0].width,
                kPlace.y + kSkinSizes[0].height};
    }
    // How often what the tree's place shows changes over a span (whatever lies behind).
    static int ChangesOver(Millis span) {
        int changes = 0;
        Image last = CaptureScreen(TreeRect());
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(span.count());
        while (GetTickCount64() < end) {
            Pause(10ms);
            Image now = CaptureScreen(TreeRect());
            if (now.pixels != last.pixels)
                ++changes;
            last = std::move(now);
        }
        return changes;
    }
    // The frames, the outline and the screen without the tree, before it starts.
    void LearnTheScreen() {
        frames_ = ComposedFrames(Asset(L"skin1.gif"));
        outline_ = RegionFromMaskFile(Asset(L"mask1.bmp"));
        background_ = CaptureScreen();
    }

    std::optional<Process> tree_;
    HWND window_ = nullptr;
    static constexpr int kAlpha = 230; // step 1, the default
    std::vector<Image> frames_;
    Region outline_;
    Image background_;
};

TEST_F(RestTest, AFullScreenProgramInFrontHidesTheTreeWhichRestsAndComesBackWhenItCloses) {
    ASSERT_NO_FATAL_FAILURE(StartTree());
    const long long playing = SwitchesOver(2000ms);
    std::printf("playing: %lld context switches in 2 s\n", playing);
    {
        std::optional<StandIn> standIn = FullScreenStandIn(PrimaryMonitor());
        ASSERT_TRUE(standIn);
        ASSERT_TRUE(WaitHidden()) << "the tree stays over the full-screen program: "
                                  << ToString(e2e::Describe(window()));
        // Not on the screen: the stand-in's own picture where the tree stood.
        SaveScreenshot(L"rest-full-screen");
        const Image shot = CaptureScreen(TreeRect());
        long standInPixels = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                standInPixels += shot.At(x, y) == StandInColour(kPlace.x + x, kPlace.y + y);
        EXPECT_EQ(standInPixels, static_cast<long>(shot.width) * shot.height)
            << "the tree's place does not show the stand-in";
        Pause(1500ms);
        const long long resting = SwitchesOver(kQuiet);
        std::printf("hidden: %lld context switches in 5 s\n", resting);
        // Without WinEvents (Wine) the tree glances at the foreground once a second, three
        // calls to the server and the timer's wake-up (about seven switches); a playing tree
        // wakes six times a frame, ten frames a second. Where WinEvents arrive it is 0.
        EXPECT_LE(resting, 5 * 10) << "the hidden tree wakes more than its look a second";
        EXPECT_LT(resting * 4, playing * 5 / 2) << "a hidden tree wakes like a playing one";
        EXPECT_TRUE(IsWindow(window()));
        ASSERT_TRUE(RequestClose(standIn->hwnd));
        EXPECT_EQ(standIn->process.WaitForExit(kExit), std::optional<DWORD>(0));
    }
    ASSERT_TRUE(WaitShownAtItsPlace()) << ToString(e2e::Describe(window()));
    EXPECT_GE(ChangesOver(1500ms), 5) << "the tree does not play after its return";
    EXPECT_EQ(RequestClose(window()), true);
    EXPECT_EQ(tree().WaitForExit(kExit), std::optional<DWORD>(0));
}

TEST_F(RestTest, TheTreeComesBackWhenTheProgramLeavesFullScreenOrTheForeground) {
    ASSERT_NO_FATAL_FAILURE(StartTree());
    std::optional<StandIn> standIn = FullScreenStandIn(PrimaryMonitor());
    ASSERT_TRUE(standIn);
    ASSERT_TRUE(WaitHidden());
    PostMessageW(standIn->hwnd, kLeaveFullScreen, 0, 0);
    ASSERT_TRUE(WaitShownAtItsPlace()) << "after the stand-in left full screen";
    SaveScreenshot(L"rest-windowed");

    // Full screen again, then another window takes the foreground.
    SetWindowPos(standIn->hwnd, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN), SWP_NOZORDER);
    SetForegroundWindow(standIn->hwnd);
    ASSERT_TRUE(WaitHidden()) << "full screen again";
    std::optional<StandIn> other = StartStandIn({L"--at", L"40,40"});
    ASSERT_TRUE(other);
    ASSERT_TRUE(WaitShownAtItsPlace()) << "after the full-screen window lost the foreground";
}

TEST_F(RestTest, AMaximisedWindowLeavesTheTreeStandingAndPlaying) {
    ASSERT_NO_FATAL_FAILURE(StartTree());
    std::optional<StandIn> maximised =
        StartStandIn({L"--maximize", L"--alpha", L"none", L"--no-region", L"--foreground"});
    ASSERT_TRUE(maximised);
    ASSERT_TRUE(IsZoomed(maximised->hwnd));
    std::printf("maximised stand-in: %s\n", ToString(e2e::Describe(maximised->hwnd)).c_str());
    ExpectStaysOver(maximised->hwnd);
    SaveScreenshot(L"rest-maximised");
}

TEST_F(RestTest, SwitchedOffTheTreeStaysOverFullScreenAndTheSwitchIsKept) {
    ASSERT_NO_FATAL_FAILURE(StartTree());
    ASSERT_TRUE(ChooseByKeys(tree(), window(), "H"));
    {
        std::optional<StandIn> standIn = FullScreenStandIn(PrimaryMonitor());
        ASSERT_TRUE(standIn);
        ExpectStaysOver(standIn->hwnd);
        SaveScreenshot(L"rest-switched-off");
        ASSERT_TRUE(RequestClose(window()));
        ASSERT_EQ(tree().WaitForExit(kExit), std::optional<DWORD>(0));
        EXPECT_EQ(StoredDword(kValue), std::optional<DWORD>(0));

        // The next start keeps it off; switched on, the tree steps aside once the program
        // is in front again (the menu took the foreground).
        ASSERT_NO_FATAL_FAILURE(StartTree());
        SetForegroundWindow(standIn->hwnd);
        ExpectStaysOver(standIn->hwnd);
        ASSERT_TRUE(ChooseByKeys(tree(), window(), "H"));
        SetForegroundWindow(standIn->hwnd);
        EXPECT_TRUE(WaitHiddenBehind(standIn->hwnd)) << "switched on again, the tree stays";
    }
    ASSERT_TRUE(WaitShownAtItsPlace());
    ASSERT_TRUE(RequestClose(window()));
    ASSERT_EQ(tree().WaitForExit(kExit), std::optional<DWORD>(0));
    EXPECT_EQ(StoredDword(kValue), std::optional<DWORD>(1));
}

// The stored value: missing or unreadable is on, 0 off, anything else on; the close stores
// it as the menu shows it.
struct StoredSwitchCase {
    const char* name;
    DWORD type; // REG_NONE: no value
    std::vector<BYTE> data;
    bool errorBox;
    bool hides;
};
void PrintTo(const StoredSwitchCase& c, std::ostream* os) {
    *os << c.name;
}
class StoredSwitchTest : public RestTest, public ::testing::WithParamInterface<StoredSwitchCase> {};

TEST_P(StoredSwitchTest, DecidesWhetherTheTreeStepsAside) {
    const StoredSwitchCase& c = GetParam();
    if (c.type != REG_NONE)
        WriteValue(kSettingsKey, kValue, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    std::optional<StandIn> standIn = FullScreenStandIn(PrimaryMonitor());
    ASSERT_TRUE(standIn);
    tree_.emplace(Process::Start(Config().exe));
    if (c.errorBox) {
        const auto box = WaitForWindow(tree().Id(), VisibleWindow(L"#32770"), kStart);
        ASSERT_TRUE(box) << "no error box";
        bool found = false;
        for (const WindowInfo& child : ChildWindows(box->hwnd))
            found = found || child.caption == L"Invalid data type for 'HideFullScreen'";
        EXPECT_TRUE(found);
        PostMessageW(box->hwnd, WM_COMMAND, IDOK, 0);
    }
    const auto shown = WaitForTree(tree(), kSkinSizes[0]);
    ASSERT_TRUE(shown);
    window_ = shown->hwnd;
    SetForegroundWindow(standIn->hwnd);
    if (c.hides)
        EXPECT_TRUE(WaitHiddenBehind(standIn->hwnd)) << ToString(e2e::Describe(window()));
    else
        ExpectStaysOver(standIn->hwnd);
    ASSERT_TRUE(RequestClose(window()));
    ASSERT_EQ(tree().WaitForExit(kExit), std::optional<DWORD>(0));
    EXPECT_EQ(StoredDword(kValue), std::optional<DWORD>(c.hides ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredSwitchTest,
    ::testing::Values(StoredSwitchCase{"Missing", REG_NONE, {}, false, true},
                      StoredSwitchCase{"Zero", REG_DWORD, {0, 0, 0, 0}, false, false},
                      StoredSwitchCase{"One", REG_DWORD, {1, 0, 0, 0}, false, true},
                      StoredSwitchCase{"Seven", REG_DWORD, {7, 0, 0, 0}, false, true},
                      StoredSwitchCase{"Text", REG_SZ, {'0', 0, 0, 0}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the session and the display, as the system tells a window ----

using restnews::DwordBytes;
using restnews::OwnSession;
using restnews::RemoteSetting;

struct NewsCase {
    const char* name;
    bool power; // the display's state, else the session's
    WPARAM restCode, backCode;
};
void PrintTo(const NewsCase& c, std::ostream* os) {
    *os << c.name;
}
class RestNewsTest : public RestTest, public ::testing::WithParamInterface<NewsCase> {
protected:
    void Send(WPARAM code) const {
        DWORD_PTR answer = 0;
        if (!GetParam().power) {
            ASSERT_TRUE(SendMessageTimeoutW(window(), WM_WTSSESSION_CHANGE, code, OwnSession(),
                                            SMTO_ABORTIFHUNG, 5000, &answer));
            return;
        }
        const RemoteSetting setting(tree().Handle(), kConsoleDisplayState,
                                    DwordBytes(static_cast<DWORD>(code)));
        ASSERT_NE(setting.lParam(), 0);
        ASSERT_TRUE(SendMessageTimeoutW(window(), WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                                        setting.lParam(), SMTO_ABORTIFHUNG, 5000, &answer));
        EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    }
};

TEST_P(RestNewsTest, StopsPlayingAndPlaysOnFromTheSameFrameWithoutABurst) {
    const NewsCase& c = GetParam();
    Backdrop backdrop;
    LearnTheScreen();
    ASSERT_NO_FATAL_FAILURE(StartTree());
    ASSERT_TRUE(WaitUntil([&] { return FrameShown() >= 0; }, kHide)) << "no frame of skin 1";

    ASSERT_NO_FATAL_FAILURE(Send(c.restCode));
    // Sent, not posted: the answer comes once the tree has paused.
    const int paused = FrameShown();
    ASSERT_GE(paused, 0);
    const long long resting = SwitchesOver(kQuiet);
    std::printf("%s: %lld context switches in 5 s of rest\n", c.name, resting);
    EXPECT_LE(resting, 10) << "the resting tree wakes up";
    EXPECT_EQ(FrameShown(), paused) << "a frame changed while resting";
    EXPECT_TRUE(IsWindowVisible(window())) << "resting is not hiding";

    ASSERT_NO_FATAL_FAILURE(Send(c.backCode));
    // The frame it showed first, then the next a whole delay later: the timing starts afresh.
    const std::vector<Seen> seen = FramesOver(1000ms);
    ExpectPlayingInStep(seen, paused);
    if (seen.size() >= 2) {
        EXPECT_GE(seen[1].at, kSkin1Delay * 0.7) << "the first frame after the rest came early";
    }
    // Ten frames a second, no more, however long it rested.
    EXPECT_LE(seen.size(), 12u) << Frames(seen);
}

INSTANTIATE_TEST_SUITE_P(News, RestNewsTest,
                         ::testing::Values(NewsCase{"Lock", false, kSessionLock, kSessionUnlock},
                                           NewsCase{"Disconnect", false, kConsoleDisconnect,
                                                    kConsoleConnect},
                                           NewsCase{"DisplayOff", true, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Anyone may send these messages with anything in them: news of another session, codes that
// are no news, settings that are not the display's, pointers that lead nowhere. The tree
// takes none of them for a reason to rest, and none of them harms it.
TEST_F(RestTest, NonsenseNewsLeavesTheTreePlaying) {
    ASSERT_NO_FATAL_FAILURE(StartTree());
    const HANDLE process = tree().Handle();
    const RemoteSetting otherGuid(process, GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
                                  DwordBytes(0));
    const RemoteSetting shortData(process, kConsoleDisplayState, {0, 0});
    const RemoteSetting badState(process, kConsoleDisplayState, DwordBytes(7));
    struct Message {
        const char* name;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    } messages[] = {
        {"lock of another session", WM_WTSSESSION_CHANGE, kSessionLock,
         static_cast<LPARAM>(OwnSession() + 1)},
        {"a code that is no news", WM_WTSSESSION_CHANGE, 0x77, static_cast<LPARAM>(OwnSession())},
        {"no setting", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0},
        {"a pointer to nowhere", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, 0x10},
        {"a pointer at the top", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
         static_cast<LPARAM>(-8)},
        {"another setting", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, otherGuid.lParam()},
        {"a short setting", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, shortData.lParam()},
        {"a state that is none", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, badState.lParam()},
    };
    for (const Message& m : messages) {
        SCOPED_TRACE(m.name);
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(window(), m.msg, m.wParam, m.lParam, SMTO_ABORTIFHUNG, 5000,
                                        &answer))
            << "the tree did not answer";
        EXPECT_GE(ChangesOver(400ms), 2) << "the tree stopped playing";
    }
    EXPECT_TRUE(tree().Running());
    EXPECT_TRUE(IsWindowVisible(window()));
    EXPECT_TRUE(RequestClose(window()));
    EXPECT_EQ(tree().WaitForExit(kExit), std::optional<DWORD>(0));
}

} // namespace
} // namespace e2e
