// What playing an animation costs: one tick (advance, compose, paint to the screen) against
// one plain block transfer of the control's size measured in the same run, the parts of a
// tick, and the process's CPU time per second of real playing against the floor program
// (floor_window.exe beside this one) showing the same frame rate at the same size, playing
// at the same time (the same kind of window: layered at the tree's alpha, for the tree window
// cut to the skin's mask). Then the real tree window: the skin switch, and its CPU time per
// second of playing each skin against the floor, with what its composition keeps.
//   animator_bench [ASSET_DIR [SECONDS]]     (SECONDS of playing per figure, default 8)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench/win/Assets.h"
#include "bench/win/Clock.h"
#include "bench/win/Pump.h"
#include "bench/win/ProcessCpu.h"
#include "control/GIFComposedFrames.h"
#include "control/GIFCtrl.h"
#include "support/KeyedDrawing.h"
#include "support/Underlay.h"
#include "tests/native/GifBuilder.h"
#include "vcl/Application.h"
#include "vcl/Canvas.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/GdiObjects.h"
#include "vcl/Threads.h"

using namespace vcl;

namespace {

using bench::Now;
using bench::Pump;

// Runs the application's own message loop (as the program does: it sleeps until a message
// or a handed-over call comes) for the given time.
void Play(double seconds) {
    const double end = Now() + seconds;
    const UINT_PTR wake = SetTimer(nullptr, 0, static_cast<UINT>(seconds * 1000) + 1, nullptr);
    while (Now() < end)
        Application().HandleMessage();
    KillTimer(nullptr, wake);
}

std::wstring BesideThisProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    const std::size_t slash = p.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1)) + name;
}

// The floor program, playing while this process plays: started before, read after.
class TFloor {
public:
    TFloor(int w, int h, int intervalMs, double seconds, const std::string& mask) {
        SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd_, &writeEnd, &sa, 0))
            return;
        SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
        std::wstring command = L"\"" + BesideThisProgram(L"floor_window.exe") + L"\" " +
                               std::to_wstring(w) + L" " + std::to_wstring(h) + L" " +
                               std::to_wstring(intervalMs) + L" " + std::to_wstring(seconds);
        if (!mask.empty())
            command += L" \"" + std::wstring(mask.begin(), mask.end()) + L"\" 225";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi_) != 0;
        CloseHandle(writeEnd);
    }
    TFloor(const TFloor&) = delete;
    TFloor& operator=(const TFloor&) = delete;
    ~TFloor() { Read(); }

    // Its CPU time per second of playing (negative when it could not run).
    double Cpu() {
        Read();
        return cpu_;
    }
    // Its context switches per second of playing (negative when unknown).
    double Switches() {
        Read();
        return switches_;
    }

private:
    void Read() {
        if (done_)
            return;
        done_ = true;
        std::string out;
        if (started_) {
            char buffer[256];
            DWORD got = 0;
            while (ReadFile(readEnd_, buffer, sizeof(buffer), &got, nullptr) && got > 0)
                out.append(buffer, got);
            WaitForSingleObject(pi_.hProcess, 10000);
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
        if (readEnd_)
            CloseHandle(readEnd_);
        double wall = 0, switches = -1;
        int frames = 0;
        if (!out.empty() &&
            std::sscanf(out.c_str(), "%lf %lf %d %lf", &cpu_, &wall, &frames, &switches) == 4)
            switches_ = switches;
    }

    HANDLE readEnd_ = nullptr;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    bool done_ = false;
    double cpu_ = -1;
    double switches_ = -1;
};

// The frames an animator showed, each with when it showed: counting frames over a time
// is off by up to one frame (0.17 % over a minute at 10 frames a second, 0.7 % at 2.5), so
// the rate is judged from the time between the first and the last frame shown against the
// delays the GIF asks for in between.
struct TShownFrames {
    int count = 0;
    double last = -1; // when the last frame showed (s)
    double asked = 0; // the delays asked for from the first frame shown to the last (s)
    std::uint32_t lastDelayMs = 0;

