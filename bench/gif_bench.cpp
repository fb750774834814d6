// Decode throughput (output pixels per second) of the codec against giflib on the same
// GIFs: pictures made here with giflib's encoder, small frames coded by the tests' own
// LZW encoder (the streams giflib's encoder does not write), and the eight stored skins. Both sides
// parse and decode every frame from memory into the rows a frame bitmap holds: here as
// the program reads a GIF (ReadFromGifStream decoding the first frame, then FrameBitmap
// of every frame), there DGifSlurp, then each frame's rows turned bottom-up, packed to
// the bitmap's 1, 4 or 8 bits per pixel and padded to 4 bytes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/PwGIF.h"
#include "codec/PwGIFDecode.h"
#include "tests/native/GifBuilder.h"
#include "tests/native/decode/DecodeSupport.h"
#include "tests/native/decode/GiflibMemory.h"

namespace {

using giflibmem::Bytes;
using giflibmem::ByteSource;
using giflibmem::ReadFromBytes;
using giflibmem::Rng;
using giflibmem::WriteToBytes;

struct Frame {
    int width;
    int height;
    Bytes pixels; // colour indices, top row first
};

struct Input {
    const char* name;
    std::vector<Bytes> gifs; // read one after another
    std::int64_t pixels = 0; // in all frames of all of them
};

Bytes Encode(const std::vector<Frame>& frames, int bits) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    std::vector<GifColorType> colors(std::size_t{1} << bits);
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(i * 3),
                                 static_cast<GifByteType>(255 - i)};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, frames[0].width, frames[0].height, bits, 0, map) == GIF_OK;
    for (const Frame& f : frames) {
        ok = ok && EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < f.height; ++y)
            ok = EGifPutLine(gif,
                             const_cast<GifPixelType*>(f.pixels.data()) +
                                 static_cast<std::ptrdiff_t>(y) * f.width,
                             f.width) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        throw std::runtime_error("giflib could not encode a benchmark input");
    return out;
}

// A smooth picture in 256 colours, dithered: the short strings of photographs. shift
// moves the picture to the left by that many pixels.
Frame Photo(int w, int h, std::uint32_t seed = 17, int shift = 0) {
    Frame f{w, h, Bytes(static_cast<std::size_t>(w) * h)};
    Rng rng{seed};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int u = x + shift;
            const double v = 128 + 55 * std::sin(u / 97.0) + 45 * std::cos(y / 71.0) +
                             25 * std::sin((u + 2 * y) / 37.0);
            const int d = static_cast<int>(rng.Next() % 9) - 4;
            f.pixels[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + d, 0, 255));
        }
    return f;
}

// Black shapes on white with a little speckle.
Frame Bilevel(int w, int h) {
    Frame f{w, h, Bytes(static_cast<std::size_t>(w) * h)};
    Rng rng{5};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = std::sin(x / 53.0) * std::cos(y / 41.0) + std::sin((x - y) / 150.0);
            int p = v > 0.3 ? 1 : 0;
            if (rng.Next() % 100 < 2)
                p ^= 1;
            f.pixels[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(p);
        }
    return f;
}

// Windows, title bars and lines of text: large flat areas in a few colours.
Frame Screenshot(int w, int h) {
    Frame f{w, h, Bytes(static_cast<std::size_t>(w) * h, 200)};
    Rng rng{9};
    auto fill = [&](int x0, int y0, int x1, int y1, std::uint8_t c) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                f.pixels[static_cast<std::size_t>(y) * w + x] = c;
    };
    for (int i = 0; i < 12; ++i) {
        const int x0 = static_cast<int>(rng.Next() % static_cast<unsigned>(w - 300));
        const int y0 = static_cast<int>(rng.Next() % static_cast<unsigned>(h - 200));
        const int x1 = x0 + 300 + static_cast<int>(rng.Next() % 600);
        const int y1 = y0 + 200 + static_cast<int>(rng.Next() % 400);
        fill(x0, y0, x1, y1, static_cast<std::uint8_t>(240 + i % 8));
        fill(x0, y0, x1, y0 + 24, static_cast<std::uint8_t>(16 + i));
        for (int line = y0 + 36; line + 10 < y1; line += 18) // text: glyph-like runs
            for (int x = x0 + 10; x < x1 - 10; x += 7)
                if (rng.Next() % 5)
                    for (int gy = 0; gy < 10; ++gy)
                        for (int gx = 0; gx < 5; ++gx)
                            if (rng.Next() % 3 == 0 && line + gy < h && x + gx < w)
                                f.pixels[static_cast<std::size_t>(line + gy) * w + x + gx] = 0;
    }
    return f;
}

