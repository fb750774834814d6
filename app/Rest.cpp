// The tree steps aside for full-screen programs and rests while nobody can see it. The
// system says when: the foreground window's events (a WinEvent hook, out of context: the
// news arrive as messages of the tree's own thread), the session's changes, the display's
// power state. Only the shell's state has no event; it is asked with the frames (no wake-up
// of its own) and, while it alone keeps the tree hidden, once a second.
#include "app/Rest.h"

#include <windows.h>

#include <cstring>

#include "app/internal.h"
#include "app/main.h"
#include "vcl/Menus.h"

namespace {

// What the tree window posts itself for a look once it shows, or after its place changed.
constexpr UINT kCheckRest = WM_APP + 0x2E;
constexpr UINT_PTR kShellTimer = 0x5057;
constexpr UINT kShellPeriodMs = 1000;
// The look with the frames comes once a second at most, and after this many frames at least:
// where each call about another process's window is a round trip (Wine's server, three of
// them a look) the look costs about 1 % of the wake-ups the frames cost.
constexpr std::uint64_t kFramePeriodMs = 1000;
constexpr int kFramesPerLook = 50;

// The console display's power state: 0 off, 1 on, 2 dimmed (winnt's
// GUID_CONSOLE_DISPLAY_STATE, Windows 8 on).
constexpr GUID kConsoleDisplayState = {
    0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};
constexpr DWORD kDisplayOff = 0;
constexpr DWORD kDisplayDimmed = 2;

// WTSRegisterSessionNotification's flag and the session's news (wtsapi32.h).
constexpr DWORD kNotifyForThisSession = 0;
constexpr WPARAM kConsoleConnect = 1, kConsoleDisconnect = 2, kRemoteConnect = 3,
                 kRemoteDisconnect = 4, kSessionLock = 7, kSessionUnlock = 8;

using TRegisterSessionNotification = BOOL(WINAPI*)(HWND, DWORD);
using TUnRegisterSessionNotification = BOOL(WINAPI*)(HWND);
struct TSessionNotification {
    TRegisterSessionNotification registerFn = nullptr;
    TUnRegisterSessionNotification unregisterFn = nullptr;
};
// wtsapi32 from the system folder, looked up once.
const TSessionNotification& SessionNotification() {
    static const TSessionNotification functions = [] {
        const HMODULE wts = LoadSystemLibrary(L"wtsapi32.dll");
        TSessionNotification f;
        f.registerFn =
            SystemFunction<TRegisterSessionNotification>(wts, "WTSRegisterSessionNotification");
        f.unregisterFn =
            SystemFunction<TUnRegisterSessionNotification>(wts, "WTSUnRegisterSessionNotification");
        return f;
    }();
    return functions;
}

// The one tree window's rest, for the hook's callback.
TTreeRest* gRest = nullptr;

} // namespace

void CALLBACK RestWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                           DWORD) {
    if (!gRest)
        return;
    // Another process's news came: the system delivers them (Wine 8 delivers none, but the
    // tree's own).
    DWORD process = 0;
    if (window && GetWindowThreadProcessId(window, &process) && process != GetCurrentProcessId())
        gRest->eventsArrive_ = true;
    // A new foreground window; or the one in front moved, sized, hid or went (its children,
    // its caret and the pointer say nothing here).
    if (event == EVENT_SYSTEM_FOREGROUND ||
        (window == gRest->foreground_ && object == OBJID_WINDOW && child == CHILDID_SELF))
        gRest->Check();
}

TTreeRest::TTreeRest(TfrmMain& form, bool watchFullScreen) : form_(form) {
    gRest = this;
    const HWND window = form_.Handle();
    if (const auto& wts = SessionNotification(); wts.registerFn)
        sessionRegistered_ = wts.registerFn(window, kNotifyForThisSession) != FALSE;
    displayNotify_.reset(RegisterPowerSettingNotification(window, &kConsoleDisplayState,
                                                          DEVICE_NOTIFY_WINDOW_HANDLE));
    Watch(watchFullScreen);
    PostMessageW(window, kCheckRest, 0, 0);
}

