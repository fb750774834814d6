// Reading a GIF stream into a TGIFImage: header, screen, colour tables, the
// block sequence of extensions and images, each image's coded data verbatim.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "codec/PwGIF.h"

using namespace vcl;

namespace {

// Parses a GIF held in one block of memory into the image's screen fields, colour tables and
// frames, leaving each picture's data coded. ReadFromGifStream resets the image, gets the bytes
// into memory and runs a GifStreamReader, whose Run reads the header and then follows the
// introducer bytes. Its readers share the cursor pos_, so each must stop exactly where the next
// begins. Extensions gather in a pending list that the next image takes over, which is how a
// graphic control reaches its frame. The global colour table has to be read first, because frames
// without their own table copy it.
constexpr std::uint8_t ExtensionIntroducer = 0x21;
constexpr std::uint8_t ImageIntroducer = 0x2C;
constexpr std::uint8_t Trailer = 0x3B;
// Keeps the count within the int16 it is cast to: a declared 65535 is stored as 30000 instead of
// turning into -1.
constexpr int MaxLoopCount = 30000;
// IsLoopBlock compares up to 11 bytes of each entry, so an entry must not be shorter than that.
constexpr std::array<std::string_view, 2> LoopIdentifiers = {"NETSCAPE2.0", "ANIMEXTS1.0"};
// The index is the value stored in version_: "87a" gives 1 and "89a" gives 2. ReadHeader skips
// slot 0, which stands for no match.
constexpr std::array<std::string_view, 3> Versions = {"", "87a", "89a"};

// Fixed bytes read after the label, by kind (block-size byte included).
constexpr std::array<int, 4> FixedPartSizes = {6, 13, 12, 0};
// The logical screen descriptor after the version, and the image descriptor after its
// introducer.
constexpr int ScreenDescriptorSize = 7;
constexpr int ImageDescriptorSize = 9;
// The packed fields of both descriptors: a colour table follows, of 2^(bits + 1)
// entries; and of the image descriptor: the rows are stored interlaced.
constexpr std::uint8_t ColorTableFlag = 0x80;
constexpr std::uint8_t ColorTableBits = 0x07;
constexpr std::uint8_t InterlaceFlag = 0x40;
// The graphic control extension's packed field: the frame has a transparent colour, and
// the disposal method in three bits.
constexpr std::uint8_t TransparentFlag = 0x01;
constexpr int DisposalShift = 2;
constexpr std::uint8_t DisposalBits = 0x07;
// Its delay counts hundredths of a second; the frame's delay is whole milliseconds in 16
// bits.
constexpr int MsPerDelayUnit = 10;
constexpr int LongestDelayMs = 0xFFFF;

// A graphic control block's fields, from its fixed part as read.
struct TGraphicControl {
    TDisposalMethod disposal = dmUnspecified;
    int delay = 0; // hundredths of a second
    bool transparent = false;
    std::uint8_t transparentIndex = 0;
};

TGraphicControl ReadGraphicControl(const TExtension& ext) {
    // Block size, packed fields, delay (2 bytes), transparent index, terminator.
    const auto& fixed = ext.FixedPart;
    TGraphicControl control;
    control.disposal = static_cast<TDisposalMethod>((fixed[1] >> DisposalShift) & DisposalBits);
    control.delay = fixed[2] | (fixed[3] << 8);
    control.transparent = (fixed[1] & TransparentFlag) != 0;
    control.transparentIndex = fixed[4];
    return control;
}

// Folds ASCII letters only, so "gif" passes for "GIF" whatever the locale. bytes must hold at
// least text.size() bytes.
bool SameText(const std::uint8_t* bytes, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        if (lower(bytes[i]) != lower(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool IsLoopBlock(const TExtension& ext) {
    if (ext.BlockKind != ExtensionKind::ekApplication)
        return false;
    // FixedPart[0] is the block-size byte, so the identifier starts at index 1. The limit of 11
    // keeps memcmp inside the identifiers.
    const std::size_t n = ext.FixedPart[0];
    if (n > 11)
        return false;
    const bool known = std::any_of(LoopIdentifiers.begin(), LoopIdentifiers.end(), [&](auto id) {
        return std::memcmp(ext.FixedPart.data() + 1, id.data(), n) == 0;
    });
    if (!known || !ext.SubBlocks || ext.SubBlocks->Count() == 0)
        return false;
    const std::string& first = ext.SubBlocks->Strings(0);
    // The three bytes are the sub-block id 1 and a two-byte count. LoopRepeatCount indexes them
    // unchecked and relies on this test.
    return first.size() >= 3 && first[0] == 1;
}

// Call only after IsLoopBlock returned true. The count is stored low byte first: 2C 01 gives 300.
// The casts stop a signed char from extending its sign into the result.
int LoopRepeatCount(const TExtension& ext) {
    const std::string& first = ext.SubBlocks->Strings(0);
    return static_cast<unsigned char>(first[1]) | (static_cast<unsigned char>(first[2]) << 8);
}

[[noreturn]] void UnknownExtension(std::uint8_t label) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = GifMessage(SGIFUnknownExtension);
    // The message's four-character placeholder is replaced by two hex digits, so label 0x0A shows
    // as 0A. A message without the placeholder would make replace throw std::out_of_range instead.
    text.replace(text.find("%.2x"), 4, {hex[label >> 4], hex[label & 15]});
    throw EInvalidGraphicOperation(text);
}

} // namespace

namespace codec::detail {

// The parsing state of one ReadFromGifStream call over its in-memory copy.
class TGifStreamReader {
public:
    // Parses size bytes at data, which stay put while it runs.
    TGifStreamReader(TGIFImage& image, const std::uint8_t* data, std::size_t size)
        : image_(image), bytes_(data), size_(size) {}

    void Run();

private:
    bool Ended() const { return pos_ >= size_; }
    // Relies on pos_ never passing size_, as the unsigned difference would wrap to a huge count.
    // Whatever advances pos_ must check against this first.
    std::size_t Left() const { return size_ - pos_; }
    // Takes what is there; bytes past the end stay as the caller initialised them.
    std::size_t Read(void* buffer, std::size_t count) {
        const std::size_t n = std::min(count, Left());
        if (n)
            std::memcpy(buffer, bytes_ + pos_, n);
        pos_ += n;
        return n;
    }
    // For parts an image cannot do without. The cursor already stands at the end of the data when
    // this throws.
    void ReadExact(void* buffer, std::size_t count) {
        if (Read(buffer, count) != count)
            throw EReadError(SReadError);
    }
    // Gives 0 at the end of the data, just like a real zero byte. Callers that must tell the two
    // apart ask Ended() first.
    std::uint8_t ReadByte() {
        std::uint8_t b = 0;
        Read(&b, 1);
        return b;
    }

    void ReadHeader();
    std::unique_ptr<TExtension> ReadExtension();
    std::unique_ptr<TStringList> ReadSubBlocks();
    void ReadImage(TGIFFrame& frame);
    static void ApplyGraphicControl(TGIFFrame& frame, const TGraphicControl& control);
    void TakeComments(const TExtensionList& pending);

    TGIFImage& image_;
    // Borrowed from the caller, which keeps the bytes alive during Run. Whatever the image keeps
    // is copied out of them.
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void TGifStreamReader::ReadHeader() {
    std::uint8_t sig[3] = {};
    Read(sig, 3);
    if (!SameText(sig, "GIF"))
        GifError(SGIFVersion);
    std::uint8_t ver[3] = {};
    Read(ver, 3);
    for (std::size_t i = 1; i < Versions.size(); ++i)
        if (SameText(ver, Versions[i])) {
            image_.version_ = static_cast<int>(i);
            break;
        }
    if (image_.version_ == 0)
        GifError(SGIFVersion);

    std::uint8_t screen[ScreenDescriptorSize] = {};
    Read(screen, sizeof screen);
    TGIFData& data = *image_.data_;
    image_.logicalWidth_ = static_cast<std::uint16_t>(screen[0] | (screen[1] << 8));
    image_.logicalHeight_ = static_cast<std::uint16_t>(screen[2] | (screen[3] << 8));
    const std::uint8_t flags = screen[4];
    data.AspectByte = screen[6];
    data.GlobalBits = (flags & ColorTableBits) + 1;
    data.ColorResolution = ((flags >> 4) & 7) + 1;
    if (flags & ColorTableFlag) {
        data.GlobalColors.Count = 1 << data.GlobalBits;
        Read(data.GlobalColors.Entries.data(),
             3 * static_cast<std::size_t>(data.GlobalColors.Count));
        if (screen[5] < data.GlobalColors.Count)
            image_.backdrop_ = data.GlobalColors.Color(screen[5]);
    }
}

std::unique_ptr<TStringList> TGifStreamReader::ReadSubBlocks() {
    auto list = std::make_unique<TStringList>();
    while (!Ended()) {
        const std::uint8_t n = ReadByte();
        if (n == 0)
            break;
        std::string block(n, '\0');
        block.resize(Read(block.data(), n));
        if (!block.empty())
            list->Add(std::move(block));
    }
    return list;
}

std::unique_ptr<TExtension> TGifStreamReader::ReadExtension() {
    const std::uint8_t label = ReadByte();
    const auto found = std::find(ExtensionLabels.begin(), ExtensionLabels.end(), label);
    if (found == ExtensionLabels.end())
        UnknownExtension(label);
    const auto kind = static_cast<ExtensionKind>(found - ExtensionLabels.begin());
    auto ext = std::make_unique<TExtension>(kind);
    Read(ext->FixedPart.data(), static_cast<std::size_t>(FixedPartSizes[static_cast<int>(kind)]));
    if (kind != ExtensionKind::ekGraphicControl)
        ext->SubBlocks = ReadSubBlocks();
    return ext;
}

void TGifStreamReader::ReadImage(TGIFFrame& frame) {
    TGIFItem& item = *frame.data_;
    TGIFFrame::TFacts& facts = frame.facts_;
    item.CodedStream = std::make_unique<TMemoryStream>();
    try {
        std::uint8_t desc[ImageDescriptorSize];
        ReadExact(desc, sizeof desc);
        const std::uint8_t flags = desc[8];
        facts.interlaced = (flags & InterlaceFlag) != 0;
        if (flags & ColorTableFlag) {
            item.FrameBits = (flags & ColorTableBits) + 1;
            facts.hasLocalColors = true;
            item.FrameColors = GifColorTableRec{};
            item.FrameColors.Count = 1 << item.FrameBits;
            ReadExact(item.FrameColors.Entries.data(),
                      3 * static_cast<std::size_t>(item.FrameColors.Count));
        } else {
            facts.hasLocalColors = false;
            item.FrameColors = GifColorTableRec{};
        }

        TMemoryStream& coded = *item.CodedStream;
        std::uint8_t codeSize;
        ReadExact(&codeSize, 1);
        // Copy the sub-blocks verbatim; a block cut off by the end of the data
        // leaves the frame damaged, with only the complete blocks kept. They lie
        // one after another in the data, so they are found first and copied at once.
        const std::size_t from = pos_;
        std::size_t to = pos_;
        while (!Ended()) {
            const std::uint8_t n = ReadByte();
            if (n > Left()) {
                facts.damaged = true;
                break;
            }
            pos_ += n;
            to = pos_;
            if (n == 0)
                break;
        }
        coded.SetCapacity(static_cast<std::int64_t>(1 + to - from));
        coded.WriteBuffer(&codeSize, 1);
        coded.WriteBuffer(bytes_ + from, static_cast<std::int64_t>(to - from));
        if (facts.damaged && !AcceptDamagedData())
            throw EReadError(SReadError);
        coded.SetPosition(0);

        auto word = [&](int at) { return desc[at] | (desc[at + 1] << 8); };
        int width = word(4);
        int height = word(6);
        if (height == 0)
            height = image_.logicalHeight_;
        if (width == 0)
            width = image_.logicalWidth_;
        facts.origin = TPoint{word(0), word(2)};
        item.FrameSize = TGifSize{width, height};
        item.DescriptorFlags = flags;
        if (!facts.hasLocalColors)
            item.FrameColors = image_.data_->GlobalColors;

        facts.delayMs = 0;
        if (frame.extensions_)
            for (const auto& ext : *frame.extensions_)
                if (ext->BlockKind == ExtensionKind::ekGraphicControl)
                    ApplyGraphicControl(frame, ReadGraphicControl(*ext));
    } catch (...) {
        item.CodedStream.reset();
        throw;
    }
}

// With several blocks before one image, the longest delay wins and the key colour and the
// disposal come from the last.
void TGifStreamReader::ApplyGraphicControl(TGIFFrame& frame, const TGraphicControl& control) {
    TGIFFrame::TFacts& facts = frame.facts_;
    const GifColorTableRec& colors = frame.data_->FrameColors;
    if (!control.transparent)
        facts.keyColor = clNone;
    else if (control.transparentIndex < colors.Count)
        facts.keyColor = colors.Color(control.transparentIndex);
    // Delays past 655.35 s do not fit the millisecond field: hold the longest.
    const int ms = std::min(control.delay * MsPerDelayUnit, LongestDelayMs);
    facts.delayMs = static_cast<std::uint16_t>(std::max<int>(facts.delayMs, ms));
    facts.disposal = control.disposal;
}

void TGifStreamReader::TakeComments(const TExtensionList& pending) {
    TStringList& lines = *image_.data_->CommentLines;
    for (const auto& ext : pending) {
        if (ext->BlockKind != ExtensionKind::ekComment)
            continue;
        if (lines.Count() > 0)
            lines.Add("\r\n\r\n");
        if (ext->SubBlocks)
            for (const std::string& s : ext->SubBlocks->Items())
                lines.Add(s);
    }
}

void TGifStreamReader::Run() {
    if (size_ == 0)
        return;
    ReadHeader();

    std::uint8_t c = ReadByte();
    while (c != 0 && c != Trailer && !Ended()) {
        std::unique_ptr<TExtensionList> pending;
        while (c == ExtensionIntroducer) {
            std::unique_ptr<TExtension> ext = ReadExtension();
            const ExtensionKind kind = ext->BlockKind;
            if (kind == ExtensionKind::ekPlainText)
                pending.reset(); // text replaces the picture: its controls no longer apply
            if (kind == ExtensionKind::ekPlainText || kind == ExtensionKind::ekApplication) {
                if (IsLoopBlock(*ext)) {
                    image_.loopDeclared_ = true;
                    image_.loopCount_ =
                        static_cast<std::int16_t>(std::min(LoopRepeatCount(*ext), MaxLoopCount));
                }
            } else {
                if (!pending)
                    pending = std::make_unique<TExtensionList>();
                pending->push_back(std::move(ext));
            }
            c = Ended() ? Trailer : ReadByte();
        }

        if (c == ImageIntroducer) {
            auto frame = std::make_unique<TGIFFrame>(&image_);
            const GifColorTableRec& global = image_.data_->GlobalColors;
            if (global.Count > 0)
                frame->data_->FrameBits = ColorsToBits(global.Count);
            frame->extensions_ = std::move(pending);
            ReadImage(*frame);
            image_.frames_.push_back(std::move(frame));
            if (Ended()) {
                c = Trailer;
            } else {
                c = ReadByte();
                while (c == 0 && !Ended())
                    c = ReadByte();
                if (c != ExtensionIntroducer && c != ImageIntroducer && c != Trailer)
                    c = 0; // anything else after an image ends the stream quietly
            }
        } else if (image_.data_->CommentLines->Count() == 0 && pending) {
            TakeComments(*pending);
        } else if (c != 0 && c != Trailer) {
            throw EInvalidGraphicOperation(SReadError);
        }
    }
}

} // namespace codec::detail

void TGIFImage::ReadFromGifStream(std::int32_t length, TStream& source, bool decodeFirst) {
    ResetImage();
    if (length < 0)
        throw EReadError(SReadError);
    // Refuse a length the source cannot hold before allocating for it.
    if (length > source.Size() - source.Position())
        throw EReadError(SReadError);
    // The stream is parsed from one copy in memory; a source that is memory already
    // is parsed where it lies, and left after the bytes as a copy would leave it.
    const std::int64_t start = source.Position();
    const std::uint8_t* memory = nullptr;
    if (auto* m = dynamic_cast<TMemoryStream*>(&source))
        memory = m->Memory();
    else if (auto* b = dynamic_cast<TBytesStream*>(&source))
        memory = b->Memory();
    std::vector<std::uint8_t> copy;
    if (memory) {
        memory += start;
        source.SetPosition(start + length);
    } else {
        copy.resize(static_cast<std::size_t>(length));
        source.ReadBuffer(copy.data(), length);
        memory = copy.data();
    }

    codec::detail::TGifStreamReader(*this, memory, static_cast<std::size_t>(length)).Run();

    if (!frames_.empty()) {
        currentFrame_ = 0;
        if (decodeFirst) {
            try {
                CurrentBitmap();
            } catch (...) {
                frames_.erase(frames_.begin());
                if (frames_.empty())
                    currentFrame_ = -1;
                throw;
            }
        }
    }
    SetPaletteModified(true);
    Changed(this);
}