    void Shown(const TPwGIFAnimator& animator) {
        const double now = Now();
        if (last >= 0)
            asked += lastDelayMs / 1000.0;
        last = now;
        lastDelayMs = animator.FrameInterval();
        ++count;
    }
};

// CPU time per second of wall time while the application's loop plays for the given time
// after half a second to settle, the floor playing alongside; frames is what was shown.
struct Playing {
    double cpu = 0;
    double floor = 0;
    double fps = 0;
    double off = 0;       // the rate shown against the rate asked for, less one
    double switches = -1; // context switches per second, where the system tells
    double floorSwitches = -1;
};
Playing PlayAgainstFloor(int w, int h, double meanInterval, double seconds,
                         const TShownFrames& frames, const std::string& mask = {}) {
    TFloor floor(w, h, static_cast<int>(meanInterval + 0.5), seconds, mask);
    Play(0.5);
    bench::FindThreads();
    const TShownFrames frames0 = frames;
    const double cpu0 = bench::ProcessCpuSeconds();
    const double switches0 = bench::ProcessContextSwitches();
    const double wall0 = Now();
    Play(seconds);
    const double wall = Now() - wall0;
    Playing p;
    p.cpu = (bench::ProcessCpuSeconds() - cpu0) / wall;
    if (switches0 >= 0)
        p.switches = (bench::ProcessContextSwitches() - switches0) / wall;
    p.fps = (frames.count - frames0.count) / wall;
    if (frames0.last >= 0 && frames.last > frames0.last)
        p.off = (frames.asked - frames0.asked) / (frames.last - frames0.last) - 1;
    p.floor = floor.Cpu();
    p.floorSwitches = floor.Switches();
    return p;
}

double MeanInterval(TGIFImage& image) {
    double mean = 0;
    const int frames = image.FrameCount();
    for (int i = 0; i < frames; ++i)
        mean +=
            std::clamp<std::uint32_t>(image.FrameAt(i).DelayMs(), TPwGIFAnimator::MinFrameInterval,
                                      TPwGIFAnimator::MaxFrameInterval);
    return mean / std::max(frames, 1);
}

double gSeconds = 8.0;
std::string gAssets;

// One part of the tick, alone: microseconds a call.
template <class F>
double Time(int runs, F&& f) {
    GdiFlush();
    const double t0 = Now();
    for (int i = 0; i < runs; ++i) {
        f();
        GdiFlush();
    }
    return (Now() - t0) / runs * 1e6;
}

// From a worker's hand-over of a call to the call running on the main thread, which waits
// in the application's message loop: microseconds each.
double HandOverLatency(int runs) {
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        std::atomic<bool> done{false};
        double sent = 0;
        std::thread worker([&] {
            sent = Now();
            TThread::Queue([&] {
                total += Now() - sent;
                done = true;
            });
        });
        while (!done)
            Application().HandleMessage();
        worker.join();
    }
    return total / runs * 1e6;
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

struct Parts {
    double offscreen = 0;    // the off-screen buffer made and freed
    double underlay = 0;     // what lies under the control painted
    double draw = 0;         // the composed picture drawn (opaque)
    double keyed = 0;        // one frame drawn keyed onto the picture, as the program does
    double keyedMasks = 0;   // the same through masks (the drawing in memory switched off)
    double keyedObjects = 0; // the work DCs and bitmaps of one drawing through masks
    double handOver = 0;     // a worker's call reaching the waiting main thread
};
std::vector<std::pair<std::string, Parts>> partsTable;
// The tight loop's tick of each animation, by name, for the tree window's table.
std::vector<std::pair<std::string, double>> loopTicks;

double Ratio(double a, double b) {
    return a >= 0 && b > 0 ? a / b : 0.0;
}

struct Subject {
    std::string name;
    fixture::Bytes gif;
};

