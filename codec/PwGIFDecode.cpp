// LZW decoding of GIF frame data into bottom-up device-independent pixel rows.
//
// The decoding rules (code widths, table growth, the handling of damaged data)
// follow the codec's long-standing behaviour exactly, damaged inputs included. The
// code space is the minimum code size's, as GIF ties it, whatever the colour table:
// codes below the clear code are pixels, codes above the end code table entries,
// and the data begin in the state a clear code leaves.
//
// The speed comes from how strings reach the rows. Every table entry also keeps
// its string's length, first pixel and last one to eight pixels (zero-padded),
// with the code of the string eight, sixteen ... pixels shorter: a string is
// written back to front eight pixels per 8-byte store, straight into the row
// when it fits there with eight bytes to spare. The padding lands as zeros on
// row bytes not written yet, which the caller has zero-filled. 1- and 4-bit rows
// get their strings packed from the stack, eight pixels at a time. Anything
// unusual (row ends, clear codes, codes not in the table yet, tables that damaged
// data have made inconsistent) goes through a slower step that follows the rules
// literally, with the stack and the plain pixel stores.
#include "codec/PwGIFDecode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "codec/PwGIF.h"

using namespace vcl;

namespace {

constexpr int MaxCodeSize = 12;
constexpr int TableSize = 1 << MaxCodeSize;
// The longest string the stack holds; a longer one can only come from a table
// that damaged data have made loop.
constexpr int StackSize = TableSize + 1;

struct Entry {
    // The string's last ((length - 1) % 8) + 1 pixels, the first in the low byte;
    // the bytes above them are zero.
    std::uint64_t tail;
    // Length of the string as the table walk yields it; 0 when that is not known
    // to stay fixed (an entry built on a code not yet defined, or on such an entry).
    // tail, jump and first are valid with it.
    std::uint16_t length;
    std::uint16_t jump;   // the code of the string without its tail
    std::uint16_t prefix; // the code of the string without its last pixel
    std::uint8_t suffix;  // the last pixel
    std::uint8_t first;   // the first pixel
};

// One decoding's tables, in one allocation. Only the entries up to the highest code
// the decoding has made are set; the ones above read as zero, as in a zero-filled
// table, without a whole table cleared for every frame.
struct Tables {
    Entry entries[TableSize];
    // Room for a string and the padding of its last 8-byte store.
    std::uint8_t stack[StackSize + 8];
};

// The output position outside the inner loop: rows in GIF order, partial spans,
// packed pixels.
class PixelCursor {
public:
    PixelCursor(std::uint8_t* pixels, int width, int height, int bitCount, bool interlaced)
        : pixels_(pixels), stride_(DibRowStride(std::max(width, 0), bitCount)),
          width_(std::max(width, 0)), height_(std::max(height, 0)), bitCount_(bitCount),
          interlaced_(interlaced) {
        SetRow();
    }

    int x = 0;
    int y = 0;

    bool Done() const { return y >= height_; }
    int Width() const { return width_; }
    std::uint8_t* Row() const { return row_; }

    void NextRow() {
        x = 0;
        y = interlaced_ ? NextInterlacedRow(y, height_, pass_) : y + 1;
        SetRow();
    }

    // Puts n pixels in order, as n single pixel stores would, ignoring those past
    // the last row.
    void PutSpan(const std::uint8_t* s, int n) {
        while (n > 0 && !Done()) {
            if (width_ == 0) { // every pixel ends a row of no columns
                NextRow();
                --n;
                continue;
            }
            const int k = std::min(n, width_ - x);
            Store(s, k);
            s += k;
            n -= k;
            x += k;
            if (x >= width_)
                NextRow();
        }
    }

private:
    void SetRow() {
        if (y < height_)
            row_ = pixels_ + static_cast<std::ptrdiff_t>(height_ - 1 - y) * stride_;
    }

    // Stores k pixels at columns x .. x + k - 1 (all inside the row).
    void Store(const std::uint8_t* s, int k) {
        switch (bitCount_) {
        case 8:
            std::memcpy(row_ + x, s, static_cast<std::size_t>(k));
            break;
        case 4:
            for (int i = 0, c = x; i < k; ++i, ++c) {
                std::uint8_t& b = row_[c >> 1];
                if (c & 1)
                    b = static_cast<std::uint8_t>(b | s[i]);
                else
                    b = static_cast<std::uint8_t>(s[i] << 4);
            }
            break;
        case 1:
            for (int i = 0, c = x; i < k; ++i, ++c) {
                std::uint8_t& b = row_[c >> 3];
                const auto v = static_cast<std::uint8_t>(s[i] << (7 - (c & 7)));
                b = (c & 7) ? static_cast<std::uint8_t>(b | v) : v;
            }
            break;
        default:
            break;
        }
    }

