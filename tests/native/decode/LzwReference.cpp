/*
 * Turns the coded data of one frame into bottom-up rows of packed pixels. DecodeFrameData puts the
 * request into a header for Decode, which reads the code size and then takes codes from NextCode
 * until an end code, the end of the data or the last row. A string is walked backwards along its
 * prefixes, turned round on the stack and sent pixel by pixel through PutPixel, which moves the
 * cursor on. Damage throws or sets a flag, as acceptDamaged says, and Notify keeps a listener
 * informed.
 */
#include "tests/native/decode/LzwReference.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "codec/PwGIF.h"

using namespace vcl;

namespace reference {
namespace {

// Codes have at most 12 bits, so the largest, 4095, cannot be taken for this value.
constexpr std::uint32_t NoMoreData = 0xFFFF;

// The bits from bitIndex up to validBits are unread. At most 2 bytes stay when a block of up to
// 255 is added, so bitIndex / 8 reaches 257 at most and the three-byte move in NextCode ends at
// index 259, the last one in the buffer.
struct CodeReader {
    std::uint32_t bitIndex = 0;
    std::int32_t validBits = 0;
    std::uint8_t buffer[260] = {};
    int codeSize = 3;
    std::uint32_t readMask = 7;
};

// Fetches a sub-block only when the bits at hand are too few for a code, so bad data behind the
// last code needed do no harm. An empty block adds nothing and the loop goes on to the next length
// byte.
std::uint32_t NextCode(TStream& coded, CodeReader& r) {
    while (r.bitIndex + static_cast<std::uint32_t>(r.codeSize) >
               static_cast<std::uint32_t>(r.validBits) &&
           coded.Position() < coded.Size()) {
        const std::uint32_t k = r.bitIndex / 8;
        r.buffer[0] = r.buffer[k];
        r.buffer[1] = r.buffer[k + 1];
        r.buffer[2] = r.buffer[k + 2];
        r.bitIndex %= 8;
        r.validBits -= static_cast<std::int32_t>(8 * k);
        std::uint8_t n = 0;
        coded.ReadBuffer(&n, 1);
        if (n > 0)
            coded.ReadBuffer(r.buffer + r.validBits / 8, n);
        r.validBits += 8 * n;
    }
    if (r.bitIndex + static_cast<std::uint32_t>(r.codeSize) >
        static_cast<std::uint32_t>(r.validBits))
        return NoMoreData;
    // A code starts up to 7 bits into byte j, so 8 bits fit in two bytes and 12 in three. With
    // bitIndex 6 and size 3, bytes 0 and 1 are joined, shifted right by 6 and masked with 7.
    const std::uint32_t j = r.bitIndex / 8;
    std::uint32_t v = r.buffer[j] + 256u * r.buffer[j + 1];
    if (r.codeSize > 8)
        v += 65536u * r.buffer[j + 2];
    v >>= r.bitIndex % 8;
    r.bitIndex += static_cast<std::uint32_t>(r.codeSize);
    return v & r.readMask;
}

// A pass whose first row lies outside the frame falls through to the next one: height 5 gives 0,
// 4, 2, 1, 3 and height 2 gives 0, 1. After the last pass the result is h or more, which ends the
// caller's loop.
int NextInterlacedRow(int y, int h, int& pass) {
    int step = 0;
    if (pass == 0 || pass == 1)
        step = 8;
    else if (pass == 2)
        step = 4;
    else if (pass == 3)
        step = 2;
    y += step;
    if (y < h)
        return y;
    if (pass == 0) {
        pass = 1;
        y = 4;
        if (h > 4)
            return 4;
    }
    if (pass == 1) {
        pass = 2;
        y = 2;
        if (h > 2)
            return 2;
    }
    if (pass == 2) {
        pass = 3;
        return 1;
    }
    return y;
}

struct PixelCursor {
    int w = 0, h = 0, b = 0;
    int x = 0, y = 0, pass = 0;
    bool interlaced = false;
    std::int64_t rowStride = 0;
    std::uint8_t* start = nullptr;
    std::uint8_t* row = nullptr;
};

void PutPixel(std::uint16_t p, PixelCursor& c) {
    if (c.y >= c.h)
        return;
    // A row of no columns has no byte to hold the pixel.
    if (c.rowStride > 0) {
        if (c.b == 1) {
            // The first pixel of a byte overwrites it and the other seven are ORed in, so old
            // contents do not show through. Pixels 1, 1, 0 make 0x80, 0xC0, 0xC0.
            const auto v = static_cast<std::uint8_t>(static_cast<std::uint8_t>(p) << (7 - c.x % 8));
            std::uint8_t& byte = c.row[c.x / 8];
            byte = c.x % 8 == 0 ? v : static_cast<std::uint8_t>(byte | v);
        } else if (c.b == 4) {
            std::uint8_t& byte = c.row[c.x / 2];
            if (c.x % 2 == 0)
                byte = static_cast<std::uint8_t>(static_cast<std::uint8_t>(p) * 16);
            else
                byte = static_cast<std::uint8_t>(byte | static_cast<std::uint8_t>(p));
        } else if (c.b == 8) {
            c.row[c.x] = static_cast<std::uint8_t>(p);
        }
    }
    c.x += 1;
    if (c.x < c.w)
        return;
    c.x = 0;
    // Image row 0 is the last in the buffer: with h 5, row 1 starts 3 strides in. Once y reaches h
    // the row pointer is left alone, as it would point before the buffer.
    c.y = c.interlaced ? NextInterlacedRow(c.y, c.h, c.pass) : c.y + 1;
    if (c.y < c.h)
        c.row = c.start + (c.h - 1 - c.y) * c.rowStride;
}

void Notify(TGraphic* progress, TProgressStage stage, int percent, const std::string& message) {
    if (progress)
        progress->Progress(progress, stage, static_cast<std::uint8_t>(percent), false, TRect{},
                           message);
}

// Zeroed because damaged data can name entries not made yet, which then read as pixel 0 with
// prefix 0. The stack's extra slot is index 4096, the last push the checks in Decode let through.
struct DecoderTables {
    std::uint16_t prefix[4096] = {};
    std::uint16_t suffix[4096] = {};
    std::uint16_t stack[4097] = {};
};

void Decode(TStream& coded, const TBitmapInfoHeader& header, bool interlaced, TGraphic* progress,
            bool& damaged, std::uint8_t* pixels, int frameBits, bool acceptDamaged) {
    damaged = false;
    Notify(progress, TProgressStage::psStarting, 0, "");
    try {
        std::uint8_t m = 0;
        coded.ReadBuffer(&m, 1);
        if (m < 2 || m > 9) {
            if (!acceptDamaged)
                throw EInvalidGraphicOperation(GifMessage(SGIFBadCodeSize));
            damaged = true;
            m = m < 2 ? 2 : 9;
        }
        auto t = std::make_unique<DecoderTables>();
        CodeReader r;
        r.codeSize = m + 1;
        r.readMask = (1u << (m + 1)) - 1;
        PixelCursor c;
        c.w = header.biWidth;
        c.h = header.biHeight;
        c.b = header.biBitCount;
        c.interlaced = interlaced;
        c.rowStride = DibRowStride(c.w, c.b);
        c.start = pixels;
        c.row = c.h > 0 ? pixels + (c.h - 1) * c.rowStride : pixels;

        const std::uint32_t clearCode = 1u << m;
        const std::uint32_t endCode = clearCode + 1;
        const std::uint32_t firstFree = clearCode + 2;
        std::uint16_t nextFree = static_cast<std::uint16_t>(firstFree);
        const int initialCodeSize = m + 1;
        std::uint32_t limit = 1u << (m + 1);
        bool tableFull = false;
        std::uint32_t previous = 0;
        std::uint16_t firstPixel = 0;
        const std::uint32_t pixelMask = (1u << frameBits) - 1;
        int sp = 0;
        // The data begin in the state a clear code leaves: when they do not begin with a
        // clear code, their first code is a pixel and makes no entry.
        bool atStart = true;

        std::uint32_t code = NextCode(coded, r);
        while (code != endCode && code != NoMoreData && c.y < c.h) {
            // Resetting nextFree is enough to drop the table; new entries overwrite the old. The
            // code that follows is read here and stored as a pixel whatever it is: 4, 5 at code
            // size 2 stores pixel 1.
            if (code == clearCode) {
                r.codeSize = initialCodeSize;
                limit = 1u << r.codeSize;
                r.readMask = limit - 1;
                nextFree = static_cast<std::uint16_t>(firstFree);
                code = NextCode(coded, r);
                previous = code;
                if (code == NoMoreData)
                    break;
                firstPixel = static_cast<std::uint16_t>(code & pixelMask);
                PutPixel(firstPixel, c);
                tableFull = false;
            } else if (atStart) {
                previous = code;
                firstPixel = static_cast<std::uint16_t>(code & pixelMask);
                PutPixel(firstPixel, c);
            } else {
                std::uint32_t current = code;
                const std::uint32_t incoming = code;
                // A code not in the table yet stands for the previous string plus its own first
                // pixel, which comes out last and so is pushed first. After 4, 1, 2 at code size
                // 2, code 7 is the next free one and gives 2 2.
                if (current >= nextFree) {
                    current = previous;
                    t->stack[sp++] = firstPixel;
                }
                // Codes below the clear code are pixels, whatever the colour table's size.
                while (current >= clearCode) {
                    // Damaged data can make entries each other's prefix, and the walk would then
                    // never reach a pixel.
                    if (sp > 4096) {
                        if (!acceptDamaged)
                            throw EInvalidGraphicOperation(GifMessage(SGIFDecodeError));
                        damaged = true;
                        break;
                    }
                    t->stack[sp++] = t->suffix[current];
                    current = t->prefix[current];
                }
                // The first pixel's push must fit too.
                if (!damaged && sp > 4096) {
                    if (!acceptDamaged)
                        throw EInvalidGraphicOperation(GifMessage(SGIFDecodeError));
                    damaged = true;
                }
                // A code size that had to be clamped also stops here, at the first code that is
                // neither a clear, the one after it, nor the first of the data.
                if (damaged)
                    break;
                firstPixel = static_cast<std::uint16_t>(current & pixelMask);
                t->stack[sp++] = firstPixel;
                while (sp > 0)
                    PutPixel(t->stack[--sp], c);
                if (!tableFull) {
                    // The new entry is the previous string plus this one's first pixel. Making
                    // entry 7 at 3 bits brings nextFree to the limit 8, so codes grow to 4 bits;
                    // after entry 4095 the table stays as it is until a clear.
                    t->prefix[nextFree] = static_cast<std::uint16_t>(previous);
                    t->suffix[nextFree] = firstPixel;
                    ++nextFree;
                    if (nextFree >= limit) {
                        if (r.codeSize < 12) {
                            ++r.codeSize;
                            limit *= 2;
                            r.readMask = limit - 1;
                        } else {
                            tableFull = true;
                        }
                    }
                }
                previous = incoming;
            }
            atStart = false;
            code = NextCode(coded, r);
            if (coded.Size() > 0)
                Notify(progress, TProgressStage::psRunning,
                       static_cast<int>(std::trunc(static_cast<double>(coded.Position()) /
                                                   static_cast<double>(coded.Size()) * 100)),
                       "");
        }
        // Running out of data is damage only while rows are missing. An end code that comes early
        // is accepted.
        if (code == NoMoreData && c.y < c.h) {
            if (!acceptDamaged)
                throw EInvalidGraphicOperation(SReadError);
            damaged = true;
        }
    } catch (const std::exception& e) {
        Notify(progress, TProgressStage::psEnding, 0, e.what());
        throw;
    }
    Notify(progress, TProgressStage::psEnding, 100, "");
}

} // namespace

// The buffer must hold height rows of DibRowStride bytes. Bytes that no pixel reaches keep what
// the caller put there, and pixels stored before an exception stay.
TDecodeResult DecodeFrameData(TStream& coded, const TDecodeParams& params, std::uint8_t* pixels) {
    TBitmapInfoHeader header;
    header.biWidth = params.width;
    header.biHeight = params.height;
    header.biBitCount = static_cast<std::uint16_t>(params.bitCount);
    TDecodeResult result;
    Decode(coded, header, params.interlaced, params.progress, result.damaged, pixels,
           params.frameBits, params.acceptDamaged);
    return result;
}

} // namespace reference
