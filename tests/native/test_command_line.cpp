// Splitting a Windows command line into arguments, as the C runtime does. On Windows the same
// table is checked against the system's own CommandLineToArgvW.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcl/SysUtils.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

struct CommandLineCase {
    const wchar_t* line;
    std::vector<std::wstring> args;
};

const CommandLineCase kCommandLines[] = {
    {L"pinewhisk.exe", {L"pinewhisk.exe"}},
    {L"pinewhisk.exe add", {L"pinewhisk.exe", L"add"}},
    {L"  pinewhisk.exe   add  ", {L"", L"pinewhisk.exe", L"add"}},
    {L"\"C:\\Program Files\\Pinewhisk\\pinewhisk.exe\" add",
     {L"C:\\Program Files\\Pinewhisk\\pinewhisk.exe", L"add"}},
    // The program name keeps its backslashes and ends at its closing quote.
    {L"\"C:\\dir\\\"x add", {L"C:\\dir\\", L"x", L"add"}},
    {L"p \"add\"", {L"p", L"add"}},
    {L"p \"a b\"c d", {L"p", L"a bc", L"d"}},
    {L"p a\\\\b \\\\server\\share\\", {L"p", L"a\\\\b", L"\\\\server\\share\\"}},
    {L"p a\\\"b", {L"p", L"a\"b"}},
    {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
    {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
    {L"p \"\"", {L"p", L""}},
    {L"p \"unclosed arg", {L"p", L"unclosed arg"}},
    {L"p\ttab\targs", {L"p", L"tab", L"args"}},
};

TEST(SplitCommandLine, SplitsAsTheRuntimeDoes) {
    for (const CommandLineCase& c : kCommandLines) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
        EXPECT_EQ(vcl::SplitCommandLine(c.line), c.args);
#ifdef _WIN32
        // A line that starts with blanks has an empty program name there too, but the
        // system's splitter is only asked about lines that start with the name.
        if (c.line[0] == L' ')
            continue;
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(c.line, &count);
        ASSERT_NE(argv, nullptr);
        std::vector<std::wstring> system(argv, argv + count);
        LocalFree(argv);
        EXPECT_EQ(vcl::SplitCommandLine(c.line), system);
#endif
    }
}

TEST(SplitCommandLine, TwoQuotesInsideQuotesGiveOne) {
    EXPECT_EQ(vcl::SplitCommandLine(L"p \"a\"\"b\" c"),
              (std::vector<std::wstring>{L"p", L"a\"b", L"c"}));
}

} // namespace
