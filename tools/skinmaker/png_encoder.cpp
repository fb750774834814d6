/*
 * Turns pixels into a PNG byte stream in layers: EncodePng lays out the rows, ZlibCompress wraps
 * the output of Deflate with a header and checksum, and PutChunk frames each part with its length
 * and CRC. Deflate looks up earlier positions through hash chains and sends literals and matches
 * to a BitWriter, which gathers bits into bytes. The same raw bytes feed both the compressor and
 * the zlib checksum.
 */
#include "png_encoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace skinmaker {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kWindow = 32768;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 256; // candidates tried per position: enough for pixel art

// Length codes 257..285 and distance codes 0..29: base value and extra bits.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
// Runs parallel to kLengthBase. Length 258 has its own last code without extra bits, which CodeFor
// finds first because it searches from the end.
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Deflate packs fields from the least significant bit up; Huffman codes go in
// most significant bit first, so they are reversed on the way in.
class BitWriter {
public:
    // bits must fit in count, or the surplus would spill into the next field. Fewer than 8 bits
    // stay pending between calls, so the accumulator has ample room.
    void Put(std::uint32_t bits, int count) {
        acc_ |= static_cast<std::uint64_t>(bits) << count_;
        count_ += count;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    void PutCode(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        // Distance code 1 in five bits, 00001, becomes 10000, so that its top bit leaves first.
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        Put(reversed, length);
    }
    // Pads the last byte with zero bits and gives the buffer away, so this is the writer's final
    // call.
    Bytes Finish() {
        if (count_ > 0)
            out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
        acc_ = 0;
        count_ = 0;
        return std::move(out_);
    }

private:
    Bytes out_;
    std::uint64_t acc_ = 0;
    int count_ = 0;
};

// The fixed literal/length code of RFC 1951, 3.2.6.
void PutSymbol(BitWriter& w, int symbol) {
    // Four ranges with their own first code and length: byte 65 becomes 0x30 + 65 = 0x71 in 8
    // bits, while the end mark 256 is seven zero bits.
    if (symbol < 144)
        w.PutCode(0x30u + static_cast<std::uint32_t>(symbol), 8);
    else if (symbol < 256)
        w.PutCode(0x190u + static_cast<std::uint32_t>(symbol - 144), 9);
    else if (symbol < 280)
        w.PutCode(static_cast<std::uint32_t>(symbol - 256), 7);
    else
        w.PutCode(0xC0u + static_cast<std::uint32_t>(symbol - 280), 8);
}

// The last table entry whose base is not above value.
template <std::size_t N>
int CodeFor(const std::array<int, N>& bases, int value) {
    // Stops only because the first base is not above any legal value, so a length must be at least
    // 3 and a distance at least 1.
    int i = static_cast<int>(N) - 1;
    while (bases[static_cast<std::size_t>(i)] > value)
        --i;
    return i;
}

// Length 20 has base 19 at entry 12: symbol 269, then 1 in two extra bits. Distance 100 has base
// 97 at entry 13: code 13, then 3 in five extra bits.
void PutMatch(BitWriter& w, int length, int distance) {
    const int lc = CodeFor(kLengthBase, length);
    PutSymbol(w, 257 + lc);
    w.Put(static_cast<std::uint32_t>(length - kLengthBase[static_cast<std::size_t>(lc)]),
          kLengthExtra[static_cast<std::size_t>(lc)]);
    const int dc = CodeFor(kDistanceBase, distance);
    w.PutCode(static_cast<std::uint32_t>(dc), 5);
    w.Put(static_cast<std::uint32_t>(distance - kDistanceBase[static_cast<std::size_t>(dc)]),
          kDistanceExtra[static_cast<std::size_t>(dc)]);
}

// Reads three bytes, so callers must make sure that i + 2 is still inside the data.
std::uint32_t HashAt(const Bytes& d, std::size_t i) {
    const std::uint32_t v = d[i] | (d[i + 1] << 8) | (static_cast<std::uint32_t>(d[i + 2]) << 16);
    return (v * 0x9E3779B1u) >> (32 - kHashBits);
}

Bytes Deflate(const Bytes& d) {
    BitWriter w;
    w.Put(1, 1); // the final block
    w.Put(1, 2); // fixed codes
    const std::size_t n = d.size();
    // head holds the newest position for each hash and prev links each position to the one before
    // it in the same bucket; -1 ends a chain.
    std::vector<int> head(std::size_t{1} << kHashBits, -1);
    std::vector<int> prev(n, -1);
    auto insert = [&](std::size_t i) {
        if (i + kMinMatch <= n) {
            const std::uint32_t h = HashAt(d, i);
            prev[i] = head[h];
            head[h] = static_cast<int>(i);
        }
    };
    std::size_t i = 0;
    while (i < n) {
        int bestLength = 0, bestDistance = 0;
        if (i + kMinMatch <= n) {
            const int limit = static_cast<int>(std::min<std::size_t>(kMaxMatch, n - i));
            // The search runs before position i is inserted, so a candidate always lies earlier
            // and the distance is at least 1.
            int candidate = head[HashAt(d, i)];
            for (int chain = 0; candidate >= 0 && chain < kMaxChain; ++chain) {
                const int distance = static_cast<int>(i) - candidate;
                // Chains run from newest to oldest, so everything after this candidate is too far
                // away as well.
                if (distance > kWindow)
                    break;
                int length = 0;
                // The candidate's run may overlap position i: ten equal bytes become one literal
                // and a match of length 9 at distance 1. Comparing real bytes also weeds out hash
                // collisions.
                while (length < limit && d[static_cast<std::size_t>(candidate + length)] ==
                                             d[i + static_cast<std::size_t>(length)])
                    ++length;
                // Strictly longer, so among equal lengths the nearest wins, and a smaller distance
                // never takes more extra bits.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                    if (length == limit)
                        break;
                }
                candidate = prev[static_cast<std::size_t>(candidate)];
            }
        }
        if (bestLength >= kMinMatch) {
            PutMatch(w, bestLength, bestDistance);
            // Positions inside the match are entered too, so later matches can start in the middle
            // of it.
            for (int k = 0; k < bestLength; ++k)
                insert(i + static_cast<std::size_t>(k));
            i += static_cast<std::size_t>(bestLength);
        } else {
            PutSymbol(w, d[i]);
            insert(i);
            ++i;
        }
    }
    // The end-of-block symbol is needed even for empty input, which comes out as the bytes 03 00.
    PutSymbol(w, 256);
    return w.Finish();
}

