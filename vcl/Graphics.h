// Graphics of the component layer: the graphic base class and the registry of
// graphic classes by file extension and clipboard format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vcl/Classes.h"
#include "vcl/Types.h"

#if PW_GDI
#include <windows.h>
#endif

namespace vcl {

class TCanvas;

enum class TProgressStage { psStarting, psRunning, psEnding };

using TProgressEvent =
    std::function<void(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                       bool redrawNow, const TRect& r, const std::string& message)>;

// A picture of some kind that can be loaded, measured and drawn.
class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    const char* ClassName() const override { return "TGraphic"; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual bool Equals(const TGraphic* other) const;

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) const = 0;
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

    // The persisted property Data, as the form loader reads and writes it.
    virtual void ReadData(TStream& stream) { LoadFromStream(stream); }
    virtual void WriteData(TStream& stream) const { SaveToStream(stream); }

    // The transparency query; the flag itself is what SetTransparent sets.
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);
    bool TransparentFlag() const { return transparent_; }

    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool value) { paletteModified_ = value; }
    bool Modified() const { return modified_; }

    // Raises OnChange; descendants call it after every change of content.
    virtual void Changed(TObject* sender);
    // Sends a progress notification; costs nothing when nobody listens.
    void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                  const TRect& r, const std::string& message) {
        if (OnProgress)
            OnProgress(sender, stage, percentDone, redrawNow, r, message);
    }

#if PW_GDI
    // Draws the picture stretched into rect of the canvas (TCanvas::Draw and StretchDraw).
    virtual void Draw(TCanvas& canvas, const TRect& rect);
    // The palette the picture is drawn with, or none; it stays owned by the graphic.
    virtual HPALETTE Palette() const;
#endif

private:
    bool transparent_ = false;
    bool paletteModified_ = false;
    bool modified_ = false;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

class TBitmap;

// A picture holder (what an image control shows), and the picture registry: which graphic
// class reads which file extension or clipboard format.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    const char* ClassName() const override { return "TPicture"; }

    // The graphic held, or none.
    TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // The graphic as a bitmap; an empty bitmap replaces any other kind of graphic.
    TBitmap& Bitmap();
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // The graphic was replaced or changed its content.
    TNotifyEvent OnChange;

    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const std::string& className, TGraphicFactory factory);
    static void RegisterClipboardFormat(std::uint32_t format, const std::string& className,
                                        TGraphicFactory factory);
    static void UnregisterGraphicClass(const std::string& className);

    // Lookups by extension (without the dot, any case) and by clipboard format.
    static std::string FileFormatClass(const std::string& extension);
    static std::string FileFormatDescription(const std::string& extension);
    static std::string ClipboardFormatClass(std::uint32_t format);
    static std::unique_ptr<TGraphic> CreateForExtension(const std::string& extension);

private:
    void Attach();
    void Changed();

    std::unique_ptr<TGraphic> graphic_;
};

// Registers a clipboard format by name and returns its number (the system's
// number on Windows; a process-wide one elsewhere).
std::uint32_t RegisterClipboardFormatName(const std::string& name);

} // namespace vcl