    std::uint8_t* pixels_;
    std::ptrdiff_t stride_;
    int width_;
    int height_;
    int bitCount_;
    bool interlaced_;
    int pass_ = 0;
    std::uint8_t* row_ = nullptr;
};

inline void Store8(std::uint8_t* d, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(d, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i, v >>= 8)
            d[i] = static_cast<std::uint8_t>(v);
    }
}

// Writes the string of a code whose length is known to d .. d + length - 1, and
// zeros to at most 7 bytes after it.
inline void WriteString(std::uint8_t* d, const Entry* entries, std::uint32_t code, int length) {
    std::uint8_t* p = d + length;
    const Entry* e = &entries[code];
    const int tail = ((length - 1) & 7) + 1;
    p -= tail;
    Store8(p, e->tail);
    for (int left = length - tail; left > 0; left -= 8) {
        e = &entries[e->jump];
        p -= 8;
        Store8(p, e->tail);
    }
}

// How strings that fit in the row reach it without the plain pixel stores.
enum class Rows {
    Bytes,   // 8-bit rows: written in place
    Bits,    // 1-bit rows of pixels 0 and 1: packed from the stack
    Nibbles, // 4-bit rows of pixels up to 15: packed from the stack
    Plain,   // anything else: every pixel through the plain stores
};

struct Settings {
    int minCodeSize;
    std::uint32_t pixelMask;
    Rows rows;
    bool acceptDamaged;
};

inline std::uint64_t Load8(const std::uint8_t* s) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, s, 8);
    } else {
        for (int i = 7; i >= 0; --i)
            v = v << 8 | s[i];
    }
    return v;
}

// Pixels x .. x + n - 1 of a 1-bit row from n bytes of 0 or 1, where pixel x + n is
// still in the row and the row bytes from pixel x on are still zero. Reads up to 7
// bytes past s + n.
inline void PackBits(std::uint8_t* row, int x, const std::uint8_t* s, int n) {
    // Gathers the low bits of 8 bytes, the first byte's into the top bit.
    constexpr std::uint64_t Gather = 0x8040201008040201ull;
    for (; n > 0; n -= 8, s += 8, x += 8) {
        std::uint64_t v = Load8(s);
        if (n < 8)
            v &= (std::uint64_t{1} << (8 * n)) - 1;
        const auto r = static_cast<std::uint32_t>((v * Gather) >> 56);
        const int shift = x & 7;
        std::uint8_t* b = row + (x >> 3);
        b[0] = static_cast<std::uint8_t>(b[0] | (r >> shift));
        if (shift + std::min(n, 8) > 8)
            b[1] = static_cast<std::uint8_t>(r << (8 - shift));
    }
}

// The same for a 4-bit row from n bytes up to 15, the left pixel in the high half.
inline void PackNibbles(std::uint8_t* row, int x, const std::uint8_t* s, int n) {
    if (n > 0 && (x & 1)) {
        row[x >> 1] = static_cast<std::uint8_t>(row[x >> 1] | *s++);
        ++x;
        --n;
    }
    for (; n >= 8; n -= 8, s += 8, x += 8) {
        std::uint64_t v = Load8(s);
        v = ((v & 0x00FF00FF00FF00FFull) << 4) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
        v = (v | (v >> 16)) & 0xFFFFFFFFull;
        std::uint8_t* b = row + (x >> 1);
        for (int i = 0; i < 4; ++i, v >>= 8)
            b[i] = static_cast<std::uint8_t>(v);
    }
    for (; n > 0; --n, ++s, ++x) {
        std::uint8_t& b = row[x >> 1];
        b = (x & 1) ? static_cast<std::uint8_t>(b | *s) : static_cast<std::uint8_t>(*s << 4);
    }
}

