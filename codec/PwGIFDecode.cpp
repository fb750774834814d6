// LZW decoding of GIF frame data into bottom-up device-independent pixel rows.
//
// The decoding rules, damaged inputs included: the code space is the minimum code
// size's, as GIF ties it, whatever the colour table: codes below the clear code are
// pixels (cut to the colour table's range), codes above the end code table entries, and
// the data begin in the state a clear code leaves. Codes start one bit wider than the
// minimum code size and widen by a bit when the table reaches the width's last code, up
// to 12 bits; a full table makes no entries until the next clear code. A code past the
// next free one is decoded all the same by walking the table from prefix to prefix, an
// entry never made reading as pixel 0, and a walk longer than the table fails the data.
//
// The speed comes from where strings are found. Pixels are first decoded one byte
// each, in the order they arrive, into a scratch buffer that starts with one byte
// per pixel code. Every string in the table is, by the way LZW builds it, a run of
// pixels already decoded since the last clear code, so a table entry keeps where in
// the scratch its string lies and how long it is, and a code is one forward copy of
// whole 16-byte chunks (the last one spilling over bytes not decoded yet). Only the
// prefix and suffix are kept besides, for the strings that damaged data make, which
// are walked through the table. At every clear code, and at the end, the pixels
// decoded so far go to the rows (bottom-up, interlaced or not, packed to 1 or 4 bits),
// and the scratch starts again, so it holds one table's worth of pixels.
#include "codec/PwGIFDecode.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/DecodeScratch.h"
#include "codec/PwGIF.h"

using namespace vcl;
using namespace codec::detail;

namespace {

constexpr int MaxCodeSize = TLzwCodeReader::MaxCodeSize;
// The minimum code sizes a frame may declare. GIF's pixels of 1 to 8 bits need 2 to 8;
// 9 is taken as well, its codes still within MaxCodeSize.
constexpr int SmallestMinCodeSize = 2;
constexpr int LargestMinCodeSize = 9;
// A pixel is a colour index of at most a byte.
constexpr int MaxPixelBits = 8;

// Forward copy of n > 0 bytes in chunks: writes up to Spill - 1 bytes past d + n and
// reads as far past s + n. Safe when s + n <= d: what a chunk reads back from d on lands
// past d + n.
[[gnu::always_inline]] inline void CopyString(std::uint8_t* d, const std::uint8_t* s,
                                              std::size_t n) {
    for (;;) {
        std::uint8_t chunk[Chunk];
        std::memcpy(chunk, s, Chunk);
        std::memcpy(d, chunk, Chunk);
        if (n <= Chunk)
            return;
        std::memcpy(chunk, s + Chunk, Chunk);
        std::memcpy(d + Chunk, chunk, Chunk);
        if (n <= 2 * Chunk)
            return;
        n -= 2 * Chunk;
        s += 2 * Chunk;
        d += 2 * Chunk;
    }
}

struct TDecodeOptions {
    int minCodeSize;
    std::uint32_t pixelMask;
    bool acceptDamaged;
};

// The state of a decoding that changes per code.
struct TLoopState {
    TLzwCodeReader::TCursor codes;
    // The table's; it is full when nextFree reaches TableSize.
    std::uint32_t nextFree;
    std::uint32_t previous;
    std::uint8_t firstPixel;
    // The scratch's: the next offset, and the length of the previous code's string, which
    // ends there; unknown when that string is not the table's string of the code (after
    // damaged data), so no entry may point at it.
    std::size_t out;
    std::uint32_t prevLength;
    std::size_t limit;
};

// Makes the entry (previous string, first) at the next free code and widens the
// codes when that needs another bit; no entry once the table is full, which only the
// rare step sees (MayBeFull). The previous string lies at prevStart when prevLength is
// known, and first right after it.
template <bool MayBeFull>
[[gnu::always_inline]] inline void
AddEntry(TEntry* entries, std::uint32_t& nextFree, TLzwCodeReader::TCursor& codes,
         std::uint32_t previous, std::uint8_t previousFirst, std::size_t prevStart,
         std::uint32_t prevLength, std::uint8_t first, std::size_t& limit) {
    if (MayBeFull && nextFree >= static_cast<std::uint32_t>(TableSize))
        return;
    TEntry& e = entries[nextFree];
    e.start = static_cast<std::uint32_t>(prevStart);
    e.length = prevLength + 1;
    e.prefix = static_cast<std::uint16_t>(previous);
    e.suffix = first;
    e.first = previousFirst;
    if (++nextFree > codes.readMask) {
        if (codes.codeSize < MaxCodeSize)
            codes.SetCodeSize(codes.codeSize + 1);
        else
            limit = 0; // full: after the rare step, the loop for a full table takes over
    }
}

// Everything but the common case: one decoding step for a code that is not a known
// string fitting in the room.
class TRareCodeStep {
public:
    TRareCodeStep(TLzwCodeReader& reader, TPixelScratch& scratch, TTables& t,
                  const TDecodeOptions& options, bool& damaged)
        : reader_(reader), scratch_(scratch), t_(t), clearCode_(1u << options.minCodeSize),
          endCode_(clearCode_ + 1), firstFree_(clearCode_ + 2),
          initCodeSize_(options.minCodeSize + 1), pixelMask_(options.pixelMask),
          acceptDamaged_(options.acceptDamaged), damaged_(damaged) {}

