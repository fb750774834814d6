// Skin 7: the grand tree. Tall, in a wooden tub, hung with gold bead swags, glass
// baubles and warm lights; a big star sends out rays of light. Slow (400 ms a frame):
// lights swell and fade, one bauble at a time catches a glint, light runs up the rays.
#include <algorithm>

#include "skin.h"
#include "tree_parts.h"

namespace skinmaker {

// Paints the tree, tub, swags and baubles once into base, then starts each frame from it and adds
// the rays, the star, the lights and one glint. The tree mask returned by DrawFir guides the rest:
// beads, baubles and lights are placed only where it leaves enough room round them. Baubles are
// placed before lights, since lights keep their distance from both. Within a frame the rays come
// before the star, which covers their inner ends.
SkinArt DrawSkin7(const SkinDesc& desc) {
    Palette pal(Rgb{255, 0, 255}, {desc.outside, desc.background});
    pal.Set(desc.outside, Rgb{255, 0, 255});
    pal.Set(desc.background, Rgb{10, 30, 24});

    const Tones green = MakeTones(pal, {6, 26, 22}, {10, 44, 34}, {16, 66, 46}, {26, 92, 58},
                                  {50, 124, 70}, {104, 168, 98});
    const Tones gold = MakeTones(pal, {118, 62, 10}, {166, 98, 16}, {206, 138, 26}, {238, 186, 44},
                                 {255, 226, 104}, {255, 252, 216});
    const Tones wood = MakeTones(pal, {50, 26, 14}, {82, 46, 24}, {112, 66, 34}, {142, 88, 46},
                                 {176, 118, 66}, {204, 150, 92});
    const std::uint8_t hoop = pal.Add(46, 48, 56);
    const std::uint8_t hoopHi = pal.Add(120, 124, 136);
    // Indexed by the tone worked out for each ray pixel, 0 to 3, so it needs four steps from dark
    // to bright.
    const std::vector<std::uint8_t> rays =
        MakeRamp(pal, {{200, 140, 40}, {236, 190, 80}, {255, 230, 140}, {255, 250, 220}});
    // Baubles take these ramps in turn. The glint also uses the last, pale grey one by its number,
    // glass[3], so keep it in fourth place.
    const std::vector<std::vector<std::uint8_t>> glass = {
        MakeRamp(pal,
                 {{70, 8, 18}, {136, 18, 32}, {200, 34, 48}, {240, 100, 104}, {255, 228, 228}}),
        MakeRamp(pal,
                 {{90, 56, 6}, {172, 112, 18}, {228, 170, 38}, {255, 220, 110}, {255, 252, 228}}),
        MakeRamp(pal,
                 {{14, 24, 70}, {26, 48, 130}, {48, 86, 196}, {120, 160, 240}, {232, 240, 255}}),
        MakeRamp(
            pal,
            {{60, 70, 80}, {120, 132, 146}, {176, 188, 200}, {220, 228, 236}, {255, 255, 255}}),
    };
    const std::vector<std::uint8_t> warm = MakeRamp(
        pal, {{110, 60, 20}, {190, 120, 40}, {250, 186, 70}, {255, 226, 150}, {255, 250, 230}});

    const int w = desc.width, h = desc.height, cx = 108;
    Image base(w, h, static_cast<std::uint8_t>(desc.outside));

    FirParams fir;
    fir.cx = cx;
    // Lowest tier first. Each tier starts above the end of the one over it, so no gap shows
    // between them.
    fir.tiers = {{150, 242, 104}, {120, 214, 90}, {92, 184, 74},
                 {68, 152, 58},   {48, 118, 42},  {34, 84, 27}};
    fir.tipPeriod = 12;
    fir.tipDepth = 5;
    fir.stepRows = 9;
    fir.stepAmp = 3;
    fir.curve = 3;
    fir.seed = 77;

    Shape trunk(w, h);
    // Both ends are hidden by later paint: the lowest tier reaches row 242 and the tub starts at
    // row 248.
    FillRect(trunk, 98, 238, 118, 252);
    ShadeCylinder(base, trunk, wood);
    const Shape tree = DrawFir(base, fir, green);

    // The tub: staves and two iron hoops, slightly wider at the top.
    Shape tub(w, h);
    // Corners are in doubled coordinates: 70 to 146 at the top, 78 to 138 at the bottom, both
    // centred on cx.
    FillPolygon(tub,
                {{2 * 70, 2 * 248}, {2 * 146, 2 * 248}, {2 * 138, 2 * 281}, {2 * 78, 2 * 281}});
    ShadeCylinder(base, tub, wood);
    for (int y = 249; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Skipping the edge keeps the outline of the tub unbroken by staves and hoops.
            if (!tub.At(x, y) || tub.Edge(x, y))
                continue;
            // A dark joint every 11 columns: 72, 83, 94 and so on. The hoops are set afterwards,
            // so they run over the joints.
            if ((x - 72) % 11 == 0)
                base.Set(x, y, wood.shadow);
            if (y == 254 || y == 255 || y == 273 || y == 274)
                base.Set(x, y, (y == 254 || y == 273) && x < 100 ? hoopHi : hoop);
        }

    // Gold bead swags hanging in scallops, one row per tier.
    const int swags[5][3] = {
        {70, 7, 36}, {104, 9, 46}, {138, 10, 56}, {172, 12, 64}, {206, 12, 76}};
    for (const auto& sw : swags) {
        for (int x = 0; x < w; ++x) {
            const int period = sw[2];
            // Position within a scallop, 0 to period - 1. Adding period before the last % keeps it
            // from going negative left of the tree, and the half period puts the middle of a
            // scallop at cx.
            const int u = ((x - cx + period / 2) % period + period) % period;
            // A parabola that is 0 at the ends of a scallop and sw[1] in the middle. For the first
            // row, u = 0 gives 70 + 0 - 3 = 67 and u = 18 gives 70 + 7 - 3 = 74.
            const int y = sw[0] + sw[1] * 4 * u * (period - u) / (period * period) - sw[1] / 2;
            bool inside = true;
            // Beads need three pixels of tree on all four sides, so the swags stop short of the
            // branch tips.
            for (int d = -3; d <= 3 && inside; ++d)
                inside = tree.At(x + d, y) && tree.At(x, y + d);
            if (!inside)
                continue;
            // A bead is three columns wide and two rows high, bright on its left and darker below.
            const int bead = x % 3;
            base.Set(x, y, bead == 0 ? gold.highlight : bead == 1 ? gold.light : gold.dark);
            base.Set(x, y + 1, bead == 0 ? gold.mid : gold.shadow);
        }
    }

    // Baubles and lights, spread out over the branches.
    struct Spot {
        int x, y, kind, phase;
    };
    std::vector<Spot> baubles, lights;
    Rng rng(7777);
    // True when the whole square of side 2 * r + 1 round the point lies on the tree.
    auto roomy = [&](int x, int y, int r) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (!tree.At(x + dx, y + dy))
                    return false;
        return true;
    };
    // Random search with a try limit, so 24 is the most there can be. The sum of the x and y
    // distances between two baubles is at least 30.
    for (int tries = 0; tries < 8000 && baubles.size() < 24; ++tries) {
        const int x = rng.Range(8, w - 9), y = rng.Range(60, 232);
        bool ok = roomy(x, y, 7);
        for (const Spot& b : baubles)
            if (std::abs(b.x - x) + std::abs(b.y - y) < 30)
                ok = false;
        if (ok)
            baubles.push_back({x, y, static_cast<int>(baubles.size() % glass.size()), 0});
    }
    for (int tries = 0; tries < 8000 && lights.size() < 40; ++tries) {
        const int x = rng.Range(8, w - 9), y = rng.Range(44, 236);
        bool ok = roomy(x, y, 3);
        // Lights stay at least 12 from a bauble and 16 from each other, measured the same way.
        for (const Spot& b : baubles)
            if (std::abs(b.x - x) + std::abs(b.y - y) < 12)
                ok = false;
        for (const Spot& l : lights)
            if (std::abs(l.x - x) + std::abs(l.y - y) < 16)
                ok = false;
        if (ok)
            lights.push_back({x, y, 0, static_cast<int>(lights.size() * 5 % 16)});
    }
    for (const Spot& b : baubles) {
        // Radius 4 above row 120 and 5 from there down. The glint in the frame loop works it out
        // again, so keep the two formulas alike.
        const int r = 4 + b.y / 120;
        DrawBauble(base, b.x, b.y, r, glass[static_cast<std::size_t>(b.kind)], gold.light, &tree);
    }

