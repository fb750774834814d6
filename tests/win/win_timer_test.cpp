// The animation timer in its three ways of ticking: a worker handing ticks to the main
// thread, a worker ticking itself, and a hidden window's system timer. Timing is loose on
// purpose: these machines are shared; the tests look at order and counts.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/PwTimer.h"
#include "tests/win/ControlsTestUtil.h"
#include "vcl/Application.h"
#include "vcl/SysUtils.h"

using testutil::PumpFor;
using testutil::PumpUntil;
using testutil::WorkerHandle;
using vcl::TThreadPriority;

namespace {

// The order of the enumerators matters: the destruction test further down picks a mode with
// static_cast from i % 3, so the values have to stay 0 to 2 without gaps.
enum class Mode { WorkerSync, WorkerAsync, Window };

const char* ModeName(Mode m) {
    switch (m) {
    case Mode::WorkerSync:
        return "WorkerSync";
    case Mode::WorkerAsync:
        return "WorkerAsync";
    case Mode::Window:
        return "Window";
    }
    return "?";
}

void PrintTo(Mode m, std::ostream* os) {
    *os << ModeName(m);
}

const auto kAllModes = ::testing::Values(Mode::WorkerSync, Mode::WorkerAsync, Mode::Window);

// The name of a test of a (case, mode) pair: the case's name, then the mode's.
struct CaseAndModeName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return std::string(std::get<0>(info.param).name) + "_" + ModeName(std::get<1>(info.param));
    }
};

// The two switches together make the mode: WorkerSync is sync on and threaded on, WorkerAsync is
// sync off and threaded on, Window is threaded off with sync left on. The tests call this before
// they set a handler, so the timer is already in its mode when the first tick comes.
void SetMode(TPwTimer& t, Mode m) {
    t.SetSyncEvent(m != Mode::WorkerAsync);
    t.SetThreaded(m != Mode::Window);
}

// What a handler saw: how many ticks, on which threads.
struct TickLog {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::vector<DWORD> threads;

    // The thread id is stored before the count goes up, so a test that has seen count reach n
    // finds at least n entries in Threads(). The lock is needed because in WorkerAsync mode the
    // handler runs on the worker while the test reads on the main thread.
    vcl::TNotifyEvent Handler() {
        return [this](vcl::TObject*) {
            {
                std::lock_guard lock(mutex);
                threads.push_back(GetCurrentThreadId());
            }
            ++count;
        };
    }
    // Returns a copy made under the lock, so that a test can loop over it while further ticks are
    // being added.
    std::vector<DWORD> Threads() {
        std::lock_guard lock(mutex);
        return threads;
    }
};

// Errors reported through the application while a test runs.
class TimerTest : public ::testing::Test {
protected:
    // The hook captures the fixture, which is why TearDown has to clear it before the fixture goes
    // away. In WorkerAsync mode it is called on the worker, hence the mutex around errors_.
    void SetUp() override {
        vcl::Application().OnException = [this](vcl::TObject* sender, const std::exception& e) {
            std::lock_guard lock(errorMutex_);
            errors_.push_back(Report{sender, e.what(), GetCurrentThreadId()});
        };
    }
    void TearDown() override { vcl::Application().OnException = nullptr; }

    // The message is copied into a string because the exception is handed over by reference and
    // the report is read long after the callback has returned.
    struct Report {
        vcl::TObject* sender;
        std::string message;
        DWORD thread;
    };
    std::vector<Report> Errors() {
        std::lock_guard lock(errorMutex_);
        return errors_;
    }

    // Taken when the fixture is constructed, on the thread that also runs the test body and pumps
    // the messages.
    const DWORD mainThread_ = GetCurrentThreadId();

private:
    std::mutex errorMutex_;
    std::vector<Report> errors_;
};

class TimerModes : public TimerTest, public ::testing::WithParamInterface<Mode> {};

INSTANTIATE_TEST_SUITE_P(AllModes, TimerModes, kAllModes,
                         [](const auto& info) { return std::string(ModeName(info.param)); });

TEST_P(TimerModes, TicksArriveOnTheThreadOfTheMode) {
    TPwTimer timer(nullptr);
    SetMode(timer, GetParam());
    timer.SetInterval(20);
    TickLog log;
    timer.SetOnTimer(log.Handler());
    // Waiting has to pump: in two of the three modes the ticks run on this thread and would not
    // arrive if it merely slept.
    ASSERT_TRUE(PumpUntil([&] { return log.count >= 5; }));
    // The worker exists in all three modes, so its id can be asked for at any time. In WorkerSync
    // mode it does the timing, yet the handler is expected on the main thread.
    const DWORD expected =
        GetParam() == Mode::WorkerAsync ? timer.WorkerThread()->ThreadID() : mainThread_;
    for (DWORD t : log.Threads())
        EXPECT_EQ(t, expected);
    // Exactly one source of ticks may be active: either the window exists and the worker is
    // paused, or the worker runs and there is no window.
    if (GetParam() == Mode::Window) {
        EXPECT_NE(timer.TimerWindow(), nullptr);
        EXPECT_TRUE(timer.WorkerThread()->Suspended());
    } else {
        EXPECT_EQ(timer.TimerWindow(), nullptr);
        EXPECT_FALSE(timer.WorkerThread()->Suspended());
    }
}

