#include "vcl/Graphics.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

namespace vcl {

// By default a graphic equals only itself; contents are not compared.
bool TGraphic::Equals(const TGraphic* other) const {
    return other == this;
}

#if PW_GDI
void TGraphic::Draw(TCanvas&, const TRect&) {}

HPALETTE TGraphic::Palette() const {
    return nullptr;
}
#endif

void TGraphic::LoadFromFile(const std::string& path) {
    TMemoryStream stream;
    stream.LoadFromFile(path);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path) const {
    // The graphic is written to memory first, so if SaveToStream throws, the file on disk has not
    // been touched.
    TMemoryStream stream;
    SaveToStream(stream);
    stream.SaveToFile(path);
}

void TGraphic::SetTransparent(bool value) {
    if (value != transparent_) {
        transparent_ = value;
        Changed(this);
    }
}

// The argument is ignored: handlers get this graphic as the sender. The modified flag is set
// first, so a handler already sees it.
void TGraphic::Changed(TObject*) {
    modified_ = true;
    if (OnChange)
        OnChange(this);
}

namespace {

struct TFileFormat {
    std::string extension; // lower case, no dot
    std::string description;
    std::string className;
    TGraphicFactory factory;
};

struct TClipboardFormat {
    std::uint32_t format;
    std::string className;
    TGraphicFactory factory;
};

struct TFormatRegistry {
    std::mutex mutex;
    std::vector<TFileFormat> files;
    std::vector<TClipboardFormat> clipboard;
};

TFormatRegistry& Formats() {
    static TFormatRegistry registry;
    return registry;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, TGraphicFactory factory) {
    TFormatRegistry& r = Formats();
    std::lock_guard lock(r.mutex);
    // A later registration of the same extension takes precedence.
    r.files.insert(r.files.begin(),
                   TFileFormat{Lower(extension), description, className, std::move(factory)});
}

void TPicture::RegisterClipboardFormat(std::uint32_t format, const std::string& className,
                                       TGraphicFactory factory) {
    TFormatRegistry& r = Formats();
    std::lock_guard lock(r.mutex);
    r.clipboard.insert(r.clipboard.begin(),
                       TClipboardFormat{format, className, std::move(factory)});
}

void TPicture::UnregisterGraphicClass(const std::string& className) {
    TFormatRegistry& r = Formats();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.files, [&](const TFileFormat& f) { return f.className == className; });
    std::erase_if(r.clipboard, [&](const TClipboardFormat& f) { return f.className == className; });
}

std::string TPicture::FileFormatClass(const std::string& extension) {
    TFormatRegistry& r = Formats();
    std::lock_guard lock(r.mutex);
    for (const TFileFormat& f : r.files)
        if (f.extension == Lower(extension))
            return f.className;
    return {};
}

std::string TPicture::FileFormatDescription(const std::string& extension) {
    TFormatRegistry& r = Formats();
    std::lock_guard lock(r.mutex);
    for (const TFileFormat& f : r.files)
        if (f.extension == Lower(extension))
            return f.description;
    return {};
}

std::string TPicture::ClipboardFormatClass(std::uint32_t format) {
    TFormatRegistry& r = Formats();
    std::lock_guard lock(r.mutex);
    for (const TClipboardFormat& f : r.clipboard)
        if (f.format == format)
            return f.className;
    return {};
}

std::unique_ptr<TGraphic> TPicture::CreateForExtension(const std::string& extension) {
    TGraphicFactory factory;
    {
        TFormatRegistry& r = Formats();
        std::lock_guard lock(r.mutex);
        for (const TFileFormat& f : r.files)
            if (f.extension == Lower(extension)) {
                factory = f.factory;
                break;
            }
    }
    return factory ? factory() : nullptr;
}

std::uint32_t RegisterClipboardFormatName(const std::string& name) {
#if PW_GDI
    std::wstring wide(name.begin(), name.end()); // format names here are ASCII
    return ::RegisterClipboardFormatW(wide.c_str());
#else
    static std::mutex m;
    static std::map<std::string, std::uint32_t> names;
    std::lock_guard lock(m);
    // Registered formats live in 0xC000..0xFFFF on Windows; mirror that.
    auto [it, added] = names.try_emplace(name, static_cast<std::uint32_t>(0xC000 + names.size()));
    // The first name gets 0xC000 and the second 0xC001; asking for the first again adds nothing
    // and returns 0xC000.
    return it->second;
#endif
}

} // namespace vcl
