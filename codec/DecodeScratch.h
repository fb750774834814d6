// The working memory of a frame decoding: the string table, the pixel scratch, and the
// placing of decoded pixels in the frame's rows. Internal to the codec: the decoding loop
// (PwGIFDecode.cpp) and its tests use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/PwGIFDecode.h"

namespace codec::detail {

constexpr int TableSize = 1 << TLzwCodeReader::MaxCodeSize;
// The longest string the stack holds; a longer one can only come from a table
// that damaged data have made loop.
constexpr int StackSize = TableSize + 1;
// Strings are copied in chunks of this many bytes.
constexpr std::size_t Chunk = 16;
// Bytes a string's last chunk may write past its end, and read past its source's.
constexpr std::size_t Spill = Chunk;
// Scratch bytes for pixels at the start, before any growth.
constexpr std::size_t FirstScratch = std::size_t{1} << 16;
// The largest scratch kept for the next decoding: a larger one was for a rare, large
// frame, and holding it would keep its memory for good.
constexpr std::size_t KeptScratch = std::size_t{1} << 20;

// The length of a string not known to lie in the scratch (damaged data, and the clear and
// end codes): no room is that large, so the check for room keeps such a string off the
// fast paths, and the string one longer is unknown as well.
constexpr std::uint32_t UnknownLength = std::uint32_t{1} << 30;
constexpr bool IsKnown(std::uint32_t length) {
    return length < UnknownLength;
}

struct TEntry {
    std::uint32_t start;  // scratch offset of the string; valid with a known length
    std::uint32_t length; // UnknownLength or more when it is not known
    std::uint16_t prefix; // the code of the string without its last pixel
    std::uint8_t suffix;  // the last pixel
    std::uint8_t first;   // the first pixel, valid with length
};

// One decoding's tables, in one allocation. Only the entries up to the highest code
// the decoding has made are set; the ones above read as zero, as in a zero-filled
// table, without a whole table cleared for every frame.
struct TTables {
    TEntry entries[TableSize];
    std::uint8_t stack[StackSize];
    std::vector<std::uint8_t> codes; // the code reader's gathered bytes
    // The root entries (the pixel codes, then the clear and end codes) are never made
    // again after they are set, so tables kept from a decoding with the same minimum code
    // size and pixel mask hold them already; NoRoots when none are set.
    static constexpr std::uint32_t NoRoots = 0;
    std::uint32_t rootsFor = NoRoots;
};

// What the root entries and the scratch's dictionary depend on; never TTables::NoRoots.
constexpr std::uint32_t RootsKey(std::uint32_t clearCode, std::uint32_t pixelMask) {
    return clearCode << 8 | pixelMask;
}

// The tables of the last decoding, kept for the next one instead of allocated afresh
// for every frame, and handed back when they are done with, on every path. A decoding
// takes them while it runs, so one that runs meanwhile (on another thread, or started by
// a progress listener) makes its own. Nothing in them is read before the decoding writes it.
class TTablesLease {
public:
    TTablesLease();
    TTablesLease(const TTablesLease&) = delete;
    TTablesLease& operator=(const TTablesLease&) = delete;
    ~TTablesLease();

    TTables& Get() const { return *tables_; }

private:
    std::unique_ptr<TTables> tables_;
};

// The row that follows y in the interlaced order of a frame of the given height;
// updates pass (0..3).
int NextInterlacedRow(int y, int height, int& pass);

// Places decoded pixels, in the order they arrive, in a frame's rows: bottom-up, in
// interlaced row order or not, packed to the rows' 1, 4 or 8 bits per pixel.
class TFrameRows {
public:
    TFrameRows(std::uint8_t* pixels, int width, int height, int bitCount, bool interlaced,
               std::uint32_t pixelMask);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Stores n pixels in order from the next unplaced pixel on; the ones past the last
    // row are dropped.
    void Place(const std::uint8_t* s, std::size_t n);

private:
    void Store(std::uint8_t* row, int x, const std::uint8_t* s, int k) const;

