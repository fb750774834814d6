// Parts the trees share: fir tiers, faceted stars, light bulbs, glows.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace skinmaker {

// Tones of one material, darkest first: outline, shadow, dark, mid, light, highlight.
struct Tones {
    std::uint8_t outline, shadow, dark, mid, light, highlight;
};
Tones MakeTones(Palette& pal, Rgb outline, Rgb shadow, Rgb dark, Rgb mid, Rgb light, Rgb highlight);

// One cone of branches: apex row, base row, half width at the base.
struct Tier {
    int apex, base, half;
};

struct FirParams {
    int cx = 0;
    std::vector<Tier> tiers; // drawn in order: put the lowest tier first
    int tipPeriod = 8;       // spacing of the branch tips along a tier's bottom edge
    int tipDepth = 3;        // how far the tips hang below the base row
    int stepRows = 6;        // rows per branch layer along the sides
    int stepAmp = 3;         // how far each layer's tips stick out
    int droop = 2;           // rows the chevron bands fall per 4 pixels outwards
    int shadowRows = 3;      // shade cast by a tier onto the one below
    int curve = 0;           // 0: straight sides; >0 bulges the sides outwards
    std::uint32_t seed = 1;
};

// The coverage of a tier, without painting.
Shape TierShape(int width, int height, const FirParams& p, const Tier& t);

// Paints the tiers with shading, needle bands and outlines; returns what they cover.
Shape DrawFir(Image& img, const FirParams& p, const Tones& tones);

// The corners of a star in half pixels; spin (−4096..4096) squeezes it horizontally,
// as a star turning about its vertical axis looks.
std::vector<std::pair<int, int>> StarCorners(int cx2, int cy2, int outer2, int inner2, int points,
                                             int rotation256, int spin);

// A faceted star: each arm lit on one side and shaded on the other.
Shape DrawStar(Image& img, int cx2, int cy2, int outer2, int inner2, int points, int rotation256,
               int spin, const Tones& tones);

// A light bulb of radius 1 or 2; level 0 (off) .. 3 (full, with a glint and a halo).
// ramp: off, dim, lit, bright, glint. Halo pixels go only where `where` allows.
void DrawBulb(Image& img, int x, int y, int radius, int level,
              const std::vector<std::uint8_t>& ramp, const Shape* where);

// A soft disc of light, dithered between `inner` near the centre and `outer` at its edge.
void DrawGlow(Image& img, Shape& cover, int cx, int cy, int radius, std::uint8_t inner,
              std::uint8_t mid, std::uint8_t outer);

} // namespace skinmaker

namespace skinmaker {

// Shades a round object lit from the left: each row runs highlight, light, mid, dark
// across its span, with the outline on the shape's edge.
void ShadeCylinder(Image& img, const Shape& s, const Tones& tones);

// Light levels of a twinkling bulb over a loop of `frames`, shifted by phase.
int Twinkle(int frame, int frames, int phase);

} // namespace skinmaker

namespace skinmaker {

// Snow lying on the branch layers of a fir drawn with the same parameters.
void AddSnowOnFir(Image& img, const FirParams& p, const Tones& snow, int coverPercent);

// Falling flakes in repeating columns, so that after `frames` frames every flake has
// moved to where another one was: the loop has no seam. Drawn only inside `where`.
struct SnowLayer {
    int speed;  // pixels per frame
    int period; // vertical repeat; a multiple of speed * frames
    int columnWidth;
    int size; // 1: single pixel, 2: plus sign
    std::uint8_t color, edge;
};
void DrawFallingSnow(Image& img, const Shape& where, int frame, int frames, const SnowLayer& layer,
                     std::uint32_t seed);

} // namespace skinmaker

namespace skinmaker {

// A glass bauble: outlined disc, shaded lower right, a glint upper left, a gold cap.
// ramp: outline, dark, mid, light, glint. Pixels only where `where` allows.
void DrawBauble(Image& img, int x, int y, int r, const std::vector<std::uint8_t>& ramp,
                std::uint8_t cap, const Shape* where);

// Half width of a shape's row around cx (the smaller side), -1 if the row is empty.
int RowHalf(const Shape& s, int cx, int y);

} // namespace skinmaker

namespace skinmaker {

// A wrapped present seen from the front and a little above: lid, box, crossed
// ribbon and a bow. Adds its pixels to `cover`.
void DrawPresent(Image& img, Shape& cover, int x0, int y0, int x1, int y1, const Tones& paper,
                 const Tones& ribbon);

} // namespace skinmaker
