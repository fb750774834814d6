/*
 * Makes test pictures, turns them into LZW-coded frames and runs a decoder over the result. Coded
 * data comes either from giflib, whose whole GIFs WalkFrames cuts into frames, or from LzwEncode
 * and PackCodes, which build it directly with BitWriter and SubBlocks. Both routes end in the same
 * layout of code size byte, length-prefixed blocks and closing zero, which RunDecoder puts in its
 * stream. Unpack then turns the bottom-up buffer of an Outcome into top-down indices that compare
 * directly with the pixels of a Picture.
 */
#include "tests/native/decode/DecodeSupport.h"
#include "tests/native/decode/GiflibMemory.h"

#include <gif_lib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace decodetest {
namespace {

using giflibmem::ByteSource;
using giflibmem::ReadFromBytes;
using giflibmem::Rng;
using giflibmem::WriteToBytes;

// The rows of a frame in the order they are stored.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // GIF's four interlace passes. A height of 5 gives rows 0, 4, 2, 1, 3; a pass that starts at
    // or beyond the height adds nothing.
    static constexpr int Start[4] = {0, 4, 2, 1};
    static constexpr int Step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = Start[pass]; y < height; y += Step[pass])
            rows.push_back(y);
    return rows;
}

// Packs codes from the least significant bit up, the order GIF uses: 4, 0, 5 at width 3 make
// 0x144, stored as the bytes 0x44, 0x01.
class BitWriter {
public:
    void Put(std::uint32_t code, int width) {
        // Fewer than 8 bits are pending between calls, so a 12-bit code fits with ease. The code
        // must have no bits at or above width, or they would mix with the next code.
        acc_ |= std::uint64_t{code} << count_;
        count_ += width;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    Bytes Finish() {
        // The last partial byte is filled up with zero bits.
        if (count_ > 0)
            out_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        count_ = 0;
        // Hands the bytes over by move, so Finish is the last call on a writer.
        return std::move(out_);
    }

private:
    Bytes out_;
    std::uint64_t acc_ = 0;
    int count_ = 0;
};

} // namespace

// Each pixel is computed from its position, the seed and, except for Stripes, random draws taken
// in row order, so changing the loop order would change the pictures. The result is not marked
// interlaced; a caller who wants that sets the flag, and the pixels stay top row first either way.
Picture MakePicture(Pattern pattern, int width, int height, int bits, std::uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Unsigned arithmetic wraps here, and the + 1 lets seed 0 start from 1.
    Rng rng{seed * 2654435761u + 1};
    const int colors = 1 << bits;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int v = 0;
            switch (pattern) {
            case Pattern::Noise:
                v = static_cast<int>(rng.Next() % static_cast<std::uint32_t>(colors));
                break;
            case Pattern::Dither: { // a smooth gradient with error-like noise
                const int base =
                    (x * 3 + y * 2) * colors / (3 * std::max(width, 1) + 2 * std::max(height, 1));
                // The noise runs from -2 to 2; the cast comes before the subtraction because an
                // unsigned value would wrap instead of going negative. The sum can leave the
                // palette at either end, which the clamp below catches.
                v = base + static_cast<int>(rng.Next() % 5) - 2;
                break;
            }
            case Pattern::Flat: { // windows, bars and a little text
                // Cells are 37 by 23 pixels. With 16 colours, pixel (45, 35) lies in cell (1, 1)
                // and gets 7 + 3 = 10; as a text pixel it becomes (10 + 8) % 16 = 2.
                const int cell = ((x / 37) * 7 + (y / 23) * 3) % colors;
                const bool text = (y % 23) > 8 && (y % 23) < 15 && (x % 37) > 4 && (x % 37) < 30 &&
                                  (rng.Next() % 3 == 0);
                v = text ? (cell + colors / 2) % colors : cell;
                break;
            }
            case Pattern::Stripes:
                // The seed makes this sum unsigned, so a large seed wraps and cannot give a
                // negative index.
                v = ((x + seed) / 5 + y / 3) % colors;
                break;
            }
            p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::clamp(v, 0, colors - 1));
        }
    }
    return p;
}

Bytes StoredOrder(const Picture& p) {
    Bytes out;
    for (int y : RowOrder(p.height, p.interlaced))
        out.insert(out.end(), p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.width,
                   p.pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * p.width);
    return out;
}

