// An owned kernel handle (thread, process, event, mutex, file), closed on every path out of
// a scope. Empty is nullptr: a caller whose system call answers INVALID_HANDLE_VALUE stores
// nullptr instead.
#pragma once

#include <windows.h>

#include "vcl/Handles.h"

namespace vcl {

struct TCloseHandle {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using TKernelHandle = THandle<HANDLE, TCloseHandle>;

} // namespace vcl
