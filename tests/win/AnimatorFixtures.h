// Small hand-made animations for the animator tests, an animator on a form, and its
// painting read back as a grid of colours.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/GIFCtrl.h"
#include "tests/native/GifBuilder.h"
#include "tests/win/DrawingFixtures.h"
#include "vcl/Colors.h"
#include "vcl/Forms.h"

namespace anim {

using drawing::Grid;
using vcl::TColor;

// The four colours of every fixture's global table, by letter: R G B and M (magenta, the
// key colour of keyed frames).
inline constexpr TColor Palette[4] = {drawing::Red, drawing::Green, drawing::Blue,
                                      drawing::Magenta};
inline constexpr int KeyIndex = 3;

inline int IndexOf(char letter) {
    switch (letter) {
    case 'R':
        return 0;
    case 'G':
        return 1;
    case 'B':
        return 2;
    default:
        return 3;
    }
}

struct FrameSpec {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::string pixels; // letters, rows top first
    int disposal = 1;
    bool keyed = false; // M is then the frame's key colour
    int delay = 5;      // hundredths of a second
};

// A GIF89a stream: a w x h screen with the four colours as global table and background
// colour index backdrop, then the frames.
inline fixture::Bytes Animation(int w, int h, const std::vector<FrameSpec>& frames,
                                int backdrop = 0) {
    fixture::GifBuilder b;
    b.Header().Screen(w, h, 0x80 | 1, backdrop);
    for (TColor c : Palette)
        b.Raw({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF});
    for (const FrameSpec& f : frames) {
        std::vector<int> pixels;
        for (char c : f.pixels)
            pixels.push_back(IndexOf(c));
        b.Gce(f.disposal, f.delay, f.keyed ? KeyIndex : -1);
        b.Image(f.left, f.top, f.width, f.height, 0, fixture::PlainLzw(2, pixels));
    }
    return b.Trailer().Get();
}

// The colour a letter stands for in an expected picture; W is the system window colour,
// the background of pictures without key colour or backdrop.
inline TColor ColorOf(char letter) {
    if (letter == 'W')
        return vcl::ColorToRGB(vcl::clWindow);
    if (letter == '.')
        return drawing::Grey;
    if (letter == 'k')
        return drawing::Black;
    return Palette[IndexOf(letter)];
}

// "RGB/BBR": rows separated by '/'.
inline Grid Picture(const std::string& rows) {
    Grid g(1);
    for (char c : rows) {
        if (c == '/')
            g.emplace_back();
        else
            g.back().push_back(ColorOf(c));
    }
    return g;
}

inline void Load(TPwGIFAnimator& animator, const fixture::Bytes& gif) {
    vcl::TMemoryStream stream;
    stream.WriteBuffer(gif.data(), static_cast<std::int64_t>(gif.size()));
    stream.SetPosition(0);
    animator.Image().LoadFromStream(stream);
}

// The animator's paint, through its buffered WM_PAINT handling, into a fresh picture.
inline Grid Painted(TPwGIFAnimator& animator) {
    vcl::TBitmap target;
    target.SetSize(animator.Width(), animator.Height());
    animator.Perform(WM_PAINT, reinterpret_cast<WPARAM>(target.Canvas().Handle()), 0);
    return drawing::Read(target);
}

// The stage of the animator tests: a borderless grey form of 64 x 48 at the screen's corner,
// its window not made yet.
inline std::unique_ptr<vcl::TForm> GreyForm() {
    auto form = std::make_unique<vcl::TForm>(nullptr);
    form->SetBorderStyle(vcl::TFormBorderStyle::bsNone);
    form->SetBounds(0, 0, 64, 48);
    form->SetColor(drawing::Grey);
    return form;
}

// A form (grey, its window made but not shown) with one animator on it.
class OnForm : public ::testing::Test {
protected:
    void SetUp() override {
        form = GreyForm();
        form->HandleNeeded();
        animator = new TPwGIFAnimator(form.get());
        animator->SetParent(form.get());
    }
    void TearDown() override { form.reset(); }

    std::unique_ptr<vcl::TForm> form;
    TPwGIFAnimator* animator = nullptr; // owned by the form
};

} // namespace anim
