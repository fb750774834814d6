// LZW decoding of a frame's coded data into device-independent pixel rows.
// Internal to the codec; BuildFrameBitmap is its one caller.
#pragma once

#include <cstdint>

#include "vcl/Bitmap.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

// Decodes coded (the LZW minimum code size byte, then the data sub-blocks, read
// from coded's current position) into pixels: header.biHeight rows bottom-up of
// DibRowStride(header.biWidth, header.biBitCount) bytes, the bit count being 1, 4
// or 8. pixels must be zero-filled by the caller. damaged is cleared first and
// set when damaged data were tolerated. progress (may be null) receives the
// progress notifications.
void DecodeFrameData(vcl::TStream& coded, const vcl::TBitmapInfoHeader& header, bool interlaced,
                     vcl::TGraphic* progress, bool& damaged, std::uint8_t* pixels, int frameBits,
                     bool acceptDamaged);

class TGIFFrame;

// Decodes a frame's coded data into pixels (info.biSizeImage bytes, zero-filled) as
// the frame bitmap holds them, and marks the frame damaged when the data were.
void DecodeFrameRows(TGIFFrame& frame, const vcl::TBitmapInfoHeader& info, std::uint8_t* pixels);

// The row that follows y in the interlaced order of a frame of the given height;
// updates pass (0..3).
int NextInterlacedRow(int y, int height, int& pass);

// The code reader of the decoder, visible for the tests: codes packed least significant
// bit first across the data sub-blocks, which are fetched from the stream one at a time
// and only when a code needs their bits. The stream is left after the last one fetched.
class LzwCodeReader {
public:
    // Returned when no sub-block is left while a code still needs bits.
    static constexpr std::uint32_t NoMoreData = 0xFFFF;

    // coded is positioned at the first sub-block's length byte.
    explicit LzwCodeReader(vcl::TStream& coded);

    void SetCodeSize(int bits) {
        codeSize_ = bits;
        readMask_ = (std::uint32_t{1} << bits) - 1;
    }
    int CodeSize() const { return codeSize_; }

    std::uint32_t Next() {
        if (bitCount_ < codeSize_ && !Refill())
            return NoMoreData;
        const auto code = static_cast<std::uint32_t>(bits_) & readMask_;
        bits_ >>= codeSize_;
        bitCount_ -= codeSize_;
        return code;
    }

    // The stream position after the last sub-block fetched, and the stream's size.
    std::int64_t Position() const { return position_; }
    std::int64_t Size() const { return size_; }

    // For the decoder's inner loop, which keeps the bits in registers: the unread part
    // of the current sub-block, and fetching the next one (false when none is left).
    const std::uint8_t* BlockNext() const { return next_; }
    const std::uint8_t* BlockEnd() const { return end_; }
    bool FetchBlock();

private:
    // Tops up bits_; false when the data ran out before codeSize_ bits were there.
    bool Refill();

    vcl::TStream& coded_;
    // The bytes of coded when it is a memory stream: sub-blocks are then read in place.
    const std::uint8_t* memory_ = nullptr;
    std::int64_t position_;
    std::int64_t size_;
    std::uint64_t bits_ = 0; // unread bits, the next code's first bit lowest
    int bitCount_ = 0;
    int codeSize_ = 3;
    std::uint32_t readMask_ = 7;
    const std::uint8_t* next_ = block_; // unread bytes of the current sub-block
    const std::uint8_t* end_ = block_;
    std::uint8_t block_[255] = {};
};
