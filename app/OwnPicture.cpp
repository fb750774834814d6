// A person's own picture in place of the skin: reading and checking the file off the
// window's thread, showing it with its own outline, size and loop count, and the path kept
// in the settings.
#include "app/OwnPicture.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <utility>

#include "app/internal.h"
#include "vcl/Application.h"
#include "vcl/Menus.h"
#include "vcl/SysUtils.h"
#include "vcl/KernelHandle.h"
#include "vcl/Threads.h"

using namespace vcl;

namespace {

// A GIF file larger than this is refused before it is read: its coded frames stay in
// memory while it plays.
constexpr std::int64_t kMaxFileBytes = std::int64_t{256} << 20;
// How long a start waits for the stored picture before it shows the skin: a picture that
// loads within it appears without the skin showing first.
constexpr auto kRestoreWait = std::chrono::milliseconds(1500);
// How long a close waits for a load under way to stop.
constexpr auto kCloseWait = std::chrono::milliseconds(2000);
// The longest path a stored value may hold (the system's own limit for a path).
constexpr DWORD kMaxPathChars = 32767;

// The file opened for reading as the path is given; empty (GetLastError says why) when it
// cannot be.
TKernelHandle OpenToRead(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return TKernelHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// The whole file, opened as the path is given.
std::vector<std::uint8_t> ReadWholeFile(const std::wstring& path) {
    const TKernelHandle file = OpenToRead(path);
    if (!file)
        throw EPictureRefused("It cannot be opened: " + SystemMessage(GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        throw EPictureRefused("It cannot be read: " + SystemMessage(GetLastError()));
    if (size.QuadPart == 0)
        throw EPictureRefused("The file is empty.");
    if (size.QuadPart > kMaxFileBytes)
        throw EPictureRefused(Format("The file is larger than the %d MB that Pinewhisk reads.",
                                     static_cast<int>(kMaxFileBytes >> 20)));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 24));
        if (!ReadFile(file.get(), bytes.data() + done, want, &got, nullptr))
            throw EPictureRefused("It cannot be read: " + SystemMessage(GetLastError()));
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    if (bytes.empty())
        throw EPictureRefused("The file is empty.");
    return bytes;
}

bool HasGifSignature(const std::uint8_t* bytes, std::size_t size) {
    return size >= 3 && std::memcmp(bytes, "GIF", 3) == 0;
}

RECT WorkAreaAt(const RECT& area) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &info))
        return info.rcWork;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

} // namespace

// ---- the stored path ----

std::optional<std::wstring> ReadPicturePath(const TRegistry& registry) {
    HKEY key = registry.CurrentKey();
    const std::wstring name = Utf8ToWide(kPictureValue);
    DWORD type = REG_NONE, size = 0;
    if (!key ||
        RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Only a plain string: an expandable one would be a path built from another.
    if (type != REG_SZ)
        throw ERegistryException(Format(SInvalidRegType, kPictureValue));
    if (size % sizeof(wchar_t) != 0 || size > (kMaxPathChars + 1) * sizeof(wchar_t))
        throw ERegistryException(Format(SRegGetDataFailed, kPictureValue));
    std::wstring path(size / sizeof(wchar_t), L'\0');
    if (size > 0 && RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(path.data()), &size) != ERROR_SUCCESS)
        throw ERegistryException(Format(SRegGetDataFailed, kPictureValue));
    path.resize(size / sizeof(wchar_t));
    // Stored with its terminating NUL, or without one by a hand edit.
    while (!path.empty() && path.back() == L'\0')
        path.pop_back();
    if (path.empty())
        return std::nullopt;
    return path;
}

