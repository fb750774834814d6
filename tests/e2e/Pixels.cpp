// Pictures: bitmap files in and out, the screen's pixels, regions and comparisons.
#include "tests/e2e/Harness.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "vcl/Bitmap.h"

namespace e2e {

namespace {

// A 32-bit top-down DIB section and a memory DC it is selected into.
class Dib32 {
public:
    // The negative height makes the section top-down, so bits() starts with the top row and
    // matches the row order of Image::pixels. The pixel memory belongs to the bitmap, so pointers
    // from bits() die with this object. select_ is declared last and therefore destroyed first,
    // while the DC and the bitmap it refers to still exist.
    Dib32(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader = Dib32Header(width, -height);
        bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
        if (!bitmap_ || !bits_ || !dc_)
            throw std::runtime_error("cannot make a 32-bit DIB section");
        select_.emplace(dc_.get(), bitmap_.get());
    }
    HDC dc() const { return dc_.get(); }
    const std::uint32_t* bits() const { return static_cast<const std::uint32_t*>(bits_); }

private:
    vcl::TMemoryDC dc_;
    vcl::TBitmapHandle bitmap_;
    void* bits_ = nullptr;
    std::optional<vcl::TSelectObject> select_;
};

// Replaces an existing file. The handle is closed before the result is examined, so the throw
// leaks nothing, and a short write counts as a failure like an error does.
void WriteFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot write " + WideToUtf8(path));
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size())
        throw std::runtime_error("cannot write " + WideToUtf8(path));
}

// Appends the lowest `bytes` bytes of value, least significant first: 54 in 4 bytes becomes 36 00
// 00 00 in hex. Higher bytes are dropped, which SaveBmp uses to write a pixel as three bytes.
void PutLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutBE32(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Checksums data from index `from` to its end, so PutChunk can append to one string and skip what
// came before. The table is built once, on the first call.
std::uint32_t Crc32(const std::string& data, size_t from) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i)
        crc = table[(crc ^ static_cast<std::uint8_t>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void PutChunk(std::string& png, const char* type, const std::string& payload) {
    PutBE32(png, static_cast<std::uint32_t>(payload.size()));
    // Taken after the length was written: a PNG chunk's checksum covers its type and payload but
    // not its length field.
    const size_t start = png.size();
    png += type;
    png += payload;
    PutBE32(png, Crc32(png, start));
}

int Channel(std::uint32_t colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

// Each channel must be within tolerance by itself; differences are not added up. The top byte is
// ignored, and a tolerance of 0 asks for the same 24-bit colour.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
            return false;
    }
    return true;
}

// Mixes channel by channel; alpha runs from 0 (only under) to 255 (only over). Adding 127 before
// the division rounds to the nearest value: 200 over 100 at alpha 128 gives (25600 + 12700 + 127)
// / 255 = 150.
std::uint32_t Blend(std::uint32_t over, std::uint32_t under, int alpha) {
    std::uint32_t result = 0;
    for (int shift : {0, 8, 16}) {
        const int c =
            (Channel(over, shift) * alpha + Channel(under, shift) * (255 - alpha) + 127) / 255;
        result |= static_cast<std::uint32_t>(c) << shift;
    }
    return result;
}

// Asks for the size first, then fetches the data into a buffer of that size. A null region, an
// empty one and a failed query all give an empty list, so callers cannot tell these apart from the
// result.
std::vector<RECT> RectsOf(HRGN region) {
    std::vector<RECT> rects;
    if (!region)
        return rects;
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size == 0)
        return rects;
    std::vector<std::uint8_t> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    if (GetRegionData(region, size, data) != size)
        return rects;
    const RECT* r = reinterpret_cast<const RECT*>(data->Buffer);
    rects.assign(r, r + data->rdh.nCount);
    return rects;
}

// The rectangles of a region do not overlap, so adding their areas counts each pixel once.
long AreaOf(HRGN region) {
    long area = 0;
    for (const RECT& r : RectsOf(region))
        area += (r.right - r.left) * (r.bottom - r.top);
    return area;
}

// CombineRgn and GetWindowRgn write into a region that must already exist, so results start out as
// this empty one rather than as a null handle.
Region EmptyRegion() {
    return Region(CreateRectRgn(0, 0, 0, 0));
}

} // namespace

