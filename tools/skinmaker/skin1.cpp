// Skin 1: a small classic fir in a red pot, twinkling coloured lights, a gold star.
#include "skin.h"
#include "tree_parts.h"

namespace skinmaker {

// Paints one still picture of trunk, tree, pot and star, then copies it for each frame and redraws
// just the lights and the glint on the star. Later shapes cover earlier ones, so the drawing order
// matters, and the lights are placed last because their spots are tested against the finished
// picture. Moving parts have to stay on pixels already painted, since OutlineOf throws when frames
// cover different pixels.
SkinArt DrawSkin1(const SkinDesc& desc) {
    Palette pal(Rgb{255, 0, 255}, {desc.outside, desc.background});
    pal.Set(desc.outside, Rgb{255, 0, 255});
    pal.Set(desc.background, Rgb{12, 40, 24});

    const Tones green = MakeTones(pal, {10, 38, 24}, {18, 62, 36}, {28, 92, 48}, {44, 124, 58},
                                  {82, 160, 70}, {150, 206, 104});
    const Tones gold = MakeTones(pal, {122, 66, 10}, {170, 100, 16}, {204, 136, 24}, {238, 184, 40},
                                 {255, 224, 96}, {255, 252, 208});
    const Tones bark = MakeTones(pal, {44, 24, 12}, {66, 38, 20}, {88, 52, 28}, {116, 72, 38},
                                 {146, 96, 54}, {170, 120, 70});
    const Tones pot = MakeTones(pal, {72, 10, 18}, {110, 18, 28}, {146, 26, 36}, {188, 40, 44},
                                {222, 82, 70}, {246, 150, 124});
    const std::vector<std::vector<std::uint8_t>> bulbs = {
        MakeRamp(pal,
                 {{96, 16, 20}, {170, 30, 34}, {232, 54, 52}, {255, 120, 104}, {255, 236, 226}}),
        MakeRamp(pal,
                 {{110, 82, 14}, {196, 150, 30}, {250, 206, 58}, {255, 238, 130}, {255, 255, 236}}),
        MakeRamp(pal,
                 {{22, 40, 104}, {44, 82, 176}, {74, 136, 240}, {150, 196, 255}, {236, 246, 255}}),
        MakeRamp(pal,
                 {{90, 20, 78}, {160, 40, 140}, {222, 80, 196}, {250, 156, 232}, {255, 236, 252}}),
    };

    const int w = desc.width, h = desc.height;
    Image base(w, h, static_cast<std::uint8_t>(desc.outside));

    FirParams fir;
    fir.cx = 44;
    fir.tiers = {{64, 122, 42}, {46, 98, 35}, {29, 74, 27}, {15, 50, 18}};
    fir.tipPeriod = 8;
    fir.tipDepth = 4;
    fir.stepRows = 7;
    fir.stepAmp = 3;
    fir.seed = 11;

    // Trunk and pot first: the lowest branches hang over the trunk.
    Shape trunk(w, h);
    FillRect(trunk, 39, 120, 49, 136);
    ShadeCylinder(base, trunk, bark);
    const Shape tree = DrawFir(base, fir, green);

    // Corners are in half pixels, hence the factor 2. The rim is painted after the body because it
    // is wider (26 to 62) and overlaps its top row.
    Shape potBody(w, h);
    FillPolygon(potBody,
                {{2 * 29, 2 * 141}, {2 * 60, 2 * 141}, {2 * 56, 2 * 161}, {2 * 33, 2 * 161}});
    ShadeCylinder(base, potBody, pot);
    Shape rim(w, h);
    FillRect(rim, 26, 134, 62, 141);
    ShadeCylinder(base, rim, pot);
    // A gold band round the rim.
    for (int x = 27; x <= 61; ++x)
        if (base.Get(x, 137) != pot.outline)
            base.Set(x, 137, (x < 36) ? gold.light : (x < 50 ? gold.mid : gold.dark));

    // Star on top.
    DrawStar(base, 2 * 44 + 1, 2 * 10 + 1, 20, 8, 5, 0, 4096, gold);

    // Where the lights hang: spread over the branches, away from the outline.
    struct Light {
        int x, y, color, phase;
    };
    std::vector<Light> lights;
    Rng rng(2024);
    // The cap on tries ends the search even when 26 lights do not fit; the skin then has fewer.
    for (int tries = 0; tries < 4000 && lights.size() < 26; ++tries) {
        const int x = rng.Range(4, w - 5), y = rng.Range(22, 124);
        bool ok = true;
        // The whole 5x5 square round the spot must be tree and free of outline tone, leaving room
        // for a bulb.
        for (int dy = -2; dy <= 2 && ok; ++dy)
            for (int dx = -2; dx <= 2 && ok; ++dx)
                ok = tree.At(x + dx, y + dy) && base.Get(x + dx, y + dy) != green.outline;
        // Distance is |dx| + |dy|: lights 5 across and 5 down from each other (10) are too close,
        // 5 and 6 (11) pass.
        for (const Light& l : lights)
            if (std::abs(l.x - x) + std::abs(l.y - y) < 11)
                ok = false;
        // Steps of 5 modulo 8 give phases 0, 5, 2, 7, 4, 1, 6, 3, so eight lights in a row twinkle
        // at different times.
        if (ok)
            lights.push_back({x, y, static_cast<int>(lights.size() % bulbs.size()),
                              static_cast<int>((lights.size() * 5) % 8)});
    }

    SkinArt art;
    for (int f = 0; f < desc.frames; ++f) {
        Image img = base;
        for (const Light& l : lights)
            DrawBulb(img, l.x, l.y, 1, Twinkle(f, desc.frames, l.phase),
                     bulbs[static_cast<std::size_t>(l.color)], &tree);
        // The star: a glint runs round the tips, then its heart flares.
        if (f < 5) {
            // Even entries are the tips, so frames 0 to 4 read 0, 2, 4, 6 and 8. The radii are
            // smaller than the drawn star's 20 and 8, which keeps the glint inside it.
            const auto tips = StarCorners(2 * 44 + 1, 2 * 10 + 1, 14, 6, 5, 0, 4096);
            const auto& tip = tips[static_cast<std::size_t>(f * 2)];
            img.Set(tip.first / 2, tip.second / 2, gold.highlight);
        } else {
            // The flare is a cross with arms of 1, 2, then 1 pixel in frames 5, 6 and 7.
            const int r = f == 6 ? 2 : 1;
            for (int d = -r; d <= r; ++d) {
                img.Set(44 + d, 10, gold.highlight);
                img.Set(44, 10 + d, gold.highlight);
            }
        }
        art.frames.push_back(std::move(img));
    }
    art.table = pal.Table();
    return art;
}

} // namespace skinmaker
