/*
 * Serialises an animation as a GIF89a byte stream. EncodeGif writes the screen, the global table,
 * the loop block and the comment, then for each image its control block, descriptor, optional
 * table and pixels. Pixels pass through Interlace if asked for, then LzwEncode, and PutSubBlocks
 * cuts the result into length-prefixed pieces. Inside LzwEncode, CodeTable finds known strings
 * while BitPacker joins codes of changing width into bytes.
 */
#include "gif_encoder.h"

#include <stdexcept>

namespace skinmaker {

namespace {

constexpr int kMinCodeSize = 8;
// Codes 0 to 255 stand for single pixels, 256 clears, 257 ends, and strings are numbered from 258.
constexpr unsigned kClear = 1u << kMinCodeSize;
constexpr unsigned kEnd = kClear + 1;
constexpr unsigned kFirstFree = kClear + 2;
constexpr unsigned kMaxCodes = 4096;
constexpr int kMaxBits = 12;

class BitPacker {
public:
    explicit BitPacker(Bytes& out) : out_(out) {}
    // Packs codes from the lowest bit up. At most 7 bits wait between calls, so a 12-bit code
    // makes 19 and the 32-bit accumulator cannot overflow.
    void Put(unsigned code, int bits) {
        acc_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    // Writes the last partial byte, its unused high bits zero. Without this call the tail of the
    // end code could be lost.
    void Flush() {
        if (count_ > 0)
            out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
        acc_ = 0;
        count_ = 0;
    }

private:
    Bytes& out_;
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

// String table as a trie: child code of (prefix code, next pixel), 0 for none.
class CodeTable {
public:
    // One slot for each pair of 4096 prefixes and 256 pixels. Zero can mean "none" because added
    // codes start at 258.
    CodeTable() : child_(kMaxCodes * 256, 0) {}
    unsigned Find(unsigned prefix, std::uint8_t pixel) const { return child_[Slot(prefix, pixel)]; }
    void Add(unsigned prefix, std::uint8_t pixel, unsigned code) {
        const std::size_t slot = Slot(prefix, pixel);
        child_[slot] = static_cast<std::uint16_t>(code);
        used_.push_back(slot);
    }
    // Clears just the slots filled since the last reset, which is far cheaper than wiping the
    // million-entry table.
    void Reset() {
        for (std::size_t slot : used_)
            child_[slot] = 0;
        used_.clear();
    }

private:
    static std::size_t Slot(unsigned prefix, std::uint8_t pixel) {
        return static_cast<std::size_t>(prefix) * 256 + pixel;
    }
    std::vector<std::uint16_t> child_;
    std::vector<std::size_t> used_;
};

void PutU16(Bytes& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutTable(Bytes& out, const ColorTable& table) {
    for (const Rgb& c : table) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
}

// A length byte holds at most 255, so 600 bytes become blocks of 255, 255 and 90. The closing zero
// ends the chain, and empty data yields that zero alone.
void PutSubBlocks(Bytes& out, const Bytes& data) {
    for (std::size_t pos = 0; pos < data.size(); pos += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - pos);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    }
    out.push_back(0);
}

// Rows in the order an interlaced image stores them: every 8th from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
std::vector<std::uint8_t> Interlace(const GifImage& im) {
    // A 10-row image is stored as rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    std::vector<std::uint8_t> out;
    out.reserve(im.pixels.size());
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < im.height; y += kStep[pass]) {
            const auto row = im.pixels.begin() + static_cast<std::ptrdiff_t>(y) * im.width;
            out.insert(out.end(), row, row + im.width);
        }
    return out;
}

} // namespace

Bytes LzwEncode(const std::vector<std::uint8_t>& pixels) {
    Bytes out;
    if (pixels.empty())
        throw std::invalid_argument("LZW: no pixels");
    BitPacker bits(out);
    CodeTable table;
    // `running` mirrors a decoder's count: one past the newest code it will have
    // defined once it has read the code just written. Widths follow it exactly.
    unsigned running = kFirstFree;
    int width = kMinCodeSize + 1;
    // The width must grow at the same moment as the decoder's. After a clear, 255 codes go out at
    // 9 bits; `running` is then 513 and the next code takes 10.
    auto emitData = [&](unsigned code) {
        bits.Put(code, width);
        ++running;
        if (running > (1u << width) && width < kMaxBits)
            ++width;
    };

    bits.Put(kClear, width);
    unsigned prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const std::uint8_t px = pixels[i];
        // Grows the current string while it is known. Four pixels of value 7 become clear, 7, 258,
        // 7, end: the first miss defines 258 as "7 7", which the next two pixels match.
        if (const unsigned code = table.Find(prefix, px); code != 0) {
            prefix = code;
            continue;
        }
        emitData(prefix);
        table.Add(prefix, px, running - 1);
        // 4095 is the last code that fits in 12 bits. The clear must be written before the width
        // is reset, since a decoder is still reading 12-bit codes. The pixel that missed is not
        // lost: it becomes the next prefix.
        if (running - 1 == kMaxCodes - 1) {
            // Table full: start over rather than keep coding with a frozen table.
            bits.Put(kClear, width);
            table.Reset();
            running = kFirstFree;
            width = kMinCodeSize + 1;
        }
        prefix = px;
    }
    // The last string is still pending here. Writing it may widen the codes, and the end code has
    // to use the new width.
    emitData(prefix);
    bits.Put(kEnd, width);
    bits.Flush();
    return out;
}

Bytes EncodeGif(const GifAnimation& gif) {
    Bytes out;
    for (char c : std::string("GIF89a"))
        out.push_back(static_cast<std::uint8_t>(c));
    PutU16(out, gif.width);
    PutU16(out, gif.height);
    // Global table flag, colour resolution 8 bits, unsorted, 256 entries.
    out.push_back(gif.globalTable ? 0xF7 : 0x70);
    out.push_back(static_cast<std::uint8_t>(gif.background));
    out.push_back(0); // square pixels
    if (gif.globalTable)
        PutTable(out, *gif.globalTable);

    // Loop forever.
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    for (char c : std::string("NETSCAPE2.0"))
        out.push_back(static_cast<std::uint8_t>(c));
    // A 3-byte sub-block: its id 1, then a 16-bit loop count where 0 means endless.
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});

    if (gif.comment) {
        out.insert(out.end(), {0x21, 0xFE});
        PutSubBlocks(out, Bytes(gif.comment->begin(), gif.comment->end()));
    }

    for (const GifImage& im : gif.images) {
        // Interlace copies whole rows by width and height, so the pixel count has to match before
        // it runs.
        if (im.width <= 0 || im.height <= 0 ||
            im.pixels.size() != static_cast<std::size_t>(im.width) * im.height)
            throw std::invalid_argument("GIF: bad frame size");
        out.insert(out.end(), {0x21, 0xF9, 0x04});
        // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 2 with a key
        // gives 9.
        out.push_back(
            static_cast<std::uint8_t>(((im.disposal & 7) << 2) | (im.transparent >= 0 ? 1 : 0)));
        PutU16(out, im.delay);
        out.push_back(static_cast<std::uint8_t>(im.transparent >= 0 ? im.transparent : 0));
        out.push_back(0);

        out.push_back(0x2C);
        PutU16(out, im.left);
        PutU16(out, im.top);
        PutU16(out, im.width);
        PutU16(out, im.height);
        // 0x87 announces a local table of 256 entries; 0x40 marks interlaced rows.
        out.push_back(
            static_cast<std::uint8_t>((im.localTable ? 0x87 : 0) | (im.interlaced ? 0x40 : 0)));
        if (im.localTable)
            PutTable(out, *im.localTable);
        out.push_back(kMinCodeSize);
        PutSubBlocks(out, LzwEncode(im.interlaced ? Interlace(im) : im.pixels));
    }
    out.push_back(0x3B);
    return out;
}

} // namespace skinmaker
