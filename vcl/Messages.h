// Window messages as the controls pass them around: one record, handlers fill Result.
#pragma once

#include <windows.h>

namespace vcl {

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// Client coordinates packed into a mouse message's LParam (signed: multi-monitor safe).
inline int MessageX(LPARAM lParam) {
    return static_cast<short>(LOWORD(lParam));
}
inline int MessageY(LPARAM lParam) {
    return static_cast<short>(HIWORD(lParam));
}
inline LPARAM PointToLParam(int x, int y) {
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<short>(x)),
                                        static_cast<WORD>(static_cast<short>(y))));
}

// Mouse messages in the client area, the wheel left out.
inline bool IsMouseMessage(UINT msg) {
    return msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK && msg != WM_MOUSEWHEEL;
}

} // namespace vcl
