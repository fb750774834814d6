// The README's contact sheet: every skin playing side by side on a desktop.
#pragma once

#include <vector>

#include "skin.h"

namespace skinmaker {

Bytes MakePreview(const std::vector<SkinDesc>& descs, const std::vector<SkinArt>& arts,
                  const std::vector<Mask>& masks);

} // namespace skinmaker
