// Skin 8: a snow globe. Inside the glass a little fir on a snowy hill under a night
// sky, lights chasing round it, its star sparkling and glitter swirling; the globe
// sits on a turned wooden base with a gold collar. Fast (50 ms a frame).
#include <algorithm>

#include "skin.h"
#include "tree_parts.h"

namespace skinmaker {

// Builds the still globe in layers: sky, hill, tree, glass rim, reflections, plinth, collar. Each
// frame then adds the chasing bulbs, the star's sparkle and the glitter. Masks keep the layers in
// place: globe bounds sky and snow, inside is the globe without its glass ring, and water is
// inside without the collar and plinth. The bulb chain and the glitter are worked out once, and a
// frame's look follows from its number and their stored order or phase.
SkinArt DrawSkin8(const SkinDesc& desc) {
    Palette pal(Rgb{255, 0, 255}, {desc.outside});
    pal.Set(desc.outside, Rgb{255, 0, 255});

    const std::vector<std::uint8_t> sky =
        MakeRamp(pal, {{14, 20, 52}, {20, 30, 70}, {28, 42, 90}, {38, 58, 112}, {52, 78, 136}});
    const Tones green = MakeTones(pal, {8, 30, 26}, {14, 50, 38}, {22, 76, 50}, {34, 104, 60},
                                  {62, 138, 72}, {124, 186, 106});
    const Tones snow = MakeTones(pal, {70, 96, 140}, {112, 138, 186}, {150, 176, 218},
                                 {196, 214, 240}, {232, 242, 255}, {255, 255, 255});
    const Tones gold = MakeTones(pal, {118, 62, 10}, {166, 98, 16}, {206, 138, 26}, {238, 186, 44},
                                 {255, 226, 104}, {255, 252, 216});
    const Tones wood = MakeTones(pal, {40, 16, 12}, {66, 26, 18}, {94, 38, 26}, {124, 54, 34},
                                 {156, 76, 46}, {186, 104, 66});
    const Tones bark = MakeTones(pal, {44, 24, 12}, {66, 38, 20}, {88, 52, 28}, {116, 72, 38},
                                 {146, 96, 54}, {170, 120, 70});
    const std::uint8_t rim = pal.Add(150, 176, 206);
    const std::uint8_t rimDark = pal.Add(76, 96, 130);
    const std::uint8_t shine = pal.Add(200, 220, 246);
    const std::uint8_t starDim = pal.Add(120, 140, 190);
    // One ramp for each value of order % 5, so the list needs five.
    const std::vector<std::vector<std::uint8_t>> bulbs = {
        MakeRamp(pal,
                 {{96, 16, 20}, {170, 30, 34}, {232, 54, 52}, {255, 120, 104}, {255, 236, 226}}),
        MakeRamp(pal,
                 {{110, 82, 14}, {196, 150, 30}, {250, 206, 58}, {255, 238, 130}, {255, 255, 236}}),
        MakeRamp(pal,
                 {{20, 70, 30}, {40, 140, 60}, {70, 220, 90}, {160, 255, 170}, {236, 255, 236}}),
        MakeRamp(pal,
                 {{22, 40, 104}, {44, 82, 176}, {74, 136, 240}, {150, 196, 255}, {236, 246, 255}}),
        MakeRamp(pal,
                 {{90, 20, 78}, {160, 40, 140}, {222, 80, 196}, {250, 156, 232}, {255, 236, 252}}),
    };

    const int w = desc.width, h = desc.height, cx = 160, cy = 106, R = 98;
    Image base(w, h, static_cast<std::uint8_t>(desc.outside));

    Shape globe(w, h);
    FillCircle(globe, cx, cy, R);
    Shape inside(w, h);
    // Three pixels smaller than the globe. The ring between the two masks becomes the glass.
    FillCircle(inside, cx, cy, R - 3);

    // Night sky, lighter towards the horizon, with a few faint stars.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (globe.At(x, y)) {
                // Height as sixteenths of a sky tone, 0 to 64. At the centre row 106 this is 98 *
                // 64 / 138 = 45: tone 2, with 13 as the dither level towards tone 3. From row 146
                // down it stays at 64, the lightest tone.
                const int level = std::clamp((y - (cy - R)) * 4 * 16 / (R + 40), 0, 4 * 16);
                int tone = level / 16 + (Dither(x, y, level % 16) ? 1 : 0);
                // The sky has tones 0 to 4, so the min keeps a dither step from going past the
                // last.
                base.Set(x, y, sky[static_cast<std::size_t>(std::min(tone, 4))]);
            }
    Rng starRng(88);
    for (int i = 0; i < 26; ++i) {
        const int x = starRng.Range(cx - 80, cx + 80), y = starRng.Range(cy - 86, cy - 10);
        // Spots that fall outside the inner circle are dropped, so there are at most 26 stars.
        // Every third i gives a bright one. The hill and tree come later and cover those behind
        // them.
        if (inside.At(x, y))
            base.Set(x, y, i % 3 ? starDim : snow.light);
    }

