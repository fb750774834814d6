#include "support/PwTimer.h"

#include <chrono>
#include <utility>

#include "vcl/Application.h"
#include "vcl/SysUtils.h"

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr const wchar_t* kTimerWindowClass = L"TPwTimerWindow";
// While the application is ending but the worker was not yet told to, it looks again this
// often instead of spinning.
constexpr std::uint32_t kStopPollMs = 50;

} // namespace

// ---- TTimerThread ------------------------------------------------------------------------

TTimerThread::TTimerThread(TPwTimer* ownerTimer, bool startRunning) : link_(ownerTimer->link_) {
    SetFreeOnTerminate(true);
    if (startRunning)
        Resume();
}

TPwTimer* TTimerThread::OwnerTimer() const {
    std::lock_guard lock(link_->mutex);
    return link_->timer;
}

bool TTimerThread::StopRequested() const {
    // The terminate flag first: a worker told to terminate does not look at its timer.
    return Terminated() || vcl::ApplicationTerminated() || OwnerTimer() == nullptr;
}

void TTimerThread::SetSleepMs(std::uint32_t value) {
    if (sleepMs_.exchange(value) == value)
        return;
    const DWORD self = ThreadID();
    if (GetCurrentThreadId() == self || vcl::IsRunningCallOf(self))
        Nudge();
}

void TTimerThread::Execute() {
    while (!Terminated()) {
        PausePoint();
        if (Terminated())
            break;
        Cycle();
    }
    // A tick still queued is taken back; one the main thread runs right now is waited for.
    FinishHandOver();
}

void TTimerThread::Cycle() {
    if (StopRequested()) {
        if (!Terminated())
            WaitForChange(kStopPollMs);
        return;
    }
    auto interval = [this] { return std::chrono::milliseconds(SleepMs()); };
    {
        // A pause since the last cycle, also one that came and went while a tick ran.
        std::lock_guard lock(link_->mutex);
        if (link_->stops != stopsSeen_) {
            stopsSeen_ = link_->stops;
            onDeadlines_ = false;
        }
    }
    if (!onDeadlines_) {
        StartCountFromNow();
        onDeadlines_ = true;
    }
    for (;;) {
        const TWaitEnd end = SleepUntil(due_);
        if (end == TWaitEnd::Deadline)
            break;
        if (end == TWaitEnd::Cut) {
            // After the resumption a full sleep starts, with the length of then.
            onDeadlines_ = false;
            return;
        }
        due_ = lastDue_ + interval(); // the tick changed the length of this very sleep
    }
    if (!HandOverDone()) {
        // The tick before has overrun its frame: no tick piles up behind it, and the next
        // comes a whole interval after it has run.
        if (FinishHandOver())
            StartCountFromNow();
        return;
    }
    FinishHandOver();
    if (StopRequested() || !link_->enabled.load())
        return;
    lastDue_ = due_;
    due_ = lastDue_ + interval();
    if (link_->syncEvent.load())
        HandOverTick();
    else
        TickOnWorker();
    // So has a tick on the worker that ran past the next deadline, or a wake that came as
    // late: the ticks behind it would otherwise follow at once, to catch up with the count.
    if (Clock::now() >= lastDue_ + interval())
        StartCountFromNow();
}

void TTimerThread::StartCountFromNow() {
    lastDue_ = Clock::now();
    due_ = lastDue_ + std::chrono::milliseconds(SleepMs());
}

void TTimerThread::HandOverTick() {
    std::shared_ptr<TTimerLink> link = link_;
    // Runs on the main thread, maybe after the timer has gone or stopped the worker's ticks:
    // it looks at the timer there. Errors are reported there, as window-message ticks' are,
    // and this worker goes on. Told to terminate while the tick still waits in the queue,
    // the worker takes it back: the main thread may never run queued calls again. The worker
    // does not wait for it here but sleeps towards the next deadline meanwhile; the tick is
    // collected before the next.
    StartHandOver([link, stops = stopsSeen_] {
        TPwTimer* timer;
        {
            std::lock_guard lock(link->mutex);
            timer = link->stops == stops ? link->timer : nullptr;
        }
        if (!timer)
            return;
        try {
            timer->DeliverTick();
        } catch (...) {
            TPwTimer* sender;
            {
                std::lock_guard lock(link->mutex);
                sender = link->timer; // the handler may have destroyed its timer
            }
            vcl::Application().HandleException(sender, std::current_exception());
        }
    });
}