// The state of a decoding that changes per code.
struct LoopState {
    // The code reader's: unread bits, lowest first, and the rest of the sub-block.
    std::uint64_t bits;
    int bitCount;
    const std::uint8_t* next;
    const std::uint8_t* end;
    int codeSize;
    std::uint32_t readMask;
    // The table's; it is full when nextFree reaches TableSize.
    std::uint32_t nextFree;
    std::uint32_t previous;
    std::uint8_t firstPixel;
    // The output's. 8-bit rows: dst is the next pixel, and a string of at most room
    // pixels goes there in place, leaving 8 bytes of the row for the padding of its
    // last store. Packed rows: dst is the row, x the next pixel, and a string of at
    // most room pixels stays inside the row. room is negative when nothing goes this
    // way: plain rows, no rows left, and after a clamped code size, when the first
    // string ends the decoding.
    std::uint8_t* dst;
    std::ptrdiff_t room;
    int x;
};

// Reads the next code; NoMoreData when the sub-blocks ran out before it.
[[gnu::always_inline]] inline std::uint32_t ReadCode(LzwCodeReader& reader, std::uint64_t& bits,
                                                     int& bitCount, const std::uint8_t*& next,
                                                     const std::uint8_t*& end, int codeSize,
                                                     std::uint32_t readMask) {
    if (bitCount < codeSize) {
        for (;;) {
            if constexpr (std::endian::native == std::endian::little) {
                if (end - next >= 8) {
                    std::uint64_t word;
                    std::memcpy(&word, next, 8);
                    const int take = (63 - bitCount) >> 3;
                    bits |= (word & ((std::uint64_t{1} << (8 * take)) - 1)) << bitCount;
                    next += take;
                    bitCount += 8 * take;
                    break;
                }
            }
            while (next < end && bitCount <= 56) {
                bits |= std::uint64_t{*next++} << bitCount;
                bitCount += 8;
            }
            if (bitCount >= codeSize)
                break;
            // The sub-block is used up and the code needs more.
            if (!reader.FetchBlock())
                return LzwCodeReader::NoMoreData;
            next = reader.BlockNext();
            end = reader.BlockEnd();
        }
    }
    const auto code = static_cast<std::uint32_t>(bits) & readMask;
    bits >>= codeSize;
    bitCount -= codeSize;
    return code;
}

// Makes the entry (previous string, first) at the next free code and widens the
// codes when that needs another bit; no entry once the table is full.
[[gnu::always_inline]] inline void AddEntry(Entry* entries, std::uint32_t& nextFree, int& codeSize,
                                            std::uint32_t& readMask, std::uint32_t previous,
                                            std::uint8_t first) {
    if (nextFree >= static_cast<std::uint32_t>(TableSize))
        return;
    const std::uint32_t fresh = nextFree;
    Entry& e = entries[fresh];
    e.prefix = static_cast<std::uint16_t>(previous);
    e.suffix = first;
    const Entry& p = entries[previous];
    if (previous < fresh && p.length != 0) {
        const int used = p.length & 7; // pixels in p's tail, 0 for a full one
        e.length = static_cast<std::uint16_t>(p.length + 1);
        e.first = p.first;
        if (used == 0) {
            e.tail = first;
            e.jump = static_cast<std::uint16_t>(previous);
        } else {
            e.tail = p.tail | (std::uint64_t{first} << (8 * used));
            e.jump = p.jump;
        }
    } else {
        e.length = 0;
    }
    if (++nextFree > readMask && codeSize < MaxCodeSize) {
        ++codeSize;
        readMask = (1u << codeSize) - 1;
    }
}

// Everything but the common case: one decoding step for a code that is not a known
// string fitting in the row.
class SlowPath {
public:
    SlowPath(LzwCodeReader& reader, PixelCursor& out, Tables& t, const Settings& set, bool& damaged)
        : reader_(reader), out_(out), t_(t), clearCode_(1u << set.minCodeSize),
          endCode_(clearCode_ + 1), firstFree_(clearCode_ + 2), initCodeSize_(set.minCodeSize + 1),
          pixelMask_(set.pixelMask), rows_(damaged ? Rows::Plain : set.rows),
          acceptDamaged_(set.acceptDamaged), damaged_(damaged) {}

    std::uint32_t FirstFree() const { return firstFree_; }
    int InitCodeSize() const { return initCodeSize_; }

