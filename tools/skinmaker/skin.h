// The catalogue of skins and what drawing one produces.
#pragma once

#include <string>
#include <vector>

#include "bmp_mask.h"
#include "gif_encoder.h"
#include "image.h"

namespace skinmaker {

struct SkinDesc {
    int number = 0;
    int width = 0, height = 0;
    int frames = 0;
    int delay = 0;             // 1/100 s, as stored
    std::vector<int> disposal; // one per frame
    int transparent = -1;      // -1: frames are opaque
    int background = 0;        // logical screen background index
    bool localTables = false;  // a table in every frame instead of a global one
    bool interlaced = false;
    std::string comment; // empty: none
    int maskBits = 1;
    // Index painted outside the outline in every frame: the transparent key, or for
    // opaque skins a colour of its own that the tree never uses.
    int outside = 255;

    // What the desktop program actually waits between frames, in ms.
    int PlayedMs() const { return delay * 10 < 50 ? 50 : delay * 10; }
};

const std::vector<SkinDesc>& Catalogue();

// Full frames as they should be seen, one palette for all of them.
struct SkinArt {
    ColorTable table{};
    std::vector<Image> frames;
};

SkinArt DrawSkin1(const SkinDesc& desc);
SkinArt DrawSkin2(const SkinDesc& desc);
SkinArt DrawSkin3(const SkinDesc& desc);
SkinArt DrawSkin4(const SkinDesc& desc);
SkinArt DrawSkin5(const SkinDesc& desc);
SkinArt DrawSkin6(const SkinDesc& desc);
SkinArt DrawSkin7(const SkinDesc& desc);
SkinArt DrawSkin8(const SkinDesc& desc);
SkinArt DrawSkin(const SkinDesc& desc);

// The outline: every pixel not painted with the outside index. Throws if the frames
// do not all cover exactly the same pixels.
Mask OutlineOf(const SkinDesc& desc, const SkinArt& art);

// Frames as stored: the first one whole, later ones cropped to what changed (with
// the key for unchanged pixels where the skin has one), disposal included.
GifAnimation BuildAnimation(const SkinDesc& desc, const SkinArt& art);

// Plays frames 0..n of a built animation as the desktop program does and returns the
// RGB picture of every frame (keyed pixels and cleared areas show the key colour;
// opaque skins start from `unknown`).
std::vector<std::vector<Rgb>> PlayAnimation(const GifAnimation& gif, Rgb unknown);

} // namespace skinmaker
