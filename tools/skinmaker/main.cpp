// skinmaker [OUTDIR]: draws the eight tree skins and the program's icon and writes
// skinN.gif, maskN.bmp, preview.gif and pinewhisk.ico into OUTDIR (by default the
// source tree's assets/).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "ico_encoder.h"
#include "icon.h"
#include "preview.h"
#include "skin.h"

namespace {

using namespace skinmaker;

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    // A failed open or write leaves the stream in a failed state, and close flushes what is
    // buffered, so the single test after close catches all three.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The stored frames, played back, must show exactly the drawn pictures inside the
// outline and nothing but the key outside it.
void CheckPlayback(const SkinDesc& desc, const SkinArt& art, const Mask& mask,
                   const GifAnimation& gif) {
    const Rgb unknown{1, 2, 3};
    const auto played = PlayAnimation(gif, unknown);
    const Rgb key = art.table[static_cast<std::size_t>(desc.outside)];
    for (std::size_t f = 0; f < played.size(); ++f)
        for (std::size_t i = 0; i < played[f].size(); ++i) {
            const Rgb want = art.table[art.frames[f].px[i]];
            // Inside the outline the colour must match the drawing and must not be the key, even
            // if the drawing itself used it. Outside, the key is demanded only when the skin has a
            // transparent index.
            const bool ok = mask.shown[i] ? played[f][i] == want && !(played[f][i] == key)
                                          : desc.transparent < 0 || played[f][i] == key;
            if (!ok)
                throw std::logic_error("skin " + std::to_string(desc.number) + ": frame " +
                                       std::to_string(f) + " plays back wrong at pixel " +
                                       std::to_string(i));
        }
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::filesystem::path outDir = argc > 1 ? argv[1] : SKINMAKER_DEFAULT_OUTDIR;
        std::filesystem::create_directories(outDir);
        std::vector<SkinArt> arts;
        std::vector<Mask> masks;
        for (const SkinDesc& desc : Catalogue()) {
            SkinArt art = DrawSkin(desc);
            Mask mask = OutlineOf(desc, art);
            const GifAnimation gif = BuildAnimation(desc, art);
            // Checked before writing, so a skin that plays back wrong leaves no new files of its
            // own; those of earlier skins stay.
            CheckPlayback(desc, art, mask, gif);
            const std::string n = std::to_string(desc.number);
            WriteFile(outDir / ("skin" + n + ".gif"), EncodeGif(gif));
            WriteFile(outDir / ("mask" + n + ".bmp"), EncodeMaskBmp(mask, desc.maskBits));
            // Both lists grow in catalogue order, because MakePreview pairs descriptions, pictures
            // and masks by position. The moves come last, after the final use of art and mask.
            arts.push_back(std::move(art));
            masks.push_back(std::move(mask));
        }
        WriteFile(outDir / "preview.gif", MakePreview(Catalogue(), arts, masks));
        std::vector<RgbaImage> icons;
        for (const int size : IconSizes())
            icons.push_back(DrawIcon(size));
        WriteFile(outDir / "pinewhisk.ico", EncodeIco(icons));
        return 0;
    } catch (const std::exception& e) {
        // Every std::exception thrown above ends here, giving one line on stderr and exit status
        // 1.
        std::fprintf(stderr, "skinmaker: %s\n", e.what());
        return 1;
    }
}
