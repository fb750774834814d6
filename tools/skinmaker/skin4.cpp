// Skin 4: a plump blue spruce in a silver bucket with four rows of swagged bulbs chasing
// along their wires, fast (50 ms a frame): the light runs one bulb a frame.
#include "skin.h"
#include "tree_parts.h"

namespace skinmaker {

// Computes the wires and bulb positions once from a slope and a parabola, then animates by
// changing the brightness of bulbs that stay put. Wires go into the still picture, while bulbs are
// kept in `strand` and drawn over them in each frame. The order number runs on from one row to the
// next, so the chase treats the four rows as one long string. The star's pulse is counted over 20
// frames.
SkinArt DrawSkin4(const SkinDesc& desc) {
    Palette pal(Rgb{255, 0, 255}, {desc.outside});
    pal.Set(desc.outside, Rgb{255, 0, 255});

    const Tones spruce = MakeTones(pal, {10, 30, 40}, {18, 50, 60}, {28, 76, 82}, {42, 104, 100},
                                   {70, 136, 120}, {132, 184, 160});
    const Tones gold = MakeTones(pal, {130, 40, 20}, {180, 70, 24}, {220, 110, 30}, {246, 160, 44},
                                 {255, 210, 90}, {255, 246, 200});
    const Tones tin = MakeTones(pal, {40, 46, 58}, {78, 88, 104}, {110, 122, 140}, {150, 162, 178},
                                {196, 206, 218}, {240, 246, 252});
    const Tones bark = MakeTones(pal, {44, 24, 12}, {66, 38, 20}, {88, 52, 28}, {116, 72, 38},
                                 {146, 96, 54}, {170, 120, 70});
    const std::uint8_t wire = pal.Add(16, 24, 20);
    const std::vector<std::vector<std::uint8_t>> bulbs = {
        MakeRamp(pal,
                 {{80, 14, 18}, {150, 28, 32}, {230, 50, 50}, {255, 120, 100}, {255, 232, 220}}),
        MakeRamp(pal,
                 {{100, 76, 12}, {180, 140, 28}, {250, 206, 56}, {255, 238, 130}, {255, 255, 236}}),
        MakeRamp(pal,
                 {{20, 70, 30}, {40, 140, 60}, {70, 220, 90}, {160, 255, 170}, {236, 255, 236}}),
        MakeRamp(pal,
                 {{24, 36, 100}, {46, 76, 170}, {80, 130, 245}, {156, 196, 255}, {236, 244, 255}}),
    };

    const int w = desc.width, h = desc.height;
    Image base(w, h, static_cast<std::uint8_t>(desc.outside));
    FirParams fir;
    fir.cx = 75;
    fir.tiers = {{78, 160, 72}, {52, 128, 56}, {28, 94, 40}, {14, 60, 24}};
    fir.tipPeriod = 12;
    fir.tipDepth = 5;
    fir.stepRows = 9;
    fir.stepAmp = 3;
    fir.curve = 6;
    fir.droop = 3;
    fir.seed = 44;

    Shape trunk(w, h);
    FillRect(trunk, 68, 158, 82, 176);
    ShadeCylinder(base, trunk, bark);
    const Shape tree = DrawFir(base, fir, spruce);

    // Silver bucket with two bands.
    Shape bucket(w, h);
    FillPolygon(bucket,
                {{2 * 50, 2 * 172}, {2 * 100, 2 * 172}, {2 * 94, 2 * 200}, {2 * 56, 2 * 200}});
    ShadeCylinder(base, bucket, tin);
    // The lip is wider than the bucket and overlaps its top rows, so it must be painted after it.
    Shape lip(w, h);
    FillRect(lip, 47, 168, 102, 174);
    ShadeCylinder(base, lip, tin);
    // Edge pixels are skipped so that the bands do not break the bucket's outline.
    for (int y : {182, 194})
        for (int x = 0; x < w; ++x)
            if (bucket.At(x, y) && !bucket.Edge(x, y))
                base.Set(x, y, x < 66 ? tin.mid : tin.dark);

    // Four rows of swags across the tree: a gentle slope with a sag in the middle.
    struct Bulb {
        int x, y, order, color;
    };
    std::vector<Bulb> strand;
    // Per row: y at the left, y at the right, sag, width of one swag.
    const int swags[4][4] = {
        {38, 40, 9, 38}, {76, 72, 12, 52}, {114, 108, 14, 62}, {146, 146, 12, 74}};
    int order = 0;
    for (int si = 0; si < 4; ++si) {
        const int yl = swags[si][0], yr = swags[si][1], sag = swags[si][2];
        Shape line(w, h);
        // Far enough left that the first usable column in a row gets a bulb at once.
        int lastX = -100;
        int prevX = -1, prevY = -1;
        for (int x = 0; x < w; ++x) {
            const int yLine = yl + (yr - yl) * x / w;
            const int period = swags[si][3];
            // Position within the swag, 0 to period - 1. The second modulo is needed because the
            // left part of the picture gives negative values. The middle column w / 2 lands on
            // period / 2, the lowest point of a swag.
            const int u = ((x - w / 2 + period / 2) % period + period) % period;
            // The parabola is 0 at the ends of a swag and `sag` in its middle; taking off sag / 2
            // centres it on the sloping line. In the first row (sag 9, period 38) the wire runs
            // from 4 above the line at u = 0 to 5 below it at u = 19.
            const int y = yLine + sag * 4 * u * (period - u) / (period * period) - sag / 2;
            bool inside = true;
            for (int d = -3; d <= 3 && inside; ++d)
                inside = tree.At(x + d, y) && tree.At(x, y + d);
            // Forgetting the previous point stops the wire from being drawn straight across a gap
            // between branches.
            if (!inside) {
                prevX = -1;
                continue;
            }
            // Joins neighbouring columns, since a steep part can drop more than one pixel per
            // column.
            if (prevX >= 0)
                Line(line, prevX, prevY, x, y);
            prevX = x;
            prevY = y;
            // Bulbs sit at least 7 columns apart and one pixel below the wire. lastX survives
            // gaps, so the spacing holds across them too.
            if (x - lastX >= 7) {
                strand.push_back({x, y + 1, order, order % 4});
                ++order;
                lastX = x;
            }
        }
        Paint(base, line, wire);
    }

    // Star on top.
    DrawStar(base, 2 * 75 + 1, 2 * 9 + 1, 22, 9, 5, 0, 4096, gold);

    SkinArt art;
    for (int f = 0; f < desc.frames; ++f) {
        Image img = base;
        for (const Bulb& b : strand) {
            // Every fourth bulb lit, the pattern running one bulb forward a frame.
            const int phase = ((b.order - f) % 4 + 4) % 4;
            // Full at phase 0, an afterglow one frame later, then dim for two. Bulb 5 has levels
            // 1, 3, 2, 1 in frames 0 to 3. As colour is also order % 4, the brightest bulbs of a
            // frame share one colour.
            const int level = phase == 0 ? 3 : phase == 3 ? 2 : 1;
            DrawBulb(img, b.x, b.y, 2, level, bulbs[static_cast<std::size_t>(b.color)], &tree);
        }
        // The star breathes once a second.
        const int pulse = f < 10 ? f : 20 - f;
        // pulse climbs to 10 and falls again: the cross has arms of 1 in frames 4 to 7 and 13 to
        // 16, and arms of 2 in frames 8 to 12.
        if (pulse >= 4) {
            const int r = pulse >= 8 ? 2 : 1;
            for (int d = -r; d <= r; ++d) {
                img.Set(75 + d, 9, gold.highlight);
                img.Set(75, 9 + d, gold.highlight);
            }
        }
        art.frames.push_back(std::move(img));
    }
    art.table = pal.Table();
    return art;
}

} // namespace skinmaker
