// Skin 3: a stylised low-poly tree. Three stacked cones cut into triangular facets in
// teals and greens, gold studs at facet corners, an eight-pointed star; a band of
// light climbs the facets diagonally.
#include <algorithm>

#include "skin.h"
#include "tree_parts.h"

namespace skinmaker {

namespace {

struct Cone {
    int cx, apex, base, half, rows;
};

// Facet of a pixel in a cone split into `rows` rows of triangles, or {-1} outside.
// Lattice coordinates in 1/256: t down the rows, s across (the sides are s = ±t).
struct Facet {
    int row = -1, a = 0, b = 0;
    bool up() const { return (a + b - row) % 2 == 0; }
};

Facet FacetAt(const Cone& c, int x, int y) {
    const int t = (2 * y + 1 - 2 * c.apex) * c.rows * 256 / (2 * (c.base - c.apex));
    const int s = (2 * x + 1 - 2 * c.cx) * c.rows * 256 / (2 * c.half);
    Facet f;
    if (t < 0 || t >= c.rows * 256 || t + s < 0 || t - s < 0)
        return f;
    f.row = t >> 8;
    f.a = (t + s) >> 9;
    f.b = (t - s) >> 9;
    return f;
}

} // namespace

SkinArt DrawSkin3(const SkinDesc& desc) {
    Palette pal(Rgb{255, 0, 255}, {desc.outside, desc.background});
    pal.Set(desc.outside, Rgb{34, 38, 48});
    pal.Set(desc.background, Rgb{20, 24, 30});

    const std::vector<std::uint8_t> leaf = MakeRamp(pal, {{10, 46, 54},
                                                          {14, 70, 70},
                                                          {20, 96, 82},
                                                          {28, 122, 90},
                                                          {46, 150, 100},
                                                          {84, 184, 116},
                                                          {160, 226, 160}});
    const std::uint8_t outline = pal.Add(8, 30, 36);
    const Tones gold = MakeTones(pal, {110, 60, 12}, {160, 96, 20}, {200, 134, 30}, {236, 180, 48},
                                 {255, 222, 110}, {255, 250, 214});
    const Tones stand = MakeTones(pal, {40, 26, 20}, {70, 44, 30}, {96, 62, 40}, {124, 82, 52},
                                  {156, 108, 70}, {184, 136, 92});

    const int w = desc.width, h = desc.height;
    const std::vector<Cone> cones = {
        {90, 78, 170, 86, 5}, {90, 48, 128, 68, 4}, {90, 22, 90, 50, 3}};

    // Which cone and facet each pixel shows: upper cones lie over lower ones.
    struct Cell {
        int cone = -1;
        Facet f;
    };
    std::vector<Cell> cells(static_cast<std::size_t>(w) * h);
    for (int ci = 0; ci < static_cast<int>(cones.size()); ++ci)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Facet f = FacetAt(cones[static_cast<std::size_t>(ci)], x, y);
                if (f.row >= 0)
                    cells[static_cast<std::size_t>(y) * w + x] = {ci, f};
            }
    auto cell = [&](int x, int y) -> const Cell& {
        return cells[static_cast<std::size_t>(y) * w + x];
    };

