// gifplay: a GIF playing in a window exactly as Pinewhisk's animator shows it, over a
// chequered background so that what the key colour leaves out can be seen.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "control/GIFCtrl.h"
#include "vcl/Application.h"
#include "vcl/Classes.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"
#include "vcl/SysUtils.h"

using namespace vcl;

namespace {

// Loads one GIF into an animator control that fills a plain form, and lets keys and a popup menu
// change how it plays. The command line becomes an Options record, and the form's constructor
// reads the file, applies the options, sizes the window and starts playback. Key presses and menu
// picks both end in Run, which changes the animator and then refreshes the title. The animator
// itself holds the current settings and frame, so the title and the menu ticks are read back from
// it. Failures while the form is being built reach main as exceptions.
const char* const Usage =
    "usage: gifplay [--paused] [--at X,Y] [--stretch] [--corner] [--opaque] [--once] FILE\n"
    "\n"
    "Plays FILE as Pinewhisk shows its skins, over a chequered background.\n"
    "\n"
    "Keys (also on the right-click menu):\n"
    "  S      Stretch: the picture fills the window\n"
    "  C      Center: the picture in the middle (else at the top-left corner)\n"
    "  T      Transparent: leave the key colour out (the chequer shows through)\n"
    "  L      Loop: play endlessly (else one pass that stops on frame 1)\n"
    "  Space  pause or play\n"
    "  Left, Right  the previous or next frame (pauses)\n"
    "  Home   the first frame\n"
    "  Esc    close\n"
    "The title shows the file, the frame (1-based) and its delay, and the settings.\n"
    "\n"
    "--paused  start paused on the first frame\n"
    "--at X,Y  put the window's client area's top-left corner at screen X,Y\n"
    "--stretch, --corner, --opaque, --once  start with Stretch on, Center off,\n"
    "          Transparent off, Loop off (the defaults: Center, Transparent, Loop)\n";

constexpr int Margin = 24; // chequer around the picture, so Center and the corner differ
// The smallest starting client size, used when the picture plus its margins is smaller; the user
// can still resize the window.
constexpr int MinClientW = 400;
constexpr int MinClientH = 200;
constexpr int Square = 8; // chequer square, in pixels

// Numbering starts at 1 because TrackPopupMenu returns 0 when the menu is dismissed without a
// choice, and Run ignores that value.
enum Command : UINT {
    cmdStretch = 1,
    cmdCenter,
    cmdTransparent,
    cmdLoop,
    cmdPlay,
    cmdNext,
    cmdPrevious,
    cmdFirst,
    cmdClose,
};

// Defaults match those promised in Usage. The x and y values count as a position only when at is
// true.
struct Options {
    std::string file;
    bool paused = false;
    bool at = false;
    int x = 0;
    int y = 0;
    bool stretch = false;
    bool center = true;
    bool transparent = true;
    bool loop = true;
};

// Lets a unique_ptr own the popup menu, so it is destroyed on every way out of ShowMenu.
struct MenuDestroyer {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using TMenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

// Accepts either kind of slash: both "a/b\tree.gif" and "tree.gif" give "tree.gif".
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class TPlayerForm : public TForm {
public:
    // The order matters: the picture must be loaded before its size can set the window's, and the
    // window handle must exist before PlaceClient can measure the frame. An unreadable or empty
    // GIF throws, so a finished form has at least one frame.
    explicit TPlayerForm(const Options& options) : TForm(nullptr), name_(BaseName(options.file)) {
        SetCaption("gifplay");
        SetColor(RGBColor(0xFF, 0xFF, 0xFF));
        if (!options.at)
            SetPosition(TPosition::poDefault);
        MakeChequer();
        OnPaint = [this](TObject*) { PaintChequer(); };

        animator_ = new TPwGIFAnimator(this);
        // The form decides the control's size: FitAnimator stretches it over the whole client
        // area, whatever the picture measures.
        animator_->SetAutoSize(false);
        TMemoryStream stream;
        stream.LoadFromFile(options.file);
        // The reader takes the length as a signed 32-bit number, so a larger stream is refused
        // before the cast could change its value.
        if (stream.Size() > 0x7FFFFFFF)
            throw EReadError(SReadError);
        animator_->Image().ReadFromGifStream(static_cast<std::int32_t>(stream.Size()), stream,
                                             true);
        // Step divides by the frame count, so a picture without frames must not get past this
        // point.
        if (animator_->Image().Empty())
            throw Exception(options.file + ": no frames to show");
        // These settings are applied before the event handlers are attached, so UpdateTitle first
        // runs when the constructor calls it.
        animator_->SetStretch(options.stretch);
        animator_->SetCenter(options.center);
        animator_->SetTransparent(options.transparent);
        animator_->SetLoop(options.loop);
        animator_->SetParent(this);
        animator_->OnFrameChanged = [this](TObject*) { UpdateTitle(); };
        animator_->OnStart = [this](TObject*) { UpdateTitle(); };
        animator_->OnStop = [this](TObject*) { UpdateTitle(); };
        // The point passed in is ignored because ShowMenu needs screen coordinates, which
        // GetCursorPos supplies directly.
        animator_->OnContextPopup = [this](TObject*, TPoint, bool& handled) {
            POINT p;
            GetCursorPos(&p);
            ShowMenu(p.x, p.y);
            handled = true;
        };

        // A 180-pixel-wide picture needs 180 + 48 = 228, so the 400 minimum wins; one 500 wide
        // gives 548.
        const int w = std::max(animator_->Image().LogicalWidth() + 2 * Margin, MinClientW);
        const int h = std::max(animator_->Image().LogicalHeight() + 2 * Margin, MinClientH);
        SetBounds(options.x, options.y, w, h);
        HandleNeeded();
        // The SetBounds above treated w and h as the outer size. With a real window to measure,
        // this second pass makes them the client size.
        PlaceClient(options.at, options.x, options.y, w, h);
        FitAnimator();
        UpdateTitle();
        // Playback starts last, once the window has its size and title.
        if (!options.paused)
            animator_->SetAnimate(true);
    }

    // Messages handled completely here return early; the rest fall through to TForm. Holding a key
    // down repeats WM_KEYDOWN, so a held arrow keeps stepping.
    void WndProc(TMessage& message) override {
        switch (message.Msg) {
        case WM_KEYDOWN:
            if (KeyCommand(message.WParam)) {
                message.Result = 0;
                return;
            }
            break;
        case WM_SIZE:
            // The base class handles the new size first, so FitAnimator reads the client area
            // afterwards.
            TForm::WndProc(message);
            FitAnimator();
            return;
        case WM_CONTEXTMENU: {
            // From the keyboard (the menu key, Shift+F10) the menu opens in the window.
            POINT p{MessageX(message.LParam), MessageY(message.LParam)};
            // An LPARAM of -1 means the keyboard asked for the menu and there is no mouse
            // position, so a point just inside the client area is converted to screen coordinates.
            if (message.LParam == -1) {
                p = POINT{Margin, Margin};
                ClientToScreen(Handle(), &p);
            }
            ShowMenu(p.x, p.y);
            message.Result = 0;
            return;
        }
        default:
            break;
        }
        TForm::WndProc(message);
    }

private:
    // The client area at exactly (x, y) on the screen and w x h, whatever the frame takes.
    void PlaceClient(bool at, int x, int y, int w, int h) {
        RECT window, client;
        GetWindowRect(Handle(), &window);
        GetClientRect(Handle(), &client);
        POINT origin{0, 0};
        ClientToScreen(Handle(), &origin);
        // A client rectangle starts at 0,0, so its right and bottom are its width and height, and
        // the difference from the window's size is what the borders and caption take.
        const int frameW = (window.right - window.left) - client.right;
        const int frameH = (window.bottom - window.top) - client.bottom;
        // If the client area begins 8 pixels right of the window's edge, asking for x = 100 puts
        // the window at 92. Without --at, the window stays where it was first placed.
        const int left = at ? x - (origin.x - window.left) : window.left;
        const int top = at ? y - (origin.y - window.top) : window.top;
        SetBounds(left, top, w + frameW, h + frameH);
    }

    // The null test covers a WM_SIZE that arrives before the constructor has created the animator.
    void FitAnimator() {
        if (animator_)
            animator_->SetBounds(0, 0, ClientWidth(), ClientHeight());
    }

    void MakeChequer() {
        // One 2 x 2-square tile as a pattern brush: the chequer is a single fill, cheap
        // enough to paint under every frame of a transparent picture.
        TScreenDC screen;
        // Made compatible with the screen, not the memory DC: a new memory DC holds a monochrome
        // bitmap, and a bitmap compatible with it would be monochrome too.
        TBitmapHandle tile(CreateCompatibleBitmap(screen.get(), 2 * Square, 2 * Square));
        {
            TMemoryDC dc(screen.get());
            TSelectObject select(dc.get(), tile.get());
            TBrushHandle light(CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF)));
            TBrushHandle dark(CreateSolidBrush(RGB(0xCC, 0xCC, 0xCC)));
            const RECT all{0, 0, 2 * Square, 2 * Square};
            FillRect(dc.get(), &all, light.get());
            // On a 16 x 16 tile the dark squares are the top right and bottom left, so repeated
            // tiles join into an unbroken chequer.
            const RECT a{Square, 0, 2 * Square, Square};
            const RECT b{0, Square, Square, 2 * Square};
            FillRect(dc.get(), &a, dark.get());
            FillRect(dc.get(), &b, dark.get());
        }
        // The inner block has ended, so the tile is no longer selected into a DC when the brush is
        // made from it. The brush does not need the bitmap afterwards.
        chequer_.reset(CreatePatternBrush(tile.get()));
    }

