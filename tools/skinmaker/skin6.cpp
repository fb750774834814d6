// Skin 6: the wide one, a little winter scene: a tree with twinkling lights on a long
// snowdrift, presents stacked round it and a snowman; snow falls over all of it.
#include <algorithm>

#include "skin.h"
#include "tree_parts.h"

namespace skinmaker {

// Paints one still scene from back to front, then starts each frame from it and adds only what
// changes: bulb brightness, a flash on the star and falling snow. Most objects exist both as
// painted pixels and as a Shape mask. The masks gather in all, which decides where the drift gets
// an outline and is then handed to the snow. Later paint covers earlier paint, so the order of the
// blocks sets what stands in front. The palette table is read last, when the colours have all been
// added.
SkinArt DrawSkin6(const SkinDesc& desc) {
    Palette pal(Rgb{255, 0, 255}, {desc.outside, desc.background});
    pal.Set(desc.outside, Rgb{52, 60, 76});
    pal.Set(desc.background, Rgb{30, 34, 44});

    const Tones green = MakeTones(pal, {8, 34, 26}, {14, 56, 38}, {22, 84, 50}, {36, 112, 60},
                                  {66, 146, 70}, {128, 190, 104});
    const Tones snow = MakeTones(pal, {70, 96, 140}, {120, 146, 190}, {156, 182, 222},
                                 {200, 218, 242}, {234, 243, 255}, {255, 255, 255});
    const Tones gold = MakeTones(pal, {122, 66, 10}, {170, 100, 16}, {204, 136, 24}, {238, 184, 40},
                                 {255, 224, 96}, {255, 252, 208});
    const Tones red = MakeTones(pal, {70, 10, 20}, {110, 18, 30}, {150, 28, 40}, {196, 42, 50},
                                {230, 86, 80}, {250, 160, 150});
    const Tones blue = MakeTones(pal, {16, 24, 70}, {26, 40, 110}, {36, 60, 150}, {52, 90, 190},
                                 {90, 136, 226}, {160, 196, 250});
    const Tones purple = MakeTones(pal, {40, 14, 56}, {64, 24, 90}, {90, 38, 126}, {122, 58, 162},
                                   {160, 96, 200}, {210, 160, 236});
    const Tones mint = MakeTones(pal, {14, 56, 50}, {24, 90, 76}, {36, 124, 100}, {60, 164, 126},
                                 {110, 204, 160}, {190, 240, 210});
    const Tones bark = MakeTones(pal, {44, 24, 12}, {66, 38, 20}, {88, 52, 28}, {116, 72, 38},
                                 {146, 96, 54}, {170, 120, 70});
    const std::uint8_t coal = pal.Add(24, 24, 30);
    const std::uint8_t coalHi = pal.Add(90, 94, 110);
    const std::uint8_t carrot = pal.Add(240, 120, 30);
    const std::uint8_t carrotDark = pal.Add(180, 70, 20);
    // Light.color indexes this list, so its length must match the % 4 used where the lights are
    // placed. Each ramp runs from dark to nearly white.
    const std::vector<std::vector<std::uint8_t>> bulbs = {
        MakeRamp(pal,
                 {{96, 16, 20}, {170, 30, 34}, {232, 54, 52}, {255, 120, 104}, {255, 236, 226}}),
        MakeRamp(pal,
                 {{110, 82, 14}, {196, 150, 30}, {250, 206, 58}, {255, 238, 130}, {255, 255, 236}}),
        MakeRamp(pal,
                 {{22, 40, 104}, {44, 82, 176}, {74, 136, 240}, {150, 196, 255}, {236, 246, 255}}),
        MakeRamp(pal,
                 {{20, 70, 30}, {40, 140, 60}, {70, 220, 90}, {160, 255, 170}, {236, 255, 236}}),
    };

    const int w = desc.width, h = desc.height;
    Image base(w, h, static_cast<std::uint8_t>(desc.outside));
    Shape all(w, h);

    // The tree, left of centre.
    FirParams fir;
    fir.cx = 118;
    // Tiers are listed from the lowest up, and neighbours overlap: the first covers 84 to 176, the
    // next 60 to 144.
    fir.tiers = {{84, 176, 74}, {60, 144, 60}, {38, 110, 46}, {22, 76, 31}, {12, 46, 18}};
    fir.tipPeriod = 10;
    fir.tipDepth = 4;
    fir.stepRows = 8;
    fir.stepAmp = 3;
    fir.seed = 66;
    Shape trunk(w, h);
    // The trunk starts at row 172, above the end of the lowest tier at 176, and is painted first
    // so that the branches cover its top.
    FillRect(trunk, 110, 172, 126, 192);
    ShadeCylinder(base, trunk, bark);
    const Shape tree = DrawFir(base, fir, green);
    all.Union(tree);
    all.Union(trunk);
    DrawStar(base, 2 * 118 + 1, 2 * 9 + 1, 20, 8, 5, 0, 4096, gold);
    Shape star(w, h);
    // The corners repeat the numbers given to DrawStar, so the mask matches the painted star.
    // Change both together. Coordinates are doubled here, and the + 1 puts the centre in the
    // middle of pixel (118, 9).
    FillPolygon(star, StarCorners(2 * 118 + 1, 2 * 9 + 1, 20, 8, 5, 0, 4096));
    all.Union(star);

    // The long drift everything stands on.
    Shape drift(w, h);
    // Only the mask is made here. Painting waits until the snowman is done, because the snow has
    // to cover his base: the body reaches row 199, while the right-hand mound rises to about row
    // 189.
    FillEllipse(drift, 2 * 171, 2 * 214, 2 * 168, 2 * 24);
    FillEllipse(drift, 2 * 60, 2 * 206, 2 * 54, 2 * 14);
    FillEllipse(drift, 2 * 282, 2 * 205, 2 * 56, 2 * 16);

    // Presents: a stack on the left, a pair on the right of the tree.
    DrawPresent(base, all, 20, 158, 58, 194, red, gold);
    // Its bottom row, 157, lies just above row 158, where the red present starts, so the two read
    // as a stack.
    DrawPresent(base, all, 28, 136, 52, 157, mint, red);
    DrawPresent(base, all, 60, 170, 86, 194, blue, snow);
    DrawPresent(base, all, 158, 158, 196, 194, purple, gold);
    DrawPresent(base, all, 198, 174, 222, 196, gold, red);
    DrawPresent(base, all, 226, 182, 244, 198, mint, gold);

    // The snowman on the right, before the drift so the drift buries its base.
    Shape body(w, h);
    FillCircle(body, 282, 176, 23);
    Shape chest(w, h);
    FillCircle(chest, 282, 140, 17);
    Shape head(w, h);
    FillCircle(head, 282, 112, 13);
    // Body, chest, head: each ball is filled and outlined before the next, so the upper one
    // overlaps the lower and its outline parts them.
    for (const Shape* s : {&body, &chest, &head}) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (s->At(x, y)) {
                    // Light comes from the left, and lower rows turn darker. In row 112 the second
                    // term is 2, so x = 271 gives -9 (highlight), x = 282 gives 2 (light) and x =
                    // 292 gives 12 (dark). In row 176 it is 12, so even the middle column is dark.
                    const int v = (x - 282) + (y - 100) / 6;
                    base.Set(x, y,
                             v < -8   ? snow.highlight
                             : v < 4  ? snow.light
                             : v < 12 ? snow.mid
                                      : snow.dark);
                }
        PaintEdge(base, *s, snow.outline);
        all.Union(*s);
    }
    // Arms: two twigs.
    Shape arms(w, h);
    // Each arm is drawn twice, one row apart, to make it two pixels thick. The short side twigs
    // stay single.
    Line(arms, 266, 138, 242, 122);
    Line(arms, 266, 139, 242, 123);
    Line(arms, 250, 127, 246, 118);
    Line(arms, 298, 138, 322, 124);
    Line(arms, 298, 139, 322, 125);
    Line(arms, 314, 129, 319, 120);
    Paint(base, arms, bark.dark);
    all.Union(arms);
    // Hat.
    Shape hat(w, h);
    FillRect(hat, 268, 99, 296, 102);
    FillRect(hat, 273, 80, 291, 99);
    // A two-colour set made by hand: the first three tones are coal and the last three coalHi, so
    // the hat gets one plain sheen.
    ShadeCylinder(base, hat, Tones{coal, coal, coal, coalHi, coalHi, coalHi});
    // The band stops one column short of the crown on both sides (273 and 291), which leaves the
    // hat's edge dark.
    for (int x = 274; x <= 290; ++x)
        base.Set(x, 96, x < 280 ? red.light : red.mid);
    all.Union(hat);
    // Face and buttons.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{277, 108}, {287, 108}}) {
        base.Set(x, y, coal);
        base.Set(x + 1, y, coal);
        base.Set(x, y + 1, coal);
        base.Set(x + 1, y + 1, coal);
        // Replaces the top left pixel of the eye just drawn with a glint, so it has to come after
        // the four coal pixels.
        base.Set(x, y, coalHi);
    }
    for (int i = 0; i < 7; ++i) {
        // The nose is two rows thick and drops one row every three pixels. Only the lower row
        // darkens, from the fifth pixel on, which gives the tip a shaded underside.
        base.Set(282 + i, 113 + i / 3, i < 4 ? carrot : carrotDark);
        base.Set(282 + i, 112 + i / 3, carrot);
    }
    for (int x : {276, 279, 285, 288})
        base.Set(x, x == 276 || x == 288 ? 117 : 118, coal);
    for (int y : {134, 144, 168}) {
        base.Set(282, y, coal);
        base.Set(283, y, coal);
        base.Set(282, y + 1, coal);
        base.Set(283, y + 1, coalHi);
    }
    // A red scarf with a hanging end.
    Shape scarf(w, h);
    // Covers the joint between head and chest, so it is painted after both.
    FillEllipse(scarf, 2 * 282 + 1, 2 * 124 + 1, 28, 8);
    FillRect(scarf, 288, 124, 293, 142);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (scarf.At(x, y))
                base.Set(x, y, ((x + y) / 3) % 2 ? red.mid : red.light);
    PaintEdge(base, scarf, red.outline);
    all.Union(scarf);

    // Now the drift, shaded from its top edge down.
    for (int x = 0; x < w; ++x) {
        int top = -1;
        for (int y = 0; y < h && top < 0; ++y)
            if (drift.At(x, y))
                top = y;
        if (top < 0)
            continue;
        // Snow runs from the crest down to the bottom of the image, past the lower edge of the
        // mask. The first two rows are highlight, the next three light, then four rows dither
        // light into mid, and the rest is mid.
        for (int y = top; y < h; ++y) {
            const int d = y - top;
            const int shade = d < 2 ? 4 : d < 5 ? 3 : (d < 9 && Dither(x, y, 8)) ? 3 : 2;
            const std::uint8_t tone[5] = {snow.shadow, snow.dark, snow.mid, snow.light,
                                          snow.highlight};
            base.Set(x, y, tone[shade]);
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (drift.Edge(x, y) && !all.At(x, y - 1))
                base.Set(x, y, snow.outline);
    all.Union(drift);

    struct Light {
        int x, y, color, phase;
    };
    std::vector<Light> lights;
    Rng rng(606);
    // Picks random spots and keeps those that pass. The try limit ends the search when the tree is
    // too full, so there may be fewer than 30 lights.
    for (int tries = 0; tries < 6000 && lights.size() < 30; ++tries) {
        const int x = rng.Range(50, 190), y = rng.Range(24, 172);
        bool ok = true;
        for (int dy = -2; dy <= 2 && ok; ++dy)
            for (int dx = -2; dx <= 2 && ok; ++dx)
                ok = tree.At(x + dx, y + dy) && base.Get(x + dx, y + dy) != green.outline;
        for (const Light& l : lights)
            if (std::abs(l.x - x) + std::abs(l.y - y) < 13)
                ok = false;
        if (ok)
            lights.push_back({x, y, static_cast<int>(lights.size() % 4),
                              static_cast<int>(lights.size() * 3 % 7)});
    }

    const std::vector<SnowLayer> layers = {
        {3, 42, 17, 1, snow.light, snow.light},
        {4, 56, 27, 2, snow.highlight, snow.mid},
    };
    SkinArt art;
    for (int f = 0; f < desc.frames; ++f) {
        Image img = base;
        for (const Light& l : lights)
            DrawBulb(img, l.x, l.y, 1, Twinkle(f, desc.frames, l.phase),
                     bulbs[static_cast<std::size_t>(l.color)], &tree);
        // The plus is centred on pixel (118, 9), the middle of the star, and shows in two frames
        // of the loop.
        if (f == 0 || f == 4) {
            for (int d = -2; d <= 2; ++d) {
                img.Set(118 + d, 9, gold.highlight);
                img.Set(118, 9 + d, gold.highlight);
            }
        }
        for (std::size_t i = 0; i < layers.size(); ++i) {
            // Seven frames a loop: each layer falls speed * 7 per loop, a whole period.
            SnowLayer l = layers[i];
            // Replaces the period given in the table so that it follows the frame count. With
            // seven frames, speed 3 gives 42, the same as the table.
            l.period = l.speed * desc.frames * 2;
            // The seed depends on the layer and not on the frame, so a layer keeps the same flakes
            // through the loop. Snow goes on last, in front of the scene.
            DrawFallingSnow(img, all, f, desc.frames, l, 600 + static_cast<std::uint32_t>(i));
        }
        art.frames.push_back(std::move(img));
    }
    art.table = pal.Table();
    return art;
}

} // namespace skinmaker
