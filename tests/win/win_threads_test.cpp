// Threads of the component layer and their hand-over to the main thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/ControlsTestUtil.h"
#include "vcl/Application.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/Threads.h"

using namespace vcl;
using testutil::PumpUntil;

namespace {

// ---- Hand-over ---------------------------------------------------------------------------

TEST(HandOver, SynchronizeRunsOnTheMainThreadAndWaits) {
    // A plain variable is enough here: the main thread writes it before Synchronize returns to the
    // worker, and the test reads it only after the join. Zero is never a valid thread id, so it
    // stands for "not run yet".
    DWORD ranOn = 0;
    bool returnedAfterRun = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        TThread::Synchronize([&] { ranOn = GetCurrentThreadId(); });
        returnedAfterRun = ranOn != 0;
        done = true;
    });
    // Pumping has to come before the join. Joining first would block this thread while the worker
    // waits inside Synchronize for it, and neither would go on.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, GetCurrentThreadId());
    EXPECT_TRUE(returnedAfterRun);
}

TEST(HandOver, AnErrorOnTheMainThreadIsRaisedAgainInTheCaller) {
    std::string caught;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            // The exception has to arrive with its own type: the handler below catches
            // EConvertError only, and anything else leaving a std::thread function ends the
            // process.
            TThread::Synchronize([] { throw EConvertError("bad value"); });
        } catch (const EConvertError& e) {
            caught = e.what();
        }
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caught, "bad value");
}

TEST(HandOver, QueueDoesNotWait) {
    std::atomic<int> ran{0};
    std::thread worker([&] { TThread::Queue([&] { ++ran; }); });
    // Nothing is pumped before this join, so a Queue that waited for its call would hang here.
    worker.join(); // returned without the main thread having run anything
    EXPECT_EQ(ran.load(), 0);
    // The queued call holds a reference to the local counter, so it has to run before the test
    // returns.
    ASSERT_TRUE(PumpUntil([&] { return ran.load() == 1; }));
}

TEST(HandOver, CallsRunWhileAModalMessageBoxLoopRuns) {
    const DWORD mainThread = GetCurrentThreadId();
    DWORD ranOn = 0;
    bool boxWasUp = false;
    std::thread worker([&] {
        HWND box = nullptr;
        // Looks for the box for about 15 seconds (1500 tries, 10 ms apart). The hand-over follows
        // either way, and boxWasUp then tells whether the box was there.
        for (int i = 0; i < 1500 && !box; ++i) {
            box = testutil::FindDialogOf(mainThread);
            Sleep(10);
        }
        TThread::Synchronize([&] {
            ranOn = GetCurrentThreadId();
            boxWasUp = testutil::FindDialogOf(mainThread) != nullptr;
        });
        // Closed only after Synchronize has returned. MessageBoxW is still blocking the main
        // thread until then, so the call can only have been run from within the box's own loop.
        if (box)
            testutil::CloseDialog(box);
    });
    MessageBoxW(Application().Handle(), L"modal", L"modal", MB_OK);
    worker.join();
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_TRUE(boxWasUp);
}

bool MenuIsOpen() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu);
}

TEST(HandOver, CallsRunWhileAPopupMenuLoopRuns) {
    TForm owner(nullptr);
    owner.SetBorderStyle(TFormBorderStyle::bsNone);
    owner.SetBounds(10, 10, 50, 50);
    owner.Show();
    SetForegroundWindow(owner.Handle());
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"Item");
    const DWORD mainThread = GetCurrentThreadId();
    DWORD ranOn = 0;
    bool menuWasOpen = false;
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        for (int i = 0; i < 1500 && !MenuIsOpen(); ++i)
            Sleep(10);
        TThread::Synchronize([&] {
            ranOn = GetCurrentThreadId();
            // Read before EndMenu below, which would close the very menu being looked for.
            menuWasOpen = MenuIsOpen();
            ran = true;
            // EndMenu acts on the calling thread's menu, so it works from here, on the main
            // thread, and would not from the worker itself.
            EndMenu();
        });
    });
    std::thread watchdog([&] {
        // Should the call never arrive, end the menu from outside so the test can fail.
        for (int i = 0; i < 2000 && !ran; ++i)
            Sleep(10);
        if (!ran)
            PostMessageW(owner.Handle(), WM_CANCELMODE, 0, 0);
    });
    TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 20, 20, 0, owner.Handle(), nullptr);
    if (!ran) // the worker is still waiting for its call: run it so it can finish
        PumpUntil([&] { return ran.load(); }, 5000);
    // Safe to join only once the call has run, since the worker stays inside Synchronize until
    // then.
    worker.join();
    watchdog.join();
    DestroyMenu(menu);
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_TRUE(menuWasOpen) << "the call ran after the menu loop, not inside it";
}

