// A person's own picture in place of the skin: its animator and outline, its loading off
// the window's thread, its stored path, the file dialog and the drop of a file on the tree.
// Only app/ sees it.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "vcl/Registry.h"

// The settings value holding the picture's full path (REG_SZ).
inline constexpr const char* kPictureValue = "Picture";

// The stored path as given: nothing when the value is missing or empty. ERegistryException
// with the settings' own texts when it is not a REG_SZ or cannot be read.
std::optional<std::wstring> ReadPicturePath(const vcl::TRegistry& registry);
// Writes the path, or removes the value when path is empty. ERegistryException when it
// cannot.
void WritePicturePath(vcl::TRegistry& registry, const std::wstring& path);

// A picture read, checked and its outline found, ready for the window's thread.
struct TLoadedPicture {
    // The file: the window's animator reads it again, as it reads a skin, and decodes each
    // frame when it first shows it; the frames decoded here for the outline are let go.
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;         // its logical screen
    std::vector<std::uint8_t> outline; // PictureOutline's
    bool steady = false;               // every frame shows the whole outline
};
// Reads, checks and decodes the GIF file at path. EPictureRefused with the reason when it
// cannot be shown; nothing (no bytes) when cancel came on the way.
TLoadedPicture LoadPictureFile(const std::wstring& path, const std::atomic<bool>& cancel);

// Whether a file looks like a GIF by its first bytes: what a drop is judged by before it
// is let go.
bool LooksLikeGif(const std::wstring& path);

// The tree window's drop target: a GIF file from Explorer (CF_HDROP) goes to
// ShowOwnPicture; anything else is refused at the cursor. Registered while it lives.
class TPictureDrop;
struct TPictureDropRelease {
    void operator()(TPictureDrop* drop) const;
};
using TPictureDropHandle = std::unique_ptr<TPictureDrop, TPictureDropRelease>;

class TOwnPicture {
public:
    explicit TOwnPicture(TfrmMain& form);
    ~TOwnPicture();
    TOwnPicture(const TOwnPicture&) = delete;
    TOwnPicture& operator=(const TOwnPicture&) = delete;

    bool Shown() const;
    TPwGIFAnimator& Animator() const { return *gif_; }
    // A person chose the file: loaded off the window's thread; a box when it cannot be shown.
    void Choose(const std::wstring& path);
    // The stored path at a start: kept whatever happens; shown when it loads, silently left
    // when it does not. Shown at once when it loads within a moment.
    void Restore(const std::wstring& path);
    // A built-in skin takes the window: the picture hides and stops, its path is forgotten
    // and a load under way no longer counts. skin is the skin shown next.
    void GiveWayToSkin(int skin);
    // The built-in skin last shown, which "Skin" keeps while the picture is shown.
    int SkinBehind() const { return skinBehind_; }
    // What the settings store: the path shown or restored; empty after a skin was chosen.
    const std::wstring& StoredPath() const { return storedPath_; }
    // The window's size for the picture on a monitor of dpi, fitted to work (a monitor's
    // work area).
    SIZE SizeAt(int dpi, const RECT& work) const;
    // The picture at the scale of a new dpi, the window's corner at left, top.
    void Rescale(int dpi, int left, int top);

private:
    struct TJob;
    void Start(const std::wstring& path, bool silent);
    // On the window's thread, with a finished job.
    void Finish(const std::shared_ptr<TJob>& job);
    void Show(TLoadedPicture picture, const std::wstring& path);
    void Refuse(const std::wstring& path, const std::string& reason);
    // Counts the passes at each wrap to frame 0 and stops after the last one.
    void FrameChanged();

    TfrmMain& form_;
    TPwGIFAnimator* gif_ = nullptr; // owned by the form
    vcl::TBitmap mask_;             // the outline at the picture's own size: black is kept
    int skinBehind_ = 1;
    std::wstring storedPath_;
    // GIF repeat count semantics: 0 plays for ever; otherwise the passes in all.
    int passes_ = 0;
    int passesPlayed_ = 0;
    std::shared_ptr<TJob> job_; // the load that counts, if any
    // Each load's thread with its job; a finished one is joined when the next load starts.
    std::vector<std::pair<std::thread, std::shared_ptr<TJob>>> workers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TPictureDropHandle drop_;
};

// The file dialog for GIF files, owned by window; the path chosen, or nothing.
std::optional<std::wstring> AskForGifFile(HWND owner);

// Registers window as a drop target for files (OLE drag and drop), revoked when the handle
// goes; none when the system offers no drag and drop.
TPictureDropHandle RegisterPictureDrop(HWND window, TfrmMain& form);
