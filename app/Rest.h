// When the tree steps aside and rests: hidden while another program is full screen on its
// monitor, paused while nobody can see it (that, the session locked or disconnected, the
// display off). Only app/ sees it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "vcl/Handles.h"
#include "vcl/Messages.h"

class TfrmMain;

// ---- the full-screen rule (FullScreen.cpp) ----
// What the system says of the user's state (SHQueryUserNotificationState), as far as the
// tree cares.
enum class TShellState { Normal, Busy, Direct3D, Presentation };
// The shell's answer; Normal where it gives none (before Vista, or an error).
TShellState QueryShellState();
// Whether the foreground window, another process's, keeps the tree on monitor out of sight:
// it covers the whole monitor (a window or its root owner; not a maximised one with its
// caption, nor the desktop or the taskbar), or the shell says so (presentation mode
// anywhere, busy or Direct3D full screen with the foreground window on that monitor).
// covering receives whether a window covers it, which events can tell when it ends.
bool FullScreenOver(HWND foreground, HMONITOR monitor, TShellState shell, bool& covering);

// ---- the rest (Rest.cpp) ----
struct TWinEventUnhook {
    void operator()(HWINEVENTHOOK hook) const { UnhookWinEvent(hook); }
};
using TWinEventHook = vcl::THandle<HWINEVENTHOOK, TWinEventUnhook>;
struct TPowerNotifyUnregister {
    void operator()(HPOWERNOTIFY handle) const { UnregisterPowerSettingNotification(handle); }
};
using TPowerNotify = vcl::THandle<HPOWERNOTIFY, TPowerNotifyUnregister>;

// What a quick look at the foreground tells: where nothing of it changed, nothing did.
struct TForegroundGlance {
    HWND window = nullptr;
    RECT rect{};
    LONG style = 0;
    TShellState shell = TShellState::Normal;
    bool operator==(const TForegroundGlance& other) const {
        return window == other.window && EqualRect(&rect, &other.rect) && style == other.style &&
               shell == other.shell;
    }
};
TForegroundGlance GlanceAtForeground();

class TTreeRest {
public:
    // Registers the tree window for the session's and the display's news and starts the
    // full-screen watch when watchFullScreen; the first look comes from the message loop,
    // once the window shows.
    TTreeRest(TfrmMain& form, bool watchFullScreen);
    ~TTreeRest();
    TTreeRest(const TTreeRest&) = delete;
    TTreeRest& operator=(const TTreeRest&) = delete;

    // The animation is paused.
    bool Resting() const { return paused_; }
    // The menu's switch: off shows a hidden tree again and ends the watch.
    void SetWatchFullScreen(bool on);
    // The tree window's messages it answers (true: handled, the result set) or looks at.
    bool HandleMessage(vcl::TMessage& message);
    // A frame was shown: every 50 frames, and at most once a second, the full-screen state
    // is looked at again (the shell's state has no event; a frame costs the wake-up anyway).
    void FrameShown();

private:
    friend void CALLBACK RestWinEvent(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD);
    // Hooks the foreground's changes, or lets them go.
    void Watch(bool on);
    // Looks at the foreground window and the shell, and hides, shows, pauses or plays.
    void Check();
    // The same, when a glance shows something changed since the last look.
    void CheckIfChanged();
    // What is seen now: whether the tree must be out of the way, and whether by a window.
    bool LookAtForeground(bool& covering);
    // The foreground window's thread is watched for its window moving, hiding or going.
    void WatchForeground(HWND foreground);
    void Apply();
    // Once a second while only the shell's word keeps the tree hidden, or while no WinEvent
    // arrives: nothing else tells when full screen ends.
    void UpdateShellTimer();
    void OnSessionChange(WPARAM code, LPARAM session);
    void OnPowerSetting(LPARAM setting);

    TfrmMain& form_;
    bool watch_ = false;
    // The reasons, each on its own.
    bool fullScreen_ = false;
    bool shellOnly_ = false; // full screen by the shell's word alone
    bool locked_ = false;
    bool disconnected_ = false;
    bool displayOff_ = false;
    // What is applied.
    bool hidden_ = false;
    bool paused_ = false;
    bool shellTimer_ = false;
    bool checking_ = false;
    // The system delivers other processes' WinEvents: one came.
    bool eventsArrive_ = false;
    std::uint64_t lastFrameCheck_ = 0;
    int framesSinceLook_ = 0;
    HWND foreground_ = nullptr;
    TForegroundGlance lastGlance_;
    DWORD foregroundThread_ = 0;
    TWinEventHook foregroundHook_;
    TWinEventHook windowShowHook_;
    TWinEventHook windowMoveHook_;
    TPowerNotify displayNotify_;
    bool sessionRegistered_ = false;
};
