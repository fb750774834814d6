/*
 * Stores a looping animation as differences between successive pictures and replays them. Keep
 * compares two pictures row by row, gathers the changed pixels into runs and packs their colours;
 * Apply writes those runs over the preceding picture, so frames have to be applied in loop order.
 * Both work through the same slot per frame, and the bytes held across the slots are checked
 * against one budget, beyond which GiveUp empties them for good.
 */
#include "control/GIFComposedFrames.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace control::detail {

// A negative count gives no slots, so Has and Keep then turn down every index.
TComposedFrames::TComposedFrames(int frameCount, std::size_t budget)
    : frames_(static_cast<std::size_t>(std::max(frameCount, 0))), budget_(budget) {}

bool TComposedFrames::Has(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < frames_.size() &&
           frames_[static_cast<std::size_t>(index)].kept;
}

void TComposedFrames::GiveUp() {
    // Swapping in fresh slots releases the memory yet leaves the slot count as it was, so Has
    // still answers false for valid indices.
    std::vector<TFrame>(frames_.size()).swap(frames_);
    kept_ = 0;
    bytes_ = 0;
    gaveUp_ = true;
}

std::vector<std::uint32_t> CopyPixels(const TPixels& picture, const vcl::TRect& bound) {
    std::vector<std::uint32_t> out;
    if (bound.Width() <= 0 || bound.Height() <= 0)
        return out;
    out.resize(static_cast<std::size_t>(bound.Width()) * static_cast<std::size_t>(bound.Height()));
    std::uint32_t* to = out.data();
    // Row is asked for each y because rows may run upwards in memory. Nothing is clipped here:
    // bound must already lie within the picture.
    for (int y = bound.top; y < bound.bottom; ++y, to += bound.Width())
        std::memcpy(to, picture.Row(y) + bound.left,
                    static_cast<std::size_t>(bound.Width()) * sizeof(std::uint32_t));
    return out;
}

namespace {

// Equal pixels between two changed ones that are taken into one run: a run costs more to
// keep and to play than a few pixels.
constexpr int kJoinGap = 8;

} // namespace

vcl::TRect TComposedFrames::Keep(int index, const TPixels& after, const vcl::TRect& bound,
                                 const std::vector<std::uint32_t>& before) {
    if (gaveUp_ || index < 0 || static_cast<std::size_t>(index) >= frames_.size())
        return {};
    const int w = bound.Width();
    TFrame frame;
    frame.kept = true;
    // Starts inside out, so the first run sets every edge; with no run, left stays at or beyond
    // right and the rectangle stays empty.
    int left = bound.right, right = bound.left, top = bound.bottom, bottom = bound.top;
    for (int y = bound.top; y < bound.bottom; ++y) {
        const std::uint32_t* now = after.Row(y) + bound.left;
        const std::uint32_t* was =
            before.data() + static_cast<std::size_t>(y - bound.top) * static_cast<std::size_t>(w);
        for (int x = 0; x < w;) {
            if (now[x] == was[x]) {
                ++x;
                continue;
            }
            const int first = x;
            int last = x; // the last changed pixel of the run
            // Changes at columns 10 and 18 make one run of 9 pixels; at 10 and 19 they make two.
            for (++x; x < w && x - last <= kJoinGap; ++x)
                if (now[x] != was[x])
                    last = x;
            // Steps back over the equal pixels scanned after the last change, so they stay out of
            // the run.
            x = last + 1;
            frame.spans.push_back(TSpan{static_cast<std::uint16_t>(bound.left + first),
                                        static_cast<std::uint16_t>(y),
                                        static_cast<std::uint16_t>(last + 1 - first)});
            left = std::min(left, bound.left + first);
            right = std::max(right, bound.left + last + 1);
            top = std::min(top, y);
            bottom = y + 1;
        }
    }
    if (left < right)
        frame.rect = vcl::Rect(left, top, right, bottom);

    // The colours of the runs, as long as a byte can name them.
    std::unordered_map<std::uint32_t, std::uint8_t> named;
    bool fits = true;
    for (const TSpan& span : frame.spans) {
        const std::uint32_t* row = after.Row(span.y) + span.x;
        for (int k = 0; k < span.length && fits; ++k) {
            // The number is taken before insertion, so colours are numbered from 0 in order of
            // appearance. The 257th would wrap to 0, but it ends the attempt and the indices are
            // dropped.
            auto [it, added] = named.try_emplace(row[k], static_cast<std::uint8_t>(named.size()));
            if (added && named.size() > 256)
                fits = false;
            else if (added)
                frame.colors.push_back(row[k]);
            frame.indices.push_back(it->second);
        }
        if (!fits)
            break;
    }
    if (!fits) {
        frame.colors.clear();
        std::vector<std::uint8_t>().swap(frame.indices);
        for (const TSpan& span : frame.spans) {
            const std::uint32_t* row = after.Row(span.y) + span.x;
            frame.pixels.insert(frame.pixels.end(), row, row + span.length);
        }
    }
    frame.spans.shrink_to_fit();
    frame.indices.shrink_to_fit();
    TFrame& slot = frames_[static_cast<std::size_t>(index)];
    // Keeping a frame again first takes off what its old version held.
    const std::size_t bytes = bytes_ - (slot.kept ? slot.Bytes() : 0) + frame.Bytes();
    if (bytes > budget_) {
        // GiveUp replaces the slots, so slot must not be used after it; the caller still learns
        // what changed.
        const vcl::TRect changed = frame.rect;
        GiveUp();
        return changed;
    }
    bytes_ = bytes;
    if (!slot.kept)
        ++kept_;
    slot = std::move(frame);
    return slot.rect;
}

vcl::TRect TComposedFrames::Apply(int index, const TPixels& picture) const {
    // The index is not checked here, so Has must be true for it.
    const TFrame& frame = frames_[static_cast<std::size_t>(index)];
    // Filled pixels mark the raw form. A frame without changes takes the table path and writes
    // nothing.
    if (!frame.pixels.empty()) {
        const std::uint32_t* from = frame.pixels.data();
        for (const TSpan& span : frame.spans) {
            std::memcpy(picture.Row(span.y) + span.x, from, span.length * sizeof(std::uint32_t));
            from += span.length;
        }
        return frame.rect;
    }
    std::uint32_t colors[256];
    std::copy(frame.colors.begin(), frame.colors.end(), colors);
    const std::uint8_t* from = frame.indices.data();
    for (const TSpan& span : frame.spans) {
        std::uint32_t* to = picture.Row(span.y) + span.x;
        for (int k = 0; k < span.length; ++k)
            to[k] = colors[from[k]];
        from += span.length;
    }
    return frame.rect;
}

} // namespace control::detail
