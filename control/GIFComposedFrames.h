// What a looping animation's composition yields, kept in a small form: for every frame, the
// runs of pixels in which its picture differs from the picture of the frame before it in the
// loop (the last frame's, for frame 0), with the picture's pixels there. Once every frame is kept,
// showing the next frame costs a copy of that rectangle instead of a composition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vcl/Types.h"

namespace control::detail {

// A 32-bit picture's pixels in memory, rows in either order.
struct TPixels {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool bottomUp = true;

    std::uint32_t* Row(int y) const {
        return reinterpret_cast<std::uint32_t*>(bits + (bottomUp ? height - 1 - y : y) * stride);
    }
};

class TComposedFrames {
public:
    // Past budget bytes it gives up: the animation goes on being composed frame by frame.
    TComposedFrames(int frameCount, std::size_t budget);

    // Nothing kept and nothing more to be: the budget was not enough.
    bool GaveUp() const { return gaveUp_; }
    // Every frame is kept.
    bool Complete() const { return kept_ == frames_.size() && !gaveUp_; }
    bool Has(int index) const;
    // Bytes held for the pixels and their colour tables.
    std::size_t Bytes() const { return bytes_; }

    // Keeps frame index: after is its picture, before the picture it follows in the loop,
    // read beforehand within bound (row by row, bound's width a row), the only place where
    // the two may differ. Returns the rectangle where they do (empty when nowhere). Past
    // the budget everything kept goes and the cache gives up.
    vcl::TRect Keep(int index, const TPixels& after, const vcl::TRect& bound,
                    const std::vector<std::uint32_t>& before);
    // Turns the picture of the frame before index into index's; returns the rectangle that
    // holds what changed. The frame must be kept.
    vcl::TRect Apply(int index, const TPixels& picture) const;

private:
    // A run of changed pixels in a row.
    struct TSpan {
        std::uint16_t x;
        std::uint16_t y;
        std::uint16_t length;
    };
    // The changed runs, and their pixels one after the other: a colour table and a byte a
    // pixel where they have 256 colours or fewer, the pixels themselves otherwise.
    struct TFrame {
        bool kept = false;
        vcl::TRect rect;
        std::vector<TSpan> spans;
        std::vector<std::uint32_t> colors;
        std::vector<std::uint8_t> indices;
        std::vector<std::uint32_t> pixels;

        std::size_t Bytes() const {
            return spans.size() * sizeof(TSpan) + indices.size() +
                   (colors.size() + pixels.size()) * sizeof(std::uint32_t);
        }
    };

    void GiveUp();

    std::vector<TFrame> frames_;
    std::size_t kept_ = 0;
    std::size_t bytes_ = 0;
    std::size_t budget_;
    bool gaveUp_ = false;
};

// The pixels of bound (clipped to the picture), row after row.
std::vector<std::uint32_t> CopyPixels(const TPixels& picture, const vcl::TRect& bound);

} // namespace control::detail