// A small animation like the skins: a picture whose few sprites move between frames.
std::vector<Frame> Animation(int w, int h, int count) {
    Frame base = Photo(w, h);
    for (std::size_t i = 0; i < base.pixels.size(); ++i)
        base.pixels[i] = static_cast<std::uint8_t>(base.pixels[i] / 8 * 8); // fewer shades
    std::vector<Frame> frames;
    Rng rng{3};
    for (int n = 0; n < count; ++n) {
        Frame f = base;
        for (int s = 0; s < 20; ++s) { // twinkling lights
            const int cx = static_cast<int>((rng.Next() % static_cast<unsigned>(w)));
            const int cy = static_cast<int>((rng.Next() % static_cast<unsigned>(h)));
            for (int y = std::max(0, cy - 2); y < std::min(h, cy + 3); ++y)
                for (int x = std::max(0, cx - 2); x < std::min(w, cx + 3); ++x)
                    f.pixels[static_cast<std::size_t>(y) * w + x] =
                        static_cast<std::uint8_t>(250 + s % 6);
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Frames of 160 x 120 in 256 colours, a dithered picture moving across them, coded by the
// tests' LZW encoder with the given clear codes, in one GIF.
Bytes SmallFrames(const decodetest::LzwOptions& options) {
    constexpr int Width = 160;
    constexpr int Height = 120;
    constexpr int Count = 50;
    fixture::GifBuilder gif;
    gif.Start(Width, Height, 8);
    for (int n = 0; n < Count; ++n) {
        const Frame f = Photo(Width, Height, 17 + static_cast<std::uint32_t>(n), 3 * n);
        gif.Image(0, 0, Width, Height, 0, decodetest::LzwEncode(8, f.pixels, options));
    }
    return gif.Trailer().Get();
}

// The eight skins, as stored: the program reads each and builds every frame's bitmap.
std::vector<Bytes> Skins() {
    std::vector<Bytes> skins;
    for (int i = 1; i <= 8; ++i) {
        const std::string path = std::string(PW_ASSETS_DIR) + "/skin" + std::to_string(i) + ".gif";
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            throw std::runtime_error("cannot open " + path);
        Bytes bytes;
        std::uint8_t chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
        skins.push_back(std::move(bytes));
    }
    return skins;
}

// One frame as giflib decodes it (DGifSlurp, interlacing undone), in the form the
// frame bitmap holds: rows bottom-up, 1, 4 or 8 bits per pixel, padded to 4 bytes.
// The conversion is part of the baseline: without it giflib's output is not ours.
int BitCountOf(int colorBits) {
    return colorBits == 1 ? 1 : colorBits <= 4 ? 4 : 8;
}

Bytes GiflibRows(const SavedImage& image, int bitCount) {
    const int w = image.ImageDesc.Width;
    const int h = image.ImageDesc.Height;
    const auto stride = static_cast<std::size_t>(vcl::DibRowStride(w, bitCount));
    Bytes rows(stride * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const GifByteType* s = image.RasterBits + static_cast<std::ptrdiff_t>(y) * w;
        std::uint8_t* d = rows.data() + static_cast<std::size_t>(h - 1 - y) * stride;
        if (bitCount == 8) {
            std::memcpy(d, s, static_cast<std::size_t>(w));
        } else if (bitCount == 4) {
            for (int x = 0; x + 1 < w; x += 2)
                d[x / 2] = static_cast<std::uint8_t>(s[x] << 4 | s[x + 1]);
            if (w & 1)
                d[w / 2] = static_cast<std::uint8_t>(s[w - 1] << 4);
        } else {
            int x = 0;
            for (; x + 8 <= w; x += 8, s += 8)
                *d++ = static_cast<std::uint8_t>(s[0] << 7 | s[1] << 6 | s[2] << 5 | s[3] << 4 |
                                                 s[4] << 3 | s[5] << 2 | s[6] << 1 | s[7]);
            if (x < w) {
                std::uint8_t b = 0;
                for (int i = 0; x + i < w; ++i)
                    b = static_cast<std::uint8_t>(b | s[i] << (7 - i));
                *d = b;
            }
        }
    }
    return rows;
}

int FrameColorBits(const GifFileType& gif, const SavedImage& image) {
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif.SColorMap;
    return map ? map->BitsPerPixel : 8;
}

// DGifSlurp over memory, then every frame converted (unless convert is off); calls
// use(frame index, rows).
template <class Use>
bool GiflibDecode(const Bytes& gifBytes, Use&& use, bool convert = true) {
    ByteSource src{&gifBytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, ReadFromBytes, &error);
    if (!gif)
        return false;
    const bool ok = DGifSlurp(gif) == GIF_OK;
    if (!convert)
        benchmark::DoNotOptimize(gif->SavedImages);
    for (int i = 0; ok && convert && i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        use(i, GiflibRows(image, BitCountOf(FrameColorBits(*gif, image))));
    }
    DGifCloseFile(gif, &error);
    return ok;
}

// What the program does with a stored GIF: read it, decoding the first frame, then
// build every other frame's bitmap.
void ReadAsTheProgramDoes(const Bytes& gif, TGIFImage& image) {
    vcl::TBytesStream stream(gif.data(), gif.size());
    image.ReadFromGifStream(static_cast<std::int32_t>(gif.size()), stream, true);
    for (int i = 0; i < image.FrameCount(); ++i)
        benchmark::DoNotOptimize(image.FrameAt(i).FrameBitmap().Bits().data());
}

std::vector<Input>& Inputs() {
    static std::vector<Input> inputs = [] {
        std::vector<Input> v;
        auto synthetic = [&](const char* name, int bits, std::vector<Frame> frames) {
            Input in{name, {}};
            in.gifs.push_back(Encode(frames, bits));
            for (const Frame& f : frames)
                in.pixels += static_cast<std::int64_t>(f.width) * f.height;
            v.push_back(std::move(in));
        };
        synthetic("Photo2048x1536x8", 8, {Photo(2048, 1536)});
        synthetic("Bilevel2000x2000x1", 1, {Bilevel(2000, 2000)});
        synthetic("Screenshot1920x1080x8", 8, {Screenshot(1920, 1080)});
        synthetic("Animation150x200x50", 8, Animation(150, 200, 50));
        auto coded = [&](const char* name, std::vector<Bytes> gifs) {
            Input in{name, std::move(gifs)};
            for (const Bytes& gif : in.gifs) {
                TGIFImage image;
                ReadAsTheProgramDoes(gif, image);
                for (int i = 0; i < image.FrameCount(); ++i)
                    in.pixels += static_cast<std::int64_t>(image.FrameAt(i).FrameWidth()) *
                                 image.FrameAt(i).FrameHeight();
            }
            v.push_back(std::move(in));
        };
        // An encoder that defers the clear code: the table stays full for most of a frame.
        coded("DeferredClear160x120x50", {SmallFrames({.deferClear = true})});
        // One that clears every few hundred codes: the table never grows large.
        coded("FrequentClear160x120x50", {SmallFrames({.clearEvery = 300})});
        const std::vector<Bytes> skins = Skins();
        static const char* const SkinNames[] = {"Skin1", "Skin2", "Skin3", "Skin4",
                                                "Skin5", "Skin6", "Skin7", "Skin8"};
        for (std::size_t i = 0; i < skins.size(); ++i)
            coded(SkinNames[i], {skins[i]});
        coded("Skins1to8", skins);
        return v;
    }();
    return inputs;
}

void CheckSame(const Input& in) {
    // The codec's rows must be giflib's, or the comparison is meaningless.
    for (const Bytes& gif : in.gifs) {
        TGIFImage image;
        ReadAsTheProgramDoes(gif, image);
        int frames = 0;
        const bool ok = GiflibDecode(gif, [&](int i, const Bytes& rows) {
            ++frames;
            if (i >= image.FrameCount() || image.FrameAt(i).FrameBitmap().Bits() != rows)
                throw std::runtime_error(std::string("wrong pixels in ") + in.name);
        });
        if (!ok || frames != image.FrameCount())
            throw std::runtime_error(std::string("giflib disagrees on ") + in.name);
    }
}

void BM_Pinewhisk(benchmark::State& state, const Input* in) {
    CheckSame(*in);
    for (auto _ : state) {
        for (const Bytes& gif : in->gifs) {
            TGIFImage image;
            ReadAsTheProgramDoes(gif, image);
        }
    }
    state.SetItemsProcessed(state.iterations() * in->pixels);
}

// The LZW decoding alone, into a buffer allocated once: what the decoder itself costs.
void BM_DecodeOnly(benchmark::State& state, const Input* in) {
    std::vector<std::unique_ptr<TGIFImage>> images;
    for (const Bytes& gif : in->gifs) {
        images.push_back(std::make_unique<TGIFImage>());
        vcl::TBytesStream stream(gif.data(), gif.size());
        images.back()->ReadFromGifStream(static_cast<std::int32_t>(gif.size()), stream, false);
    }
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        for (const auto& image : images) {
            for (int i = 0; i < image->FrameCount(); ++i) {
                TGIFItem& item = image->FrameAt(i).FrameData();
                const TDecodeParams params{.width = item.FrameSize.width,
                                           .height = item.FrameSize.height,
                                           .bitCount = BitCountOf(item.FrameBits),
                                           .frameBits = item.FrameBits,
                                           .interlaced = image->FrameAt(i).IsInterlaced()};
                pixels.assign(static_cast<std::size_t>(
                                  vcl::DibRowStride(params.width, params.bitCount) * params.height),
                              0);
                item.CodedStream->SetPosition(0);
                benchmark::DoNotOptimize(DecodeFrameData(*item.CodedStream, params, pixels.data()));
                benchmark::DoNotOptimize(pixels.data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * in->pixels);
}

// The baseline: giflib's decoding and the conversion to the frame bitmap's rows; with
// convert off, DGifSlurp's own one byte per pixel, top row first, for reference.
void BM_Giflib(benchmark::State& state, const Input* in, bool convert) {
    for (auto _ : state) {
        for (const Bytes& gif : in->gifs) {
            if (!GiflibDecode(
                    gif, [](int, const Bytes& rows) { benchmark::DoNotOptimize(rows.data()); },
                    convert)) {
                state.SkipWithError("giflib failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * in->pixels);
}

// Keeps each run's time per iteration so main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With --benchmark_repetitions the median stands for the benchmark.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times[name] = r.GetAdjustedRealTime();
                medians.insert(name);
            } else if (r.run_type == Run::RT_Iteration && !medians.count(name)) {
                times[name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv) {
    for (Input& in : Inputs()) {
        benchmark::RegisterBenchmark((std::string("Pinewhisk/") + in.name).c_str(), BM_Pinewhisk,
                                     &in)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DecodeOnly/") + in.name).c_str(), BM_DecodeOnly,
                                     &in)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Giflib/") + in.name).c_str(), BM_Giflib, &in,
                                     true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("GiflibSlurpOnly/") + in.name).c_str(), BM_Giflib,
                                     &in, false)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // ratio: against giflib with the conversion (the baseline); slurp: against
    // DGifSlurp alone, which leaves its pixels in another form.
    std::printf("\n%-24s %10s %10s %8s %8s\n", "input", "Mpixel/s", "giflib", "ratio", "slurp");
    for (const Input& in : Inputs()) {
        const auto ours = reporter.times.find(std::string("Pinewhisk/") + in.name);
        const auto theirs = reporter.times.find(std::string("Giflib/") + in.name);
        const auto slurp = reporter.times.find(std::string("GiflibSlurpOnly/") + in.name);
        if (ours == reporter.times.end() || theirs == reporter.times.end())
            continue;
        // Adjusted times are in the benchmark's unit, milliseconds.
        const double mp = static_cast<double>(in.pixels) / (ours->second * 1e3);
        const double gp = static_cast<double>(in.pixels) / (theirs->second * 1e3);
        std::printf("%-24s %10.1f %10.1f %7.2fx", in.name, mp, gp, theirs->second / ours->second);
        if (slurp != reporter.times.end())
            std::printf(" %7.2fx", slurp->second / ours->second);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