void WritePicturePath(TRegistry& registry, const std::wstring& path) {
    HKEY key = registry.CurrentKey();
    const std::wstring name = Utf8ToWide(kPictureValue);
    if (path.empty()) {
        if (key)
            RegDeleteValueW(key, name.c_str());
        return;
    }
    if (!key ||
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        throw ERegistryException(Format(SRegSetDataFailed, kPictureValue));
}

// ---- reading a picture ----

bool LooksLikeGif(const std::wstring& path) {
    const TKernelHandle file = OpenToRead(path);
    if (!file)
        return false;
    std::uint8_t head[6] = {};
    DWORD got = 0;
    return ReadFile(file.get(), head, sizeof(head), &got, nullptr) && got == sizeof(head) &&
           HasGifSignature(head, got);
}

TLoadedPicture LoadPictureFile(const std::wstring& path, const std::atomic<bool>& cancel) {
    std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    if (!HasGifSignature(bytes.data(), bytes.size()))
        throw EPictureRefused("It is not a GIF picture.");
    auto image = std::make_unique<TGIFImage>();
    try {
        TBytesStream stream(bytes.data(), bytes.size());
        // Nothing is decoded before the sizes it declares are checked.
        image->ReadFromGifStream(static_cast<std::int32_t>(bytes.size()), stream, false);
    } catch (const EReadError&) {
        throw EPictureRefused("The picture is damaged: it ends before its first frame is whole.");
    } catch (const Exception& error) {
        throw EPictureRefused(std::string("The picture is damaged: ") + error.what() + ".");
    }
    if (image->FrameCount() == 0)
        throw EPictureRefused("It is damaged: not one frame of it can be read.");
    CheckPictureSize(*image);
    TLoadedPicture picture;
    try {
        picture.outline = PictureOutline(*image, &cancel, &picture.steady);
    } catch (const EPictureRefused&) {
        throw;
    } catch (const Exception& error) {
        throw EPictureRefused(std::string("The picture is damaged: ") + error.what() + ".");
    }
    if (cancel.load())
        return {};
    if (image->LogicalWidth() <= 0 || image->LogicalHeight() <= 0)
        throw EPictureRefused("It holds no picture: its frames are empty.");
    picture.width = image->LogicalWidth();
    picture.height = image->LogicalHeight();
    picture.bytes = std::move(bytes);
    return picture;
}

// ---- the picture in the window ----

struct TOwnPicture::TJob {
    std::wstring path;
    bool silent = false;
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false; // the worker has left its result
    bool taken = false;    // the window's thread has dealt with it
    TLoadedPicture picture;
    std::string error;
};

TOwnPicture::TOwnPicture(TfrmMain& form) : form_(form) {
    gif_ = new TPwGIFAnimator(&form);
    gif_->SetName("GifOwn");
    gif_->SetParent(&form);
    gif_->SetParentShowHint(false);
    gif_->SetShowHint(true);
    gif_->SetStretch(true);
    gif_->SetVisible(false);
    gif_->SetPopupMenu(form.PopupMenu);
    gif_->OnMouseDown = [&form](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        form.Gif8MouseDown(s, b, sh, x, y);
    };
    gif_->OnFrameChanged = [this](TObject*) { FrameChanged(); };
    if (form.HandleAllocated())
        drop_ = RegisterPictureDrop(form.Handle(), form);
}

TOwnPicture::~TOwnPicture() {
    alive_.reset();
    drop_.reset();
    // A worker stops at its next frame and then touches nothing but its job. One still
    // waiting for its file (a share that does not answer) is left to end with the process
    // rather than hold the close up.
    for (auto& [worker, job] : workers_) {
        job->cancel = true;
        std::unique_lock lock(job->mutex);
        const bool finished = job->done.wait_for(lock, kCloseWait, [&] { return job->finished; });
        lock.unlock();
        if (finished)
            worker.join();
        else
            worker.detach();
    }
    gif_->OnFrameChanged = nullptr;
}

bool TOwnPicture::Shown() const {
    return gif_->Visible();
}

void TOwnPicture::Choose(const std::wstring& path) {
    Start(path, false);
}

void TOwnPicture::Restore(const std::wstring& path) {
    storedPath_ = path;
    Start(path, true);
    const std::shared_ptr<TJob> job = job_;
    {
        std::unique_lock lock(job->mutex);
        if (!job->done.wait_for(lock, kRestoreWait, [&] { return job->finished; }))
            return; // shown when it arrives
    }
    Finish(job);
}

void TOwnPicture::Start(const std::wstring& path, bool silent) {
    if (job_)
        job_->cancel = true;
    auto job = std::make_shared<TJob>();
    job->path = path;
    job->silent = silent;
    job_ = job;
    // A thread that has left its result only has its hand-over still to make, if that.
    std::erase_if(workers_, [](auto& worker) {
        {
            std::lock_guard lock(worker.second->mutex);
            if (!worker.second->finished)
                return false;
        }
        worker.first.join();
        return true;
    });
    std::weak_ptr<bool> alive = alive_;
    std::thread thread([job, alive, this] {
        std::string error;
        TLoadedPicture picture;
        try {
            picture = LoadPictureFile(job->path, job->cancel);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "It cannot be read.";
        }
        {
            std::lock_guard lock(job->mutex);
            job->picture = std::move(picture);
            job->error = std::move(error);
            job->finished = true;
        }
        job->done.notify_all();
        if (job->cancel)
            return;
        TThread::Queue([job, alive, this] {
            if (alive.lock())
                Finish(job);
        });
    });
    workers_.emplace_back(std::move(thread), job);
}

void TOwnPicture::Finish(const std::shared_ptr<TJob>& job) {
    if (job != job_)
        return; // another file or a skin came since
    {
        std::lock_guard lock(job->mutex);
        if (job->taken)
            return;
        job->taken = true;
    }
    job_.reset();
    if (!job->error.empty()) {
        if (!job->silent)
            Refuse(job->path, job->error);
        return;
    }
    if (!job->picture.bytes.empty())
        Show(std::move(job->picture), job->path);
}

void TOwnPicture::Refuse(const std::wstring& path, const std::string& reason) {
    const std::string text = "Pinewhisk cannot show this picture:\n" + WideToUtf8(path) + "\n\n" +
                             reason + "\n\nThe tree stays as it was.";
    Application().HandleException(&form_, std::make_exception_ptr(Exception(text)));
}

void TOwnPicture::Show(TLoadedPicture picture, const std::wstring& path) {
    TGIFImage& image = gif_->Image();
    try {
        // Read as a skin's image is read: the first frame decoded, the others when shown.
        TBytesStream stream(picture.bytes.data(), picture.bytes.size());
        image.ReadFromGifStream(static_cast<std::int32_t>(picture.bytes.size()), stream, true);
    } catch (const Exception& error) {
        Refuse(path, std::string("The picture is damaged: ") + error.what() + ".");
        return;
    }
    picture.bytes = {};
    if (const int shown = form_.ShownSkin())
        skinBehind_ = shown;
    for (int i = 1; i <= SkinCount; ++i)
        form_.Animator(i)->SetVisible(false);
    for (int i = 1; i <= SkinCount; ++i)
        form_.Animator(i)->SetAnimate(false);
    gif_->SetVisible(false);
    gif_->SetAnimate(false);

    const int w = picture.width;
    const int h = picture.height;
    // The outline as a mask in the skins' form, black kept, so that it is stretched with
    // the picture by the same draw.
    const std::int64_t stride = DibRowStride(w, 1);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(stride * h), 0);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bits.data() + static_cast<std::size_t>(stride * (h - 1 - y));
        const std::uint8_t* in = picture.outline.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            if (!in[x])
                row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
    mask_.LoadFromImage(w, h, 1, {TRGBQuad{0, 0, 0, 0}, TRGBQuad{0xFF, 0xFF, 0xFF, 0}},
                        std::move(bits));
    // Drawn as the skins are, plainly, when no frame leaves a hole in the outline: the key
    // colour then never shows. Where one does, the hole shows the window's own colour
    // through the keyed draw, which costs more a frame.
    gif_->SetTransparent(!picture.steady);
    // A GIF's repeat count: 0 for ever, n for n more passes after the first; one pass when
    // it declares none. The last pass ends at the wrap to frame 0, as Loop off ends one.
    passes_ = image.LoopDeclared() ? (image.LoopCount() == 0 ? 0 : image.LoopCount() + 1) : 1;
    passesPlayed_ = 0;
    gif_->SetLoop(passes_ != 1);

    form_.pmiOwnPicture->SetChecked(true);
    storedPath_ = path;
    gif_->SetHint(form_.Gif1->Hint());
    gif_->SetShowHint(form_.Gif1->ShowHint());
    const RECT design{form_.Left(), form_.Top(), form_.Left() + w, form_.Top() + h};
    const int dpi = MonitorDpi(design);
    const SIZE size = SizeAt(dpi, WorkAreaAt(design));
    // The skins' rule for a new size: the corner stays unless the picture would reach past
    // the work area's right or bottom edge.
    const POINT corner = form_.CornerOnWorkArea(size);
    gif_->SetAutoSize(false);
    gif_->SetBounds(0, 0, size.cx, size.cy);
    form_.SetBounds(corner.x, corner.y, size.cx, size.cy);
    gif_->SetVisible(true);
    TRegionHandle outline = StretchedMaskRegion(mask_, size.cx, size.cy);
    if (SetWindowRgn(form_.Handle(), outline.get(), TRUE))
        outline.release();
    gif_->SetAnimate(!form_.Resting());
    gif_->SetPopupMenu(form_.PopupMenu);
}