// The cast comes before the multiplication so that the pixel count is computed in size_t and not
// in int.
Image::Image(int w, int h, std::uint32_t fill)
    : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

// p is in the coordinates of origin, not an index into the picture. The right and bottom edges are
// exclusive: with origin.x = -100 and width 50, x may be -100 to -51.
bool Image::Contains(POINT p) const {
    return p.x >= origin.x && p.y >= origin.y && p.x < origin.x + width && p.y < origin.y + height;
}

Image LoadBitmapFile(const std::wstring& path) {
    vcl::TBitmapHandle bitmap(static_cast<HBITMAP>(LoadImageW(
        nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    if (!bitmap)
        throw std::runtime_error("cannot read the bitmap " + WideToUtf8(path));
    BITMAP header{};
    GetObjectW(bitmap.get(), sizeof header, &header);
    Image image(header.bmWidth, header.bmHeight);
    if (image.pixels.empty())
        return image;
    // A palette bitmap's pixels come out as their entries' colours.
    image.pixels = vcl::ReadPixels32(bitmap.get(), image.width, image.height);
    if (image.pixels.empty())
        throw std::runtime_error("cannot read the pixels of " + WideToUtf8(path));
    // Clears the byte above the colour, because RegionFromMask compares whole values with kWhite.
    for (std::uint32_t& p : image.pixels)
        p &= 0xFFFFFF;
    return image;
}

// Writes a 24-bit bitmap: a 14-byte file header and a 40-byte info header, which give the offset
// 54, then the rows. The positive height in the header means bottom-up, so the loop must start
// with the last row.
void SaveBmp(const Image& image, const std::wstring& path) {
    // Rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes: (15 + 3) & ~3 =
    // 16, so one zero byte follows each row.
    const std::uint32_t stride = static_cast<std::uint32_t>((image.width * 3 + 3) & ~3);
    const std::uint32_t size = stride * static_cast<std::uint32_t>(image.height);
    std::string bmp = "BM";
    PutLE(bmp, 54 + size, 4);
    PutLE(bmp, 0, 4);
    PutLE(bmp, 54, 4);
    PutLE(bmp, 40, 4);
    PutLE(bmp, static_cast<std::uint32_t>(image.width), 4);
    PutLE(bmp, static_cast<std::uint32_t>(image.height), 4);
    PutLE(bmp, 1, 2);
    PutLE(bmp, 24, 2);
    PutLE(bmp, 0, 4);
    PutLE(bmp, size, 4);
    PutLE(bmp, 2835, 4);
    PutLE(bmp, 2835, 4);
    PutLE(bmp, 0, 4);
    PutLE(bmp, 0, 4);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x)
            PutLE(bmp, image.At(x, y), 3); // blue, green, red
        bmp.append(stride - static_cast<std::uint32_t>(image.width) * 3, '\0');
    }
    WriteFile(path, bmp);
}

void SavePng(const Image& image, const std::wstring& path) {
    // Rows of filter 0 and RGB, in stored (uncompressed) deflate blocks: simple and exact.
    std::string raw;
    raw.reserve(static_cast<size_t>(image.width * 3 + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        // Each PNG row begins with its filter type; 0 means that the bytes are stored as they are.
        // This is the extra byte per row in the reserve above.
        raw += '\0';
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t c = image.At(x, y);
            raw += static_cast<char>((c >> 16) & 0xFF);
            raw += static_cast<char>((c >> 8) & 0xFF);
            raw += static_cast<char>(c & 0xFF);
        }
    }
    std::string z = "\x78\x01";
    size_t at = 0;
    // A stored block has a 16-bit length, so it holds at most 65535 bytes: 70000 bytes become
    // blocks of 65535 and 4465. The loop tests at its end so that even empty data yields one
    // block, marked as the last.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z += static_cast<char>(at + n >= raw.size() ? 1 : 0); // the last block says so
        PutLE(z, static_cast<std::uint32_t>(n), 2);
        // The format wants the length again with its bits inverted, as a check for the reader.
        PutLE(z, static_cast<std::uint32_t>(~n & 0xFFFF), 2);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed rows, which closes a zlib stream. It covers raw and not z, so
    // block headers stay out of it. Reducing at every byte keeps both sums below 65521, so each
    // fits its 16-bit half.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBE32(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBE32(header, static_cast<std::uint32_t>(image.width));
    PutBE32(header, static_cast<std::uint32_t>(image.height));
    // The length 5 is given explicitly because the literal contains zero bytes, at the first of
    // which the string would otherwise end.
    header +=
        std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter set, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    WriteFile(path, png);
}

// The virtual screen spans all monitors. Its left and top are negative when a monitor lies left of
// or above the primary one, and the image keeps them as its origin.
Image CaptureScreen() {
    const RECT all{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                   GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                   GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    return CaptureScreen(all);
}

// Copies area, given in the DC's coordinates, and stores its top left as the origin, so that the
// same coordinates can be looked up in the image later. An empty area returns before any DIB is
// made.
Image CaptureDC(HDC dc, const RECT& area) {
    Image image(area.right - area.left, area.bottom - area.top);
    image.origin = {area.left, area.top};
    if (image.pixels.empty())
        return image;
    Dib32 dib(image.width, image.height);
    // CAPTUREBLT takes layered windows along, as the user sees them.
    BitBlt(dib.dc(), 0, 0, image.width, image.height, dc, area.left, area.top,
           SRCCOPY | CAPTUREBLT);
    // GDI may batch drawing calls; the copy has to be finished before the section's memory is read
    // directly.
    GdiFlush();
    std::copy(dib.bits(), dib.bits() + image.pixels.size(), image.pixels.begin());
    // The fourth byte of a copied pixel is no part of its colour. CompareOutside compares whole
    // values, so it has to be cleared here.
    for (std::uint32_t& p : image.pixels)
        p &= 0xFFFFFF;
    return image;
}

Image CaptureScreen(const RECT& area) {
    vcl::TScreenDC screen;
    return CaptureDC(screen.get(), area);
}

// Makes the output folder if needed, falling back to the current directory when none is
// configured, and returns the path written so that a caller can report it. An existing picture of
// that name is replaced.
std::wstring SaveScreenshot(const std::wstring& name) {
    const std::wstring folder = Config().out.empty() ? L"." : Config().out;
    MakeFolder(folder);
    const std::wstring path = JoinPath(folder, name + L".png");
    SavePng(CaptureScreen(), path);
    return path;
}

// Everything not exactly kWhite belongs to the region, in the mask's own coordinates from (0, 0);
// its origin plays no part. An all-white mask gives an empty region, not a null one.
Region RegionFromMask(const Image& mask) {
    Region region = EmptyRegion();
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width;) {
            if (mask.At(x, y) == kWhite) {
                ++x;
                continue;
            }
            int end = x;
            while (end < mask.width && mask.At(end, y) != kWhite)
                ++end;
            // Adds a whole run at once instead of single pixels. Region edges are exclusive on the
            // right and bottom: dark pixels 3 to 5 of row 7 become (3, 7)-(6, 8).
            Region run(CreateRectRgn(x, y, end, y + 1));
            CombineRgn(region.get(), region.get(), run.get(), RGN_OR);
            x = end;
        }
    }
    return region;
}