    // The hill, then the tree on it.
    Shape hill(w, h);
    // Two mounds, in doubled coordinates: the main one crests at row 168 and a smaller one on the
    // left at row 170.
    FillEllipse(hill, 2 * cx, 2 * 214, 2 * 118, 2 * 46);
    FillEllipse(hill, 2 * (cx - 58), 2 * 186, 2 * 44, 2 * 16);
    for (int x = 0; x < w; ++x) {
        int top = -1;
        for (int y = 0; y < h && top < 0; ++y)
            if (hill.At(x, y) && globe.At(x, y))
                top = y;
        if (top < 0)
            continue;
        for (int y = top; y < h; ++y) {
            // Below the crest snow fills the whole globe, even under the ellipses, and only the
            // globe's outline stops it.
            if (!globe.At(x, y))
                continue;
            const int d = y - top;
            int shade = d < 2 ? 4 : d < 5 ? 3 : (d < 9 && Dither(x, y, 8)) ? 3 : 2;
            // The right side of the hill is one tone darker, from the third row down. The bright
            // crest stays, and shade never drops below 2.
            if (x > cx + 30 && shade > 2 && d > 1)
                --shade;
            const std::uint8_t tone[5] = {snow.shadow, snow.dark, snow.mid, snow.light,
                                          snow.highlight};
            base.Set(x, y, tone[shade]);
        }
    }
    FirParams fir;
    fir.cx = cx;
    fir.tiers = {{110, 172, 52}, {88, 146, 42}, {68, 118, 31}, {52, 90, 20}};
    fir.tipPeriod = 8;
    fir.tipDepth = 4;
    fir.stepRows = 7;
    fir.stepAmp = 2;
    fir.seed = 88;
    Shape trunk(w, h);
    // Painted after the hill, so the trunk stands in front of the snow. The lowest tier ends at
    // row 172 and covers its top.
    FillRect(trunk, 154, 170, 166, 184);
    ShadeCylinder(base, trunk, bark);
    const Shape tree = DrawFir(base, fir, green);
    // Takes the same fir settings, so the snow fits the branches, and has to follow DrawFir or the
    // green would cover it.
    AddSnowOnFir(base, fir, snow, 30);
    DrawStar(base, 2 * cx + 1, 2 * 46 + 1, 20, 8, 5, 0, 4096, gold);

    // A garland of bulbs winding down the tree: a zigzag from side to side.
    struct Bulb {
        int x, y, order;
    };
    std::vector<Bulb> chain;
    int order = 0;
    for (int y = 62; y <= 166; y += 2) {
        // Half the width of the tree in this row. Below 6 the row is skipped, which keeps the
        // swing r - 4 at 2 or more.
        const int r = RowHalf(tree, cx, y);
        if (r < 6)
            continue;
        // Four passes down the tree, alternating direction.
        const int pass = (y - 62) * 4 / 106;
        const int t = ((y - 62) * 4 * 16 / 106) % 16; // 0..15 across one pass
        // Odd passes run backwards, so each starts on the side where the last one ended. At y =
        // 88, pass 0 has t = 15 and is fully right; at y = 90, pass 1 has t = 0, which gives 15
        // again.
        const int across = pass % 2 == 0 ? t : 15 - t;
        const int x = cx - (r - 4) + (2 * (r - 4)) * across / 15;
        // Drops points closer than 7 to the last bulb kept. The order goes up only for kept bulbs,
        // so the chase has no gaps.
        if (chain.empty() || std::abs(chain.back().x - x) + std::abs(chain.back().y - y) >= 7)
            chain.push_back({x, y, order++});
    }

