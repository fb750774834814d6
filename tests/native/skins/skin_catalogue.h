// What each committed skin must be, as the desktop program expects it.
#pragma once

#include <array>
#include <ostream>
#include <vector>

#include "app/SkinSizes.h"

namespace skins {

struct SkinRow {
    int number;
    int maskBits; // 1 or 4
    int frames;
    int delay;                       // 1/100 s as stored
    int disposal;                    // of every frame not listed below
    std::vector<int> otherDisposal2; // frames that have disposal 2 instead
    int transparent;                 // -1: no transparent flag
    int background;                  // logical screen background index
    bool localTables;                // a local table in every frame, no global one
    bool interlaced;
    // The size the desktop program gives the skin's window (its own table).
    int width = 0, height = 0;
};

// Keeps test names and failure messages short.
inline void PrintTo(const SkinRow& row, std::ostream* os) {
    *os << "skin " << row.number;
}

inline const std::array<SkinRow, SkinCount>& SkinRows() {
    static const std::array<SkinRow, SkinCount> rows = [] {
        std::array<SkinRow, SkinCount> r = {{
            {1, 1, 8, 10, 1, {}, 255, 228, false, false},
            {2, 1, 5, 20, 1, {}, -1, 0, false, true},
            {3, 1, 8, 10, 1, {}, -1, 0, false, true},
            {4, 4, 20, 0, 1, {8, 9, 17, 18}, 42, 42, false, false},
            {5, 1, 50, 7, 1, {49}, 255, 0, false, false},
            {6, 1, 7, 20, 0, {}, -1, 0, true, false},
            {7, 4, 16, 40, 1, {}, 255, 198, false, false},
            {8, 1, 10, 4, 1, {}, 251, 251, false, false},
        }};
        for (SkinRow& row : r) {
            row.width = ::SkinCatalogue[row.number - 1].Width;
            row.height = ::SkinCatalogue[row.number - 1].Height;
        }
        return r;
    }();
    return rows;
}

} // namespace skins