void Measure(const Subject& s) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    // Layered at the tree's alpha, as the floor is.
    form.SetAlphaBlend(true);
    form.SetAlphaBlendValue(225);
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

    // A repaint of the frame already held draws the kept picture.
    t0 = Now();
    const int repaints = std::max(50, ticks / 4);
    for (int i = 0; i < repaints; ++i) {
        animator->Repaint();
        GdiFlush();
    }
    const double repaint = (Now() - t0) / repaints;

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

    // The parts of a tick, each alone at this animation's sizes.
    Parts parts;
    {
        const int runs = std::max(100, ticks / 2);
        parts.offscreen = Time(runs, [&] {
            TBitmapHandle b;
            {
                TScreenDC screen;
                b.reset(CreateCompatibleBitmap(screen.get(), w, h));
            }
            TMemoryDC memory(nullptr);
            TSelectObject select(memory.get(), b.get());
        });
        TBitmap target;
        target.SetSize(w, h);
        TCanvas& canvas = target.Canvas();
        TCanvasLock lock(canvas);
        parts.underlay = Time(runs, [&] { PaintParentUnderlay(animator, canvas); });
        TColor key = clNone;
        TBitmap& picture = animator->ComposeFrame(frames - 1, key);
        parts.draw = Time(runs, [&] { canvas.StretchDraw(Rect(0, 0, w, h), picture); });
        // The keyed drawing of each frame onto a picture, and the work objects it makes.
        TBitmap work;
        work.SetSize(animator->Image().LogicalWidth(), animator->Image().LogicalHeight());
        TCanvas& workCanvas = work.Canvas();
        TCanvasLock workLock(workCanvas);
        double keyed = 0, masks = 0, objects = 0;
        int keyedFrames = 0;
        for (int i = 0; i < frames; ++i) {
            TGIFFrame& frame = animator->Image().FrameAt(i);
            if (frame.KeyColor() == clNone)
                continue;
            TBitmap& bitmap = frame.FrameBitmap();
            const int fw = bitmap.Width(), fh = bitmap.Height();
            const int reps = std::max(10, runs / frames);
            auto draw = [&] {
                DrawBitmapRectKeyed(workCanvas, 0, 0, fw, fh, Rect(0, 0, fw, fh), bitmap,
                                    frame.KeyColor());
            };
            keyed += Time(reps, draw);
            SetKeyedDrawInMemory(false);
            masks += Time(reps, draw);
            SetKeyedDrawInMemory(true);
            objects += Time(reps, [&] {
                HDC dc = workCanvas.Handle();
                HDC dcs[4];
                HBITMAP bms[4];
                HGDIOBJ olds[4];
                for (int k = 0; k < 4; ++k) {
                    dcs[k] = CreateCompatibleDC(dc);
                    bms[k] = k < 2 ? CreateBitmap(fw, fh, 1, 1, nullptr)
                                   : CreateCompatibleBitmap(dc, fw, fh);
                    olds[k] = SelectObject(dcs[k], bms[k]);
                }
                for (int k = 0; k < 4; ++k) {
                    SelectObject(dcs[k], olds[k]);
                    DeleteObject(bms[k]);
                    DeleteDC(dcs[k]);
                }
            });
            ++keyedFrames;
        }
        if (keyedFrames > 0) {
            parts.keyed = keyed / keyedFrames;
            parts.keyedMasks = masks / keyedFrames;
            parts.keyedObjects = objects / keyedFrames;
        }
    }
    parts.handOver = HandOverLatency(200);

    // Real playing: the timer's worker hands each tick to this thread, which waits in the
    // application's message loop as the program does.
    TShownFrames shown;
    animator->OnFrameChanged = [&](TObject*) { shown.Shown(*animator); };
    animator->SetAnimate(true);
    const double meanInterval = MeanInterval(animator->Image());
    const Playing playing = PlayAgainstFloor(w, h, meanInterval, gSeconds, shown);
    animator->SetAnimate(false);
    animator->OnFrameChanged = nullptr;
    const double wantFps = 1000.0 / meanInterval;
    const double cpu = playing.cpu, floor = playing.floor;

    std::printf("%-18s %4dx%-4d %4d  %7.1f %6.1f %6.1f  %7.1f  %7.1f %6.1f  %5.1f %5.1f  %5.2f%%"
                "  %5.2f%% %5.2f  %6.1f %6.1f %5.2f\n",
                s.name.c_str(), w, h, frames, tick * 1e6, blit * 1e6, tick / blit, adding * 1e6,
                repaint * 1e6, repaint / blit, playing.fps, wantFps, 100.0 * cpu, 100.0 * floor,
                Ratio(cpu, floor), playing.switches, playing.floorSwitches,
                Ratio(playing.switches, playing.floorSwitches));
    std::fflush(stdout);
    partsTable.push_back({s.name, parts});
    loopTicks.push_back({s.name, tick});
}

