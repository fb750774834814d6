// An owner for one system handle: the handle is released on every path out of a scope.
#pragma once

#include <cstddef>
#include <utility>

namespace vcl {

// Holds a handle of type H (a pointer-like handle, null when empty) and releases it with
// Deleter()(handle). Moves hand the handle over; copies are not allowed.
template <class H, class Deleter>
class THandle {
public:
    THandle() = default;
    explicit THandle(H handle) : handle_(handle) {}
    THandle(THandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    THandle& operator=(THandle&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    ~THandle() { reset(); }

    H get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    friend bool operator==(const THandle& held, std::nullptr_t) { return !held.handle_; }
    void reset(H handle = nullptr) {
        if (H old = std::exchange(handle_, handle))
            Deleter()(old);
    }
    H release() { return std::exchange(handle_, nullptr); }

private:
    H handle_ = nullptr;
};

} // namespace vcl
