// What a person's own picture costs a frame against a skin of the same picture: each skin's
// GIF file shown as an own picture in the real tree window, its tick (advance, compose,
// paint to the screen) in a tight loop against the skin's own tick in the same window,
// measured in turns in the same run. Also how long the file takes from the drop to the
// picture on the screen, and what the loading leaves the window's thread.
//   own_picture_bench [ASSET_DIR [ROUNDS [FILE...]]]   (FILEs: their load and busy time only)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench/win/Assets.h"
#include "bench/win/Clock.h"
#include "bench/win/Pump.h"
#include "vcl/Application.h"
#include "vcl/SysUtils.h"
#include "vcl/Threads.h"

using namespace vcl;

namespace {

using bench::Now;
using bench::Pump;

// Microseconds a tick, over a few passes of the animation (after one pass to warm up).
double TickTime(TPwGIFAnimator& gif) {
    const int frames = std::max(gif.Image().FrameCount(), 1);
    for (int i = 0; i < frames; ++i)
        gif.HandleTimerTick(nullptr);
    const int runs = std::max(60, 3 * frames);
    GdiFlush();
    const double t0 = Now();
    for (int i = 0; i < runs; ++i) {
        gif.HandleTimerTick(nullptr);
        GdiFlush();
    }
    return (Now() - t0) / runs * 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Loaded {
    double seconds = 0; // from the choice to the picture shown
    double busy = 0;    // the longest the window's thread was away from its messages
};

// From the choice to the picture on the screen, the window's loop running meanwhile.
Loaded LoadAndShow(TfrmMain& form, const std::wstring& path) {
    const double t0 = Now();
    form.ShowOwnPicture(path);
    Loaded l;
    double last = Now();
    while (!form.OwnPictureShown() && Now() - t0 < 60) {
        Application().ProcessMessages();
        CheckSynchronize();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        const double now = Now();
        l.busy = std::max(l.busy, now - last);
        last = now;
    }
    GdiFlush();
    l.seconds = Now() - t0;
    return l;
}

} // namespace

int main(int argc, char** argv) {
    const std::string assets = bench::AssetDir(argc, argv);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    RegisterGifImage();
    auto* form = new TfrmMain(&Application());
    frmMain = form;
    form->OnShow = nullptr;
    form->SetBounds(100, 100, 10, 10);
    form->SetSkin(1);
    form->Show();
    Pump(0.3);
    auto* own = dynamic_cast<TPwGIFAnimator*>(form->FindComponent("GifOwn"));
    if (!own) {
        std::fprintf(stderr, "the tree window has no own-picture animator\n");
        return 1;
    }
    std::printf("Each skin's GIF as an own picture in the tree window against the skin itself:\n"
                "one tick (advance, compose, paint) in a tight loop, in microseconds, the median\n"
                "of %d turns of each; 'x' own against skin. 'load' is the file to the picture\n"
                "shown (read, check, decode every frame, outline, show) in ms; 'busy' the\n"
                "longest the window's thread was kept from its messages meanwhile, in ms.\n"
                "%-6s %9s %4s  %7s %7s %5s  %7s %6s\n",
                rounds, "skin", "size", "n", "skin", "own", "x", "load", "busy");
    for (int n = 1; n <= SkinCount; ++n) {
        const std::wstring path = Utf8ToWide(assets + "/skin" + std::to_string(n) + ".gif");
        std::vector<double> skinTicks, ownTicks;
        double load = 0, busy = 0;
        for (int r = 0; r < rounds; ++r) {
            form->SetSkin(n);
            Pump(0.05);
            skinTicks.push_back(TickTime(*form->Animator(n)));
            const Loaded l = LoadAndShow(*form, path);
            load += l.seconds;
            busy = std::max(busy, l.busy);
            if (!form->OwnPictureShown()) {
                std::fprintf(stderr, "skin%d.gif did not show as an own picture\n", n);
                return 1;
            }
            Pump(0.05);
            ownTicks.push_back(TickTime(*own));
        }
        const double skin = Median(skinTicks), mine = Median(ownTicks);
        std::printf("skin%-2d %4dx%-4d %4d  %7.1f %7.1f %5.2f  %7.1f %6.1f\n", n, form->Width(),
                    form->Height(), form->Animator(n)->Image().FrameCount(), skin, mine,
                    skin > 0 ? mine / skin : 0.0, load / rounds * 1e3, busy * 1e3);
        std::fflush(stdout);
    }
    for (int i = 3; i < argc; ++i) {
        form->SetSkin(1);
        Pump(0.1);
        const Loaded l = LoadAndShow(*form, Utf8ToWide(argv[i]));
        std::printf("%s: %s, %.0f ms to show, the window's thread away at most %.1f ms\n", argv[i],
                    form->OwnPictureShown() ? "shown" : "not shown", l.seconds * 1e3, l.busy * 1e3);
    }
    form->SetSkin(0);
    delete form;
    frmMain = nullptr;
    return 0;
}