    // The output position, after the cursor moved.
    void FromCursor(LoopState& s) const {
        s.room = -1;
        if (rows_ == Rows::Plain || out_.Done())
            return;
        if (rows_ == Rows::Bytes) {
            s.dst = out_.Row() + out_.x;
            s.room = out_.Width() - 8 - out_.x;
        } else {
            s.dst = out_.Row();
            s.x = out_.x;
            s.room = out_.Width() - 1 - out_.x;
        }
    }
    void ToCursor(const LoopState& s) const {
        if (s.room < 0)
            return;
        out_.x = rows_ == Rows::Bytes ? static_cast<int>(s.dst - out_.Row()) : s.x;
    }

    // False when the decoding ends here; last is then the code that ended it.
    [[gnu::noinline]] bool Step(LoopState& s, std::uint32_t code, std::uint32_t& last) {
        ToCursor(s);
        // Entries are made only at nextFree, which falls back only here, at a clear code.
        made_ = std::max(made_, s.nextFree);
        last = code;
        if (code == endCode_ || code == LzwCodeReader::NoMoreData || out_.Done())
            return false;
        const bool atStart = atStart_;
        atStart_ = false;
        if (code == clearCode_) {
            s.codeSize = initCodeSize_;
            s.readMask = (1u << s.codeSize) - 1;
            s.nextFree = firstFree_;
            // The code after a clear code is taken as a pixel whatever it is, even
            // the end code.
            code = ReadCode(reader_, s.bits, s.bitCount, s.next, s.end, s.codeSize, s.readMask);
            last = code;
            if (code == LzwCodeReader::NoMoreData)
                return false;
            TakePixel(s, code);
            return true;
        }
        // The data begin in the state a clear code leaves: when they do not begin with
        // a clear code, their first code is a pixel and makes no entry.
        if (atStart) {
            TakePixel(s, code);
            return true;
        }
        // After a clamped code size the first other code ends the decoding.
        if (damaged_)
            return false;

        // The string: that of current, and the first pixel of the previous string
        // after it when the code is not in the table yet.
        Entry* const entries = t_.entries;
        std::uint32_t current = code;
        const bool pending = current >= s.nextFree;
        if (pending)
            current = s.previous;
        std::uint8_t first;
        if (current < s.nextFree && entries[current].length != 0) {
            const Entry& e = entries[current];
            const int length = e.length + (pending ? 1 : 0);
            if (length > StackSize)
                return Broken();
            first = e.first;
            std::uint8_t* d = t_.stack;
            WriteString(d, entries, current, e.length);
            if (pending)
                d[e.length] = s.firstPixel;
            out_.PutSpan(d, length);
        } else {
            // The plain walk, through the stack, with its bound.
            std::uint8_t* stack = t_.stack;
            int n = 0;
            if (pending)
                stack[n++] = s.firstPixel;
            while (current >= clearCode_) {
                if (n >= StackSize)
                    return Broken();
                if (current >= made_) { // never made: a zero entry
                    stack[n++] = 0;
                    current = 0;
                } else {
                    stack[n++] = entries[current].suffix;
                    current = entries[current].prefix;
                }
            }
            if (n >= StackSize) // no room for the first pixel
                return Broken();
            first = static_cast<std::uint8_t>(current & pixelMask_);
            stack[n++] = first;
            std::reverse(stack, stack + n);
            out_.PutSpan(stack, n);
        }
        FromCursor(s);
        AddEntry(entries, s.nextFree, s.codeSize, s.readMask, s.previous, first);
        s.firstPixel = first;
        s.previous = code;
        return true;
    }

private:
    // A code taken as a pixel, within the colour table's range, with no table entry.
    void TakePixel(LoopState& s, std::uint32_t code) {
        s.previous = code;
        s.firstPixel = static_cast<std::uint8_t>(code & pixelMask_);
        out_.PutSpan(&s.firstPixel, 1);
        FromCursor(s);
    }

    bool Broken() {
        if (!acceptDamaged_)
            GifError(SGIFDecodeError);
        damaged_ = true;
        return false;
    }

    LzwCodeReader& reader_;
    PixelCursor& out_;
    Tables& t_;
    const std::uint32_t clearCode_;
    const std::uint32_t endCode_;
    const std::uint32_t firstFree_;
    const int initCodeSize_;
    const std::uint32_t pixelMask_;
    const Rows rows_;
    const bool acceptDamaged_;
    bool& damaged_;
    bool atStart_ = true;
    std::uint32_t made_ = 0; // the entries below are set
};

