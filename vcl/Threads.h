// Threads of the component layer: TThread on std::thread, paused and resumed only at the
// points where the thread itself checks (never SuspendThread), and the hand-over of calls to
// the main thread, which runs them from the application's hidden window on WM_NULL.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "vcl/Classes.h"
#include "vcl/KernelHandle.h"
#include "vcl/LightLock.h"
#include "vcl/ThreadPriority.h"

namespace vcl {

// The thread that ran the program's start-up (static initialisation).
DWORD MainThreadID();
inline bool IsMainThread() {
    return GetCurrentThreadId() == MainThreadID();
}

// Lets the system take back the pages of the calling thread's stack below the frames it uses
// now; they read as zeros when the thread reaches down there again. Wine 8 touches the top
// 964 KiB of every thread's stack as the thread starts, the main thread's too, whatever the
// reservation, and so a thread cost a megabyte of private memory (playing_cost.py's dirty
// column) until given back. A thread calls it first thing; Windows, which commits a stack
// as it grows, has little below to give back.
void ReleaseUnusedStack();
// The same for every other thread of the process, each suspended meanwhile: for threads the
// system's DLLs start (rpcrt4's server thread), called once they stand.
void ReleaseOtherThreadsUnusedStack();

using TThreadMethod = std::function<void()>;

// Runs the calls other threads handed over; the main thread calls it when the application
// window gets WM_NULL and when its message loop goes idle. Returns whether any ran.
bool CheckSynchronize();
// On the main thread: whether it is running, right now, a call that threadId handed over and
// waits for (somewhere up the main thread's stack). Such a caller cannot go on before that
// call returns, so whoever runs inside it must not wait for the caller. False elsewhere.
bool IsRunningCallOf(DWORD threadId);
// Waits until done() holds; idle(span) blocks for up to span, or less once what done() looks
// at may have changed. On the main thread the wait runs the calls other threads hand over
// meanwhile: the awaited thread may be waiting for one. An error such a call raises is not
// the waiter's: it goes to the application's error handling, as from the message loop, and
// the wait goes on. So the wait never throws, and destructors may wait.
void WaitRunningHandedOverCalls(const std::function<bool()>& done,
                                const std::function<void(std::chrono::milliseconds)>& idle);
// Who wakes the main thread when a call was queued: the application installs a post of
// WM_NULL to its hidden window; until then a thread message is posted to the main thread.
// Returns the one it replaces.
std::function<void()> SetWakeMainThread(std::function<void()> wake);

// A call handed to the main thread, with what its caller waits for.
struct SyncCall;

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
    // Wakes a SleepUntil under way (or the next one) with Nudged.
    void Nudge();
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const { return finished_.load(); }

    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority value);

    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }

    DWORD ThreadID() const { return threadId_; }
    HANDLE Handle() const { return handle_.get(); }
    // Waits until Execute has returned, running handed-over calls meanwhile on the main
    // thread (WaitRunningHandedOverCalls). Not for free-on-terminate threads.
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
    // HandOver in two halves, so that the thread can wait for something else (its next
    // deadline) while the main thread runs the call: StartHandOver queues it and returns;
    // FinishHandOver then waits until it has run (true) or, the thread told to terminate with
    // the call still queued, withdraws it (false). The main thread runs it as a call of this
    // thread's (IsRunningCallOf). One at a time; FinishHandOver with none started is true.
    void StartHandOver(const TThreadMethod& method);
    bool FinishHandOver();
    // Whether the call StartHandOver queued has run (or none is out).
    bool HandOverDone() const;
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
    enum class TWaitEnd { Deadline, Nudged, Cut };
    // Sleeps until the deadline: cut short (Cut) by a pause or terminate request, or woken
    // early (Nudged) by Nudge, so that the thread can look at its deadline again.
    TWaitEnd SleepUntil(TLightCondition::Clock::time_point deadline);
    // Sleeps up to ms milliseconds, or less when anything about the thread's state changes.
    void WaitForChange(std::uint32_t ms);

private:
    void Run();
    // Whether a pause or terminate request came since a sleep that saw epoch began.
    bool CutSince(std::uint64_t epoch) const {
        return pauseCount_ > 0 || terminated_ || pauseEpoch_ != epoch;
    }

    mutable TLightMutex mutex_;
    TLightCondition changed_;
    bool nudged_ = false;
    std::shared_ptr<SyncCall> handOver_; // StartHandOver's call, until finished
    int pauseCount_ = 0;
    std::uint64_t pauseEpoch_ = 0;
    bool parked_ = true;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    TThreadPriority priority_ = TThreadPriority::tpNormal;
    DWORD threadId_ = 0;
    TKernelHandle handle_; // a duplicate of the thread's own handle
    std::exception_ptr fatal_;
    std::thread thread_;
};

} // namespace vcl
