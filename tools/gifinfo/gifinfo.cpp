// gifinfo: shows a GIF file the way Pinewhisk reads it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/PwGIF.h"
#include "tools/gifinfo/Json.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "tools/gifinfo/compose_win.h"
#endif

using namespace vcl;

namespace {

// Turns the command line into one of three jobs: describing a GIF as JSON, describing it and
// saving its frames, or handing it to ComposeFrames. main gathers the arguments without the
// program name, and Run checks them, loads the file into a TGIFImage and prints what Describe
// returns. WriteFrames comes after that, so the description is printed even when frames fail to
// decode. Compose mode leaves Run before the image is loaded, since ComposeFrames does its own
// reading.
const char* const Usage =
    "usage: gifinfo FILE\n"
    "       gifinfo --frames DIR FILE\n"
    "       gifinfo --compose DIR FILE\n"
    "\n"
    "Reads a GIF file with Pinewhisk's own GIF reader, as the program does when\n"
    "it loads a skin, and prints what it found as one JSON object:\n"
    "  version, width, height (the logical screen), backdrop (background colour,\n"
    "  or null), loop (repeat count, or null without a loop block), comment\n"
    "  (image comment lines), and per frame: left, top, width, height,\n"
    "  interlaced, local_colors, bits (bits per pixel of its colour table),\n"
    "  delay_ms, disposal (0 none, 1 leave, 2 background, 3 previous), key\n"
    "  (the transparent colour, or null) and damaged.\n"
    "\n"
    "--frames DIR  also writes each frame N as DIR/frame-N.bmp, exactly the\n"
    "              bitmap the program decodes for it (rows as in the GIF, the\n"
    "              colour table as palette). A frame that cannot be decoded is\n"
    "              reported on stderr and the others are still written.\n"
    "\n"
    "--compose DIR plays FILE through the program's own animator, frame 0 to the\n"
    "              last as its ticks would, writes each picture it shows as\n"
    "              DIR/frame-N.bmp (24 bits per pixel) and prints one line per\n"
    "              frame: {\"frame\": N, \"key\": \"#rrggbb\" or null}, the colour\n"
    "              left out when the picture is drawn transparently. Windows\n"
    "              build only.\n"
    "\n"
    "Exit status: 0 on success, 1 when the file cannot be read or a frame\n"
    "failed, 2 on wrong usage.\n";

// Builds the JSON by hand. Comment lines are free text from the file, so they go through
// JsonString; the other values are numbers, booleans, fixed words or the output of ColorJson and
// need no escaping.
std::string Describe(const TGIFImage& image) {
    std::string out = "{";
    out += "\"version\": ";
    out += image.GifVersion() == 1 ? "\"87a\"" : image.GifVersion() == 2 ? "\"89a\"" : "null";
    out += ", \"width\": " + std::to_string(image.ScreenWidth());
    out += ", \"height\": " + std::to_string(image.ScreenHeight());
    out += ", \"backdrop\": " + ColorJson(image.BackdropColor());
    out += ", \"loop\": ";
    // LoopDeclared keeps two cases apart: a loop block with count 0 prints 0, a file without the
    // block prints null.
    out += image.LoopDeclared() ? std::to_string(image.LoopCount()) : "null";
    out += ", \"comment\": [";
    const TStringList& lines = *image.SharedData().CommentLines;
    for (int i = 0; i < lines.Count(); ++i)
        out += (i ? ", " : "") + JsonString(lines.Strings(i));
    out += "], \"frames\": [";
    for (int i = 0; i < image.FrameCount(); ++i) {
        const TGIFFrame& f = image.FrameAt(i);
        const TGIFItem& item = f.FrameData();
        out += i ? ", {" : "{";
        out += "\"left\": " + std::to_string(f.FrameOrigin().x);
        out += ", \"top\": " + std::to_string(f.FrameOrigin().y);
        out += ", \"width\": " + std::to_string(item.FrameSize.width);
        out += ", \"height\": " + std::to_string(item.FrameSize.height);
        out += std::string(", \"interlaced\": ") + (f.IsInterlaced() ? "true" : "false");
        out += std::string(", \"local_colors\": ") + (f.HasLocalColors() ? "true" : "false");
        out += ", \"bits\": " + std::to_string(item.FrameBits);
        out += ", \"delay_ms\": " + std::to_string(f.DelayMs());
        out += ", \"disposal\": " + std::to_string(f.DisposalCode());
        out += ", \"key\": " + ColorJson(f.KeyColor());
        out += std::string(", \"damaged\": ") + (f.IsDamaged() ? "true" : "false");
        out += "}";
    }
    out += "]}";
    return out;
}

int WriteFrames(TGIFImage& image, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(dir), ec);
    int status = 0;
    for (int i = 0; i < image.FrameCount(); ++i) {
        // The try sits inside the loop so that one bad frame costs only itself: if frame 1 of 3
        // fails, frame-0.bmp and frame-2.bmp are still written and the result is 1.
        try {
            TMemoryStream bmp;
            // Decoding goes to memory first, so a frame that throws here never reaches SaveToFile.
            BuildFrameBitmap(image.FrameAt(i), bmp);
            bmp.SaveToFile(dir + "/frame-" + std::to_string(i) + ".bmp");
        } catch (const Exception& e) {
            std::fprintf(stderr, "frame %d: %s\n", i, e.what());
            status = 1;
        }
    }
    return status;
}

