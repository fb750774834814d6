/*
 * Draws the parts of a tree scene into an image: fir tiers, stars, bulbs, glows, snow, baubles and
 * presents. Colours travel as palette indices, grouped by MakeTones, and the painters choose among
 * them by position with integer arithmetic and dithering. TierShape holds the fir's geometry:
 * DrawFir paints from it and AddSnowOnFir rebuilds it, so both need the same FirParams, with the
 * snow added second. Larger parts collect their pixels in a Shape, fill them, then lay the outline
 * with PaintEdge. Coverage goes back as a returned Shape or through `cover`, while `where`
 * confines bulbs, baubles and flakes.
 */
#include "tree_parts.h"

#include <algorithm>
#include <cstdlib>

namespace skinmaker {

namespace {

// C++ gives % the sign of the left operand, so a negative remainder is lifted by m: PosMod(-1, 8)
// is 7. m must be positive.
int PosMod(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// sin(2*pi*num/den) * 4096, interpolated between the 256-step table.
int SinTurn(int num, int den) {
    // The angle is rounded to 1/4096 turn: 8 bits choose the table entry and 4 bits the blend. For
    // num 1, den 10 this gives a = 410, so i = 25 and frac = 10, weighting entries 25 and 26 by 6
    // and 10 sixteenths. Near a full turn i + 1 reaches 256, which Sin256 has to accept.
    const long long a = (static_cast<long long>(PosMod(num, den)) * 4096 + den / 2) / den;
    const int i = static_cast<int>(a >> 4), frac = static_cast<int>(a & 15);
    return (Sin256(i) * (16 - frac) + Sin256(i + 1) * frac) / 16;
}

// Half width of a tier's cone at row y, before the branch steps are added.
int ConeHalf(const FirParams& p, const Tier& t, int y) {
    // At least 1, because both the slope and the bulge divide by it.
    const int h = std::max(1, t.base - t.apex);
    const int rel = y - t.apex;
    // Rows below the base keep widening at the same slope, which gives the hanging tips their
    // width.
    int half = t.half * rel / h;
    // The bulge is a parabola, zero at apex and base and equal to `curve` halfway down. With half
    // 12, h 20 and curve 2, row 10 is 6 + 2 = 8 wide on each side.
    if (p.curve > 0 && rel > 0 && rel < h)
        half += p.curve * rel * (h - rel) * 4 / (h * h);
    return half;
}

} // namespace

// A braced list is evaluated left to right, so the palette receives the colours in this order,
// darkest first.
Tones MakeTones(Palette& pal, Rgb outline, Rgb shadow, Rgb dark, Rgb mid, Rgb light,
                Rgb highlight) {
    return Tones{pal.Add(outline), pal.Add(shadow), pal.Add(dark),
                 pal.Add(mid),     pal.Add(light),  pal.Add(highlight)};
}

// Fills the cone row by row, widened by a sawtooth per branch layer and fringed with tips below
// the base, then drops stray pixels. tipPeriod must be positive, since PosMod divides by it.
Shape TierShape(int width, int height, const FirParams& p, const Tier& t) {
    Shape s(width, height);
    const int halfPeriod = std::max(1, p.tipPeriod / 2);
    for (int y = t.apex; y <= t.base + p.tipDepth; ++y) {
        const int rel = y - t.apex;
        // Each layer widens downwards and snaps back at the next. With stepRows 6 and stepAmp 3
        // the rows add 0, 0, 1, 1, 2, 2, so the full amplitude is never quite reached.
        const int saw = p.stepRows > 0 ? PosMod(rel, p.stepRows) * p.stepAmp / p.stepRows : 0;
        // The first half layer gets no steps, so the apex stays pointed.
        const int half = ConeHalf(p, t, y) + (rel > p.stepRows / 2 ? saw : 0);
        for (int dx = -half; dx <= half; ++dx) {
            // Tips hang at odd multiples of half a period from the axis, notches between.
            const int phase = PosMod(std::abs(dx) + halfPeriod, p.tipPeriod);
            // A triangle wave across the row. With period 8 and depth 3, dx = 0 has phase 4 and
            // hangs the full 3 rows, dx = 2 has phase 6 and hangs 1, and dx = 4 has phase 0 and
            // hangs none.
            const int tip = p.tipDepth * (halfPeriod - std::abs(phase - halfPeriod)) / halfPeriod;
            if (y <= t.base + tip)
                s.Set(p.cx + dx, y);
        }
    }
    // Lone needle pixels read as dirt at this size: keep only pixels with company.
    Shape clean = s;
    // Neighbours are counted in `s` while pixels are removed from `clean`, so one removal cannot
    // set off the next and the scan order does not matter.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!s.At(x, y))
                continue;
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    n += (dx || dy) && s.At(x + dx, y + dy) ? 1 : 0;
            // A pixel stays with at least three of its eight neighbours and one directly beside
            // it. The single pixel of the apex row has none beside it and goes.
            if (n < 3 || (!s.At(x - 1, y) && !s.At(x + 1, y)))
                clean.Set(x, y, false);
        }
    return clean;
}

// Paints the tiers in list order, each over the earlier ones: first its shade on what is already
// covered, then its own pixels, then its outline. `cover` grows only at the end of a round, so the
// first tier finds nothing to shade.
Shape DrawFir(Image& img, const FirParams& p, const Tones& tones) {
    Shape cover(img.width, img.height);
    const std::uint8_t toneOf[5] = {tones.shadow, tones.dark, tones.mid, tones.light,
                                    tones.highlight};
    for (std::size_t ti = 0; ti < p.tiers.size(); ++ti) {
        const Tier& t = p.tiers[ti];
        const Shape s = TierShape(img.width, img.height, p, t);

        // Shade this tier casts on the branches below it.
        for (int x = 0; x < img.width; ++x) {
            // The lowest pixel of this column; the shade hangs from there and so follows the
            // ragged tips.
            int bottom = -1;
            for (int y = img.height - 1; y >= 0; --y)
                if (s.At(x, y)) {
                    bottom = y;
                    break;
                }
            if (bottom < 0)
                continue;
            for (int k = 1; k <= p.shadowRows; ++k) {
                const int y = bottom + k;
                // Shade falls only on earlier tiers, and their outlines keep their colour.
                if (!cover.At(x, y) || s.At(x, y) || img.Get(x, y) == tones.outline)
                    continue;
                // The rows nearest the tier are solid shadow and the rest dissolve into dark. With
                // shadowRows 3, rows 1 and 2 are solid and row 3 is dithered.
                const bool deep = k <= p.shadowRows / 2 + 1 || Dither(x, y, 8);
                img.Set(x, y, deep ? tones.shadow : tones.dark);
            }
        }

        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                if (!s.At(x, y))
                    continue;
                const int dx = x - p.cx;
                // At least 2, because the cone has no width at the apex and the next line divides
                // by it.
                const int half = std::max(2, ConeHalf(p, t, y));
                // Position across the tier, -16 at the left side and 16 at the right. The clamp is
                // needed because the branch steps reach beyond the plain cone.
                const int u = std::clamp(dx * 16 / half, -16, 16);
                const int rel = y - t.apex;
                // Chevron bands: each layer of branches falls away from the trunk.
                const int band = PosMod(rel - std::abs(dx) * p.droop / 4, std::max(2, p.stepRows));
                // The light falls off from left to right. Without band or jitter, u = -16 gives
                // (54 + 4) / 16 = 3, light; u = 0 gives 42 / 16 = 2, mid; u = 16 gives 26 / 16 =
                // 1, dark. Only the gap between layers, 14 lower, gets down to shadow.
                int light = 38 - u;
                if (band == 0)
                    light -= 14;
                else if (band >= p.stepRows - 2)
                    light += 10;
                if (!s.At(x, y + 2))
                    light += 8; // tips catch the light
                if (rel < 3)
                    light += 6;
                const int jitter = static_cast<int>(Hash(x, y, p.seed) % 5) - 2;
                int tone = (light + jitter + 4) / 16;
                tone = std::clamp(tone, 0, 3);
                // Sparse highlights on the lower rows of a layer, kept off the right side. The
                // shifted seed separates this choice from the jitter above.
                if (tone == 3 && band >= p.stepRows - 2 && Hash(x, y, p.seed + 7) % 3 == 0 && u < 4)
                    tone = 4;
                img.Set(x, y, toneOf[tone]);
            }
        // The outline goes over the fill, and it must be in place before the next tier looks for
        // outline pixels to spare.
        PaintEdge(img, s, tones.outline);
        cover.Union(s);
    }
    return cover;
}

