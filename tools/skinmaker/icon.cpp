/*
 * Draws the program's fir as an icon, at 16, 24, 32 and 48 pixels from hand-set layouts and at 256
 * pixels with the full fir drawing. DrawIcon makes a fresh palette and an indexed image, lets
 * DrawSmallTree or DrawLargeTree paint into it, and has ToRgba turn indices into colours. Painting
 * runs from back to front: trunk, branches, lights, star. Tones and ramps are palette indices, so
 * painter and converter must share one IconColors.
 */
#include "icon.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tree_parts.h"

namespace skinmaker {

namespace {

constexpr int kClear = 0; // the index of see-through pixels

// The colours of skin 1, so the icon is the tree the program first shows.
struct IconColors {
    Palette pal{Rgb{255, 0, 255}, {kClear}};
    Tones green{}, gold{}, bark{};
    std::vector<Ramp> bulbs;

    IconColors() {
        green = MakeTones(pal, {10, 38, 24}, {18, 62, 36}, {28, 92, 48}, {44, 124, 58},
                          {82, 160, 70}, {150, 206, 104});
        gold = MakeTones(pal, {122, 66, 10}, {170, 100, 16}, {204, 136, 24}, {238, 184, 40},
                         {255, 224, 96}, {255, 252, 208});
        bark = MakeTones(pal, {44, 24, 12}, {66, 38, 20}, {88, 52, 28}, {116, 72, 38},
                         {146, 96, 54}, {170, 120, 70});
        // Light::color indexes this list, so its order decides which light is red, blue, yellow or
        // pink, and the layouts use 0 to 3.
        bulbs = {
            MakeRamp(
                pal,
                {{96, 16, 20}, {170, 30, 34}, {232, 54, 52}, {255, 120, 104}, {255, 236, 226}}),
            MakeRamp(
                pal,
                {{22, 40, 104}, {44, 82, 176}, {74, 136, 240}, {150, 196, 255}, {236, 246, 255}}),
            MakeRamp(
                pal,
                {{110, 82, 14}, {196, 150, 30}, {250, 206, 58}, {255, 238, 130}, {255, 255, 236}}),
            MakeRamp(
                pal,
                {{90, 20, 78}, {160, 40, 140}, {222, 80, 196}, {250, 156, 232}, {255, 236, 252}}),
        };
    }
};

// One layer of branches of a small fir: a trapezoid, its bottom edge hanging in tips.
struct Layer {
    int top, bottom, topHalf, bottomHalf;
};

struct Light {
    int x, y, color;
};

// A fir drawn pixel by pixel for one of the small sizes.
struct SmallTree {
    int cx = 0;
    std::vector<Layer> layers; // lowest first: each covers the top of the one below
    // The trunk spans trunkHalf pixels on both sides of cx, so a half of 1 makes it 3 wide;
    // trunkBottom is the last row drawn.
    int trunkTop = 0, trunkBottom = 0, trunkHalf = 0;
    int tipPeriod = 4;
    int tipDepth = 0; // rows the branch tips hang below a layer's bottom
    int shadowRows = 0;
    // The star: a pixel map (d m l h: the gold tones, dark to highlight), or a faceted
    // polygon (centre row, outer and inner radius, in half pixels).
    std::vector<std::string> starMap;
    // Top left corner of the star map. LayoutFor picks starX so that the map's middle column falls
    // on cx: 5 + 2 = 7 at size 16.
    int starX = 0, starY = 0;
    int starCy2 = 0, starOuter2 = 0, starInner2 = 0;
    std::vector<Light> lights;
    int lightLevel = 0; // 0: a single pixel; 1..3: a sparkle of DrawBulb's levels
};

SmallTree LayoutFor(int size) {
    SmallTree t;
    switch (size) {
    case 16:
        t.cx = 7;
        // Each entry is top row, bottom row, half width at the top, half width at the bottom.
        // Neighbours share a row or more where they meet, so no gap opens between the layers.
        t.layers = {{10, 13, 2, 7}, {6, 10, 1, 5}, {3, 6, 0, 3}};
        t.trunkTop = 14;
        t.trunkBottom = 15;
        t.trunkHalf = 1;
        t.starMap = {"..l..", "mlhmd", ".lmd.", ".m.d."};
        t.starX = 5;
        t.lights = {{6, 8, 0}, {9, 12, 1}, {4, 12, 2}};
        break;
    case 24:
        t.cx = 11;
        t.layers = {{14, 19, 3, 10}, {9, 14, 2, 8}, {5, 9, 0, 5}};
        t.trunkTop = 20;
        t.trunkBottom = 23;
        t.trunkHalf = 1;
        t.starMap = {"...l...", "..lhm..", "mllhmmd", ".llmmd.", "..lmd..", ".lm.md.", ".m...d."};
        t.starX = 8;
        t.lights = {{10, 10, 0}, {13, 13, 1}, {7, 15, 2}, {14, 18, 3}, {9, 18, 0}};
        break;
    case 32:
        t.cx = 15;
        t.layers = {{20, 26, 5, 14}, {13, 20, 3, 11}, {7, 13, 0, 7}};
        t.trunkTop = 26;
        t.trunkBottom = 31;
        t.trunkHalf = 2;
        t.tipDepth = 1;
        t.shadowRows = 1;
        t.starCy2 = 14;
        t.starOuter2 = 13;
        t.starInner2 = 7;
        t.lights = {{13, 12, 0}, {18, 16, 1}, {11, 19, 2}, {20, 23, 3}, {8, 25, 1}, {15, 24, 0}};
        break;
    case 48:
        t.cx = 23;
        t.layers = {{30, 40, 8, 22}, {20, 31, 5, 17}, {11, 21, 0, 12}};
        t.trunkTop = 40;
        t.trunkBottom = 47;
        t.trunkHalf = 3;
        t.tipPeriod = 6;
        t.tipDepth = 2;
        t.shadowRows = 2;
        t.starCy2 = 18;
        t.starOuter2 = 16;
        t.starInner2 = 8;
        t.lights = {{21, 16, 0}, {26, 19, 2}, {18, 25, 1}, {29, 28, 3},
                    {23, 29, 2}, {14, 36, 3}, {32, 37, 0}, {22, 38, 1}};
        t.lightLevel = 1;
        break;
    // A size added to IconSizes needs a case here, or DrawIcon throws for it; 256 does not come
    // this way.
    default:
        throw std::invalid_argument("icon: no small layout for " + std::to_string(size));
    }
    return t;
}

Shape LayerShape(int size, const SmallTree& t, const Layer& l) {
    Shape s(size, size);
    // Keeps the division below valid for a layer of a single row.
    const int rows = std::max(1, l.bottom - l.top);
    const int halfPeriod = std::max(1, t.tipPeriod / 2);
    for (int y = l.top; y <= l.bottom + t.tipDepth; ++y) {
        // Interpolates the half width from top to bottom: layer {6, 10, 1, 5} has half 3 at row 8.
        // Rows below the bottom, where the tips hang, keep the bottom width.
        const int half =
            l.topHalf +
            DivRound((l.bottomHalf - l.topHalf) * (std::min(y, l.bottom) - l.top), rows);
        for (int dx = -half; dx <= half; ++dx) {
            // Tips hang at odd multiples of half a period from the axis, notches between.
            const int phase = (std::abs(dx) + halfPeriod) % t.tipPeriod;
            // A triangle wave gives how far the edge hangs at this column. With period 6 and depth
            // 2, dx = 0 has phase 3 and hangs 2 rows, dx = 1 hangs 1, and dx = 3 has phase 0 and
            // hangs none.
            const int tip = t.tipDepth * (halfPeriod - std::abs(phase - halfPeriod)) / halfPeriod;
            if (y <= l.bottom + tip)
                s.Set(t.cx + dx, y);
        }
    }
    return s;
}

void PaintStarMap(Image& img, const SmallTree& t, const Tones& gold) {
    // A letter's position here is its place in `tones`, so the two must stay in the same order.
    // Other characters, such as the dots, leave the picture untouched.
    static constexpr std::string_view kKeys = "dmlh";
    const std::uint8_t tones[] = {gold.dark, gold.mid, gold.light, gold.highlight};
    for (std::size_t row = 0; row < t.starMap.size(); ++row)
        for (std::size_t col = 0; col < t.starMap[row].size(); ++col) {
            const std::size_t k = kKeys.find(t.starMap[row][col]);
            if (k != std::string_view::npos)
                img.Set(t.starX + static_cast<int>(col), t.starY + static_cast<int>(row), tones[k]);
        }
}

void DrawSmallTree(Image& img, const IconColors& c, const SmallTree& t) {
    const int size = img.width;
    const Tones& g = c.green;

    Shape trunk(size, size);
    FillRect(trunk, t.cx - t.trunkHalf, t.trunkTop, t.cx + t.trunkHalf, t.trunkBottom);
    for (int y = t.trunkTop; y <= t.trunkBottom; ++y)
        for (int x = t.cx - t.trunkHalf; x <= t.cx + t.trunkHalf; ++x) {
            // The trunk is lit from the left: light left of the axis, mid on it, dark to the
            // right.
            const int u = x - t.cx;
            img.Set(x, y, u < 0 ? c.bark.light : u == 0 ? c.bark.mid : c.bark.dark);
        }
    PaintEdge(img, trunk, c.bark.outline);

    // Gathers the layers painted so far. It limits where shade may fall, and in the end it is the
    // whole tree, which the lights are given.
    Shape cover(size, size);
    for (const Layer& l : t.layers) {
        const Shape s = LayerShape(size, t, l);
        // This layer's shade on the one below, just under its tips.
        for (int x = 0; x < size; ++x) {
            // Finds the layer's lowest pixel in this column, or -1 if it has none there.
            int bottom = -1;
            for (int y = size - 1; y >= 0 && bottom < 0; --y)
                if (s.At(x, y))
                    bottom = y;
            // Shade falls only on layers already in `cover`, so it cannot spill onto the trunk or
            // the background, and it spares their outline. The current layer joins `cover` last
            // and does not shade itself.
            for (int k = 1; bottom >= 0 && k <= t.shadowRows; ++k)
                if (cover.At(x, bottom + k) && img.Get(x, bottom + k) != g.outline)
                    img.Set(x, bottom + k, g.shadow);
        }
        for (int y = 0; y < size; ++y) {
            // Counts outwards while both sides are inside the shape, giving the row's half width
            // around the axis.
            int half = 0;
            while (s.At(t.cx - half - 1, y) && s.At(t.cx + half + 1, y))
                ++half;
            for (int x = 0; x < size; ++x) {
                if (!s.At(x, y))
                    continue;
                // Places the pixel across the row from -16 (left edge) to 16 (right edge). With
                // half 10, dx = -6 gives -9 and a light tone, dx = 3 gives 4 and mid, dx = 4 gives
                // 6 and dark. The max guards the one-pixel tip of the tree against division by
                // zero.
                const int u = std::clamp((x - t.cx) * 16 / std::max(1, half), -16, 16);
                std::uint8_t tone = u < -8 ? g.light : u > 4 ? g.dark : g.mid;
                if (u < -8 && s.Edge(x - 1, y) && y < l.bottom)
                    tone = g.highlight;
                img.Set(x, y, tone);
            }
        }
        // The outline goes on after the tones, which would otherwise paint over it.
        PaintEdge(img, s, g.outline);
        cover.Union(s);
    }

    for (const Light& l : t.lights) {
        const Ramp& ramp = c.bulbs[static_cast<std::size_t>(l.color)];
        // At the smallest sizes a light is one pixel in the middle tone of its ramp; DrawBulb
        // handles the larger levels.
        if (t.lightLevel == 0)
            img.Set(l.x, l.y, ramp[2]);
        else
            DrawBulb(img, l.x, l.y, 1, t.lightLevel, ramp, &cover);
    }

    // The star comes last so that it covers the treetop. The polygon is placed in half pixels, so
    // 2 * cx + 1 is the centre of column cx: 31 for column 15.
    if (!t.starMap.empty())
        PaintStarMap(img, t, c.gold);
    else
        DrawStar(img, 2 * t.cx + 1, t.starCy2, t.starOuter2, t.starInner2, 5, 0, 4096, c.gold);
}

// The 256-pixel picture is the skins' fir at full detail.
void DrawLargeTree(Image& img, const IconColors& c) {
    const int size = img.width;
    FirParams fir;
    fir.cx = 127;
    fir.tiers = {{150, 208, 106}, {106, 166, 86}, {66, 124, 64}, {32, 82, 42}};
    fir.tipPeriod = 14;
    fir.tipDepth = 7;
    fir.stepRows = 11;
    fir.stepAmp = 5;
    fir.droop = 2;
    fir.shadowRows = 5;
    fir.seed = 256;

    Shape trunk(size, size);
    // Columns 114 to 140 centre the trunk on 127, the fir's axis. It is drawn before the fir,
    // whose branches then cover its top.
    FillRect(trunk, 114, 200, 140, 246);
    ShadeCylinder(img, trunk, c.bark);
    const Shape tree = DrawFir(img, fir, c.green);

    // Baubles first, then small lights between them, all clear of the outline.
    std::vector<Light> placed;
    // Draws random spots and keeps those that pass both tests. The limit on tries ends the search
    // on a crowded tree, so fewer than `count` may come back.
    auto place = [&](Rng& rng, std::size_t count, int clearance, int spacing) {
        std::vector<Light> got;
        for (int tries = 0; tries < 20000 && got.size() < count; ++tries) {
            // x is drawn before y. Swapping them would change which spots the same seed yields.
            const int x = rng.Range(8, size - 9), y = rng.Range(48, 212);
            bool ok = true;
            // The whole square around the spot must be tree and free of outline: 17 by 17 pixels
            // for a clearance of 8.
            for (int dy = -clearance; dy <= clearance && ok; ++dy)
                for (int dx = -clearance; dx <= clearance && ok; ++dx)
                    ok = tree.At(x + dx, y + dy) && img.Get(x + dx, y + dy) != c.green.outline;
            // Distance is counted as columns plus rows, so `spacing` describes a diamond around a
            // spot, not a circle.
            for (const Light& l : placed)
                if (std::abs(l.x - x) + std::abs(l.y - y) < spacing)
                    ok = false;
            if (ok) {
                // Colours rotate with the number placed so far, and the rotation carries on from
                // baubles to lights.
                got.push_back({x, y, static_cast<int>(placed.size() % c.bulbs.size())});
                placed.push_back(got.back());
            }
        }
        return got;
    };
    // A fixed seed keeps the decoration repeatable. Both calls draw from this one generator, so
    // changing the baubles also moves the lights.
    Rng rng(1225);
    // `place` returns its full list before the first bauble is painted, so its outline test sees
    // the bare tree here; the second call sees the tree with baubles on it.
    for (const Light& l : place(rng, 14, 8, 44))
        DrawBauble(img, l.x, l.y, 6, c.bulbs[static_cast<std::size_t>(l.color)], c.gold.mid, &tree);
    for (const Light& l : place(rng, 22, 3, 22))
        DrawBulb(img, l.x, l.y, 1, 3, c.bulbs[static_cast<std::size_t>(l.color)], &tree);

    // Centred on column 127 and row 24, with an outer radius of 46 half pixels, or 23 pixels.
    DrawStar(img, 2 * 127 + 1, 2 * 24 + 1, 46, 21, 5, 0, 4096, c.gold);
}

RgbaImage ToRgba(const Image& img, const Palette& pal) {
    RgbaImage out;
    out.width = img.width;
    out.height = img.height;
    out.px.resize(img.px.size());
    // Pixels with index kClear keep the default value from resize; the rest become fully opaque,
    // so edges carry no partial alpha.
    for (std::size_t i = 0; i < img.px.size(); ++i) {
        if (img.px[i] == kClear)
            continue;
        const Rgb c = pal.Table()[img.px[i]];
        out.px[i] = Rgba{c.r, c.g, c.b, 255};
    }
    return out;
}

} // namespace

const std::vector<int>& IconSizes() {
    static const std::vector<int> sizes = {16, 24, 32, 48, 256};
    return sizes;
}

// Sizes other than 256 need a layout, and LayoutFor throws for one it does not know.
RgbaImage DrawIcon(int size) {
    IconColors colors;
    Image img(size, size, kClear);
    if (size == 256)
        DrawLargeTree(img, colors);
    else
        DrawSmallTree(img, colors, LayoutFor(size));
    return ToRgba(img, colors.pal);
}

} // namespace skinmaker
