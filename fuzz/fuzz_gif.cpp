// Arbitrary bytes as a GIF stream: read (decoding the first frame), then build every
// frame's bitmap. Codec failures are vcl::Exception descendants and are expected;
// anything else (crashes, leaks, other exceptions, hangs, memory blow-ups) is a finding.
#include <cstddef>
#include <cstdint>

#include "codec/PwGIF.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both settings of the codec-wide switch, chosen by the input: damaged data
    // tolerated (as the program runs) and refused (other error paths).
    SetAcceptDamagedData(size % 8 != 0);
    TGIFImage image;
    vcl::TBytesStream stream(data, size);
    try {
        image.ReadFromGifStream(static_cast<std::int32_t>(size), stream, true);
    } catch (const vcl::Exception&) {
    }
    for (int i = 0; i < image.FrameCount(); ++i) {
        TGIFFrame& frame = image.FrameAt(i);
        const TGifSize s = frame.FrameData().FrameSize;
        // Frames of more than 16 M pixels are skipped to keep the fuzzer fast; the
        // codec's own size limit is reached through the first frame's decoding above.
        if (static_cast<std::int64_t>(s.width) * s.height > 16 * 1024 * 1024)
            continue;
        vcl::TMemoryStream bitmap;
        try {
            BuildFrameBitmap(frame, bitmap);
        } catch (const vcl::Exception&) {
        }
    }
    return 0;
}