// Outer and inner corners alternate, starting with an outer one. Sine drives x and cosine is
// subtracted from y, so with no rotation the first tip points straight up and the rest follow
// clockwise. Spin 0 flattens the star to a vertical line, and a negative spin mirrors it.
std::vector<std::pair<int, int>> StarCorners(int cx2, int cy2, int outer2, int inner2, int points,
                                             int rotation256, int spin) {
    std::vector<std::pair<int, int>> pts;
    const int n = 2 * points;
    for (int i = 0; i < n; ++i) {
        const int r = i % 2 == 0 ? outer2 : inner2;
        // Angle in 1/(256*n) turns so any point count works with the 256-step table.
        const int num = rotation256 * n + i * 256;
        const int den = 256 * n;
        const long long sx = static_cast<long long>(r) * SinTurn(num, den) / 4096 * spin / 4096;
        const long long sy = static_cast<long long>(r) * SinTurn(num + den / 4, den) / 4096;
        pts.emplace_back(cx2 + static_cast<int>(sx), cy2 - static_cast<int>(sy));
    }
    return pts;
}

// Fills the polygon of StarCorners, then colours each pixel by the facet it lies in: the triangle
// between the centre and two neighbouring corners.
Shape DrawStar(Image& img, int cx2, int cy2, int outer2, int inner2, int points, int rotation256,
               int spin, const Tones& tones) {
    const auto pts = StarCorners(cx2, cy2, outer2, inner2, points, rotation256, spin);
    Shape s(img.width, img.height);
    FillPolygon(s, pts);
    const int n = static_cast<int>(pts.size());
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (!s.At(x, y))
                continue;
            // The centre of pixel x in half pixels, the unit of the corners.
            const int px = 2 * x + 1, py = 2 * y + 1;
            int facet = 0;
            for (int k = 0; k < n; ++k) {
                const std::vector<std::pair<int, int>> tri = {
                    {cx2, cy2},
                    pts[static_cast<std::size_t>(k)],
                    pts[static_cast<std::size_t>((k + 1) % n)]};
                // The first matching triangle wins on a shared edge. A pixel that matches none
                // keeps facet 0.
                if (InPolygon(tri, px, py)) {
                    facet = k;
                    break;
                }
            }
            // Light from the upper left: the facet's middle direction decides.
            const auto& a = pts[static_cast<std::size_t>(facet)];
            const auto& b = pts[static_cast<std::size_t>((facet + 1) % n)];
            const int mx = (a.first + b.first) / 2 - cx2, my = (a.second + b.second) / 2 - cy2;
            const int facing = -mx - my; // > 0 towards the upper left
            // Even facets run from a tip to a notch and odd ones back to a tip, so the two halves
            // of an arm always differ by one tone.
            const bool leading = facet % 2 == 0;
            std::uint8_t c = leading ? tones.light : tones.mid;
            if (facing > outer2 / 3)
                c = leading ? tones.highlight : tones.light;
            else if (facing < -outer2 / 3)
                c = leading ? tones.mid : tones.dark;
            img.Set(x, y, c);
        }
    PaintEdge(img, s, tones.outline);
    // Set after the outline, so the glint at the centre survives even on a star squeezed thin.
    img.Set(cx2 / 2, cy2 / 2, tones.highlight);
    return s;
}

