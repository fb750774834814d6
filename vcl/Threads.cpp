#include "vcl/Threads.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>
#include <system_error>

#include <tlhelp32.h>

#include "vcl/Application.h"
#include "vcl/SysUtils.h"

namespace vcl {

struct SyncCall {
    TThreadMethod method;
    bool waited = false;
    bool started = false; // taken off the queue by the main thread
    bool done = false;
    DWORD caller = 0;
    std::exception_ptr error;
};

namespace {

// Static initialisation runs on the thread that starts the program.
const DWORD gMainThreadID = GetCurrentThreadId();

struct SyncQueue {
    TLightMutex mutex;
    TLightCondition ran;
    std::deque<std::shared_ptr<SyncCall>> calls;
    std::function<void()> wake;
};

SyncQueue& Calls() {
    // Never destroyed: a detached worker may still be waiting in it while the program exits.
    static SyncQueue& queue = *new SyncQueue;
    return queue;
}

// The threads whose waited calls the main thread is running now, innermost last. Only the
// main thread touches it.
std::vector<DWORD>& RunningCallers() {
    static std::vector<DWORD>& callers = *new std::vector<DWORD>;
    return callers;
}

class TRunningCall {
public:
    explicit TRunningCall(DWORD caller) { RunningCallers().push_back(caller); }
    TRunningCall(const TRunningCall&) = delete;
    TRunningCall& operator=(const TRunningCall&) = delete;
    ~TRunningCall() { RunningCallers().pop_back(); }
};

void WakeMainThread() {
    SyncQueue& q = Calls();
    std::function<void()> wake;
    {
        std::lock_guard lock(q.mutex);
        wake = q.wake;
    }
    if (wake)
        wake();
    else
        PostThreadMessageW(MainThreadID(), WM_NULL, 0, 0);
}

} // namespace

DWORD MainThreadID() {
    return gMainThreadID;
}

std::function<void()> SetWakeMainThread(std::function<void()> wake) {
    SyncQueue& q = Calls();
    std::lock_guard lock(q.mutex);
    return std::exchange(q.wake, std::move(wake));
}

bool CheckSynchronize() {
    if (!IsMainThread())
        return false;
    SyncQueue& q = Calls();
    bool any = false;
    // One call at a time: a call may open a modal loop that comes back here for the rest.
    for (;;) {
        std::shared_ptr<SyncCall> call;
        {
            std::lock_guard lock(q.mutex);
            if (q.calls.empty())
                return any;
            call = std::move(q.calls.front());
            q.calls.pop_front();
            call->started = true;
        }
        any = true;
        if (!call->waited) {
            try {
                call->method();
            } catch (...) {
                // Nobody waits for a queued call: its error goes to whoever dispatched the
                // wake-up; what is still queued runs on the next one.
                bool more;
                {
                    std::lock_guard lock(q.mutex);
                    more = !q.calls.empty();
                }
                if (more)
                    WakeMainThread();
                throw;
            }
            continue;
        }
        std::exception_ptr error;
        try {
            TRunningCall running(call->caller);
            call->method();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(q.mutex);
            call->error = error;
            call->done = true;
        }
        q.ran.notify_all();
    }
}

void WaitRunningHandedOverCalls(const std::function<bool()>& done,
                                const std::function<void(std::chrono::milliseconds)>& idle) {
    // The main thread looks at its queue this often; elsewhere only the change ends a step.
    constexpr auto kQueuePoll = std::chrono::milliseconds(5);
    constexpr auto kChangeStep = std::chrono::milliseconds(1000);
    const bool main = IsMainThread();
    while (!done()) {
        if (main) {
            try {
                CheckSynchronize();
            } catch (...) {
                TApplication& app = Application();
                app.HandleException(&app, std::current_exception());
            }
            if (done())
                return;
        }
        idle(main ? kQueuePoll : kChangeStep);
    }
}

bool IsRunningCallOf(DWORD threadId) {
    if (!IsMainThread())
        return false;
    const std::vector<DWORD>& callers = RunningCallers();
    return std::find(callers.begin(), callers.end(), threadId) != callers.end();
}

namespace {

std::shared_ptr<SyncCall> QueueWaitedCall(const TThreadMethod& method) {
    SyncQueue& q = Calls();
    auto call = std::make_shared<SyncCall>();
    call->method = method;
    call->waited = true;
    call->caller = GetCurrentThreadId();
    {
        std::lock_guard lock(q.mutex);
        q.calls.push_back(call);
    }
    WakeMainThread();
    return call;
}

// Waits until the queued call has run. When withdraw is given and becomes true while the
// call is still queued, the call is taken back unrun: false.
bool AwaitCall(const std::shared_ptr<SyncCall>& call, const std::atomic<bool>* withdraw) {
    SyncQueue& q = Calls();
    std::exception_ptr error;
    {
        std::unique_lock lock(q.mutex);
        q.ran.wait(lock,
                   [&] { return call->done || (withdraw && withdraw->load() && !call->started); });
        if (!call->done) {
            q.calls.erase(std::find(q.calls.begin(), q.calls.end(), call));
            return false;
        }
        error = call->error;
    }
    if (error)
        std::rethrow_exception(error);
    return true;
}

} // namespace

void TThread::Synchronize(const TThreadMethod& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    AwaitCall(QueueWaitedCall(method), nullptr);
}

bool TThread::HandOver(const TThreadMethod& method) {
    if (IsMainThread()) {
        method();
        return true;
    }
    return AwaitCall(QueueWaitedCall(method), &terminated_);
}

void TThread::StartHandOver(const TThreadMethod& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    handOver_ = QueueWaitedCall(method);
}

bool TThread::FinishHandOver() {
    std::shared_ptr<SyncCall> call = std::move(handOver_);
    return !call || AwaitCall(call, &terminated_);
}

bool TThread::HandOverDone() const {
    if (!handOver_)
        return true;
    SyncQueue& q = Calls();
    std::lock_guard lock(q.mutex);
    return handOver_->done;
}

void TThread::Queue(TThreadMethod method) {
    if (IsMainThread()) {
        method();
        return;
    }
    SyncQueue& q = Calls();
    auto call = std::make_shared<SyncCall>();
    call->method = std::move(method);
    {
        std::lock_guard lock(q.mutex);
        q.calls.push_back(std::move(call));
    }
    WakeMainThread();
}

namespace {

// Room below a thread's frames for the calls it makes next, kept as it is.
constexpr std::uintptr_t StackReach = 64 * 1024;

// Gives back the plain committed pages (no guard page) of the stack that holds at, from the
// stack's bottom to StackReach below at. MEM_RESET keeps them committed, so they stay usable.
void ReleaseStackBelow(std::uintptr_t at) {
    constexpr std::uintptr_t Page = 4096;
    MEMORY_BASIC_INFORMATION region{};
    if (at < StackReach ||
        ::VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == 0 ||
        region.State != MEM_COMMIT)
        return;
    const auto low = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    const std::uintptr_t top = (at - StackReach) & ~(Page - 1);
    for (std::uintptr_t p = low; p < top;) {
        if (::VirtualQuery(reinterpret_cast<void*>(p), &region, sizeof region) == 0 ||
            reinterpret_cast<std::uintptr_t>(region.AllocationBase) != low)
            return;
        const std::uintptr_t end = std::min<std::uintptr_t>(
            top, reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize);
        if (region.State == MEM_COMMIT && region.Protect == PAGE_READWRITE)
            ::VirtualAlloc(reinterpret_cast<void*>(p), end - p, MEM_RESET, PAGE_READWRITE);
        p = end;
    }
}

} // namespace

void ReleaseUnusedStack() {
    volatile char here = 0;
    ReleaseStackBelow(reinterpret_cast<std::uintptr_t>(&here));
}

namespace {

// The top of a thread's own stack, from its thread information block; 0 when unknown.
std::uintptr_t StackBaseOf(HANDLE thread) {
    struct TThreadBasicInformation {
        LONG exitStatus;
        const NT_TIB* teb;
        void* clientId[2];
        ULONG_PTR affinityMask;
        LONG priority;
        LONG basePriority;
    };
    using TQueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<TQueryThread>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    TThreadBasicInformation info{};
    if (!query || query(thread, 0, &info, sizeof info, nullptr) < 0 || !info.teb)
        return 0;
    return reinterpret_cast<std::uintptr_t>(info.teb->StackBase);
}

} // namespace

void ReleaseOtherThreadsUnusedStack() {
    const DWORD self = GetCurrentThreadId();
    std::vector<DWORD> others;
    {
        HANDLE taken = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (taken == INVALID_HANDLE_VALUE)
            return;
        TKernelHandle snapshot(taken);
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Thread32First(snapshot.get(), &entry); more;
             more = ::Thread32Next(snapshot.get(), &entry))
            if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != self)
                others.push_back(entry.th32ThreadID);
    }
    for (DWORD id : others) {
        TKernelHandle thread(::OpenThread(
            THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, id));
        const std::uintptr_t base = thread ? StackBaseOf(thread.get()) : 0;
        if (!base || ::SuspendThread(thread.get()) == static_cast<DWORD>(-1))
            continue;
        // Suspended, the thread's stack pointer stands still: what lies below is not in use.
        // Nothing here takes a lock the thread might hold (no heap, no loader).
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (::GetThreadContext(thread.get(), &context)) {
#ifdef _WIN64
            const auto at = static_cast<std::uintptr_t>(context.Rsp);
#else
            const auto at = static_cast<std::uintptr_t>(context.Esp);
#endif
            // Only on the thread's own stack: one running elsewhere (a fiber's) is left alone.
            if (at < base)
                ReleaseStackBelow(at);
        }
        ::ResumeThread(thread.get());
    }
}

