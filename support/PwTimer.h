// PwTimer: the animation timer. Ticks come from a worker thread that sleeps the interval and
// hands each tick to the main thread (or runs it itself), or, with Threaded off, from a
// system timer of a hidden window.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "vcl/Components.h"
#include "vcl/LightLock.h"
#include "vcl/MessageWindow.h"
#include "vcl/SharedEvent.h"
#include "vcl/Threads.h"

class TPwTimer;
class TTimerThread;

// What a timer shares with its worker. The worker outlives the timer (it ends on its own
// after its current sleep), so it reaches the timer only through here: `timer` is none once
// the timer's destructor has started.
struct TTimerLink {
    vcl::TLightMutex mutex;
    vcl::TLightCondition ticksDone;
    TPwTimer* timer = nullptr;
    int workerTicks = 0; // ticks running on the worker right now
    // How often the timer has stopped its worker's ticks (a pause). A tick the worker
    // counted towards before the latest stop is not delivered, also when it already waits in
    // the main thread's queue, and the count of deadlines starts again.
    std::uint64_t stops = 0;
    std::atomic<DWORD> workerThreadId{0};
    // Valid whenever the worker itself reads it: the thread object lives as long as it runs.
    TTimerThread* workerThread = nullptr;
    std::atomic<bool> enabled{true};
    std::atomic<bool> syncEvent{true};
};

class TTimerThread final : public vcl::TThread {
public:
    // Created paused unless startRunning; frees itself once told to terminate.
    TTimerThread(TPwTimer* ownerTimer, bool startRunning);
    const char* ClassName() const override { return "TTimerThread"; }

    // Whose ticks it delivers; none once that timer is gone.
    TPwTimer* OwnerTimer() const;
    std::uint32_t SleepMs() const { return sleepMs_.load(); }
    // The length of the next sleep. A change made by the tick itself (the animator's delay
    // of the frame it just showed) also moves the deadline of the sleep under way, which
    // began when the tick was handed over; any other waits for the next sleep.
    void SetSleepMs(std::uint32_t value);
    // The error of the last tick that failed on the worker.
    std::exception_ptr LastError() const { return lastError_; }

    // Told to terminate, the application ending, or the timer gone.
    bool StopRequested() const;
    // Shows LastError the application's way (nothing for a silent abort); runs on the worker.
    void ReportTickError();

protected:
    void Execute() override;

private:
    using Clock = vcl::TLightCondition::Clock;
    void Cycle();
    // The next deadline one interval from now.
    void StartCountFromNow();
    void HandOverTick();
    void TickOnWorker();

    std::shared_ptr<TTimerLink> link_;
    std::atomic<std::uint32_t> sleepMs_{1000};
    std::exception_ptr lastError_;
    // Ticks keep to deadlines: each is due one interval after the one before was due, not
    // after it ended, so that the frame rate is what the delays ask. After a pause, or a tick
    // that overran its frame, the count starts again from then: ticks never pile up.
    bool onDeadlines_ = false;
    Clock::time_point lastDue_;
    Clock::time_point due_;
    std::uint64_t stopsSeen_ = 0; // TTimerLink::stops when this count began
};

class TPwTimer : public vcl::TComponent {
public:
    static constexpr bool DefaultEnabled = true;
    static constexpr std::uint32_t DefaultInterval = 1000;
    static constexpr bool DefaultSyncEvent = true;
    static constexpr bool DefaultThreaded = true;
    static constexpr vcl::TThreadPriority DefaultThreadPriority = vcl::TThreadPriority::tpNormal;

    // The worker starts paused and no window exists until a setter applies the state.
    // With workerOnFirstNeed the worker is made only when the timer is first armed in worker
    // mode (or WorkerThread is asked for): an owner with many timers of which one plays at a
    // time then keeps no idle threads.
    explicit TPwTimer(vcl::TComponent* owner, bool workerOnFirstNeed = false);
    // Waits for a tick running on the worker, then for the worker to end. The setters that
    // tick calls meanwhile do nothing.
    ~TPwTimer() override;
    const char* ClassName() const override { return "TPwTimer"; }

    bool Enabled() const { return link_->enabled.load(); }
    void SetEnabled(bool value);
    // Milliseconds between ticks; 0 stops the timer.
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t value);
    // Worker mode: hand each tick to the main thread (true) or run it on the worker.
    bool SyncEvent() const { return link_->syncEvent.load(); }
    void SetSyncEvent(bool value) { link_->syncEvent = value; }
    // Worker mode (true) or window-message mode (false).
    bool Threaded() const { return threaded_; }
    void SetThreaded(bool value);
    vcl::TThreadPriority ThreadPriority() const { return threadPriority_; }
    void SetThreadPriority(vcl::TThreadPriority value);
    vcl::TNotifyEvent OnTimer() const { return onTimer_.Get(); }
    // Only a change between no handler and a handler restarts anything.
    void SetOnTimer(vcl::TNotifyEvent handler);

    // Pauses or runs the worker, makes or drops the window and its system timer, to match
    // Enabled, Interval, OnTimer and Threaded. Raises EOutOfResources "Not enough timers
    // available" when the system has no timer left. Nothing once destruction has begun.
    // Once it has paused the worker, no worker tick starts: one already handed to the main
    // thread and still in its queue is dropped there. Only a tick under way on the worker
    // (SyncEvent off) runs on to its end.
    void ApplyTimerState();
    // One tick: OnTimer, when enabled, not being destroyed, and a handler is set.
    virtual void DeliverTick();
    // Runs method on the main thread, waiting for it; its error is raised again here. From
    // the worker it is always handed over (a pause may cross it); a call still queued when
    // the worker is told to terminate is dropped with a silent EAbort. From other threads it
    // runs at once when the worker is paused or ending, or the caller is the main thread.
    // Touches nothing of the timer once the call has run: the call may destroy it.
    void CallOnMainThread(const vcl::TThreadMethod& method);

    // ---- test seam (see vcl/Classes.h) ----
    // The worker, made (paused) if there is none yet; none once destruction has begun.
    TTimerThread* WorkerThread() const;
    // The window of window-message mode, while it exists.
    HWND TimerWindow() const { return timerWindow_ ? timerWindow_->Handle() : nullptr; }

private:
    friend class TTimerThread;
    // ApplyTimerState with stateMutex_ held and the timer not being destroyed.
    void ApplyTimerStateLocked();
    void MakeTimerWindow();
    // With stateMutex_ held.
    TTimerThread* EnsureWorker();
    void DropTimerWindow();
    // With stateMutex_ held: pauses the worker and withdraws the ticks it counted towards.
    void StopWorkerTicks();

    std::shared_ptr<TTimerLink> link_;
    std::uint32_t interval_ = DefaultInterval;

    // A worker running ticks itself reads it while the main thread assigns it.
    vcl::TSharedEvent<vcl::TNotifyEvent> onTimer_;
    std::optional<vcl::TMessageWindow> timerWindow_;
    bool threaded_ = DefaultThreaded;
    // Not owned: it frees itself after it was told to terminate.
    TTimerThread* worker_ = nullptr;
    // Around the setters and the destructor's release of the worker and the window: a tick on
    // the worker may change the timer while the main thread destroys it.
    vcl::TLightMutex stateMutex_;
    bool destroying_ = false;
    vcl::TThreadPriority threadPriority_ = DefaultThreadPriority;
};