TTreeRest::~TTreeRest() {
    if (shellTimer_)
        KillTimer(form_.Handle(), kShellTimer);
    if (sessionRegistered_)
        SessionNotification().unregisterFn(form_.Handle());
    if (gRest == this)
        gRest = nullptr;
}

void TTreeRest::SetWatchFullScreen(bool on) {
    Watch(on);
    Check();
}

void TTreeRest::Watch(bool on) {
    watch_ = on;
    if (on && !foregroundHook_)
        foregroundHook_.reset(SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND,
                                              nullptr, RestWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT));
    if (!on) {
        foregroundHook_.reset();
        WatchForeground(nullptr);
    }
}

void TTreeRest::WatchForeground(HWND foreground) {
    DWORD process = 0;
    const DWORD thread = foreground ? GetWindowThreadProcessId(foreground, &process) : 0;
    foreground_ = foreground;
    // Only the thread in front, never the tree's own (every other window's moves would wake
    // the tree for nothing), and only where other processes' events arrive at all (Wine 8
    // delivers none: there the looks do the work, as the end-to-end RestTest cases show).
    const DWORD watched = thread && process != GetCurrentProcessId() && eventsArrive_ ? thread : 0;
    if (watched == foregroundThread_)
        return;
    foregroundThread_ = watched;
    windowShowHook_.reset();
    windowMoveHook_.reset();
    if (!watched)
        return;
    windowShowHook_.reset(SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_HIDE, nullptr,
                                          RestWinEvent, process, thread, WINEVENT_OUTOFCONTEXT));
    windowMoveHook_.reset(SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE,
                                          nullptr, RestWinEvent, process, thread,
                                          WINEVENT_OUTOFCONTEXT));
}

TForegroundGlance GlanceAtForeground() {
    TForegroundGlance glance;
    glance.window = GetForegroundWindow();
    if (glance.window) {
        GetWindowRect(glance.window, &glance.rect);
        glance.style = GetWindowLongW(glance.window, GWL_STYLE);
    }
    glance.shell = QueryShellState();
    return glance;
}

bool TTreeRest::LookAtForeground(bool& covering) {
    covering = false;
    if (!watch_)
        return false;
    lastGlance_ = GlanceAtForeground();
    WatchForeground(lastGlance_.window);
    return FullScreenOver(lastGlance_.window,
                          MonitorFromWindow(form_.Handle(), MONITOR_DEFAULTTONEAREST),
                          lastGlance_.shell, covering);
}

void TTreeRest::CheckIfChanged() {
    // Each call about another process's window is a round trip to the system (Wine's server):
    // the once-a-second look costs three unless something changed.
    if (watch_ && !(GlanceAtForeground() == lastGlance_))
        Check();
}

void TTreeRest::Check() {
    // Showing or hiding the window sends messages that may ask again.
    if (checking_)
        return;
    checking_ = true;
    bool covering = false;
    fullScreen_ = LookAtForeground(covering);
    shellOnly_ = fullScreen_ && !covering;
    Apply();
    checking_ = false;
}

void TTreeRest::Apply() {
    const HWND window = form_.Handle();
    const bool hide = fullScreen_;
    const bool rest = hide || locked_ || disconnected_ || displayOff_;
    TPwGIFAnimator* const gif = form_.ShownAnimator();
    // Paused before it hides and shown before it plays: no frame is drawn unseen, and the
    // first after a rest comes a whole frame's delay after it.
    if (rest && !paused_) {
        paused_ = true;
        if (gif)
            gif->SetAnimate(false);
    }
    if (hide != hidden_) {
        hidden_ = hide;
        ShowWindow(window, hide ? SW_HIDE : SW_SHOWNA);
    }
    if (!rest && paused_) {
        paused_ = false;
        if (gif)
            gif->SetAnimate(true);
    }
    UpdateShellTimer();
}

void TTreeRest::UpdateShellTimer() {
    // Where no WinEvent has arrived, nothing but a look tells when full screen ends.
    const bool wanted = (shellOnly_ || (fullScreen_ && !eventsArrive_)) && !locked_ &&
                        !disconnected_ && !displayOff_;
    if (wanted == shellTimer_)
        return;
    shellTimer_ = wanted;
    if (wanted)
        SetTimer(form_.Handle(), kShellTimer, kShellPeriodMs, nullptr);
    else
        KillTimer(form_.Handle(), kShellTimer);
}

