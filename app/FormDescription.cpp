// The tree window's stored description: every component with the settings that differ
// from its defaults, in stored order, and the reader that applies it while the components
// are in their loading state. The skins' GIF data and mask bitmaps are resources of the
// executable (see pinewhisk.rc.in).
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "app/main.h"
#include "app/internal.h"
#include "vcl/Classes.h"
#include "vcl/Menus.h"
#include "vcl/ScopeExit.h"
#include "vcl/SysUtils.h"

using namespace vcl;

namespace {

// Each animator and mask image takes its skin's size (SkinCatalogue); the rows hold the
// rest of what is stored for it.
struct TStoredAnimator {
    const char* Name;
    int Left, Top;
    const wchar_t* ImageData; // resource holding Image.Data: 32-bit length, GIF stream
    bool Transparent;         // only skin 6 keeps the default, True; the others store False
};

struct TStoredImage {
    const char* Name;
    int Left, Top;
    const wchar_t* Bitmap; // resource holding Picture.Data: a BMP file image
};

// Design positions only: SetSkin moves the animator it shows to the window's corner.
constexpr std::array<TStoredAnimator, SkinCount> kAnimators{{
    {"Gif1", 8, 8, L"GIF1", false},
    {"Gif2", 104, 8, L"GIF2", false},
    {"Gif3", 264, 8, L"GIF3", false},
    {"Gif4", 452, 8, L"GIF4", false},
    {"Gif5", 612, 8, L"GIF5", false},
    {"Gif6", 8, 240, L"GIF6", true},
    {"Gif7", 360, 240, L"GIF7", false},
    {"Gif8", 588, 240, L"GIF8", false},
}};

constexpr std::array<TStoredImage, SkinCount> kMasks{{
    {"Bmp1", 8, 530, L"MASK1"},
    {"Bmp2", 104, 530, L"MASK2"},
    {"Bmp3", 264, 530, L"MASK3"},
    {"Bmp4", 452, 530, L"MASK4"},
    {"Bmp5", 612, 530, L"MASK5"},
    {"Bmp6", 8, 700, L"MASK6"},
    {"Bmp7", 360, 630, L"MASK7"},
    {"Bmp8", 588, 670, L"MASK8"},
}};

// The context menu, in display order; level 1 items belong to the level 0 item above them.
struct TStoredMenuItem {
    using TClick = void (TfrmMain::*)(TObject*);
    TMenuItem* TfrmMain::*Field;
    int Level;
    const char* Name;
    const char* Caption;
    bool Default = false;
    bool Disabled = false;
    bool Radio = false;   // radio item of group 1
    bool Auto = false;    // auto-check
    bool Checked = false; // checked at start
    TClick OnClick = nullptr;
};

// A skin's item: the skins are one radio group under "Skins".
constexpr TStoredMenuItem SkinItem(TMenuItem* TfrmMain::*field, const char* name,
                                   const char* caption, TStoredMenuItem::TClick onClick) {
    return {.Field = field,
            .Level = 1,
            .Name = name,
            .Caption = caption,
            .Radio = true,
            .OnClick = onClick};
}

// A transparency step's item: the steps are the same radio group under "Transparent", each
// checking itself when chosen.
constexpr TStoredMenuItem StepItem(TMenuItem* TfrmMain::*field, const char* name,
                                   const char* caption, TStoredMenuItem::TClick onClick) {
    TStoredMenuItem item = SkinItem(field, name, caption, onClick);
    item.Auto = true;
    return item;
}

constexpr TStoredMenuItem CheckedAtStart(TStoredMenuItem item) {
    item.Checked = true;
    return item;
}

constexpr TStoredMenuItem kMenu[] = {
    {.Field = &TfrmMain::pmiAbout,
     .Level = 0,
     .Name = "pmiAbout",
     .Caption = "About...",
     .Default = true,
     .OnClick = &TfrmMain::pmiAboutClick},
    {.Field = &TfrmMain::pmiDownload, .Level = 0, .Name = "pmiDownload", .Caption = "Download"},
    {.Field = &TfrmMain::Software1,
     .Level = 1,
     .Name = "Software1",
     .Caption = "                      >>> Software <<<",
     .Disabled = true},
    {.Field = &TfrmMain::N3, .Level = 1, .Name = "N3", .Caption = "-"},
    {.Field = &TfrmMain::pmiTockmere,
     .Level = 1,
     .Name = "pmiTockmere",
     .Caption = "Tockmere",
     .OnClick = &TfrmMain::pmiTockmereClick},
    {.Field = &TfrmMain::pmiTockmereInfo,
     .Level = 1,
     .Name = "pmiTockmereInfo",
     .Caption = "Tockmere - a quiet little clock for your desktop",
     .OnClick = &TfrmMain::pmiTockmereInfoClick},
    {.Field = &TfrmMain::pmiSkins, .Level = 0, .Name = "pmiSkins", .Caption = "Skins"},
    CheckedAtStart(
        SkinItem(&TfrmMain::pmiSkin1, "pmiSkin1", "Christmas Tree 1", &TfrmMain::pmiSkin1Click)),
    SkinItem(&TfrmMain::pmiSkin2, "pmiSkin2", "Christmas Tree 2", &TfrmMain::pmiSkin2Click),
    SkinItem(&TfrmMain::pmiSkin3, "pmiSkin3", "Christmas Tree 3", &TfrmMain::pmiSkin3Click),
    SkinItem(&TfrmMain::pmiSkin4, "pmiSkin4", "Christmas Tree 4", &TfrmMain::pmiSkin4Click),
    SkinItem(&TfrmMain::pmiSkin5, "pmiSkin5", "Christmas Tree 5", &TfrmMain::pmiSkin5Click),
    SkinItem(&TfrmMain::pmiSkin6, "pmiSkin6", "Christmas Tree 6", &TfrmMain::pmiSkin6Click),
    SkinItem(&TfrmMain::pmiSkin7, "pmiSkin7", "Christmas Tree 7", &TfrmMain::pmiSkin7Click),
    SkinItem(&TfrmMain::pmiSkin8, "pmiSkin8", "Christmas Tree 8", &TfrmMain::pmiSkin8Click),
    {.Field = &TfrmMain::N4, .Level = 1, .Name = "N4", .Caption = "-"},
    // In the skins' radio group: the picture shown is checked in place of a skin.
    SkinItem(&TfrmMain::pmiOwnPicture, "pmiOwnPicture", "Your own picture\xE2\x80\xA6",
             &TfrmMain::pmiOwnPictureClick),
    {.Field = &TfrmMain::N1, .Level = 0, .Name = "N1", .Caption = "-"},
    {.Field = &TfrmMain::ransparent1, .Level = 0, .Name = "ransparent1", .Caption = "Transparent"},
    StepItem(&TfrmMain::pmi0, "pmi0", "0%", &TfrmMain::pmi0Click),
    CheckedAtStart(StepItem(&TfrmMain::pmi10, "pmi10", "10%", &TfrmMain::pmi10Click)),
    StepItem(&TfrmMain::pmi20, "pmi20", "20%", &TfrmMain::pmi20Click),
    StepItem(&TfrmMain::pmi30, "pmi30", "30%", &TfrmMain::pmi30Click),
    StepItem(&TfrmMain::pmi40, "pmi40", "40%", &TfrmMain::pmi40Click),
    StepItem(&TfrmMain::pmi50, "pmi50", "50%", &TfrmMain::pmi50Click),
    StepItem(&TfrmMain::pmi60, "pmi60", "60%", &TfrmMain::pmi60Click),
    StepItem(&TfrmMain::pmi70, "pmi70", "70%", &TfrmMain::pmi70Click),
    StepItem(&TfrmMain::pmi80, "pmi80", "80%", &TfrmMain::pmi80Click),
    StepItem(&TfrmMain::pmi90, "pmi90", "90%", &TfrmMain::pmi90Click),
    {.Field = &TfrmMain::pmiOnTop,
     .Level = 0,
     .Name = "pmiOnTop",
     .Caption = "OnTop",
     .Auto = true,
     .Checked = true,
     .OnClick = &TfrmMain::pmiOnTopClick},
    {.Field = &TfrmMain::pmiFullScreen,
     .Level = 0,
     .Name = "pmiFullScreen",
     .Caption = "Hide for full-screen programs",
     .Auto = true,
     .Checked = true,
     .OnClick = &TfrmMain::pmiFullScreenClick},
    {.Field = &TfrmMain::pmiStartUp,
     .Level = 0,
     .Name = "pmiStartUp",
     .Caption = "StartUp",
     .Auto = true,
     .Checked = true},
    {.Field = &TfrmMain::pmiAdd,
     .Level = 0,
     .Name = "pmiAdd",
     .Caption = "Add Xmas tree",
     .OnClick = &TfrmMain::pmiAddClick},
    {.Field = &TfrmMain::N2, .Level = 0, .Name = "N2", .Caption = "-"},
    {.Field = &TfrmMain::pmiExit,
     .Level = 0,
     .Name = "pmiExit",
     .Caption = "Exit",
     .OnClick = &TfrmMain::pmiExitClick},
};

// A resource of the running executable, as a stream over its bytes.
TMemoryStream ResourceStream(const wchar_t* name) {
    HMODULE module = GetModuleHandleW(nullptr);
    // RT_RCDATA by its number: the header's macro follows the build's character set.
    constexpr WORD kRawData = 10;
    HRSRC info = FindResourceW(module, name, MAKEINTRESOURCEW(kRawData));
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

// A skin's GIF file in the form an image control stores its picture: the stream's length
// (32 bits, little-endian), then the stream. The resource holds the file alone; its size is
// the resource's own.
TMemoryStream StoredGifStream(const wchar_t* name) {
    TMemoryStream file = ResourceStream(name);
    const auto size = static_cast<std::uint32_t>(file.Size());
    // Lowest byte first, each cast keeping the low 8 bits: a size of 70000 (0x00011170) is stored
    // as 70 11 01 00.
    const std::uint8_t length[4] = {
        static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
        static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    TMemoryStream stream;
    stream.WriteBuffer(length, sizeof(length));
    // Copies from the start of the file's memory whatever its position, and by the same 32-bit
    // size as the prefix, so length and data agree.
    stream.WriteBuffer(file.Memory(), static_cast<std::int64_t>(size));
    stream.SetPosition(0);
    return stream;
}

} // namespace

// Must run before the description is applied, which uses every item in the table. The form owns
// the menu and its items; the items have no place in the menu until Apply adds them.
void CreateMenuComponents(TfrmMain& form) {
    form.PopupMenu = new TPopupMenu(&form);
    for (const TStoredMenuItem& d : kMenu)
        form.*d.Field = new TMenuItem(&form);
}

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
            gif.SetBounds(d.Left, d.Top, SkinCatalogue[i].Width, SkinCatalogue[i].Height);
            TMemoryStream data = StoredGifStream(d.ImageData);
            gif.Image().ReadData(data);
            gif.SetParentShowHint(false);
            gif.SetShowHint(true);
            gif.SetStretch(true);
            if (d.Transparent != TPwGIFAnimator::DefaultTransparent)
                gif.SetTransparent(d.Transparent);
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
            image.SetBounds(d.Left, d.Top, SkinCatalogue[i].Width, SkinCatalogue[i].Height);
            image.SetAutoSize(true);
            TMemoryStream bitmap = ResourceStream(d.Bitmap);
            image.Picture().Bitmap().LoadFromStream(bitmap);
            image.SetVisible(false);
        }
        form.PopupMenu->SetName("PopupMenu");
        TMenuItem* submenu = nullptr;
        for (const TStoredMenuItem& d : kMenu) {
            TMenuItem* item = form.*d.Field;
            item->SetName(d.Name);
            item->SetCaption(d.Caption);
            if (d.Default)
                item->SetDefault(true);
            if (d.Disabled)
                item->SetEnabled(false);
            if (d.Radio) {
                item->SetRadioItem(true);
                item->SetGroupIndex(1);
            }
            if (d.Auto)
                item->SetAutoCheck(true);
            if (d.Checked)
                item->SetChecked(true);
            if (d.OnClick) {
                auto handler = d.OnClick;
                item->OnClick = [&form, handler](TObject* s) { (form.*handler)(s); };
            }
            if (d.Level == 0) {
                form.PopupMenu->Items()->Add(item);
                submenu = item;
            } else {
                submenu->Add(item);
            }
        }
        // A build that names no home page has no page to open.
        if (HomePage().empty()) {
            form.pmiTockmere->SetEnabled(false);
            form.pmiTockmereInfo->SetEnabled(false);
        }
        for (int i = 1; i <= SkinCount; ++i)
            form.Animator(i)->SetPopupMenu(form.PopupMenu);

        form.Timer->SetName("Timer");
        form.Timer->SetInterval(TfrmMain::CountdownInterval);
        form.Timer->SetOnTimer([&form](TObject* s) { form.TimerTimer(s); });
    }
};

void LoadTreeWindowDescription(TfrmMain& form) {
    form.BeginLoading();
    const TScopeExit end([&form] { form.EndLoading(); });
    TfrmMainDescription::Apply(form);
}