    // Glass: a dark rim with a light inner line and reflections on the upper left.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!globe.At(x, y) || inside.At(x, y))
                continue;
            const int dx = x - cx, dy = y - cy;
            // The outermost pixels are dark. The rest of the ring is lighter where dx + dy is
            // negative, that is towards the upper left.
            base.Set(x, y, globe.Edge(x, y) ? rimDark : (dx + dy < 0 ? shine : rim));
        }
    // Angles go clockwise from the top, 256 to a turn, with 192 at the left. This arc climbs from
    // the lower left to just above the middle of the left side.
    for (int a = 150; a < 200; ++a) {
        // An arc of reflected window light.
        const int x = cx + (R - 12) * Sin256(a) / 4096, y = cy - (R - 12) * Cos256(a) / 4096;
        for (int t = 0; t < 3; ++t)
            if (inside.At(x + t, y + t) && (t < 2 || Dither(x, y, 8)))
                base.Set(x + t, y + t, t == 0 ? snow.highlight : shine);
    }
    // A short second streak higher up. It lies 14 pixels in from the rim, well within the inner
    // circle, so it needs no mask test.
    for (int a = 206; a < 214; ++a) {
        const int x = cx + (R - 14) * Sin256(a) / 4096, y = cy - (R - 14) * Cos256(a) / 4096;
        base.Set(x, y, snow.highlight);
        base.Set(x + 1, y + 1, shine);
    }

    // The base: a gold collar over a turned wooden plinth.
    Shape plinth(w, h);
    // Doubled coordinates again: the sides widen from 84..236 at row 208 to 68..252 at row 238,
    // and the rectangle below adds a foot.
    FillPolygon(plinth,
                {{2 * 84, 2 * 208}, {2 * 236, 2 * 208}, {2 * 252, 2 * 238}, {2 * 68, 2 * 238}});
    FillRect(plinth, 64, 234, 256, 239);
    ShadeCylinder(base, plinth, wood);
    for (int x = 0; x < w; ++x)
        for (int y : {224, 225})
            if (plinth.At(x, y) && !plinth.Edge(x, y))
                base.Set(x, y, y == 224 ? (x < 120 ? gold.light : gold.mid) : gold.dark);
    Shape collar(w, h);
    // Hides the bottom of the globe. At row 194 the globe reaches about 43 pixels to either side
    // of its centre and the collar 64. It is painted after the plinth and overlaps its top.
    FillRect(collar, 96, 194, 224, 209);
    ShadeCylinder(base, collar, gold);
    for (int x = 97; x < 224; ++x)
        if (!collar.Edge(x, 201))
            base.Set(x, 201, gold.dark);

    // Where glitter may show: inside the glass, above the collar.
    Shape water = inside;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (collar.At(x, y) || plinth.At(x, y))
                water.Set(x, y, false);

    struct Glitter {
        int x, y, vx, vy, phase, big;
    };
    std::vector<Glitter> glitter;
    Rng rng(808);
    // There is no limit on tries, so water must keep some pixels within the range drawn from, or
    // the loop would not end.
    while (glitter.size() < 90) {
        const int x = rng.Range(cx - R, cx + R), y = rng.Range(cy - R, cy + R - 20);
        if (!water.At(x, y))
            continue;
        // A slow swirl: drifting round the globe's centre, and sinking.
        const int vx = (y < cy ? 1 : -1) * rng.Range(1, 2);
        const int vy = 1 + (x > cx ? 1 : 0);
        glitter.push_back(
            {x, y, vx, vy, rng.Range(0, 9), static_cast<int>(glitter.size() % 4 == 0)});
    }

    SkinArt art;
    for (int f = 0; f < desc.frames; ++f) {
        Image img = base;
        for (const Bulb& b : chain) {
            // The bright spot moves one bulb down the chain each frame: bulb 0 in frame 0, bulb 1
            // in frame 1. Phase 4 is the bulb just passed, which still glows at level 2. The
            // pattern repeats every five frames.
            const int phase = ((b.order - f) % 5 + 5) % 5;
            const int level = phase == 0 ? 3 : phase == 4 ? 2 : 1;
            // Colour and chase both go by five, so the brightest bulbs of a frame share one
            // colour.
            DrawBulb(img, b.x, b.y, 1, level, bulbs[static_cast<std::size_t>(b.order % 5)], &tree);
        }
        // The star's sparkle: long rays in even frames, a cross of short ones in odd.
        const int sx = cx, sy = 46;
        // Even frames give 4 or 6, odd ones 2.
        const int len = f % 2 == 0 ? 4 + (f % 4) : 2;
        for (int d = 1; d <= len; ++d) {
            const std::uint8_t c = d <= 1 ? gold.highlight : d <= 3 ? snow.highlight : snow.light;
            img.Set(sx + d, sy, c);
            img.Set(sx - d, sy, c);
            // The upper ray starts two pixels further out than the side rays, and the lower one is
            // at most two pixels long.
            img.Set(sx, sy - d - 2, c);
            if (d <= 2)
                img.Set(sx, sy + d, c);
        }
        img.Set(sx, sy, snow.highlight);
        // Glitter lives one loop: appears, drifts, fades, and is born again elsewhere.
        for (const Glitter& g : glitter) {
            // The phase staggers the flakes, so they do not all start again together. A flake goes
            // back to its own start point at age 0, and the % makes the last frame lead into the
            // first.
            const int age = (f + g.phase) % desc.frames;
            const int x = g.x + g.vx * age, y = g.y + g.vy * age;
            // A flake that has drifted into the glass or the base is left out for that frame only.
            if (!water.At(x, y))
                continue;
            const bool bright = age >= 2 && age <= 7;
            img.Set(x, y, bright ? snow.highlight : snow.mid);
            // One flake in four is big, and it flares into a small cross at ages 3 and 6.
            if (g.big && bright && age % 3 == 0)
                for (const auto& [dx, dy] :
                     std::vector<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    if (water.At(x + dx, y + dy))
                        img.Set(x + dx, y + dy, snow.light);
        }
        art.frames.push_back(std::move(img));
    }
    art.table = pal.Table();
    return art;
}

} // namespace skinmaker
