// gifinfo --compose: a GIF played through the program's own animator, frame by frame.
#pragma once

#include <string>

// Plays file from frame 0 to the last as the ticks would (frame 0 built, each later frame
// added) and writes each composed picture as dir/frame-N.bmp, 24 bits per pixel, printing
// one JSON line per frame with the key colour the composition reported. Returns the exit
// status: 0, or 1 when the file cannot be read or a frame fails.
int ComposeFrames(const std::string& dir, const std::string& file);