    Shape tree(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (cell(x, y).cone >= 0)
                tree.Set(x, y);

    // A facet's resting tone: lit from the left, up- and down-facets a step apart,
    // a little variety per facet.
    auto restTone = [&](const Cell& c) {
        const Cone& k = cones[static_cast<std::size_t>(c.cone)];
        const int across = c.f.a - c.f.b; // negative on the left, positive on the right
        int tone = 3 - across * 2 / (k.rows + 1);
        tone += c.f.up() ? 0 : -1;
        tone += static_cast<int>(Hash(c.f.a * 7 + c.cone, c.f.b * 13 + c.f.row, 3) % 3) - 1;
        if (c.f.row == 0)
            tone += 1;
        return std::clamp(tone, 0, 4);
    };

    Shape standShape(w, h);
    FillPolygon(standShape,
                {{2 * 62, 2 * 182}, {2 * 118, 2 * 182}, {2 * 108, 2 * 199}, {2 * 72, 2 * 199}});
    Shape trunkShape(w, h);
    FillRect(trunkShape, 82, 166, 97, 182);
    Shape all = tree;
    all.Union(standShape);
    all.Union(trunkShape);

    // Gold studs where facet corners meet, on the cones' lattice rows.
    struct Stud {
        int x, y, phase;
    };
    std::vector<Stud> studs;
    for (int ci = 0; ci < static_cast<int>(cones.size()); ++ci) {
        const Cone& k = cones[static_cast<std::size_t>(ci)];
        for (int row = 1; row <= k.rows; ++row)
            for (int n = 0; n <= row; ++n) {
                const int y = k.apex + (k.base - k.apex) * row / k.rows - (row == k.rows ? 3 : 0);
                const int x = k.cx + k.half * (row - 2 * n) / k.rows;
                if (row == k.rows && (n == 0 || n == row))
                    continue;
                if (!tree.At(x - 2, y) || !tree.At(x + 2, y) || !tree.At(x, y - 2) ||
                    !tree.At(x, y + 2))
                    continue;
                if (cell(x, y).cone != ci)
                    continue;
                studs.push_back({x, y, (n + row + ci) % 8});
            }
    }

    SkinArt art;
    for (int f = 0; f < desc.frames; ++f) {
        Image img(w, h, static_cast<std::uint8_t>(desc.outside));
        ShadeCylinder(img, trunkShape, stand);
        ShadeCylinder(img, standShape, gold);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Cell& c = cell(x, y);
                if (c.cone < 0)
                    continue;
                int tone = restTone(c) + 1;
                // The climbing light: a diagonal wave over the facets, eight frames a lap.
                const int wave = ((c.f.b * 2 - c.f.row + c.cone * 3 - f) % 8 + 8) % 8;
                if (wave == 0)
                    tone += 2;
                else if (wave == 1)
                    tone += 1;
                img.Set(x, y, leaf[static_cast<std::size_t>(std::clamp(tone, 0, 6))]);
            }
        // Facet seams in the darkest leaf tone, and the outline round each cone.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Cell& c = cell(x, y);
                if (c.cone < 0)
                    continue;
                const Cell& below = y + 1 < h ? cell(x, y + 1) : c;
                const Cell& right = x + 1 < w ? cell(x + 1, y) : c;
                if (tree.Edge(x, y) ||
                    (below.cone >= 0 && below.cone != c.cone && below.cone < c.cone))
                    img.Set(x, y, outline);
                else if ((right.cone == c.cone && (right.f.a != c.f.a || right.f.b != c.f.b)) ||
                         (below.cone == c.cone && below.f.row != c.f.row))
                    img.Set(x, y, leaf[0]);
            }
        for (const Stud& s : studs) {
            const int level = (s.phase + f) % 8;
            // A small gold bead, cut like the tree: lit upper left.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int d = std::abs(dx) + std::abs(dy);
                    if (d > 2)
                        continue;
                    std::uint8_t c = d == 2 ? gold.outline : (dx + dy < 0 ? gold.light : gold.mid);
                    if (d == 0)
                        c = level == 0 ? gold.highlight : level < 3 ? gold.light : gold.mid;
                    img.Set(s.x + dx, s.y + dy, c);
                }
            if (level == 0) {
                img.Set(s.x - 1, s.y - 1, gold.highlight);
                img.Set(s.x, s.y - 1, gold.highlight);
            }
        }
        DrawStar(img, 2 * 90 + 1, 2 * 13 + 1, 26, 12, 8, 0, 4096, gold);
        if (f % 4 == 0)
            img.Set(90, 13, gold.highlight);
        art.frames.push_back(std::move(img));
    }
    art.table = pal.Table();
    return art;
}

} // namespace skinmaker
