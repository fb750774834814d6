// Arbitrary bytes as a GIF stream: read (decoding the first frame), then build every
// frame's bitmap. Codec failures are vcl::Exception descendants and are expected;
// anything else (crashes, leaks, other exceptions, hangs, memory blow-ups) is a finding.
// The decoding runs in one of two instances, with a progress listener or without; the
// input chooses, so that both are fuzzed. A listened decoding must keep the order of its
// notifications and give the same bitmap as an unlistened one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "codec/PwGIF.h"

namespace {

// A finding: libFuzzer reports the crash with the input.
void Require(bool holds) {
    if (!holds)
        std::abort();
}

// Each decoding says: starting at 0, running at percentages that never fall and stay within
// 100, then ending, at 100 when it succeeded or at 0 with the failure's message.
class ProgressProtocol {
public:
    void Notify(vcl::TProgressStage stage, std::uint8_t percent, const std::string& message) {
        switch (stage) {
        case vcl::TProgressStage::psStarting:
            Require(!open_ && percent == 0);
            open_ = true;
            last_ = 0;
            break;
        case vcl::TProgressStage::psRunning:
            Require(open_ && percent >= last_ && percent <= 100);
            last_ = percent;
            break;
        case vcl::TProgressStage::psEnding:
            Require(open_ && (percent == 100 ? message.empty() : percent == 0));
            open_ = false;
            succeeded_ = percent == 100;
            ++endings_;
            break;
        }
    }
    // Between decodings: no decoding left open.
    bool Closed() const { return !open_; }
    int Endings() const { return endings_; }
    bool LastSucceeded() const { return succeeded_; }

private:
    bool open_ = false;
    std::uint8_t last_ = 0;
    bool succeeded_ = false;
    int endings_ = 0;
};

// The frame's bitmap, or empty when building it failed.
std::string BitmapOf(TGIFFrame& frame) {
    vcl::TMemoryStream bitmap;
    try {
        BuildFrameBitmap(frame, bitmap);
    } catch (const vcl::Exception&) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const char*>(bitmap.Memory());
    return std::string(bytes, static_cast<std::size_t>(bitmap.Size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both settings of the codec-wide switch, chosen by the input: damaged data
    // tolerated (as the program runs) and refused (other error paths).
    SetAcceptDamagedData(size % 8 != 0);
    const bool listen = (size / 8) % 2 != 0;
    TGIFImage image;
    ProgressProtocol protocol;
    if (listen)
        image.OnProgress = [&](vcl::TObject* sender, vcl::TProgressStage stage,
                               std::uint8_t percent, bool, const vcl::TRect&,
                               const std::string& message) {
            Require(sender == &image);
            protocol.Notify(stage, percent, message);
        };
    vcl::TBytesStream stream(data, size);
    try {
        image.ReadFromGifStream(static_cast<std::int32_t>(size), stream, true);
    } catch (const vcl::Exception&) {
    }
    Require(protocol.Closed());
    for (int i = 0; i < image.FrameCount(); ++i) {
        TGIFFrame& frame = image.FrameAt(i);
        const TGifSize s = frame.FrameData().FrameSize;
        // Frames of more than 16 M pixels are skipped to keep the fuzzer fast; the
        // codec's own size limit is reached through the first frame's decoding above.
        if (static_cast<std::int64_t>(s.width) * s.height > 16 * 1024 * 1024)
            continue;
        const int endings = protocol.Endings();
        const std::string built = BitmapOf(frame);
        if (!listen)
            continue;
        Require(protocol.Closed());
        // A decoding that began reported how it ended; one refused before (a frame too large
        // for the codec) reported nothing.
        if (protocol.Endings() != endings)
            Require(protocol.LastSucceeded() == !built.empty());
        auto listener = std::exchange(image.OnProgress, nullptr);
        Require(BitmapOf(frame) == built);
        image.OnProgress = std::move(listener);
    }
    return 0;
}