    std::uint32_t FirstFree() const { return firstFree_; }
    int InitCodeSize() const { return initCodeSize_; }

    // False when the decoding ends here; last is then the code that ended it.
    [[gnu::noinline]] bool Step(TLoopState& s, std::uint32_t code, std::uint32_t& last) {
        scratch_.Mark(s.out);
        last = code;
        if (code == endCode_ || code == TLzwCodeReader::NoMoreData || scratch_.Done(s.out))
            return false;
        // Entries are made only at nextFree, which falls back only here, at a clear code.
        made_ = std::max(made_, s.nextFree);
        const bool atStart = atStart_;
        atStart_ = false;
        if (code == clearCode_) {
            s.codes.SetCodeSize(initCodeSize_);
            s.nextFree = firstFree_;
            scratch_.Restart(s.out);
            // The code after a clear code is taken as a pixel whatever it is, even
            // the end code.
            code = reader_.Next(s.codes, [&] { scratch_.Mark(s.out); });
            last = code;
            if (code == TLzwCodeReader::NoMoreData)
                return false;
            TakePixel(s, code);
            return true;
        }
        // The data begin in the state a clear code leaves: when they do not begin with
        // a clear code, their first code is a pixel and makes no entry.
        if (atStart) {
            TakePixel(s, code);
            return true;
        }
        // After a clamped code size the first other code ends the decoding.
        if (damaged_)
            return false;

        // The string: that of current, and the first pixel of the previous string
        // after it when the code is not in the table yet.
        TEntry* const entries = t_.entries;
        const bool full = s.nextFree >= static_cast<std::uint32_t>(TableSize);
        std::uint32_t current = code;
        const bool pending = current >= s.nextFree;
        if (pending)
            current = s.previous;
        const std::size_t start = s.out;
        const std::uint32_t fresh = s.nextFree;
        std::uint8_t first;
        std::uint32_t length;
        bool fixed = false; // the string is a known entry's, which no later entry changes
        if (current < s.nextFree && IsKnown(entries[current].length)) {
            fixed = !pending;
            const TEntry& e = entries[current];
            length = e.length + (pending ? 1u : 0u);
            if (length > static_cast<std::uint32_t>(StackSize))
                return Broken();
            first = e.first;
            scratch_.Append(s.out, e.start, nullptr, e.length, entries, full);
            if (pending)
                scratch_.Append(s.out, -1, &s.firstPixel, 1, entries, full);
        } else {
            // The plain walk, through the stack, with its bound.
            std::uint8_t* stack = t_.stack;
            int n = 0;
            if (pending)
                stack[n++] = s.firstPixel;
            while (current >= clearCode_) {
                if (n >= StackSize)
                    return Broken();
                if (current >= made_) { // never made: a zero entry
                    stack[n++] = 0;
                    current = 0;
                } else {
                    stack[n++] = entries[current].suffix;
                    current = entries[current].prefix;
                }
            }
            if (n >= StackSize) // no room for the first pixel
                return Broken();
            first = static_cast<std::uint8_t>(current & pixelMask_);
            stack[n++] = first;
            std::reverse(stack, stack + n);
            length = static_cast<std::uint32_t>(n);
            scratch_.Append(s.out, -1, stack, static_cast<std::size_t>(n), entries, full);
        }
        // The entry made now is the previous string and this one's first pixel, which
        // lie one after the other: a known previous string ends where this one begins.
        AddEntry<true>(entries, s.nextFree, s.codes, s.previous, s.firstPixel, start - s.prevLength,
                       s.prevLength, first, s.limit);
        // An entry may point at this string when it is the fixed string of code: a
        // known entry's, or the one just made for it from a known previous string. Not
        // when the code was beyond the table (damaged data), or the frame ended in it.
        if (pending && code == fresh && fresh < static_cast<std::uint32_t>(TableSize))
            fixed = IsKnown(entries[code].length);
        const bool known = fixed && s.out - start == length;
        s.prevLength = known ? length : UnknownLength;
        s.firstPixel = first;
        s.previous = code;
        s.limit = Limit();
        return true;
    }

private:
    // A code taken as a pixel, within the colour table's range, with no table entry.
    void TakePixel(TLoopState& s, std::uint32_t code) {
        s.previous = code;
        s.firstPixel = static_cast<std::uint8_t>(code & pixelMask_);
        const std::size_t start = s.out;
        scratch_.Append(s.out, -1, &s.firstPixel, 1, t_.entries, false);
        // A code past the pixel codes has a table string of its own, not this pixel.
        s.prevLength = code < clearCode_ && s.out != start ? 1 : UnknownLength;
        s.limit = Limit();
    }

