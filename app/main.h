// The tree window: one borderless, shaped, alpha-blended window that shows one animated
// tree on the desktop, its skins, its outline, its countdown tooltip and its show and close
// events.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SkinSizes.h"
#include "control/GIFCtrl.h"
#include "vcl/Bitmap.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"

namespace vcl {
class TPopupMenu;
class TMenuItem;
} // namespace vcl
class TTreeRest;
class TOwnPicture;

// The transparency steps 0..9 of the menu: step N shows the tree at 100 - 10 x N % opacity.
inline constexpr int StepCount = 10;

class TfrmMain : public vcl::TForm {
public:
    // The window's built state, before the show event applies the settings.
    static constexpr int BuiltClientWidth = 1018;
    static constexpr int BuiltClientHeight = 913;
    static constexpr std::uint8_t BuiltAlpha = 225;
    static constexpr std::uint32_t CountdownInterval = 65555;

    // Builds the window from its stored description: every component, the skins' images
    // and masks, the window handle (hidden) and the running countdown timer.
    explicit TfrmMain(vcl::TComponent* owner);
    ~TfrmMain() override;
    const char* ClassName() const override { return "TfrmMain"; }

    // ---- components, as the stored description names them ----
    TPwGIFAnimator* Gif1 = nullptr;
    TPwGIFAnimator* Gif2 = nullptr;
    TPwGIFAnimator* Gif3 = nullptr;
    TPwGIFAnimator* Gif4 = nullptr;
    TPwGIFAnimator* Gif5 = nullptr;
    TPwGIFAnimator* Gif6 = nullptr;
    TPwGIFAnimator* Gif7 = nullptr;
    TPwGIFAnimator* Gif8 = nullptr;
    vcl::TImage* Bmp1 = nullptr;
    vcl::TImage* Bmp2 = nullptr;
    vcl::TImage* Bmp3 = nullptr;
    vcl::TImage* Bmp4 = nullptr;
    vcl::TImage* Bmp5 = nullptr;
    vcl::TImage* Bmp6 = nullptr;
    vcl::TImage* Bmp7 = nullptr;
    vcl::TImage* Bmp8 = nullptr;
    vcl::TTimer* Timer = nullptr;
    vcl::TPopupMenu* PopupMenu = nullptr;
    // The context menu's items, in display order.
    vcl::TMenuItem* pmiAbout = nullptr;
    vcl::TMenuItem* pmiDownload = nullptr;
    vcl::TMenuItem* Software1 = nullptr;
    vcl::TMenuItem* N3 = nullptr;
    vcl::TMenuItem* pmiTockmere = nullptr;
    vcl::TMenuItem* pmiTockmereInfo = nullptr;
    vcl::TMenuItem* pmiSkins = nullptr;
    vcl::TMenuItem* pmiSkin1 = nullptr;
    vcl::TMenuItem* pmiSkin2 = nullptr;
    vcl::TMenuItem* pmiSkin3 = nullptr;
    vcl::TMenuItem* pmiSkin4 = nullptr;
    vcl::TMenuItem* pmiSkin5 = nullptr;
    vcl::TMenuItem* pmiSkin6 = nullptr;
    vcl::TMenuItem* pmiSkin7 = nullptr;
    vcl::TMenuItem* pmiSkin8 = nullptr;
    vcl::TMenuItem* N4 = nullptr;
    vcl::TMenuItem* pmiOwnPicture = nullptr;
    vcl::TMenuItem* N1 = nullptr;
    vcl::TMenuItem* ransparent1 = nullptr;
    vcl::TMenuItem* pmi0 = nullptr;
    vcl::TMenuItem* pmi10 = nullptr;
    vcl::TMenuItem* pmi20 = nullptr;
    vcl::TMenuItem* pmi30 = nullptr;
    vcl::TMenuItem* pmi40 = nullptr;
    vcl::TMenuItem* pmi50 = nullptr;
    vcl::TMenuItem* pmi60 = nullptr;
    vcl::TMenuItem* pmi70 = nullptr;
    vcl::TMenuItem* pmi80 = nullptr;
    vcl::TMenuItem* pmi90 = nullptr;
    vcl::TMenuItem* pmiOnTop = nullptr;
    vcl::TMenuItem* pmiFullScreen = nullptr;
    vcl::TMenuItem* pmiStartUp = nullptr;
    vcl::TMenuItem* pmiAdd = nullptr;
    vcl::TMenuItem* N2 = nullptr;
    vcl::TMenuItem* pmiExit = nullptr;

    // Skin N's animator and mask image (N in 1..8).
    TPwGIFAnimator* Animator(int skin) const;
    vcl::TImage* MaskImage(int skin) const;
    // Skin N's menu item (1..8) and transparency step N's item (0..9).
    vcl::TMenuItem* SkinItem(int skin) const;
    vcl::TMenuItem* TransparencyItem(int step) const;