    void PaintChequer() {
        HDC dc = Canvas().Handle();
        const RECT r{0, 0, ClientWidth(), ClientHeight()};
        if (chequer_)
            FillRect(dc, &r, chequer_.get());
    }

    // Builds, for example, "tree.gif - frame 3/8 (100 ms) - Center, Transparent, Loop" for index 2
    // of 8. The delay is left out for a single-frame picture, and Stretch hides the Center setting
    // when both are on.
    void UpdateTitle() {
        const TGIFImage& image = animator_->Image();
        const int index = animator_->FrameIndex();
        std::string title = name_ + " - frame " + std::to_string(index + 1) + "/" +
                            std::to_string(image.FrameCount());
        if (index >= 0 && index < image.FrameCount() && image.FrameCount() > 1)
            title += " (" + std::to_string(animator_->FrameInterval()) + " ms)";
        title += " - ";
        title += animator_->Stretch() ? "Stretch" : animator_->Center() ? "Center" : "Corner";
        title += animator_->Transparent() ? ", Transparent" : ", Opaque";
        title += animator_->Loop() ? ", Loop" : ", Once";
        if (!animator_->Animate())
            title += " - paused";
        // This runs on every frame change, so the caption is set only when its text differs.
        if (title != Caption())
            SetCaption(title);
    }