    // After a clamped code size every code comes here, to end the decoding.
    std::size_t Limit() const { return damaged_ ? 0 : scratch_.Limit(); }

    bool Broken() {
        if (!acceptDamaged_)
            GifError(SGIFDecodeError);
        damaged_ = true;
        return false;
    }

    TLzwCodeReader& reader_;
    TPixelScratch& scratch_;
    TTables& t_;
    const std::uint32_t clearCode_;
    const std::uint32_t endCode_;
    const std::uint32_t firstFree_;
    const int initCodeSize_;
    const std::uint32_t pixelMask_;
    const bool acceptDamaged_;
    bool& damaged_;
    bool atStart_ = true;
    std::uint32_t made_ = 0; // the entries below are set
};

// The loop for a full table, as it stays while an encoder defers its clear code: a code
// makes no entry and every code is in the table, so a code is only its copy, and nothing
// needs the previous string. A function of its own, for registers of its own. Returns the
// code it stops at, for the rare step.
template <bool Notify, class OnCode>
[[gnu::noinline]] std::uint32_t RunFull(TLzwCodeReader& reader, TPixelScratch& scratch,
                                        const TEntry* entries, TLoopState& state, OnCode& onCode) {
    TLoopState s = state;
    std::uint8_t* const bytes = scratch.Bytes();
    std::uint32_t code;
    for (;;) {
        code = reader.Next(s.codes, [&] { scratch.Mark(s.out); });
        if constexpr (Notify) {
            scratch.Mark(s.out); // the listener may fail
            onCode(reader.Position(s.codes));
        }
        if (code >= static_cast<std::uint32_t>(TableSize))
            break; // no more data
        const TEntry e = entries[code];
        if (s.out + e.length > s.limit) // an unknown string does not fit either
            break;
        CopyString(bytes + s.out, bytes + e.start, e.length);
        s.out += e.length;
    }
    state = s;
    return code;
}

// The decoding loop: the common case here, the rest in TRareCodeStep::Step. Its state is
// a local that only copies leave, so it can live in registers: the pixel stores go
// through byte pointers, which may alias any object in memory, so state kept in an object
// others see would be reloaded after every store.
template <bool Notify, class OnCode>
std::uint32_t Run(TLzwCodeReader& reader, TPixelScratch& scratch, TTables& t,
                  const TDecodeOptions& options, bool& damaged, OnCode&& onCode) {
    TEntry* const entries = t.entries;
    const std::uint32_t pixelMask = options.pixelMask;
    TRareCodeStep rare(reader, scratch, t, options, damaged);
    const std::uint32_t clearCode = 1u << options.minCodeSize;

    // Codes below the clear code are one-pixel strings, the pixel within the colour
    // table's range, found at the start of the scratch. The clear and end codes are
    // unknown, which keeps them off the fast path.
    if (t.rootsFor != RootsKey(clearCode, pixelMask)) {
        for (std::uint32_t c = 0; c < clearCode; ++c) {
            const auto pixel = static_cast<std::uint8_t>(c & pixelMask);
            entries[c] = TEntry{c, 1, 0, pixel, pixel};
        }
        entries[clearCode] = TEntry{0, UnknownLength, 0, 0, 0};
        entries[clearCode + 1] = TEntry{0, UnknownLength, 0, 0, 0};
        t.rootsFor = RootsKey(clearCode, pixelMask);
    }

    TLoopState s{};
    s.codes = reader.Start();
    s.codes.SetCodeSize(rare.InitCodeSize());
    s.nextFree = rare.FirstFree();
    s.out = scratch.Dictionary();
    s.prevLength = UnknownLength;
    // The first code goes to the rare step, which knows how the data begin.
    s.limit = 0;
    std::uint8_t* bytes = scratch.Bytes();

    bool firstCode = true;
    for (;;) {
        std::uint32_t code = reader.Next(s.codes, [&] { scratch.Mark(s.out); });
        if constexpr (Notify) {
            scratch.Mark(s.out); // the listener may fail
            if (!firstCode)
                onCode(reader.Position(s.codes));
            firstCode = false;
        }
        // The common cases: a code in the table, or the code about to be added,
        // whose string fits in the room.
        if (code < s.nextFree) {
            const TEntry e = entries[code];
            if (s.out + e.length <= s.limit) { // an unknown string does not fit either
                CopyString(bytes + s.out, bytes + e.start, e.length);
                AddEntry<false>(entries, s.nextFree, s.codes, s.previous, s.firstPixel,
                                s.out - s.prevLength, s.prevLength, e.first, s.limit);
                s.prevLength = e.length;
                s.out += e.length;
                s.firstPixel = e.first;
                s.previous = code;
                continue;
            }
        } else if (code == s.nextFree && s.out + s.prevLength < s.limit) {
            CopyString(bytes + s.out, bytes + s.out - s.prevLength, s.prevLength);
            bytes[s.out + s.prevLength] = s.firstPixel;
            AddEntry<false>(entries, s.nextFree, s.codes, s.previous, s.firstPixel,
                            s.out - s.prevLength, s.prevLength, s.firstPixel, s.limit);
            ++s.prevLength;
            s.out += s.prevLength;
            s.previous = code;
            continue;
        }
        TLoopState stepped = s;
        std::uint32_t last;
        for (;;) {
            if (!rare.Step(stepped, code, last)) {
                scratch.Finish(stepped.out);
                reader.Leave(stepped.codes);
                return last;
            }
            if (stepped.nextFree < static_cast<std::uint32_t>(TableSize))
                break;
            code = RunFull<Notify>(reader, scratch, entries, stepped, onCode);
        }
        s = stepped;
        bytes = scratch.Bytes();
    }
}

} // namespace

