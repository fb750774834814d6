// Where the Windows benchmarks read the skins and masks: the first argument, else the source
// tree's assets folder that the build names.
#pragma once

#include <string>

namespace bench {

inline std::string AssetDir(int argc, char** argv) {
    if (argc > 1)
        return argv[1];
#ifdef PW_ASSET_DIR
    return PW_ASSET_DIR;
#else
    return "assets";
#endif
}

} // namespace bench
