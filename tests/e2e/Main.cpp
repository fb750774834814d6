// The drivers' entry: GoogleTest's flags first, then the harness's own (--exe= and so on).
#include "tests/e2e/Harness.h"

#include <shellapi.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The wide command line, so paths outside the system's code page arrive intact.
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv) {
        e2e::ParseCommandLine(wargc, wargv);
        LocalFree(wargv);
    }
    return RUN_ALL_TESTS();
}
