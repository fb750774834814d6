// LZW decoding of GIF frame data into bottom-up device-independent pixel rows.
//
// The decoding rules (code widths, table growth, the handling of damaged data)
// follow the codec's long-standing behaviour exactly, damaged inputs included. The
// code space is the minimum code size's, as GIF ties it, whatever the colour table:
// codes below the clear code are pixels, codes above the end code table entries,
// and the data begin in the state a clear code leaves.
//
// The speed comes from where strings are found. Pixels are first decoded one byte
// each, in the order they arrive, into a scratch buffer that starts with one byte
// per pixel code. Every string in the table is, by the way LZW builds it, a run of
// pixels already decoded since the last clear code, so a table entry keeps where in
// the scratch its string lies and how long it is, and a code is one forward copy of
// whole 16-byte chunks (the last one spilling over bytes not decoded yet). Only the
// prefix and suffix are kept besides, for the strings that damaged data make, which
// are walked through the table as the rules say. At every clear code, and at the end,
// the pixels decoded so far go to the rows (bottom-up, interlaced or not, packed to
// 1 or 4 bits), and the scratch starts again, so it holds one table's worth of pixels.
#include "codec/PwGIFDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "codec/PwGIF.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define PW_SSE2 1
#else
#define PW_SSE2 0
#endif

using namespace vcl;

namespace {

constexpr int MaxCodeSize = 12;
constexpr int TableSize = 1 << MaxCodeSize;
// The longest string the stack holds; a longer one can only come from a table
// that damaged data have made loop.
constexpr int StackSize = TableSize + 1;
// Bytes a string's last chunk may write past its end, and read past its source's.
constexpr std::size_t Spill = 16;
// Scratch bytes for pixels at the start, before any growth.
constexpr std::size_t FirstScratch = std::size_t{1} << 16;

struct Entry {
    std::uint32_t start;  // scratch offset of the string; valid with length
    std::uint16_t length; // 0 when the string is not known to lie there (damaged data)
    std::uint16_t prefix; // the code of the string without its last pixel
    std::uint8_t suffix;  // the last pixel
    std::uint8_t first;   // the first pixel, valid with length
};

// One decoding's tables, in one allocation. Only the entries up to the highest code
// the decoding has made are set; the ones above read as zero, as in a zero-filled
// table, without a whole table cleared for every frame.
struct Tables {
    Entry entries[TableSize];
    std::uint8_t stack[StackSize];
};

// The tables and the scratch of the last decoding, kept for the next one instead of
// allocated afresh for every frame. A decoding takes them while it runs, so one that
// runs meanwhile (on another thread, or started by a progress listener) makes its own.
// Nothing in them is read before the decoding writes it.
constexpr std::size_t KeptScratch = std::size_t{1} << 20;
struct Spares {
    std::mutex lock;
    std::unique_ptr<Tables> tables;
    std::unique_ptr<std::uint8_t[]> scratch;
    std::size_t scratchSize = 0;
};

Spares& Kept() {
    static Spares spares;
    return spares;
}

std::unique_ptr<Tables> TakeTables() {
    {
        Spares& kept = Kept();
        std::lock_guard hold(kept.lock);
        if (kept.tables)
            return std::move(kept.tables);
    }
    return std::make_unique_for_overwrite<Tables>();
}

// Hands the tables back when they are done with, on every path.
struct TablesLease {
    std::unique_ptr<Tables> tables = TakeTables();
    TablesLease() = default;
    TablesLease(const TablesLease&) = delete;
    TablesLease& operator=(const TablesLease&) = delete;
    ~TablesLease() {
        Spares& kept = Kept();
        std::lock_guard hold(kept.lock);
        if (!kept.tables)
            kept.tables = std::move(tables);
    }
};

// Forward copy of n > 0 bytes in 16-byte chunks: writes up to Spill - 1 bytes past
// d + n and reads as far past s + n. Safe when s + n <= d: what a chunk reads back
// from d on lands past d + n.
[[gnu::always_inline]] inline void CopyString(std::uint8_t* d, const std::uint8_t* s,
                                              std::size_t n) {
    for (;;) {
        std::uint8_t chunk[16];
        std::memcpy(chunk, s, 16);
        std::memcpy(d, chunk, 16);
        if (n <= 16)
            return;
        std::memcpy(chunk, s + 16, 16);
        std::memcpy(d + 16, chunk, 16);
        if (n <= 32)
            return;
        n -= 32;
        s += 32;
        d += 32;
    }
}

#if PW_SSE2
// The bits of every byte in the opposite order.
constexpr auto ReversedBits = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i))
                t[static_cast<std::size_t>(b)] |= static_cast<std::uint8_t>(0x80 >> i);
    return t;
}();
#endif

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