// Radius 1 or less uses fixed pixel patterns, larger bulbs are computed as discs. ramp needs five
// entries, as index 4 is the glint.
void DrawBulb(Image& img, int x, int y, int radius, int level,
              const std::vector<std::uint8_t>& ramp, const Shape* where) {
    level = std::clamp(level, 0, 3);
    // The mask applies to the bulb itself as well as to its halo; a null `where` allows every
    // pixel.
    auto put = [&](int px, int py, std::uint8_t c) {
        if (!where || where->At(px, py))
            img.Set(px, py, c);
    };
    if (radius <= 1) {
        // A point of light that opens into a small sparkle as it brightens.
        static constexpr int kArms[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        static constexpr int kDiag[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        static constexpr int kCentre[4] = {1, 3, 4, 4};
        // Ramp index of the four arms by level; -1 leaves them out, so level 0 is a single dim
        // pixel.
        static constexpr int kArm[4] = {-1, 1, 2, 3};
        if (level == 3)
            for (const auto& d : kDiag)
                put(x + d[0], y + d[1], ramp[1]);
        if (kArm[level] >= 0)
            for (const auto& d : kArms)
                put(x + d[0], y + d[1], ramp[static_cast<std::size_t>(kArm[level])]);
        put(x, y, ramp[static_cast<std::size_t>(kCentre[level])]);
        return;
    }
    // A round bulb with a glint; at full power a halo of its own colour.
    if (level == 3)
        for (int dy = -radius - 1; dy <= radius + 1; ++dy)
            for (int dx = -radius - 1; dx <= radius + 1; ++dx) {
                // For radius 2 the disc takes squared distances up to 5, a 5x5 square without its
                // corners. The halo takes 6 to 9: the four axis pixels three steps out, and the
                // diagonal ones where the dither allows.
                const int d2 = dx * dx + dy * dy;
                if (d2 > radius * radius + 1 && d2 <= (radius + 1) * (radius + 1) &&
                    (dx == 0 || dy == 0 || Dither(x + dx, y + dy, 8)))
                    put(x + dx, y + dy, ramp[1]);
            }
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius + 1)
                put(x + dx, y + dy, ramp[static_cast<std::size_t>(level)]);
    if (level >= 2)
        put(x - 1, y - 1, ramp[4]);
}

// Overwrites the pixels of the disc and adds them to the caller's `cover`, so whatever should
// stand in front of the glow has to be drawn later.
void DrawGlow(Image& img, Shape& cover, int cx, int cy, int radius, std::uint8_t inner,
              std::uint8_t mid, std::uint8_t outer) {
    const int rr = std::max(1, radius * radius);
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int d2 = dx * dx + dy * dy;
            if (d2 > rr + radius / 2)
                continue;
            // Squared distance scaled so that 32 is the rim; v = 8 is therefore half the radius.
            // With radius 10, a pixel 5 away has 25 * 32 / 100 = 8 and starts the first dithered
            // ring, whose dither level drops from 16 to 2 as v goes from 8 to 13.
            const int v = d2 * 32 / rr;
            const int x = cx + dx, y = cy + dy;
            std::uint8_t c = outer;
            if (v < 8)
                c = inner;
            else if (v < 14)
                c = Dither(x, y, (14 - v) * 16 / 6) ? inner : mid;
            else if (v < 20)
                c = mid;
            else if (v < 27)
                c = Dither(x, y, (27 - v) * 16 / 7) ? mid : outer;
            img.Set(x, y, c);
            cover.Set(x, y);
        }
}

} // namespace skinmaker

