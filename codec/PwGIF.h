// PwGIF: the GIF codec. An in-memory GIF image with its frames, read from a GIF
// stream; each frame keeps its LZW data and is decoded into a bitmap on first use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vcl/Bitmap.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"
#include "vcl/Types.h"

// String table of the codec.
enum : int {
    SGIFVersion = 61092,
    SGIFEncodeError = 61093,
    SGIFDecodeError = 61094,
    SGIFBadCodeSize = 61095,
    SGIFColorCount = 61096,
    SGIFUnknownExtension = 61097,
    SGIFNoData = 61098,
    SGIFImageSize = 61099,
    SGIFImageDescription = 61100,
};
const char* GifMessage(int id);
// Raises EInvalidGraphicOperation with the text of a table entry.
[[noreturn]] void GifError(int id);

// The codec-wide switch: damaged frame data are marked on the frame and tolerated.
bool AcceptDamagedData();
void SetAcceptDamagedData(bool value);

inline constexpr int GifMaxColors = 256;

struct GifColorTableRec {
    std::int32_t Count = 0;
    std::array<std::array<std::uint8_t, 3>, GifMaxColors> Entries{}; // red, green, blue

    // The entry as a colour value, red in the low byte.
    vcl::TColor Color(int index) const {
        const auto& e = Entries[static_cast<std::size_t>(index)];
        return vcl::RGBColor(e[0], e[1], e[2]);
    }
};

// Bits per pixel of a table of count colours (2..256, a power of two); 61096 otherwise.
int ColorsToBits(int count);

enum class ExtensionKind : std::uint8_t {
    ekGraphicControl = 0,
    ekPlainText = 1,
    ekApplication = 2,
    ekComment = 3,
};
inline constexpr std::array<std::uint8_t, 4> ExtensionLabels = {0xF9, 0x01, 0xFF, 0xFE};

// What becomes of a frame's area after its display, from its graphic control block. The
// field has three bits: codes 4 to 7 name no method in GIF and are kept as read.
enum TDisposalMethod : std::uint8_t {
    dmUnspecified = 0,
    dmLeave = 1,
    dmBackground = 2,
    dmPrevious = 3,
};

// One extension block as read: its fixed bytes and its data sub-blocks.
class TExtension : public vcl::TPersistent {
public:
    explicit TExtension(ExtensionKind kind = ExtensionKind::ekGraphicControl) : BlockKind(kind) {}
    const char* ClassName() const override { return "TExtension"; }
    void Assign(const vcl::TPersistent* source) override;

    ExtensionKind BlockKind;
    std::unique_ptr<vcl::TStringList> SubBlocks;
    std::array<std::uint8_t, 15> FixedPart{};
};

using TExtensionList = std::vector<std::unique_ptr<TExtension>>;

struct TGifSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A frame's data, shared by copies of the frame.
class TGIFItem : public vcl::TSharedImage {
public:
    std::unique_ptr<vcl::TMemoryStream> CodedStream;
    TGifSize FrameSize;
    std::uint8_t DescriptorFlags = 0;
    int FrameBits = 0;
    GifColorTableRec FrameColors;

protected:
    void FreeHandle() override;
};

// The image's data, shared by copies of the image.
class TGIFData : public vcl::TSharedImage {
public:
    TGIFData() : CommentLines(std::make_unique<vcl::TStringList>()) {}
    std::unique_ptr<vcl::TStringList> CommentLines;
    std::uint8_t AspectByte = 0;
    int GlobalBits = 0;
    int ColorResolution = 0;
    GifColorTableRec GlobalColors;

protected:
    void FreeHandle() override;
};

class TGIFImage;
namespace codec::detail {
class TGifStreamReader;
}

class TGIFFrame : public vcl::TPersistent {
public:
    explicit TGIFFrame(TGIFImage* owner);
    ~TGIFFrame() override;
    const char* ClassName() const override { return "TGIFFrame"; }

    void ResetFrame();
    void Assign(const vcl::TPersistent* source) override;

    // The decoded frame, built on first use and kept; owned by the frame.
    vcl::TBitmap& FrameBitmap();
    // 0 when the frame has no picture data at all; else its bitmap's size (decodes).
    int FrameWidth();
    int FrameHeight();

