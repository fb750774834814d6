// The Windows side of TBitmap: its GDI bitmap, palette and canvas, and drawing it.
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "vcl/Bitmap.h"
#include "vcl/BitmapImage.h"
#include "vcl/Colors.h"
#include "vcl/MaskedStretch.h"

namespace vcl {

namespace {

// Atomic because one thread may flip the switch while others are drawing.
std::atomic<bool> lockedBitmapDraw{false};

[[noreturn]] void OutOfResources() {
    throw EOutOfResources("Out of system resources");
}

// BITMAPINFO with room for a full colour table.
struct TBitmapInfo {
    BITMAPINFOHEADER header{};
    // BITMAPINFO declares a single colour, while an 8-bit picture needs 256. Entries not filled in
    // stay black.
    RGBQUAD colors[256]{};
    // The cast relies on the header coming first with the colours right behind it, as in
    // BITMAPINFO.
    const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

TBitmapInfo MakeInfo(int width, int height, int bitCount, const std::vector<TRGBQuad>& table) {
    TBitmapInfo info;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height; // bottom-up, as the image keeps its rows
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitCount);
    info.header.biCompression = BI_RGB;
    const std::size_t n = std::min<std::size_t>(table.size(), 256);
    for (std::size_t i = 0; i < n; ++i)
        info.colors[i] = RGBQUAD{table[i].blue, table[i].green, table[i].red, 0};
    info.header.biClrUsed = bitCount <= 8 ? static_cast<DWORD>(n) : 0;
    return info;
}

TBitmapHandle CreateDib(int width, int height, int bitCount, const std::vector<TRGBQuad>& table,
                        void** bits) {
    const TBitmapInfo info = MakeInfo(width, height, bitCount, table);
    TBitmapHandle dib(::CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, bits, nullptr, 0));
    if (!dib || *bits == nullptr)
        OutOfResources();
    return dib;
}

// The index is the bit value: 0 is black and 1 is white.
const std::vector<TRGBQuad> blackAndWhite = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};

// The canvas of a bitmap: a memory DC holding the bitmap (and its palette), made when
// first needed and let go whenever the bitmap's GDI objects change.
class TBitmapCanvas : public TCanvas {
public:
    // Only the reference is kept here; the DC waits for CreateHandle. The owner holds this canvas
    // as a member and so outlives it.
    explicit TBitmapCanvas(const TBitmap& owner) : owner_(owner) {}
    ~TBitmapCanvas() override { FreeContext(); }
    const char* ClassName() const override { return "TBitmapCanvas"; }

    // Releases the DC but not the canvas object, so references returned by Canvas() survive a
    // change of picture and get a new DC on next use. Calling it with no DC does nothing.
    void FreeContext() {
        if (!ownDc_)
            return;
        // Waits for a thread that is using the canvas under its lock, so the DC is not deleted in
        // the middle of its work.
        TCanvasLock lock(*this);
        SetHandle(nullptr);
        // The original objects go back in first, because GDI will not properly delete a bitmap or
        // palette that is still selected into a DC.
        if (oldPalette_)
            ::SelectPalette(ownDc_, oldPalette_, TRUE);
        if (oldBitmap_)
            ::SelectObject(ownDc_, oldBitmap_);
        ::DeleteDC(ownDc_);
        ownDc_ = nullptr;
        oldBitmap_ = nullptr;
        oldPalette_ = nullptr;
    }

protected:
    void CreateHandle() override {
        // owner_.Handle() and owner_.Palette() take the bitmap's lazyLock_ while this lock is
        // held. Keep that order: asking the canvas for its DC while holding lazyLock_ could
        // deadlock.
        std::lock_guard lock(makeLock_);
        if (ownDc_)
            return; // another thread made it a moment ago
        // Ask for the GDI objects first: if making them fails, no DC is left behind.
        HBITMAP bitmap = owner_.Empty() ? nullptr : owner_.Handle();
        HPALETTE palette = owner_.Palette();
        HDC dc = ::CreateCompatibleDC(nullptr);
        if (!dc)
            OutOfResources();
        // An empty bitmap still gets a DC, just with nothing of its own selected.
        if (bitmap)
            oldBitmap_ = ::SelectObject(dc, bitmap);
        if (palette) {
            oldPalette_ = ::SelectPalette(dc, palette, TRUE);
            ::RealizePalette(dc);
        }
        ownDc_ = dc;
        SetHandle(dc);
    }

private:
    const TBitmap& owner_;
    std::mutex makeLock_;
    HDC ownDc_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    HPALETTE oldPalette_ = nullptr;
};

} // namespace

void SetLockedBitmapDraw(bool value) {
    lockedBitmapDraw.store(value);
}

bool LockedBitmapDraw() {
    return lockedBitmapDraw.load();
}

