// Plays a decoded animation the way the desktop program composes it, and checks a
// mask against every composed frame. Independent of any particular GIF reader: fill
// an Animation from whichever decoder is under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skins {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    int disposal = 0;
    int transparent = -1;             // -1: none
    std::vector<Rgb> table;           // the colour table in force for this frame
    std::vector<std::uint8_t> pixels; // width * height indices, display order
};

struct Animation {
    int width = 0, height = 0;
    std::vector<Frame> frames;
};

struct MaskPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> shown; // 1 where black (the tree), top row first
};

struct Picture {
    std::vector<Rgb> rgb;
    std::vector<std::uint8_t> drawn; // 0 where only the background shows
};

// Frame n is frames 0..n played onto a background: pixels with the RGB of the
// frame's key are left out, disposal 2 clears the frame's rectangle after display.
inline std::vector<Picture> Compose(const Animation& a) {
    std::vector<Picture> out;
    const std::size_t n = static_cast<std::size_t>(a.width) * a.height;
    Rgb background{};
    if (!a.frames.empty() && a.frames[0].transparent >= 0 &&
        static_cast<std::size_t>(a.frames[0].transparent) < a.frames[0].table.size())
        background = a.frames[0].table[static_cast<std::size_t>(a.frames[0].transparent)];
    Picture canvas{std::vector<Rgb>(n, background), std::vector<std::uint8_t>(n, 0)};
    for (const Frame& f : a.frames) {
        const bool keyed =
            f.transparent >= 0 && static_cast<std::size_t>(f.transparent) < f.table.size();
        const Rgb key = keyed ? f.table[static_cast<std::size_t>(f.transparent)] : Rgb{};
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const int cx = f.left + x, cy = f.top + y;
                if (cx >= a.width || cy >= a.height)
                    continue;
                const std::uint8_t i = f.pixels[static_cast<std::size_t>(y) * f.width + x];
                const Rgb c = i < f.table.size() ? f.table[i] : Rgb{};
                if (keyed && c == key)
                    continue;
                const std::size_t at = static_cast<std::size_t>(cy) * a.width + cx;
                canvas.rgb[at] = c;
                canvas.drawn[at] = 1;
            }
        out.push_back(canvas);
        if (f.disposal == 2)
            for (int y = f.top; y < f.top + f.height && y < a.height; ++y)
                for (int x = f.left; x < f.left + f.width && x < a.width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * a.width + x;
                    canvas.rgb[at] = background;
                    canvas.drawn[at] = 0;
                }
    }
    return out;
}

// Problems with how a mask fits an animation, at most a few per frame; empty if it
// fits. Inside the mask every composed pixel must be drawn and differ from the key;
// outside it a keyed skin must show nothing but its background (the key colour).
inline std::vector<std::string> OutlineProblems(const Animation& a, const MaskPicture& m) {
    std::vector<std::string> problems;
    if (m.width != a.width || m.height != a.height) {
        problems.push_back("mask size differs from the animation");
        return problems;
    }
    const bool keyed = !a.frames.empty() && a.frames[0].transparent >= 0;
    const auto pictures = Compose(a);
    for (std::size_t f = 0; f < pictures.size(); ++f) {
        const Frame& fr = a.frames[f];
        const bool frameKeyed =
            fr.transparent >= 0 && static_cast<std::size_t>(fr.transparent) < fr.table.size();
        const Rgb key = frameKeyed ? fr.table[static_cast<std::size_t>(fr.transparent)] : Rgb{};
        int reported = 0;
        for (int y = 0; y < a.height && reported < 3; ++y)
            for (int x = 0; x < a.width && reported < 3; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * a.width + x;
                const bool drawn = pictures[f].drawn[at] != 0;
                std::string what;
                if (m.shown[at] && !drawn)
                    what = "background shows inside the outline";
                else if (m.shown[at] && frameKeyed && pictures[f].rgb[at] == key)
                    what = "key colour inside the outline";
                else if (!m.shown[at] && keyed && drawn)
                    what = "drawn pixel outside the outline";
                if (!what.empty()) {
                    problems.push_back("frame " + std::to_string(f) + " (" + std::to_string(x) +
                                       "," + std::to_string(y) + "): " + what);
                    ++reported;
                }
            }
    }
    return problems;
}

} // namespace skins
