// The benchmarks' clock: seconds from the performance counter, as a double.
#pragma once

#include <windows.h>

namespace bench {

inline double Now() {
    static const double unit = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * unit;
}

} // namespace bench
