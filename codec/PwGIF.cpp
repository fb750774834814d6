// The GIF image model: images, frames, their shared data and copying.
#include "codec/PwGIF.h"

#include <algorithm>

using namespace vcl;

// A null source or one of another class fails the cast and goes to the base class. SubBlocks is
// copied line by line into this object's own list, so the two extensions stay independent.
void TExtension::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TExtension*>(source)) {
        if (other == this)
            return;
        BlockKind = other->BlockKind;
        FixedPart = other->FixedPart;
        if (other->SubBlocks) {
            if (!SubBlocks)
                SubBlocks = std::make_unique<TStringList>();
            SubBlocks->Assign(other->SubBlocks.get());
        } else if (SubBlocks) {
            // An existing list is emptied, not dropped: after such a copy SubBlocks can be
            // non-null with no lines.
            SubBlocks->Clear();
        }
        return;
    }
    TPersistent::Assign(source);
}

// The stream object stays, only its bytes go, so a non-null CodedStream may hold nothing; Empty
// and ReleaseBitmap therefore test its size too.
void TGIFItem::FreeHandle() {
    if (CodedStream)
        CodedStream->Clear();
}

void TGIFData::FreeHandle() {
    CommentLines->Clear();
}

// ---------------------------------------------------------------------------
// TGIFFrame

TGIFFrame::TGIFFrame(TGIFImage* owner) : owner_(owner) {
    ResetFrame();
}

TGIFFrame::~TGIFFrame() = default;

// Copies of a frame share one TGIFItem, so a reset takes a new item; clearing the old one would
// empty the copies as well.
void TGIFFrame::ResetFrame() {
    data_ = TSharedRef<TGIFItem>(new TGIFItem);
    facts_ = TFacts{};
}

// The size is read from the decoded bitmap, so the first call may cost a whole decoding.
int TGIFFrame::FrameWidth() {
    if (!CachedBitmap() && !data_->CodedStream)
        return 0;
    return FrameBitmap().Width();
}

int TGIFFrame::FrameHeight() {
    if (!CachedBitmap() && !data_->CodedStream)
        return 0;
    return FrameBitmap().Height();
}

void TGIFFrame::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TGIFFrame*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    if (other == this)
        return;
    // The coded data are shared by reference, while a cached bitmap is duplicated below because
    // each frame owns its own.
    data_ = other->data_;
    facts_ = other->facts_;
    // A bitmap decoded from our old data must not outlive them.
    bitmap_.reset();
    if (other->bitmap_) {
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->Assign(other->bitmap_.get());
    }
    // Under another owner the global colours may differ, so the frame counts as having its own.
    // TGIFImage::Assign, which shares the global table too, puts the source's value back
    // afterwards.
    facts_.hasLocalColors = (owner_ == other->owner_) ? other->facts_.hasLocalColors : true;
    // Comment lines follow a frame into an image with other shared data, replacing the lines
    // there. While a whole image is copied both owners already hold the same data, and this is
    // skipped.
    if (owner_ && other->owner_ && owner_->data_.get() != other->owner_->data_.get() &&
        other->owner_->data_->CommentLines->Count() > 0)
        owner_->data_->CommentLines->Assign(other->owner_->data_->CommentLines.get());
    // This asks every frame of the owner for its size, which can decode the ones without a bitmap.
    if (owner_)
        owner_->RecomputeLogicalSize();
}

void TGIFFrame::AssignTo(TPersistent* dest) const {
    // TGIFImage is itself a TGraphic, so this test must precede the general one below. Both
    // classes accept a frame in their Assign, so the call does not come back here.
    if (dynamic_cast<TGIFFrame*>(dest) || dynamic_cast<TGIFImage*>(dest)) {
        dest->Assign(this);
        return;
    }
    if (dynamic_cast<TGraphic*>(dest)) {
        // Handing out the bitmap decodes the frame; the cache belongs to the frame.
        TBitmap& bitmap = const_cast<TGIFFrame*>(this)->FrameBitmap();
        dest->Assign(&bitmap);
        if (auto* target = dynamic_cast<TBitmap*>(dest); target && KeyColor() != clNone) {
            target->SetTransparentColor(NearestColor(*target, KeyColor()));
            target->SetTransparent(true);
        }
        return;
    }
    TPersistent::AssignTo(dest);
}

// ---------------------------------------------------------------------------
// TGIFImage