// giflib reports errors by return value. They gather in ok, which skips the later writes, and
// become an exception only once the map and the file handle are released.
Bytes EncodeWithGiflib(const std::vector<Picture>& frames, int bits) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen failed");
    // GifMakeMapObject accepts only a power of two as the count, which the shift guarantees.
    std::vector<GifColorType> colors(static_cast<std::size_t>(1) << bits);
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                 static_cast<GifByteType>(i * 7)};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    int screenW = 1;
    int screenH = 1;
    for (const Picture& f : frames) {
        screenW = std::max(screenW, f.width);
        screenH = std::max(screenH, f.height);
    }
    // Must precede EGifPutScreenDesc, which writes the header with the version in it.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, screenW, screenH, bits, 0, map) == GIF_OK;
    for (const Picture& f : frames) {
        ok = ok && EGifPutImageDesc(gif, 0, 0, f.width, f.height, f.interlaced, nullptr) == GIF_OK;
        // giflib does not reorder rows for an interlaced image; it writes lines as they come, so
        // they are supplied in pass order.
        for (int y : RowOrder(f.height, f.interlaced)) {
            // A copy, because EGifPutLine takes a writable pointer and the frame is const.
            Bytes row(f.pixels.begin() + static_cast<std::ptrdiff_t>(y) * f.width,
                      f.pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * f.width);
            ok = ok && EGifPutLine(gif, row.data(), f.width) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // The close stands first in the condition so that it also runs when an earlier step failed.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        throw std::runtime_error("giflib could not encode the test picture");
    return out;
}

std::vector<Picture> DecodeWithGiflib(const Bytes& gif) {
    ByteSource src{&gif};
    int error = 0;
    GifFileType* g = DGifOpen(&src, ReadFromBytes, &error);
    if (!g)
        throw std::runtime_error("DGifOpen failed");
    std::vector<Picture> frames;
    const bool ok = DGifSlurp(g) == GIF_OK;
    for (int i = 0; ok && i < g->ImageCount; ++i) {
        const SavedImage& s = g->SavedImages[i];
        Picture p;
        p.width = s.ImageDesc.Width;
        p.height = s.ImageDesc.Height;
        p.interlaced = s.ImageDesc.Interlace;
        // RasterBits belongs to giflib and is freed by DGifCloseFile, so the pixels are copied out
        // before that.
        p.pixels.assign(s.RasterBits,
                        s.RasterBits + static_cast<std::ptrdiff_t>(p.width) * p.height);
        frames.push_back(std::move(p));
    }
    DGifCloseFile(g, &error);
    if (!ok)
        throw std::runtime_error("giflib could not decode the test picture");
    return frames;
}

// Moves one cursor, at, through the stream and throws on an unknown block or when a checked read
// would pass the end. Pixel data is not decoded and the signature is not checked. The walk stops
// at the trailer or, without one, at the end of the data.
std::vector<CodedFrame> WalkFrames(const Bytes& gif) {
    std::size_t at = 0;
    auto need = [&](std::size_t n) {
        if (at + n > gif.size())
            throw std::runtime_error("truncated GIF");
    };
    // Passes sub-blocks up to and including the empty one. Length bytes and the closing zero are
    // copied too, so the coded data can go to a decoder unchanged.
    auto skipSubBlocks = [&](Bytes* into) {
        for (;;) {
            need(1);
            const std::size_t n = gif[at];
            need(1 + n);
            if (into)
                into->insert(into->end(), gif.begin() + static_cast<std::ptrdiff_t>(at),
                             gif.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
            at += 1 + n;
            if (n == 0)
                return;
        }
    };
    // Six signature bytes and the seven of the screen descriptor.
    need(13);
    const int screenFlags = gif[10];
    const int globalBits = (screenFlags & 0x80) ? (screenFlags & 7) + 1 : 0;
    // A table of 2^bits colours takes 3 << bits bytes: flags 0x81 mean 2 bits, 12 bytes, and a
    // first block at offset 25.
    at = 13 + (globalBits ? 3u << globalBits : 0u);
    std::vector<CodedFrame> frames;
    while (at < gif.size()) {
        const int introducer = gif[at++];
        if (introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            need(1);
            ++at; // label
            skipSubBlocks(nullptr);
            continue;
        }
        if (introducer != 0x2C)
            throw std::runtime_error("unexpected block");
        need(9);
        CodedFrame f;
        f.width = gif[at + 4] | (gif[at + 5] << 8);
        f.height = gif[at + 6] | (gif[at + 7] << 8);
        const int flags = gif[at + 8];
        f.interlaced = (flags & 0x40) != 0;
        at += 9;
        // A local table overrides the global one; with neither, bits stays 0.
        f.bits = globalBits;
        if (flags & 0x80) {
            f.bits = (flags & 7) + 1;
            at += 3u << f.bits;
        }
        need(1);
        f.coded.push_back(gif[at++]);
        skipSubBlocks(&f.coded);
        frames.push_back(std::move(f));
    }
    return frames;
}

// blockSize must lie in 1..255: zero would never advance, and a larger length does not fit its
// byte. 600 bytes at 255 become blocks of 255, 255 and 90; empty data leaves just the code size
// and the zero.
Bytes SubBlocks(std::uint8_t codeSize, const Bytes& data, int blockSize) {
    Bytes out = {codeSize};
    for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(blockSize)) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(blockSize), data.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
    return out;
}

// Greedy LZW: current is the code of the longest string matched so far, and dict maps a string
// plus one more pixel to its code. Pixels must be below 1 << minCodeSize, since the next two
// values are the clear and end codes.
Bytes LzwEncode(int minCodeSize, const Bytes& pixels, const LzwOptions& options) {
    const int clear = 1 << minCodeSize;
    const int firstFree = clear + 2;
    BitWriter w;
    int next = firstFree;
    auto emit = [&](int code) {
        // The decoder completes each entry one code later than the encoder, hence next - 1. At
        // minCodeSize 2, next is 8 after two pixel codes and the third still takes 3 bits; next is
        // then 9 and the fourth takes 4.
        const int width = std::clamp(
            static_cast<int>(std::bit_width(static_cast<unsigned>(next - 1))), minCodeSize + 1, 12);
        w.Put(static_cast<std::uint32_t>(code), width);
    };
    std::unordered_map<std::uint32_t, int> dict;
    auto reset = [&] {
        // The clear goes out before next is reset, because the decoder still reads it at the old
        // width.
        emit(clear);
        dict.clear();
        next = firstFree;
    };
    if (options.leadingClear)
        emit(clear);
    if (!pixels.empty()) {
        int codes = 0;
        int current = pixels[0];
        for (std::size_t i = 1; i < pixels.size(); ++i) {
            const int k = pixels[i];
            // k is a byte, so the prefix code shifted by 8 leaves room for it and distinct pairs
            // get distinct keys.
            const auto key = static_cast<std::uint32_t>(current << 8 | k);
            if (auto it = dict.find(key); it != dict.end()) {
                current = it->second;
                continue;
            }
            emit(current);
            ++codes;
            // Codes end at 4095. Once the table is full, one more code is emitted and then a
            // clear; with deferClear coding goes on with the frozen table, and clearEvery no
            // longer applies.
            if (next < 4096) {
                dict.emplace(key, next++);
                if (options.clearEvery > 0 && codes % options.clearEvery == 0)
                    reset();
            } else if (!options.deferClear) {
                reset();
            }
            current = k;
        }
        // The loop leaves the last matched string pending; a one-pixel picture emits its only
        // pixel code here.
        emit(current);
    }
    if (options.endCode)
        emit(clear + 1);
    return SubBlocks(static_cast<std::uint8_t>(minCodeSize), w.Finish(), options.blockSize);
}

// Takes the codes as given, without checking them, so a test can write sequences no encoder would.
// codeSizeByte changes only the byte in front, not the packing widths.
Bytes PackCodes(int minCodeSize, const std::vector<int>& codes, int blockSize, int codeSizeByte) {
    // The widths follow the decoder: every code but the first one and the one after a
    // clear adds an entry.
    const int clear = 1 << minCodeSize;
    int width = minCodeSize + 1;
    int nextFree = clear + 2;
    // Starts true so that a stream without a leading clear is treated as if one had come before.
    bool afterClear = true;
    bool full = false;
    BitWriter w;
    for (int code : codes) {
        w.Put(static_cast<std::uint32_t>(code), width);
        if (code == clear) {
            width = minCodeSize + 1;
            nextFree = clear + 2;
            afterClear = true;
            full = false;
        } else if (afterClear) {
            afterClear = false;
        } else if (!full) {
            // At minCodeSize 2, nextFree starts at 6; the second and third codes after a clear
            // raise it to 8, so the fourth is 4 bits wide. At 4096 the width stays 12 until a
            // clear.
            if (++nextFree >= (1 << width)) {
                if (width < 12)
                    ++width;
                else
                    full = true;
            }
        }
    }
    return SubBlocks(static_cast<std::uint8_t>(codeSizeByte < 0 ? minCodeSize : codeSizeByte),
                     w.Finish(), blockSize);
}

Bytes Unpack(const Bytes& buffer, int width, int height, int bitCount) {
    const auto stride = static_cast<std::size_t>(vcl::DibRowStride(width, bitCount));
    Bytes out;
    for (int y = 0; y < height; ++y) {
        // The last row in memory is the top one of the picture.
        const std::uint8_t* row = buffer.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            if (bitCount == 8)
                out.push_back(row[x]);
            else if (bitCount == 4)
                out.push_back(static_cast<std::uint8_t>((row[x / 2] >> (x % 2 ? 0 : 4)) & 15));
            else
                out.push_back(static_cast<std::uint8_t>((row[x / 8] >> (7 - x % 8)) & 1));
        }
    }
    return out;
}

