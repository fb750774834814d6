// Fixtures for the frame decoder tests: GIFs through giflib, coded data by hand,
// and one call that runs a decoder and records everything it does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/PwGIFDecode.h"
#include "vcl/Bitmap.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace decodetest {

using Bytes = std::vector<std::uint8_t>;

// A frame as colour indices, top row first, one byte per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    bool interlaced = false;
    Bytes pixels;
};

// Deterministic pictures of a few kinds; bits is the colour depth (1..8).
enum class Pattern { Noise, Dither, Flat, Stripes };
Picture MakePicture(Pattern pattern, int width, int height, int bits, std::uint32_t seed);
// The pixels in the order they are stored: interlaced frames pass by pass.
Bytes StoredOrder(const Picture& picture);

// A whole GIF written by giflib's encoder; every frame uses the global table of 2^bits
// colours and is placed at (0, 0) on a screen as large as the largest frame.
Bytes EncodeWithGiflib(const std::vector<Picture>& frames, int bits);
// Every frame as giflib's DGifSlurp decodes it (interlaced frames come back in row order).
std::vector<Picture> DecodeWithGiflib(const Bytes& gif);

// A frame's coded data (code size byte, sub-blocks, terminator) found by walking the blocks.
struct CodedFrame {
    int width = 0;
    int height = 0;
    bool interlaced = false;
    int bits = 0; // of the colour table that applies
    Bytes coded;
};
std::vector<CodedFrame> WalkFrames(const Bytes& gif);

// An LZW encoder of our own, for streams giflib's does not write: a clear code every
// clearEvery codes (0: only when the table is full) and, with deferClear, none even then.
struct LzwOptions {
    int clearEvery = 0;
    bool deferClear = false;
    bool leadingClear = true;
    bool endCode = true;
    int blockSize = 255;
};
Bytes LzwEncode(int minCodeSize, const Bytes& pixels, const LzwOptions& options = {});

// Codes packed at the widths a decoder reads them at, in sub-blocks of blockSize bytes,
// with the code size byte (codeSizeByte, default minCodeSize) and a terminator.
Bytes PackCodes(int minCodeSize, const std::vector<int>& codes, int blockSize = 255,
                int codeSizeByte = -1);
// Splits raw bytes into sub-blocks after the code size byte, terminator included.
Bytes SubBlocks(std::uint8_t codeSize, const Bytes& data, int blockSize = 255);

// Natural-order indices from a bottom-up buffer of bitCount bits per pixel.
Bytes Unpack(const Bytes& buffer, int width, int height, int bitCount);
// The bit count of the buffer a frame of frameBits colour bits is decoded into.
int BitCountFor(int frameBits);

using DecodeFn = TDecodeResult (*)(vcl::TStream&, const TDecodeParams&, std::uint8_t*);

struct ProgressEvent {
    vcl::TProgressStage stage;
    int percent;
    std::string message;
    bool operator==(const ProgressEvent&) const = default;
};

enum class Failure { None, ReadError, GraphicError, Other };

struct Outcome {
    Bytes buffer; // the pixel buffer as left, bottom-up
    bool damaged = false;
    Failure failure = Failure::None;
    std::string message;
    std::vector<ProgressEvent> progress;
    bool operator==(const Outcome&) const = default;
};

struct DecodeRequest {
    int width = 0;
    int height = 0;
    int bitCount = 8;
    bool interlaced = false;
    int frameBits = 8;
    bool acceptDamaged = true;
    bool listen = false; // record progress notifications
};

// The request a frame bitmap makes: rows of the bit count a frame of frameBits takes.
DecodeRequest FrameRequest(int width, int height, int frameBits, bool interlaced);

Outcome RunDecoder(DecodeFn decode, const Bytes& coded, const DecodeRequest& request);

std::string Describe(const Outcome& outcome);

} // namespace decodetest