// The decoded pixels: the scratch, and placing them in the rows.
class Output {
public:
    Output(std::uint8_t* pixels, int width, int height, int bitCount, bool interlaced,
           std::uint32_t pixelMask, std::uint32_t clearCode)
        : pixels_(pixels), width_(std::max(width, 0)), height_(std::max(height, 0)),
          bitCount_(bitCount), interlaced_(interlaced), pixelMask_(pixelMask),
          stride_(DibRowStride(width_, bitCount)), dictionary_(clearCode) {
        // A row of no columns takes one pixel and stores nothing.
        capacity_ = width_ > 0 ? std::int64_t{width_} * height_ : height_;
        size_ = dictionary_ +
                static_cast<std::size_t>(std::min<std::int64_t>(capacity_, FirstScratch)) +
                2 * Spill;
        {
            Spares& kept = Kept();
            std::lock_guard hold(kept.lock);
            if (kept.scratch && kept.scratchSize >= size_) {
                scratch_ = std::move(kept.scratch);
                size_ = kept.scratchSize;
            }
        }
        if (!scratch_)
            scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
        for (std::uint32_t c = 0; c < clearCode; ++c)
            scratch_[c] = static_cast<std::uint8_t>(c & pixelMask);
        flushed_ = noted_ = dictionary_;
    }

    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (size_ > KeptScratch)
            return;
        Spares& kept = Kept();
        std::lock_guard hold(kept.lock);
        if (!kept.scratch || kept.scratchSize < size_) {
            kept.scratch = std::move(scratch_);
            kept.scratchSize = size_;
        }
    }

    std::uint8_t* Scratch() const { return scratch_.get(); }
    std::size_t Dictionary() const { return dictionary_; }

    // The end of the room for strings copied in place: the scratch less the spill, or
    // the last pixel of the frame, whichever comes first.
    std::size_t Limit() const {
        const std::int64_t last = capacity_ - index_ + static_cast<std::int64_t>(dictionary_);
        return static_cast<std::size_t>(
            std::min<std::int64_t>(last, static_cast<std::int64_t>(size_ - Spill)));
    }
    bool Done(std::size_t out) const {
        return index_ + static_cast<std::int64_t>(out - dictionary_) >= capacity_;
    }

    // Appends n pixels from the scratch at from (or, with from negative, from bytes),
    // as many as the frame has room for. tableFull allows reusing the scratch.
    void Append(std::size_t& out, std::int64_t from, const std::uint8_t* bytes, std::size_t n,
                const Entry* entries, bool tableFull) {
        const std::int64_t left = capacity_ - index_ - static_cast<std::int64_t>(out - dictionary_);
        n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), left));
        if (out + n + Spill > size_ && tableFull)
            Recycle(out, entries);
        if (out + n + Spill > size_)
            Grow(out + n);
        const std::uint8_t* src = from >= 0 ? scratch_.get() + from : bytes;
        std::memmove(scratch_.get() + out, src, n);
        out += n;
        noted_ = out;
    }

    // A clear code: the pixels so far go to the rows; the scratch starts again.
    void Restart(std::size_t& out) {
        Flush(out);
        index_ += static_cast<std::int64_t>(out - dictionary_);
        out = dictionary_;
        flushed_ = dictionary_;
        noted_ = out;
    }

    // The decoding ended with the scratch at out.
    void Finish(std::size_t out) {
        Flush(out);
        finished_ = Done(out);
    }
    bool Finished() const { return finished_; }

    // Where the scratch is when a failure ends the decoding, the pixels up to there
    // going to the rows all the same.
    void Note(std::size_t out) { noted_ = out; }
    void FinishAtNote() { Finish(noted_); }

    // Places the pixels decoded since the last flush in the rows.
    void Flush(std::size_t out) {
        if (out > flushed_ && width_ > 0)
            Place(scratch_.get() + flushed_, out - flushed_);
        flushed_ = out;
    }

