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
#include "vcl/Menus.h"
#include "vcl/SysUtils.h"

using namespace vcl;

namespace {

// Rebuilds the tree window's design from constant tables and embedded resources. The constructor
// first creates the components, the menu items through CreateMenuComponents, and then calls
// LoadTreeWindowDescription, which applies the tables between BeginLoading and EndLoading. The
// menu table serves both passes: its member pointers say where an item is stored and later where
// it is found. Pictures and masks are read from resources through memory streams, and a missing
// one throws out of the load. No skin is visible afterwards; SetSkin shows one later.
struct TStoredAnimator {
    const char* Name;
    int Left, Top, Width, Height;
    const wchar_t* ImageData; // resource holding Image.Data: 32-bit length, GIF stream
    bool StoresTransparent;   // Transparent False stored; the others keep the default True
};

// A mask is never displayed: ShapeToSkin reads its pixels to cut the window's outline.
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

// Row i belongs to the same skin as row i of kAnimators and has the same width and height; keep
// both tables in step with SkinCatalogue.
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

// The context menu, in display order; level 1 items belong to the level 0 item above them.
struct TStoredMenuItem {
    // The form's field for this item: CreateMenuComponents writes it and Apply reads it back.
    TMenuItem* TfrmMain::*Field;
    int Level;
    const char* Name;
    // A caption of "-" makes a separator line.
    const char* Caption;
    // The flags are given by position, so a row may stop early and take the defaults for the rest,
    // but cannot skip one in the middle.
    bool Default = false;
    bool Disabled = false;
    bool Radio = false;   // radio item of group 1
    bool Auto = false;    // auto-check
    bool Checked = false; // checked at start
    // Null for items without a handler here, such as separators and the headings of submenus.
    void (TfrmMain::*OnClick)(TObject*) = nullptr;
};

// The first row must be level 0, since a level 1 row is added to the last level 0 item seen. Skins
// and transparency steps both use radio group 1 without disturbing each other, because they sit in
// different submenus. A start mark is only a mark: the matching opacity is set separately in
// Apply.
const TStoredMenuItem kMenu[] = {
    {&TfrmMain::pmiAbout, 0, "pmiAbout", "About...", true, false, false, false, false,
     &TfrmMain::pmiAboutClick},
    {&TfrmMain::pmiDownload, 0, "pmiDownload", "Download"},
    {&TfrmMain::Software1, 1, "Software1", "                      >>> Software <<<", false, true},
    {&TfrmMain::N3, 1, "N3", "-"},
    {&TfrmMain::pmiTockmere, 1, "pmiTockmere", "Tockmere", false, false, false, false, false,
     &TfrmMain::pmiTockmereClick},
    {&TfrmMain::pmiTockmereInfo, 1, "pmiTockmereInfo",
     "Tockmere - a quiet little clock for your desktop", false, false, false, false, false,
     &TfrmMain::pmiTockmereInfoClick},
    {&TfrmMain::pmiSkins, 0, "pmiSkins", "Skins"},
    {&TfrmMain::pmiSkin1, 1, "pmiSkin1", "Christmas Tree 1", false, false, true, false, true,
     &TfrmMain::pmiSkin1Click},
    {&TfrmMain::pmiSkin2, 1, "pmiSkin2", "Christmas Tree 2", false, false, true, false, false,
     &TfrmMain::pmiSkin2Click},
    {&TfrmMain::pmiSkin3, 1, "pmiSkin3", "Christmas Tree 3", false, false, true, false, false,
     &TfrmMain::pmiSkin3Click},
    {&TfrmMain::pmiSkin4, 1, "pmiSkin4", "Christmas Tree 4", false, false, true, false, false,
     &TfrmMain::pmiSkin4Click},
    {&TfrmMain::pmiSkin5, 1, "pmiSkin5", "Christmas Tree 5", false, false, true, false, false,
     &TfrmMain::pmiSkin5Click},
    {&TfrmMain::pmiSkin6, 1, "pmiSkin6", "Christmas Tree 6", false, false, true, false, false,
     &TfrmMain::pmiSkin6Click},
    {&TfrmMain::pmiSkin7, 1, "pmiSkin7", "Christmas Tree 7", false, false, true, false, false,
     &TfrmMain::pmiSkin7Click},
    {&TfrmMain::pmiSkin8, 1, "pmiSkin8", "Christmas Tree 8", false, false, true, false, false,
     &TfrmMain::pmiSkin8Click},
    {&TfrmMain::N1, 0, "N1", "-"},
    {&TfrmMain::ransparent1, 0, "ransparent1", "Transparent"},
    {&TfrmMain::pmi0, 1, "pmi0", "0%", false, false, true, true, false, &TfrmMain::pmi0Click},
    {&TfrmMain::pmi10, 1, "pmi10", "10%", false, false, true, true, true, &TfrmMain::pmi10Click},
    {&TfrmMain::pmi20, 1, "pmi20", "20%", false, false, true, true, false, &TfrmMain::pmi20Click},
    {&TfrmMain::pmi30, 1, "pmi30", "30%", false, false, true, true, false, &TfrmMain::pmi30Click},
    {&TfrmMain::pmi40, 1, "pmi40", "40%", false, false, true, true, false, &TfrmMain::pmi40Click},
    {&TfrmMain::pmi50, 1, "pmi50", "50%", false, false, true, true, false, &TfrmMain::pmi50Click},
    {&TfrmMain::pmi60, 1, "pmi60", "60%", false, false, true, true, false, &TfrmMain::pmi60Click},
    {&TfrmMain::pmi70, 1, "pmi70", "70%", false, false, true, true, false, &TfrmMain::pmi70Click},
    {&TfrmMain::pmi80, 1, "pmi80", "80%", false, false, true, true, false, &TfrmMain::pmi80Click},
    {&TfrmMain::pmi90, 1, "pmi90", "90%", false, false, true, true, false, &TfrmMain::pmi90Click},
    {&TfrmMain::pmiOnTop, 0, "pmiOnTop", "OnTop", false, false, false, true, true,
     &TfrmMain::pmiOnTopClick},
    {&TfrmMain::pmiStartUp, 0, "pmiStartUp", "StartUp", false, false, false, true, true},
    {&TfrmMain::pmiAdd, 0, "pmiAdd", "Add Xmas tree", false, false, false, false, false,
     &TfrmMain::pmiAddClick},
    {&TfrmMain::N2, 0, "N2", "-"},
    {&TfrmMain::pmiExit, 0, "pmiExit", "Exit", false, false, false, false, false,
     &TfrmMain::pmiExitClick},
};

// A resource of the running executable, as a stream over its bytes.
TMemoryStream ResourceStream(const wchar_t* name) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, name, MAKEINTRESOURCEW(10)); // RT_RCDATA
    // A failed step passes null on to the next, so the single test below covers a resource that is
    // missing, cannot be loaded or is empty. Resource memory belongs to the module and is not
    // freed.
    HGLOBAL data = info ? LoadResource(module, info) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    const DWORD size = info ? SizeofResource(module, info) : 0;
    if (!bytes || size == 0)
        throw EResNotFound(Format("Resource %s not found", WideToUtf8(name).c_str()));
    TMemoryStream stream;
    stream.WriteBuffer(bytes, size);
    // Writing leaves the position at the end; readers start from the current position, so it goes
    // back to 0.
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
        // Only the built size: SetSkin resizes the window to the chosen skin.
        form.SetClientHeight(TfrmMain::BuiltClientHeight);
        form.SetClientWidth(TfrmMain::BuiltClientWidth);
        form.SetColor(clBtnFace);
        form.SetAlphaBlend(true);
        form.SetAlphaBlendValue(TfrmMain::BuiltAlpha);
        form.SetPosition(TPosition::poDefault);
        // The handlers hold the form by reference, which works because the form itself keeps them.
        form.OnCloseQuery = [&form](TObject* s, bool& canClose) {
            form.FormCloseQuery(s, canClose);
        };
        form.OnShow = [&form](TObject* s) { form.FormShow(s); };

        // The table index starts at 0 and skin numbers at 1: i = 0 is "Gif1", Animator(1).
        for (int i = 0; i < SkinCount; ++i) {
            const TStoredAnimator& d = kAnimators[static_cast<std::size_t>(i)];
            TPwGIFAnimator& gif = *form.Animator(i + 1);
            gif.SetName(d.Name);
            gif.SetParent(&form);
            gif.SetBounds(d.Left, d.Top, d.Width, d.Height);
            TMemoryStream data = StoredGifStream(d.ImageData);
            gif.Image().ReadData(data);
            gif.SetParentShowHint(false);
            // On at first; TimerTimer turns the hints off from 27 December to the year's end.
            gif.SetShowHint(true);
            gif.SetStretch(true);
            // True in the table means that transparency is switched off; Gif6, with false, keeps
            // the default.
            if (d.StoresTransparent)
                gif.SetTransparent(false);
            gif.SetVisible(false);
            // One handler serves all the skins, so the window can be dragged by whichever is
            // shown.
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
        form.PopupMenu->SetName("PopupMenu");
        // The latest level 0 item, which receives the level 1 rows after it: Software1 to
        // pmiTockmereInfo go into pmiDownload, until pmiSkins takes its place.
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
            // Marked before OnClick is assigned, so setting the start state cannot run a command.
            if (d.Checked)
                item->SetChecked(true);
            if (d.OnClick) {
                // The member pointer is copied into the closure, so the handler does not depend on
                // the loop's row.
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
        // The shown animator covers the window and gets the right click, so the menu is attached
        // to the animators.
        for (int i = 1; i <= SkinCount; ++i)
            form.Animator(i)->SetPopupMenu(form.PopupMenu);

        form.Timer->SetName("Timer");
        form.Timer->SetInterval(TfrmMain::CountdownInterval);
        // FormShow also calls TimerTimer directly, so the first hint does not wait for an
        // interval.
        form.Timer->SetOnTimer([&form](TObject* s) { form.TimerTimer(s); });
    }
};

// The components must already exist: Apply only fills them in.
void LoadTreeWindowDescription(TfrmMain& form) {
    form.BeginLoading();
    // Ends the loading state in a destructor, so BeginLoading is matched even when a missing
    // resource throws out of Apply.
    struct EndLoading {
        TfrmMain& form;
        ~EndLoading() { form.EndLoading(); }
    } end{form};
    TfrmMainDescription::Apply(form);
}
