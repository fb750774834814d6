/*
 * Holds the fixed table of eight skins and sends each description to the function that draws it.
 * Build starts a skin from Make's common settings and then overrides what differs; Catalogue
 * builds the table once and shares it.
 */
#include "skin.h"

namespace skinmaker {

namespace {

SkinDesc Make(int number, int w, int h, int frames, int delay, int transparent, int background) {
    SkinDesc s;
    s.number = number;
    s.width = w;
    s.height = h;
    s.frames = frames;
    s.delay = delay;
    // Disposal 1 leaves a frame standing for the next one to draw over. The list has one entry per
    // frame, which BuildAnimation relies on.
    s.disposal.assign(static_cast<std::size_t>(frames), 1);
    s.transparent = transparent;
    s.background = background;
    // Pixels outside the tree use the key index if there is one; a skin without a key (-1) marks
    // them with 255.
    s.outside = transparent >= 0 ? transparent : 255;
    return s;
}

std::vector<SkinDesc> Build() {
    std::vector<SkinDesc> c;
    c.push_back(Make(1, 89, 162, 8, 10, 255, 228));

    SkinDesc s2 = Make(2, 150, 200, 5, 20, -1, 0);
    s2.interlaced = true;
    c.push_back(s2);

    SkinDesc s3 = Make(3, 180, 200, 8, 10, -1, 0);
    s3.interlaced = true;
    c.push_back(s3);

    SkinDesc s4 = Make(4, 150, 200, 20, 0, 42, 42);
    s4.maskBits = 4;
    for (int f : {8, 9, 17, 18})
        s4.disposal[static_cast<std::size_t>(f)] = 2;
    c.push_back(s4);

    SkinDesc s5 = Make(5, 190, 225, 50, 7, 255, 0);
    s5.disposal.back() = 2;
    s5.comment = "Pinewhisk skin 5 - drawn by skinmaker";
    c.push_back(s5);

    SkinDesc s6 = Make(6, 342, 211, 7, 20, -1, 0);
    // The 7 must match the frame count passed to Make.
    s6.disposal.assign(7, 0);
    s6.localTables = true;
    c.push_back(s6);

    SkinDesc s7 = Make(7, 217, 281, 16, 40, 255, 198);
    s7.maskBits = 4;
    c.push_back(s7);

    c.push_back(Make(8, 320, 240, 10, 4, 251, 251));
    return c;
}

} // namespace

// The reference stays valid for the rest of the program, since the table is a function-local
// static.
const std::vector<SkinDesc>& Catalogue() {
    static const std::vector<SkinDesc> catalogue = Build();
    return catalogue;
}

SkinArt DrawSkin(const SkinDesc& desc) {
    switch (desc.number) {
    case 1:
        return DrawSkin1(desc);
    case 2:
        return DrawSkin2(desc);
    case 3:
        return DrawSkin3(desc);
    case 4:
        return DrawSkin4(desc);
    case 5:
        return DrawSkin5(desc);
    case 6:
        return DrawSkin6(desc);
    case 7:
        return DrawSkin7(desc);
    // Any number other than 1 to 7 is drawn as skin 8, without an error.
    default:
        return DrawSkin8(desc);
    }
}

} // namespace skinmaker