TEST_P(TimerModes, ReplacingTheHandlerKeepsTickingWithTheNewOne) {
    TPwTimer timer(nullptr);
    SetMode(timer, GetParam());
    timer.SetInterval(20);
    TickLog first, second;
    timer.SetOnTimer(first.Handler());
    ASSERT_TRUE(PumpUntil([&] { return first.count >= 2; }));
    timer.SetOnTimer(second.Handler());
    // A tick already on its way on the worker may still reach the old handler once.
    const int firstAtSwitch = first.count;
    ASSERT_TRUE(PumpUntil([&] { return second.count >= 3; }));
    EXPECT_LE(first.count, firstAtSwitch + 1);
}

// What a tick's handler throws: an error is reported to the application, a silent abort
// is not; either way the timer goes on ticking.
struct ThrowCase {
    const char* name;
    void (*raise)();
    bool reported;
};

class TimerThrows : public TimerTest,
                    public ::testing::WithParamInterface<std::tuple<ThrowCase, Mode>> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerThrows,
    ::testing::Combine(
        ::testing::Values(ThrowCase{"Error", [] { throw vcl::EConvertError("tick failed"); }, true},
                          ThrowCase{"SilentAbort", [] { throw vcl::EAbort("quiet"); }, false}),
        kAllModes),
    CaseAndModeName());

TEST_P(TimerThrows, IsReportedUnlessSilentAndTheTimerGoesOn) {
    const auto& [c, mode] = GetParam();
    TPwTimer timer(nullptr);
    SetMode(timer, mode);
    timer.SetInterval(20);
    std::atomic<int> raised{0};
    timer.SetOnTimer([&](vcl::TObject*) {
        ++raised;
        c.raise();
    });
    const std::size_t reports = c.reported ? 3 : 0;
    ASSERT_TRUE(PumpUntil([&] { return raised >= 3 && Errors().size() >= reports; }));
    timer.SetEnabled(false);
    if (!c.reported) {
        EXPECT_TRUE(Errors().empty());
    }
    for (const Report& r : Errors()) {
        EXPECT_EQ(r.message, "tick failed");
        if (mode == Mode::WorkerAsync) {
            // Reported on the worker, with the worker as sender.
            EXPECT_EQ(r.sender, timer.WorkerThread());
            EXPECT_EQ(r.thread, timer.WorkerThread()->ThreadID());
        } else {
            EXPECT_EQ(r.sender, &timer);
            EXPECT_EQ(r.thread, mainThread_);
        }
    }
    EXPECT_GE(raised.load(), 3);
}

struct IdleCase {
    const char* name;
    std::uint32_t interval;
    bool enabled;
    bool handler;
};

// Three ways to be idle times three modes give nine tests, with names such as
// IntervalZero_WorkerSync. In each case a single setting is enough to keep the timer from ticking.
class TimerIdle : public TimerTest,
                  public ::testing::WithParamInterface<std::tuple<IdleCase, Mode>> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerIdle,
    ::testing::Combine(::testing::Values(IdleCase{"IntervalZero", 0, true, true},
                                         IdleCase{"Disabled", 20, false, true},
                                         IdleCase{"NoHandler", 20, true, false}),
                       kAllModes),
    CaseAndModeName());

TEST_P(TimerIdle, NoTicksAndThePausedWorker) {
    const auto& [c, mode] = GetParam();
    TPwTimer timer(nullptr);
    SetMode(timer, mode);
    TickLog log;
    // Armed first, then disarmed by the case's setting: the state must follow.
    timer.SetInterval(20);
    timer.SetOnTimer(log.Handler());
    if (!c.handler)
        timer.SetOnTimer(nullptr);
    timer.SetEnabled(c.enabled);
    timer.SetInterval(c.interval);
    // Read after the last setter, so ticks from the short armed phase are not held against the
    // timer. With 20 ms ticks, a timer still running would add about 15 in the 300 ms that follow,
    // far more than the one allowed.
    const int atDisarm = log.count;
    PumpFor(300);
    EXPECT_LE(log.count, atDisarm + 1) << "at most a tick that was already on its way";
    // The second quiet period allows no tick at all: the one under way at the disarming must have
    // landed during the first.
    const int settled = log.count;
    PumpFor(300);
    EXPECT_EQ(log.count, settled);
    EXPECT_TRUE(timer.WorkerThread()->Suspended());
    // Suspended() is expected as soon as the setters have run, while Parked() is waited for, since
    // the worker gets there in its own time.
    ASSERT_TRUE(PumpUntil([&] { return timer.WorkerThread()->Parked(); }));
    // The window follows the mode and not the armed state: in Window mode it exists even though
    // the timer is idle.
    EXPECT_EQ(timer.TimerWindow() != nullptr, mode == Mode::Window);
}

