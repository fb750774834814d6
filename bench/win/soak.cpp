// The one-hour soak, run by hand: the real tree window plays, the skin goes to the next one
// every PERIOD seconds through its menu command, and the transparency step moves on with
// each switch. After every switch it prints the process's private bytes and GDI objects;
// at the end, both against what they were after the first cycle through the skins.
//   soak [MINUTES [PERIOD_SECONDS]]        (defaults: 60 minutes, 60 seconds)
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/main.h"
#include "codec/PwGIF.h"
#include "vcl/Application.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"

namespace {

// GetGuiResources answers 0 under Wine; there a handle is found by its table index alone,
// so every index is asked for its object type.
unsigned GdiObjects() {
    const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted != 0)
        return counted;
    unsigned n = 0;
    for (ULONG_PTR i = 1; i < 0x10000; ++i)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0)
            ++n;
    return n;
}

std::size_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc),
                         sizeof(pmc));
    // Wine leaves the extended field empty; the commit charge is the same figure there.
    return pmc.PrivateUsage != 0 ? pmc.PrivateUsage : pmc.PagefileUsage;
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const int period = argc > 2 ? std::atoi(argv[2]) : 60;
    const int switches = static_cast<int>(minutes * 60 / period);

    RegisterGifImage();
    vcl::TApplication& application = vcl::Application();
    application.SetTitle("Pinewhisk");
    frmMain = application.CreateForm<TfrmMain>();

    int done = 0;
    std::size_t bytesAfterCycle = 0;
    unsigned gdiAfterCycle = 0;
    std::size_t bytesMax = 0;
    unsigned gdiMax = 0;
    vcl::TTimer timer(nullptr);
    timer.SetInterval(static_cast<std::uint32_t>(period) * 1000);
    timer.SetOnTimer([&](vcl::TObject*) {
        ++done;
        frmMain->SkinItem(done % SkinCount + 1)->Click();
        frmMain->TransparencyItem(done % 10)->Click();
        const std::size_t bytes = PrivateBytes();
        const unsigned gdi = GdiObjects();
        if (done == SkinCount) {
            bytesAfterCycle = bytes;
            gdiAfterCycle = gdi;
        }
        if (done >= SkinCount) {
            bytesMax = std::max(bytesMax, bytes);
            gdiMax = std::max(gdiMax, gdi);
        }
        std::printf("%4d  %6.1f min  skin %d  step %d  private %8zu KiB  gdi %5u\n", done,
                    done * period / 60.0, done % SkinCount + 1, done % 10, bytes / 1024, gdi);
        std::fflush(stdout);
        if (done >= switches)
            application.Terminate();
    });
    timer.SetEnabled(true);
    application.Run();
    if (done >= SkinCount)
        std::printf("after the first cycle: private %zu KiB, gdi %u; at the end: private %zu "
                    "KiB, gdi %u; highest since: private %zu KiB, gdi %u\n",
                    bytesAfterCycle / 1024, gdiAfterCycle, PrivateBytes() / 1024, GdiObjects(),
                    bytesMax / 1024, gdiMax);
    return 0;
}
