// giflib over in-memory byte vectors, and the small generator that fills test pictures;
// shared by the decode tests and the decode benchmark.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace giflibmem {

using Bytes = std::vector<std::uint8_t>;

// xorshift32: the same pictures on every machine.
struct Rng {
    std::uint32_t s;
    std::uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// EGifOpen output function: appends to the Bytes in UserData.
inline int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct ByteSource {
    const Bytes* bytes;
    std::size_t at = 0;
};

// DGifOpen input function: reads from the ByteSource in UserData.
inline int ReadFromBytes(GifFileType* gif, GifByteType* data, int length) {
    auto* src = static_cast<ByteSource*>(gif->UserData);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(length), src->bytes->size() - src->at);
    std::memcpy(data, src->bytes->data() + src->at, n);
    src->at += n;
    return static_cast<int>(n);
}

} // namespace giflibmem
