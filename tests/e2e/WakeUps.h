// How often a process of the driver's Wine prefix wakes up, as Linux counts it: the context
// switches (voluntary and not) of all its threads, read from /proc, which Wine shows as Z:\proc.
// The Windows process id is not the Linux one: the process is found by its program's file
// name and the prefix in its environment, and must be the only such process.
#pragma once

#include <optional>
#include <string>

#include "tests/e2e/Harness.h"

namespace e2e {

// The Linux process id of the one process of this prefix running the program of that file
// name (pinewhisk.exe, say); nothing when there is none or more than one.
std::optional<int> LinuxProcessOf(const std::wstring& programName);
// Its context switches so far, all threads together; nothing once it is gone.
std::optional<long long> ContextSwitches(int linuxPid);

} // namespace e2e
