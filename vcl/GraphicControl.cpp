// TGraphicControl: a control without a window of its own, painted by its parent's window.
#include "vcl/Canvas.h"
#include "vcl/Controls.h"

namespace vcl {

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), canvas_(std::make_unique<TCanvas>()) {}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::WndProc(TMessage& message) {
    if (message.Msg == WM_PAINT) {
        WMPaint(message);
        return;
    }
    TControl::WndProc(message);
}

void TGraphicControl::WMPaint(TMessage& message) {
    message.Result = 0;
    HDC dc = reinterpret_cast<HDC>(message.WParam);
    if (!dc)
        return;
    const TCanvasPaintScope scope(*canvas_, dc);
    Paint();
}

} // namespace vcl