TLzwCodeReader::TLzwCodeReader(TStream& coded, std::vector<std::uint8_t>& buffer)
    : coded_(coded), start_(coded.Position()), size_(coded.Size()) {
    blockBytes_ = static_cast<std::size_t>(std::max<std::int64_t>(size_ - start_, 0));
    if (auto* memory = dynamic_cast<TMemoryStream*>(&coded)) {
        blocks_ = memory->Memory() + start_;
    } else {
        copy_.resize(blockBytes_);
        coded.ReadBuffer(copy_.data(), static_cast<std::int64_t>(blockBytes_));
        coded.SetPosition(start_);
        blocks_ = copy_.data();
    }
    // The data bytes are fewer than the sub-blocks' bytes.
    if (buffer.size() < blockBytes_ + Padding)
        buffer.resize(blockBytes_ + Padding);
    std::uint8_t* const data = buffer.data();
    std::size_t at = 0;
    std::size_t gathered = 0;
    while (at < blockBytes_) {
        const std::size_t n = blocks_[at];
        if (n >= blockBytes_ - at) { // an exact read of the sub-block would come up short
            cut_ = true;
            break;
        }
        std::memcpy(data + gathered, blocks_ + at + 1, n);
        gathered += n;
        at += 1 + n;
    }
    std::memset(data + gathered, 0, Padding);
    cursor_.data = data;
    cursor_.bits = 8 * gathered;
}

