#include "control/GIFComposedFrames.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace gifctrl {

TComposedFrames::TComposedFrames(int frameCount, std::size_t budget)
    : frames_(static_cast<std::size_t>(std::max(frameCount, 0))), budget_(budget) {}

bool TComposedFrames::Has(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < frames_.size() &&
           frames_[static_cast<std::size_t>(index)].kept;
}

void TComposedFrames::GiveUp() {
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
    for (int y = bound.top; y < bound.bottom; ++y, to += bound.Width())
        std::memcpy(to, picture.Row(y) + bound.left,
                    static_cast<std::size_t>(bound.Width()) * sizeof(std::uint32_t));
    return out;
}

vcl::TRect TComposedFrames::Keep(int index, const TPixels& after, const vcl::TRect& bound,
                                 const std::vector<std::uint32_t>& before) {
    if (gaveUp_ || index < 0 || static_cast<std::size_t>(index) >= frames_.size())
        return {};
    const int w = bound.Width();
    // Where the two pictures differ: the smallest rectangle holding every changed pixel.
    int left = bound.right, right = bound.left, top = bound.bottom, bottom = bound.top;
    for (int y = bound.top; y < bound.bottom; ++y) {
        const std::uint32_t* now = after.Row(y) + bound.left;
        const std::uint32_t* was =
            before.data() + static_cast<std::size_t>(y - bound.top) * static_cast<std::size_t>(w);
        int first = 0;
        while (first < w && now[first] == was[first])
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        while (now[last] == was[last])
            --last;
        left = std::min(left, bound.left + first);
        right = std::max(right, bound.left + last + 1);
        top = std::min(top, y);
        bottom = y + 1;
    }
    TFrame frame;
    frame.kept = true;
    if (left < right)
        frame.rect = vcl::Rect(left, top, right, bottom);
    const std::size_t area = static_cast<std::size_t>(frame.rect.Width()) *
                             static_cast<std::size_t>(frame.rect.Height());

    // The colours of the rectangle, as long as a byte can name them.
    std::unordered_map<std::uint32_t, std::uint8_t> named;
    frame.indices.reserve(area);
    for (int y = frame.rect.top; y < frame.rect.bottom && named.size() <= 256; ++y) {
        const std::uint32_t* row = after.Row(y);
        for (int x = frame.rect.left; x < frame.rect.right; ++x) {
            auto [it, added] = named.try_emplace(row[x], static_cast<std::uint8_t>(named.size()));
            if (added) {
                if (named.size() > 256)
                    break;
                frame.colors.push_back(row[x]);
            }
            frame.indices.push_back(it->second);
        }
    }
    if (named.size() > 256) {
        frame.colors.clear();
        std::vector<std::uint8_t>().swap(frame.indices);
        frame.pixels = CopyPixels(after, frame.rect);
    }
    const std::size_t bytes = frame.indices.size() + frame.colors.size() * sizeof(std::uint32_t) +
                              frame.pixels.size() * sizeof(std::uint32_t);
    TFrame& slot = frames_[static_cast<std::size_t>(index)];
    const std::size_t replaced = slot.kept ? slot.indices.size() +
                                                 slot.colors.size() * sizeof(std::uint32_t) +
                                                 slot.pixels.size() * sizeof(std::uint32_t)
                                           : 0;
    if (bytes_ - replaced + bytes > budget_) {
        const vcl::TRect changed = frame.rect;
        GiveUp();
        return changed;
    }
    bytes_ = bytes_ - replaced + bytes;
    if (!slot.kept)
        ++kept_;
    slot = std::move(frame);
    return slot.rect;
}

vcl::TRect TComposedFrames::Apply(int index, const TPixels& picture) const {
    const TFrame& frame = frames_[static_cast<std::size_t>(index)];
    const vcl::TRect& r = frame.rect;
    const int w = r.Width();
    if (!frame.pixels.empty()) {
        const std::uint32_t* from = frame.pixels.data();
        for (int y = r.top; y < r.bottom; ++y, from += w)
            std::memcpy(picture.Row(y) + r.left, from, static_cast<std::size_t>(w) * 4);
        return r;
    }
    std::uint32_t colors[256];
    std::copy(frame.colors.begin(), frame.colors.end(), colors);
    const std::uint8_t* from = frame.indices.data();
    for (int y = r.top; y < r.bottom; ++y, from += w) {
        std::uint32_t* to = picture.Row(y) + r.left;
        for (int x = 0; x < w; ++x)
            to[x] = colors[from[x]];
    }
    return r;
}

} // namespace gifctrl