namespace {

struct TGifRegistration {
    TGifRegistration() { RegisterGifImage(); }
    ~TGifRegistration() { UnregisterGifImage(); }
};
const TGifRegistration registration;

// A local static exists from its first use, so registration may run during static initialisation.
// The value is 0 until then.
std::uint32_t& ClipboardFormatSlot() {
    static std::uint32_t format = 0;
    return format;
}

} // namespace

void RegisterGifImage() {
    std::uint32_t& format = ClipboardFormatSlot();
    format = RegisterClipboardFormatName("GIF Image");
    RegisterPersistentClass("TGIFFrame");
    RegisterPersistentClass("TGIFImage");
    // Removing an earlier registration first keeps a repeated call from listing the class twice.
    TPicture::UnregisterGraphicClass("TGIFImage");
    auto factory = [] { return std::make_unique<TGIFImage>(); };
    TPicture::RegisterFileFormat("gif", GifMessage(SGIFImageDescription), "TGIFImage", factory);
    TPicture::RegisterClipboardFormat(format, "TGIFImage", factory);
}

// The clipboard format number is kept, so GifClipboardFormat still returns it afterwards.
void UnregisterGifImage() {
    TPicture::UnregisterGraphicClass("TGIFImage");
}

std::uint32_t GifClipboardFormat() {
    return ClipboardFormatSlot();
}

TGIFImage::TGIFImage() {
    ResetImage();
    SetTransparent(true);
}

TGIFImage::~TGIFImage() {
    // Detached first, so that no listener is called with a half-destroyed image.
    OnChange = nullptr;
    data_.reset();
    FreeFrames();
}

void TGIFImage::FreeFrames() {
    frames_.clear();
}

// Takes fresh shared data, leaving copies of this image untouched. It does not call Changed;
// Assign does that once the new content is complete.
void TGIFImage::ResetImage() {
    data_ = TSharedRef<TGIFData>(new TGIFData);
    FreeFrames();
    imageDamaged_ = false;
    currentFrame_ = -1;
    backdrop_ = clNone;
    loopCount_ = 1;
    loopDeclared_ = false;
    version_ = 0;
    logicalWidth_ = 0;
    logicalHeight_ = 0;
}

TGIFFrame& TGIFImage::FrameAt(int index) const {
    if (index < 0 || index >= FrameCount())
        RaiseListIndexError(index);
    return *frames_[static_cast<std::size_t>(index)];
}

TBitmap& TGIFImage::CurrentBitmap() {
    if (frames_.empty()) // only the writer path could make a frame out of nothing
        GifError(SGIFNoData);
    // With no valid selection, such as -1, the first frame stands in; Width and Height return 0 in
    // that case.
    const int index = (currentFrame_ >= 0 && currentFrame_ < FrameCount()) ? currentFrame_ : 0;
    return FrameAt(index).FrameBitmap();
}

int TGIFImage::LogicalWidth() const {
    return Empty() ? 0 : logicalWidth_;
}

int TGIFImage::LogicalHeight() const {
    return Empty() ? 0 : logicalHeight_;
}

bool TGIFImage::Empty() const {
    if (frames_.empty())
        return true;
    // A current frame of -1 is judged by frame 0. Nothing is decoded here: a cached bitmap or a
    // non-empty coded stream is enough.
    const std::size_t index = static_cast<std::size_t>(std::max(currentFrame_, 0));
    if (index >= frames_.size())
        return true;
    const TGIFFrame& frame = *frames_[index];
    if (frame.CachedBitmap())
        return false;
    const auto& coded = frame.data_->CodedStream;
    return !coded || coded->Size() == 0;
}

int TGIFImage::Width() const {
    if (Empty() || currentFrame_ < 0 || currentFrame_ >= FrameCount())
        return 0;
    return FrameAt(currentFrame_).FrameBitmap().Width();
}

int TGIFImage::Height() const {
    if (Empty() || currentFrame_ < 0 || currentFrame_ >= FrameCount())
        return 0;
    return FrameAt(currentFrame_).FrameBitmap().Height();
}

void TGIFImage::SetWidth(int) {
    GifError(SGIFImageSize);
}

void TGIFImage::SetHeight(int) {
    GifError(SGIFImageSize);
}

// Compares the identity of the shared data, not pixels: a copy made by Assign is equal, even if
// its current frame differs.
bool TGIFImage::Equals(const TGraphic* other) const {
    auto* gif = dynamic_cast<const TGIFImage*>(other);
    return gif && gif->data_.get() == data_.get();
}

bool TGIFImage::Transparent() const {
    if (!TransparentFlag())
        return false;
    return std::any_of(frames_.begin(), frames_.end(),
                       [](const auto& f) { return f->KeyColor() != clNone; });
}