    // ---- event handlers ----
    void TimerTimer(vcl::TObject* sender);
    void FormShow(vcl::TObject* sender);
    void FormCloseQuery(vcl::TObject* sender, bool& canClose);
    void Gif8MouseDown(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift,
                       int x, int y);
    void pmiAboutClick(vcl::TObject* sender);
    void pmiTockmereClick(vcl::TObject* sender);
    void pmiTockmereInfoClick(vcl::TObject* sender);
    void pmiSkin1Click(vcl::TObject* sender);
    void pmiSkin2Click(vcl::TObject* sender);
    void pmiSkin3Click(vcl::TObject* sender);
    void pmiSkin4Click(vcl::TObject* sender);
    void pmiSkin5Click(vcl::TObject* sender);
    void pmiSkin6Click(vcl::TObject* sender);
    void pmiSkin7Click(vcl::TObject* sender);
    void pmiSkin8Click(vcl::TObject* sender);
    // Asks for a GIF file with the system's file dialog and shows it in place of the skin.
    void pmiOwnPictureClick(vcl::TObject* sender);
    void pmi0Click(vcl::TObject* sender);
    void pmi10Click(vcl::TObject* sender);
    void pmi20Click(vcl::TObject* sender);
    void pmi30Click(vcl::TObject* sender);
    void pmi40Click(vcl::TObject* sender);
    void pmi50Click(vcl::TObject* sender);
    void pmi60Click(vcl::TObject* sender);
    void pmi70Click(vcl::TObject* sender);
    void pmi80Click(vcl::TObject* sender);
    void pmi90Click(vcl::TObject* sender);
    void pmiOnTopClick(vcl::TObject* sender);
    void pmiFullScreenClick(vcl::TObject* sender);
    void pmiAddClick(vcl::TObject* sender);
    void pmiExitClick(vcl::TObject* sender);

    // Hides and stops every animator, then shows skin n (1..8) with its size and outline,
    // both at the scale of the monitor where the tree stands. The top-left corner stays,
    // except with keepOnWorkArea (a skin chosen from the menu): then a tree that would cross
    // the right or bottom edge of its monitor's work area moves left or up just enough,
    // never past the left or top edge.
    static constexpr bool KeepOnWorkArea = true;
    void SetSkin(int n, bool keepOnWorkArea = false);
    // Reads the stored record, names the values it cannot read in one box, places the
    // window, registers the start-up entry on the first run and applies the settings:
    // switches, transparency, stay-on-top, skin and own picture.
    void LoadSettings();
    // Writes the settings from the menu's check marks and the window's position.
    void SaveSettings();
    // The animation rests: hidden for a full-screen program, the session locked or
    // disconnected, or the display off.
    bool Resting() const;
    // Loads the GIF file at path off the window's thread and then shows it in place of the
    // skin; a file it cannot show is named in a box, and the tree keeps what it showed.
    void ShowOwnPicture(const std::wstring& path);
    // The own picture is shown (then no skin is).
    bool OwnPictureShown() const;
    // The animator on show: the own picture's or the shown skin's; null when none is.
    TPwGIFAnimator* ShownAnimator() const;

protected:
    void CreateParams(vcl::TCreateParams& params) override;
    // WM_DPICHANGED: the shown skin takes the new scale at the corner the system gives.
    void WndProc(vcl::TMessage& message) override;

private:
    // LoadSettings' steps, in its order (Settings.cpp).
    struct TStoredSettings;
    static TStoredSettings ReadStoredSettings();
    // The first unreadable value's message in an error box, naming the others.
    void ReportUnreadableSettings(const TStoredSettings& stored);
    // At the stored place, the first-run place or a random one; true for the first run.
    bool PlaceWindow(const TStoredSettings& stored);
    // Writes the start-up entry on the first run; the StartUp item shows whether one is there.
    void RegisterStartUp(bool firstRun);
    void ApplySettings(const TStoredSettings& stored);

