// Hand-made GIF byte fixtures for the reader and model tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "codec/PwGIF.h"

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

// The LZW data of a 1x1 picture of pixel 0 at code size 2: clear, 0, end.
inline const Bytes TinyPixelData = {0x02, 0x02, 0x44, 0x01, 0x00};

// Coded data that any decoder reads back: a clear code before every pixel keeps
// the table empty and the code width fixed. Sub-blocks and terminator included.
inline Bytes PlainLzw(int minCodeSize, const std::vector<int>& pixels) {
    const int width = minCodeSize + 1;
    const int clear = 1 << minCodeSize;
    std::vector<int> codes;
    for (int p : pixels) {
        codes.push_back(clear);
        codes.push_back(p);
    }
    codes.push_back(clear + 1);
    Bytes packed;
    std::uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        acc |= static_cast<std::uint32_t>(c) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        packed.push_back(static_cast<std::uint8_t>(acc));
    Bytes out = {static_cast<std::uint8_t>(minCodeSize)};
    for (std::size_t i = 0; i < packed.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                   packed.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
    return out;
}

class GifBuilder {
public:
    GifBuilder& Raw(std::initializer_list<int> bytes) {
        for (int b : bytes)
            b_.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    GifBuilder& Raw(const Bytes& bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    GifBuilder& Text(const std::string& s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    GifBuilder& Word(int v) { return Raw({v & 0xFF, (v >> 8) & 0xFF}); }

    GifBuilder& Header(const std::string& sig = "GIF89a") { return Text(sig); }
    // flags: 0x80 | (bits - 1) for a global table; the table follows via Table().
    GifBuilder& Screen(int w, int h, int flags = 0, int background = 0, int aspect = 0) {
        return Word(w).Word(h).Raw({flags, background, aspect});
    }
    // count entries; entry i is (i, 255 - i, i ^ 0x55) unless given.
    GifBuilder& Table(int count) {
        for (int i = 0; i < count; ++i)
            Raw({i & 0xFF, (255 - i) & 0xFF, (i ^ 0x55) & 0xFF});
        return *this;
    }
    static vcl::TColor TableColor(int i) {
        return vcl::RGBColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                             static_cast<std::uint8_t>(i ^ 0x55));
    }
    // A standard 89a header with a global table of 2^bits entries.
    GifBuilder& Start(int w, int h, int bits = 2, int background = 0) {
        return Header().Screen(w, h, 0x80 | (bits - 1), background).Table(1 << bits);
    }
    GifBuilder& Gce(int disposal, int delay, int transparent = -1) {
        const int packed = (disposal << 2) | (transparent >= 0 ? 1 : 0);
        return Raw({0x21, 0xF9, 4, packed}).Word(delay).Raw({transparent < 0 ? 0 : transparent, 0});
    }
    GifBuilder& SubBlocks(const std::vector<std::string>& blocks) {
        for (const std::string& s : blocks) {
            b_.push_back(static_cast<std::uint8_t>(s.size()));
            Text(s);
        }
        return Raw({0});
    }
    GifBuilder& Comment(const std::vector<std::string>& blocks) {
        return Raw({0x21, 0xFE}).SubBlocks(blocks);
    }
    GifBuilder& App(const std::string& idAndAuth, const std::vector<std::string>& blocks,
                    int blockSize = 11) {
        Raw({0x21, 0xFF, blockSize});
        std::string fixed = idAndAuth;
        fixed.resize(11, '\0');
        return Text(fixed).SubBlocks(blocks);
    }
    GifBuilder& Loop(int count, const std::string& id = "NETSCAPE2.0") {
        return App(id, {std::string{'\x01', static_cast<char>(count & 0xFF),
                                    static_cast<char>((count >> 8) & 0xFF)}});
    }
    GifBuilder& PlainText() {
        Raw({0x21, 0x01, 12});
        for (int i = 0; i < 12; ++i)
            Raw({0});
        return SubBlocks({"Hi"});
    }
    // An image descriptor; data is the code size byte and sub-blocks with terminator.
    GifBuilder& Image(int left, int top, int w, int h, int flags = 0,
                      const Bytes& data = TinyPixelData) {
        Raw({0x2C}).Word(left).Word(top).Word(w).Word(h).Raw({flags});
        if (flags & 0x80)
            Table(1 << ((flags & 7) + 1));
        return Raw(data);
    }
    GifBuilder& Trailer() { return Raw({0x3B}); }

    const Bytes& Get() const { return b_; }
    // The persisted form: 32-bit little-endian length, then the stream.
    Bytes Persisted() const {
        const auto n = static_cast<std::uint32_t>(b_.size());
        Bytes out = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
        out.insert(out.end(), b_.begin(), b_.end());
        return out;
    }

private:
    Bytes b_;
};

inline void ReadInto(TGIFImage& image, const Bytes& bytes, bool decodeFirst = false) {
    vcl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    image.ReadFromGifStream(static_cast<std::int32_t>(bytes.size()), stream, decodeFirst);
}

inline std::unique_ptr<TGIFImage> Read(const Bytes& bytes, bool decodeFirst = false) {
    auto image = std::make_unique<TGIFImage>();
    ReadInto(*image, bytes, decodeFirst);
    return image;
}

inline Bytes StreamBytes(vcl::TMemoryStream& s) {
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

} // namespace fixture