// ---- Threads -----------------------------------------------------------------------------

class CountingThread : public TThread {
public:
    // The thread has to end here, in the most derived destructor: Execute uses cycles, which is
    // gone by the time the base destructor runs.
    ~CountingThread() override { StopAndWait(); }
    std::atomic<int> cycles{0};

protected:
    void Execute() override {
        while (!Terminated()) {
            // Comes before the count, so a thread paused from the start leaves cycles at 0, and a
            // parked one leaves it unchanged.
            PausePoint();
            ++cycles;
            Sleep(2);
        }
    }
};

TEST(Threads, CreatedPausedNothingRunsUntilResumed) {
    CountingThread t;
    EXPECT_TRUE(t.Suspended());
    Sleep(100);
    EXPECT_EQ(t.cycles.load(), 0);
    EXPECT_TRUE(t.Parked());
    t.Resume();
    ASSERT_TRUE(PumpUntil([&] { return t.cycles.load() > 3; }));
}

TEST(Threads, PausesCountAndTakeEffectAtTheSafePoint) {
    CountingThread t;
    t.Resume();
    ASSERT_TRUE(PumpUntil([&] { return t.cycles.load() > 3; }));
    t.Suspend();
    t.Suspend();
    // Suspend only asks for the pause; the thread may still be in the middle of a cycle. The count
    // is steady, and worth reading, only once the thread is parked.
    ASSERT_TRUE(PumpUntil([&] { return t.Parked(); }));
    const int atRest = t.cycles.load();
    Sleep(100);
    EXPECT_EQ(t.cycles.load(), atRest);
    t.Resume(); // one pause is still in force
    Sleep(100);
    EXPECT_EQ(t.cycles.load(), atRest);
    EXPECT_TRUE(t.Suspended());
    // Two pauses need two resumes: the count went 2, then 1 with the thread still at rest, and
    // reaches 0 here.
    t.Resume();
    ASSERT_TRUE(PumpUntil([&] { return t.cycles.load() > atRest + 3; }));
    EXPECT_FALSE(t.Suspended());
}

TEST(Threads, PriorityReachesTheSystemThread) {
    CountingThread t;
    const TThreadPriority all[] = {TThreadPriority::tpIdle,        TThreadPriority::tpLowest,
                                   TThreadPriority::tpLower,       TThreadPriority::tpNormal,
                                   TThreadPriority::tpHigher,      TThreadPriority::tpHighest,
                                   TThreadPriority::tpTimeCritical};
    // Paired by index with the array above, so tpLower at index 2 must give -1. The thread is
    // never resumed: its priority can be set while it is paused.
    const int expected[] = {-15, -2, -1, 0, 1, 2, 15};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(WindowsThreadPriority(all[i]), expected[i]);
        t.SetPriority(all[i]);
        EXPECT_EQ(t.Priority(), all[i]);
        EXPECT_EQ(GetThreadPriority(t.Handle()), expected[i]);
    }
}

// Kept outside the object, because the test must not ask a thread that may already have deleted
// itself.
std::atomic<int> gSelfFreeingAlive{0};

class SelfFreeing : public TThread {
public:
    SelfFreeing() {
        ++gSelfFreeingAlive;
        SetFreeOnTerminate(true);
    }
    ~SelfFreeing() override { --gSelfFreeingAlive; }

protected:
    void Execute() override {
        while (!Terminated())
            Sleep(60000); // cut short by the terminate request
    }
};