TThread::TThread() {
    pauseCount_ = 1;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        throw EThread(Format("Thread creation error: %s", e.what()));
    }
    // The thread reports its id and handle first thing, so priority can be set while paused.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return threadId_ != 0; });
}

TThread::~TThread() {
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach(); // a free-on-terminate thread ending itself
        return;
    }
    StopAndWait();
    thread_.join();
}

void TThread::Run() {
    {
        HANDLE own = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        std::lock_guard lock(mutex_);
        handle_.reset(own);
        threadId_ = GetCurrentThreadId();
    }
    changed_.notify_all();
    ReleaseUnusedStack();
    PausePoint(); // created paused: wait for the first Resume
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
    }
    if (OnTerminate) {
        try {
            OnTerminate(this);
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    if (freeOnTerminate_) {
        thread_.detach();
        delete this;
    }
}

void TThread::Suspend() {
    {
        std::lock_guard lock(mutex_);
        ++pauseCount_;
        ++pauseEpoch_;
        changed_.notify_all();
    }
}

void TThread::Resume() {
    {
        std::lock_guard lock(mutex_);
        if (pauseCount_ > 0)
            --pauseCount_;
        ++pauseEpoch_;
        changed_.notify_all();
    }
}

bool TThread::Suspended() const {
    std::lock_guard lock(mutex_);
    return pauseCount_ > 0;
}

bool TThread::Parked() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

void TThread::Terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
        changed_.notify_all();
    }
    // A hand-over of this thread may be waiting in the queue: it looks at the flag again.
    SyncQueue& q = Calls();
    { std::lock_guard lock(q.mutex); }
    q.ran.notify_all();
}