void TOwnPicture::GiveWayToSkin(int skin) {
    if (job_)
        job_->cancel = true;
    job_.reset();
    storedPath_.clear();
    gif_->SetVisible(false);
    gif_->SetAnimate(false);
    if (form_.pmiOwnPicture)
        form_.pmiOwnPicture->SetChecked(false);
    if (skin >= 1 && skin <= SkinCount)
        skinBehind_ = skin;
}

SIZE TOwnPicture::SizeAt(int dpi, const RECT& work) const {
    const int w = std::max(mask_.Width(), 1);
    const int h = std::max(mask_.Height(), 1);
    LONG cx = ScaledLength(w, dpi);
    LONG cy = ScaledLength(h, dpi);
    const LONG roomX = std::max<LONG>(work.right - work.left, 1);
    const LONG roomY = std::max<LONG>(work.bottom - work.top, 1);
    if (cx > roomX || cy > roomY) {
        // The largest size of the picture's own proportions that fits.
        if (static_cast<std::int64_t>(w) * roomY > static_cast<std::int64_t>(h) * roomX) {
            cx = roomX;
            cy = MulDiv(h, roomX, w);
        } else {
            cy = roomY;
            cx = MulDiv(w, roomY, h);
        }
    }
    return SIZE{std::max<LONG>(cx, 1), std::max<LONG>(cy, 1)};
}

