// The tree window's stored description: every component with the settings that differ
// from its defaults, in stored order, and the reader that applies it while the components
// are in their loading state. The skins' GIF data and mask bitmaps are resources of the
// executable (see pinewhisk.rc).
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "app/main.h"
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

using namespace vcl;

namespace {

struct TStoredAnimator {
    const char* Name;
    int Left, Top, Width, Height;
    const wchar_t* ImageData; // resource holding Image.Data: 32-bit length, GIF stream
    bool StoresTransparent;   // Transparent False stored; the others keep the default True
};

struct TStoredImage {
    const char* Name;
    int Left, Top, Width, Height;
    const wchar_t* Bitmap; // resource holding Picture.Data: a BMP file image
};

// Design positions only: SetSkin moves the animator it shows to the window's corner.
constexpr std::array<TStoredAnimator, SkinCount> kAnimators{{
    {"Gif1", 8, 8, 89, 162, L"GIF1", true},
    {"Gif2", 104, 8, 150, 200, L"GIF2", true},
    {"Gif3", 264, 8, 180, 200, L"GIF3", true},
    {"Gif4", 452, 8, 150, 200, L"GIF4", true},
    {"Gif5", 612, 8, 190, 225, L"GIF5", true},
    {"Gif6", 8, 240, 342, 211, L"GIF6", false},
    {"Gif7", 360, 240, 217, 281, L"GIF7", true},
    {"Gif8", 588, 240, 320, 240, L"GIF8", true},
}};

constexpr std::array<TStoredImage, SkinCount> kMasks{{
    {"Bmp1", 8, 530, 89, 162, L"MASK1"},
    {"Bmp2", 104, 530, 150, 200, L"MASK2"},
    {"Bmp3", 264, 530, 180, 200, L"MASK3"},
    {"Bmp4", 452, 530, 150, 200, L"MASK4"},
    {"Bmp5", 612, 530, 190, 225, L"MASK5"},
    {"Bmp6", 8, 700, 342, 211, L"MASK6"},
    {"Bmp7", 360, 630, 217, 281, L"MASK7"},
    {"Bmp8", 588, 670, 320, 240, L"MASK8"},
}};

// A resource of the running executable, as a stream over its bytes.
TMemoryStream ResourceStream(const wchar_t* name) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, name, MAKEINTRESOURCEW(10)); // RT_RCDATA
    HGLOBAL data = info ? LoadResource(module, info) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    const DWORD size = info ? SizeofResource(module, info) : 0;
    if (!bytes || size == 0)
        throw EResNotFound(Format("Resource %s not found", WideToUtf8(name).c_str()));
    TMemoryStream stream;
    stream.WriteBuffer(bytes, size);
    stream.SetPosition(0);
    return stream;
}

} // namespace

// Reads the description into a window whose components exist and are loading.
struct TfrmMainDescription {
    static void Apply(TfrmMain& form) {
        // The form's own settings.
        form.SetBorderStyle(TFormBorderStyle::bsNone);
        form.SetCaption("Hollinwick");
        form.SetClientHeight(TfrmMain::BuiltClientHeight);
        form.SetClientWidth(TfrmMain::BuiltClientWidth);
        form.SetColor(clBtnFace);
        form.SetAlphaBlend(true);
        form.SetAlphaBlendValue(TfrmMain::BuiltAlpha);
        form.SetPosition(TPosition::poDefault);
        form.OnCloseQuery = [&form](TObject* s, bool& canClose) {
            form.FormCloseQuery(s, canClose);
        };
        form.OnShow = [&form](TObject* s) { form.FormShow(s); };

        for (int i = 0; i < SkinCount; ++i) {
            const TStoredAnimator& d = kAnimators[static_cast<std::size_t>(i)];
            TPwGIFAnimator& gif = *form.Animator(i + 1);
            gif.SetName(d.Name);
            gif.SetParent(&form);
            gif.SetBounds(d.Left, d.Top, d.Width, d.Height);
            TMemoryStream data = ResourceStream(d.ImageData);
            gif.Image().ReadData(data);
            gif.SetParentShowHint(false);
            gif.SetShowHint(true);
            gif.SetStretch(true);
            if (d.StoresTransparent)
                gif.SetTransparent(false);
            gif.SetVisible(false);
            gif.OnMouseDown = [&form](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
                form.Gif8MouseDown(s, b, sh, x, y);
            };
        }
        for (int i = 0; i < SkinCount; ++i) {
            const TStoredImage& d = kMasks[static_cast<std::size_t>(i)];
            TImage& image = *form.MaskImage(i + 1);
            image.SetName(d.Name);
            image.SetParent(&form);
            image.SetBounds(d.Left, d.Top, d.Width, d.Height);
            image.SetAutoSize(true);
            TMemoryStream bitmap = ResourceStream(d.Bitmap);
            image.Picture().Bitmap().LoadFromStream(bitmap);
            image.SetVisible(false);
        }
        form.Timer->SetName("Timer");
        form.Timer->SetInterval(TfrmMain::CountdownInterval);
        form.Timer->SetOnTimer([&form](TObject* s) { form.TimerTimer(s); });
    }
};

void LoadTreeWindowDescription(TfrmMain& form) {
    form.BeginLoading();
    struct EndLoading {
        TfrmMain& form;
        ~EndLoading() { form.EndLoading(); }
    } end{form};
    TfrmMainDescription::Apply(form);
}