Region RegionFromMaskFile(const std::wstring& path) {
    return RegionFromMask(LoadBitmapFile(path));
}

// Returns a copy of the window's region, relative to the window's top left corner. Null means that
// the window has no region or that the query failed, which differs from a region that is empty.
Region WindowRegion(HWND hwnd) {
    Region region = EmptyRegion();
    const int kind = GetWindowRgn(hwnd, region.get());
    if (kind == ERROR)
        return Region();
    return region;
}

bool RegionsEqual(HRGN a, HRGN b) {
    Region emptyA, emptyB;
    if (!a) {
        emptyA = EmptyRegion();
        a = emptyA.get();
    }
    if (!b) {
        emptyB = EmptyRegion();
        b = emptyB.get();
    }
    return EqualRgn(a, b) != FALSE;
}

RECT RegionBounds(HRGN region) {
    RECT r{};
    if (region)
        GetRgnBox(region, &r);
    return r;
}

// Bounds and areas alone can hide a mismatch: a hole moved by one pixel changes neither. The two
// differences count the pixels that only one side has, so they show it. Only actual may be null
// here.
std::string DescribeRegionDifference(HRGN actual, HRGN expected) {
    if (!actual)
        return "the window has no region";
    const RECT a = RegionBounds(actual);
    const RECT e = RegionBounds(expected);
    Region onlyActual = EmptyRegion();
    Region onlyExpected = EmptyRegion();
    CombineRgn(onlyActual.get(), actual, expected, RGN_DIFF);
    CombineRgn(onlyExpected.get(), expected, actual, RGN_DIFF);
    char buffer[320];
    std::snprintf(buffer, sizeof buffer,
                  "region bounds (%ld, %ld)-(%ld, %ld), %ld pixels; expected (%ld, %ld)-(%ld, "
                  "%ld), %ld pixels; %ld pixels only in the region, %ld only in the expected one",
                  a.left, a.top, a.right, a.bottom, AreaOf(actual), e.left, e.top, e.right,
                  e.bottom, AreaOf(expected), AreaOf(onlyActual.get()), AreaOf(onlyExpected.get()));
    return buffer;
}

