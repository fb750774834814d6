// The benchmarks' idle wait: runs the application's messages and handed-over calls for a
// while, as the program's loop would, without spinning.
#pragma once

#include <windows.h>

#include "bench/win/Clock.h"
#include "vcl/Application.h"
#include "vcl/Threads.h"

namespace bench {

inline void Pump(double seconds) {
    const double end = Now() + seconds;
    while (Now() < end) {
        vcl::Application().ProcessMessages();
        vcl::CheckSynchronize();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

} // namespace bench