void TTimerThread::TickOnWorker() {
    TPwTimer* timer;
    {
        std::lock_guard lock(link_->mutex);
        timer = link_->stops == stopsSeen_ ? link_->timer : nullptr;
        if (!timer)
            return;
        // The timer's destructor waits for this count, so the timer outlives the tick.
        ++link_->workerTicks;
    }
    std::exception_ptr error;
    try {
        timer->DeliverTick();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(link_->mutex);
        --link_->workerTicks;
    }
    link_->ticksDone.notify_all();
    if (error) {
        lastError_ = error;
        ReportTickError();
    }
}

void TTimerThread::ReportTickError() {
    if (!lastError_)
        return;
    try {
        std::rethrow_exception(lastError_);
    } catch (const vcl::EAbort&) {
    } catch (const std::exception& e) {
        vcl::TApplication& app = vcl::Application();
        try {
            if (app.OnException)
                app.OnException(this, e);
            else
                app.ShowException(e);
        } catch (...) {
            // An error while reporting an error has nowhere left to go on a worker.
        }
    } catch (...) {
    }
}

// ---- TPwTimer ----------------------------------------------------------------------------

TPwTimer::TPwTimer(vcl::TComponent* owner, bool workerOnFirstNeed)
    : vcl::TComponent(owner), link_(std::make_shared<TTimerLink>()) {
    link_->timer = this;
    link_->enabled = DefaultEnabled;
    link_->syncEvent = DefaultSyncEvent;
    if (!workerOnFirstNeed)
        EnsureWorker();
}

TTimerThread* TPwTimer::WorkerThread() const {
    // A worker made here starts paused, as one made with the timer.
    auto* self = const_cast<TPwTimer*>(this);
    std::lock_guard state(self->stateMutex_);
    return destroying_ ? worker_ : self->EnsureWorker();
}

TTimerThread* TPwTimer::EnsureWorker() {
    if (!worker_) {
        auto* worker = new TTimerThread(this, false);
        worker->SetSleepMs(interval_);
        link_->workerThread = worker;
        link_->workerThreadId = worker->ThreadID();
        worker_ = worker;
    }
    return worker_;
}

TPwTimer::~TPwTimer() {
    Destroying();
    vcl::TNotifyEvent handler; // goes after the lock: it may hold anything
    // The worker frees itself once told to end; its handle tells when it is gone.
    vcl::TKernelHandle workerEnded;
    {
        // A tick running on the worker may call a setter at any point of this: from here on
        // they find the timer being destroyed and leave the worker and the window alone.
        std::lock_guard state(stateMutex_);
        destroying_ = true;
        link_->enabled = false;
        handler = onTimer_.Exchange(nullptr);
        {
            // From here no worker and no queued tick reaches this object.
            std::lock_guard lock(link_->mutex);
            link_->timer = nullptr;
        }
        if (worker_) {
            HANDLE own = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), worker_->Handle(), GetCurrentProcess(), &own,
                                SYNCHRONIZE, FALSE, 0))
                workerEnded.reset(own);
            while (worker_->Suspended())
                worker_->Resume();
            worker_->Terminate();
            worker_ = nullptr; // it frees itself; not to be touched again
        }
        DropTimerWindow();
    }
    handler = nullptr;
    // A tick already running on the worker still uses this object: let it finish. It may be
    // waiting for the main thread, so keep running handed-over calls meanwhile. A tick that
    // destroys its own timer is not waited for: it is this very call, or it waits for the
    // handed-over call this destruction runs in.
    const DWORD worker = link_->workerThreadId;
    const int own = GetCurrentThreadId() == worker || vcl::IsRunningCallOf(worker) ? 1 : 0;
    auto ticksDone = [&] { return link_->workerTicks <= own; };
    vcl::WaitRunningHandedOverCalls(
        [&] {
            std::lock_guard lock(link_->mutex);
            return ticksDone();
        },
        [&](std::chrono::milliseconds span) {
            std::unique_lock lock(link_->mutex);
            link_->ticksDone.wait_for(lock, span, ticksDone);
        });
    // Nothing of the worker outlives its timer: a program that destroys its timers and
    // returns has no thread of theirs left for the system to kill at its exit.
    if (workerEnded && own == 0) {
        HANDLE ended = workerEnded.get();
        vcl::WaitRunningHandedOverCalls(
            [ended] { return WaitForSingleObject(ended, 0) == WAIT_OBJECT_0; },
            [ended](std::chrono::milliseconds span) {
                WaitForSingleObject(ended, static_cast<DWORD>(span.count()));
            });
    }
}