// Takes the middle of the largest rectangle, since the middle of the bounds may fall into a hole
// or a notch. Halving stays inside the exclusive edges: (3, 10)-(6, 12) gives (4, 11). No value
// means an empty or null region.
std::optional<POINT> PointInside(HRGN region) {
    const std::vector<RECT> rects = RectsOf(region);
    if (rects.empty())
        return std::nullopt;
    const RECT& r = *std::max_element(rects.begin(), rects.end(), [](const RECT& a, const RECT& b) {
        return (a.right - a.left) * (a.bottom - a.top) < (b.right - b.left) * (b.bottom - b.top);
    });
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string PixelComparison::ToString() const {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer,
                  "%ld of %ld pixels differ; first at (%ld, %ld): 0x%06x on the screen, 0x%06x "
                  "expected",
                  differing, compared, firstDifference.x, firstDifference.y,
                  static_cast<unsigned>(seen), static_cast<unsigned>(wanted));
    return buffer;
}

// Compares expected, placed at `at` on the screen, with what is seen there. The region is in the
// picture's coordinates; null compares every pixel. With a background, a pixel passes either as
// the plain expected colour or as that colour blended over the background with alpha. A pixel off
// the captured screen counts as differing, with 0 as the colour seen.
PixelComparison CompareInside(const Image& screen, POINT at, HRGN region, const Image& expected,
                              const Image* background, int alpha, int tolerance) {
    PixelComparison result;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            if (region && !PtInRegion(region, x, y))
                continue;
            ++result.compared;
            const POINT p{at.x + x, at.y + y};
            const std::uint32_t want = expected.At(x, y);
            bool same = false;
            std::uint32_t seen = 0;
            if (screen.Contains(p)) {
                seen = screen.AtPoint(p);
                same = Near(seen, want, tolerance);
                // Blending rounds its own way: one step either side is the same colour.
                if (!same && background && background->Contains(p))
                    same = Near(seen, Blend(want, background->AtPoint(p), alpha),
                                std::max(tolerance, 2));
            }
            // The increment runs for each differing pixel, but the body only for the first, as the
            // old count is then 0. The && keeps matching pixels from being counted.
            if (!same && result.differing++ == 0) {
                result.firstDifference = {x, y};
                result.seen = seen;
                result.wanted = want;
            }
        }
    }
    return result;
}

// Checks that area still looks as it did before, except inside the region, which is placed at
// `at`. Points missing from either image are skipped and not counted, unlike in CompareInside, so
// `compared` tells how much was really examined. Colours must match exactly.
PixelComparison CompareOutside(const Image& screen, const Image& before, const RECT& area, POINT at,
                               HRGN region) {
    PixelComparison result;
    for (LONG y = area.top; y < area.bottom; ++y) {
        for (LONG x = area.left; x < area.right; ++x) {
            const POINT p{x, y};
            if (!screen.Contains(p) || !before.Contains(p))
                continue;
            if (region && PtInRegion(region, x - at.x, y - at.y))
                continue;
            ++result.compared;
            if (screen.AtPoint(p) != before.AtPoint(p) && result.differing++ == 0) {
                // Relative to `at`, like the result of CompareInside, so it can be negative for a
                // point left of or above the window.
                result.firstDifference = {x - at.x, y - at.y};
                result.seen = screen.AtPoint(p);
                result.wanted = before.AtPoint(p);
            }
        }
    }
    return result;
}

} // namespace e2e
