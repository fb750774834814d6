#include "vcl/Application.h"

#include <filesystem>

#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Hints.h"
#include "vcl/SysUtils.h"
#include "vcl/Threads.h"

namespace vcl {

namespace {

// Constant-initialised and trivially destructible: workers may read it while the program
// exits, after the application object is gone.
std::atomic<bool> gTerminated{false};

// A real top-level window, not a message-only one: it carries the taskbar button, owns the
// forms and takes the close of that button's menu.
TMessageWindowParams ApplicationWindowParams(const std::string& title) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    TMessageWindowParams params;
    params.ClassName = L"TApplication";
    // The program's own icon (resource 1) on its taskbar button, when it has one.
    params.Icon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!params.Icon)
        params.Icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    params.Cursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    params.Caption = Utf8ToWide(title);
    // Zero-sized and not yet shown: Run shows it so that it carries the taskbar button.
    params.Style = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
    params.X = GetSystemMetrics(SM_CXSCREEN) / 2;
    params.Y = GetSystemMetrics(SM_CYSCREEN) / 2;
    params.WndParent = nullptr;
    return params;
}

std::string ProgramTitle() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, so its stem could be wrong; the fixed title
    // is used as for a failure.
    if (n == 0 || n >= MAX_PATH)
        return "Application";
    return WideToUtf8(std::filesystem::path(path).stem().wstring());
}

} // namespace

// Windows delivers a window's messages to the thread that created it, so the first call, which
// builds the object and its window, belongs on the main thread.
TApplication& Application() {
    static TApplication application;
    return application;
}

// Reads the global and not Application(), so asking never creates the object or touches a
// destroyed one.
bool ApplicationTerminated() {
    return gTerminated.load();
}

TApplication::TApplication()
    : TComponent(nullptr), title_(ProgramTitle()),
      window_(ApplicationWindowParams(title_), this,
              [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
                  return WindowMessage(hwnd, msg, wParam, lParam);
              }) {
    if (HWND hwnd = window_.Handle())
        SetWakeMainThread([hwnd] { PostMessageW(hwnd, WM_NULL, 0, 0); });
    hints_ = std::make_unique<THintManager>(*this);
}

TApplication::~TApplication() {
    Destroying();
    hints_.reset();
    // The forms go while the application is whole: they ask for it on their way out.
    DestroyComponents();
    mainForm_ = nullptr;
    SetWakeMainThread(nullptr);
    // The window goes with window_, after this.
}

LRESULT TApplication::WindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NULL:
        // The wake-up of a handed-over call: it arrives through any message loop that
        // runs, a modal dialog's or a menu's included.
        CheckSynchronize();
        return 0;
    case WM_CLOSE:
        // Through the main form's own close request, which may have a menu or a move loop to
        // end first.
        if (mainForm_)
            mainForm_->Perform(WM_CLOSE, 0, 0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void TApplication::SetTitle(const std::string& value) {
    title_ = value;
    if (HWND hwnd = window_.Handle())
        SetWindowTextW(hwnd, Utf8ToWide(value).c_str());
}

void TApplication::SetShowHint(bool value) {
    showHint_ = value;
    if (!value && hints_)
        hints_->Reset();
}

void TApplication::CancelHint() {
    if (hints_)
        hints_->Cancel();
}

bool TApplication::Terminated() const {
    return gTerminated.load();
}

void TApplication::Terminate() {
    // Set before the quit message is posted, so the loop it wakes already sees the flag.
    gTerminated = true;
    // PostQuitMessage reaches only the calling thread's queue, so other threads post WM_QUIT to
    // the main thread by its id.
    if (IsMainThread())
        PostQuitMessage(0);
    else
        PostThreadMessageW(MainThreadID(), WM_QUIT, 0, 0);
}

void TApplication::Run() {
    if (mainForm_) {
        if (HWND hwnd = window_.Handle())
            ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        mainForm_->Show();
    }
    while (!Terminated())
        HandleMessage();
}

bool TApplication::ProcessMessage(MSG& msg) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        return false;
    if (msg.message == WM_QUIT) {
        gTerminated = true;
        return true;
    }
    DispatchTaken(msg);
    return true;
}

void TApplication::DispatchTaken(MSG& msg) {
    if (msg.hwnd == nullptr && msg.message == WM_NULL) {
        // The wake-up posted to the thread before the application window existed.
        try {
            CheckSynchronize();
        } catch (...) {
            HandleException(this, std::current_exception());
        }
        return;
    }
    if (hints_)
        hints_->Message(msg);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void TApplication::ProcessMessages() {
    MSG msg;
    // Stops at WM_QUIT even if more messages wait, so that the outer loop can end.
    while (ProcessMessage(msg))
        if (msg.message == WM_QUIT)
            break;
}

void TApplication::HandleMessage() {
    if (!Idle())
        return;
    // No look at the queue first, and the wait takes the message that ends it: each is a
    // request to the system (under Wine a round trip to its server) that a playing
    // animation would pay every frame. A message already waiting is taken at once.
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0)
        gTerminated = true; // WM_QUIT
    else if (got > 0)
        DispatchTaken(msg);
}

bool TApplication::Idle() {
    bool ran = false;
    try {
        if (OnIdle)
            OnIdle(this);
        ran = CheckSynchronize();
    } catch (...) {
        HandleException(this, std::current_exception());
        ran = true;
    }
    return !ran && !Terminated();
}

// Rethrows the error to sort it by type. Errors not derived from std::exception bypass OnException
// and get a general text, and a handler that throws has its own error shown instead of letting it
// escape.
void TApplication::HandleException(TObject* sender, std::exception_ptr error) {
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        // Silent by definition.
    } catch (const std::exception& e) {
        if (!OnException) {
            ShowException(e);
            return;
        }
        try {
            OnException(sender, e);
        } catch (const EAbort&) {
        } catch (const std::exception& inner) {
            ShowException(inner);
        } catch (...) {
            ShowException(Exception("Unknown error"));
        }
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
}

void TApplication::ShowException(const std::exception& error) {
    HWND owner = GetActiveWindow();
    if (!owner)
        owner = window_.Handle();
    MessageBoxW(owner, Utf8ToWide(error.what()).c_str(), Utf8ToWide(title_).c_str(),
                MB_OK | MB_ICONSTOP);
}

} // namespace vcl
