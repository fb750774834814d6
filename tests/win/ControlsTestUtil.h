// Helpers of the controls, timer and image-control tests: pumping the main thread's
// messages through the application, finding and closing modal boxes, counting threads and
// watching a timer's worker end.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vcl/Application.h"
#include "vcl/Threads.h"

namespace testutil {

// Dispatches the main thread's messages (handed-over calls included) until done() holds or
// timeoutMs passes.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        vcl::Application().ProcessMessages();
        vcl::CheckSynchronize();
        if (done())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

inline void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

// The window waits for a paint of exactly this box (left, top, right, bottom).
inline ::testing::AssertionResult UpdateRectIs(HWND hwnd, RECT expected) {
    RECT update{};
    if (!GetUpdateRect(hwnd, &update, FALSE))
        return ::testing::AssertionFailure() << "nothing to paint";
    if (update.left != expected.left || update.top != expected.top ||
        update.right != expected.right || update.bottom != expected.bottom)
        return ::testing::AssertionFailure()
               << "to paint: (" << update.left << ", " << update.top << ")-(" << update.right
               << ", " << update.bottom << ")";
    return ::testing::AssertionSuccess();
}

inline std::wstring WindowText(HWND hwnd) {
    wchar_t buffer[512] = {};
    GetWindowTextW(hwnd, buffer, 512);
    return buffer;
}

inline std::wstring ClassNameOf(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetClassNameW(hwnd, buffer, 256);
    return buffer;
}

inline BOOL CALLBACK FindDialogProc(HWND hwnd, LPARAM param) {
    if (ClassNameOf(hwnd) == L"#32770" && IsWindowVisible(hwnd)) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The first visible dialog (message boxes included) of a thread, or none.
inline HWND FindDialogOf(DWORD threadId) {
    HWND found = nullptr;
    EnumThreadWindows(threadId, FindDialogProc, reinterpret_cast<LPARAM>(&found));
    return found;
}

inline BOOL CALLBACK CollectTextProc(HWND child, LPARAM param) {
    reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(WindowText(child));
    return TRUE;
}

// Every text of a window's children (a message box's message is one of them).
inline std::vector<std::wstring> ChildTexts(HWND hwnd) {
    std::vector<std::wstring> texts;
    EnumChildWindows(hwnd, CollectTextProc, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Presses OK on a message box from outside its loop.
inline void CloseDialog(HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// What a watcher thread saw of the dialog it closed.
struct SeenDialog {
    std::wstring title;
    std::vector<std::wstring> texts;
};

// Waits (on its own thread) for a dialog of the main thread, records it and closes it.
class DialogCloser {
public:
    explicit DialogCloser(DWORD mainThread = GetCurrentThreadId(), DWORD timeoutMs = 15000)
        : thread_([this, mainThread, timeoutMs] {
              const ULONGLONG deadline = GetTickCount64() + timeoutMs;
              while (GetTickCount64() < deadline && !stop_) {
                  if (HWND box = FindDialogOf(mainThread)) {
                      seen_.title = WindowText(box);
                      seen_.texts = ChildTexts(box);
                      found_ = true;
                      CloseDialog(box);
                      return;
                  }
                  Sleep(10);
              }
          }) {}
    ~DialogCloser() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;

    // Call after the modal loop has ended.
    bool Found() {
        if (thread_.joinable())
            thread_.join();
        return found_;
    }
    const SeenDialog& Seen() const { return seen_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> found_{false};
    SeenDialog seen_;
    std::thread thread_;
};

// While it lives, signals each call queued to the main thread (a tick handed over among
// them) as it is queued, and still wakes the main thread as before.
class QueuedCallWatch {
public:
    QueuedCallWatch() : queued_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        vcl::Application(); // its wake is the one to keep
        // Until the next line a wake goes to the main thread's own queue, which wakes it too.
        previous_ = vcl::SetWakeMainThread(nullptr);
        HANDLE queued = queued_.get();
        vcl::SetWakeMainThread([queued, previous = previous_] {
            SetEvent(queued);
            if (previous)
                previous();
        });
    }
    ~QueuedCallWatch() { vcl::SetWakeMainThread(previous_); }
    QueuedCallWatch(const QueuedCallWatch&) = delete;
    QueuedCallWatch& operator=(const QueuedCallWatch&) = delete;

    // Without running the queued calls meanwhile.
    bool Queued(DWORD timeoutMs = 10000) const {
        return WaitForSingleObject(queued_.get(), timeoutMs) == WAIT_OBJECT_0;
    }

private:
    vcl::TKernelHandle queued_;
    std::function<void()> previous_;
};

// Threads of this process, by a system snapshot.
inline int ProcessThreadCount() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 te{};
    te.dwSize = sizeof(te);
    int count = 0;
    const DWORD pid = GetCurrentProcessId();
    if (Thread32First(snap, &te)) {
        do {
            if (te.th32OwnerProcessID == pid)
                ++count;
        } while (Thread32Next(snap, &te));
    }
    CloseHandle(snap);
    return count;
}

// A handle of a timer's worker (a TPwTimer's, the animator's among them), taken while the
// timer lives, to see the worker end after its timer has gone.
class WorkerHandle {
public:
    template <class Timer>
    explicit WorkerHandle(const Timer& timer) {
        DuplicateHandle(GetCurrentProcess(), timer.WorkerThread()->Handle(), GetCurrentProcess(),
                        &handle_, SYNCHRONIZE, FALSE, 0);
    }
    WorkerHandle(WorkerHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    ~WorkerHandle() {
        if (handle_)
            CloseHandle(handle_);
    }
    bool Ended() const { return handle_ && WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }
    // Without running the main thread's queued calls meanwhile.
    bool EndsWithin(DWORD ms) const { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

private:
    HANDLE handle_ = nullptr;
};

} // namespace testutil