// Frames of 100x80 at (0,0) and 40x40 at (50,60) give right = max(100, 90) = 100 and bottom =
// max(80, 100) = 100.
void TGIFImage::RecomputeLogicalSize() {
    int right = 0;
    int bottom = 0;
    for (const auto& frame : frames_) {
        right = std::max(right, frame->FrameOrigin().x + frame->FrameWidth());
        bottom = std::max(bottom, frame->FrameOrigin().y + frame->FrameHeight());
    }
    // Without the clamp the 16-bit cast would wrap: 70000 would become 4464 instead of 65535.
    logicalWidth_ = static_cast<std::uint16_t>(std::clamp(right, 0, 0xFFFF));
    logicalHeight_ = static_cast<std::uint16_t>(std::clamp(bottom, 0, 0xFFFF));
}

void TGIFImage::Assign(const TPersistent* source) {
    if (source == nullptr) {
        ResetImage();
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<const TGIFImage*>(source)) {
        if (other == this)
            return;
        // Must come before the frames are copied: TGIFFrame::Assign compares the owners' data to
        // decide about comment lines.
        data_ = other->data_;
        version_ = other->version_;
        backdrop_ = other->backdrop_;
        loopCount_ = other->loopCount_;
        loopDeclared_ = other->loopDeclared_;
        imageDamaged_ = other->imageDamaged_;
        FreeFrames();
        for (const auto& sourceFrame : other->frames_) {
            frames_.push_back(std::make_unique<TGIFFrame>(this));
            TGIFFrame& frame = *frames_.back();
            frame.Assign(sourceFrame.get());
            frame.facts_.hasLocalColors = sourceFrame->facts_.hasLocalColors;
        }
        // Each frame copy above recomputed the logical size as the union of frames; the source's
        // stored screen, which may differ, replaces it here.
        logicalWidth_ = other->logicalWidth_;
        logicalHeight_ = other->logicalHeight_;
        currentFrame_ = other->currentFrame_;
        Changed(this);
        return;
    }
    if (auto* frame = dynamic_cast<const TGIFFrame*>(source)) {
        // A single frame becomes a one-frame image of its own.
        ResetImage();
        if (frame->owner_)
            version_ = frame->owner_->version_;
        // The frame joins the list before its Assign, since the logical size computed there covers
        // only listed frames.
        frames_.push_back(std::make_unique<TGIFFrame>(this));
        frames_.back()->Assign(frame);
        currentFrame_ = 0;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TGIFImage::AssignTo(TPersistent* dest) const {
    if (auto* gif = dynamic_cast<TGIFImage*>(dest)) {
        gif->Assign(this);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(dest)) {
        // An empty image clears the target. A selected frame passes on its key colour to a bitmap;
        // without a selection, the first frame's bitmap is assigned as it is.
        if (Empty())
            graphic->Assign(nullptr);
        else if (currentFrame_ >= 0)
            FrameAt(currentFrame_).AssignTo(graphic);
        else
            graphic->Assign(&const_cast<TGIFImage*>(this)->CurrentBitmap());
        return;
    }
    TGraphic::AssignTo(dest);
}

void TGIFImage::LoadFromStream(TStream& stream) {
    const std::int64_t left = stream.Size() - stream.Position();
    // The reader takes a signed 32-bit length, so larger remainders are refused, as is a position
    // past the end.
    if (left < 0 || left > 0x7FFFFFFF)
        throw EReadError(SReadError);
    ReadFromGifStream(static_cast<std::int32_t>(left), stream, true);
}

void TGIFImage::ReadData(TStream& stream) {
    std::uint8_t length[4];
    stream.ReadBuffer(length, sizeof length);
    // The length prefix is little-endian: bytes 2C 01 00 00 give 300. Widening to unsigned first
    // keeps a top byte of 0x80 or more from overflowing int in the shift.
    const std::int32_t n = static_cast<std::int32_t>(static_cast<std::uint32_t>(length[0]) |
                                                     (static_cast<std::uint32_t>(length[1]) << 8) |
                                                     (static_cast<std::uint32_t>(length[2]) << 16) |
                                                     (static_cast<std::uint32_t>(length[3]) << 24));
    ReadFromGifStream(n, stream, true);
}

// Raises before touching the stream, so nothing is written; WriteData does the same.
void TGIFImage::SaveToStream(TStream&) const {
    throw EInvalidGraphicOperation("Saving GIF images is not supported");
}

void TGIFImage::WriteData(TStream&) const {
    throw EInvalidGraphicOperation("Saving GIF images is not supported");
}
