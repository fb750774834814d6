// GIFCtrl: the GIF animation control. A non-windowed control that owns one GIF image,
// shows one of its frames and, while Animate is on, steps through them on a timer, each
// frame shown for its own delay. The picture of a frame is composed from the GIF frames by
// their disposal methods and kept, so that the next frame is only added to it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/PwGIF.h"
#include "support/ImageControl.h"
#include "support/PwTimer.h"
#include "vcl/Bitmap.h"
#include "vcl/SharedEvent.h"
#include "vcl/Types.h"

class TAnimatorTickGate;
namespace control::detail {
class TComposedFrames;
}

class TPwGIFAnimator : public TPwImageControl {
public:
    // Published defaults: a property equal to its default is not stored.
    static constexpr bool DefaultAsyncDrawing = false;
    static constexpr bool DefaultAnimate = false;
    static constexpr bool DefaultAutoSize = true;
    static constexpr bool DefaultCenter = false;
    static constexpr int DefaultFrameIndex = 0;
    static constexpr bool DefaultLoop = true;
    static constexpr bool DefaultStretch = false;
    static constexpr bool DefaultTransparent = true;

    // Whatever a GIF says, a frame stays this long at least and at most.
    static constexpr std::uint32_t MinFrameInterval = 50;
    static constexpr std::uint32_t MaxFrameInterval = 10000;

    explicit TPwGIFAnimator(vcl::TComponent* owner);
    // Stops playback without OnStop and waits for a tick still running on the timer's thread
    // (not for one that waits for the main thread to run the handler destroying it).
    ~TPwGIFAnimator() override;
    const char* ClassName() const override { return "TPwGIFAnimator"; }

    // ---- published properties, in their published order ----
    // Ticks, composing and painting on the timer's thread instead of the main thread.
    bool AsyncDrawing() const { return asyncDrawing_; }
    void SetAsyncDrawing(bool value);
    bool Animate() const { return animate_; }
    void SetAnimate(bool value);
    // (AutoSize is the inherited switch; on from construction.)
    bool Center() const { return center_; }
    void SetCenter(bool value);
    int FrameIndex() const { return frameIndex_; }
    // Ignored for the current index and for anything outside 0..FrameCount - 1.
    void SetFrameIndex(int value);
    // The owned image; the form loader reads the stored Image.Data through it.
    TGIFImage& Image() const { return *image_; }
    // Copies value into the owned image (the caller keeps its own object).
    void SetImage(const TGIFImage* value);
    bool Loop() const { return loop_.load(); }
    void SetLoop(bool value) { loop_ = value; }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);

    // How long the current frame stays: its delay clamped to 50..10000 ms; 0 (the timer
    // idles) outside the frames or for fewer than two frames.
    std::uint32_t FrameInterval() const;
    // The timer's handler while playing: the next frame, shown at once. No lock is held
    // while it calls out (events, the main thread's repaint of the controls above), and
    // after each call-out it returns at once if a handler freed this control.
    void HandleTimerTick(vcl::TObject* sender);
    // The image's change handler: the cache goes, playback restarts at the image's frame.
    void HandleImageChange(vcl::TObject* sender);
    // Ends playback, as the wrap to frame 0 does with Loop off.
    void FinishPlayback();

    // The picture of frame index (the last frame for anything beyond), built from the GIF
    // frames or by adding one frame to the kept picture of the previous one. key receives
    // the colour the painter leaves out, or clNone. The picture stays owned by the control
    // and valid until the next call or image change. The image must not be empty.
    // Along a looping animation's first round it also keeps what each frame changed
    // (ComposedFrames), so that the rounds after it need no composing.
    vcl::TBitmap& ComposeFrame(int index, vcl::TColor& key);

    // What a tree may keep of its animation's composition (see ComposedFrames).
    static constexpr std::size_t ComposedFramesBudget = 2 * 1024 * 1024;

    // The image's palette; none while it is empty.
    HPALETTE GetPalette() override;
    // Sizes the control to the image's logical screen (not while being loaded).
    void AdjustSize() override;
    bool CanAutoSize(int& newWidth, int& newHeight) override;

    // A tick on the timer's thread reads them while the main thread may assign them.
    vcl::TSharedEvent<vcl::TNotifyEvent> OnChange;
    vcl::TSharedEvent<vcl::TNotifyEvent> OnFrameChanged;
    vcl::TSharedEvent<vcl::TNotifyEvent> OnStart;
    vcl::TSharedEvent<vcl::TNotifyEvent> OnStop;

    // ---- test seam (see vcl/Classes.h) ----
    // The timer that steps the frames.
    TPwTimer& AnimationTimer() const { return *timer_; }
    // The composite cache, as ComposeFrame left it.
    const vcl::TBitmap* CompositeBitmap() const { return composite_.get(); }
    int CompositeIndex() const { return compositeIndex_; }
    vcl::TColor CompositeKeyColor() const { return compositeKey_; }
    // What the composition of the loop has kept so far; none before the first composition
    // of an animation and after an image change.
    const control::detail::TComposedFrames* ComposedFrames() const { return composed_.get(); }
    // Applies from the next image change on.
    void SetComposedFramesBudget(std::size_t bytes) { composedBudget_ = bytes; }

