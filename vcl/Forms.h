// TForm: a top-level window owned by the application window, with its show and close-query
// events, alpha blending, and the palette realisation that answers WM_QUERYNEWPALETTE.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vcl/Controls.h"

namespace vcl {

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum class TPosition { poDesigned, poDefault };

using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    // The window text, UTF-8.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle value);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }

    // Layered-window alpha, applied right after the window is created and on every change.
    bool AlphaBlend() const { return alphaBlend_; }
    void SetAlphaBlend(bool value);
    std::uint8_t AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlendValue(std::uint8_t value);

    // The form is the active window (as WM_ACTIVATE last said).
    bool Active() const { return active_; }

    // Before the window exists, reckoned from the border style.
    int ClientWidth() const override;
    int ClientHeight() const override;

    // Shows the form: OnShow runs first, then the window becomes visible.
    void SetVisible(bool value) override;
    // Asks OnCloseQuery; when it agrees, hides the form, and ends the application when it
    // is the main form.
    void Close();
    virtual bool CloseQuery();

    // Attached to a DC while the form paints its own content (OnPaint).
    TCanvas& Canvas() { return *canvas_; }

    void WndProc(TMessage& message) override;
    void PaintWindow(HDC dc) override;

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnPaint;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnClose;

protected:
    void CreateParams(TCreateParams& params) override;
    void HandleCreated() override;
    virtual void DoShow();
    virtual void DoHide();
    virtual void Paint();

private:
    void ApplyAlpha();
    void BorderStyleBits(DWORD& style, DWORD& exStyle) const;
    // How much larger than the client area the window is.
    SIZE FrameSize() const;

    std::string caption_;
    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    TPosition position_ = TPosition::poDesigned;
    bool alphaBlend_ = false;
    std::uint8_t alphaBlendValue_ = 255;
    bool active_ = false;
    std::unique_ptr<TCanvas> canvas_;
};

} // namespace vcl
