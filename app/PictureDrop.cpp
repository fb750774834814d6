// The two ways a person hands the tree a picture: the system's file dialog, and a GIF file
// dropped on the tree by OLE drag and drop, as Explorer drags files. OLE and the common
// dialogs are loaded from the system folder when first needed, as the shell is, so the
// program's imports stay the few it starts with.
#include <windows.h>

#include <commdlg.h>
#include <ole2.h>
#include <shlobj.h>

#include "app/OwnPicture.h"
#include "app/internal.h"
#include "vcl/Threads.h"

namespace {

struct TOle {
    HRESULT(WINAPI* initialize)(LPVOID) = nullptr;
    void(WINAPI* uninitialize)() = nullptr;
    HRESULT(WINAPI* registerDragDrop)(HWND, IDropTarget*) = nullptr;
    HRESULT(WINAPI* revokeDragDrop)(HWND) = nullptr;
    void(WINAPI* releaseStgMedium)(STGMEDIUM*) = nullptr;
    bool Complete() const {
        return initialize && uninitialize && registerDragDrop && revokeDragDrop && releaseStgMedium;
    }
};

const TOle& Ole() {
    static const TOle ole = [] {
        HMODULE module = LoadSystemLibrary(L"ole32.dll");
        TOle o;
        o.initialize = SystemFunction<decltype(o.initialize)>(module, "OleInitialize");
        o.uninitialize = SystemFunction<decltype(o.uninitialize)>(module, "OleUninitialize");
        o.registerDragDrop =
            SystemFunction<decltype(o.registerDragDrop)>(module, "RegisterDragDrop");
        o.revokeDragDrop = SystemFunction<decltype(o.revokeDragDrop)>(module, "RevokeDragDrop");
        o.releaseStgMedium =
            SystemFunction<decltype(o.releaseStgMedium)>(module, "ReleaseStgMedium");
        return o;
    }();
    return ole;
}

// The one file a CF_HDROP data object carries, when it carries exactly one; empty otherwise.
std::wstring DroppedFile(IDataObject* data) {
    if (!data)
        return {};
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium)))
        return {};
    std::wstring path;
    const SIZE_T size = GlobalSize(medium.hGlobal);
    if (const auto* drop = static_cast<const DROPFILES*>(GlobalLock(medium.hGlobal))) {
        // A list of NUL-terminated names after the header, ended by an empty one.
        if (size > sizeof(DROPFILES) && drop->fWide && drop->pFiles >= sizeof(DROPFILES) &&
            drop->pFiles < size) {
            const auto* first = reinterpret_cast<const wchar_t*>(
                reinterpret_cast<const BYTE*>(drop) + drop->pFiles);
            const std::size_t chars = (size - drop->pFiles) / sizeof(wchar_t);
            std::size_t end = 0;
            while (end < chars && first[end])
                ++end;
            // One name, then the empty one that ends the list.
            if (end > 0 && end + 1 < chars && first[end + 1] == L'\0')
                path.assign(first, end);
        }
        GlobalUnlock(medium.hGlobal);
    }
    Ole().releaseStgMedium(&medium);
    return path;
}

} // namespace

class TPictureDrop final : public IDropTarget {
public:
    TPictureDrop(HWND window, TfrmMain& form) : window_(window), form_(form) {}
    ~TPictureDrop() = default;

    bool Register() {
        const TOle& ole = Ole();
        if (!ole.Complete())
            return false;
        const HRESULT init = ole.initialize(nullptr);
        initialized_ = SUCCEEDED(init);
        registered_ = SUCCEEDED(ole.registerDragDrop(window_, this));
        return registered_;
    }
    void Revoke() {
        if (registered_)
            Ole().revokeDragDrop(window_);
        registered_ = false;
        if (initialized_)
            Ole().uninitialize();
        initialized_ = false;
    }

    // The object lives as long as the tree's TOwnPicture; OLE's references only count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        // Judged once, on entering: a file that is not a GIF gets the no-drop cursor.
        const std::wstring path = DroppedFile(data);
        accepted_ = !path.empty() && LooksLikeGif(path);
        return Answer(effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        return Answer(effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        accepted_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        const std::wstring path = DroppedFile(data);
        accepted_ = !path.empty() && LooksLikeGif(path);
        const HRESULT result = Answer(effect);
        accepted_ = false;
        // Loaded off the window's thread; the drag source is let go at once.
        if (result == S_OK && *effect != DROPEFFECT_NONE)
            form_.ShowOwnPicture(path);
        return result;
    }

private:
    HRESULT Answer(DWORD* effect) const {
        if (!effect)
            return E_INVALIDARG;
        // The file is only read: a copy, or a link where the source offers nothing else.
        if (!accepted_)
            *effect = DROPEFFECT_NONE;
        else if (*effect & DROPEFFECT_COPY)
            *effect = DROPEFFECT_COPY;
        else if (*effect & DROPEFFECT_LINK)
            *effect = DROPEFFECT_LINK;
        else
            *effect = DROPEFFECT_NONE;
        return S_OK;
    }

    HWND window_;
    TfrmMain& form_;
    LONG refs_ = 1;
    bool accepted_ = false;
    bool initialized_ = false;
    bool registered_ = false;
};

void TPictureDropRelease::operator()(TPictureDrop* drop) const {
    drop->Revoke();
    delete drop;
}

TPictureDropHandle RegisterPictureDrop(HWND window, TfrmMain& form) {
    TPictureDropHandle drop(new TPictureDrop(window, form));
    if (!drop->Register())
        return nullptr;
    // Registering started rpcrt4's server thread, whose stack Wine 8 dirtied as it started.
    vcl::ReleaseOtherThreadsUnusedStack();
    return drop;
}

std::optional<std::wstring> AskForGifFile(HWND owner) {
    using TGetOpenFileNameW = BOOL(WINAPI*)(OPENFILENAMEW*);
    static const auto getOpenFileName =
        SystemFunction<TGetOpenFileNameW>(LoadSystemLibrary(L"comdlg32.dll"), "GetOpenFileNameW");
    if (!getOpenFileName)
        return std::nullopt;
    // Room for the longest path the system knows, not MAX_PATH.
    std::wstring buffer(32768, L'\0');
    static constexpr wchar_t kFilter[] = L"GIF pictures (*.gif)\0*.gif\0All files (*.*)\0*.*\0";
    OPENFILENAMEW request{};
    request.lStructSize = sizeof(request);
    request.hwndOwner = owner;
    request.lpstrFilter = kFilter;
    request.nFilterIndex = 1;
    request.lpstrFile = buffer.data();
    request.nMaxFile = static_cast<DWORD>(buffer.size());
    request.lpstrTitle = L"Your own picture";
    request.lpstrDefExt = L"gif";
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                    OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
    if (!getOpenFileName(&request))
        return std::nullopt;
    buffer.resize(wcslen(buffer.c_str()));
    if (buffer.empty())
        return std::nullopt;
    return buffer;
}