namespace skinmaker {

void ShadeCylinder(Image& img, const Shape& s, const Tones& tones) {
    for (int y = 0; y < s.height; ++y) {
        // First and last covered pixel of the row. Shading spans both, so a gap inside the row
        // does not restart it.
        int l = -1, r = -1;
        for (int x = 0; x < s.width; ++x)
            if (s.At(x, y)) {
                if (l < 0)
                    l = x;
                r = x;
            }
        if (l < 0)
            continue;
        // A row one pixel wide would otherwise divide by zero; it gets u = 0, the light tone.
        const int span = std::max(1, r - l);
        for (int x = l; x <= r; ++x) {
            if (!s.At(x, y))
                continue;
            // Position across the row in 0..32. With l = 10 and r = 26, x = 13 gives 6, in the
            // highlight, and x = 18 gives 16, where mid begins. The highlight sits a little in
            // from the left edge, as on a rounded surface.
            const int u = (x - l) * 32 / span;
            std::uint8_t c = tones.dark;
            if (u < 4)
                c = tones.light;
            else if (u < 8)
                c = tones.highlight;
            else if (u < 14)
                c = tones.light;
            else if (u < 16)
                c = Dither(x, y, 8) ? tones.light : tones.mid;
            else if (u < 23)
                c = tones.mid;
            else if (u < 25)
                c = Dither(x, y, 8) ? tones.mid : tones.dark;
            img.Set(x, y, c);
        }
    }
    PaintEdge(img, s, tones.outline);
}

// The result fits the `level` of DrawBulb. frames must be positive; a negative phase is wrapped.
int Twinkle(int frame, int frames, int phase) {
    // A slow swell to full brightness and a quick fall, spread over the loop.
    const int t = ((frame + phase) % frames + frames) % frames;
    // The loop is cut into eight equal parts. In 24 frames, frame 10 falls in part 80 / 24 = 3,
    // level 3. A loop shorter than eight frames skips some parts.
    const int pos = t * 8 / frames;
    static constexpr int kLevels[8] = {1, 2, 3, 3, 2, 1, 1, 0};
    return kLevels[pos];
}

} // namespace skinmaker

