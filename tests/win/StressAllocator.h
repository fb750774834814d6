// The stress tier's allocator switch. While it is on, every block given back to operator
// delete is filled with a marker byte and kept out of circulation, so that a use after free
// reads the marker (and, through a vtable or a lock, crashes at once) instead of whatever
// a later allocation put there. Only the stress test executable replaces operator new and
// delete with this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stress {

// Read as a pointer it lies outside any address a process is given; read as flags it has
// the third bit clear, so a freed component does not look as if it were being destroyed.
inline constexpr std::uint8_t FreedMarker = 0xDB;

// From now on freed blocks are filled and kept.
void BeginQuarantine();
// Stops keeping freed blocks, checks that every kept block still holds nothing but the
// marker, and gives them back. Returns how many had been written to after they were freed.
std::size_t EndQuarantine();

} // namespace stress