private:
    // With the table full, no entry is made until the next clear code, so only the
    // pixels the entries point at must stay: the rest of the scratch is free again.
    void Recycle(std::size_t& out, const Entry* entries) {
        Flush(out);
        std::size_t keep = dictionary_;
        for (int c = 0; c < TableSize; ++c)
            if (entries[c].length != 0)
                keep = std::max<std::size_t>(keep, entries[c].start + entries[c].length);
        index_ += static_cast<std::int64_t>(out) - static_cast<std::int64_t>(keep);
        out = keep;
        flushed_ = keep;
    }

    void Grow(std::size_t needed) {
        const std::size_t size = std::max(2 * size_, needed + 2 * Spill);
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        std::memcpy(bigger.get(), scratch_.get(), size_);
        scratch_ = std::move(bigger);
        size_ = size;
    }

    // Stores n pixels in order from the next unplaced pixel on.
    void Place(const std::uint8_t* s, std::size_t n) {
        while (n > 0 && row_ < height_) {
            const int k = static_cast<int>(std::min<std::size_t>(n, width_ - column_));
            std::uint8_t* row = pixels_ + static_cast<std::ptrdiff_t>(height_ - 1 - y_) * stride_;
            Store(row, column_, s, k);
            s += k;
            n -= static_cast<std::size_t>(k);
            column_ += k;
            if (column_ == width_) {
                column_ = 0;
                ++row_;
                y_ = interlaced_ ? NextInterlacedRow(y_, height_, pass_) : y_ + 1;
                if (y_ >= height_)
                    return;
            }
        }
    }

    // Pixels x .. x + k - 1 of a row, or-ed into its bytes, which start zero: each
    // pixel position is stored once, so this is the plain store of every pixel.
    void Store(std::uint8_t* row, int x, const std::uint8_t* s, int k) const {
        switch (bitCount_) {
        case 8:
            std::memcpy(row + x, s, static_cast<std::size_t>(k));
            break;
        case 4:
            for (int i = 0; i < k; ++i, ++x) {
                std::uint8_t& b = row[x >> 1];
                b = static_cast<std::uint8_t>(b | ((x & 1) ? s[i] : (s[i] << 4) & 0xFF));
            }
            break;
        case 1: {
            int i = 0;
            if (pixelMask_ <= 1) {
                // Gathers the low bits of 8 bytes, the first byte's into the top bit.
                constexpr std::uint64_t Gather = 0x8040201008040201ull;
                for (; i < k && (x & 7); ++i, ++x)
                    row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | s[i] << (7 - (x & 7)));
#if PW_SSE2
                // Sixteen at a time: each byte's low bit moved to its top, then gathered.
                for (; i + 16 <= k; i += 16, x += 16) {
                    const __m128i v =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)); // NOLINT
                    const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi64(v, 7)));
                    row[x >> 3] = ReversedBits[m & 0xFF];
                    row[(x >> 3) + 1] = ReversedBits[m >> 8];
                }
#endif
                for (; i + 8 <= k; i += 8, x += 8)
                    row[x >> 3] = static_cast<std::uint8_t>((Load8(s + i) * Gather) >> 56);
            }
            for (; i < k; ++i, ++x)
                row[x >> 3] =
                    static_cast<std::uint8_t>(row[x >> 3] | ((s[i] << (7 - (x & 7))) & 0xFF));
            break;
        }
        default: // other depths store nothing
            break;
        }
    }

    std::uint8_t* pixels_;
    int width_;
    int height_;
    int bitCount_;
    bool interlaced_;
    std::uint32_t pixelMask_;
    std::ptrdiff_t stride_;
    std::size_t dictionary_; // scratch bytes before the pixels: one per pixel code
    std::int64_t capacity_;  // pixels the frame takes
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::size_t size_;
    std::int64_t index_ = 0; // the frame's pixel number of scratch offset dictionary_
    std::size_t flushed_;    // scratch offset of the first pixel not placed yet
    // The row the next placed pixel goes to: its number in arrival order, its image row.
    int row_ = 0;
    int y_ = 0;
    int pass_ = 0;
    int column_ = 0;
    bool finished_ = false;
    std::size_t noted_;
};