    TGIFImage* OwnerImage() const { return owner_; }
    TGIFItem& FrameData() const { return *data_; }
    const TExtensionList* ExtensionList() const { return extensions_.get(); }
    // Lets the decoded frame go where the frame's data can give it again: the next
    // FrameBitmap decodes it anew.
    void ReleaseBitmap() {
        std::lock_guard lock(bitmapLock_);
        if (data_->CodedStream && data_->CodedStream->Size() > 0)
            bitmap_.reset();
    }
    const vcl::TBitmap* CachedBitmap() const {
        std::lock_guard lock(bitmapLock_);
        return bitmap_.get();
    }
    vcl::TPoint FrameOrigin() const { return facts_.origin; }
    bool IsInterlaced() const { return facts_.interlaced; }
    bool IsDamaged() const { return facts_.damaged; }
    vcl::TColor KeyColor() const { return facts_.keyColor; }
    std::uint16_t DelayMs() const { return facts_.delayMs; }
    TDisposalMethod DisposalCode() const { return facts_.disposal; }
    bool HasLocalColors() const { return facts_.hasLocalColors; }
#if PW_GDI
    // Stretches the frame's bitmap into rect; with allowKey, pixels of KeyColor are left out.
    void PaintFrame(vcl::TCanvas& canvas, const vcl::TRect& rect, bool allowKey);
#endif

protected:
    void AssignTo(vcl::TPersistent* dest) const override;

private:
    friend class TGIFImage;
    friend class codec::detail::TGifStreamReader;
    friend void BuildFrameBitmap(TGIFFrame& frame, vcl::TMemoryStream& target);

    // What the stream said of the frame, and whether its data were found damaged: reset
    // and copied as one.
    struct TFacts {
        vcl::TPoint origin;
        bool interlaced = false;
        bool damaged = false;
        vcl::TColor keyColor = vcl::clNone;
        std::uint16_t delayMs = 0;
        TDisposalMethod disposal = dmUnspecified;
        bool hasLocalColors = false;
    };

    TGIFImage* owner_;
    // Around the bitmap's making on first use, which may be asked for from two threads (a
    // painting worker and the main thread wanting the palette).
    mutable std::recursive_mutex bitmapLock_;
    std::unique_ptr<vcl::TBitmap> bitmap_;
    vcl::TSharedRef<TGIFItem> data_;
    std::unique_ptr<TExtensionList> extensions_;
    TFacts facts_;
};

class TGIFImage : public vcl::TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    const char* ClassName() const override { return "TGIFImage"; }

    // Replaces the whole content with the GIF stream of length bytes at source's position.
    void ReadFromGifStream(std::int32_t length, vcl::TStream& source, bool decodeFirst);
    void ResetImage();

    int FrameCount() const { return static_cast<int>(frames_.size()); }
    TGIFFrame& FrameAt(int index) const;
    int CurrentFrame() const { return currentFrame_; }
    vcl::TBitmap& CurrentBitmap();

    int LogicalWidth() const;
    int LogicalHeight() const;
    // The logical screen as stored, also while the image is empty.
    int ScreenWidth() const { return logicalWidth_; }
    int ScreenHeight() const { return logicalHeight_; }
    vcl::TColor BackdropColor() const { return backdrop_; }
    int GifVersion() const { return version_; }
    bool LoopDeclared() const { return loopDeclared_; }
    int LoopCount() const { return loopCount_; }
    bool ImageDamaged() const { return imageDamaged_; }
    const TGIFData& SharedData() const { return *data_; }

    // TGraphic
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Equals(const vcl::TGraphic* other) const override;
    bool Transparent() const override;
    void Assign(const vcl::TPersistent* source) override;
    void LoadFromStream(vcl::TStream& stream) override;
    void SaveToStream(vcl::TStream& stream) const override;
    void ReadData(vcl::TStream& stream) override;
    void WriteData(vcl::TStream& stream) const override;
#if PW_GDI
    // The current frame, its key colour left out when the image is transparent.
    void Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) override;
    // The current bitmap's palette; none without frames.
    HPALETTE Palette() const override;
#endif

protected:
    void AssignTo(vcl::TPersistent* dest) const override;

private:
    friend class TGIFFrame;
    friend class codec::detail::TGifStreamReader;

    void FreeFrames();
    // After a frame copy: the logical screen becomes the union of all frames.
    void RecomputeLogicalSize();

    vcl::TSharedRef<TGIFData> data_;
    int version_ = 0;
    std::vector<std::unique_ptr<TGIFFrame>> frames_;
    int currentFrame_ = -1;
    std::uint16_t logicalWidth_ = 0;
    std::uint16_t logicalHeight_ = 0;
    vcl::TColor backdrop_ = vcl::clNone;
    bool loopDeclared_ = false;
    std::int16_t loopCount_ = 1;
    bool imageDamaged_ = false;
};

// Writes the frame's BMP file image (headers, palette, decoded rows) into target, rewound.
void BuildFrameBitmap(TGIFFrame& frame, vcl::TMemoryStream& target);

// Registers TGIFImage for ".gif" and the "GIF Image" clipboard format; idempotent.
// Runs at start-up through a static initialiser; callable again after UnregisterGifImage.
void RegisterGifImage();
void UnregisterGifImage();
std::uint32_t GifClipboardFormat();
