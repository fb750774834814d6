// Threads of the component layer: TThread on std::thread, paused and resumed only at the
// points where the thread itself checks (never SuspendThread), and the hand-over of calls to
// the main thread, which runs them from the application's hidden window on WM_NULL.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "vcl/Classes.h"

namespace vcl {

enum class TThreadPriority {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

// The Windows priority each value gives the thread.
int WindowsThreadPriority(TThreadPriority priority);

struct TKernelHandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
// An owned kernel handle (thread, event); empty is nullptr.
using TKernelHandle = std::unique_ptr<void, TKernelHandleCloser>;

// The thread that ran the program's start-up (static initialisation).
DWORD MainThreadID();
inline bool IsMainThread() {
    return GetCurrentThreadId() == MainThreadID();
}

using TThreadMethod = std::function<void()>;

// An event handler that one thread may read while another assigns it. It is called through
// a copy, so a handler may replace itself, or free the object it belongs to, while it runs.
template <class Handler>
class TSharedEvent {
public:
    TSharedEvent() = default;
    TSharedEvent(const TSharedEvent& other) : handler_(other.Get()) {}
    TSharedEvent& operator=(const TSharedEvent& other) {
        if (this != &other)
            Set(other.Get());
        return *this;
    }
    TSharedEvent& operator=(Handler handler) {
        Set(std::move(handler));
        return *this;
    }
    TSharedEvent& operator=(std::nullptr_t) {
        Set(nullptr);
        return *this;
    }
    operator Handler() const { return Get(); }
    explicit operator bool() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(handler_);
    }
    template <class... Args>
    void operator()(Args&&... args) const {
        if (Handler handler = Get())
            handler(std::forward<Args>(args)...);
    }
    Handler Get() const {
        std::lock_guard lock(mutex_);
        return handler_;
    }

private:
    void Set(Handler handler) {
        Handler old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(handler_, std::move(handler));
        }
        // The old handler (and what it holds) goes outside the lock.
    }

    mutable std::mutex mutex_;
    Handler handler_;
};

// Runs the calls other threads handed over; the main thread calls it when the application
// window gets WM_NULL and when its message loop goes idle. Returns whether any ran.
bool CheckSynchronize();
// On the main thread: whether it is running, right now, a call that threadId handed over and
// waits for (somewhere up the main thread's stack). Such a caller cannot go on before that
// call returns, so whoever runs inside it must not wait for the caller. False elsewhere.
bool IsRunningCallOf(DWORD threadId);
// Who wakes the main thread when a call was queued: the application installs a post of
// WM_NULL to its hidden window; until then a thread message is posted to the main thread.
void SetWakeMainThread(std::function<void()> wake);

class TThread : public TObject {
public:
    // Creates the thread paused: Execute starts at the first Resume, so it never runs
    // before the most derived constructor has finished. A class that wants to run at once
    // resumes itself at the end of its own constructor. Fails with EThread "Thread creation
    // error: ..." when the system refuses a thread.
    TThread();
    // Tells the thread to terminate, resumes it and waits for it (not for free-on-terminate
    // threads, which destroy themselves).
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    const char* ClassName() const override { return "TThread"; }

    // Pausing counts: each Suspend is undone by one Resume. The thread stops only where it
    // calls PausePoint or Sleep, where it holds nothing anyone else waits for.
    void Suspend();
    void Resume();
    bool Suspended() const;
    // The thread has come to rest at a pause point (or not started yet).
    bool Parked() const;

    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }

    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority value);

    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }

    DWORD ThreadID() const { return threadId_; }
    HANDLE Handle() const { return handle_.get(); }
    // Waits until Execute has returned. Not for free-on-terminate threads.
    void WaitFor();
    // Terminate, undo every pause, WaitFor. A subclass whose Execute uses the subclass's own
    // members calls it in its destructor, before those members go.
    void StopAndWait();

    // The error that escaped Execute, if any.
    std::exception_ptr FatalException() const { return fatal_; }

    // Runs method on the main thread and waits for it; on the main thread it runs at once.
    // An error it raises there is raised again here.
    static void Synchronize(const TThreadMethod& method);
    // Synchronize for the thread itself, which may be told to terminate while it waits: a
    // call still queued then is withdrawn unrun and the result is false, so that a thread
    // whose main thread no longer runs queued calls can still end.
    bool HandOver(const TThreadMethod& method);
    // Hands method to the main thread without waiting (at once on the main thread).
    static void Queue(TThreadMethod method);

    // Runs once the thread ends, on the thread itself, before a free-on-terminate thread
    // destroys itself.
    std::function<void(TThread*)> OnTerminate;

protected:
    virtual void Execute() = 0;
    // Blocks while the thread is paused (and not told to terminate).
    void PausePoint();
    // Sleeps ms milliseconds; returns false when cut short by a pause or terminate request.
    bool Sleep(std::uint32_t ms);
    // Sleeps up to ms milliseconds, or less when anything about the thread's state changes.
    void WaitForChange(std::uint32_t ms);

private:
    void Run();
    // Wakes the thread's own waits (its sleep and hand-over); called with mutex_ held.
    void Signal();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int pauseCount_ = 0;
    std::uint64_t pauseEpoch_ = 0;
    bool parked_ = true;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    TThreadPriority priority_ = TThreadPriority::tpNormal;
    DWORD threadId_ = 0;
    TKernelHandle handle_; // a duplicate of the thread's own handle
    // Signalled whenever the thread's state changes, and when its handed-over call has run:
    // what its sleep and its hand-over wait on.
    TKernelHandle wake_;
    std::exception_ptr fatal_;
    std::thread thread_;
};

} // namespace vcl