struct Settings {
    int minCodeSize;
    std::uint32_t pixelMask;
    bool acceptDamaged;
};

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
    // The output's: the next scratch offset, where the previous code's string begins
    // and its length, 0 when that string is not the table's string of the code
    // (after damaged data), so no entry may point at it.
    std::size_t out;
    std::size_t prevStart;
    std::uint32_t prevLength;
    std::size_t limit;
};

// Reads the next code; NoMoreData when the sub-blocks ran out before it. The scratch
// is at out, noted before fetching a sub-block, the one step here that can fail.
[[gnu::always_inline]] inline std::uint32_t ReadCode(LzwCodeReader& reader, std::uint64_t& bits,
                                                     int& bitCount, const std::uint8_t*& next,
                                                     const std::uint8_t*& end, int codeSize,
                                                     std::uint32_t readMask, Output& output,
                                                     std::size_t out) {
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
            output.Note(out);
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
// codes when that needs another bit; no entry once the table is full. The previous
// string lies at prevStart when prevLength is not 0, and first right after it.
[[gnu::always_inline]] inline void AddEntry(Entry* entries, std::uint32_t& nextFree, int& codeSize,
                                            std::uint32_t& readMask, std::uint32_t previous,
                                            std::uint8_t previousFirst, std::size_t prevStart,
                                            std::uint32_t prevLength, std::uint8_t first) {
    if (nextFree >= static_cast<std::uint32_t>(TableSize))
        return;
    Entry& e = entries[nextFree];
    e.start = static_cast<std::uint32_t>(prevStart);
    e.length = static_cast<std::uint16_t>(prevLength != 0 ? prevLength + 1 : 0);
    e.prefix = static_cast<std::uint16_t>(previous);
    e.suffix = first;
    e.first = previousFirst;
    if (++nextFree > readMask && codeSize < MaxCodeSize) {
        ++codeSize;
        readMask = (1u << codeSize) - 1;
    }
}

// Everything but the common case: one decoding step for a code that is not a known
// string fitting in the room.
class SlowPath {
public:
    SlowPath(LzwCodeReader& reader, Output& out, Tables& t, const Settings& set, bool& damaged)
        : reader_(reader), out_(out), t_(t), clearCode_(1u << set.minCodeSize),
          endCode_(clearCode_ + 1), firstFree_(clearCode_ + 2), initCodeSize_(set.minCodeSize + 1),
          pixelMask_(set.pixelMask), acceptDamaged_(set.acceptDamaged), damaged_(damaged) {}

    std::uint32_t FirstFree() const { return firstFree_; }
    int InitCodeSize() const { return initCodeSize_; }

    // False when the decoding ends here; last is then the code that ended it.
    [[gnu::noinline]] bool Step(LoopState& s, std::uint32_t code, std::uint32_t& last) {
        out_.Note(s.out);
        last = code;
        if (code == endCode_ || code == LzwCodeReader::NoMoreData || out_.Done(s.out))
            return false;
        // Entries are made only at nextFree, which falls back only here, at a clear code.
        made_ = std::max(made_, s.nextFree);
        const bool atStart = atStart_;
        atStart_ = false;
        if (code == clearCode_) {
            s.codeSize = initCodeSize_;
            s.readMask = (1u << s.codeSize) - 1;
            s.nextFree = firstFree_;
            out_.Restart(s.out);
            // The code after a clear code is taken as a pixel whatever it is, even
            // the end code.
            code = ReadCode(reader_, s.bits, s.bitCount, s.next, s.end, s.codeSize, s.readMask,
                            out_, s.out);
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
        const bool full = s.nextFree >= static_cast<std::uint32_t>(TableSize);
        std::uint32_t current = code;
        const bool pending = current >= s.nextFree;
        if (pending)
            current = s.previous;
        const std::size_t start = s.out;
        const std::uint32_t fresh = s.nextFree;
        std::uint8_t first;
        std::uint32_t length;
        bool fixed = false; // the string is a known entry's, which no later entry changes
        if (current < s.nextFree && entries[current].length != 0) {
            fixed = !pending;
            const Entry& e = entries[current];
            length = e.length + (pending ? 1u : 0u);
            if (length > static_cast<std::uint32_t>(StackSize))
                return Broken();
            first = e.first;
            out_.Append(s.out, e.start, nullptr, e.length, entries, full);
            if (pending)
                out_.Append(s.out, -1, &s.firstPixel, 1, entries, full);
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
            length = static_cast<std::uint32_t>(n);
            out_.Append(s.out, -1, stack, static_cast<std::size_t>(n), entries, full);
        }
        // The entry made now is the previous string and this one's first pixel, which
        // lie one after the other unless the scratch moved between them.
        const bool adjacent = s.prevStart + s.prevLength == start;
        AddEntry(entries, s.nextFree, s.codeSize, s.readMask, s.previous, s.firstPixel, s.prevStart,
                 adjacent ? s.prevLength : 0, first);
        // An entry may point at this string when it is the fixed string of code: a
        // known entry's, or the one just made for it from a known previous string. Not
        // when the code was beyond the table (damaged data), or the frame ended in it.
        if (pending && code == fresh && fresh < static_cast<std::uint32_t>(TableSize))
            fixed = entries[code].length != 0;
        const bool known = fixed && s.out - start == length;
        s.prevStart = start;
        s.prevLength = known ? length : 0;
        s.firstPixel = first;
        s.previous = code;
        s.limit = Limit();
        return true;
    }

private:
    // A code taken as a pixel, within the colour table's range, with no table entry.
    void TakePixel(LoopState& s, std::uint32_t code) {
        s.previous = code;
        s.firstPixel = static_cast<std::uint8_t>(code & pixelMask_);
        s.prevStart = s.out;
        out_.Append(s.out, -1, &s.firstPixel, 1, t_.entries, false);
        // A code past the pixel codes has a table string of its own, not this pixel.
        s.prevLength = code < clearCode_ && s.out != s.prevStart ? 1 : 0;
        s.limit = Limit();
    }

    // After a clamped code size every code comes here, to end the decoding.
    std::size_t Limit() const { return damaged_ ? 0 : out_.Limit(); }

    bool Broken() {
        if (!acceptDamaged_)
            GifError(SGIFDecodeError);
        damaged_ = true;
        return false;
    }

    LzwCodeReader& reader_;
    Output& out_;
    Tables& t_;
    const std::uint32_t clearCode_;
    const std::uint32_t endCode_;
    const std::uint32_t firstFree_;
    const int initCodeSize_;
    const std::uint32_t pixelMask_;
    const bool acceptDamaged_;
    bool& damaged_;
    bool atStart_ = true;
    std::uint32_t made_ = 0; // the entries below are set
};

// The decoding loop: the common case in locals, the rest in SlowPath::Step. The
// pixel stores go through byte pointers, which may alias any object in memory, so
// state kept in objects would be reloaded after every store.
template <bool Notify, class OnCode>
std::uint32_t Run(LzwCodeReader& reader, Output& output, Tables& t, const Settings& set,
                  bool& damaged, OnCode&& onCode) {
    Entry* const entries = t.entries;
    const std::uint32_t pixelMask = set.pixelMask;
    SlowPath slow(reader, output, t, set, damaged);
    const std::uint32_t clearCode = 1u << set.minCodeSize;

    // Codes below the clear code are one-pixel strings, the pixel within the colour
    // table's range, found at the start of the scratch. The clear and end codes are
    // unknown, which keeps them off the fast path.
    for (std::uint32_t c = 0; c < clearCode; ++c) {
        const auto pixel = static_cast<std::uint8_t>(c & pixelMask);
        entries[c] = Entry{c, 1, 0, pixel, pixel};
    }
    entries[clearCode] = Entry{};
    entries[clearCode + 1] = Entry{};

    std::uint64_t bits = 0;
    int bitCount = 0;
    const std::uint8_t* next = reader.BlockNext();
    const std::uint8_t* end = reader.BlockEnd();
    int codeSize = slow.InitCodeSize();
    std::uint32_t readMask = (1u << codeSize) - 1;
    std::uint32_t nextFree = slow.FirstFree();
    std::uint32_t previous = 0;
    std::uint8_t firstPixel = 0;
    std::size_t out = output.Dictionary();
    std::size_t prevStart = out;
    std::uint32_t prevLength = 0;
    // The first code goes to the slow path, which knows how the data begin.
    std::size_t limit = 0;
    std::uint8_t* scratch = output.Scratch();

    bool firstCode = true;
    for (;;) {
        const std::uint32_t code =
            ReadCode(reader, bits, bitCount, next, end, codeSize, readMask, output, out);
        if constexpr (Notify) {
            output.Note(out); // the listener may fail
            if (!firstCode)
                onCode(reader.Position());
            firstCode = false;
        }
        // The common cases: a code in the table, or the code about to be added,
        // whose string fits in the room.
        if (code < nextFree) {
            const Entry e = entries[code];
            if (e.length != 0 && out + e.length <= limit) {
                CopyString(scratch + out, scratch + e.start, e.length);
                AddEntry(entries, nextFree, codeSize, readMask, previous, firstPixel, prevStart,
                         prevLength, e.first);
                prevStart = out;
                prevLength = e.length;
                out += e.length;
                firstPixel = e.first;
                previous = code;
                continue;
            }
        } else if (code == nextFree && prevLength != 0 && out + prevLength < limit) {
            CopyString(scratch + out, scratch + prevStart, prevLength);
            scratch[out + prevLength] = firstPixel;
            AddEntry(entries, nextFree, codeSize, readMask, previous, firstPixel, prevStart,
                     prevLength, firstPixel);
            prevStart = out;
            ++prevLength;
            out += prevLength;
            previous = code;
            continue;
        }
        LoopState s{bits,     bitCount,   next, end,       codeSize,   readMask, nextFree,
                    previous, firstPixel, out,  prevStart, prevLength, limit};
        std::uint32_t last;
        const bool more = slow.Step(s, code, last);
        if (!more) {
            output.Finish(s.out);
            return last;
        }
        bits = s.bits;
        bitCount = s.bitCount;
        next = s.next;
        end = s.end;
        codeSize = s.codeSize;
        readMask = s.readMask;
        nextFree = s.nextFree;
        previous = s.previous;
        firstPixel = s.firstPixel;
        out = s.out;
        prevStart = s.prevStart;
        prevLength = s.prevLength;
        limit = s.limit;
        scratch = output.Scratch();
    }
}

} // namespace

LzwCodeReader::LzwCodeReader(TStream& coded)
    : coded_(coded), position_(coded.Position()), size_(coded.Size()) {
    if (auto* memory = dynamic_cast<TMemoryStream*>(&coded))
        memory_ = memory->Memory();
}

bool LzwCodeReader::FetchBlock() {
    if (position_ >= size_)
        return false;
    if (memory_) {
        const std::uint8_t length = memory_[position_];
        if (length >= size_ - position_) { // an exact read would come up short
            coded_.SetPosition(size_);
            throw EReadError(SReadError);
        }
        next_ = memory_ + position_ + 1;
        end_ = next_ + length;
        position_ += 1 + length;
        coded_.SetPosition(position_);
        return true;
    }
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
        TablesLease lease;
        Tables* const tables = lease.tables.get();
        LzwCodeReader reader(coded);
        // Frame bits beyond 1..8 never come from the reader; clamp them to what a byte holds.
        const std::uint32_t pixelMask = (1u << std::clamp(frameBits, 0, 8)) - 1;
        Output output(pixels, header.biWidth, header.biHeight, header.biBitCount, interlaced,
                      pixelMask, 1u << minCodeSize);
        const Settings settings{minCodeSize, pixelMask, acceptDamaged};
        bool found = bad;
        std::uint32_t last;
        try {
            if (listening && reader.Size() > 0) {
                const double size = static_cast<double>(reader.Size());
                last =
                    Run<true>(reader, output, *tables, settings, found, [&](std::int64_t position) {
                        notify(TProgressStage::psRunning,
                               static_cast<int>(static_cast<double>(position) / size * 100), "");
                    });
            } else {
                last = Run<false>(reader, output, *tables, settings, found, [](std::int64_t) {});
            }
        } catch (...) {
            // What was decoded goes to the rows also when a failure ends the decoding.
            output.FinishAtNote();
            throw;
        }
        // Data that end after the last row are complete even without the end code.
        if (last == LzwCodeReader::NoMoreData && !output.Finished()) {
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