// Pins down the defaults. Enabled, with an interval of 1000 and threaded, the timer still has its
// worker suspended, and the sleep time already matches the interval.
TEST_F(TimerTest, AFreshTimerDoesNothingUntilASetterRuns) {
    TPwTimer timer(nullptr);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_TRUE(timer.SyncEvent());
    EXPECT_TRUE(timer.Threaded());
    EXPECT_EQ(timer.ThreadPriority(), TThreadPriority::tpNormal);
    EXPECT_FALSE(timer.OnTimer());
    EXPECT_EQ(timer.TimerWindow(), nullptr);
    ASSERT_NE(timer.WorkerThread(), nullptr);
    EXPECT_TRUE(timer.WorkerThread()->Suspended());
    EXPECT_EQ(timer.WorkerThread()->SleepMs(), 1000u);
    EXPECT_TRUE(timer.WorkerThread()->FreeOnTerminate());
}

// Runs in the default mode, where ticks are handed to the main thread, so the plain vectors need
// no lock.
TEST_F(TimerTest, IntervalChangesFromInsideATickTakeEffectForTheNextSleep) {
    TPwTimer timer(nullptr);
    timer.SetInterval(30);
    std::vector<std::uint32_t> sleepAtTick;
    std::vector<std::uint32_t> intervalSet;
    timer.SetOnTimer([&](vcl::TObject*) {
        // What the worker slept before this tick, then the delay of the "next frame".
        sleepAtTick.push_back(timer.WorkerThread()->SleepMs());
        // The size is taken after the push, so the first tick sees 1 and sets 60, the second sees
        // 2 and sets 30, and so on. The expected sleeps are therefore 30, 60, 30, 60, and two
        // neighbours always differ, which would expose a change that takes effect one tick late.
        const std::uint32_t next = (sleepAtTick.size() % 2) ? 60 : 30;
        intervalSet.push_back(next);
        timer.SetInterval(next);
        EXPECT_EQ(timer.WorkerThread()->SleepMs(), next);
    });
    ASSERT_TRUE(PumpUntil([&] { return sleepAtTick.size() >= 6; }));
    timer.SetEnabled(false);
    // Starts at 1 because the first sleep came from the SetInterval before the handler was set.
    // From then on, tick i must have slept what tick i - 1 asked for.
    for (std::size_t i = 1; i < sleepAtTick.size(); ++i)
        EXPECT_EQ(sleepAtTick[i], intervalSet[i - 1]) << "tick " << i;
}