    friend struct TfrmMainDescription;
    friend class TTreeRest;
    // Once the window shows: the full-screen watch and the rest begin.
    void StartRest();
    // Each frame shown: the full-screen watch may look at the shell's state.
    void FrameShown();
    std::unique_ptr<TTreeRest> rest_;
    friend class TOwnPicture;
    // The skin whose animator is visible; 0 when none is.
    int ShownSkin() const;
    // Skin n's animator at the window's corner with the size (width, height).
    void FitAnimator(int n, SIZE size);
    // The window's size and corner, its old pixels discarded.
    void ResizeForSkin(SIZE size, POINT corner);
    // The corner that keeps a tree of size inside its monitor's work area (see SetSkin).
    POINT CornerOnWorkArea(SIZE size);
    // Cuts the window to skin n's outline stretched to size.
    void ShapeToSkin(int n, SIZE size);
    // Runs step's click handler (pmi0Click ... pmi90Click).
    void TransparencyClick(int step, vcl::TObject* sender);
    void OpenMakerPage();
    // A close request (WM_CLOSE, Exit): what holds it back ends first, then the window
    // closes (Closing.cpp).
    void CloseWhenFree();
    // Ends the open menu, the system's move loop and a button drag. True while the menu or
    // the move loop still has to unwind: each ends once its own loop sees the request.
    bool EndBusyLoops();
    // The menu's or the move loop's end: a close that waited for it goes ahead.
    void BusyLoopEnded();
    // WM_QUERYENDSESSION (ends false) and WM_ENDSESSION (ends: the session does end): the
    // settings saved if they can be, with no box, and the program gone at the end.
    void SessionEnding(bool ends);
    // The right and middle buttons drag without the system's move loop, which ends on the
    // left button's release only: the tree follows the pointer until that button is up
    // (ButtonDrag.cpp).
    void StartButtonDrag(vcl::TMouseButton button);
    // A message seen while a button drag runs: moves of the pointer move the tree, the
    // button's release or a lost capture end the drag. The message goes on as usual.
    void ButtonDragMessage(const vcl::TMessage& message);
    void EndButtonDrag();
    // The tree where the pointer's travel since the press puts it, once past the system's
    // drag threshold.
    void FollowPointer(POINT pointer);

    // Between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE: the system's move loop is running.
    bool inMoveLoop_ = false;
    // Between WM_ENTERMENULOOP and WM_EXITMENULOOP: the context menu is open.
    bool inMenuLoop_ = false;
    // A close asked for while the menu or the move loop was open, to run once it has gone.
    bool closePending_ = false;
    // A right-button press started a drag from this place: its release opens the menu only
    // when the tree did not move.
    bool rightDrag_ = false;
    POINT rightDragFrom_{};
    // The person's own picture: its animator, outline, loading and stored path.
    std::unique_ptr<TOwnPicture> ownPicture_;
    struct TButtonDrag {
        bool active = false;
        UINT releaseMessage = 0; // WM_RBUTTONUP or WM_MBUTTONUP
        WPARAM heldFlag = 0;     // MK_RBUTTON or MK_MBUTTON
        bool moving = false;     // past the drag threshold
        POINT pointerFrom{};
        POINT treeFrom{};
    } buttonDrag_;
};

// The one tree window, filled in by the program entry. The program's design has the
// transparency and drag handlers and the placement reach the window through it, not `this`.
extern TfrmMain* frmMain;

// The region of every pixel of the bitmap that is not pure white (0xFFFFFF), in the
// bitmap's coordinates. Reads the pixels once and builds the region in one call.
vcl::TRegionHandle BitmapToRegion(vcl::TBitmap& bitmap);

// The region of the mask stretched to width x height, pixel for pixel as the animator
// stretches its picture to that size (no smoothing), so that outline and picture agree at
// every scale. At the mask's own size it is BitmapToRegion(mask).
vcl::TRegionHandle StretchedMaskRegion(vcl::TBitmap& mask, int width, int height);

// ---- display scaling ----
// Every size of the tree window is designed at this many dots per inch.
inline constexpr int DesignDpi = 96;
// A design length at dpi: length x dpi / 96, rounded to the nearest whole pixel.
int ScaledLength(int length, int dpi);
// The dpi the tree window reads for the monitor under an area. Tests replace it; an empty
// function restores the system's answer.
using TDpiSource = std::function<int(const RECT& area)>;
void SetDpiSource(TDpiSource source);

// The local date and time the countdown reads; tests replace it. An empty function
// restores the system clock.
using TLocalClock = std::function<SYSTEMTIME()>;
void SetLocalClock(TLocalClock clock);

// ---- a person's own picture ----
// A picture is refused when its canvas or a frame is wider or taller than this...
inline constexpr int OwnPictureMaxSide = 4096;
// ...or when its frames and its composed picture, at 4 bytes a pixel, would need more than
// this (a canvas of 1024 x 1024 and 63 frames of its size, or 2048 x 2048 and 15).
inline constexpr std::int64_t OwnPictureBytesPerPixel = 4;
inline constexpr std::int64_t OwnPictureMaxBytes = std::int64_t{256} << 20;
// Why a file cannot be shown, in words for the person who chose it.
class EPictureRefused : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};
// Refuses (EPictureRefused) a picture whose frames would need too much memory, from the
// sizes it declares: before anything is decoded.
void CheckPictureSize(const TGIFImage& image);
// The outline of an own picture: 1 for every pixel of its logical screen (rows top-down)
// that some frame, composed as the animator composes it, shows; 0 where every frame leaves
// it out. All 1 when the animator leaves nothing out (no key colour in frame 0). Decodes
// every frame. Empty when cancel becomes true on the way. steady receives whether every
// composed frame shows the whole outline (no frame leaves a hole in it), so that the picture
// may be drawn without leaving its key colour out.
std::vector<std::uint8_t>
PictureOutline(TGIFImage& image, const std::atomic<bool>* cancel = nullptr, bool* steady = nullptr);
