// Skin 5: the long one (50 frames of 70 ms). The tree turns: a gold tinsel spiral and
// a red bead chain wind round it, baubles swing past, the star spins in its glow and
// snow falls in front.
#include <algorithm>

#include "skin.h"
#include "tree_parts.h"

namespace skinmaker {

// Fakes a turning tree on a flat, unchanging one: decorations have a height and an angle, and
// `around` turns these into a column and a depth using the tree's width at that row. Adding the
// frame's `turn` to the angles moves spirals, baubles and star together, one revolution per loop.
// Tree, pot and halo are painted once and fix the outline. Within a frame the order is spirals,
// baubles, star, snow, from back to front.
SkinArt DrawSkin5(const SkinDesc& desc) {
    Palette pal(Rgb{255, 0, 255}, {desc.outside, desc.background});
    pal.Set(desc.outside, Rgb{255, 0, 255});
    pal.Set(desc.background, Rgb{16, 40, 26});

    const Tones green = MakeTones(pal, {8, 32, 22}, {14, 54, 32}, {22, 80, 42}, {34, 108, 52},
                                  {64, 142, 62}, {124, 188, 96});
    const Tones gold = MakeTones(pal, {122, 66, 10}, {170, 100, 16}, {210, 140, 26}, {240, 188, 44},
                                 {255, 226, 104}, {255, 252, 214});
    const Tones glow = MakeTones(pal, {150, 96, 30}, {196, 132, 44}, {226, 170, 70},
                                 {246, 206, 110}, {255, 232, 160}, {255, 248, 214});
    const Tones cream = MakeTones(pal, {90, 60, 44}, {150, 118, 94}, {190, 160, 130},
                                  {220, 198, 170}, {240, 226, 204}, {255, 250, 240});
    const Tones bark = MakeTones(pal, {44, 24, 12}, {66, 38, 20}, {88, 52, 28}, {116, 72, 38},
                                 {146, 96, 54}, {170, 120, 70});
    const std::uint8_t potBand = pal.Add(176, 30, 40);
    const std::uint8_t potBandDark = pal.Add(120, 18, 30);
    // Dark to bright, because the spiral code uses its shade from 0 to 3 as the index.
    const std::vector<std::uint8_t> tinsel = {gold.dark, gold.mid, gold.light, gold.highlight};
    const std::vector<std::uint8_t> beads =
        MakeRamp(pal, {{90, 10, 20}, {170, 24, 36}, {230, 60, 60}, {255, 170, 160}});
    const std::vector<std::vector<std::uint8_t>> glass = {
        MakeRamp(pal,
                 {{70, 10, 20}, {140, 20, 36}, {204, 40, 52}, {244, 110, 110}, {255, 230, 230}}),
        MakeRamp(pal,
                 {{16, 28, 80}, {30, 56, 150}, {56, 100, 220}, {130, 170, 250}, {235, 242, 255}}),
        MakeRamp(pal,
                 {{80, 50, 6}, {170, 110, 20}, {230, 170, 40}, {255, 220, 110}, {255, 252, 226}}),
        MakeRamp(pal,
                 {{50, 16, 70}, {100, 36, 140}, {150, 70, 200}, {200, 140, 240}, {246, 230, 255}}),
        MakeRamp(
            pal,
            {{70, 80, 90}, {130, 142, 156}, {180, 192, 204}, {222, 230, 238}, {255, 255, 255}}),
    };
    const std::uint8_t flake = pal.Add(250, 252, 255);
    const std::uint8_t flakeDim = pal.Add(200, 214, 232);

    const int w = desc.width, h = desc.height, cx = 95;
    Image base(w, h, static_cast<std::uint8_t>(desc.outside));

    // The glow behind the star: part of the outline, so the star may turn inside it.
    Shape halo(w, h);
    DrawGlow(base, halo, cx, 22, 20, glow.highlight, glow.light, glow.mid);
    // Breaks up the halo's rim with two mixed tones. This comes before the tree is drawn, since
    // the crown overlaps the lower part of the halo.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (halo.Edge(x, y))
                base.Set(x, y, Dither(x, y, 8) ? glow.mid : glow.dark);

    FirParams fir;
    fir.cx = cx;
    fir.tiers = {{100, 190, 86}, {74, 158, 70}, {50, 124, 52}, {30, 88, 34}};
    fir.tipPeriod = 10;
    fir.tipDepth = 4;
    fir.stepRows = 8;
    fir.stepAmp = 3;
    fir.seed = 55;
    Shape trunk(w, h);
    FillRect(trunk, 87, 188, 103, 204);
    ShadeCylinder(base, trunk, bark);
    const Shape tree = DrawFir(base, fir, green);

    Shape pot(w, h);
    FillPolygon(pot,
                {{2 * 66, 2 * 200}, {2 * 124, 2 * 200}, {2 * 116, 2 * 225}, {2 * 74, 2 * 225}});
    ShadeCylinder(base, pot, cream);
    for (int y = 206; y <= 210; ++y)
        for (int x = 0; x < w; ++x)
            if (pot.At(x, y) && !pot.Edge(x, y))
                base.Set(x, y, (y == 210 || x > 104) ? potBandDark : potBand);

    // Taken before any frame is drawn, so it holds exactly the pixels of the still picture; the
    // falling snow is given this mask.
    Shape all(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (base.Get(x, y) != desc.outside)
                all.Set(x, y);

    // Room for decorations: a little inside the branches' outline.
    std::vector<int> radius(static_cast<std::size_t>(h), -1);
    for (int y = 0; y < h; ++y) {
        // Decorations keep 5 pixels in from the side: a half width of 30 leaves 25. Rows with 6 or
        // less get -1, meaning no room.
        const int r = RowHalf(tree, cx, y);
        radius[static_cast<std::size_t>(y)] = r > 6 ? r - 5 : -1;
    }
    // A full turn is 256 steps and the sine is scaled by 4096. Angle 0 faces the viewer (x = cx,
    // depth 4096), 64 is the right-hand side (depth 0) and 128 the back. Returns false, leaving x
    // and depth untouched, in rows without room. Callers pass angles beyond 255, so the sine and
    // cosine must accept them.
    auto around = [&](int y, int angle, int& x, int& depth) {
        const int r = radius[static_cast<std::size_t>(std::clamp(y, 0, h - 1))];
        if (r < 0)
            return false;
        x = cx + r * Sin256(angle) / 4096;
        depth = Cos256(angle);
        return true;
    };

    struct Ornament {
        int y, angle, color;
    };
    std::vector<Ornament> ornaments;
    Rng rng(5005);
    // Nothing keeps baubles apart, so they can overlap and are sorted by depth before drawing. The
    // 5 must match the number of ramps in `glass`.
    for (int i = 0; i < 22; ++i)
        ornaments.push_back({rng.Range(56, 182), rng.Range(0, 255), i % 5});

    const std::vector<SnowLayer> snow = {{1, 50, 17, 1, flakeDim, flakeDim},
                                         {2, 100, 29, 2, flake, flakeDim}};

    SkinArt art;
    for (int f = 0; f < desc.frames; ++f) {
        Image img = base;
        // With 50 frames, frame 1 gives 5, frame 25 gives 128 and frame 49 gives 251; the next
        // step would be 256, the same angle as 0, so the loop closes smoothly.
        const int turn = DivRound(f * 256, desc.frames); // one revolution per loop

        // Spirals: three turns from the crown down, only the front half visible.
        auto spiral = [&](int offset, bool isTinsel) {
            int px = -1, py = -1;
            for (int u = 0; u <= 3 * 256; ++u) {
                // Runs from row 40 at u = 0 to row 186 at u = 768.
                const int y = 40 + u * 146 / (3 * 256);
                int x = 0, depth = 0;
                if (!around(y, u + offset + turn, x, depth) || depth <= 0) {
                    // Behind the tree the trail is cut. Otherwise a line would cross the front
                    // from where the spiral leaves on the right to where it returns on the left.
                    px = -1;
                    continue;
                }
                const auto seg = px >= 0 ? LinePoints(px, py, x, y) : LinePoints(x, y, x, y);
                for (const auto& [sx, sy] : seg) {
                    if (isTinsel) {
                        // u / 3 lets three steps share a sparkle, and the frame number makes it
                        // change from frame to frame.
                        const int sparkle = static_cast<int>(Hash(u / 3, f, 9) % 4);
                        // Brighter near the front, darker towards the sides: a sparkle of 2
                        // becomes 3 or 1. The limits keep the index within the four tones.
                        const int shade =
                            depth > 2600 ? std::min(3, sparkle + 1) : std::max(0, sparkle - 1);
                        img.Set(sx, sy, tinsel[static_cast<std::size_t>(shade)]);
                        // A second, darker row thickens the tinsel. It needs its own test because
                        // the radius was measured for the row above.
                        if (tree.At(sx, sy + 1))
                            img.Set(sx, sy + 1,
                                    tinsel[static_cast<std::size_t>(std::max(0, shade - 1))]);
                    } else if (u % 5 < 3) {
                        // In five steps three make a bead, with its highlight in the middle one,
                        // and two leave a gap.
                        img.Set(sx, sy, beads[u % 5 == 1 ? 3 : depth > 2000 ? 2 : 1]);
                    }
                }
                px = x;
                py = y;
            }
        };
        spiral(0, true);
        spiral(128, false);

        // Baubles, back to front.
        std::vector<std::pair<int, std::size_t>> order;
        // Ascending depth puts the nearest bauble last, on top. The index in the pair settles
        // ties, so the order is the same on each run.
        for (std::size_t i = 0; i < ornaments.size(); ++i)
            order.emplace_back(Cos256(ornaments[i].angle + turn), i);
        std::sort(order.begin(), order.end());
        for (const auto& [depth, i] : order) {
            // Drops baubles at the back and those so far round the side that they would show
            // edge-on.
            if (depth < 600)
                continue;
            const Ornament& o = ornaments[i];
            int x = 0, d = 0;
            if (!around(o.y, o.angle + turn, x, d))
                continue;
            // Baubles grow as they swing forward: radius 2 up to depth 1800, 3 up to 3200, then 4.
            const int r = depth > 3200 ? 4 : depth > 1800 ? 3 : 2;
            DrawBauble(img, x, o.y, r, glass[static_cast<std::size_t>(o.color)], gold.light, &tree);
        }

        // The star turns once a loop; never quite edge-on, so it never vanishes.
        int spin = Cos256(turn);
        // Small values are pushed out to 1400 with their sign kept, so the star flips from 1400 to
        // -1400 instead of narrowing to a line.
        if (spin >= 0 && spin < 1400)
            spin = 1400;
        if (spin < 0 && spin > -1400)
            spin = -1400;
        // The radius of 30 is in half pixels, so the star reaches 15 pixels and stays within the
        // halo's 20 while it turns.
        DrawStar(img, 2 * cx + 1, 2 * 22 + 1, 30, 12, 5, 0, spin, gold);

        for (std::size_t i = 0; i < snow.size(); ++i)
            DrawFallingSnow(img, all, f, desc.frames, snow[i], 500 + static_cast<std::uint32_t>(i));
        art.frames.push_back(std::move(img));
    }
    art.table = pal.Table();
    return art;
}

} // namespace skinmaker
