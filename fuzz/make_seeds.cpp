// make_seeds DIR [ASSETS]: writes the fuzzer's seed corpus into DIR: small GIFs from
// giflib's encoder (every depth, interlaced, several frames with extensions), damaged
// copies of them, and the stored GIFs from ASSETS when there are any.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// giflib calls this for each piece of output it produces; returning the full length tells it the
// write succeeded. UserData is the vector handed to EGifOpen, so that vector must outlive the
// encoder.
int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// One GIF to generate. bits sets both the palette size (1 << bits entries) and the range of pixel
// values, so it has to stay within 1..8 for an index to fit a byte.
struct SeedShape {
    int width;
    int height;
    int bits;
    int frames;
    bool interlaced;
    bool extensions;
};

// Builds the whole GIF in memory. The result depends only on the shape and the seed, so repeated
// runs give the same pixels. If the encoder can't be opened, the result is empty.
Bytes Encode(const SeedShape& s, std::uint32_t seed) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    if (!gif)
        return out;
    std::vector<GifColorType> colors(std::size_t{1} << s.bits);
    // The casts wrap modulo 256: entry 52 gets red 260 - 256 = 4.
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = GifColorType{static_cast<GifByteType>(i * 5), static_cast<GifByteType>(i),
                                 static_cast<GifByteType>(255 - i)};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    // Must precede the screen descriptor, because that call writes the header with the version in
    // it; extension blocks belong to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, s.width, s.height, s.bits, 0, map);
    if (s.extensions) {
        // Sub-block id 1, then the loop count as a little-endian 16-bit value; 0 means repeat
        // forever.
        const GifByteType loop[] = {1, 0, 0};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(gif, 3, loop);
        EGifPutExtensionTrailer(gif);
        EGifPutComment(gif, "seed");
    }
    Bytes row(static_cast<std::size_t>(s.width));
    for (int f = 0; f < s.frames; ++f) {
        if (s.extensions) {
            const GifByteType gce[] = {0x09, 10, 0, 1}; // restore to background, key 1
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        }
        EGifPutImageDesc(gif, 0, 0, s.width, s.height, s.interlaced, nullptr);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                // A linear congruential step; unsigned overflow wraps by definition, which keeps
                // the sequence reproducible.
                seed = seed * 1103515245u + 12345u;
                // Blocks 4 wide and 3 high, shifted by one colour per frame: x = 9, y = 4, f = 1
                // with 2 bits gives (2 + 1 + 1) % 4 = 0. About one pixel in four is replaced by
                // noise below, so the compressor sees both runs and irregular data.
                const int flat = ((x / 4 + y / 3 + f) % (1 << s.bits));
                row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(
                    (seed >> 16) % 4 == 0 ? (seed >> 8) % (1u << s.bits) : flat);
            }
            EGifPutLine(gif, row.data(), s.width);
        }
    }
    GifFreeMapObject(map);
    // Closing still writes the trailer through WriteToBytes, so out is complete only after this
    // call.
    EGifCloseFile(gif, &error);
    return out;
}

// A frame whose code table fills and then stays full, as from an encoder that defers the
// clear code (giflib's never does): one-pixel codes make an entry each until the table
// is full, and more of them follow before the end code.
Bytes FullTable() {
    constexpr int Width = 100;
    constexpr int Height = 50;
    constexpr int MinCodeSize = 2;
    constexpr int TableSize = 4096;
    Bytes data;
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](int code, int size) {
        bits |= static_cast<std::uint32_t>(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8)
            data.push_back(static_cast<std::uint8_t>(bits));
    };
    const int clear = 1 << MinCodeSize;
    int size = MinCodeSize + 1;
    int next = clear + 2;
    put(clear, size);
    put(0, size); // the first code after the clear makes no entry
    for (int i = 1; i < Width * Height; ++i) {
        put(i % clear, size);
        if (next < TableSize && ++next > (1 << size) - 1 && size < 12)
            ++size;
    }
    put(clear + 1, size);
    if (count > 0)
        data.push_back(static_cast<std::uint8_t>(bits));

    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', Width, 0, Height, 0, 0x81, 0, 0};
    for (int i = 0; i < 4; ++i)
        gif.insert(gif.end(), {static_cast<std::uint8_t>(60 * i), 0, 0});
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, Width, 0, Height, 0, 0, MinCodeSize});
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        gif.push_back(static_cast<std::uint8_t>(n));
        gif.insert(gif.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_seeds DIR [ASSETS]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const SeedShape seedShapes[] = {
        {1, 1, 1, 1, false, false},   {9, 3, 1, 1, false, false},   {5, 5, 2, 1, true, false},
        {17, 9, 3, 2, false, true},   {8, 8, 4, 1, true, false},    {31, 7, 5, 1, false, false},
        {13, 21, 6, 3, true, true},   {40, 30, 7, 1, false, false}, {64, 48, 8, 1, false, false},
        {150, 20, 8, 4, false, true}, {3, 100, 8, 1, true, false},  {200, 100, 8, 1, false, false},
    };
    int n = 0;
    for (const SeedShape& s : seedShapes) {
        const Bytes gif = Encode(s, static_cast<std::uint32_t>(n));
        const std::string base = "seed" + std::to_string(n++);
        Write(dir, base + ".gif", gif);
        if (gif.size() < 40)
            continue;
        // Damaged copies: cut short, a flipped byte in the image data, a bad code size.
        Write(dir, base + "_cut.gif", Bytes(gif.begin(), gif.begin() + gif.size() * 2 / 3));
        Bytes flipped = gif;
        flipped[flipped.size() - 10] ^= 0x5A;
        Write(dir, base + "_flip.gif", flipped);
        Bytes noEnd = gif;
        noEnd.resize(noEnd.size() - 3); // drop the last code bytes' terminator and trailer
        Write(dir, base + "_noend.gif", noEnd);
    }
    // The fuzz target listens for progress by the input's size: with the bytes after the
    // trailer, which the reader ignores, the other instance of the decode loops.
    Bytes full = FullTable();
    Write(dir, "full_table.gif", full);
    full.insert(full.end(), 8, 0);
    Write(dir, "full_table_listened.gif", full);
    if (argc > 2 && std::filesystem::is_directory(argv[2]))
        for (const auto& e : std::filesystem::directory_iterator(argv[2]))
            if (e.path().extension() == ".gif")
                std::filesystem::copy_file(e.path(), dir / e.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
    return 0;
}