    // Pauses first so that playback does not move on from the chosen frame.
    void Step(int delta) {
        animator_->SetAnimate(false);
        const int count = animator_->Image().FrameCount();
        // Wraps both ways. With 8 frames, going back from 0 gives -1 % 8 = -1, then -1 + 8 = 7;
        // going on from 7 gives 0. The added count is needed because C++ keeps the sign of a
        // negative remainder.
        animator_->SetFrameIndex(((animator_->FrameIndex() + delta) % count + count) % count);
        animator_->Repaint();
        UpdateTitle();
    }

    // The one place where commands act. Closing and unknown values return early and skip the title
    // update.
    void Run(UINT command) {
        switch (command) {
        case cmdStretch:
            animator_->SetStretch(!animator_->Stretch());
            break;
        case cmdCenter:
            animator_->SetCenter(!animator_->Center());
            break;
        case cmdTransparent:
            animator_->SetTransparent(!animator_->Transparent());
            break;
        case cmdLoop:
            animator_->SetLoop(!animator_->Loop());
            break;
        case cmdPlay:
            animator_->SetAnimate(!animator_->Animate());
            break;
        case cmdNext:
            Step(1);
            break;
        case cmdPrevious:
            Step(-1);
            break;
        case cmdFirst:
            animator_->SetAnimate(false);
            animator_->SetFrameIndex(0);
            animator_->Repaint();
            break;
        case cmdClose:
            Close();
            return;
        default:
            return;
        }
        UpdateTitle();
    }

    // Returns true when the key was used, which keeps WndProc from passing it on. Letter key codes
    // equal the capital letters, so Shift and Caps Lock make no difference.
    bool KeyCommand(WPARAM key) {
        switch (key) {
        case 'S':
            Run(cmdStretch);
            return true;
        case 'C':
            Run(cmdCenter);
            return true;
        case 'T':
            Run(cmdTransparent);
            return true;
        case 'L':
            Run(cmdLoop);
            return true;
        case VK_SPACE:
            Run(cmdPlay);
            return true;
        case VK_RIGHT:
            Run(cmdNext);
            return true;
        case VK_LEFT:
            Run(cmdPrevious);
            return true;
        case VK_HOME:
            Run(cmdFirst);
            return true;
        case VK_ESCAPE:
            Run(cmdClose);
            return true;
        default:
            return false;
        }
    }