void TPwTimer::SetEnabled(bool value) {
    std::lock_guard state(stateMutex_);
    if (destroying_ || value == link_->enabled.load())
        return;
    link_->enabled = value;
    ApplyTimerStateLocked();
}

void TPwTimer::SetInterval(std::uint32_t value) {
    std::lock_guard state(stateMutex_);
    if (destroying_ || value == interval_)
        return;
    interval_ = value;
    ApplyTimerStateLocked();
}

void TPwTimer::SetThreaded(bool value) {
    std::lock_guard state(stateMutex_);
    if (destroying_ || value == threaded_)
        return;
    threaded_ = value;
    ApplyTimerStateLocked();
}

void TPwTimer::SetThreadPriority(vcl::TThreadPriority value) {
    std::lock_guard state(stateMutex_);
    if (destroying_ || value == threadPriority_)
        return;
    threadPriority_ = value;
    if (threaded_)
        ApplyTimerStateLocked();
}

void TPwTimer::SetOnTimer(vcl::TNotifyEvent handler) {
    vcl::TNotifyEvent old; // goes after the lock: it may hold anything
    std::lock_guard state(stateMutex_);
    if (destroying_)
        return;
    // Only the setters, serialised here, assign it: what it held cannot change meanwhile.
    const bool has = static_cast<bool>(handler);
    old = onTimer_.Exchange(std::move(handler));
    if (has != static_cast<bool>(old))
        ApplyTimerStateLocked();
}

void TPwTimer::ApplyTimerState() {
    std::lock_guard state(stateMutex_);
    if (!destroying_)
        ApplyTimerStateLocked();
}

void TPwTimer::ApplyTimerStateLocked() {
    const bool armed = interval_ != 0 && Enabled() && static_cast<bool>(onTimer_);
    if (threaded_) {
        DropTimerWindow();
        if (!armed) {
            if (worker_) {
                StopWorkerTicks();
                worker_->SetSleepMs(interval_);
            }
            return;
        }
        // A running worker is not paused for a new length or priority: its sleep goes on
        // (see SetSleepMs), and a pause would start the count of its deadlines again.
        TTimerThread* worker = EnsureWorker();
        worker->SetSleepMs(interval_);
        if (worker->Priority() != threadPriority_)
            worker->SetPriority(threadPriority_);
        while (worker->Suspended())
            worker->Resume();
        return;
    }
    if (worker_)
        StopWorkerTicks(); // or its tick still queued would come with the system timer's
    if (!timerWindow_)
        MakeTimerWindow();
    else
        KillTimer(timerWindow_->Handle(), kTimerId);
    if (armed && SetTimer(timerWindow_->Handle(), kTimerId, interval_, nullptr) == 0)
        throw vcl::EOutOfResources("Not enough timers available");
}

void TPwTimer::StopWorkerTicks() {
    if (!worker_->Suspended())
        worker_->Suspend();
    // Counted after the pause: a worker that reads the new count already finds the pause in
    // force, and stops at its sleep.
    std::lock_guard lock(link_->mutex);
    ++link_->stops;
}

void TPwTimer::DeliverTick() {
    if (!Enabled() || HasState(vcl::csDestroying))
        return;
    // Through a copy: the handler may replace itself or destroy this timer while it runs.
    onTimer_(this);
}

void TPwTimer::CallOnMainThread(const vcl::TThreadMethod& method) {
    if (GetCurrentThreadId() == link_->workerThreadId) {
        // The worker object outlives this call; the timer may not.
        TTimerThread* worker = link_->workerThread;
        if (!worker->HandOver(method))
            throw vcl::EAbort("Operation aborted");
        return;
    }
    bool runHere;
    {
        // Decided under the lock: the destructor lets go of the worker under it.
        std::lock_guard state(stateMutex_);
        runHere = !worker_ || worker_->Suspended() || worker_->Terminated();
    }
    if (runHere) {
        method();
        return;
    }
    vcl::TThread::Synchronize(method);
}

void TPwTimer::MakeTimerWindow() {
    timerWindow_.emplace(kTimerWindowClass, this,
                         [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
                             if (msg != WM_TIMER)
                                 return DefWindowProcW(hwnd, msg, wParam, lParam);
                             DeliverTick();
                             return LRESULT{0};
                         });
    if (!timerWindow_->Handle()) {
        const DWORD error = GetLastError();
        timerWindow_.reset();
        throw vcl::EOutOfResources(vcl::Format(vcl::SWindowCreateError, error));
    }
}

void TPwTimer::DropTimerWindow() {
    if (!timerWindow_)
        return;
    KillTimer(timerWindow_->Handle(), kTimerId);
    timerWindow_.reset();
}
