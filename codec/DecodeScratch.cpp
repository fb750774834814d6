// The decoder's working memory: the tables and scratch kept between decodings, and the
// rows the pixels are placed in.
#include "codec/DecodeScratch.h"

#include <array>
#include <bit>
#include <mutex>

#include "vcl/Bitmap.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define PW_SSE2 1
#else
#define PW_SSE2 0
#endif

namespace codec::detail {

namespace {

// The tables and the scratch of the last decoding, kept for the next one.
struct TSpares {
    std::mutex lock;
    std::unique_ptr<TTables> tables;
    std::unique_ptr<std::uint8_t[]> scratch;
    std::size_t scratchSize = 0;
    std::uint32_t dictionaryFor = TTables::NoRoots; // the RootsKey of scratch's dictionary
};

TSpares& Kept() {
    static TSpares spares;
    return spares;
}

// The interlaced passes: the row each starts at and the rows it steps by.
constexpr int PassCount = 4;
constexpr int PassStart[PassCount] = {0, 4, 2, 1};
constexpr int PassStep[PassCount] = {8, 8, 4, 2};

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

} // namespace

TTablesLease::TTablesLease() {
    {
        TSpares& kept = Kept();
        std::lock_guard hold(kept.lock);
        tables_ = std::move(kept.tables);
    }
    if (!tables_) {
        tables_ = std::make_unique_for_overwrite<TTables>();
        tables_->rootsFor = TTables::NoRoots;
    }
}

TTablesLease::~TTablesLease() {
    TSpares& kept = Kept();
    std::lock_guard hold(kept.lock);
    if (!kept.tables)
        kept.tables = std::move(tables_);
}

int NextInterlacedRow(int y, int height, int& pass) {
    if (pass < 0 || pass >= PassCount)
        return y;
    y += PassStep[pass];
    // A pass that starts past the last row is passed over, except the last one: in a frame
    // of one row it starts at row 1, past the end, which ends the placing.
    while (y >= height && pass < PassCount - 1)
        y = PassStart[++pass];
    return y;
}

TFrameRows::TFrameRows(std::uint8_t* pixels, int width, int height, int bitCount, bool interlaced,
                       std::uint32_t pixelMask)
    : pixels_(pixels), width_(std::max(width, 0)), height_(std::max(height, 0)),
      bitCount_(bitCount), interlaced_(interlaced), pixelMask_(pixelMask),
      stride_(vcl::DibRowStride(width_, bitCount)) {}

void TFrameRows::Place(const std::uint8_t* s, std::size_t n) {
    // The position is kept in locals while the rows are stored: the pixel stores may
    // alias the members, which would be stored and loaded again for every row.
    int row = row_;
    int y = y_;
    int pass = pass_;
    int column = column_;
    while (n > 0 && row < height_) {
        const int k = static_cast<int>(std::min<std::size_t>(n, width_ - column));
        std::uint8_t* bits = pixels_ + static_cast<std::ptrdiff_t>(height_ - 1 - y) * stride_;
        Store(bits, column, s, k);
        s += k;
        n -= static_cast<std::size_t>(k);
        column += k;
        if (column == width_) {
            column = 0;
            ++row;
            y = interlaced_ ? NextInterlacedRow(y, height_, pass) : y + 1;
            if (y >= height_)
                break;
        }
    }
    row_ = row;
    y_ = y;
    pass_ = pass;
    column_ = column;
}

// Pixels x .. x + k - 1 of a row, or-ed into its bytes, which start zero: each
// pixel position is stored once, so this is the plain store of every pixel.
void TFrameRows::Store(std::uint8_t* row, int x, const std::uint8_t* s, int k) const {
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
            row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | ((s[i] << (7 - (x & 7))) & 0xFF));
        break;
    }
    default: // other depths store nothing
        break;
    }
}

TPixelScratch::TPixelScratch(const TFrameRows& rows, std::uint32_t pixelMask,
                             std::uint32_t clearCode)
    : rows_(rows), dictionary_(clearCode) {
    // A row of no columns takes one pixel and stores nothing.
    capacity_ = rows_.Width() > 0 ? std::int64_t{rows_.Width()} * rows_.Height() : rows_.Height();
    size_ = dictionary_ +
            static_cast<std::size_t>(std::min<std::int64_t>(capacity_, FirstScratch)) + 2 * Spill;
    dictionaryFor_ = RootsKey(clearCode, pixelMask);
    bool hasDictionary = false;
    {
        TSpares& kept = Kept();
        std::lock_guard hold(kept.lock);
        if (kept.scratch && kept.scratchSize >= size_) {
            scratch_ = std::move(kept.scratch);
            size_ = kept.scratchSize;
            // Nothing is written below the dictionary's end, so it outlives its decoding.
            hasDictionary = kept.dictionaryFor == dictionaryFor_;
        }
    }
    if (!scratch_)
        scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
    if (!hasDictionary)
        for (std::uint32_t c = 0; c < clearCode; ++c)
            scratch_[c] = static_cast<std::uint8_t>(c & pixelMask);
    flushed_ = marked_ = dictionary_;
}

TPixelScratch::~TPixelScratch() {
    if (size_ > KeptScratch)
        return;
    TSpares& kept = Kept();
    std::lock_guard hold(kept.lock);
    if (!kept.scratch || kept.scratchSize < size_) {
        kept.scratch = std::move(scratch_);
        kept.scratchSize = size_;
        kept.dictionaryFor = dictionaryFor_;
    }
}

// With the table full, no entry is made until the next clear code, so only the
// pixels the entries point at must stay: the rest of the scratch is free again.
void TPixelScratch::Recycle(std::size_t& out, const TEntry* entries) {
    Flush(out);
    std::size_t keep = dictionary_;
    for (int c = 0; c < TableSize; ++c)
        if (IsKnown(entries[c].length))
            keep = std::max<std::size_t>(keep, entries[c].start + entries[c].length);
    index_ += static_cast<std::int64_t>(out) - static_cast<std::int64_t>(keep);
    out = keep;
    flushed_ = keep;
}

void TPixelScratch::Grow(std::size_t needed) {
    const std::size_t size = std::max(2 * size_, needed + 2 * Spill);
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    std::memcpy(bigger.get(), scratch_.get(), size_);
    scratch_ = std::move(bigger);
    size_ = size;
}

} // namespace codec::detail