int ScreenBitsPerPixel() {
    // Asked once: below 32 bits a pixel the desktop runs only in a compatibility mode that the
    // system sets up as a program starts, never while it runs.
    static const int bits = [] {
        TScreenDC screen;
        return ::GetDeviceCaps(screen.get(), BITSPIXEL) * ::GetDeviceCaps(screen.get(), PLANES);
    }();
    return bits;
}

std::vector<std::uint32_t> ReadPixels32(HBITMAP bitmap, int width, int height) {
    if (!bitmap || width <= 0 || height <= 0)
        return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    TScreenDC screen;
    if (!screen.get() || ::GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(height),
                                     pixels.data(), &info, DIB_RGB_COLORS) != height)
        pixels.clear();
    return pixels;
}

TCanvas& TBitmap::EnsureCanvas() const {
    std::lock_guard lock(lazyLock_);
    if (!canvas_) {
        // The bitmap is never a const object; only its lazily made parts are built here.
        TBitmap* self = const_cast<TBitmap*>(this);
        auto canvas = std::make_unique<TBitmapCanvas>(*this);
        // From here on SyncImage and Pixel take the GDI bitmap, not bits_, as the current picture.
        canvas->OnChanging = [self](TObject*) { self->imageStale_ = true; };
        canvas->OnChange = [self](TObject*) { self->Changed(self); };
        canvas_ = std::move(canvas);
    }
    return *canvas_;
}

HDC TBitmap::CanvasDC() const {
    // lazyLock_ is already released when RequireHandle runs, which keeps the lock order used in
    // TBitmapCanvas::CreateHandle.
    return EnsureCanvas().RequireHandle();
}

TCanvas& TBitmap::Canvas() {
    return EnsureCanvas();
}

// Returns null for an empty bitmap. Asking for the handle does not mark the image stale; changes
// announced by the canvas do that.
HBITMAP TBitmap::Handle() const {
    std::lock_guard lock(lazyLock_);
    if (!handle_ && !Empty())
        CreateHandle();
    return handle_.get();
}

bool TBitmap::HandleAllocated() const {
    return static_cast<bool>(handle_);
}

void TBitmap::CreateHandle() const {
    // No image bits: a new picture, black.
    const bool blank = bits_.empty();
    if (handleType_ == TBitmapHandleType::bmDIB) {
        void* memory = nullptr;
        TBitmapHandle dib = CreateDib(width_, height_, bitCount_, palette_, &memory);
        const std::size_t size =
            static_cast<std::size_t>(DibRowStride(width_, bitCount_) * height_);
        if (blank)
            std::memset(memory, 0, size);
        else
            std::memcpy(memory, bits_.data(), std::min(size, bits_.size()));
        handle_ = std::move(dib);
        dibBits_ = memory;
        return;
    }
    TScreenDC screen;
    TBitmapHandle ddb(bitCount_ == 1 ? ::CreateBitmap(width_, height_, 1, 1, nullptr)
                                     : ::CreateCompatibleBitmap(screen.get(), width_, height_));
    if (!ddb)
        OutOfResources();
    if (blank) {
        TMemoryDC dc;
        TSelectObject select(dc.get(), ddb.get());
        ::PatBlt(dc.get(), 0, 0, width_, height_, BLACKNESS);
    } else {
        const TBitmapInfo info = MakeInfo(width_, height_, bitCount_, palette_);
        if (::SetDIBits(screen.get(), ddb.get(), 0, static_cast<UINT>(height_), bits_.data(),
                        info.get(), DIB_RGB_COLORS) == 0)
            OutOfResources();
    }
    handle_ = std::move(ddb);
    dibBits_ = nullptr;
}

void TBitmap::FreeHandle() {
    // The canvas DC has the bitmap selected, so it must go before the bitmap does. The cast holds
    // because EnsureCanvas makes no other kind of canvas.
    if (canvas_)
        static_cast<TBitmapCanvas&>(*canvas_).FreeContext();
    handle_.reset();
    dibBits_ = nullptr;
}

// Discards unsaved drawing; a caller that still wants it must run SyncImage first. The palette
// goes after FreeHandle, which takes it out of the canvas DC.
void TBitmap::ImageReplaced() {
    FreeHandle();
    paletteHandle_.reset();
    imageStale_ = false;
}

