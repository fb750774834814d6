// Whole GIFs through the codec: read the stream, build every frame's bitmap, and find
// giflib's indices in the bitmap's rows. The stored skins, once there, as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "codec/PwGIF.h"
#include "codec/PwGIFDecode.h"
#include "tests/native/GifBuilder.h"
#include "tests/native/decode/DecodeSupport.h"

using namespace decodetest;

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The indices of a frame bitmap's file image, top row first.
Bytes BitmapIndices(vcl::TMemoryStream& bmp, int& width, int& height) {
    const std::uint8_t* m = bmp.Memory();
    const std::uint32_t offset = Le32(m + 10);
    width = static_cast<int>(Le32(m + 18));
    height = static_cast<int>(Le32(m + 22));
    const int bitCount = m[28] | (m[29] << 8);
    const Bytes rows(m + offset, m + bmp.Size());
    return Unpack(rows, width, height, bitCount);
}

std::unique_ptr<TGIFImage> ReadGif(const Bytes& gif) {
    auto image = std::make_unique<TGIFImage>();
    vcl::TMemoryStream stream;
    stream.WriteBuffer(gif.data(), static_cast<std::int64_t>(gif.size()));
    stream.SetPosition(0);
    image->ReadFromGifStream(static_cast<std::int32_t>(gif.size()), stream, false);
    return image;
}

void ExpectFramesMatchGiflib(const Bytes& gif, const std::string& what) {
    const std::vector<Picture> expected = DecodeWithGiflib(gif);
    const auto image = ReadGif(gif);
    ASSERT_EQ(image->FrameCount(), static_cast<int>(expected.size())) << what;
    for (int i = 0; i < image->FrameCount(); ++i) {
        vcl::TMemoryStream bmp;
        BuildFrameBitmap(image->FrameAt(i), bmp);
        int w = 0;
        int h = 0;
        const Bytes got = BitmapIndices(bmp, w, h);
        EXPECT_EQ(w, expected[static_cast<std::size_t>(i)].width) << what << " frame " << i;
        EXPECT_EQ(h, expected[static_cast<std::size_t>(i)].height) << what << " frame " << i;
        EXPECT_TRUE(got == expected[static_cast<std::size_t>(i)].pixels) << what << " frame " << i;
        EXPECT_FALSE(image->FrameAt(i).IsDamaged()) << what << " frame " << i;
    }
}

TEST(EndToEnd, AnimationFramesMatchGiflib) {
    std::vector<Picture> frames;
    for (int i = 0; i < 12; ++i) {
        Picture p = MakePicture(i % 3 == 0 ? Pattern::Flat : Pattern::Dither, 150, 200, 8,
                                static_cast<std::uint32_t>(i));
        p.interlaced = i % 4 == 1;
        frames.push_back(std::move(p));
    }
    ExpectFramesMatchGiflib(EncodeWithGiflib(frames, 8), "animation");
}

TEST(EndToEnd, EveryDepthMatchesGiflib) {
    for (int bits = 1; bits <= 8; ++bits) {
        std::vector<Picture> frames = {MakePicture(Pattern::Noise, 37, 21, bits, 1),
                                       MakePicture(Pattern::Flat, 9, 3, bits, 2)};
        frames[1].interlaced = true;
        ExpectFramesMatchGiflib(EncodeWithGiflib(frames, bits), "bits " + std::to_string(bits));
    }
}

// Frames whose code size is below their colour table's bits, and frames whose data do
// not begin with a clear code, among ordinary ones, with global and local tables.
TEST(EndToEnd, SmallCodeSizesAndNoLeadingClearMatchGiflib) {
    struct Part {
        int minCodeSize;
        int localBits; // 0: the global table of 256 colours
        bool interlaced;
        bool leadingClear;
    };
    const Part parts[] = {{8, 0, false, true},  {2, 0, false, true}, {5, 0, true, true},
                          {3, 0, false, false}, {2, 4, true, false}, {7, 7, false, true},
                          {8, 0, true, false}};
    fixture::GifBuilder b;
    b.Start(120, 90, 8);
    std::uint32_t seed = 1;
    for (const Part& p : parts) {
        Picture picture =
            MakePicture(seed % 2 ? Pattern::Noise : Pattern::Flat, 120, 90, p.minCodeSize, seed);
        ++seed;
        picture.interlaced = p.interlaced;
        LzwOptions options;
        options.leadingClear = p.leadingClear;
        const int flags = (p.interlaced ? 0x40 : 0) | (p.localBits ? 0x80 | (p.localBits - 1) : 0);
        b.Image(0, 0, 120, 90, flags, LzwEncode(p.minCodeSize, StoredOrder(picture), options));
    }
    ExpectFramesMatchGiflib(b.Trailer().Get(), "small code sizes");
}

// The stored GIFs decode to giflib's pixels; every frame of the skins also starts with a
// clear code and ends with the end code right after its last row.
TEST(Skins, FramesDecodeLikeGiflib) {
    const std::filesystem::path dir = PW_SOURCE_DIR "/assets";
    std::vector<std::filesystem::path> skins;
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".gif")
                skins.push_back(e.path());
    if (skins.empty())
        GTEST_SKIP() << "no skins in " << dir;
    std::sort(skins.begin(), skins.end());
    for (const auto& path : skins) {
        vcl::TMemoryStream file;
        file.LoadFromFile(path.string());
        const Bytes gif(file.Memory(), file.Memory() + file.Size());
        ExpectFramesMatchGiflib(gif, path.filename().string());
        if (path.filename().string().rfind("skin", 0) != 0)
            continue;

        const auto image = ReadGif(gif);
        for (int i = 0; i < image->FrameCount(); ++i) {
            TGIFItem& item = image->FrameAt(i).FrameData();
            vcl::TMemoryStream& coded = *item.CodedStream;
            coded.SetPosition(0);
            std::uint8_t minCodeSize = 0;
            coded.ReadBuffer(&minCodeSize, 1);
            codec::detail::TLzwCodeReader reader(coded);
            reader.SetCodeSize(minCodeSize + 1);
            EXPECT_EQ(reader.Next(), 1u << minCodeSize) << path << " frame " << i;

            // One row more than the frame, filled with a marker: the end code must come
            // before any pixel lands there, and the data must not run out before it.
            const TDecodeParams params{.width = item.FrameSize.width,
                                       .height = item.FrameSize.height + 1,
                                       .bitCount = 8,
                                       .frameBits = item.FrameBits,
                                       .acceptDamaged = false};
            const auto stride = static_cast<std::size_t>(vcl::DibRowStride(params.width, 8));
            Bytes pixels(stride * static_cast<std::size_t>(params.height), 0);
            std::fill(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(stride), 0xEE);
            coded.SetPosition(0);
            const bool damaged = DecodeFrameData(coded, params, pixels.data()).damaged;
            EXPECT_FALSE(damaged) << path << " frame " << i;
            EXPECT_TRUE(std::all_of(pixels.begin(), pixels.begin() + params.width,
                                    [](std::uint8_t b) { return b == 0xEE; }))
                << path << " frame " << i << " has codes after its last row";
        }
    }
}

} // namespace
