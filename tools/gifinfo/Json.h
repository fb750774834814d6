#pragma once

#include <cstdio>
#include <string>

#include "vcl/Types.h"

// A JSON string of raw bytes: printable ASCII as it is, everything else escaped,
// so comment bytes of any value survive the trip.
inline std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
    }
    return out + "\"";
}

// "#rrggbb" for a colour value, null for none.
inline std::string ColorJson(vcl::TColor c) {
    if (c == vcl::clNone)
        return "null";
    char text[16];
    std::snprintf(text, sizeof text, "\"#%02x%02x%02x\"", c & 0xFF, (c >> 8) & 0xFF,
                  (c >> 16) & 0xFF);
    return text;
}
