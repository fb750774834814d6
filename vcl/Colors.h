// System colour references and their conversion to RGB.
#pragma once

#include "vcl/Types.h"

#if PW_GDI
#include <windows.h>
#endif

namespace vcl {

// A colour with the top bit set names a system colour by index (COLOR_WINDOW, ...).
constexpr TColor SystemColor(int index) {
    return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index));
}
inline constexpr TColor clWindow = SystemColor(5);    // COLOR_WINDOW
inline constexpr TColor clBtnFace = SystemColor(15);  // COLOR_BTNFACE
inline constexpr TColor clInfoText = SystemColor(23); // COLOR_INFOTEXT
inline constexpr TColor clInfoBk = SystemColor(24);   // COLOR_INFOBK

constexpr bool IsSystemColor(TColor color) {
    return color < 0;
}

#if PW_GDI
// RGB of a colour: system colours through GetSysColor; anything else is already one
// (flags such as the palette-relative 0x02000000 stay).
inline TColor ColorToRGB(TColor color) {
    if (IsSystemColor(color))
        return static_cast<TColor>(::GetSysColor(static_cast<int>(color & 0xFF)));
    return color;
}
#endif

} // namespace vcl
