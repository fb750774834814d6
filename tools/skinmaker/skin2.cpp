// Skin 2: a snow-laden fir at night on a drift, warm lights, flakes drifting down.
// A slow skin (200 ms a frame): the snow moves a few pixels a frame.
#include "skin.h"
#include "tree_parts.h"

namespace skinmaker {

// Builds the night scene once, then gives each frame a copy with glowing lights and three layers
// of falling snow on top. Two masks link the steps: `tree` limits where lights may hang, and `all`
// collects the painted pixels and is handed to the snow, because the frames must share one
// outline. `all` can therefore be gathered only after the drift and the star are in place.
SkinArt DrawSkin2(const SkinDesc& desc) {
    Palette pal(Rgb{255, 0, 255}, {desc.outside, desc.background});
    pal.Set(desc.outside, Rgb{40, 46, 60});
    pal.Set(desc.background, Rgb{24, 28, 40});

    const Tones green = MakeTones(pal, {8, 30, 34}, {14, 50, 50}, {22, 74, 66}, {34, 100, 80},
                                  {58, 130, 96}, {110, 170, 130});
    const Tones snow = MakeTones(pal, {70, 96, 140}, {120, 146, 190}, {150, 178, 220},
                                 {196, 216, 240}, {232, 242, 255}, {255, 255, 255});
    const Tones gold = MakeTones(pal, {122, 66, 10}, {170, 100, 16}, {204, 136, 24}, {238, 184, 40},
                                 {255, 224, 96}, {255, 252, 208});
    const Tones bark = MakeTones(pal, {40, 22, 14}, {60, 34, 20}, {80, 48, 28}, {104, 64, 36},
                                 {130, 86, 50}, {150, 104, 64});
    const std::vector<std::uint8_t> amber = MakeRamp(
        pal, {{120, 60, 20}, {190, 110, 30}, {250, 170, 50}, {255, 214, 120}, {255, 248, 220}});

    const int w = desc.width, h = desc.height;
    Image base(w, h, static_cast<std::uint8_t>(desc.outside));

    FirParams fir;
    fir.cx = 75;
    fir.tiers = {{92, 166, 63}, {70, 138, 52}, {48, 110, 41}, {29, 82, 30}, {13, 55, 19}};
    fir.tipPeriod = 10;
    fir.tipDepth = 4;
    fir.stepRows = 8;
    fir.stepAmp = 3;
    fir.seed = 22;

    Shape trunk(w, h);
    FillRect(trunk, 68, 164, 82, 186);
    ShadeCylinder(base, trunk, bark);
    Shape tree = DrawFir(base, fir, green);
    // Takes the same FirParams as DrawFir, so the snow follows the branches just painted; change
    // the parameters before both calls, not between them.
    AddSnowOnFir(base, fir, snow, 60);

    // The drift the tree stands in.
    Shape drift(w, h);
    FillEllipse(drift, 2 * 75, 2 * 202, 2 * 62, 2 * 24);
    FillEllipse(drift, 2 * 30, 2 * 200, 2 * 28, 2 * 11);
    FillEllipse(drift, 2 * 121, 2 * 200, 2 * 27, 2 * 12);
    // Works column by column: `top` is the highest drift row in the column, or -1 where the drift
    // does not reach, and such columns are left alone.
    for (int x = 0; x < w; ++x) {
        int top = -1;
        for (int y = 0; y < h && top < 0; ++y)
            if (drift.At(x, y))
                top = y;
        if (top < 0)
            continue;
        // Fills down to the bottom of the picture, not just within the ellipses, so the drift has
        // no gaps beneath and buries the foot of the trunk.
        for (int y = top; y < h; ++y) {
            const int d = y - top;
            // Shade falls with depth: 4 for the top two rows, 3 for the next three, a dithered mix
            // of 3 and 2 for four more, then 2. The side adjustments below keep it within 2 to 4,
            // so it is a valid index into `tone`.
            int shade = d < 2 ? 4 : d < 5 ? 3 : (d < 9 && Dither(x, y, 8)) ? 3 : 2;
            if (x > 100 && shade > 2)
                --shade;
            if (x < 40 && d > 2 && shade < 3 && Dither(x, y, 6))
                ++shade;
            const std::uint8_t tone[5] = {snow.shadow, snow.dark, snow.mid, snow.light,
                                          snow.highlight};
            base.Set(x, y, tone[shade]);
        }
    }
    // Has to follow the fill, which would otherwise paint over the edge.
    PaintEdge(base, drift, snow.outline);
    // Keep the top edge of the drift soft: the outline only where it meets the desktop.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (drift.Edge(x, y) && (tree.At(x, y) || trunk.At(x, y)) && drift.At(x, y + 1))
                base.Set(x, y, snow.mid);

    DrawStar(base, 2 * 75 + 1, 2 * 9 + 1, 20, 9, 5, 0, 4096, gold);
    Shape all = tree;
    all.Union(drift);
    all.Union(trunk);
    // Picks up what the three masks lack: the star, and drift columns filled below the ellipses.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (base.Get(x, y) != desc.outside)
                all.Set(x, y);

    // A few warm lights under the snow.
    struct Light {
        int x, y, phase;
    };
    std::vector<Light> lights;
    Rng rng(77);
    for (int tries = 0; tries < 5000 && lights.size() < 16; ++tries) {
        const int x = rng.Range(6, w - 7), y = rng.Range(26, 160);
        bool ok = true;
        for (int dy = -2; dy <= 2 && ok; ++dy)
            for (int dx = -2; dx <= 2 && ok; ++dx)
                ok = tree.At(x + dx, y + dy) && base.Get(x + dx, y + dy) != green.outline;
        // Wider spacing than a plain scatter needs: 9 across and 8 down (17) is refused, 9 and 9
        // (18) is accepted.
        for (const Light& l : lights)
            if (std::abs(l.x - x) + std::abs(l.y - y) < 18)
                ok = false;
        if (ok)
            lights.push_back({x, y, static_cast<int>(lights.size() % 5)});
    }

    const std::vector<SnowLayer> layers = {
        {2, 20, 13, 1, snow.light, snow.light},
        {3, 30, 23, 1, snow.highlight, snow.highlight},
        {4, 40, 31, 2, snow.highlight, snow.mid},
    };
    SkinArt art;
    for (int f = 0; f < desc.frames; ++f) {
        Image img = base;
        for (const Light& l : lights) {
            // Each light is dimmer for two frames in five. With phase 3 it reads entries 3, 4, 0,
            // 1, 2, so it dims in frames 3 and 4. The cycle meets itself at the loop's end when
            // the frame count is a multiple of five.
            static constexpr int kGlow[5] = {3, 2, 2, 3, 3};
            DrawBulb(img, l.x, l.y, 1, kGlow[(f + l.phase) % 5], amber, &tree);
        }
        // Snow comes last so that flakes pass in front of the lights and the star.
        for (std::size_t i = 0; i < layers.size(); ++i)
            DrawFallingSnow(img, all, f, desc.frames, layers[i],
                            200 + static_cast<std::uint32_t>(i));
        art.frames.push_back(std::move(img));
    }
    art.table = pal.Table();
    return art;
}

} // namespace skinmaker