    // The star and its rays: four long, four short, all part of the outline.
    const int sy = 24;
    struct RayPixel {
        int x, y, dist;
    };
    std::vector<RayPixel> rayPixels;
    for (int k = 0; k < 8; ++k) {
        const int len = k % 2 == 0 ? 24 : 18;
        // A full turn is 256, so k * 32 is an eighth. k = 0 points straight up and k = 2 to the
        // right; the minus is there because y grows downwards.
        const int ex = cx + len * Sin256(k * 32) / 4096, ey = sy - len * Cos256(k * 32) / 4096;
        for (const auto& [x, y] : LinePoints(cx, sy, ex, ey)) {
            // The larger of the two offsets counts the steps along a ray, for straight and slanted
            // rays alike.
            const int d = std::max(std::abs(x - cx), std::abs(y - sy));
            rayPixels.push_back({x, y, d});
            if (k % 2 == 0 && d < 16) // the long rays are two pixels wide near the star
                rayPixels.push_back(
                    {x + (k == 0 || k == 4 ? 1 : 0), y + (k == 2 || k == 6 ? 1 : 0), d});
        }
    }
    // Full-width rays would poke out of the screen at the top: keep them on it.
    rayPixels.erase(std::remove_if(rayPixels.begin(), rayPixels.end(),
                                   [&](const RayPixel& p) { return !base.Inside(p.x, p.y); }),
                    rayPixels.end());