int BitCountFor(int frameBits) {
    // There is no 2-bit buffer: depths 2 to 4 share the 4-bit form, and 5 to 8 take 8 bits.
    return frameBits == 1 ? 1 : frameBits <= 4 ? 4 : 8;
}

DecodeRequest FrameRequest(int width, int height, int frameBits, bool interlaced) {
    DecodeRequest r;
    r.width = width;
    r.height = height;
    r.frameBits = frameBits;
    r.bitCount = BitCountFor(frameBits);
    r.interlaced = interlaced;
    return r;
}

namespace {
class ListenedGraphic : public vcl::TBitmap {};
} // namespace

// Exceptions derived from std::exception are turned into a Failure and a message, so two decoders
// can be compared by their Outcomes even when both fail. The buffer and the progress events keep
// what was recorded up to the throw.
Outcome RunDecoder(DecodeFn decode, const Bytes& coded, const DecodeRequest& r) {
    Outcome o;
    const auto stride = vcl::DibRowStride(r.width, r.bitCount);
    // Zeroed so that pixels the decoder leaves alone have a known value in comparisons.
    o.buffer.assign(static_cast<std::size_t>(stride * r.height), 0);
    vcl::TMemoryStream stream;
    stream.WriteBuffer(coded.data(), static_cast<std::int64_t>(coded.size()));
    // Writing left the position at the end; the decoder has to start at the code size byte.
    stream.SetPosition(0);
    auto graphic = std::make_unique<ListenedGraphic>();
    if (r.listen)
        graphic->OnProgress = [&o](vcl::TObject*, vcl::TProgressStage stage, std::uint8_t percent,
                                   bool, const vcl::TRect&, const std::string& message) {
            o.progress.push_back({stage, percent, message});
        };
    try {
        o.damaged = decode(stream,
                           {.width = r.width,
                            .height = r.height,
                            .bitCount = r.bitCount,
                            .frameBits = r.frameBits,
                            .interlaced = r.interlaced,
                            .acceptDamaged = r.acceptDamaged,
                            .progress = graphic.get()},
                           o.buffer.data())
                        .damaged;
    } catch (const vcl::EReadError& e) {
        o.failure = Failure::ReadError;
        o.message = e.what();
    } catch (const vcl::EInvalidGraphicOperation& e) {
        o.failure = Failure::GraphicError;
        o.message = e.what();
    } catch (const std::exception& e) {
        o.failure = Failure::Other;
        o.message = e.what();
    }
    if (o.failure != Failure::None)
        o.damaged = false; // not part of the contract after a failure
    return o;
}

// For failure messages: it prints the first 48 buffer bytes and only the number of progress
// events, so two unequal outcomes can read the same.
std::string Describe(const Outcome& o) {
    std::ostringstream s;
    s << "failure=" << static_cast<int>(o.failure) << " message='" << o.message
      << "' damaged=" << o.damaged << " progress=" << o.progress.size() << " buffer=";
    for (std::size_t i = 0; i < std::min<std::size_t>(o.buffer.size(), 48); ++i)
        s << static_cast<int>(o.buffer[i]) << ' ';
    return s.str();
}

} // namespace decodetest