namespace skinmaker {

void AddSnowOnFir(Image& img, const FirParams& p, const Tones& snow, int coverPercent) {
    for (const Tier& t : p.tiers) {
        const Shape s = TierShape(img.width, img.height, p, t);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // Edge pixels are left alone, so the outline drawn by DrawFir stays visible.
                if (!s.At(x, y) || s.Edge(x, y))
                    continue;
                const int dx = x - p.cx;
                const int rel = y - t.apex;
                // The same chevrons as in DrawFir, which puts the snow just under the start of
                // each layer. stepRows must be positive here, since it is the divisor.
                const int band =
                    ((rel - std::abs(dx) * p.droop / 4) % p.stepRows + p.stepRows) % p.stepRows;
                // x / 3 gives three neighbouring columns the same roll, so snow lies in short
                // patches. At coverPercent 40, rolls 0..39 cover bands 1 and 2, and 0..9 also band
                // 3.
                const std::uint32_t h = Hash(x / 3, y, p.seed + 99) % 100;
                bool lying = (band == 1 || band == 2) && static_cast<int>(h) < coverPercent;
                lying = lying || (band == 3 && static_cast<int>(h) < coverPercent / 4);
                // The top four rows of a tier are covered whatever the percentage.
                lying = lying || rel < 4;
                if (!lying)
                    continue;
                // Lit from the left, blue in shade and where it thins out.
                std::uint8_t c =
                    dx < -2 ? snow.highlight : (dx < p.tiers[0].half / 3 ? snow.light : snow.mid);
                if (band == 3 || !s.At(x, y + 1))
                    c = snow.mid;
                // Rows are visited downwards, so if snow also lies on the pixel below, its own
                // turn paints over the shade set here.
                img.Set(x, y, c);
                // Snow sits on top, so the pixel under it is in its shade.
                if (s.At(x, y + 1) && !s.Edge(x, y + 1) && band == 2)
                    img.Set(x, y + 1, snow.dark);
            }
    }
}

void DrawFallingSnow(Image& img, const Shape& where, int frame, int frames, const SnowLayer& layer,
                     std::uint32_t seed) {
    static constexpr int kSway[5] = {0, 1, 1, 0, -1};
    for (int col = 0; col * layer.columnWidth < img.width + layer.columnWidth; ++col) {
        // Seeded by column and not by frame, so each frame finds the same offsets and only the
        // fall and the sway move a flake.
        Rng rng(seed * 7919u + static_cast<std::uint32_t>(col) * 104729u + 17u);
        const int ox = col * layer.columnWidth + rng.Range(0, layer.columnWidth - 1);
        const int oy = rng.Range(0, layer.period - 1);
        const int swayPhase = rng.Range(0, 4);
        // Over the loop the index runs through all five sway steps from a phase of the column's
        // own. frame must lie in 0..frames - 1.
        const int sway = kSway[(frame * 5 / frames + swayPhase) % 5];
        // Starting one period above the image keeps the top supplied while the fall is within one
        // period. With speed 2, 24 frames and period 48, the last frame has moved 46 rows, and the
        // next step puts each flake where the one below it began. period must be positive or the
        // loop would not advance.
        for (int y0 = oy - layer.period; y0 < img.height + layer.period; y0 += layer.period) {
            const int y = y0 + frame * layer.speed;
            const int x = ox + sway;
            auto put = [&](int px, int py, std::uint8_t c) {
                if (where.At(px, py))
                    img.Set(px, py, c);
            };
            put(x, y, layer.color);
            if (layer.size >= 2) {
                put(x - 1, y, layer.edge);
                put(x + 1, y, layer.edge);
                put(x, y - 1, layer.edge);
                put(x, y + 1, layer.edge);
            }
        }
    }
}

} // namespace skinmaker

