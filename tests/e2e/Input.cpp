// Real mouse and keyboard input, through the system's input queue.
#include "tests/e2e/Harness.h"

namespace e2e {

namespace {

// Short gaps between the steps of a gesture, so the receiver sees each one on its own.
constexpr Millis kStepGap = 30ms;

void SendMouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void SendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
    case VK_RMENU:
    case VK_RCONTROL:
    case VK_APPS:
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        break;
    default:
        break;
    }
    if (up)
        input.ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

// Normalised absolute coordinates over the virtual screen, rounded up so that the system's
// own scaling (times the size, divided by 65536) lands on the very pixel.
LONG Normalise(LONG value, int origin, int size) {
    return static_cast<LONG>((static_cast<long long>(value - origin) * 65536 + size - 1) / size);
}

// An absolute move to a screen point, with whatever else flags asks for at that point.
void SendMouseAt(DWORD flags, POINT screen) {
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    SendMouse(flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
              Normalise(screen.x, vx, vw), Normalise(screen.y, vy, vh));
}

DWORD ButtonFlag(Button button, bool down) {
    switch (button) {
    case Button::Left:
        return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    case Button::Right:
        return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    default:
        return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    }
}

} // namespace

bool MoveMouse(POINT screen) {
    SendMouseAt(0, screen);
    // Steady: seen there on two looks in a row.
    int seen = 0;
    return WaitUntil(
        [&] {
            POINT now{};
            seen = GetCursorPos(&now) && now.x == screen.x && now.y == screen.y ? seen + 1 : 0;
            return seen >= 2;
        },
        2000ms, 10ms);
}

void Press(Button button, POINT screen) {
    SendMouseAt(ButtonFlag(button, true), screen);
}

void Release(Button button, POINT screen) {
    SendMouseAt(ButtonFlag(button, false), screen);
}

void Click(Button button, POINT screen) {
    MoveMouse(screen);
    Pause(kStepGap);
    Press(button, screen);
    Pause(kStepGap);
    Release(button, screen);
    Pause(kStepGap);
}

void Drag(Button button, POINT from, POINT to, int steps, Millis stepPause) {
    MoveMouse(from);
    Pause(kStepGap);
    Press(button, from);
    Pause(kStepGap);
    for (int i = 1; i <= steps; ++i) {
        MoveMouse({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        Pause(stepPause);
    }
    Pause(kStepGap);
    Release(button, to);
    Pause(kStepGap);
}

void KeyDown(WORD vk) {
    SendKey(vk, false);
}

void KeyUp(WORD vk) {
    SendKey(vk, true);
}

void Keys(std::initializer_list<WORD> chord) {
    for (WORD vk : chord) {
        KeyDown(vk);
        Pause(kStepGap);
    }
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) {
        KeyUp(*it);
        Pause(kStepGap);
    }
}

POINT ParkingSpot() {
    return {GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1};
}

} // namespace e2e
