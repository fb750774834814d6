// LZW decoding of a frame's coded data into device-independent pixel rows. Internal to
// the codec: frame bitmaps (PwGIFBitmap.cpp) decode through it; besides, the decoder's
// tests and gif_bench call it directly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The code reader of the decoder: codes packed least significant bit first across the
// data sub-blocks, which are fetched from the stream one at a time and only when a code
// needs their bits. The stream is left after the last one fetched.
class TLzwCodeReader {
public:
    // GIF codes are at most 12 bits wide.
    static constexpr int MaxCodeSize = 12;
    // Returned when no sub-block is left while a code still needs bits: no code of
    // MaxCodeSize bits reads as this.
    static constexpr std::uint32_t NoMoreData = 0xFFFF;

    // Where the reading stands: the unread bits, the next code's first bit lowest, the
    // rest of the current sub-block, and the code width. A plain value, so that the
    // decoding loop can keep its copy in registers.
    struct TCursor {
        std::uint64_t bits = 0;
        int count = 0; // of bits
        const std::uint8_t* next = nullptr;
        const std::uint8_t* end = nullptr;
        int codeSize = 3; // the narrowest codes: minimum code size 2, one bit more
        std::uint32_t readMask = 7;

        void SetCodeSize(int size) {
            codeSize = size;
            readMask = (std::uint32_t{1} << size) - 1;
        }
    };

    // coded is positioned at the first sub-block's length byte.
    explicit TLzwCodeReader(vcl::TStream& coded);
    TLzwCodeReader(const TLzwCodeReader&) = delete;
    TLzwCodeReader& operator=(const TLzwCodeReader&) = delete;

    void SetCodeSize(int bits) { cursor_.SetCodeSize(bits); }
    int CodeSize() const { return cursor_.codeSize; }
    std::uint32_t Next() {
        return Next(cursor_, [] {});
    }

    // Where a decoding with this reader starts.
    TCursor Start() const { return cursor_; }

    // The next code at the cursor, which moves on past it, or NoMoreData. beforeFetch()
    // runs before a sub-block is fetched, the one step here that can fail.
    template <class BeforeFetch>
    [[gnu::always_inline]] std::uint32_t Next(TCursor& at, BeforeFetch&& beforeFetch) {
        if (at.count < at.codeSize) {
            for (;;) {
                if constexpr (std::endian::native == std::endian::little) {
                    // Whole bytes of one word load: the ones that fit beside the bits kept,
                    // at most 7, so the mask below never shifts by the word's width.
                    if (at.end - at.next >= WordBytes) {
                        std::uint64_t word;
                        std::memcpy(&word, at.next, WordBytes);
                        const int take = (BitBufferBits - 1 - at.count) / 8;
                        at.bits |= (word & ((std::uint64_t{1} << (8 * take)) - 1)) << at.count;
                        at.next += take;
                        at.count += 8 * take;
                        break;
                    }
                }
                while (at.next < at.end && at.count <= BitBufferBits - 8) {
                    at.bits |= std::uint64_t{*at.next++} << at.count;
                    at.count += 8;
                }
                if (at.count >= at.codeSize)
                    break;
                // The sub-block is used up and the code needs more.
                beforeFetch();
                const TBlock block = FetchBlock();
                if (!block.next)
                    return NoMoreData;
                at.next = block.next;
                at.end = block.end;
            }
        }
        const auto code = static_cast<std::uint32_t>(at.bits) & at.readMask;
        at.bits >>= at.codeSize;
        at.count -= at.codeSize;
        return code;
    }

    // The stream position after the last sub-block fetched, and the stream's size.
    std::int64_t Position() const { return position_; }
    std::int64_t Size() const { return size_; }

private:
    static constexpr int BitBufferBits = 64;
    static constexpr std::ptrdiff_t WordBytes = 8;
    // A sub-block's length is one byte.
    static constexpr int MaxBlockBytes = 255;

    // The bytes of a sub-block; next is null when no sub-block is left.
    struct TBlock {
        const std::uint8_t* next;
        const std::uint8_t* end;
    };
    TBlock FetchBlock();

    vcl::TStream& coded_;
    // The bytes of coded when it is a memory stream: sub-blocks are then read in place.
    const std::uint8_t* memory_ = nullptr;
    std::int64_t position_;
    std::int64_t size_;
    TCursor cursor_; // for Next() without a cursor of the caller's
    std::uint8_t block_[MaxBlockBytes] = {};
};

} // namespace codec::detail