void TOwnPicture::Rescale(int dpi, int left, int top) {
    const RECT at{left, top, left + mask_.Width(), top + mask_.Height()};
    const SIZE size = SizeAt(dpi, WorkAreaAt(at));
    gif_->SetBounds(0, 0, size.cx, size.cy);
    form_.SetBounds(left, top, size.cx, size.cy);
    TRegionHandle outline = StretchedMaskRegion(mask_, size.cx, size.cy);
    if (SetWindowRgn(form_.Handle(), outline.get(), TRUE))
        outline.release();
}

void TOwnPicture::FrameChanged() {
    if (passes_ > 1 && gif_->FrameIndex() == 0 && ++passesPlayed_ >= passes_)
        gif_->SetLoop(false);
    // A frame shown is the full-screen watch's chance to look, as for the skins.
    form_.FrameShown();
}

// ---- the window's side ----

void TfrmMain::ShowOwnPicture(const std::wstring& path) {
    ownPicture_->Choose(path);
}

bool TfrmMain::OwnPictureShown() const {
    return ownPicture_ && ownPicture_->Shown();
}

TPwGIFAnimator* TfrmMain::ShownAnimator() const {
    return OwnPictureShown() ? &ownPicture_->Animator() : Animator(ShownSkin());
}

void TfrmMain::pmiOwnPictureClick(TObject*) {
    if (const std::optional<std::wstring> path = AskForGifFile(Handle()))
        ShowOwnPicture(*path);
}