TThreadPriority TThread::Priority() const {
    std::lock_guard lock(mutex_);
    return priority_;
}

void TThread::SetPriority(TThreadPriority value) {
    std::lock_guard lock(mutex_);
    priority_ = value;
    SetThreadPriority(handle_.get(), WindowsThreadPriority(value));
}

void TThread::StopAndWait() {
    Terminate();
    {
        std::lock_guard lock(mutex_);
        pauseCount_ = 0;
        ++pauseEpoch_;
        changed_.notify_all();
    }
    WaitFor();
}

void TThread::WaitFor() {
    auto finished = [this] { return finished_.load(); };
    WaitRunningHandedOverCalls(finished, [&](std::chrono::milliseconds span) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, span, finished);
    });
}

void TThread::PausePoint() {
    std::unique_lock lock(mutex_);
    if (pauseCount_ == 0 || terminated_) {
        parked_ = false;
        return;
    }
    parked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return pauseCount_ == 0 || terminated_; });
    parked_ = false;
}

bool TThread::Sleep(std::uint32_t ms) {
    const auto deadline = TLightCondition::Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        switch (SleepUntil(deadline)) {
        case TWaitEnd::Deadline:
            return true;
        case TWaitEnd::Cut:
            return false;
        case TWaitEnd::Nudged:
            break; // nothing about this sleep changed
        }
    }
}

TThread::TWaitEnd TThread::SleepUntil(TLightCondition::Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const std::uint64_t epoch = pauseEpoch_;
    const bool woken =
        changed_.wait_until(lock, deadline, [&] { return CutSince(epoch) || nudged_; });
    if (woken && CutSince(epoch))
        return TWaitEnd::Cut;
    if (woken) {
        nudged_ = false;
        return TWaitEnd::Nudged;
    }
    return TWaitEnd::Deadline;
}

void TThread::Nudge() {
    std::lock_guard lock(mutex_);
    nudged_ = true;
    changed_.notify_all();
}

void TThread::WaitForChange(std::uint32_t ms) {
    std::unique_lock lock(mutex_);
    const std::uint64_t epoch = pauseEpoch_;
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return terminated_ || pauseEpoch_ != epoch; });
}

} // namespace vcl
