// Indexed pictures and the integer-only drawing primitives the skins are made of.
// Everything here is exact integer arithmetic, so every build draws the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif_encoder.h"

namespace skinmaker {

// A 256-entry table filled by name. Reserved entries (the transparent key, the
// background index) are never handed out for drawing.
class Palette {
public:
    Palette(Rgb key, std::vector<int> reserved);
    // Index of a drawing colour; the same RGB asked twice gives the same index.
    std::uint8_t Add(Rgb c);
    std::uint8_t Add(int r, int g, int b) {
        return Add(Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                       static_cast<std::uint8_t>(b)});
    }
    // Puts a colour at a given (reserved) index, e.g. the key.
    void Set(int index, Rgb c) { table_[static_cast<std::size_t>(index)] = c; }
    const ColorTable& Table() const { return table_; }
    Rgb Key() const { return key_; }
    int Used() const { return next_; }

private:
    ColorTable table_{};
    std::vector<bool> reserved_;
    Rgb key_;
    int next_ = 0;
};

// A shade ramp, dark to light.
using Ramp = std::vector<std::uint8_t>;
Ramp MakeRamp(Palette& pal, const std::vector<Rgb>& colors);

struct Image {
    Image() = default;
    Image(int w, int h, std::uint8_t fill)
        : width(w), height(h), px(static_cast<std::size_t>(w) * h, fill) {}
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::uint8_t Get(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    void Set(int x, int y, std::uint8_t c) {
        if (Inside(x, y))
            px[static_cast<std::size_t>(y) * width + x] = c;
    }
};

// A boolean coverage layer: shapes are built here, then coloured.
struct Shape {
    Shape() = default;
    Shape(int w, int h) : width(w), height(h), on(static_cast<std::size_t>(w) * h, 0) {}
    int width = 0, height = 0;
    std::vector<std::uint8_t> on;

    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               on[static_cast<std::size_t>(y) * width + x];
    }
    void Set(int x, int y, bool v = true) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            on[static_cast<std::size_t>(y) * width + x] = v ? 1 : 0;
    }
    // An outline pixel: covered, with a 4-neighbour that is not.
    bool Edge(int x, int y) const {
        return At(x, y) && (!At(x - 1, y) || !At(x + 1, y) || !At(x, y - 1) || !At(x, y + 1));
    }
    void Union(const Shape& o);
};

// Deterministic generator (xorshift32) and a position hash for textures.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    // Uniform-enough integer in [lo, hi].
    int Range(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1));
    }

private:
    std::uint32_t s_;
};
std::uint32_t Hash(int x, int y, std::uint32_t seed);

// sin and cos of angle a in 1/256 turns, scaled by 4096.
int Sin256(int a);
inline int Cos256(int a) {
    return Sin256(a + 64);
}

// Integer division rounding to nearest (halves away from zero).
int DivRound(int num, int den);

// 4x4 ordered dither: true at (x, y) for a level of 0..16 sixteenths.
bool Dither(int x, int y, int level);

// Shape builders.
void FillRect(Shape& s, int x0, int y0, int x1, int y1);                  // inclusive
void FillEllipse(Shape& s, int cx2, int cy2, int rx2, int ry2);           // all in half pixels
void FillCircle(Shape& s, int cx, int cy, int r);                         // centred on a pixel
void FillPolygon(Shape& s, const std::vector<std::pair<int, int>>& pts2); // half-pixel vertices
void Line(Shape& s, int x0, int y0, int x1, int y1);
std::vector<std::pair<int, int>> LinePoints(int x0, int y0, int x1, int y1);

// Painting: every covered pixel of a shape gets a colour.
void Paint(Image& img, const Shape& s, std::uint8_t c);
void PaintEdge(Image& img, const Shape& s, std::uint8_t c);

// Point in polygon, vertices and point in the same units.
bool InPolygon(const std::vector<std::pair<int, int>>& pts, int x, int y);

} // namespace skinmaker