TEST(Threads, AFreeOnTerminateThreadEndsAndFreesItselfPromptly) {
    const int before = gSelfFreeingAlive.load();
    auto* t = new SelfFreeing;
    t->Resume();
    Sleep(50);
    t->Terminate(); // not touched after this
    // The limit of 10 seconds is well below the 60 second sleep in Execute, so a terminate request
    // that did not cut the sleep short would fail here.
    ASSERT_TRUE(PumpUntil([&] { return gSelfFreeingAlive.load() == before; }, 10000));
}

class FailingThread : public TThread {
public:
    ~FailingThread() override { StopAndWait(); }

protected:
    void Execute() override { throw EInvalidGraphicOperation("worker failed"); }
};

TEST(Threads, AnErrorEscapingExecuteIsKept) {
    FailingThread t;
    t.Resume();
    t.WaitFor();
    // Must stop the test when empty: rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(t.FatalException());
    try {
        std::rethrow_exception(t.FatalException());
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "worker failed");
    }
}

// Hands the main thread a failing call it does not wait for, then one it waits for: the
// main thread runs both only while it waits for this thread to end.
class QueuesAFailure : public TThread {
public:
    explicit QueuesAFailure(std::atomic<bool>& waitedForMain) : waitedForMain(waitedForMain) {}
    ~QueuesAFailure() override { StopAndWait(); }
    TKernelHandle queued{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // A reference to a flag outside the thread, since the Destructor case deletes this object
    // before the flag is checked.
    std::atomic<bool>& waitedForMain;

protected:
    void Execute() override {
        Queue([] { throw EConvertError("queued call failed"); });
        // Set after the failing call is queued and before the blocking one, so the test starts its
        // wait with the failure already pending.
        SetEvent(queued.get());
        // Returns only when the main thread has run the empty call. A wait that merely blocked
        // would leave both threads stuck.
        Synchronize([] {});
        waitedForMain = true;
    }
};

struct ThreadWaitCase {
    const char* name;
    // Takes the owning pointer by reference so that a case can destroy the thread; it is empty
    // after the Destructor case.
    void (*wait)(std::unique_ptr<QueuesAFailure>& thread);
};

void PrintTo(const ThreadWaitCase& c, std::ostream* os) {
    *os << c.name;
}

class WaitingForAThread : public ::testing::TestWithParam<ThreadWaitCase> {
protected:
    void SetUp() override {
        Application().OnException = [this](TObject*, const std::exception& e) {
            std::lock_guard lock(mutex_);
            errors_.push_back(e.what());
        };
    }
    // The handler captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { Application().OnException = nullptr; }
    std::vector<std::string> Errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> errors_;
};

INSTANTIATE_TEST_SUITE_P(Waits, WaitingForAThread,
                         ::testing::Values(ThreadWaitCase{"WaitFor", [](auto& t) { t->WaitFor(); }},
                                           ThreadWaitCase{"Destructor",
                                                          [](auto& t) { t.reset(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The error of another thread's call belongs to the application's error handling, not to
// whoever happens to wait: out of a destructor it would end the process.
TEST_P(WaitingForAThread, RunsItsCallsAndReportsAnotherThreadsFailure) {
    // Declared before the thread so that it outlives it: Execute writes to it through a reference.
    std::atomic<bool> waitedForMain{false};
    auto thread = std::make_unique<QueuesAFailure>(waitedForMain);
    thread->Resume();
    // Not pumping: both calls wait for the main thread's wait.
    ASSERT_EQ(WaitForSingleObject(thread->queued.get(), 10000), WAIT_OBJECT_0);
    EXPECT_NO_THROW(GetParam().wait(thread));
    EXPECT_TRUE(waitedForMain);
    // Exactly one entry: the failure is reported once, and the empty call adds nothing.
    EXPECT_EQ(Errors(), std::vector<std::string>{"queued call failed"});
}

} // namespace