    // Takes screen coordinates. The menu is built afresh each time, so its ticks and the Pause or
    // Play label match the animator's state. The key names after the tabs are only text;
    // KeyCommand does the work.
    void ShowMenu(int x, int y) {
        TMenuHandle menu(CreatePopupMenu());
        if (!menu)
            return;
        auto item = [&](UINT id, const wchar_t* text, bool checked) {
            AppendMenuW(menu.get(), MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), id, text);
        };
        item(cmdStretch, L"&Stretch\tS", animator_->Stretch());
        item(cmdCenter, L"&Center\tC", animator_->Center());
        item(cmdTransparent, L"&Transparent\tT", animator_->Transparent());
        item(cmdLoop, L"&Loop\tL", animator_->Loop());
        AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        item(cmdPlay, animator_->Animate() ? L"&Pause\tSpace" : L"&Play\tSpace", false);
        item(cmdPrevious, L"P&revious frame\tLeft", false);
        item(cmdNext, L"&Next frame\tRight", false);
        item(cmdFirst, L"&First frame\tHome", false);
        AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        item(cmdClose, L"Cl&ose\tEsc", false);
        // The window must be in front for the menu to close when the user clicks elsewhere.
        SetForegroundWindow(Handle());
        // TPM_RETURNCMD makes the call wait and return the chosen id instead of sending
        // WM_COMMAND.
        const UINT command = static_cast<UINT>(TrackPopupMenu(
            menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, Handle(), nullptr));
        Run(command);
    }

    std::string name_;
    TBrushHandle chequer_;
    TPwGIFAnimator* animator_ = nullptr; // owned by this form
};

// The extra %c detects trailing text: "10,20" converts two items and passes, "10,20x" converts
// three and "10" only one, so both fail. Negative coordinates are accepted.
bool ParseAt(const std::string& text, int& x, int& y) {
    char tail = 0;
    return std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &tail) == 2;
}

// Flags and the file may come in any order. An unknown flag, a second file name, or --at without a
// valid pair falls through to the final else and fails.
bool ParseArgs(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--paused")
            o.paused = true;
        else if (a == "--stretch")
            o.stretch = true;
        else if (a == "--corner")
            o.center = false;
        else if (a == "--opaque")
            o.transparent = false;
        else if (a == "--once")
            o.loop = false;
        else if (a == "--at" && i + 1 < args.size() && ParseAt(args[i + 1], o.x, o.y)) {
            o.at = true;
            // Skips the coordinates, which would otherwise be read as the file name or a flag.
            ++i;
        } else if (!a.empty() && a[0] != '-' && o.file.empty())
            o.file = a;
        else
            return false;
    }
    return !o.file.empty();
}

// Reads the wide command line and converts it to UTF-8, so file names outside the ANSI code page
// survive. Entry 0, the program, is skipped; if splitting fails the list is empty and main shows
// the usage.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int k = 1; k < count; ++k)
            args.push_back(WideToUtf8(wide[k]));
        // CommandLineToArgvW returns the pointers and strings in one block, so a single LocalFree
        // releases them all.
        LocalFree(wide);
    }
    return args;
}

// Writes to stderr and also opens a message box, which waits for the user, so the text is seen
// even without a console.
void Complain(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
    MessageBoxW(nullptr, Utf8ToWide(text).c_str(), L"gifplay", MB_OK | MB_ICONERROR);
}

} // namespace

// Exit status: 2 for bad arguments, 1 when the form cannot be built, 0 after a normal run.
int main() {
    Options options;
    if (!ParseArgs(Arguments(), options)) {
        Complain(Usage);
        return 2;
    }
    TApplication& app = Application();
    app.SetTitle("gifplay");
    std::unique_ptr<TPlayerForm> form;
    try {
        form = std::make_unique<TPlayerForm>(options);
    } catch (const std::exception& e) {
        Complain(e.what());
        return 1;
    }
    app.SetMainForm(form.get());
    app.Run();
    // The application is told to forget the form before the form is destroyed, so it is not left
    // with a dangling pointer.
    app.SetMainForm(nullptr);
    form.reset();
    return 0;
}
