#include "vcl/SysUtils.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vcl {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures, on a copy because it uses the va_list up. An error (negative)
    // or empty text gives an empty string.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(args);
    return result;
}

void RaiseListIndexError(std::int64_t index) {
    throw EListError(Format(SListIndexError, static_cast<int>(index)));
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> args;
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    std::size_t i = 0;
    const std::size_t n = line.size();
    // The program name: no escapes, since a path holds backslashes.
    std::wstring name;
    if (i < n && line[i] == L'"') {
        for (++i; i < n && line[i] != L'"'; ++i)
            name += line[i];
        if (i < n)
            ++i;
    } else {
        for (; i < n && !blank(line[i]); ++i)
            name += line[i];
    }
    args.push_back(std::move(name));
    for (;;) {
        while (i < n && blank(line[i]))
            ++i;
        if (i >= n)
            return args;
        std::wstring arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(line[i]))) {
            std::size_t slashes = 0;
            while (i < n && line[i] == L'\\') {
                ++slashes;
                ++i;
            }
            if (i < n && line[i] == L'"') {
                arg.append(slashes / 2, L'\\');
                if (slashes % 2 == 1) {
                    arg += L'"';
                } else if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    arg += L'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, L'\\');
                if (i < n && (quoted || !blank(line[i])))
                    arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
}

#ifdef _WIN32
std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                            n, nullptr, nullptr);
    return narrow;
}
#endif

} // namespace vcl