std::int64_t TLzwCodeReader::Position(const TCursor& at) const {
    if (exhausted_) // every sub-block was taken in search of more
        return size_;
    const std::size_t needed = (at.bit + 7) / 8;
    if (needed < walkedFor_) {
        walkedBytes_ = 0;
        walkedTo_ = 0;
    }
    walkedFor_ = needed;
    // A sub-block is taken once the bytes before it are used up: the empty ones on the
    // way too, not those after the last one needed.
    while (walkedBytes_ < needed) {
        const std::size_t n = blocks_[walkedTo_];
        walkedBytes_ += n;
        walkedTo_ += 1 + n;
    }
    return start_ + static_cast<std::int64_t>(walkedTo_);
}

void TLzwCodeReader::Fail() const {
    coded_.SetPosition(size_);
    throw EReadError(SReadError);
}

TDecodeResult DecodeFrameData(TStream& coded, const TDecodeParams& params, std::uint8_t* pixels) {
    TGraphic* const progress = params.progress;
    const bool acceptDamaged = params.acceptDamaged;
    const bool listening = progress != nullptr && static_cast<bool>(progress->OnProgress);
    auto notify = [&](TProgressStage stage, int percent, const std::string& message) {
        progress->Progress(progress, stage, static_cast<std::uint8_t>(percent), false, TRect{},
                           message);
    };
    if (listening)
        notify(TProgressStage::psStarting, 0, "");
    TDecodeResult result;
    try {
        std::uint8_t minCodeSize = 0;
        coded.ReadBuffer(&minCodeSize, 1);
        bool bad = false;
        if (minCodeSize < SmallestMinCodeSize || minCodeSize > LargestMinCodeSize) {
            if (!acceptDamaged)
                GifError(SGIFBadCodeSize);
            bad = true;
            minCodeSize =
                minCodeSize < SmallestMinCodeSize ? SmallestMinCodeSize : LargestMinCodeSize;
        }
        TTablesLease tables;
        TLzwCodeReader reader(coded, tables.Get().codes);
        // Frame bits beyond 1..8 never come from the reader; clamp them to what a byte holds.
        const std::uint32_t pixelMask = (1u << std::clamp(params.frameBits, 0, MaxPixelBits)) - 1;
        TPixelScratch scratch(TFrameRows(pixels, params.width, params.height, params.bitCount,
                                         params.interlaced, pixelMask),
                              pixelMask, 1u << minCodeSize);
        const TDecodeOptions options{minCodeSize, pixelMask, acceptDamaged};
        bool found = bad;
        std::uint32_t last;
        try {
            if (listening && reader.Size() > 0) {
                const double size = static_cast<double>(reader.Size());
                last = Run<true>(
                    reader, scratch, tables.Get(), options, found, [&](std::int64_t position) {
                        notify(TProgressStage::psRunning,
                               static_cast<int>(static_cast<double>(position) / size * 100), "");
                    });
            } else {
                last =
                    Run<false>(reader, scratch, tables.Get(), options, found, [](std::int64_t) {});
            }
        } catch (...) {
            // What was decoded goes to the rows also when a failure ends the decoding.
            scratch.FinishAtMark();
            throw;
        }
        // Data that end after the last row are complete even without the end code.
        if (last == TLzwCodeReader::NoMoreData && !scratch.Finished()) {
            if (!acceptDamaged)
                throw EInvalidGraphicOperation(SReadError);
            found = true;
        }
        result.damaged = found;
    } catch (const std::exception& e) {
        if (listening)
            notify(TProgressStage::psEnding, 0, e.what());
        throw;
    }
    if (listening)
        notify(TProgressStage::psEnding, 100, "");
    return result;
}
