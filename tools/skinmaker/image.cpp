/*
 * Drawing goes in two stages: the fill and line routines mark pixels in a Shape, then Paint or
 * PaintEdge copies one palette index into an Image wherever the shape, or its rim, is set. Indices
 * come from a Palette, which must be asked for each colour first. Shape and Image both clip in
 * Set, so the builders may run past the borders. Half-pixel routines test pixel centres, which lie
 * at odd coordinates 2x+1.
 */
#include "image.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace skinmaker {

// Reserved indices must lie in 0..255, since they are used as subscripts unchecked.
Palette::Palette(Rgb key, std::vector<int> reserved) : reserved_(256, false), key_(key) {
    for (int i = 0; i < 256; ++i) {
        // Unused entries: a dim grey ramp, never the key.
        const auto v = static_cast<std::uint8_t>(i / 2 + 32);
        table_[static_cast<std::size_t>(i)] = Rgb{v, v, v};
    }
    for (int r : reserved)
        reserved_[static_cast<std::size_t>(r)] = true;
}

std::uint8_t Palette::Add(Rgb c) {
    if (c == key_)
        throw std::logic_error("palette: a drawing colour equals the key");
    // next_ is one past the highest index handed out, so a match counts only below it; above it
    // lies the grey filler. With index 0 reserved, the first colour gets 1 and next_ becomes 2.
    int free = -1;
    for (int i = 0; i < 256; ++i) {
        if (reserved_[static_cast<std::size_t>(i)])
            continue;
        if (i < next_ && table_[static_cast<std::size_t>(i)] == c)
            return static_cast<std::uint8_t>(i);
        if (i >= next_ && free < 0)
            free = i;
    }
    if (free < 0)
        throw std::logic_error("palette: full");
    table_[static_cast<std::size_t>(free)] = c;
    next_ = free + 1;
    return static_cast<std::uint8_t>(free);
}

Ramp MakeRamp(Palette& pal, const std::vector<Rgb>& colors) {
    Ramp r;
    for (const Rgb& c : colors)
        r.push_back(pal.Add(c));
    return r;
}

// Merges by flat index, so both shapes need the same width for their pixels to line up.
void Shape::Union(const Shape& o) {
    for (std::size_t i = 0; i < on.size() && i < o.on.size(); ++i)
        on[i] = static_cast<std::uint8_t>(on[i] | o.on[i]);
}

std::uint32_t Hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B1u;
    // Negative coordinates are fine: the cast wraps modulo 2^32, as do the multiplications.
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

int Sin256(int a) {
    static constexpr int kQuarter[65] = {
        0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189,
        1285, 1380, 1474, 1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359,
        2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967, 3035, 3102, 3166, 3229, 3290,
        3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857, 3889,
        3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};
    // The mask also wraps negative angles: -64 becomes 192 and gives -4096. The table holds both
    // ends of the quarter, 0 and 64, so the mirrored lookups stay in range.
    a &= 255;
    if (a < 64)
        return kQuarter[a];
    if (a < 128)
        return kQuarter[128 - a];
    if (a < 192)
        return -kQuarter[a - 128];
    return -kQuarter[256 - a];
}

int DivRound(int num, int den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // Rounds the magnitude and puts the sign back, because plain division truncates towards zero:
    // 7/2 gives 4 and -7/2 gives -4. den must not be zero.
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

bool Dither(int x, int y, int level) {
    static constexpr int kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The thresholds are 0..15, each once, so level 0 sets nothing, 4 sets four pixels of each 4x4
    // tile and 16 sets all.
    return kBayer[y & 3][x & 3] < level;
}

void FillRect(Shape& s, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            s.Set(x, y);
}

void FillEllipse(Shape& s, int cx2, int cy2, int rx2, int ry2) {
    const long long rr = static_cast<long long>(rx2) * rx2 * ry2 * ry2;
    for (int y = (cy2 - ry2) / 2 - 1; y <= (cy2 + ry2) / 2 + 1; ++y)
        for (int x = (cx2 - rx2) / 2 - 1; x <= (cx2 + rx2) / 2 + 1; ++x) {
            const long long dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
            // The ellipse equation multiplied out to avoid division. With cx2 = 8 and rx2 = 3, a
            // row through the centre covers x = 2..5, whose centres are 5..11.
            if (dx * dx * ry2 * ry2 + dy * dy * rx2 * rx2 <= rr)
                s.Set(x, y);
        }
}

void FillCircle(Shape& s, int cx, int cy, int r) {
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
            if (x * x + y * y <= r * r + r / 2)
                s.Set(cx + x, cy + y);
}

bool InPolygon(const std::vector<std::pair<int, int>>& pts, int x, int y) {
    bool in = false;
    const std::size_t n = pts.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const auto [xi, yi] = pts[i];
        const auto [xj, yj] = pts[j];
        // Even-odd rule. The one-sided comparison counts a vertex shared by two edges properly and
        // skips level edges, so yj - yi is never zero below.
        if ((yi > y) != (yj > y)) {
            // x < xi + (y - yi) * (xj - xi) / (yj - yi), compared without division.
            const long long lhs = static_cast<long long>(x - xi) * (yj - yi);
            const long long rhs = static_cast<long long>(y - yi) * (xj - xi);
            // Multiplying by a negative yj - yi turns the inequality round.
            if (yj > yi ? lhs < rhs : lhs > rhs)
                in = !in;
        }
    }
    return in;
}

void FillPolygon(Shape& s, const std::vector<std::pair<int, int>>& pts2) {
    // Needs at least one vertex.
    int minX = pts2[0].first, maxX = minX, minY = pts2[0].second, maxY = minY;
    for (const auto& [x, y] : pts2) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    for (int y = minY / 2 - 1; y <= maxY / 2 + 1; ++y)
        for (int x = minX / 2 - 1; x <= maxX / 2 + 1; ++x)
            if (InPolygon(pts2, 2 * x + 1, 2 * y + 1))
                s.Set(x, y);
}

std::vector<std::pair<int, int>> LinePoints(int x0, int y0, int x1, int y1) {
    std::vector<std::pair<int, int>> pts;
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // Bresenham's error term; both ends are included. From (0,0) to (3,1) it starts at 2 and
    // yields (0,0), (1,0), (2,1), (3,1).
    int err = dx + dy;
    for (;;) {
        pts.emplace_back(x0, y0);
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return pts;
}

void Line(Shape& s, int x0, int y0, int x1, int y1) {
    for (const auto& [x, y] : LinePoints(x0, y0, x1, y1))
        s.Set(x, y);
}

void Paint(Image& img, const Shape& s, std::uint8_t c) {
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.At(x, y))
                img.Set(x, y, c);
}

void PaintEdge(Image& img, const Shape& s, std::uint8_t c) {
    // Beyond the layer counts as uncovered, so a shape touching the border gets an edge there too.
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.Edge(x, y))
                img.Set(x, y, c);
}

} // namespace skinmaker
