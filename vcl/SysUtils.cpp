/*
 * Formats text printf-style, raises the list index error with it, and splits a Windows command
 * line in one left-to-right pass. The splitter takes the program name first, under simpler rules,
 * then collects arguments until the line ends.
 */
#include "vcl/SysUtils.h"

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
    // Added even when empty, so the result has at least one element.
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
                // Three backslashes before a quote give one backslash and a literal quote; two
                // also give one backslash, but leave the quote unescaped.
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
                // Blanks are checked again because the backslashes may have ended at one: outside
                // quotes, that blank ends the argument.
                if (i < n && (quoted || !blank(line[i])))
                    arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
}

} // namespace vcl
