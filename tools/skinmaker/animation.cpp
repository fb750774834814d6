/*
 * Turns a skin's drawn frames into a GIF animation that stores changed rectangles instead of whole
 * pictures, and plays such an animation back. OutlineOf takes the silhouette from frame 0 and
 * refuses art whose later frames alter it. BuildAnimation keeps a model of the player's canvas,
 * crops each later frame to where that model differs from the wanted picture, then updates the
 * model as a player would. PlayAnimation applies the same drawing and disposal rules in colours,
 * so its canvases can be compared with the art.
 */
#include <algorithm>
#include <stdexcept>
#include <string>

#include "skin.h"

namespace skinmaker {

// A pixel is shown when its index differs from desc.outside. Art without frames throws from at(0).
// Later frames are indexed up to the first one's pixel count without a check, so they must be at
// least as large.
Mask OutlineOf(const SkinDesc& desc, const SkinArt& art) {
    Mask m;
    m.width = desc.width;
    m.height = desc.height;
    const Image& first = art.frames.at(0);
    m.shown.resize(first.px.size());
    for (std::size_t i = 0; i < first.px.size(); ++i)
        m.shown[i] = first.px[i] != desc.outside ? 1 : 0;
    for (std::size_t f = 1; f < art.frames.size(); ++f)
        for (std::size_t i = 0; i < first.px.size(); ++i)
            if ((art.frames[f].px[i] != desc.outside) != (m.shown[i] != 0))
                throw std::logic_error("skin " + std::to_string(desc.number) + ": frame " +
                                       std::to_string(f) + " changes the outline");
    return m;
}

GifAnimation BuildAnimation(const SkinDesc& desc, const SkinArt& art) {
    // The loop below reads art.frames and desc.disposal by frame number without bounds checks, so
    // both need desc.frames entries.
    if (static_cast<int>(art.frames.size()) != desc.frames)
        throw std::logic_error("skin " + std::to_string(desc.number) + ": wrong frame count");
    const bool keyed = desc.transparent >= 0;
    const int w = desc.width, h = desc.height;
    const Rgb key = art.table[static_cast<std::size_t>(desc.outside)];
    // The key's colour has to belong to a single index, because PlayAnimation recognises
    // see-through pixels by colour; a second entry with that colour would vanish there.
    for (std::size_t i = 0; i < 256; ++i)
        if (static_cast<int>(i) != desc.outside && art.table[i] == key)
            throw std::logic_error("skin " + std::to_string(desc.number) + ": entry " +
                                   std::to_string(i) + " repeats the key colour");

    GifAnimation gif;
    gif.width = w;
    gif.height = h;
    gif.background = desc.background;
    if (!desc.localTables)
        gif.globalTable = art.table;
    if (!desc.comment.empty())
        gif.comment = desc.comment;

    // What a player holds before each frame is drawn: -1 unknown (nothing drawn yet),
    // or the index whose colour is there. Cleared areas hold the key's colour.
    const int cleared = keyed ? desc.transparent : -1;
    // Without a key the model starts at -1, which equals no pixel index and so counts as different
    // from whatever is wanted.
    std::vector<int> held(static_cast<std::size_t>(w) * h, cleared);
    for (int f = 0; f < desc.frames; ++f) {
        const Image& want = art.frames[static_cast<std::size_t>(f)];
        GifImage im;
        im.delay = desc.delay;
        im.disposal = desc.disposal[static_cast<std::size_t>(f)];
        im.transparent = desc.transparent;
        im.interlaced = desc.interlaced;
        if (desc.localTables)
            im.localTable = art.table;

        int x0 = 0, y0 = 0, x1 = w - 1, y1 = h - 1;
        // Frame 0 covers the whole canvas. Later frames start from an inside-out box that min and
        // max pull onto the differing pixels: changes at x = 10 and x = 20 give left 10 and width
        // 11.
        if (f > 0) {
            x0 = w;
            y0 = h;
            x1 = -1;
            y1 = -1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (held[static_cast<std::size_t>(y) * w + x] != want.Get(x, y)) {
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x);
                        y0 = std::min(y0, y);
                        y1 = std::max(y1, y);
                    }
            if (x1 < 0)
                x0 = y0 = x1 = y1 = 0; // nothing changed: one pixel that changes nothing
        }
        im.left = x0;
        im.top = y0;
        im.width = x1 - x0 + 1;
        im.height = y1 - y0 + 1;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::uint8_t c = want.Get(x, y);
                const int had = held[static_cast<std::size_t>(y) * w + x];
                // Drawing the key leaves the old pixel standing, so a frame cannot erase what is
                // shown. Only an earlier frame's disposal 2 can, and art that needs more than that
                // is rejected.
                if (keyed && c == desc.transparent && had != desc.transparent)
                    throw std::logic_error("skin " + std::to_string(desc.number) +
                                           ": a shown pixel would have to turn to the key");
                // An unchanged pixel inside the box is stored as the key, which a player skips;
                // the resulting runs of one index suit LZW. Without a key the real index has to be
                // written.
                im.pixels.push_back(
                    keyed && f > 0 && had == c ? static_cast<std::uint8_t>(desc.transparent) : c);
            }

        // The model is updated from the stored pixels, not from the wanted picture, so that it
        // follows what a player does with key pixels.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::uint8_t c =
                    im.pixels[static_cast<std::size_t>(y - y0) * im.width + (x - x0)];
                if (!keyed || c != desc.transparent)
                    held[static_cast<std::size_t>(y) * w + x] = c;
            }
        // Disposal 2 wipes the frame's rectangle after it was shown. The next comparison must see
        // it as cleared, or pixels that need repainting would be left out.
        if (im.disposal == 2)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    held[static_cast<std::size_t>(y) * w + x] = cleared;
        gif.images.push_back(std::move(im));
    }
    return gif;
}

// Returns one full canvas per image. There must be at least one image, and an image without a
// local table needs the global one, since the optional is dereferenced unchecked.
std::vector<std::vector<Rgb>> PlayAnimation(const GifAnimation& gif, Rgb unknown) {
    std::vector<std::vector<Rgb>> out;
    const GifImage& first = gif.images.at(0);
    const ColorTable& firstTable = first.localTable ? *first.localTable : *gif.globalTable;
    // Cleared areas take the first image's key colour, or the caller's `unknown` when it has no
    // key; gif.background is not consulted.
    const Rgb background =
        first.transparent >= 0 ? firstTable[static_cast<std::size_t>(first.transparent)] : unknown;
    std::vector<Rgb> canvas(static_cast<std::size_t>(gif.width) * gif.height, background);
    for (const GifImage& im : gif.images) {
        const ColorTable& table = im.localTable ? *im.localTable : *gif.globalTable;
        const bool keyed = im.transparent >= 0;
        const Rgb key = keyed ? table[static_cast<std::size_t>(im.transparent)] : Rgb{};
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                const Rgb c = table[im.pixels[static_cast<std::size_t>(y) * im.width + x]];
                if (keyed && c == key)
                    continue;
                canvas[static_cast<std::size_t>(im.top + y) * gif.width + im.left + x] = c;
            }
        // The copy is taken before disposal, which takes effect only once the frame has been
        // shown.
        out.push_back(canvas);
        if (im.disposal == 2)
            for (int y = 0; y < im.height; ++y)
                for (int x = 0; x < im.width; ++x)
                    canvas[static_cast<std::size_t>(im.top + y) * gif.width + im.left + x] =
                        background;
    }
    return out;
}

} // namespace skinmaker
