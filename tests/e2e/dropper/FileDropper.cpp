// Drags one file as Explorer does (OLE drag and drop with a CF_HDROP data object) from a
// small window of its own at the screen's top left to a screen point, and lets it go there.
//   pw_file_dropper.exe FILE X Y
// Exit code: the drop effect the target answered (0 none, 1 copy, 2 move, 4 link), or 100
// and more when the drag could not be made.
#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <thread>

namespace {

// Builds the block that GetData hands out: a DROPFILES header followed by the UTF-16 name. For the
// eight characters of C:\a.txt that is 20 + (8 + 2) * 2 = 40 bytes. The caller owns the result,
// which is null when memory runs out.
HGLOBAL DropFiles(const std::wstring& path) {
    // The header, the one name, and the empty name that ends the list.
    const SIZE_T size = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    // The zero fill supplies both terminators, since the copy below takes the name's characters
    // alone.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!memory)
        return nullptr;
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // An offset from the start of the block, not a pointer, so it holds wherever the receiver
    // locks the memory.
    drop->pFiles = sizeof(DROPFILES);
    // Without this the name would be read as ANSI and end at the first zero byte, after one letter
    // of a plain path.
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES), path.c_str(),
                path.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return memory;
}

// GetData and QueryGetData share this check, so they can't disagree. tymed is a bit mask: a target
// that accepts several media passes as long as HGLOBAL is among them.
bool IsDrop(const FORMATETC* f) {
    return f && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) &&
           f->dwAspect == DVASPECT_CONTENT;
}

class Data final : public IDataObject {
public:
    explicit Data(std::wstring path) : path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    // Reaching zero deletes nothing: the object is a local of SourceProc and lives until that
    // handler returns.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!IsDrop(format))
            return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        // Every call allocates a new block. With pUnkForRelease null, the receiver frees it
        // through ReleaseStgMedium.
        medium->hGlobal = DropFiles(path_);
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return IsDrop(format) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        // The shell's enumerator keeps its own copy of the array, so the local format may go out
        // of scope.
        return SHCreateStdEnumFmtEtc(1, &format, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    std::wstring path_;
    LONG refs_ = 1;
};

class Source final : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
            *out = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
    // OLE asks this during the drag. Escape wins over the button state; otherwise the drag lasts
    // as long as the left button is down, and its release becomes the drop.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape)
            return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    LONG refs_ = 1;
};

void Mouse(DWORD flags, POINT at) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute coordinates run from 0 to 65535 over the primary screen.
    input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    // Dividing by the size less one puts the last pixel at 65535. On a screen 1080 high, y = 1079
    // gives 65535 and y = 20 gives 1215.
    input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    // Move and button travel in one event, so a press or release happens at the given point; flags
    // of 0 only move.
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof(input));
}

// The drag starts, as in Explorer, with the button pressed on the source's own window.
constexpr POINT kSource{8, 8};
constexpr int kSourceSize = 24;

// wmain fills the file and target before the window exists; SourceProc reads them and leaves the
// exit code in gResult.
std::wstring gFile;
POINT gTarget{};
int gResult = 103; // no press reached the window

// The whole drag runs inside the handling of the button press. DoDragDrop doesn't return until the
// drag ends, so a second thread has to move the pointer.
LRESULT CALLBACK SourceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_LBUTTONDOWN)
        return DefWindowProcW(window, message, wParam, lParam);
    const POINT from{kSource.x + kSourceSize / 2, kSource.y + kSourceSize / 2};
    const POINT to = gTarget;
    // The pointer travels to the target in steps while the drag runs, and lets go there.
    std::thread hand([from, to] {
        Sleep(300);
        constexpr int kSteps = 20;
        // Multiplying before dividing makes the last step land exactly on the target: from 20 to
        // 425, step 1 gives 20 + 405 / 20 = 40 and step 20 gives 425.
        for (int i = 1; i <= kSteps; ++i) {
            Mouse(0, POINT{from.x + (to.x - from.x) * i / kSteps,
                           from.y + (to.y - from.y) * i / kSteps});
            Sleep(40);
        }
        Sleep(400);
        Mouse(0, to);
        Sleep(200);
        Mouse(MOUSEEVENTF_LEFTUP, to);
    });
    Data data(gFile);
    Source source;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result =
        DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    // Also waits when DoDragDrop returns early, so the button is released before the program ends.
    // Destroying a thread that is still joinable would terminate the process.
    hand.join();
    // The effect counts only after a real drop; a cancelled drag reports 0, and any other result
    // 102.
    gResult = result == DRAGDROP_S_DROP     ? static_cast<int>(effect)
              : result == DRAGDROP_S_CANCEL ? 0
                                            : 102;
    PostQuitMessage(0);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4)
        return 100;
    gFile = argv[1];
    gTarget = POINT{_wtoi(argv[2]), _wtoi(argv[3])};
    // DoDragDrop needs OLE initialized on the calling thread; CoInitialize alone isn't enough.
    if (FAILED(OleInitialize(nullptr)))
        return 101;
    WNDCLASSW type{};
    type.lpfnWndProc = SourceProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = GetSysColorBrush(COLOR_HIGHLIGHT);
    type.lpszClassName = L"PwFileDropper";
    RegisterClassW(&type);
    // Topmost, so that the simulated press at (20, 20) meets this window rather than one lying
    // over it.
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, type.lpszClassName, L"",
                                  WS_POPUP | WS_VISIBLE, kSource.x, kSource.y, kSourceSize,
                                  kSourceSize, nullptr, nullptr, type.hInstance, nullptr);
    UpdateWindow(window);
    const POINT press{kSource.x + kSourceSize / 2, kSource.y + kSourceSize / 2};
    Mouse(0, press);
    Sleep(200);
    Mouse(MOUSEEVENTF_LEFTDOWN, press);
    // The press, or nothing within a while.
    SetTimer(window, 1, 10000, nullptr);
    MSG message;
    // A press is handled within DispatchMessageW, and its PostQuitMessage then ends the loop. If
    // the timer comes first, gResult is still 103.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == window)
            break;
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
    OleUninitialize();
    return gResult;
}
