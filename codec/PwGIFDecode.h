// LZW decoding of a frame's coded data into device-independent pixel rows. Internal to
// the codec: frame bitmaps (PwGIFBitmap.cpp) decode through it; besides, the decoder's
// tests and gif_bench call it directly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

// The rows a frame is decoded into, and how its data are taken.
struct TDecodeParams {
    int width = 0;
    int height = 0;
    int bitCount = 8;  // of the rows: 1, 4 or 8
    int frameBits = 8; // of the frame's colour table, 1 to 8: pixels are cut to its range
    bool interlaced = false;
    bool acceptDamaged = true;         // AcceptDamagedData
    vcl::TGraphic* progress = nullptr; // receives the progress notifications; may be null
};

struct TDecodeResult {
    bool damaged = false; // damaged data were found and tolerated
};

// Decodes coded (the LZW minimum code size byte, then the data sub-blocks, read from
// coded's current position) into pixels: params.height rows bottom-up of
// DibRowStride(params.width, params.bitCount) bytes, which the caller zero-fills.
TDecodeResult DecodeFrameData(vcl::TStream& coded, const TDecodeParams& params,
                              std::uint8_t* pixels);

namespace codec::detail {

// A word loaded from memory as the little-endian word it holds; as loaded, where words
// are little-endian.
constexpr std::uint64_t LittleEndian64(std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        return v;
    } else {
        std::uint64_t r = 0;
        for (int i = 0; i < 8; ++i)
            r |= ((v >> (8 * i)) & 0xFF) << (8 * (7 - i));
        return r;
    }
}

// The code reader of the decoder: codes packed least significant bit first across the
// data sub-blocks. The sub-blocks' bytes are gathered into one run first, so that a code
// is one load of a word; what reading them from the stream one at a time would do is kept
// as it would happen: a sub-block is taken when a code first needs its bits, and one that
// the stream cuts short fails then.
class TLzwCodeReader {
public:
    // GIF codes are at most 12 bits wide.
    static constexpr int MaxCodeSize = 12;
    // Returned when no sub-block is left while a code still needs bits: no code of
    // MaxCodeSize bits reads as this.
    static constexpr std::uint32_t NoMoreData = 0xFFFF;

    // Where the reading stands: the next code's first bit in the gathered bytes, which
    // it also holds, and the code width. A plain value, so that the decoding loop can keep
    // its copy in registers.
    struct TCursor {
        std::size_t bit = 0;
        const std::uint8_t* data = nullptr;
        std::size_t bits = 0; // gathered
        int codeSize = 3;     // the narrowest codes: minimum code size 2, one bit more
        std::uint32_t readMask = 7;

        void SetCodeSize(int size) {
            codeSize = size;
            readMask = (std::uint32_t{1} << size) - 1;
        }
    };

    // coded is positioned at the first sub-block's length byte. The bytes are gathered in
    // buffer, which the caller may keep for the next reader.
    TLzwCodeReader(vcl::TStream& coded, std::vector<std::uint8_t>& buffer);
    explicit TLzwCodeReader(vcl::TStream& coded) : TLzwCodeReader(coded, own_) {}
    TLzwCodeReader(const TLzwCodeReader&) = delete;
    TLzwCodeReader& operator=(const TLzwCodeReader&) = delete;

    void SetCodeSize(int bits) { cursor_.SetCodeSize(bits); }
    int CodeSize() const { return cursor_.codeSize; }
    // The next code, leaving the stream where reading the sub-blocks one at a time would.
    std::uint32_t Next() {
        const std::uint32_t code = Next(cursor_, [] {});
        Leave(cursor_);
        return code;
    }

    // Where a decoding with this reader starts.
    TCursor Start() const { return cursor_; }

    // The next code at the cursor, which moves on past it, or NoMoreData. A sub-block cut
    // short fails when a code needs its bits, after beforeFailure().
    template <class BeforeFailure>
    [[gnu::always_inline]] std::uint32_t Next(TCursor& at, BeforeFailure&& beforeFailure) {
        if (at.bit + static_cast<std::size_t>(at.codeSize) > at.bits) [[unlikely]] {
            if (cut_) {
                beforeFailure();
                Fail();
            }
            exhausted_ = true;
            return NoMoreData;
        }
        std::uint64_t word;
        std::memcpy(&word, at.data + (at.bit >> 3), sizeof word);
        const auto code =
            static_cast<std::uint32_t>(LittleEndian64(word) >> (at.bit & 7)) & at.readMask;
        at.bit += static_cast<std::size_t>(at.codeSize);
        return code;
    }

    // The stream position after the sub-blocks that the codes up to the cursor have
    // needed (all of them once a code found no more data), and the stream's size.
    std::int64_t Position(const TCursor& at) const;
    std::int64_t Size() const { return size_; }
    // Leaves the stream at Position(at), where reading one sub-block at a time would.
    void Leave(const TCursor& at) const { coded_.SetPosition(Position(at)); }

private:
    // Bytes readable past the last gathered one, for the word load of a code there.
    static constexpr std::size_t Padding = 8;

    [[noreturn]] void Fail() const;

    vcl::TStream& coded_;
    std::vector<std::uint8_t> own_;
    std::vector<std::uint8_t> copy_; // of a stream that is not in memory
    std::int64_t start_;
    std::int64_t size_;
    // The stream's bytes from start_ on: the sub-blocks.
    const std::uint8_t* blocks_ = nullptr;
    std::size_t blockBytes_ = 0;
    bool cut_ = false;       // the sub-block after the gathered ones runs past the stream
    bool exhausted_ = false; // a code found no more data
    TCursor cursor_;         // for Next() without a cursor of the caller's
    // Position's walk over the sub-blocks: the bytes it needed, the data bytes and the
    // end of the sub-blocks walked. Codes are asked for in order, so the walk goes on from
    // where it stood.
    mutable std::size_t walkedFor_ = 0;
    mutable std::size_t walkedBytes_ = 0;
    mutable std::size_t walkedTo_ = 0;
};

} // namespace codec::detail
