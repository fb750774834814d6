// An event handler that one thread may read while another assigns it. It is called through
// a copy, so a handler may replace itself, or free the object it belongs to, while it runs.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>

#include "vcl/LightLock.h"

namespace vcl {

template <class Handler>
class TSharedEvent {
public:
    TSharedEvent() = default;
    TSharedEvent(const TSharedEvent& other) : handler_(other.Get()) {}
    TSharedEvent& operator=(const TSharedEvent& other) {
        if (this != &other)
            Exchange(other.Get());
        return *this;
    }
    TSharedEvent& operator=(Handler handler) {
        Exchange(std::move(handler));
        return *this;
    }
    TSharedEvent& operator=(std::nullptr_t) {
        Exchange(nullptr);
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
    // Sets handler and hands back the one it replaces, for the caller to let go of where it
    // holds no lock of its own: the old handler may hold anything.
    Handler Exchange(Handler handler) {
        std::lock_guard lock(mutex_);
        return std::exchange(handler_, std::move(handler));
    }

private:
    mutable TLightMutex mutex_;
    Handler handler_;
};

} // namespace vcl