TEST_P(TimerModes, IntervalZeroFromInsideATickStopsTheTimer) {
    TPwTimer timer(nullptr);
    SetMode(timer, GetParam());
    timer.SetInterval(20);
    std::atomic<int> ticks{0};
    timer.SetOnTimer([&](vcl::TObject*) {
        if (++ticks == 3)
            timer.SetInterval(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    PumpFor(300);
    // Exactly three, with no allowance for a late tick: the interval is set to zero inside the
    // handler, so no other tick can be under way at that moment.
    EXPECT_EQ(ticks.load(), 3);
    EXPECT_TRUE(timer.WorkerThread()->Suspended());
}

TEST_F(TimerTest, SwitchingThreadedWhileRunning) {
    TPwTimer timer(nullptr);
    timer.SetSyncEvent(false); // worker ticks then run on the worker, window ticks on main
    timer.SetInterval(20);
    TickLog log;
    timer.SetOnTimer(log.Handler());
    ASSERT_TRUE(PumpUntil([&] { return log.count >= 3; }));
    // Kept to show later that switching back resumes the same worker and does not create a new
    // thread.
    const DWORD worker = timer.WorkerThread()->ThreadID();

    timer.SetThreaded(false);
    EXPECT_TRUE(timer.WorkerThread()->Suspended());
    EXPECT_NE(timer.TimerWindow(), nullptr);
    // Counts entries of the list and not log.count, because the number serves as an index below.
    // If it is 3, the loop waits for 7 entries and checks 4, 5 and 6, leaving out entry 3 as the
    // possible straggler.
    const std::size_t switchedAt = log.Threads().size();
    ASSERT_TRUE(PumpUntil([&] { return log.Threads().size() >= switchedAt + 4; }));
    {
        auto threads = log.Threads();
        // One worker tick may have been under way at the switch.
        for (std::size_t i = switchedAt + 1; i < threads.size(); ++i)
            EXPECT_EQ(threads[i], mainThread_) << "tick " << i;
    }

    timer.SetThreaded(true);
    EXPECT_EQ(timer.TimerWindow(), nullptr);
    EXPECT_FALSE(timer.WorkerThread()->Suspended());
    const std::size_t backAt = log.Threads().size();
    ASSERT_TRUE(PumpUntil([&] { return log.Threads().size() >= backAt + 4; }));
    auto threads = log.Threads();
    // Looks at the last entry alone, after four more ticks, so that a tick from around the switch
    // can't disturb the result.
    EXPECT_EQ(threads.back(), worker);
}

TEST_F(TimerTest, ThreadPriorityIsAppliedWhenTheWorkerStarts) {
    TPwTimer timer(nullptr);
    TickLog log;
    timer.SetInterval(20);
    // Set before the handler, so the worker is still paused when the priority is changed. The
    // stored value must then reach the thread when SetThreaded(true) starts it.
    timer.SetThreaded(false);
    timer.SetOnTimer(log.Handler());
    timer.SetThreadPriority(TThreadPriority::tpHighest);
    EXPECT_EQ(GetThreadPriority(timer.WorkerThread()->Handle()), THREAD_PRIORITY_NORMAL)
        << "window-message mode only stores the priority";
    timer.SetThreaded(true);
    EXPECT_EQ(GetThreadPriority(timer.WorkerThread()->Handle()), THREAD_PRIORITY_HIGHEST);
    // With the worker running, a new priority has to reach the thread at once, without a restart.
    timer.SetThreadPriority(TThreadPriority::tpLower);
    EXPECT_EQ(GetThreadPriority(timer.WorkerThread()->Handle()), THREAD_PRIORITY_BELOW_NORMAL);
    ASSERT_TRUE(PumpUntil([&] { return log.count >= 2; }));
}

TEST_F(TimerTest, HandedOverTicksDoNotPileUpWhileTheMainThreadIsBusy) {
    TPwTimer timer(nullptr);
    timer.SetInterval(50);
    std::atomic<int> ticks{0};
    timer.SetOnTimer([&](vcl::TObject*) { ++ticks; });
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
    // 600 ms are twelve intervals of 50 ms. The handover blocks the worker until the main thread
    // has run the tick, so one tick is waiting at the end and not a dozen.
    Sleep(600); // the main thread is busy: the worker waits with one tick in hand
    // Read after the sleep. The count can't have moved meanwhile, since the handler runs on this
    // very thread, and CheckSynchronize then adds exactly one.
    const int before = ticks;
    vcl::CheckSynchronize();
    EXPECT_EQ(ticks.load(), before + 1);
}

// The handler ends the modal loop that the main thread is in once three ticks have run.
TEST_F(TimerTest, HandedOverTicksRunInsideAModalMessageBox) {
    TPwTimer timer(nullptr);
    timer.SetInterval(20);
    std::atomic<int> ticks{0};
    // A plain bool is enough because the handler runs on the main thread, inside the message box's
    // own loop.
    bool boxUpAtEveryTick = true;
    timer.SetOnTimer([&](vcl::TObject*) {
        HWND box = testutil::FindDialogOf(mainThread_);
        boxUpAtEveryTick = boxUpAtEveryTick && box != nullptr;
        if (++ticks == 3 && box)
            testutil::CloseDialog(box);
    });
    // Keeps a failing test from hanging: if three ticks have not come after 1500 waits of 10 ms,
    // about 15 seconds, it closes the box itself, and the count check below then fails.
    std::thread watchdog([&] {
        for (int i = 0; i < 1500 && ticks < 3; ++i)
            Sleep(10);
        if (HWND box = testutil::FindDialogOf(mainThread_); box && ticks < 3)
            testutil::CloseDialog(box);
    });
    // Blocks until the box is closed. Ticks get through only if the handover also works in a
    // message loop that the program does not run itself.
    MessageBoxW(nullptr, L"ticking", L"modal", MB_OK);
    watchdog.join();
    timer.SetEnabled(false);
    EXPECT_GE(ticks.load(), 3);
    EXPECT_TRUE(boxUpAtEveryTick);
}

TEST_F(TimerTest, HandedOverTicksRunInsideAPopupMenu) {
    HWND owner = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 10, 10,
                                 40, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // Windows wants the owner of a popup menu in the foreground, otherwise the menu may not close
    // properly.
    SetForegroundWindow(owner);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"Item");
    TPwTimer timer(nullptr);
    timer.SetInterval(20);
    std::atomic<int> ticks{0};
    bool menuUpAtEveryTick = true;
    timer.SetOnTimer([&](vcl::TObject*) {
        // #32768 is the window class that Windows uses for menus.
        HWND m = FindWindowW(L"#32768", nullptr);
        menuUpAtEveryTick = menuUpAtEveryTick && m && IsWindowVisible(m);
        if (++ticks == 3)
            EndMenu();
    });
    std::thread watchdog([&] {
        for (int i = 0; i < 1500 && ticks < 3; ++i)
            Sleep(10);
        if (ticks < 3)
            PostMessageW(owner, WM_CANCELMODE, 0, 0);
    });
    TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 20, 20, 0, owner, nullptr);
    watchdog.join();
    timer.SetEnabled(false);
    DestroyMenu(menu);
    DestroyWindow(owner);
    EXPECT_GE(ticks.load(), 3);
    EXPECT_TRUE(menuUpAtEveryTick);
}

TEST_F(TimerTest, CallOnMainThreadFromAWorkerTick) {
    TPwTimer timer(nullptr);
    timer.SetSyncEvent(false);
    timer.SetInterval(20);
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> waited{false};
    std::atomic<bool> errorCameBack{false};
    std::atomic<int> ticks{0};
    timer.SetOnTimer([&](vcl::TObject*) {
        // The calls are made in the first tick alone. Later ticks just count, and since the worker
        // runs its ticks one after another, the second one shows that the first has finished.
        if (ticks++ != 0)
            return;
        bool ran = false;
        timer.CallOnMainThread([&] {
            ranOn = GetCurrentThreadId();
            ran = true;
        });
        // ran is true here only if CallOnMainThread came back after the call had run, and not as
        // soon as it was queued.
        waited = ran;
        try {
            // An exception thrown on the main thread has to travel back and be raised again in the
            // worker that made the call.
            timer.CallOnMainThread([] { throw vcl::EConvertError("on main"); });
        } catch (const vcl::EConvertError&) {
            errorCameBack = true;
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
    timer.SetEnabled(false);
    EXPECT_EQ(ranOn.load(), mainThread_);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(errorCameBack);

    // With the worker paused it runs at once, on the caller's thread.
    std::atomic<DWORD> pausedRanOn{0};
    // The main thread sits in join and does not pump, so a call that was handed over would never
    // finish. The check against zero below proves that the call ran at all, as the initial 0 also
    // differs from the main thread's id.
    std::thread other([&] { timer.CallOnMainThread([&] { pausedRanOn = GetCurrentThreadId(); }); });
    other.join();
    EXPECT_NE(pausedRanOn.load(), mainThread_);
    EXPECT_NE(pausedRanOn.load(), 0u);
}

// A tick that runs past the next deadline starts the count again: the ticks after it come
// whole intervals after it ended, never in a burst that catches up with the old count. The
// worker only ever comes later than a deadline, so the bounds hold on a loaded machine too.
class TimerWorkerModes : public TimerTest, public ::testing::WithParamInterface<Mode> {};

INSTANTIATE_TEST_SUITE_P(WorkerModes, TimerWorkerModes,
                         ::testing::Values(Mode::WorkerSync, Mode::WorkerAsync),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

TEST_P(TimerWorkerModes, ATickThatOverrunsItsIntervalStartsTheCountAgain) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kInterval = std::chrono::milliseconds(50);
    constexpr int kLongTick = 2;
    constexpr int kAfter = 3;
    TPwTimer timer(nullptr);
    SetMode(timer, GetParam());
    timer.SetInterval(static_cast<std::uint32_t>(kInterval.count()));
    std::mutex mutex;
    std::vector<Clock::time_point> starts;
    Clock::time_point longTickEnd;
    timer.SetOnTimer([&](vcl::TObject*) {
        const Clock::time_point start = Clock::now();
        std::size_t n;
        {
            std::lock_guard lock(mutex);
            starts.push_back(start);
            n = starts.size();
        }
        if (n == kLongTick) {
            Sleep(170);
            std::lock_guard lock(mutex);
            longTickEnd = Clock::now();
        }
    });
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(mutex);
        return starts.size() >= kLongTick + kAfter;
    }));
    timer.SetEnabled(false);
    std::lock_guard lock(mutex);
    for (int k = 1; k <= kAfter; ++k) {
        const auto late = std::chrono::duration_cast<std::chrono::microseconds>(
            starts[kLongTick - 1 + k] - longTickEnd);
        EXPECT_GE(late, k * kInterval - std::chrono::milliseconds(1))
            << "tick " << k << " after the long one came " << late.count() << " us after it";
    }
}

// A pause that comes while a tick runs (the tick stops its own timer) starts the count again
// as well: the first tick after the resumption comes a whole interval after it, not at the
// deadline counted towards before the pause.
TEST_P(TimerWorkerModes, TheFirstTickAfterAResumptionWaitsAWholeInterval) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kInterval = std::chrono::milliseconds(50);
    TPwTimer timer(nullptr);
    SetMode(timer, GetParam());
    timer.SetInterval(static_cast<std::uint32_t>(kInterval.count()));
    std::atomic<int> ticks{0};
    std::mutex mutex;
    std::optional<Clock::time_point> resumedAt;
    std::optional<Clock::time_point> firstAfter;
    timer.SetOnTimer([&](vcl::TObject*) {
        {
            std::lock_guard lock(mutex);
            if (resumedAt && !firstAfter)
                firstAfter = Clock::now();
        }
        if (++ticks == 3)
            timer.SetEnabled(false);
    });
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3 && timer.WorkerThread()->Parked(); }));
    PumpFor(2 * kInterval.count()); // past the deadline that came after the third tick
    {
        std::lock_guard lock(mutex);
        resumedAt = Clock::now();
    }
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 4; }));
    timer.SetEnabled(false);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(firstAfter);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(*firstAfter - *resumedAt),
              kInterval - std::chrono::milliseconds(1));
}

