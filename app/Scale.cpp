// Display scaling: the dots per inch of the monitor the tree stands on, and the design sizes
// at that scale. Every size of the tree window is designed at 96 dpi.
#include <windows.h>

#include <utility>

#include "app/main.h"
#include "app/internal.h"
#include "vcl/GdiObjects.h"

namespace {

TDpiSource& DpiSource() {
    static TDpiSource source;
    return source;
}

// GetDpiForMonitor lives in shcore.dll from Windows 8.1 on; older systems have one dpi for
// every monitor, the system's.
using TGetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0; // MDT_EFFECTIVE_DPI

TGetDpiForMonitor MonitorDpiFunction() {
    static const TGetDpiForMonitor function =
        SystemFunction<TGetDpiForMonitor>(LoadSystemLibrary(L"shcore.dll"), "GetDpiForMonitor");
    return function;
}

int SystemDpi() {
    vcl::TScreenDC screen;
    const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
    return dpi > 0 ? dpi : DesignDpi;
}

} // namespace

int ScaledLength(int length, int dpi) {
    return MulDiv(length, dpi, DesignDpi);
}

SIZE SkinSizeAt(int n, int dpi) {
    const TSkinInfo& skin = SkinCatalogue[n - 1];
    return SIZE{ScaledLength(skin.Width, dpi), ScaledLength(skin.Height, dpi)};
}

namespace {
// Windows sets 96 ... 480 dpi (500 %) today; the margin keeps a future scale working.
constexpr WPARAM kLowestDpi = 48;
constexpr WPARAM kHighestDpi = 960;
// Window coordinates beyond this are no place on any screen.
constexpr LONG kCoordinateLimit = 32767;
} // namespace

bool CopyFromMessage(const void* address, void* to, std::size_t size) {
    // Read the way that fails instead of faulting.
    SIZE_T read = 0;
    return address && ReadProcessMemory(GetCurrentProcess(), address, to, size, &read) &&
           read == size;
}

bool PlausibleDpi(WPARAM dpi) {
    return dpi >= kLowestDpi && dpi <= kHighestDpi;
}

std::optional<RECT> SuggestedRect(LPARAM address) {
    if (!address)
        return std::nullopt;
    // Another process's pointer arrives as it is (Wine passes this message's lParam on
    // untranslated).
    RECT r{};
    if (!CopyFromMessage(reinterpret_cast<const void*>(address), &r, sizeof(r)))
        return std::nullopt;
    const auto inRange = [](LONG v) { return v >= -kCoordinateLimit && v <= kCoordinateLimit; };
    if (r.right < r.left || r.bottom < r.top || !inRange(r.left) || !inRange(r.top) ||
        !inRange(r.right) || !inRange(r.bottom))
        return std::nullopt;
    return r;
}

void SetDpiSource(TDpiSource source) {
    DpiSource() = std::move(source);
}

int MonitorDpi(const RECT& area) {
    if (const TDpiSource& source = DpiSource())
        return source(area);
    // The monitor the system itself would give a window of that place.
    if (const TGetDpiForMonitor monitorDpi = MonitorDpiFunction()) {
        UINT x = 0, y = 0;
        if (monitorDpi(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y) ==
                S_OK &&
            x > 0)
            return static_cast<int>(x);
    }
    return SystemDpi();
}
