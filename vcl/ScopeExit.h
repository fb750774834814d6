// Runs a call when the scope it stands in is left, by any path, exceptions included: the
// undo of a one-off step that has no holder of its own (EndPaint after BeginPaint, the end of
// a loading phase). What owns a resource gets a type of its own instead (vcl/Handles.h).
#pragma once

#include <utility>

namespace vcl {

// vcl::TScopeExit done([&] { ... }); the call must not throw: it may run while an exception
// unwinds.
template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F onExit) : onExit_(std::move(onExit)) {}
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;
    ~TScopeExit() { onExit_(); }

private:
    F onExit_;
};

} // namespace vcl