void TTreeRest::FrameShown() {
    const std::uint64_t now = GetTickCount64();
    if (!watch_ || ++framesSinceLook_ < kFramesPerLook || now - lastFrameCheck_ < kFramePeriodMs)
        return;
    lastFrameCheck_ = now;
    framesSinceLook_ = 0;
    // Hiding and pausing wait until the tick is over.
    if (!(GlanceAtForeground() == lastGlance_))
        PostMessageW(form_.Handle(), kCheckRest, 0, 0);
}

void TTreeRest::OnSessionChange(WPARAM code, LPARAM session) {
    // News of another session, or no news at all, change nothing.
    DWORD own = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own) || static_cast<DWORD>(session) != own ||
        static_cast<LPARAM>(own) != session)
        return;
    switch (code) {
    case kSessionLock:
        locked_ = true;
        break;
    case kSessionUnlock:
        locked_ = false;
        break;
    case kConsoleDisconnect:
    case kRemoteDisconnect:
        disconnected_ = true;
        break;
    case kConsoleConnect:
    case kRemoteConnect:
        disconnected_ = false;
        break;
    default:
        return;
    }
    Apply();
}

void TTreeRest::OnPowerSetting(LPARAM setting) {
    // Any process may send a message with any number as its pointer.
    const auto* news = reinterpret_cast<const POWERBROADCAST_SETTING*>(setting);
    POWERBROADCAST_SETTING head{};
    DWORD state = 0;
    if (!CopyFromMessage(news, &head, sizeof(head)) ||
        std::memcmp(&head.PowerSetting, &kConsoleDisplayState, sizeof(GUID)) != 0 ||
        head.DataLength != sizeof(DWORD) || !CopyFromMessage(news->Data, &state, sizeof(state)))
        return;
    if (state > kDisplayDimmed)
        return;
    // A dimmed display still shows the tree.
    displayOff_ = state == kDisplayOff;
    Apply();
}

bool TTreeRest::HandleMessage(vcl::TMessage& message) {
    switch (message.Msg) {
    case kCheckRest:
        Check();
        message.Result = 0;
        return true;
    case WM_TIMER:
        if (message.WParam != kShellTimer)
            return false;
        CheckIfChanged();
        message.Result = 0;
        return true;
    case WM_WTSSESSION_CHANGE:
        OnSessionChange(message.WParam, message.LParam);
        message.Result = 0;
        return true;
    case WM_POWERBROADCAST:
        if (message.WParam != PBT_POWERSETTINGCHANGE)
            return false;
        OnPowerSetting(message.LParam);
        message.Result = TRUE;
        return true;
    case WM_DISPLAYCHANGE:
        // Monitors came, went or changed size: the tree's monitor may be another.
        PostMessageW(form_.Handle(), kCheckRest, 0, 0);
        return false;
    case WM_WINDOWPOSCHANGED:
        if (message.LParam &&
            !(reinterpret_cast<const WINDOWPOS*>(message.LParam)->flags & SWP_NOMOVE))
            PostMessageW(form_.Handle(), kCheckRest, 0, 0);
        return false;
    default:
        return false;
    }
}

bool TfrmMain::Resting() const {
    return rest_ && rest_->Resting();
}

void TfrmMain::pmiFullScreenClick(vcl::TObject*) {
    if (rest_)
        rest_->SetWatchFullScreen(pmiFullScreen->Checked());
}

void TfrmMain::StartRest() {
    if (!rest_)
        rest_ = std::make_unique<TTreeRest>(*this, pmiFullScreen->Checked());
    // Each frame shown is a chance to look at the shell's state.
    for (int i = 1; i <= SkinCount; ++i)
        Animator(i)->OnFrameChanged = [this](vcl::TObject*) { FrameShown(); };
}

void TfrmMain::FrameShown() {
    if (rest_)
        rest_->FrameShown();
}
