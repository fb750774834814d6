// What playing an animation costs: one tick (advance, compose, paint to the screen) against
// one plain block transfer of the control's size measured in the same run, and the process's
// CPU time per second of real playing.
//   animator_bench [ASSET_DIR]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/GIFCtrl.h"
#include "tests/native/GifBuilder.h"
#include "vcl/Application.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"
#include "vcl/Threads.h"

using namespace vcl;

namespace {

double Now() {
    static const double unit = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * unit;
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) *
               1e-7;
    };
    return seconds(kernel) + seconds(user);
}

void Pump(double seconds) {
    const double end = Now() + seconds;
    while (Now() < end) {
        Application().ProcessMessages();
        CheckSynchronize();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// A small many-frame animation: 64 x 64, 120 frames, each an 8 x 8 patch moving over the
// screen (disposal 1, the shortest delay).
fixture::Bytes ManySmallFrames() {
    fixture::GifBuilder b;
    b.Start(64, 64, 2);
    b.Gce(1, 0).Image(0, 0, 64, 64, 0, fixture::PlainLzw(2, std::vector<int>(64 * 64, 0)));
    for (int i = 1; i < 120; ++i) {
        std::vector<int> patch(64);
        for (int k = 0; k < 64; ++k)
            patch[static_cast<std::size_t>(k)] = 1 + (i + k) % 3;
        b.Gce(1, 0).Image((i * 8) % 64, (i / 8 * 8) % 64, 8, 8, 0, fixture::PlainLzw(2, patch));
    }
    return b.Trailer().Get();
}

struct Subject {
    std::string name;
    fixture::Bytes gif;
};

void Measure(const Subject& s) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    auto* animator = new TPwGIFAnimator(&form);
    TMemoryStream stream;
    stream.WriteBuffer(s.gif.data(), static_cast<std::int64_t>(s.gif.size()));
    stream.SetPosition(0);
    animator->Image().LoadFromStream(stream);
    // As the tree window has them: stretched to a control of the picture's own size, opaque.
    animator->SetStretch(true);
    animator->SetTransparent(false);
    animator->SetParent(&form);
    const int w = animator->Width();
    const int h = animator->Height();
    form.SetBounds(0, 0, w, h);
    form.Show();
    Pump(0.3);

    const int frames = animator->Image().FrameCount();
    // Every frame decoded once first: decoding is the codec's benchmark, not this one.
    for (int i = 0; i < frames; ++i)
        animator->Image().FrameAt(i).FrameBitmap();
    const int ticks = std::max(300, 3 * frames);

    for (int i = 0; i < frames; ++i) // warm up, and end on the last frame
        animator->HandleTimerTick(nullptr);
    GdiFlush();
    double t0 = Now();
    for (int i = 0; i < ticks; ++i) {
        animator->HandleTimerTick(nullptr);
        GdiFlush();
    }
    const double tick = (Now() - t0) / ticks;

    // Adding one frame to the kept picture, alone: what the tick spends composing.
    double adding = 0;
    int adds = 0;
    if (frames > 1) {
        while (adds < ticks) {
            TColor key = clNone;
            animator->ComposeFrame(0, key);
            GdiFlush();
            const double a0 = Now();
            for (int i = 1; i < frames; ++i)
                animator->ComposeFrame(i, key);
            GdiFlush();
            adding += Now() - a0;
            adds += frames - 1;
        }
        adding /= adds;
    }

    // A repaint of the frame already held builds its picture from scratch.
    t0 = Now();
    const int repaints = std::max(50, ticks / 4);
    for (int i = 0; i < repaints; ++i) {
        animator->Repaint();
        GdiFlush();
    }
    const double rebuild = (Now() - t0) / repaints;

    double blit;
    {
        vcl::TWindowDC windowDC(form.Handle());
        HDC window = windowDC.get();
        TMemoryDC memory(window);
        TBitmapHandle bitmap(CreateCompatibleBitmap(window, w, h));
        TSelectObject select(memory.get(), bitmap.get());
        PatBlt(memory.get(), 0, 0, w, h, WHITENESS);
        t0 = Now();
        for (int i = 0; i < ticks; ++i) {
            BitBlt(window, 0, 0, w, h, memory.get(), 0, 0, SRCCOPY);
            GdiFlush();
        }
        blit = (Now() - t0) / ticks;
    }

    // Real playing: the timer's worker hands each tick to this thread.
    int shown = 0;
    animator->OnFrameChanged = [&](TObject*) { ++shown; };
    animator->SetAnimate(true);
    Pump(0.5);
    shown = 0;
    const double cpu0 = ProcessCpuSeconds();
    const double wall0 = Now();
    Pump(3.0);
    const double wall = Now() - wall0;
    const double cpu = ProcessCpuSeconds() - cpu0;
    const int seen = shown;
    animator->SetAnimate(false);
    animator->OnFrameChanged = nullptr;
    const double wantFps = 1000.0 / std::max<std::uint32_t>(animator->FrameInterval(), 1);

    std::printf("%-18s %4dx%-4d %4d  %7.1f %6.1f %6.1f  %7.1f  %7.1f %6.1f  %5.1f %5.1f  %5.2f%%\n",
                s.name.c_str(), w, h, frames, tick * 1e6, blit * 1e6, tick / blit, adding * 1e6,
                rebuild * 1e6, rebuild / blit, seen / wall, wantFps, 100.0 * cpu / wall);
}

} // namespace

int main(int argc, char** argv) {
#ifdef PW_ASSET_DIR
    std::string assets = PW_ASSET_DIR;
#else
    std::string assets = "assets";
#endif
    if (argc > 1)
        assets = argv[1];
    std::vector<Subject> subjects;
    for (const char* skin : {"skin1", "skin5", "skin8"}) {
        TMemoryStream file;
        try {
            file.LoadFromFile(assets + "/" + skin + ".gif");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", skin, e.what());
            return 1;
        }
        subjects.push_back({std::string(skin) + ".gif",
                            fixture::Bytes(file.Memory(), file.Memory() + file.Size())});
    }
    subjects.push_back({"64x64, 120 small", ManySmallFrames()});

    std::printf("Times in microseconds. 'blit' is one BitBlt of the control's size to the\n"
                "window, measured in the same run, and 'x blit' a time as a multiple of it.\n"
                "'add' is the composing part of a tick (one frame added to the kept picture);\n"
                "'rebuild' a repaint of the frame held (its picture built from scratch).\n"
                "Playing: frames a second shown and wanted, and the process's CPU time per\n"
                "second of wall time.\n\n");
    std::printf("%-18s %9s %4s  %7s %6s %6s  %7s  %7s %6s  %5s %5s  %6s\n", "animation", "size",
                "n", "tick", "blit", "x blit", "add", "rebuild", "x blit", "fps", "want", "cpu");
    for (const Subject& s : subjects)
        Measure(s);
    return 0;
}
