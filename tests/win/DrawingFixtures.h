// Small pictures for the drawing tests: bitmaps built from a few pixels, destinations
// filled with one colour, and reading a picture back as a grid of colours.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vcl/Bitmap.h"
#include "vcl/Canvas.h"
#include "vcl/Classes.h"

namespace drawing {

using vcl::TColor;

// Rows top first.
using Grid = std::vector<std::vector<TColor>>;

// BmpImage writes bits 16 to 23 of a colour as its blue byte, so red sits in the low byte: Red is
// the number 0x2010E0, and Show prints it as 2010E0.
inline constexpr TColor Red = vcl::RGBColor(0xE0, 0x10, 0x20);
inline constexpr TColor Green = vcl::RGBColor(0x10, 0xC0, 0x30);
inline constexpr TColor Blue = vcl::RGBColor(0x20, 0x30, 0xD0);
inline constexpr TColor Magenta = vcl::RGBColor(0xFF, 0x00, 0xFF); // the usual key colour
inline constexpr TColor Grey = vcl::RGBColor(0x60, 0x60, 0x60);    // what lies beneath
inline constexpr TColor Black = vcl::clBlack;
inline constexpr TColor White = vcl::clWhite;

// Low byte first, as BMP headers need: 40 becomes 28 00 00 00 in hex. The vector is not grown, so
// at + 4 must lie within it.
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A BMP file image of the given depth. For 1, 4 and 8 bits, grid holds palette indices; for
// 32 bits, each pixel as the file stores it (0xAARRGGBB, top byte included).
inline std::vector<std::uint8_t> BmpImage(const Grid& grid, int bitCount,
                                          const std::vector<TColor>& palette = {}) {
    const int h = static_cast<int>(grid.size());
    const int w = h ? static_cast<int>(grid[0].size()) : 0;
    const std::size_t stride = static_cast<std::size_t>(vcl::DibRowStride(w, bitCount));
    const std::size_t entries = bitCount <= 8 ? (std::size_t{1} << bitCount) : 0;
    const std::size_t offset = 14 + 40 + 4 * entries;
    std::vector<std::uint8_t> b(offset + stride * static_cast<std::size_t>(h));
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    Put32(b, 10, static_cast<std::uint32_t>(offset));
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(w));
    Put32(b, 22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = static_cast<std::uint8_t>(bitCount);
    Put32(b, 34, static_cast<std::uint32_t>(stride * h));
    for (std::size_t i = 0; i < entries && i < palette.size(); ++i) {
        const TColor c = palette[i];
        b[54 + 4 * i] = static_cast<std::uint8_t>(c >> 16);
        b[54 + 4 * i + 1] = static_cast<std::uint8_t>(c >> 8);
        b[54 + 4 * i + 2] = static_cast<std::uint8_t>(c);
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.data() + offset + stride * static_cast<std::size_t>(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint32_t>(grid[y][x]);
            switch (bitCount) {
            case 1:
                row[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] |= static_cast<std::uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = static_cast<std::uint8_t>(v);
                break;
            case 32:
                Put32(b, offset + stride * static_cast<std::size_t>(h - 1 - y) + 4 * x, v);
                break;
            default: // 24
                row[3 * x] = static_cast<std::uint8_t>(v >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(v);
            }
        }
    }
    return b;
}

inline void Load(vcl::TBitmap& bitmap, const std::vector<std::uint8_t>& image) {
    vcl::TBytesStream stream(image.data(), image.size());
    bitmap.LoadFromStream(stream);
}

// A true-colour bitmap of these colours.
inline void LoadColors(vcl::TBitmap& bitmap, const Grid& colors) {
    Load(bitmap, BmpImage(colors, 24));
}

// A destination: a w x h true-colour picture filled with one colour.
inline void Fill(vcl::TBitmap& bitmap, int w, int h, TColor color) {
    bitmap.SetSize(w, h);
    bitmap.Canvas().Brush().SetColor(color);
    bitmap.Canvas().FillRect(vcl::Rect(0, 0, w, h));
}

inline Grid Read(const vcl::TBitmap& bitmap) {
    Grid g(static_cast<std::size_t>(bitmap.Height()),
           std::vector<TColor>(static_cast<std::size_t>(bitmap.Width())));
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            g[y][x] = bitmap.Pixel(x, y);
    return g;
}

inline Grid Uniform(int w, int h, TColor color) {
    return Grid(static_cast<std::size_t>(h),
                std::vector<TColor>(static_cast<std::size_t>(w), color));
}

// Each source pixel becomes a factor x factor block.
inline Grid Scaled(const Grid& g, int factor) {
    // With factor 2 the row R G becomes R R G G, added twice; a factor of 0 gives an empty grid.
    Grid out;
    for (const auto& row : g) {
        std::vector<TColor> wide;
        for (TColor c : row)
            wide.insert(wide.end(), static_cast<std::size_t>(factor), c);
        for (int i = 0; i < factor; ++i)
            out.push_back(wide);
    }
    return out;
}

// Copies part into g with its top-left corner at (x, y).
inline Grid Placed(Grid g, const Grid& part, int x, int y) {
    // g is a copy, so the caller's grid stays as it was. Nothing is clipped: x and y must not be
    // negative and part must fit inside g.
    for (std::size_t r = 0; r < part.size(); ++r)
        for (std::size_t c = 0; c < part[r].size(); ++c)
            g[y + r][x + c] = part[r][c];
    return g;
}

inline std::string Show(const Grid& g) {
    std::string s;
    char buf[12];
    for (const auto& row : g) {
        for (TColor c : row) {
            // The mask limits the value to eight hex digits, so with the blank and the terminator
            // it takes at most ten of the twelve bytes.
            std::snprintf(buf, sizeof buf, " %06lX", static_cast<unsigned long>(c & 0xFFFFFFFF));
            s += buf;
        }
        s += '\n';
    }
    return s;
}

// Grids compared with a picture of both on failure.
inline ::testing::AssertionResult SameGrid(const Grid& actual, const Grid& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\nactual:\n"
                                         << Show(actual) << "expected:\n"
                                         << Show(expected);
}

} // namespace drawing
