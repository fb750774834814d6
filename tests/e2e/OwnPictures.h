// The end-to-end tests' own GIF pictures, made with the tests' encoder: frames drawn by a
// function of their pixels, the outline that follows from them, and the file they go in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/Harness.h"
#include "tests/native/GifBuilder.h"

namespace e2e::pictures {

// The four colours of the pictures: 0 fir green, 1 red, 2 gold, 3 the key (left out).
constexpr int kKey = 3;
constexpr std::uint32_t kKeyRgb = 0xFF00FF;
struct Frame {
    int left, top, width, height;
    int disposal;
    std::function<int(int x, int y)> pixel; // colour index at a point of the frame
};
struct Picture {
    int width, height;
    std::vector<Frame> frames;
};

// A GIF89a stream of the picture, looping for ever, each frame keyed and shown 0.2 s.
inline fixture::Bytes Encode(const Picture& picture) {
    fixture::GifBuilder b;
    b.Header().Screen(picture.width, picture.height, 0x80 | 1, kKey);
    b.Raw({0x1E, 0x7A, 0x3C, 0xC8, 0x20, 0x28, 0xF0, 0xC0, 0x20, 0xFF, 0x00, 0xFF});
    b.Loop(0);
    for (const Frame& f : picture.frames) {
        std::vector<int> pixels;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                pixels.push_back(f.pixel(x, y));
        b.Gce(f.disposal, 20, kKey);
        b.Image(f.left, f.top, f.width, f.height, 0, fixture::PlainLzw(2, pixels));
    }
    return b.Trailer().Get();
}

// A small fir with a star that twinkles above its tip and a parcel beside its foot: both
// stick out of the fir, so only the union of the frames holds them.
inline Picture Fir(int width = 60, int height = 90) {
    const int mid = width / 2;
    Frame fir{0, 0, width, height, 1, [=](int x, int y) {
                  const int top = height / 8, foot = height - height / 8;
                  if (y >= top && y < foot && std::abs(x - mid) <= (y - top) * mid / (foot - top))
                      return 0;
                  if (y >= foot && std::abs(x - mid) <= width / 12)
                      return 1;
                  return kKey;
              }};
    Frame star{
        mid - 6, 0, 12,
        12,      2, [](int x, int y) { return std::abs(x - 6) + std::abs(y - 6) <= 5 ? 2 : kKey; }};
    Frame parcel{0,  height - 10,
                 10, 10,
                 1,  [](int x, int y) { return x > 0 && y > 0 && x < 9 && y < 9 ? 1 : kKey; }};
    return Picture{width, height, {fir, star, parcel}};
}

// The outline worked out from the picture itself, as a mask (black kept): every pixel any
// frame shows (with disposals 1 and 2 and frame 0 keyed, each frame's pixels show in its
// own composition).
inline Image UnionMask(const Picture& picture) {
    Image mask(picture.width, picture.height, kWhite);
    for (const Frame& f : picture.frames)
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (f.pixel(x, y) != kKey && f.left + x < picture.width &&
                    f.top + y < picture.height)
                    mask.At(f.left + x, f.top + y) = 0;
    return mask;
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write " << WideToUtf8(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}
inline void WriteBytes(const std::wstring& path, const fixture::Bytes& bytes) {
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

} // namespace e2e::pictures
