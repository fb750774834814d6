/*
 * Replays the parent and then the overlapping graphic siblings beneath the control into one DC,
 * back to front. Each painter draws in its own coordinates, because the viewport origin is moved
 * for it, and carries csPaintCopy while it paints.
 */
#include "support/Underlay.h"

#include "vcl/GdiObjects.h"

namespace {

// The paint-copy flag of a control, set for a scope.
class TPaintCopy {
public:
    explicit TPaintCopy(vcl::TControl& control) : control_(control) {
        control_.IncludeControlState(vcl::csPaintCopy);
    }
    TPaintCopy(const TPaintCopy&) = delete;
    TPaintCopy& operator=(const TPaintCopy&) = delete;
    ~TPaintCopy() { control_.ExcludeControlState(vcl::csPaintCopy); }

private:
    vcl::TControl& control_;
};

} // namespace

void PaintParentUnderlay(vcl::TControl* control, vcl::TCanvas& dest) {
    if (!control || !control->Parent())
        return;
    vcl::TWinControl& parent = *control->Parent();
    // The loop tests this count and the live one, so a list that shrinks during painting is not
    // indexed past its end.
    const int count = parent.ControlCount();
    HDC dc = dest.Handle();
    TPaintCopy parentCopy(parent);

    const RECT self{control->Left(), control->Top(), control->Left() + control->Width(),
                    control->Top() + control->Height()};
    // A control at (30, 20) gives (-30, -20); a sibling at (50, 25) then gets origin (20, 5).
    const int x = -control->Left();
    const int y = -control->Top();

    {
        // Restored before the siblings paint: IntersectClipRect only narrows, so the parent's clip
        // would otherwise cut theirs too.
        vcl::TSavedDC saved(dc);
        SetViewportOrgEx(dc, x, y, nullptr);
        IntersectClipRect(dc, 0, 0, parent.ClientWidth(), parent.ClientHeight());
        parent.Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        parent.PaintWindow(dc);
    }

    // Non-windowed children come first in the list, bottom to top: those before the control
    // lie beneath it.
    for (int i = 0; i < count && i < parent.ControlCount(); ++i) {
        vcl::TControl* child = parent.Controls(i);
        if (child == control)
            break;
        if (!dynamic_cast<vcl::TGraphicControl*>(child))
            continue;
        const RECT bounds{child->Left(), child->Top(), child->Left() + child->Width(),
                          child->Top() + child->Height()};
        RECT overlap;
        // Both rectangles are in parent coordinates; ones that merely share an edge do not
        // intersect.
        if (!IntersectRect(&overlap, &bounds, &self) || !child->Visible())
            continue;
        TPaintCopy childCopy(*child);
        vcl::TSavedDC saved(dc);
        SetViewportOrgEx(dc, child->Left() + x, child->Top() + y, nullptr);
        IntersectClipRect(dc, 0, 0, child->Width(), child->Height());
        child->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    }
}
