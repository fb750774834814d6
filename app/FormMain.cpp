// The tree window: construction, window creation, skins and the show and close events.
#include "app/main.h"

#include "vcl/Application.h"
#include "vcl/Menus.h"

using namespace vcl;

TfrmMain* frmMain = nullptr;

const TSkinInfo SkinCatalogue[SkinCount] = {
    {89, 162}, {150, 200}, {180, 200}, {150, 200}, {190, 225}, {342, 211}, {217, 281}, {320, 240},
};

void CreateMenuComponents(TfrmMain& form);
void LoadTreeWindowDescription(TfrmMain& form);

TfrmMain::TfrmMain(TComponent* owner) : TForm(owner) {
    TPwGIFAnimator** gifs[SkinCount] = {&Gif1, &Gif2, &Gif3, &Gif4, &Gif5, &Gif6, &Gif7, &Gif8};
    TImage** masks[SkinCount] = {&Bmp1, &Bmp2, &Bmp3, &Bmp4, &Bmp5, &Bmp6, &Bmp7, &Bmp8};
    for (auto* gif : gifs)
        *gif = new TPwGIFAnimator(this);
    for (auto* mask : masks)
        *mask = new TImage(this);
    CreateMenuComponents(*this);
    Timer = new TTimer(this);
    LoadTreeWindowDescription(*this);
    // The handle exists from the start (hidden): the alpha goes on right after it.
    HandleNeeded();
}

TfrmMain::~TfrmMain() {
    Destroying();
    if (frmMain == this)
        frmMain = nullptr;
}

TPwGIFAnimator* TfrmMain::Animator(int skin) const {
    TPwGIFAnimator* const gifs[SkinCount] = {Gif1, Gif2, Gif3, Gif4, Gif5, Gif6, Gif7, Gif8};
    return skin >= 1 && skin <= SkinCount ? gifs[skin - 1] : nullptr;
}

TImage* TfrmMain::MaskImage(int skin) const {
    TImage* const masks[SkinCount] = {Bmp1, Bmp2, Bmp3, Bmp4, Bmp5, Bmp6, Bmp7, Bmp8};
    return skin >= 1 && skin <= SkinCount ? masks[skin - 1] : nullptr;
}

void TfrmMain::CreateParams(TCreateParams& params) {
    TForm::CreateParams(params);
    params.WindowClass.style |= CS_DROPSHADOW;
}

void TfrmMain::SetSkin(int n) {
    for (int i = 1; i <= SkinCount; ++i)
        Animator(i)->SetVisible(false);
    for (int i = 1; i <= SkinCount; ++i)
        Animator(i)->SetAnimate(false);
    if (n < 1 || n > SkinCount)
        return;
    // The skin items are one radio group: checking one clears the others.
    SkinItem(n)->SetChecked(true);
    TPwGIFAnimator& gif = *Animator(n);
    gif.SetLeft(0);
    gif.SetTop(0);
    SetWidth(gif.Width());
    SetHeight(gif.Height());
    gif.SetVisible(true);
    SetWindowRgn(Handle(), BitmapToRegion(MaskImage(n)->Picture().Bitmap()), TRUE);
    gif.SetAnimate(true);
    gif.SetPopupMenu(PopupMenu);
}

void TfrmMain::FormShow(TObject*) {
    TimerTimer(nullptr);
    LoadSettings();
    ShowWindow(Application().Handle(), SW_HIDE);
    SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(GetDesktopWindow()));
}

void TfrmMain::FormCloseQuery(TObject*, bool& canClose) {
    SaveSettings();
    canClose = true;
}

void TfrmMain::Gif8MouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    // Let the system's move loop drag the window, as if a caption had been grabbed.
    ReleaseCapture();
    frmMain->Perform(WM_SYSCOMMAND, 0xF012, 0);
}