    SkinArt art;
    for (int f = 0; f < desc.frames; ++f) {
        Image img = base;
        for (const RayPixel& p : rayPixels) {
            // Light travels out along the rays, four pixels a frame.
            const int wave = ((p.dist - f * 4) % 16 + 16) % 16;
            const int tone = wave < 3 ? 3 : wave < 7 ? 2 : wave < 11 ? 1 : 0;
            // Within six pixels of the centre the ray stays at its brightest, whatever the wave
            // does.
            img.Set(p.x, p.y, rays[static_cast<std::size_t>(p.dist < 6 ? 3 : tone)]);
        }
        DrawStar(img, 2 * cx + 1, 2 * sy + 1, 34, 14, 5, 0, 4096, gold);
        for (const Spot& l : lights)
            DrawBulb(img, l.x, l.y, 1, Twinkle(f, desc.frames, l.phase), warm, &tree);
        // One bauble a frame catches the light.
        const Spot& b =
            baubles[static_cast<std::size_t>((f * 5) % static_cast<int>(baubles.size()))];
        const int r = 4 + b.y / 120;
        // The glint sits up and to the left of the bauble's centre, by 2 pixels for either radius.
        const int gx = b.x - r / 2, gy = b.y - r / 2;
        img.Set(gx, gy, gold.highlight);
        for (int d = 1; d <= 2; ++d)
            for (const auto& [dx, dy] :
                 std::vector<std::pair<int, int>>{{d, 0}, {-d, 0}, {0, d}, {0, -d}})
                if (tree.At(gx + dx, gy + dy))
                    img.Set(gx + dx, gy + dy, d == 1 ? glass[3][4] : glass[3][3]);
        art.frames.push_back(std::move(img));
    }
    art.table = pal.Table();
    return art;
}

} // namespace skinmaker