// The decoding loop: the common case in few locals, the rest in SlowPath::Step. The
// pixel stores go through byte pointers, which may alias any object in memory, so
// state kept in objects would be reloaded after every store.
template <bool Notify, Rows Kind, class OnCode>
std::uint32_t Run(LzwCodeReader& reader, PixelCursor& out, Tables& t, const Settings& set,
                  bool& damaged, OnCode&& onCode) {
    Entry* const entries = t.entries;
    const std::uint32_t pixelMask = set.pixelMask;
    SlowPath slow(reader, out, t, set, damaged);
    const std::uint32_t clearCode = 1u << set.minCodeSize;

    // Codes below the clear code are one-pixel strings, the pixel within the colour
    // table's range. The clear and end codes are zero: unknown, which keeps them off
    // the fast path.
    for (std::uint32_t c = 0; c < clearCode; ++c) {
        const auto pixel = static_cast<std::uint8_t>(c & pixelMask);
        entries[c] = Entry{pixel, 1, 0, 0, 0, pixel};
    }
    entries[clearCode] = Entry{};
    entries[clearCode + 1] = Entry{};
    std::memset(t.stack, 0, sizeof t.stack);

    LoopState s{};
    s.next = reader.BlockNext();
    s.end = reader.BlockEnd();
    s.codeSize = slow.InitCodeSize();
    s.readMask = (1u << s.codeSize) - 1;
    s.nextFree = slow.FirstFree();
    s.room = -1; // the first code goes to the slow path, which knows how the data begin

    std::uint64_t bits = s.bits;
    int bitCount = s.bitCount;
    const std::uint8_t* next = s.next;
    const std::uint8_t* end = s.end;
    int codeSize = s.codeSize;
    std::uint32_t readMask = s.readMask;
    std::uint32_t nextFree = s.nextFree;
    std::uint32_t previous = s.previous;
    std::uint8_t firstPixel = s.firstPixel;
    std::uint8_t* dst = s.dst;
    std::ptrdiff_t room = s.room;
    int x = s.x;
    std::uint8_t* const stack = t.stack;
    // Puts the string of a known code, and the pending pixel after it (when pixel
    // is not negative), where the room said it fits.
    auto put = [&](std::uint32_t c, int length, int pixel) {
        if constexpr (Kind == Rows::Bytes) {
            WriteString(dst, entries, c, length);
            if (pixel >= 0)
                dst[length++] = static_cast<std::uint8_t>(pixel);
            dst += length;
        } else {
            WriteString(stack, entries, c, length);
            if (pixel >= 0)
                stack[length++] = static_cast<std::uint8_t>(pixel);
            if constexpr (Kind == Rows::Bits)
                PackBits(dst, x, stack, length);
            else
                PackNibbles(dst, x, stack, length);
            x += length;
        }
        room -= length;
    };

    bool firstCode = true;
    for (;;) {
        const std::uint32_t code = ReadCode(reader, bits, bitCount, next, end, codeSize, readMask);
        if constexpr (Notify) {
            if (!firstCode)
                onCode(reader.Position());
            firstCode = false;
        }
        // The common cases: a code in the table, or the code about to be added,
        // whose string fits in the row.
        if (code < nextFree) {
            const Entry& e = entries[code];
            if (e.length != 0 && e.length <= room) {
                put(code, e.length, -1);
                AddEntry(entries, nextFree, codeSize, readMask, previous, e.first);
                firstPixel = e.first;
                previous = code;
                continue;
            }
        } else if (code == nextFree && previous < nextFree) {
            const Entry& e = entries[previous];
            if (e.length != 0 && e.length < room) {
                put(previous, e.length, firstPixel);
                AddEntry(entries, nextFree, codeSize, readMask, previous, e.first);
                firstPixel = e.first;
                previous = code;
                continue;
            }
        }
        s = LoopState{bits,     bitCount, next,       end, codeSize, readMask,
                      nextFree, previous, firstPixel, dst, room,     x};
        std::uint32_t last;
        const bool more = slow.Step(s, code, last);
        if (!more)
            return last;
        bits = s.bits;
        bitCount = s.bitCount;
        next = s.next;
        end = s.end;
        codeSize = s.codeSize;
        readMask = s.readMask;
        nextFree = s.nextFree;
        previous = s.previous;
        firstPixel = s.firstPixel;
        dst = s.dst;
        room = s.room;
        x = s.x;
    }
}

} // namespace

LzwCodeReader::LzwCodeReader(TStream& coded)
    : coded_(coded), position_(coded.Position()), size_(coded.Size()) {}

