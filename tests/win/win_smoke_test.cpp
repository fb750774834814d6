// The GUI path end to end: a real top-level window on the display, painted by its own WM_PAINT,
// read back pixel by pixel; and proof that the process is the architecture the preset built.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <memory>
#include <utility>

namespace {

// Distinct red, green and blue, so a swapped channel order cannot pass.
constexpr COLORREF kPaintColour = RGB(0x1e, 0x6b, 0xc4);
constexpr int kLeft = 10, kTop = 10, kSize = 64;

class WindowClass {
public:
    WindowClass(const wchar_t* name, WNDPROC proc) : instance_(GetModuleHandleW(nullptr)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = proc;
        wc.hInstance = instance_;
        wc.lpszClassName = name;
        atom_ = RegisterClassExW(&wc);
    }
    ~WindowClass() {
        if (atom_ != 0)
            UnregisterClassW(MAKEINTATOM(atom_), instance_);
    }
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;

    ATOM atom() const { return atom_; }
    HINSTANCE instance() const { return instance_; }

private:
    HINSTANCE instance_;
    ATOM atom_ = 0;
};

// A handle given back by `release` when it goes: a window, a DC, a brush.
template <class Handle>
class Owned {
public:
    Owned(Handle handle, std::function<void(Handle)> release)
        : handle_(handle), release_(std::move(release)) {}
    ~Owned() {
        if (handle_ != nullptr)
            release_(handle_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Handle get() const { return handle_; }

private:
    Handle handle_;
    std::function<void(Handle)> release_;
};

// A DC from GetDC: the window's, or the whole screen's for a null window.
Owned<HDC> ClientDC(HWND hwnd) {
    return Owned<HDC>(GetDC(hwnd), [hwnd](HDC dc) { ReleaseDC(hwnd, dc); });
}

Owned<HBRUSH> SolidBrush(COLORREF colour) {
    return Owned<HBRUSH>(CreateSolidBrush(colour), [](HBRUSH b) { DeleteObject(b); });
}

struct PaintState {
    COLORREF colour;
    int paints = 0;
};

LRESULT CALLBACK SmokeWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        break;
    }
    case WM_ERASEBKGND:
        return 1; // WM_PAINT covers every pixel
    case WM_PAINT: {
        auto* state = reinterpret_cast<PaintState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        const Owned<HBRUSH> brush = SolidBrush(state->colour);
        FillRect(dc, &client, brush.get());
        EndPaint(hwnd, &ps);
        ++state->paints;
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Dispatches this thread's messages until done() holds or timeoutMs passes.
template <class Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

class SmokeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(windowClass_.atom(), 0) << "RegisterClassExW failed: " << GetLastError();
        // Topmost, so nothing else on the display covers the pixels read from the screen.
        window_ = std::make_unique<Owned<HWND>>(
            CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, MAKEINTATOM(windowClass_.atom()),
                            L"Pinewhisk", WS_POPUP, kLeft, kTop, kSize, kSize, nullptr, nullptr,
                            windowClass_.instance(), &state_),
            [](HWND hwnd) { DestroyWindow(hwnd); });
        ASSERT_NE(window_->get(), nullptr) << "CreateWindowExW failed: " << GetLastError();
        ShowWindow(window_->get(), SW_SHOWNORMAL);
        UpdateWindow(window_->get());
        ASSERT_TRUE(PumpUntil([this] { return state_.paints > 0; }, 5000))
            << "the window was never painted";
    }

    HWND hwnd() const { return window_->get(); }

    PaintState state_{kPaintColour};
    WindowClass windowClass_{L"PinewhiskSmokeWindow", SmokeWindowProc};
    std::unique_ptr<Owned<HWND>> window_;
};

TEST_F(SmokeWindow, IsAVisibleTopLevelWindowWhereItWasPlaced) {
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_EQ(GetAncestor(hwnd(), GA_ROOT), hwnd());
    RECT rc;
    ASSERT_TRUE(GetWindowRect(hwnd(), &rc));
    EXPECT_EQ(rc.left, kLeft);
    EXPECT_EQ(rc.top, kTop);
    EXPECT_EQ(rc.right - rc.left, kSize);
    EXPECT_EQ(rc.bottom - rc.top, kSize);
    // WS_POPUP: no frame or caption, the client area is the whole window.
    ASSERT_TRUE(GetClientRect(hwnd(), &rc));
    EXPECT_EQ(rc.right, kSize);
    EXPECT_EQ(rc.bottom, kSize);
}

TEST_F(SmokeWindow, WindowDCReadsBackThePaintedColour) {
    const Owned<HDC> dc = ClientDC(hwnd());
    ASSERT_NE(dc.get(), nullptr);
    const POINT points[] = {
        {0, 0}, {kSize - 1, 0}, {0, kSize - 1}, {kSize - 1, kSize - 1}, {kSize / 2, kSize / 2}};
    for (const POINT& p : points) {
        SCOPED_TRACE(testing::Message() << "at (" << p.x << "," << p.y << ")");
        const COLORREF got = GetPixel(dc.get(), p.x, p.y);
        EXPECT_EQ(got, kPaintColour)
            << "read 0x" << std::hex << got << ", painted 0x" << kPaintColour;
    }
}

TEST_F(SmokeWindow, PixelsReachTheScreen) {
    // The window surface reaches the display asynchronously: poll the screen for a while.
    COLORREF seen = CLR_INVALID;
    const bool arrived = PumpUntil(
        [&] {
            const Owned<HDC> screen = ClientDC(nullptr);
            seen = GetPixel(screen.get(), kLeft + kSize / 2, kTop + kSize / 2);
            return seen == kPaintColour;
        },
        5000);
    EXPECT_TRUE(arrived) << "screen pixel 0x" << std::hex << seen << ", painted 0x" << kPaintColour;
}

#ifndef PW_TARGET_BITS
#error "PW_TARGET_BITS (32 or 64) comes from tests/win/CMakeLists.txt"
#endif

// The compiler's word size is the one the preset asked for: a toolchain of the other
// architecture fails the build here.
static_assert(sizeof(void*) * 8 == PW_TARGET_BITS, "the toolchain is not the preset's");

TEST(WinArchitecture, ProcessIsWhatThePresetBuilt) {
#if PW_TARGET_BITS == 32
    constexpr WORD machine = IMAGE_FILE_MACHINE_I386;
    constexpr WORD processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
#else
    constexpr WORD machine = IMAGE_FILE_MACHINE_AMD64;
    constexpr WORD processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
#endif

    // The image the loader actually mapped, not what the compiler believed.
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    ASSERT_NE(base, nullptr);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, machine);

    // What the system reports to this process: x86 for a 32-bit one, even on 64-bit Windows.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ(si.wProcessorArchitecture, processorArchitecture);
}

} // namespace
