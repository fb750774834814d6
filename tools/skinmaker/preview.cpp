/*
 * Composes all eight skins on a mock desktop and encodes the result as one looping-length
 * animation. It lays out two rows, renders each tick in full RGB, counts the colours over all
 * ticks and folds them until they fit one shared table. Only then are the pictures turned into
 * indices and passed, as if they were a ninth skin, to BuildAnimation and EncodeGif.
 */
#include "preview.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace skinmaker {

namespace {

constexpr int kMargin = 20;
constexpr int kGap = 20;
constexpr int kTaskbar = 22;
constexpr int kTickMs = 50;
constexpr int kLengthMs = 7000; // whole loops of most skins: 1 s, 3.5 s, 1.4 s, 0.5 s
// The last table entry belongs to the key, which leaves 0..254 for picture colours.
constexpr int kKey = 255;

struct Placement {
    int x, y;
};

// Squared distance with green weighted most and blue least. The largest value, 7 * 255 * 255 =
// 455175, fits an int easily.
int Dist2(Rgb a, Rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 2 * dr * dr + 4 * dg * dg + db * db;
}

// Desktop colours: a calm blue-grey wallpaper, darker towards the bottom, and a taskbar.
Rgb Wallpaper(int x, int y, int w, int h) {
    if (y >= h - kTaskbar) {
        if (y == h - kTaskbar)
            return Rgb{214, 214, 210};
        if (x >= 4 && x < 58 && y >= h - kTaskbar + 4 && y < h - 4)
            return (y == h - kTaskbar + 4 || x == 4) ? Rgb{236, 236, 232} : Rgb{176, 176, 172};
        return Rgb{192, 192, 188};
    }
    static constexpr Rgb kShades[6] = {{74, 106, 138}, {68, 98, 130}, {62, 90, 122},
                                       {56, 82, 114},  {50, 74, 104}, {44, 66, 94}};
    // Height in sixteenths of a shade, 0..79 above the taskbar. With 200 rows of wallpaper, y = 50
    // gives 20: shade 1, with 4 of 16 pixels dithered to shade 2.
    const int level = y * 5 * 16 / std::max(1, h - kTaskbar);
    int shade = level / 16;
    if (Dither(x, y, level % 16))
        ++shade;
    (void)w;
    return kShades[std::min(shade, 5)];
}

} // namespace