bool LzwCodeReader::FetchBlock() {
    if (position_ >= size_)
        return false;
    std::uint8_t length = 0;
    coded_.ReadBuffer(&length, 1);
    coded_.ReadBuffer(block_, length);
    position_ += 1 + length;
    next_ = block_;
    end_ = block_ + length;
    return true;
}

bool LzwCodeReader::Refill() {
    for (;;) {
        while (next_ < end_ && bitCount_ <= 56) {
            bits_ |= std::uint64_t{*next_++} << bitCount_;
            bitCount_ += 8;
        }
        if (bitCount_ >= codeSize_)
            return true;
        // The sub-block is used up and the code needs more: fetch the next one.
        if (!FetchBlock())
            return false;
    }
}

int NextInterlacedRow(int y, int height, int& pass) {
    static constexpr int Steps[4] = {8, 8, 4, 2};
    y += (pass >= 0 && pass < 4) ? Steps[pass] : 0;
    if (y < height)
        return y;
    if (pass == 0) {
        pass = 1;
        y = 4;
        if (height > 4)
            return y;
    }
    if (pass == 1) {
        pass = 2;
        y = 2;
        if (height > 2)
            return y;
    }
    if (pass == 2) {
        pass = 3;
        return 1;
    }
    return y;
}

void DecodeFrameData(TStream& coded, const TBitmapInfoHeader& header, bool interlaced,
                     TGraphic* progress, bool& damaged, std::uint8_t* pixels, int frameBits,
                     bool acceptDamaged) {
    damaged = false;
    const bool listening = progress != nullptr && static_cast<bool>(progress->OnProgress);
    auto notify = [&](TProgressStage stage, int percent, const std::string& message) {
        progress->Progress(progress, stage, static_cast<std::uint8_t>(percent), false, TRect{},
                           message);
    };
    if (listening)
        notify(TProgressStage::psStarting, 0, "");
    try {
        std::uint8_t minCodeSize = 0;
        coded.ReadBuffer(&minCodeSize, 1);
        bool bad = false;
        if (minCodeSize < 2 || minCodeSize > 9) {
            if (!acceptDamaged)
                GifError(SGIFBadCodeSize);
            bad = true;
            minCodeSize = minCodeSize < 2 ? 2 : 9;
        }
        const auto tables = std::make_unique_for_overwrite<Tables>();
        LzwCodeReader reader(coded);
        PixelCursor out(pixels, header.biWidth, header.biHeight, header.biBitCount, interlaced);
        // Frame bits beyond 1..8 never come from the reader; clamp them to what a byte holds.
        const std::uint32_t pixelMask = (1u << std::clamp(frameBits, 0, 8)) - 1;
        Rows rows = Rows::Plain;
        if (header.biBitCount == 8)
            rows = Rows::Bytes;
        else if (header.biBitCount == 1 && pixelMask <= 1)
            rows = Rows::Bits;
        else if (header.biBitCount == 4 && pixelMask <= 15)
            rows = Rows::Nibbles;
        const Settings settings{minCodeSize, pixelMask, rows, acceptDamaged};
        bool found = bad;
        std::uint32_t last;
        auto run = [&]<bool Notify>(auto&& onCode) {
            switch (rows) {
            case Rows::Bits:
                return Run<Notify, Rows::Bits>(reader, out, *tables, settings, found, onCode);
            case Rows::Nibbles:
                return Run<Notify, Rows::Nibbles>(reader, out, *tables, settings, found, onCode);
            default: // plain rows never take the fast path: its room stays negative
                return Run<Notify, Rows::Bytes>(reader, out, *tables, settings, found, onCode);
            }
        };
        if (listening && reader.Size() > 0) {
            const double size = static_cast<double>(reader.Size());
            last = run.operator()<true>([&](std::int64_t position) {
                notify(TProgressStage::psRunning,
                       static_cast<int>(static_cast<double>(position) / size * 100), "");
            });
        } else {
            last = run.operator()<false>([](std::int64_t) {});
        }
        // Data that end after the last row are complete even without the end code.
        if (last == LzwCodeReader::NoMoreData && !out.Done()) {
            if (!acceptDamaged)
                throw EInvalidGraphicOperation(SReadError);
            found = true;
        }
        damaged = found;
    } catch (const std::exception& e) {
        if (listening)
            notify(TProgressStage::psEnding, 0, e.what());
        throw;
    }
    if (listening)
        notify(TProgressStage::psEnding, 100, "");
}
