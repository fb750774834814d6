// The picture holder of image controls.
#include "vcl/Bitmap.h"
#include "vcl/Graphics.h"

namespace vcl {

TPicture::TPicture() = default;

TPicture::~TPicture() {
    if (graphic_)
        graphic_->OnChange = nullptr;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    if (graphic_)
        graphic_->OnChange = nullptr;
    graphic_ = std::move(graphic);
    Attach();
    Changed();
}

TBitmap& TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get()))
        return *bitmap;
    // With no graphic, or one of another kind, a new TBitmap takes its place: the old graphic is
    // dropped and OnChange fires during this call.
    SetGraphic(std::make_unique<TBitmap>());
    return static_cast<TBitmap&>(*graphic_);
}

void TPicture::Attach() {
    // The handler captures this, so the destructor and SetGraphic clear it on the outgoing
    // graphic.
    if (graphic_)
        graphic_->OnChange = [this](TObject*) { Changed(); };
}

void TPicture::Changed() {
    if (OnChange)
        OnChange(this);
}

} // namespace vcl