    std::uint8_t* pixels_;
    int width_;
    int height_;
    int bitCount_;
    bool interlaced_;
    std::uint32_t pixelMask_;
    std::ptrdiff_t stride_;
    // The row the next placed pixel goes to: its number in arrival order, its image row.
    int row_ = 0;
    int y_ = 0;
    int pass_ = 0;
    int column_ = 0;
};

// The decoded pixels, one byte each in the order they arrive, after one byte per pixel
// code (the dictionary): a table entry's string lies in here. At every clear code, and at
// the end, the pixels go to the rows and the scratch starts again. The scratch of the
// last decoding is kept for the next one, as the tables are.
class TPixelScratch {
public:
    TPixelScratch(const TFrameRows& rows, std::uint32_t pixelMask, std::uint32_t clearCode);
    TPixelScratch(const TPixelScratch&) = delete;
    TPixelScratch& operator=(const TPixelScratch&) = delete;
    ~TPixelScratch();

    std::uint8_t* Bytes() const { return scratch_.get(); }
    std::size_t Dictionary() const { return dictionary_; }

    // The end of the room for strings copied in place: the scratch less the spill, or
    // the last pixel of the frame, whichever comes first.
    std::size_t Limit() const {
        const std::int64_t last = capacity_ - index_ + static_cast<std::int64_t>(dictionary_);
        return static_cast<std::size_t>(std::min<std::int64_t>(
            {last, static_cast<std::int64_t>(size_ - Spill), std::int64_t{UnknownLength} - 1}));
    }
    bool Done(std::size_t out) const {
        return index_ + static_cast<std::int64_t>(out - dictionary_) >= capacity_;
    }

    // Appends n pixels from the scratch at from (or, with from negative, from bytes),
    // as many as the frame has room for. tableFull allows reusing the scratch.
    void Append(std::size_t& out, std::int64_t from, const std::uint8_t* bytes, std::size_t n,
                const TEntry* entries, bool tableFull) {
        const std::int64_t left = capacity_ - index_ - static_cast<std::int64_t>(out - dictionary_);
        n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), left));
        if (out + n + Spill > size_ && tableFull)
            Recycle(out, entries);
        if (out + n + Spill > size_)
            Grow(out + n);
        const std::uint8_t* src = from >= 0 ? scratch_.get() + from : bytes;
        std::memmove(scratch_.get() + out, src, n);
        out += n;
        marked_ = out;
    }

    // A clear code: the pixels so far go to the rows; the scratch starts again.
    void Restart(std::size_t& out) {
        Flush(out);
        index_ += static_cast<std::int64_t>(out - dictionary_);
        out = dictionary_;
        flushed_ = dictionary_;
        marked_ = out;
    }

    // The decoding ended with the scratch at out.
    void Finish(std::size_t out) {
        Flush(out);
        finished_ = Done(out);
    }
    bool Finished() const { return finished_; }

    // Where the scratch is when a failure ends the decoding, the pixels up to there
    // going to the rows all the same.
    void Mark(std::size_t out) { marked_ = out; }
    void FinishAtMark() { Finish(marked_); }

    // Places the pixels decoded since the last flush in the rows.
    void Flush(std::size_t out) {
        if (out > flushed_ && rows_.Width() > 0)
            rows_.Place(scratch_.get() + flushed_, out - flushed_);
        flushed_ = out;
    }

private:
    void Recycle(std::size_t& out, const TEntry* entries);
    void Grow(std::size_t needed);

    TFrameRows rows_;
    std::size_t dictionary_; // scratch bytes before the pixels: one per pixel code
    std::uint32_t dictionaryFor_;
    std::int64_t capacity_; // pixels the frame takes
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::size_t size_;
    std::int64_t index_ = 0; // the frame's pixel number of scratch offset dictionary_
    std::size_t flushed_;    // scratch offset of the first pixel not placed yet
    std::size_t marked_;
    bool finished_ = false;
};

} // namespace codec::detail