namespace skinmaker {

void DrawBauble(Image& img, int x, int y, int r, const std::vector<std::uint8_t>& ramp,
                std::uint8_t cap, const Shape* where) {
    auto put = [&](int px, int py, std::uint8_t c) {
        if (!where || where->At(px, py))
            img.Set(px, py, c);
    };
    // A separate disc lets Edge find the rim of the bauble alone, whatever is already painted
    // around it.
    Shape disc(img.width, img.height);
    FillCircle(disc, x, y, r);
    for (int dy = -r - 1; dy <= r + 1; ++dy)
        for (int dx = -r - 1; dx <= r + 1; ++dx) {
            const int px = x + dx, py = y + dy;
            if (!disc.At(px, py))
                continue;
            // dx + dy grows towards the lower right. With r = 4, sums above 3 turn dark, sums
            // below -2 light, and the rest stay mid.
            std::uint8_t c = ramp[2];
            if (disc.Edge(px, py))
                c = ramp[0];
            else if (dx + dy > r / 2 + 1)
                c = ramp[1];
            else if (dx + dy < -r / 2)
                c = ramp[3];
            put(px, py, c);
        }
    if (r >= 2) {
        put(x - r / 2, y - r / 2, ramp[4]);
        put(x, y - r - 1, cap);
    }
}

// Walks outwards from cx to the first empty pixel on each side, so pixels beyond a gap do not
// count, and the result is -1 when cx itself is empty. A run from 10 to 17 around cx 14 gives
// min(4, 3) = 3.
int RowHalf(const Shape& s, int cx, int y) {
    if (!s.At(cx, y))
        return -1;
    int l = cx, r = cx;
    while (s.At(l - 1, y))
        --l;
    while (s.At(r + 1, y))
        ++r;
    return std::min(cx - l, r - cx);
}

} // namespace skinmaker

namespace skinmaker {

void DrawPresent(Image& img, Shape& cover, int x0, int y0, int x1, int y1, const Tones& paper,
                 const Tones& ribbon) {
    // A fifth of the height but at least 3 rows: a present 30 rows high gets a lid of 6. The box
    // is inset by one pixel on each side, so the lid overhangs it.
    const int lid = std::max(3, (y1 - y0) / 5);
    const int mid = (x0 + x1) / 2;
    Shape box(img.width, img.height);
    FillRect(box, x0 + 1, y0 + lid, x1 - 1, y1);
    Shape top(img.width, img.height);
    FillRect(top, x0, y0, x1, y0 + lid);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (!box.At(x, y) && !top.At(x, y))
                continue;
            // Where lid and box share a row the lid wins; its paper is one tone lighter than the
            // box.
            const bool onLid = top.At(x, y);
            const int u = (x - x0) * 16 / std::max(1, x1 - x0);
            std::uint8_t c = u < 5 ? paper.light : u < 12 ? paper.mid : paper.dark;
            if (onLid)
                c = u < 5 ? paper.highlight : u < 12 ? paper.light : paper.mid;
            else if (y == y0 + lid + 1)
                c = paper.shadow; // under the lid
            // Ribbons: one down the middle, one round the box.
            const int ry = y0 + lid + (y1 - y0 - lid) / 2;
            if (std::abs(x - mid) <= 1 || (!onLid && std::abs(y - ry) <= 1))
                c = (x < mid || (!onLid && y < ry && std::abs(x - mid) > 1)) ? ribbon.light
                                                                             : ribbon.mid;
            // A dark line on each side of the upright ribbon lifts it off the paper; it breaks
            // where the other ribbon crosses.
            if (std::abs(x - mid) == 2 && !onLid && std::abs(y - ry) > 1)
                c = ribbon.dark;
            img.Set(x, y, c);
        }
    PaintEdge(img, box, paper.outline);
    // Outlined after the box, so the lid's lower edge lies over the box's upper one.
    PaintEdge(img, top, paper.outline);
    cover.Union(box);
    cover.Union(top);
    // The bow: two loops and a knot.
    Shape bow(img.width, img.height);
    // Centres are in half pixels: 2 * (mid - 3) + 1 is the middle of pixel mid - 3. The bow rises
    // above y0, so the present needs free rows over its lid.
    FillEllipse(bow, 2 * (mid - 3) + 1, 2 * (y0 - 2) + 1, 8, 5);
    FillEllipse(bow, 2 * (mid + 3) + 1, 2 * (y0 - 2) + 1, 8, 5);
    for (int y = y0 - 6; y <= y0; ++y)
        for (int x = mid - 8; x <= mid + 8; ++x)
            if (bow.At(x, y))
                img.Set(x, y, x < mid ? ribbon.light : ribbon.mid);
    PaintEdge(img, bow, ribbon.outline);
    img.Set(mid, y0 - 2, ribbon.highlight);
    img.Set(mid - 4, y0 - 3, ribbon.dark);
    img.Set(mid + 4, y0 - 3, ribbon.shadow);
    cover.Union(bow);
}

} // namespace skinmaker
