// The eight skins' sizes at the design scale: the tree window takes the size of the skin it
// shows. Plain data, so that the harnesses and benchmarks that check or mimic the window (and
// cannot link the program) read the same table as the program.
#pragma once

// One skin of the catalogue: the window takes its size.
struct TSkinInfo {
    int Width;
    int Height;
};
inline constexpr int SkinCount = 8;
// Skin N (1..8) is SkinCatalogue[N - 1].
inline constexpr TSkinInfo SkinCatalogue[SkinCount] = {
    {89, 162}, {150, 200}, {180, 200}, {150, 200}, {190, 225}, {342, 211}, {217, 281}, {320, 240},
};