// A tick the worker has already handed to the main thread, still waiting in its queue when
// a setter stops the worker's ticks: it must not run once the setter has returned. The
// main thread does not run its queue until then.
struct QueuedTickCase {
    const char* name;
    void (*change)(TPwTimer&);
    bool windowTicksAfter; // the system timer takes over
};

void PrintTo(const QueuedTickCase& c, std::ostream* os) {
    *os << c.name;
}

class QueuedTick : public TimerTest, public ::testing::WithParamInterface<QueuedTickCase> {};

INSTANTIATE_TEST_SUITE_P(
    Setters, QueuedTick,
    ::testing::Values(QueuedTickCase{"IntervalZero", [](TPwTimer& t) { t.SetInterval(0); }, false},
                      QueuedTickCase{"ThreadedOff", [](TPwTimer& t) { t.SetThreaded(false); },
                                     true},
                      QueuedTickCase{"Disabled", [](TPwTimer& t) { t.SetEnabled(false); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(QueuedTick, IsNotDeliveredOnceTheSetterHasReturned) {
    TPwTimer timer(nullptr);
    timer.SetInterval(20);
    const DWORD worker = timer.WorkerThread()->ThreadID();
    std::atomic<int> handedOver{0};
    std::atomic<int> windowTicks{0};
    testutil::QueuedCallWatch watch;
    timer.SetOnTimer([&](vcl::TObject*) {
        if (vcl::IsRunningCallOf(worker))
            ++handedOver;
        else
            ++windowTicks;
    });
    ASSERT_TRUE(watch.Queued());
    GetParam().change(timer);
    vcl::CheckSynchronize(); // where the queued tick would run
    EXPECT_EQ(handedOver.load(), 0);
    if (GetParam().windowTicksAfter) {
        EXPECT_TRUE(PumpUntil([&] { return windowTicks >= 3; }));
    } else {
        PumpFor(100);
        EXPECT_EQ(windowTicks.load(), 0);
    }
    EXPECT_EQ(handedOver.load(), 0);
}

// ---- Destruction -------------------------------------------------------------------------

// Per timer, kept beyond the timer's life: a tick that comes after the destructor returned
// is counted as a violation.
struct Watch {
    std::atomic<bool> destroyed{false};
    std::atomic<int> ticks{0};
    std::atomic<int> lateTicks{0};
};

TEST_F(TimerTest, DestroyingRunningTimersLeavesNoTickBehind) {
    std::vector<WorkerHandle> workers;
    // The fixed seed gives the same random numbers in each run, so a failure is easier to repeat.
    std::mt19937 random(12345);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        constexpr int kTimers = 9;
        std::vector<std::unique_ptr<TPwTimer>> timers;
        std::vector<std::shared_ptr<Watch>> watches;
        for (int i = 0; i < kTimers; ++i) {
            auto t = std::make_unique<TPwTimer>(nullptr);
            auto w = std::make_shared<Watch>();
            const Mode mode = static_cast<Mode>(i % 3);
            SetMode(*t, mode);
            t->SetInterval(1 + static_cast<std::uint32_t>(i % 4));
            TPwTimer* raw = t.get();
            // Worker ticks are left out because this branch changes the timers vector, which
            // belongs to the main thread. Of the nine timers, i = 5 qualifies: 5 % 4 is 1 and 5 %
            // 3 selects Window.
            const bool selfDestroying = i % 4 == 1 && mode != Mode::WorkerAsync;
            const bool onWorker = mode == Mode::WorkerAsync;
            t->SetOnTimer([w, raw, selfDestroying, onWorker, &timers](vcl::TObject*) {
                // Checked at both ends of the tick: here for one that starts after the destructor
                // returned, and at the bottom for one that was still running when it returned.
                if (w->destroyed)
                    ++w->lateTicks;
                ++w->ticks;
                if (onWorker)
                    Sleep(1); // so that worker ticks overlap the destructor more often
                if (selfDestroying && w->ticks == 5) {
                    // The timer destroyed from inside its own tick.
                    for (auto& p : timers)
                        if (p.get() == raw) {
                            p.reset();
                            // Set after the reset, here and in the loop below, because ticks that
                            // run while the destructor is still waiting are allowed.
                            w->destroyed = true;
                            return;
                        }
                }
                if (w->destroyed)
                    ++w->lateTicks;
            });
            workers.emplace_back(*t);
            timers.push_back(std::move(t));
            watches.push_back(std::move(w));
        }
        ASSERT_TRUE(PumpUntil([&] {
            for (auto& w : watches)
                if (w->ticks < 5)
                    return false;
            return true;
        }));
        std::vector<int> order(kTimers);
        for (int i = 0; i < kTimers; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        for (int i : order) {
            // The slot of a timer that destroyed itself is already empty.
            if (timers[i]) {
                timers[i].reset();
                watches[i]->destroyed = true;
            }
            // Pauses of 0 to 14 ms let the remaining timers tick between two destructions, so the
            // destructors meet their workers in different states.
            PumpFor(random() % 15);
        }
        PumpFor(200);
        for (int i = 0; i < kTimers; ++i)
            EXPECT_EQ(watches[i]->lateTicks.load(), 0) << "timer " << i;
    }
    // Every worker ends on its own after its current sleep.
    for (std::size_t i = 0; i < workers.size(); ++i)
        EXPECT_TRUE(PumpUntil([&] { return workers[i].Ended(); }, 15000)) << "worker " << i;
}

// A program that destroys its timers and returns must have no worker of theirs left: the
// system kills what is left at the exit, and under Wine that races the program's own end.
TEST_P(TimerModes, ATimerDestroyedAfterTickingHasNoThreadLeft) {
    const int threadsBefore = testutil::ProcessThreadCount();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ticks{0};
        std::optional<WorkerHandle> worker;
        {
            TPwTimer timer(nullptr);
            worker.emplace(timer);
            SetMode(timer, GetParam());
            timer.SetInterval(1);
            timer.SetOnTimer([&](vcl::TObject*) { ++ticks; });
            ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
        }
        // Checked without pumping or waiting: the destructor itself must have waited for the
        // worker to end.
        EXPECT_TRUE(worker->Ended());
        EXPECT_EQ(testutil::ProcessThreadCount(), threadsBefore);
    }
}

TEST_F(TimerTest, AWorkerThatNeverRanEndsWithoutTicking) {
    const int threadsBefore = testutil::ProcessThreadCount();
    std::atomic<int> ticks{0};
    std::optional<WorkerHandle> worker;
    {
        TPwTimer timer(nullptr);
        // The constructor already creates the thread, though paused, so even an unused timer has a
        // worker that must be ended.
        EXPECT_EQ(testutil::ProcessThreadCount(), threadsBefore + 1);
        worker.emplace(timer);
        timer.SetThreaded(false); // the worker stays paused
        timer.SetInterval(0);
        timer.SetOnTimer([&](vcl::TObject*) { ++ticks; });
        // Back in threaded mode with a handler, but the interval of zero still keeps the worker
        // from starting. The destructor therefore meets a thread that has never run a tick.
        timer.SetThreaded(true);
        EXPECT_TRUE(timer.WorkerThread()->Suspended());
    }
    EXPECT_TRUE(PumpUntil([&] { return worker->Ended(); }, 15000));
    EXPECT_EQ(ticks.load(), 0);
}

// A tick on the worker that changes its timer while the timer is being destroyed: the
// destructor waits for that tick, and the change must find nothing left to change.
struct LateSetterCase {
    const char* name;
    void (*change)(TPwTimer&);
};

// Found by googletest when it prints the parameter. Without it, the raw bytes of the struct would
// be shown, pointers included.
void PrintTo(const LateSetterCase& c, std::ostream* os) {
    *os << c.name;
}

class SetterDuringDestruction : public TimerTest,
                                public ::testing::WithParamInterface<LateSetterCase> {};

INSTANTIATE_TEST_SUITE_P(
    Setters, SetterDuringDestruction,
    ::testing::Values(
        LateSetterCase{"Interval", [](TPwTimer& t) { t.SetInterval(t.Interval() + 10); }},
        LateSetterCase{"EnabledOn", [](TPwTimer& t) { t.SetEnabled(true); }},
        LateSetterCase{"ThreadedOff", [](TPwTimer& t) { t.SetThreaded(false); }},
        LateSetterCase{"ThreadPriority",
                       [](TPwTimer& t) { t.SetThreadPriority(TThreadPriority::tpHigher); }},
        LateSetterCase{"Handler", [](TPwTimer& t) { t.SetOnTimer([](vcl::TObject*) {}); }},
        LateSetterCase{"ApplyTimerState", [](TPwTimer& t) { t.ApplyTimerState(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SetterDuringDestruction, IsHarmlessFromTheTickTheDestructorWaitsFor) {
    const int threadsBefore = testutil::ProcessThreadCount();
    auto timer = std::make_unique<TPwTimer>(nullptr);
    // The handler needs the plain pointer: unique_ptr's reset clears its own pointer before it
    // deletes the object, so timer is already null when the change is made.
    TPwTimer* raw = timer.get();
    WorkerHandle worker(*timer);
    timer->SetSyncEvent(false);
    timer->SetInterval(5);
    auto change = GetParam().change;
    std::atomic<int> ticks{0};
    std::atomic<bool> changed{false};
    // A manual-reset event that starts unset. It tells the main thread that the first tick is
    // under way, so that the destructor is sure to find one to wait for.
    vcl::TKernelHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(entered, nullptr);
    timer->SetOnTimer([&, raw, change](vcl::TObject*) {
        if (ticks++ != 0)
            return;
        SetEvent(entered.get());
        // The main thread runs this only once it waits for this tick inside the destructor:
        // until then it does not look at its queue.
        vcl::TThread::Synchronize([] {});
        change(*raw);
        changed = true;
    });
    // Not pumping: the handed-over call must wait for the destructor.
    ASSERT_EQ(WaitForSingleObject(entered.get(), 10000), WAIT_OBJECT_0);
    timer.reset();
    EXPECT_TRUE(changed);
    // The change may enable the timer or give it a new interval, yet no second tick may follow
    // once the destructor has begun.
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_TRUE(worker.Ended());
    EXPECT_EQ(testutil::ProcessThreadCount(), threadsBefore);
}

// The destructor waits for a tick on the worker and runs the main thread's queue meanwhile.
// A call another thread queued there without waiting for it may fail: its error is
// reported, and the wait goes on; it must not leave the destructor.
TEST_F(TimerTest, AFailingQueuedCallWhileTheDestructorWaitsIsReported) {
    auto timer = std::make_unique<TPwTimer>(nullptr);
    timer->SetSyncEvent(false);
    timer->SetInterval(5);
    std::atomic<int> ticks{0};
    std::atomic<bool> waitedForMain{false};
    vcl::TKernelHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(entered, nullptr);
    timer->SetOnTimer([&](vcl::TObject*) {
        if (ticks++ != 0)
            return;
        vcl::TThread::Queue([] { throw vcl::EConvertError("queued call failed"); });
        SetEvent(entered.get());
        // Runs once the main thread waits for this tick inside the destructor.
        vcl::TThread::Synchronize([] {});
        waitedForMain = true;
    });
    // Not pumping: both calls wait for the destructor.
    ASSERT_EQ(WaitForSingleObject(entered.get(), 10000), WAIT_OBJECT_0);
    timer.reset();
    EXPECT_TRUE(waitedForMain);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "queued call failed");
    EXPECT_EQ(errors[0].thread, mainThread_);
}

TEST_F(TimerTest, AnOwnerDestroysItsTimer) {
    auto owner = std::make_unique<vcl::TComponent>(nullptr);
    // The owner deletes the timer, so there is no delete here. The handler holds its own reference
    // to the watch, which can thus still be read after the timer is gone.
    auto* timer = new TPwTimer(owner.get());
    auto watch = std::make_shared<Watch>();
    timer->SetInterval(5);
    timer->SetOnTimer([watch](vcl::TObject*) {
        ++watch->ticks;
        if (watch->destroyed)
            ++watch->lateTicks;
    });
    ASSERT_TRUE(PumpUntil([&] { return watch->ticks >= 2; }));
    owner.reset();
    watch->destroyed = true;
    // 200 ms are forty intervals, enough for a timer that had outlived its owner to show itself.
    PumpFor(200);
    EXPECT_EQ(watch->lateTicks.load(), 0);
}

} // namespace