void TBitmap::SyncImage() const {
    // Without a GDI bitmap, or with nothing drawn since the last read, bits_ is already current.
    if (!imageStale_ || !handle_)
        return;
    // GDI batches its calls, so they are flushed before the section's memory is read. Depth and
    // colour table stay as they were.
    if (dibBits_) {
        ::GdiFlush();
        const auto* p = static_cast<const std::uint8_t*>(dibBits_);
        bits_.assign(p, p + DibRowStride(width_, bitCount_) * height_);
        imageStale_ = false;
        return;
    }
    // A device bitmap is read through a DIB section: true colour, or black and white.
    BITMAP info{};
    ::GetObjectW(handle_.get(), sizeof info, &info);
    const bool mono = info.bmPlanes == 1 && info.bmBitsPixel == 1;
    // Whatever depth the screen has, a colour device bitmap comes back as 32-bit.
    const int depth = mono ? 1 : 32;
    const std::vector<TRGBQuad> table = mono ? blackAndWhite : std::vector<TRGBQuad>{};
    void* memory = nullptr;
    TBitmapHandle dib = CreateDib(width_, height_, depth, table, &memory);
    // A bitmap can be selected into only one DC at a time, and the canvas may already hold this
    // one, so the copy reads from the canvas's DC.
    HDC source = CanvasDC();
    {
        TMemoryDC dc;
        TSelectObject select(dc.get(), dib.get());
        ::BitBlt(dc.get(), 0, 0, width_, height_, source, 0, 0, SRCCOPY);
    }
    ::GdiFlush();
    const auto* p = static_cast<const std::uint8_t*>(memory);
    bits_.assign(p, p + DibRowStride(width_, depth) * height_);
    // Depth, colour table and bits change together, since bits_ makes no sense with the old depth.
    // colorTable_ is left alone, so Palette() still gives the loaded colours.
    bitCount_ = depth;
    palette_ = table;
    imageStale_ = false;
}

TColor TBitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return clNone;
    // Reads one pixel from the live bitmap without copying the whole picture back, so the image
    // stays stale for a later SyncImage.
    if (imageStale_ && handle_) {
        if (dibBits_) {
            ::GdiFlush();
            return detail::ImagePixel(static_cast<const std::uint8_t*>(dibBits_), width_, height_,
                                      bitCount_, palette_, x, y);
        }
        const COLORREF c = ::GetPixel(CanvasDC(), x, y);
        return c == CLR_INVALID ? clNone : static_cast<TColor>(c);
    }
    return detail::ImagePixel(bits_.data(), width_, height_, bitCount_, palette_, x, y);
}

HPALETTE TBitmap::Palette() const {
    std::lock_guard lock(lazyLock_);
    if (!paletteHandle_ && !colorTable_.empty()) {
        const std::size_t n = std::min<std::size_t>(colorTable_.size(), 256);
        // Has the layout of LOGPALETTE, which declares only one entry, with room for 256.
        struct {
            WORD version;
            WORD count;
            PALETTEENTRY entries[256];
        } logical{0x300, static_cast<WORD>(n), {}};
        // Fields are copied by name because the orders differ: TRGBQuad starts with blue,
        // PALETTEENTRY with red.
        for (std::size_t i = 0; i < n; ++i)
            logical.entries[i] =
                PALETTEENTRY{colorTable_[i].red, colorTable_[i].green, colorTable_[i].blue, 0};
        paletteHandle_.reset(::CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical)));
        if (!paletteHandle_)
            OutOfResources();
    }
    return paletteHandle_.get();
}

TColor TBitmap::EffectiveTransparentColor() const {
    TColor color;
    // A fixed mode whose colour is still clDefault is treated as automatic. Row height_ - 1 is the
    // bottom one, as Pixel counts from the top.
    if (transparentMode_ == TTransparentMode::tmAuto || transparentColor_ == clDefault)
        color = Monochrome() ? clWhite : Pixel(0, height_ - 1);
    else
        color = ColorToRGB(transparentColor_);
    // Palette-relative: on a palette device the nearest entry is the one left out.
    return color | 0x02000000;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty())
        return;
    TCanvas& source = EnsureCanvas();
    std::optional<TCanvasLock> hold;
    if (LockedBitmapDraw())
        hold.emplace(source);
    HDC src = source.RequireHandle();
    HDC dst = canvas.Handle();
    TSelectPalette palette(dst, Palette(), true, true);
    if (!Monochrome())
        ::SetStretchBltMode(dst, COLORONCOLOR);
    if (Transparent()) {
        if (!MaskedStretchBlt(dst, rect, src, Rect(0, 0, width_, height_),
                              static_cast<COLORREF>(EffectiveTransparentColor())))
            OutOfResources();
        return;
    }
    // A monochrome device bitmap takes these as its colours; keep them black and white.
    std::optional<TTextColors> colors;
    if (Monochrome())
        colors.emplace(dst, RGB(0, 0, 0), RGB(255, 255, 255));
    ::StretchBlt(dst, rect.left, rect.top, rect.Width(), rect.Height(), src, 0, 0, width_, height_,
                 canvas.CopyMode());
}

// Asking for the DC may create the canvas and GDI bitmap. Symbolic colours are resolved by
// ColorToRGB before GDI matches them; on a one-bit bitmap the answer is black or white.
TColor NearestColor(const TBitmap& bitmap, TColor color) {
    HDC dc = bitmap.CanvasDC();
    return static_cast<TColor>(::GetNearestColor(dc, static_cast<COLORREF>(ColorToRGB(color))));
}

} // namespace vcl