protected:
    void Paint() override;
    void PaintContent() override;
    bool PaintBeginsWithFill() const override { return true; }
    // An opaque picture stretched over the control, or at least as large as it where it lies
    // (the tree window's case).
    bool PaintCoversClient() const override;

    virtual void NotifyChange();
    virtual void NotifyFrameChanged();
    virtual void NotifyStart();
    virtual void NotifyStop();

private:
    // Center, Stretch and Transparent: the switch changes under the control's lock (a tick
    // on the timer's thread reads it), then the picture is drawn again, at once if playing.
    void SetDrawingSwitch(bool& field, bool value);
    // Where the picture goes under Stretch, Center or neither.
    vcl::TRect DestinationRect(int pictureWidth, int pictureHeight) const;
    void ApplyFrameInterval();
    // The interval of the frame shown, when FrameIndex is one of the frames.
    void ApplyShownFrameInterval();
    // For a tick: brings the kept picture to FrameIndex, from what the loop kept or by
    // composing, and answers the part of the client area that changed: all of it when the
    // screen may not show the picture it follows.
    vcl::TRect AdvancePicture();
    // Where the picture of frame n can differ from that of the frame before it: the frame's
    // rectangle and that of the one before when it is cleared to the background.
    vcl::TRect ChangeBound(int n);
    // The kept picture where it is the frame the control shows, or a composed one.
    vcl::TBitmap& ShownPicture(vcl::TColor& key);
    // The composite picture and what the loop kept go; the next paint composes afresh.
    void DropComposite();
    // Whether the composite carries the transparency mark a rebuild would give it now.
    bool CompositeMarkCurrent() const;

    bool animate_ = DefaultAnimate;
    std::unique_ptr<TGIFImage> image_;
    // Owned as a component of this control: freed with it.
    TPwTimer* timer_ = nullptr;
    int frameIndex_ = DefaultFrameIndex;
    bool stretch_ = DefaultStretch;
    std::atomic<bool> loop_{DefaultLoop};
    bool center_ = DefaultCenter;
    bool transparent_ = DefaultTransparent;
    std::unique_ptr<vcl::TBitmap> composite_;
    int compositeIndex_ = -1;
    vcl::TColor compositeKey_ = vcl::clNone;
    // The composite is a picture the looping animation yields for its frame (not one
    // rebuilt after a jump); only such pictures are kept and advanced from the cache.
    bool compositeInLoop_ = false;
    // The screen shows the composite as it is now.
    bool compositeShown_ = false;
    // Where the last composition changed the picture (picture coordinates).
    vcl::TRect compositeChange_;
    std::unique_ptr<control::detail::TComposedFrames> composed_;
    std::size_t composedBudget_ = ComposedFramesBudget;
    bool asyncDrawing_ = DefaultAsyncDrawing;

    // What the timer calls: lets the destructor wait for a tick on the timer's thread, and
    // tells a tick (or a setter) whose handler freed this control that it is gone.
    std::shared_ptr<TAnimatorTickGate> tickGate_;
    // SetImage runs the image's change handling after its lock is released.
    int assigningImage_ = 0;
    bool imageChangePending_ = false;
};