Bytes MakePreview(const std::vector<SkinDesc>& descs, const std::vector<SkinArt>& arts,
                  const std::vector<Mask>& masks) {
    // The rows below name the skins by fixed positions, so any other count would leave gaps or
    // index past the end.
    if (descs.size() != 8 || arts.size() != 8 || masks.size() != 8)
        throw std::logic_error("preview: eight skins expected");
    // Two rows standing on a common line each: skins 1-5 above, 6-8 below.
    const std::vector<std::vector<int>> rows = {{0, 1, 2, 3, 4}, {5, 6, 7}};
    std::vector<int> rowWidth, rowHeight;
    for (const auto& row : rows) {
        int wsum = 0, hmax = 0;
        for (int i : row) {
            wsum += descs[static_cast<std::size_t>(i)].width;
            hmax = std::max(hmax, descs[static_cast<std::size_t>(i)].height);
        }
        // A row of n skins has n - 1 gaps.
        rowWidth.push_back(wsum + kGap * static_cast<int>(row.size() - 1));
        rowHeight.push_back(hmax);
    }
    const int width = *std::max_element(rowWidth.begin(), rowWidth.end()) + 2 * kMargin;
    const int height = kMargin + rowHeight[0] + kGap + rowHeight[1] + kMargin + kTaskbar;
    std::vector<Placement> at(8);
    int y = kMargin;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Centres the row; the wider one starts exactly at kMargin.
        int x = (width - rowWidth[r]) / 2;
        for (int i : rows[r]) {
            const SkinDesc& s = descs[static_cast<std::size_t>(i)];
            // Adding the height difference puts shorter skins lower, so all in the row share a
            // bottom line.
            at[static_cast<std::size_t>(i)] = {x, y + rowHeight[r] - s.height};
            x += s.width + kGap;
        }
        y += rowHeight[r] + kGap;
    }

    // Every picture in RGB first, then one table for all of them.
    const int frames = kLengthMs / kTickMs;
    // 7000 / 50 gives 140 pictures, all held in memory because the colours must be counted before
    // any can be indexed.
    std::vector<std::vector<Rgb>> pictures;
    for (int f = 0; f < frames; ++f) {
        const int t = f * kTickMs;
        std::vector<Rgb> pic(static_cast<std::size_t>(width) * height);
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                pic[static_cast<std::size_t>(py) * width + px] = Wallpaper(px, py, width, height);
        for (std::size_t i = 0; i < 8; ++i) {
            const SkinDesc& s = descs[i];
            // Each skin keeps its own pace and loops by itself: at t = 1250, ten frames of 100 ms
            // each would show frame 12 % 10 = 2.
            const Image& img =
                arts[i].frames[static_cast<std::size_t>((t / s.PlayedMs()) % s.frames)];
            for (int sy = 0; sy < s.height; ++sy)
                for (int sx = 0; sx < s.width; ++sx)
                    if (masks[i].At(sx, sy))
                        pic[static_cast<std::size_t>(at[i].y + sy) * width + at[i].x + sx] =
                            arts[i].table[img.Get(sx, sy)];
        }
        pictures.push_back(std::move(pic));
    }

    // An ordered map, so colours come out sorted by packed RGB and the folding below does not
    // depend on insertion order.
    std::map<std::uint32_t, long long> counts;
    auto packed = [](Rgb c) { return (static_cast<std::uint32_t>(c.r) << 16) | (c.g << 8) | c.b; };
    for (const auto& pic : pictures)
        for (const Rgb& c : pic)
            ++counts[packed(c)];
    std::vector<Rgb> colors;
    std::vector<long long> weight;
    for (const auto& [p, n] : counts) {
        colors.push_back(Rgb{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(p)});
        weight.push_back(n);
    }
    // Too many colours: fold the closest pair into its more common member.
    std::vector<int> target(colors.size());
    // target[i] names the surviving colour that stands for colour i, at first itself.
    for (std::size_t i = 0; i < colors.size(); ++i)
        target[i] = static_cast<int>(i);
    std::vector<bool> alive(colors.size(), true);
    std::size_t live = colors.size();
    while (live > 255) {
        int best = -1, bi = 0, bj = 0;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            if (!alive[i])
                continue;
            for (std::size_t j = i + 1; j < colors.size(); ++j)
                if (alive[j]) {
                    const int d = Dist2(colors[i], colors[j]);
                    // Strictly smaller, so of several equally close pairs the first in sorted
                    // order is folded, which keeps the result repeatable.
                    if (best < 0 || d < best) {
                        best = d;
                        bi = static_cast<int>(i);
                        bj = static_cast<int>(j);
                    }
                }
        }
        const int keep =
            weight[static_cast<std::size_t>(bi)] >= weight[static_cast<std::size_t>(bj)] ? bi : bj;
        const int gone = keep == bi ? bj : bi;
        alive[static_cast<std::size_t>(gone)] = false;
        // The survivor inherits the pixel count, so later folds weigh it by all the pixels it now
        // stands for.
        weight[static_cast<std::size_t>(keep)] += weight[static_cast<std::size_t>(gone)];
        // Redirects earlier folds as well: if 3 went to 7 and 7 now goes to 2, both point at 2.
        // target thus always names a live colour, with no chains to follow.
        for (int& t : target)
            if (t == gone)
                t = keep;
        --live;
    }

    SkinDesc desc;
    desc.number = 0;
    desc.width = width;
    desc.height = height;
    desc.frames = frames;
    // GIF delays count hundredths of a second, so 50 ms becomes 5.
    desc.delay = kTickMs / 10;
    desc.disposal.assign(static_cast<std::size_t>(frames), 1);
    desc.transparent = kKey;
    desc.outside = kKey;
    SkinArt art;
    std::map<std::uint32_t, std::uint8_t> indexOf;
    int next = 0;
    std::vector<int> slot(colors.size(), -1);
    for (std::size_t i = 0; i < colors.size(); ++i)
        if (alive[i]) {
            // Survivors are packed into consecutive slots from 0, at most 255 of them, so the
            // key's slot stays free.
            slot[i] = next;
            art.table[static_cast<std::size_t>(next)] = colors[i];
            ++next;
        }
    // Covers folded colours too, through their survivor, so every pixel of the RGB pictures finds
    // an index.
    for (std::size_t i = 0; i < colors.size(); ++i)
        indexOf[packed(colors[i])] =
            static_cast<std::uint8_t>(slot[static_cast<std::size_t>(target[i])]);
    for (int i = next; i < 256; ++i)
        art.table[static_cast<std::size_t>(i)] = colors[0];
    // The key: a colour no picture has.
    Rgb key{255, 0, 255};
    // counts still holds the colours from before folding, so the key differs from those that were
    // folded away as well as from those kept.
    while (counts.count(packed(key)))
        key.b = static_cast<std::uint8_t>(key.b - 1);
    art.table[kKey] = key;
    for (const auto& pic : pictures) {
        Image img(width, height, 0);
        // Flat copying works because both pictures are row-major with the same width.
        for (std::size_t i = 0; i < pic.size(); ++i)
            img.px[i] = indexOf[packed(pic[i])];
        art.frames.push_back(std::move(img));
    }
    // Fills the unused slots with a colour that differs from colors[0], stopping at 254 so the key
    // set above survives.
    for (int i = next; i < 255; ++i)
        art.table[static_cast<std::size_t>(i)] = colors[0].r == 0 ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
    return EncodeGif(BuildAnimation(desc, art));
}

} // namespace skinmaker