void PutU32BigEndian(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

// The length counts the data alone, but the CRC covers the type letters as well. The array type
// takes a four-letter literal, whose closing zero is dropped.
void PutChunk(Bytes& out, const char (&type)[5], const Bytes& data) {
    PutU32BigEndian(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutU32BigEndian(out, Crc32(typed));
}

} // namespace

std::uint32_t Crc32(const Bytes& data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Each entry is the effect of shifting one byte out bit by bit, lowest bit first, so
            // the main loop can take a whole byte per step.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : data)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

Bytes ZlibCompress(const Bytes& data) {
    // CM 8 (deflate), a 32 KiB window, no preset dictionary; the check bits make it a
    // multiple of 31.
    Bytes out = {0x78, 0x01};
    const Bytes body = Deflate(data);
    out.insert(out.end(), body.begin(), body.end());
    // Adler-32 of the uncompressed data. Reducing at each step keeps both sums within 16 bits; the
    // single byte 97 gives a = b = 98, stored as 00 62 00 62.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutU32BigEndian(out, (b << 16) | a);
    return out;
}

Bytes EncodePng(const RgbaImage& image) {
    // The sign tests come first, because a negative size would turn huge in the cast.
    if (image.width <= 0 || image.height <= 0 ||
        image.px.size() != static_cast<std::size_t>(image.width) * image.height)
        throw std::invalid_argument("png: the picture's size and pixels disagree");
    Bytes raw;
    // One filter byte plus four bytes per pixel in each row: a 16x16 picture takes 65 * 16 = 1040
    // bytes.
    raw.reserve((static_cast<std::size_t>(image.width) * 4 + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0); // filter: none
        for (int x = 0; x < image.width; ++x) {
            const Rgba& p = image.At(x, y);
            raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
        }
    }

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutU32BigEndian(header, static_cast<std::uint32_t>(image.width));
    PutU32BigEndian(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(),
                  {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, filter method 0, no interlace
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", ZlibCompress(raw));
    PutChunk(out, "IEND", {});
    return out;
}

} // namespace skinmaker