// The real tree window, built from its stored description as the program builds it (its
// show event, which reads and writes the settings, is left out): each skin switch timed
// alone, from another skin, and the CPU time of playing each skin against the floor.
void MeasureTreeWindow() {
    RegisterGifImage();
    auto* form = new TfrmMain(&Application());
    frmMain = form;
    form->OnShow = nullptr;
    form->SetSkin(1);
    form->Show();
    Pump(0.3);
    std::printf("\nThe tree window: SetSkin (hide and stop all, size, outline, start) in ms, from\n"
                "the skin before it, and playing each skin in the application's loop against the\n"
                "floor at the skin's size and mean frame rate: frames a second shown and asked\n"
                "for (and how far off, in %%: the time from the first frame shown to the last\n"
                "against the delays asked for between them), one tick as the playing window\n"
                "pays for it against\n"
                "the same window's ticks in a tight loop and the tick in the tight loop above\n"
                "(microseconds), the CPU time and the context switches per second against the\n"
                "floor's ('x' the ratios), and the kilobytes its composition keeps ('kept', '*'\n"
                "when every frame is kept; budget %zu KiB).\n"
                "%-6s %9s %8s %8s  %6s %5s %6s  %6s %6s %6s  %6s %6s %5s  %6s %6s %5s  %7s\n",
                TPwGIFAnimator::ComposedFramesBudget / 1024, "skin", "size", "SetSkin", "(max)",
                "fps", "want", "off", "tick", "window", "loop", "cpu", "floor", "x", "cs/s",
                "floor", "x", "kept");
    for (int n = 1; n <= SkinCount; ++n) {
        constexpr int Switches = 12;
        double total = 0, longest = 0;
        for (int i = 0; i < Switches; ++i) {
            form->SetSkin(n == 1 ? SkinCount : n - 1);
            Pump(0.05);
            const double t0 = Now();
            form->SetSkin(n);
            GdiFlush();
            const double t = Now() - t0;
            total += t;
            longest = std::max(longest, t);
            Pump(0.05);
        }
        TPwGIFAnimator& gif = *form->Animator(n);
        TShownFrames shown;
        gif.OnFrameChanged = [&](TObject*) { shown.Shown(gif); };
        // The same window's tick in a tight loop, then each tick timed where it runs: at the
        // skin's rate, in the real window.
        double windowLoop = 0;
        {
            const int frames = std::max(gif.Image().FrameCount(), 1);
            for (int i = 0; i < frames; ++i)
                gif.HandleTimerTick(nullptr);
            const int runs = std::max(100, 3 * frames);
            GdiFlush();
            const double t0 = Now();
            for (int i = 0; i < runs; ++i) {
                gif.HandleTimerTick(nullptr);
                GdiFlush();
            }
            windowLoop = (Now() - t0) / runs;
        }
        TPwTimer& timer = gif.AnimationTimer();
        const TNotifyEvent tick = timer.OnTimer();
        double tickTime = 0;
        int tickCount = 0;
        timer.SetOnTimer([&, tick](TObject* sender) {
            const double t0 = Now();
            tick(sender);
            GdiFlush();
            tickTime += Now() - t0;
            ++tickCount;
        });
        const double meanInterval = MeanInterval(gif.Image());
        const Playing p = PlayAgainstFloor(form->Width(), form->Height(), meanInterval, gSeconds,
                                           shown, gAssets + "/mask" + std::to_string(n) + ".bmp");
        const control::detail::TComposedFrames* kept = gif.ComposedFrames();
        timer.SetOnTimer(tick);
        gif.OnFrameChanged = nullptr;
        const double want = 1000.0 / meanInterval;
        double loop = 0;
        for (const auto& [name, t] : loopTicks)
            if (name == "skin" + std::to_string(n) + ".gif")
                loop = t;
        std::printf(
            "skin%-2d %4dx%-4d %8.2f %8.2f  %6.2f %5.1f %5.2f%%  %6.1f %6.1f %6.1f  %5.2f%% "
            "%5.2f%% %5.2f  %6.1f %6.1f %5.2f  %6.1f%s\n",
            n, form->Width(), form->Height(), total / Switches * 1e3, longest * 1e3, p.fps, want,
            100.0 * p.off, tickCount ? tickTime / tickCount * 1e6 : 0.0, windowLoop * 1e6,
            loop * 1e6, 100.0 * p.cpu, 100.0 * p.floor, Ratio(p.cpu, p.floor), p.switches,
            p.floorSwitches, Ratio(p.switches, p.floorSwitches),
            kept ? static_cast<double>(kept->Bytes()) / 1024 : 0.0,
            kept && kept->Complete() ? "*" : " ");
        std::fflush(stdout);
    }
    form->SetSkin(0);
    delete form;
    frmMain = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const std::string assets = bench::AssetDir(argc, argv);
    gAssets = assets;
    if (argc > 2)
        gSeconds = std::max(1.0, std::atof(argv[2]));
    std::vector<Subject> subjects;
    for (const char* skin :
         {"skin1", "skin2", "skin3", "skin4", "skin5", "skin6", "skin7", "skin8"}) {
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

    std::printf(
        "Times in microseconds. 'blit' is one BitBlt of the control's size to the\n"
        "window, measured in the same run, and 'x blit' a time as a multiple of it.\n"
        "'add' is the composing part of a tick (one frame added to the kept picture);\n"
        "'repaint' a repaint of the frame held (the kept picture drawn).\n"
        "Playing: frames a second shown and wanted, and the process's CPU time per\n"
        "second of wall time, against the floor: a window layered at the same alpha taking\n"
        "one timer message a frame and copying one bitmap of its size, at the same rate\n"
        "('x' the ratio);\n"
        "likewise the context switches a second (under Wine; none are counted on Windows).\n\n");
    std::printf("%-18s %9s %4s  %7s %6s %6s  %7s  %7s %6s  %5s %5s  %6s  %6s %5s  %6s %6s %5s\n",
                "animation", "size", "n", "tick", "blit", "x blit", "add", "repaint", "x blit",
                "fps", "want", "cpu", "floor", "x", "cs/s", "floor", "x");
    for (const Subject& s : subjects)
        Measure(s);
    std::printf("\nParts of a tick, each alone, in microseconds:\n"
                "'keyed' one frame drawn keyed onto a picture as the program draws it, 'masks'\n"
                "the same through masks and work objects, '(objects)' those objects alone.\n"
                "%-18s %9s %8s %7s %7s %7s %8s %9s\n",
                "animation", "offscreen", "underlay", "draw", "keyed", "masks", "(objects)",
                "hand-over");
    for (const auto& [name, p] : partsTable)
        std::printf("%-18s %9.1f %8.1f %7.1f %7.1f %7.1f %8.1f %9.1f\n", name.c_str(), p.offscreen,
                    p.underlay, p.draw, p.keyed, p.keyedMasks, p.keyedObjects, p.handOver);
    std::fflush(stdout);
    MeasureTreeWindow();
    return 0;
}