int Run(const std::vector<std::string>& args) {
    std::string framesDir;
    std::string file;
    std::size_t i = 0;
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (!args.empty() && args[0] == "--compose") {
        // Checked ahead of the platform branch, so a malformed call gets the usage text on every
        // platform.
        if (args.size() != 3 || args[2].empty()) {
            std::fputs(Usage, stderr);
            return 2;
        }
#ifdef _WIN32
        return ComposeFrames(args[1], args[2]);
#else
        std::fputs("gifinfo: --compose needs the Windows build (gifinfo.exe)\n", stderr);
        return 2;
#endif
    }
    if (!args.empty() && args[0] == "--frames") {
        if (args.size() != 3) {
            std::fputs(Usage, stderr);
            return 2;
        }
        framesDir = args[1];
        // i is the index where FILE must stand: 0 in the plain form, 2 after "--frames DIR".
        i = 2;
    }
    // Exactly one argument must remain. The order of the tests matters: the count guards args[i],
    // and the empty test guards its first character. "-x" is refused as an unknown option, but a
    // lone "-" passes as a file name.
    if (args.size() != i + 1 || args[i].empty() || (args[i][0] == '-' && args[i] != "-")) {
        std::fputs(Usage, stderr);
        return 2;
    }
    file = args[i];

    TGIFImage image;
    try {
        TMemoryStream stream;
        stream.LoadFromFile(file);
        // Keeps the cast to a signed 32-bit size below from overflowing.
        if (stream.Size() > 0x7FFFFFFF)
            throw EReadError(SReadError);
        image.ReadFromGifStream(static_cast<std::int32_t>(stream.Size()), stream, true);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // The text of a bad_alloc says nothing about the file, so the name is added here.
        std::fprintf(stderr, "%s: out of memory\n", file.c_str());
        return 1;
    }
    std::printf("%s\n", Describe(image).c_str());
    // An empty framesDir means that no frames are to be written.
    return framesDir.empty() ? 0 : WriteFrames(image, framesDir);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // Wide arguments, passed on as UTF-8, so any file name is reachable.
    (void)argv;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int k = 1; k < count; ++k) {
            // With length -1 the count includes the terminating null: "ab" gives n = 3 and a
            // string of 2 characters. The second call then writes its null onto the string's own
            // terminator. A failed conversion gives n = 0 and an empty argument, which Run refuses
            // as a file name.
            const int n =
                WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, nullptr, 0, nullptr, nullptr);
            std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, s.data(), n, nullptr, nullptr);
            args.push_back(std::move(s));
        }
        LocalFree(wide);
    }
    (void)argc;
#else
    // Skips the program name, as the loop from 1 does on Windows.
    args.assign(argv + 1, argv + argc);
#endif
    return Run(args);
}
