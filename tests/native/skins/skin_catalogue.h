// What each committed skin must be, as the desktop program expects it.
#pragma once

#include <array>
#include <ostream>
#include <vector>

namespace skins {

struct SkinRow {
    int number;
    int width, height;
    int maskBits; // 1 or 4
    int frames;
    int delay;                       // 1/100 s as stored
    int disposal;                    // of every frame not listed below
    std::vector<int> otherDisposal2; // frames that have disposal 2 instead
    int transparent;                 // -1: no transparent flag
    int background;                  // logical screen background index
    bool localTables;                // a local table in every frame, no global one
    bool interlaced;
};

// Keeps test names and failure messages short.
inline void PrintTo(const SkinRow& row, std::ostream* os) {
    *os << "skin " << row.number;
}

inline const std::array<SkinRow, 8>& SkinCatalogue() {
    static const std::array<SkinRow, 8> rows = {{
        {1, 89, 162, 1, 8, 10, 1, {}, 255, 228, false, false},
        {2, 150, 200, 1, 5, 20, 1, {}, -1, 0, false, true},
        {3, 180, 200, 1, 8, 10, 1, {}, -1, 0, false, true},
        {4, 150, 200, 4, 20, 0, 1, {8, 9, 17, 18}, 42, 42, false, false},
        {5, 190, 225, 1, 50, 7, 1, {49}, 255, 0, false, false},
        {6, 342, 211, 1, 7, 20, 0, {}, -1, 0, true, false},
        {7, 217, 281, 4, 16, 40, 1, {}, 255, 198, false, false},
        {8, 320, 240, 1, 10, 4, 1, {}, 251, 251, false, false},
    }};
    return rows;
}

} // namespace skins
