// A lock and a condition on the system's slim reader/writer lock and condition variable.
// Waiting on them and waking them costs no kernel object: under Wine no round trip to the
// server either, which is what a worker that wakes ten or twenty times a second pays most.
#pragma once

#include <windows.h>

#include <chrono>
#include <mutex>

namespace vcl {

class TLightMutex {
public:
    TLightMutex() = default;
    TLightMutex(const TLightMutex&) = delete;
    TLightMutex& operator=(const TLightMutex&) = delete;
    void lock() { AcquireSRWLockExclusive(&lock_); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK* native() { return &lock_; }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class TLightCondition {
public:
    using Clock = std::chrono::steady_clock;
    TLightCondition() = default;
    TLightCondition(const TLightCondition&) = delete;
    TLightCondition& operator=(const TLightCondition&) = delete;
    void notify_one() { WakeConditionVariable(&cv_); }
    void notify_all() { WakeAllConditionVariable(&cv_); }
    template <class Pred>
    void wait(std::unique_lock<TLightMutex>& lock, Pred done) {
        while (!done())
            SleepConditionVariableSRW(&cv_, lock.mutex()->native(), INFINITE, 0);
    }
    // False when the deadline came first (done still false).
    template <class Pred>
    bool wait_until(std::unique_lock<TLightMutex>& lock, Clock::time_point deadline, Pred done) {
        while (!done()) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            SleepConditionVariableSRW(&cv_, lock.mutex()->native(), static_cast<DWORD>(left), 0);
        }
        return true;
    }
    template <class Pred>
    bool wait_for(std::unique_lock<TLightMutex>& lock, std::chrono::milliseconds span, Pred done) {
        return wait_until(lock, Clock::now() + span, done);
    }

private:
    CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
};

} // namespace vcl
