// The animation stack under hostile interleavings: handlers that free their animator or its
// form, overlapping animators on two threads, siblings destroyed under an asynchronous
// animator, paints crossing, pauses crossing hand-overs, workers left with a tick queued,
// and lazily made parts asked for from two threads. Freed memory is filled with a marker
// and kept (StressAllocator), so a use after free crashes instead of passing by luck; a
// watchdog turns a deadlock into a failure. Assertions are on order and state only.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/GIFCtrl.h"
#include "support/ImageControl.h"
#include "support/PwTimer.h"
#include "support/KeyedDrawing.h"
#include "tests/win/AnimatorFixtures.h"
#include "tests/win/ControlsTestUtil.h"
#include "tests/win/DrawingFixtures.h"
#include "tests/win/StressAllocator.h"
#include "vcl/Bitmap.h"
#include "vcl/Canvas.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

using anim::FrameSpec;
using testutil::PumpFor;
using testutil::PumpUntil;
using testutil::WorkerHandle;
using vcl::TColor;
using vcl::TObject;

namespace {

// ---- the tier's machinery ------------------------------------------------------------------

// A crash anywhere (a worker included) ends the run with a line the test runner reads.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    std::printf("\n[  FAILED  ] crash: exception 0x%08lx at %p\n",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                info->ExceptionRecord->ExceptionAddress);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Ends the run when a test does not finish in time: a deadlock must fail, not hang.
class Watchdog {
public:
    Watchdog() : thread_([this] { Run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Arm(const std::string& name, DWORD ms) {
        std::lock_guard lock(mutex_);
        name_ = name;
        deadline_ = GetTickCount64() + ms;
        armed_ = true;
        changed_.notify_all();
    }
    void Disarm() {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
            if (armed_ && GetTickCount64() > deadline_) {
                std::printf("\n[  FAILED  ] %s: still running after its time: a deadlock\n",
                            name_.c_str());
                std::fflush(stdout);
                TerminateProcess(GetCurrentProcess(), 4);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string name_;
    ULONGLONG deadline_ = 0;
    bool armed_ = false;
    bool quit_ = false;
    std::thread thread_;
};

Watchdog& TheWatchdog() {
    static Watchdog* dog = new Watchdog; // outlives every test; never joined at exit
    return *dog;
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        SetUnhandledExceptionFilter(ReportCrash);
        TheWatchdog();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Every scenario: freed memory marked and kept, errors that reach the application
// recorded (a worker must not open a message box), a time limit.
class Stress : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        TheWatchdog().Arm(std::string(info->test_suite_name()) + "." + info->name(), 30000);
        vcl::Application().OnException = [this](TObject*, const std::exception& e) {
            std::lock_guard lock(errorMutex_);
            errors_.push_back(e.what());
        };
        stress::BeginQuarantine();
    }
    void TearDown() override {
        PumpFor(50);
        EXPECT_EQ(stress::EndQuarantine(), 0u) << "blocks written to after they were freed";
        vcl::Application().OnException = nullptr;
        TheWatchdog().Disarm();
    }
    std::vector<std::string> Errors() {
        std::lock_guard lock(errorMutex_);
        return errors_;
    }

    // A grey form on screen (ticks paint into its window), bsNone, 96 x 64.
    static std::unique_ptr<vcl::TForm> MakeForm() {
        auto form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBorderStyle(vcl::TFormBorderStyle::bsNone);
        form->SetBounds(0, 0, 96, 64);
        form->SetColor(drawing::Grey);
        form->Show();
        return form;
    }

private:
    std::mutex errorMutex_;
    std::vector<std::string> errors_;
};

// A one-shot signal between threads.
class Signal {
public:
    void Set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    bool IsSet() {
        std::lock_guard lock(mutex_);
        return set_;
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    bool Wait(DWORD ms = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// ---- fixtures ------------------------------------------------------------------------------

// n full frames of w x h, one colour each, 50 ms apiece (or the given delays).
fixture::Bytes Solid(int w, int h, int n, const std::vector<int>& delays = {}) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < n; ++i) {
        const int delay = i < static_cast<int>(delays.size()) ? delays[i] : 0;
        frames.push_back(FrameSpec{0, 0, w, h,
                                   std::string(static_cast<std::size_t>(w * h), "RGB"[i % 3]), 1,
                                   false, delay});
    }
    return anim::Animation(w, h, frames);
}

// Like Solid, but every other pixel is the key colour: the image lets through what lies
// beneath, so its animator paints an underlay.
fixture::Bytes Keyed(int w, int h, int n) {
    std::vector<FrameSpec> frames;
    for (int i = 0; i < n; ++i) {
        std::string pixels;
        for (int p = 0; p < w * h; ++p)
            pixels.push_back(p % 2 ? 'M' : "RGB"[i % 3]);
        frames.push_back(FrameSpec{0, 0, w, h, pixels, 1, true, 0});
    }
    return anim::Animation(w, h, frames);
}

// An animator that says when its destruction has begun.
class ProbeAnimator : public TPwGIFAnimator {
public:
    ProbeAnimator(vcl::TComponent* owner, std::atomic<bool>* gone)
        : TPwGIFAnimator(owner), gone_(gone) {}
    ~ProbeAnimator() override {
        if (gone_)
            *gone_ = true;
    }

private:
    std::atomic<bool>* gone_;
};

TPwGIFAnimator* AddAnimator(vcl::TForm& form, const fixture::Bytes& gif, int x, int y, bool async,
                            std::atomic<bool>* gone = nullptr) {
    auto* a = new ProbeAnimator(&form, gone);
    a->SetParent(&form);
    anim::Load(*a, gif);
    a->SetLeft(x);
    a->SetTop(y);
    a->SetAsyncDrawing(async);
    return a;
}

// A plain control that fills itself and records where it was painted from.
class PaintProbe : public vcl::TGraphicControl {
public:
    explicit PaintProbe(vcl::TComponent* owner) : vcl::TGraphicControl(owner) {
        SetControlStyle(ControlStyle() | vcl::csOpaque);
    }
    std::atomic<int> paints{0};
    std::atomic<int> paintsOffMainThread{0};

protected:
    void Paint() override {
        ++paints;
        if (!vcl::IsMainThread())
            ++paintsOffMainThread;
        Canvas().Brush().SetColor(drawing::Blue);
        Canvas().FillRect(vcl::Rect(0, 0, Width(), Height()));
    }
};

// ---- 1. handlers that free their animator or its form ----------------------------------------

enum class Event { FrameChanged, Stop };
enum class Victim { Sender, Form };

struct SelfCase {
    const char* name;
    Event event;
    Victim victim;
    bool async;
};

void PrintTo(const SelfCase& c, std::ostream* os) {
    *os << c.name;
}

class SelfDestruction : public Stress, public ::testing::WithParamInterface<SelfCase> {};

TEST_P(SelfDestruction, TheTickNoticesAndTouchesNothingOfItsControl) {
    const SelfCase& c = GetParam();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<vcl::TForm> form = MakeForm();
        std::atomic<bool> gone{false};
        TPwGIFAnimator* a = AddAnimator(*form, Solid(16, 16, 3), 0, 0, c.async, &gone);
        WorkerHandle worker(a->AnimationTimer());
        int calls = 0;
        bool onMainThread = true;
        vcl::TNotifyEvent handler = [&, round](TObject* sender) {
            ++calls;
            onMainThread = onMainThread && vcl::IsMainThread();
            EXPECT_EQ(sender, a);
            // Not always on the first call: the tick may be anywhere in its life.
            if (c.event == Event::FrameChanged && calls <= round % 2)
                return;
            if (c.victim == Victim::Sender)
                delete a;
            else
                form.reset();
        };
        if (c.event == Event::Stop) {
            a->SetLoop(false);
            a->OnStop = handler;
        } else {
            a->OnFrameChanged = handler;
        }
        a->SetAnimate(true);
        ASSERT_TRUE(PumpUntil([&] { return gone.load(); }));
        PumpFor(120); // a late tick of the freed animator would crash on the marker now
        EXPECT_EQ(calls, c.event == Event::Stop ? 1 : 1 + round % 2);
        EXPECT_TRUE(onMainThread);
        EXPECT_TRUE(PumpUntil([&] { return worker.Ended(); }, 5000)) << "the worker ends";
    }
    EXPECT_TRUE(Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Animator, SelfDestruction,
    ::testing::Values(
        SelfCase{"FrameChangedFreesSender", Event::FrameChanged, Victim::Sender, false},
        SelfCase{"FrameChangedFreesForm", Event::FrameChanged, Victim::Form, false},
        SelfCase{"StopFreesSender", Event::Stop, Victim::Sender, false},
        SelfCase{"StopFreesForm", Event::Stop, Victim::Form, false},
        SelfCase{"AsyncFrameChangedFreesSender", Event::FrameChanged, Victim::Sender, true},
        SelfCase{"AsyncFrameChangedFreesForm", Event::FrameChanged, Victim::Form, true},
        SelfCase{"AsyncStopFreesSender", Event::Stop, Victim::Sender, true},
        SelfCase{"AsyncStopFreesForm", Event::Stop, Victim::Form, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 2. and 3. animators on two threads over each other ----------------------------------

// Animators playing on the main thread, and over them one with asynchronous drawing and
// see-through frames, which paints what lies beneath on its own thread.
TEST_F(Stress, OverlappingAnimatorsOnTwoThreadsKeepPlaying) {
    std::unique_ptr<vcl::TForm> form = MakeForm();
    std::atomic<int> belowTicks{0}, aboveTicks{0};
    std::vector<TPwGIFAnimator*> below;
    for (int i = 0; i < 3; ++i) {
        below.push_back(AddAnimator(*form, Solid(64, 48, 3), 8 * i, 4 * i, false));
        below.back()->OnFrameChanged = [&](TObject*) { ++belowTicks; };
    }
    TPwGIFAnimator* above = AddAnimator(*form, Keyed(96, 64, 3), 0, 0, true);
    above->OnFrameChanged = [&](TObject*) { ++aboveTicks; };
    for (TPwGIFAnimator* a : below)
        a->SetAnimate(true);
    above->SetAnimate(true);
    int round = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (++round % 16 == 0)
                form->Invalidate(); // the parent's own paints cross the ticks too
            return belowTicks >= 120 && aboveTicks >= 40;
        },
        20000));
    above->SetAnimate(false);
    for (TPwGIFAnimator* a : below)
        a->SetAnimate(false);
    EXPECT_TRUE(Errors().empty());
}

// Siblings below an asynchronous animator come and go while it paints its underlay.
TEST_F(Stress, SiblingsDestroyedWhileAnAsynchronousAnimatorPlays) {
    std::unique_ptr<vcl::TForm> form = MakeForm();
    std::vector<TPwGIFAnimator*> above;
    for (int i = 0; i < 2; ++i)
        above.push_back(AddAnimator(*form, Keyed(48, 48, 3), 8 * i, 8 * i, true));
    std::atomic<int> aboveTicks{0};
    for (TPwGIFAnimator* a : above) {
        a->OnFrameChanged = [&](TObject*) { ++aboveTicks; };
        a->SetAnimate(true);
    }
    std::mt19937 random(7);
    const ULONGLONG until = GetTickCount64() + 2500;
    int made = 0;
    while (GetTickCount64() < until || aboveTicks < 10) {
        std::vector<vcl::TControl*> siblings;
        for (int i = 0; i < 4; ++i) {
            vcl::TControl* s;
            if (i % 2) {
                // Not playing: what the main thread frees here is its image and picture.
                s = AddAnimator(*form, Solid(48, 48, 3), 4 * i, 4 * i, false);
            } else {
                auto* probe = new PaintProbe(form.get());
                probe->SetParent(form.get());
                probe->SetBounds(4 * i, 4 * i, 40, 40);
                s = probe;
            }
            form->SendToBack(s);
            siblings.push_back(s);
            ++made;
        }
        PumpFor(random() % 8);
        for (vcl::TControl* s : siblings)
            delete s;
        ASSERT_LT(GetTickCount64(), until + 15000) << "the animators stopped ticking";
    }
    for (TPwGIFAnimator* a : above)
        a->SetAnimate(false);
    EXPECT_GT(made, 0);
    EXPECT_TRUE(Errors().empty());
}

// ---- 4. a main-thread paint during a paint on another thread ------------------------------

class HeldImage : public TPwImageControl {
public:
    using TPwImageControl::TPwImageControl;
    Signal inside;
    Signal go;
    std::atomic<DWORD> holdOn{0};
    std::atomic<int> paints{0};
    std::atomic<int> unbufferedPaints{0};

protected:
    void Paint() override { PaintBackgroundAndContent(); }
    void PaintContent() override {
        ++paints;
        if (!BufferedPass())
            ++unbufferedPaints;
        if (GetCurrentThreadId() == holdOn) {
            inside.Set();
            go.Wait();
        }
        Canvas().Brush().SetColor(drawing::Red);
        Canvas().FillRect(vcl::Rect(2, 2, Width() - 2, Height() - 2));
    }
};

TEST_F(Stress, AMainThreadPaintDuringAWorkersPaintIsBufferedToo) {
    std::unique_ptr<vcl::TForm> form = MakeForm();
    auto* image = new HeldImage(form.get());
    image->SetParent(form.get());
    image->SetBounds(10, 10, 40, 40);
    PumpFor(50);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        image->inside.Reset();
        image->go.Reset();
        image->unbufferedPaints = 0;
        std::thread worker([&] {
            image->holdOn = GetCurrentThreadId();
            image->RepaintNow();
        });
        ASSERT_TRUE(image->inside.Wait());
        // Let the worker go once this thread has asked for its paint.
        std::thread release([&] {
            Sleep(150);
            image->go.Set();
        });
        vcl::TBitmap target;
        target.SetSize(image->Width(), image->Height());
        image->Perform(WM_PAINT, reinterpret_cast<WPARAM>(target.Canvas().Handle()), 0);
        release.join();
        worker.join();
        EXPECT_EQ(image->unbufferedPaints.load(), 0) << "a paint took the unbuffered way";
    }
}

// ---- 5. a pause crossing a hand-over ------------------------------------------------------

TEST_F(Stress, ACallFromTheWorkerIsHandedOverEvenRightAfterAPause) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TPwTimer timer(nullptr);
        timer.SetSyncEvent(false);
        timer.SetInterval(20);
        Signal inTick, paused;
        std::atomic<DWORD> ranOn{0};
        std::atomic<int> ticks{0};
        timer.SetOnTimer([&](TObject*) {
            if (ticks++ != 0)
                return;
            inTick.Set();
            paused.Wait();
            timer.CallOnMainThread([&] { ranOn = GetCurrentThreadId(); });
        });
        ASSERT_TRUE(PumpUntil([&] { return inTick.IsSet(); }));
        timer.SetEnabled(false); // pauses the worker in the middle of its tick
        ASSERT_TRUE(timer.WorkerThread()->Suspended());
        paused.Set();
        ASSERT_TRUE(PumpUntil([&] { return ranOn != 0; }));
        EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
    }
}

// The tick's error path sets the frame's interval too: under the control lock, like the
// rest of the tick, never past a thread that holds it.
TEST_F(Stress, AFailedAsynchronousTickChangesTheTimerOnlyUnderTheControlLock) {
    std::unique_ptr<vcl::TForm> form = MakeForm();
    TPwGIFAnimator* a = AddAnimator(*form, Solid(8, 8, 3, {10, 20, 30}), 0, 0, true);
    ASSERT_EQ(a->AnimationTimer().Interval(), 100u);
    std::atomic<bool> holding{false};
    a->OnFrameChanged = [&](TObject*) {
        if (holding)
            return;
        // Runs on the main thread while the tick waits; it keeps the lock after it failed.
        a->AcquireControlLock();
        holding = true;
        throw vcl::EConvertError("frame handler failed");
    };
    a->SetAnimate(true);
    ASSERT_TRUE(PumpUntil([&] { return holding.load(); }));
    PumpFor(300);
    EXPECT_EQ(a->AnimationTimer().Interval(), 100u) << "changed while another thread held the lock";
    EXPECT_EQ(a->FrameIndex(), 1);
    a->ReleaseControlLock();
    // Then the tick goes on: the interval, and the error reported from the worker.
    ASSERT_TRUE(
        PumpUntil([&] { return a->AnimationTimer().Interval() != 100u && !Errors().empty(); }));
    a->SetAnimate(false);
    EXPECT_EQ(Errors().front(), "frame handler failed");
}

// ---- 6. a worker left with a tick queued ---------------------------------------------------

TEST_F(Stress, ATimersWorkerWithATickQueuedEndsWithoutTheMainThread) {
    std::atomic<int> ticks{0};
    std::unique_ptr<WorkerHandle> worker;
    {
        TPwTimer timer(nullptr);
        timer.SetInterval(10);
        timer.SetOnTimer([&](TObject*) { ++ticks; });
        worker = std::make_unique<WorkerHandle>(timer);
        Sleep(200); // the worker hands a tick over and waits for this thread
    }
    // The message loop is gone: nobody runs the queued call.
    EXPECT_TRUE(worker->EndsWithin(5000));
    PumpFor(50);
    EXPECT_EQ(ticks.load(), 0) << "a tick reached the destroyed timer";
}

TEST_F(Stress, AnAnimatorsWorkerWithATickQueuedEndsWithTheForm) {
    std::unique_ptr<vcl::TForm> form = MakeForm();
    std::atomic<bool> gone{false};
    TPwGIFAnimator* a = AddAnimator(*form, Solid(8, 8, 3), 0, 0, false, &gone);
    std::atomic<int> frames{0};
    a->OnFrameChanged = [&](TObject*) { ++frames; };
    a->SetAnimate(true);
    ASSERT_TRUE(PumpUntil([&] { return frames >= 2; }));
    WorkerHandle worker(a->AnimationTimer());
    Sleep(200);
    const int seen = frames;
    form.reset();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(worker.EndsWithin(5000));
    PumpFor(50);
    EXPECT_EQ(frames.load(), seen);
}

// ---- 7. smaller races --------------------------------------------------------------------

// A handler assigned while an asynchronous tick is under way runs on the main thread, or not
// at all for that tick: never on the timer's thread.
TEST_F(Stress, AFrameHandlerAssignedDuringAnAsynchronousTickNeverRunsOnTheWorker) {
    std::unique_ptr<vcl::TForm> form = MakeForm();
    TPwGIFAnimator* a = AddAnimator(*form, Solid(8, 8, 3), 0, 0, true);
    std::atomic<int> calls{0}, offMain{0};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        a->OnFrameChanged = nullptr;
        a->SetAnimate(true);
        {
            // The next tick waits for the canvas, well inside its work.
            vcl::TCanvasLock hold(a->Canvas());
            Sleep(200);
            a->OnFrameChanged = [&](TObject*) {
                ++calls;
                if (!vcl::IsMainThread())
                    ++offMain;
            };
        }
        const int before = calls;
        ASSERT_TRUE(PumpUntil([&] { return calls >= before + 2; }));
        a->SetAnimate(false);
        EXPECT_EQ(offMain.load(), 0);
    }
}

// The underlay of an asynchronous animator is painted where the siblings live: on the main
// thread, which sets and clears their paint-copy flags alone.
TEST_F(Stress, AnAsynchronousAnimatorPaintsWhatLiesBeneathOnTheMainThreadOnly) {
    std::unique_ptr<vcl::TForm> form = MakeForm();
    auto* probe = new PaintProbe(form.get());
    probe->SetParent(form.get());
    probe->SetBounds(0, 0, 30, 30);
    TPwGIFAnimator* a = AddAnimator(*form, Keyed(32, 32, 3), 10, 10, true);
    std::atomic<int> ticks{0};
    a->OnFrameChanged = [&](TObject*) { ++ticks; };
    a->SetAnimate(true);
    bool flagSeen = false;
    ASSERT_TRUE(PumpUntil([&] {
        flagSeen = flagSeen || form->HasControlState(vcl::csPaintCopy) ||
                   probe->HasControlState(vcl::csPaintCopy);
        return ticks >= 10;
    }));
    form->Invalidate();
    PumpFor(50);
    a->SetAnimate(false);
    EXPECT_GT(probe->paints.load(), 0);
    EXPECT_EQ(probe->paintsOffMainThread.load(), 0);
    EXPECT_FALSE(flagSeen) << "a paint-copy flag seen outside the main thread's own paint";
}

// A window change on the main thread caught between an asynchronous paint finding its
// parent and reaching the parent's window. The worker must leave the window to the main
// thread: a window it made would be its own, with nobody to run its messages, and would
// outlive the form.
struct PaintGap {
    Signal atWindow; // the worker has found the parent and waits
    Signal open;     // the main thread is between the old window and the new one
    std::atomic<bool> armed{true};
    std::atomic<int> paints{0};
};
std::atomic<PaintGap*> gPaintGap{nullptr};

void HoldPaintAtTheWindow(TPwImageControl*) {
    PaintGap* gap = gPaintGap.load();
    if (!gap)
        return;
    ++gap->paints;
    if (gap->armed.exchange(false)) {
        gap->atWindow.Set();
        gap->open.Wait();
    }
}

class ProbeInstall {
public:
    explicit ProbeInstall(PaintGap& gap) {
        gPaintGap = &gap;
        TPwImageControl::OffThreadRepaintProbe = HoldPaintAtTheWindow;
    }
    ProbeInstall(const ProbeInstall&) = delete;
    ProbeInstall& operator=(const ProbeInstall&) = delete;
    ~ProbeInstall() {
        TPwImageControl::OffThreadRepaintProbe = nullptr;
        gPaintGap = nullptr;
    }
};

// A form that runs a step while it makes its window, when the old one is already gone, and
// counts windows made for it on other threads.
class GapForm : public vcl::TForm {
public:
    using TForm::TForm;
    std::function<void()> inGap;
    std::atomic<int> madeOffMainThread{0};

protected:
    void CreateParams(vcl::TCreateParams& params) override {
        if (!vcl::IsMainThread())
            ++madeOffMainThread;
        else if (auto step = std::exchange(inGap, nullptr))
            step();
        TForm::CreateParams(params);
    }
};

BOOL CALLBACK CountWindow(HWND, LPARAM param) {
    ++*reinterpret_cast<int*>(param);
    return TRUE;
}

int WindowsOfThread(DWORD threadId) {
    int count = 0;
    EnumThreadWindows(threadId, CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

struct WindowChangeCase {
    const char* name;
    // On the main thread, with the worker held at the parent's window; runs gap once the old
    // window is gone and before a new one is made.
    void (*change)(GapForm& form, const std::function<void()>& gap);
};

void PrintTo(const WindowChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowChangeUnderAPaint : public Stress,
                                public ::testing::WithParamInterface<WindowChangeCase> {};

TEST_P(WindowChangeUnderAPaint, TheWorkerNeverMakesTheParentsWindow) {
    PaintGap gap;
    ProbeInstall probe(gap);
    auto form = std::make_unique<GapForm>(nullptr);
    form->SetBorderStyle(vcl::TFormBorderStyle::bsNone);
    form->SetBounds(0, 0, 96, 64);
    form->SetColor(drawing::Grey);
    form->Show();
    TPwGIFAnimator* a = AddAnimator(*form, Solid(16, 16, 3), 4, 4, true);
    const DWORD worker = a->AnimationTimer().WorkerThread()->ThreadID();
    a->SetAnimate(true);
    // Not pumping: a paint of the form now would wait for the canvas the worker holds.
    ASSERT_TRUE(gap.atWindow.Wait());
    GetParam().change(*form, [&] {
        gap.open.Set();
        // The tick holds the control's lock until its paint is over.
        TControlLockGuard tickOver(*a);
    });
    EXPECT_EQ(form->madeOffMainThread.load(), 0) << "the worker made the form's window";
    EXPECT_EQ(WindowsOfThread(worker), 0) << "a window belongs to the timer's thread";
    if (!form->HandleAllocated()) {
        form->HandleNeeded();
        ShowWindow(form->Handle(), SW_SHOW);
    }
    EXPECT_EQ(GetWindowThreadProcessId(form->Handle(), nullptr), GetCurrentThreadId());
    // The worker paints again once the main thread has the new window.
    const int before = gap.paints;
    EXPECT_TRUE(PumpUntil([&] { return gap.paints >= before + 3; }));
    a->SetAnimate(false);
    EXPECT_TRUE(Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WindowChangeUnderAPaint,
    ::testing::Values(WindowChangeCase{"BorderStyle",
                                       [](GapForm& form, const std::function<void()>& gap) {
                                           form.inGap = gap;
                                           form.SetBorderStyle(vcl::TFormBorderStyle::bsSingle);
                                       }},
                      WindowChangeCase{"WindowDestroyed",
                                       [](GapForm& form, const std::function<void()>& gap) {
                                           form.DestroyHandle();
                                           gap();
                                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// Two threads drawing the same bitmap each quiet its canvas's change notification for the
// draw: the bitmap's own must be back afterwards.
TEST_F(Stress, TwoThreadsDrawingOneBitmapLeaveItsChangeNotificationInPlace) {
    vcl::TBitmap source;
    drawing::LoadColors(source, drawing::Uniform(16, 16, drawing::Red));
    source.Canvas(); // made here, so only the drawing races
    ASSERT_TRUE(source.Canvas().OnChanging);
    auto draw = [&](TColor key) {
        vcl::TBitmap target;
        drawing::Fill(target, 16, 16, drawing::Grey);
        for (int i = 0; i < 400; ++i)
            DrawBitmapKeyed(target.Canvas(), source, key);
    };
    std::thread other([&] { draw(vcl::clNone); });
    draw(drawing::Magenta);
    other.join();
    EXPECT_TRUE(source.Canvas().OnChanging) << "the bitmap's notification was lost";
    // And the bitmap still knows when it was drawn on.
    source.Canvas().Brush().SetColor(drawing::Green);
    source.Canvas().FillRect(vcl::Rect(0, 0, 16, 16));
    EXPECT_EQ(source.Pixel(3, 3), drawing::Green);
}

// Lazily made parts, asked for by several threads at once, are made once.
template <class T, class Make>
void AllGetTheSame(int threads, const Make& make) {
    std::vector<T> got(static_cast<std::size_t>(threads));
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ++ready;
            while (ready < threads)
                std::this_thread::yield();
            got[static_cast<std::size_t>(t)] = make();
        });
    for (auto& th : pool)
        th.join();
    for (int t = 1; t < threads; ++t)
        EXPECT_EQ(got[static_cast<std::size_t>(t)], got[0]) << "thread " << t;
}

TEST_F(Stress, LazilyMadePartsAreMadeOnceWhenThreadsAskAtOnce) {
    const auto gif = Solid(24, 24, 3);
    const auto bmp = drawing::BmpImage(drawing::Grid(8, std::vector<TColor>(8, 1)), 8,
                                       {drawing::Red, drawing::Green, drawing::Blue});
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        {
            vcl::TBitmap bitmap;
            drawing::Load(bitmap, bmp);
            AllGetTheSame<HPALETTE>(6, [&] { return bitmap.Palette(); });
        }
        {
            vcl::TBitmap bitmap;
            drawing::Load(bitmap, bmp);
            AllGetTheSame<vcl::TCanvas*>(6, [&] { return &bitmap.Canvas(); });
        }
        {
            auto image = fixture::Read(gif, true);
            ASSERT_EQ(image->FrameAt(1).CachedBitmap(), nullptr);
            AllGetTheSame<vcl::TBitmap*>(6, [&] { return &image->FrameAt(1).FrameBitmap(); });
        }
        if (HasFailure())
            return;
    }
}

} // namespace
