// The animator's state, properties, events and playback.
#include "control/GIFCtrl.h"
#include "control/GIFComposedFrames.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "vcl/Application.h"
#include "vcl/Canvas.h"
#include "vcl/ScopeExit.h"
#include "vcl/Threads.h"

using namespace vcl;

// Stands between the timer and the animator. The timer's worker may be inside a tick when
// the animator is destroyed (asynchronous drawing), and a handler may destroy the animator
// from inside a tick: the destructor shuts the gate first, so that such a tick, looking at
// it after every call-out, touches the animator no more; then it waits for ticks of other
// threads, running the calls they hand to the main thread meanwhile.
class TAnimatorTickGate {
public:
    explicit TAnimatorTickGate(TPwGIFAnimator* owner) : owner_(owner) {}

    void Tick(TObject* sender) {
        TPwGIFAnimator* owner;
        {
            std::lock_guard lock(mutex_);
            owner = owner_;
            if (!owner)
                return;
            running_.push_back(GetCurrentThreadId());
        }
        const TScopeExit leave([this] { Leave(); });
        owner->HandleTimerTick(sender);
    }

    // The animator still stands: its destruction has not begun.
    bool Open() {
        std::lock_guard lock(mutex_);
        return owner_ != nullptr;
    }

    // No tick starts after this, and ticks under way see that the animator is going.
    void Shut() {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

    // Returns once ticks of other threads have ended. Not waited for: a tick of the calling
    // thread (a handler destroying its own animator), and a tick whose hand-over to the main
    // thread is the very call this runs in.
    void WaitForTicks() {
        // On the main thread a tick may be waiting for this very thread to run its hand-over.
        const DWORD self = GetCurrentThreadId();
        auto othersDone = [&] {
            return std::none_of(running_.begin(), running_.end(),
                                [self](DWORD id) { return id != self && !IsRunningCallOf(id); });
        };
        WaitRunningHandedOverCalls(
            [&] {
                std::lock_guard lock(mutex_);
                return othersDone();
            },
            [&](std::chrono::milliseconds span) {
                std::unique_lock lock(mutex_);
                ended_.wait_for(lock, span, othersDone);
            });
    }

private:
    void Leave() {
        {
            std::lock_guard lock(mutex_);
            auto it = std::find(running_.begin(), running_.end(), GetCurrentThreadId());
            if (it != running_.end())
                running_.erase(it);
        }
        ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    TPwGIFAnimator* owner_;
    std::vector<DWORD> running_;
};

TPwGIFAnimator::TPwGIFAnimator(TComponent* owner)
    : TPwImageControl(owner), tickGate_(std::make_shared<TAnimatorTickGate>(this)) {
    // Its worker is made when the animation first plays: of a program's animators often one
    // plays at a time, and an idle thread costs memory all the same.
    timer_ = new TPwTimer(this, true);
    // Before the image exists, so this first size adjustment finds nothing to do.
    SetAutoSize(DefaultAutoSize);
    image_ = std::make_unique<TGIFImage>();
    SetPaletteSource(image_.get());
    image_->OnChange = [this](TObject* sender) { HandleImageChange(sender); };
}

TPwGIFAnimator::~TPwGIFAnimator() {
    Destroying();
    tickGate_->Shut();
    OnStart = nullptr;
    OnStop = nullptr;
    OnChange = nullptr;
    OnFrameChanged = nullptr;
    SetAnimate(false);
    tickGate_->WaitForTicks();
    composite_.reset();
    image_->OnChange = nullptr;
    SetPaletteSource(nullptr);
    image_.reset();
}

// ---- properties ----------------------------------------------------------------------------

void TPwGIFAnimator::SetAsyncDrawing(bool value) {
    if (value == asyncDrawing_)
        return;
    TControlLockGuard lock(*this);
    if (value)
        EnableLockedBitmapDraw();
    // Drawn from the timer's thread, the control shows the underlay the main thread keeps.
    SetKeepUnderlay(value);
    timer_->SetSyncEvent(!value);
    asyncDrawing_ = value;
}

void TPwGIFAnimator::SetAnimate(bool value) {
    if (value == animate_)
        return;
    if (value) {
        {
            // Keeps the timer out of reach of a tick on the timer's thread meanwhile.
            TControlLockGuard lock(*this);
            std::weak_ptr<TAnimatorTickGate> gate = tickGate_;
            timer_->SetOnTimer([gate](TObject* sender) {
                if (auto g = gate.lock())
                    g->Tick(sender);
            });
            timer_->SetEnabled(true);
            animate_ = timer_->Enabled();
        }
        NotifyStart();
        return;
    }
    {
        TControlLockGuard lock(*this);
        timer_->SetEnabled(false);
        timer_->SetOnTimer(nullptr);
        animate_ = false;
        // A hidden animator that stops (the skin switched away) shows nothing until it is
        // shown and played again: what it composed and kept need not stay meanwhile.
        if (!Visible()) {
            TCanvasLock canvasLock(Canvas());
            DropComposite();
        }
    }
    const std::shared_ptr<TAnimatorTickGate> gate = tickGate_;
    NotifyStop();
    if (gate->Open()) // the handler may have freed this control
        RefreshAfterChange();
}

void TPwGIFAnimator::SetDrawingSwitch(bool& field, bool value) {
    if (value == field)
        return;
    {
        TControlLockGuard lock(*this);
        field = value;
    }
    RefreshAfterChange();
    if (animate_)
        Repaint();
}

void TPwGIFAnimator::SetCenter(bool value) {
    SetDrawingSwitch(center_, value);
}

void TPwGIFAnimator::SetStretch(bool value) {
    SetDrawingSwitch(stretch_, value);
}

void TPwGIFAnimator::SetTransparent(bool value) {
    SetDrawingSwitch(transparent_, value);
}

void TPwGIFAnimator::SetFrameIndex(int value) {
    if (value == frameIndex_ || value >= image_->FrameCount() || value < 0)
        return;
    {
        TControlLockGuard lock(*this);
        frameIndex_ = value;
        ApplyFrameInterval();
    }
    const std::shared_ptr<TAnimatorTickGate> gate = tickGate_;
    NotifyFrameChanged();
    if (gate->Open())
        RefreshAfterChange();
}

void TPwGIFAnimator::SetImage(const TGIFImage* value) {
    {
        TControlLockGuard lock(*this);
        ++assigningImage_;
        const TScopeExit done([this] { --assigningImage_; });
        image_->Assign(value);
    }
    // The copy's change event already reset the state under the lock; the follow-up and
    // the event wait until the lock is released.
    if (imageChangePending_ && assigningImage_ == 0) {
        imageChangePending_ = false;
        RefreshAfterChange();
        NotifyChange();
    }
}

// ---- playback ------------------------------------------------------------------------------

std::uint32_t TPwGIFAnimator::FrameInterval() const {
    const int count = image_->FrameCount();
    if (frameIndex_ < 0 || frameIndex_ >= count || count < 2)
        return 0;
    const std::uint32_t delay = image_->FrameAt(frameIndex_).DelayMs();
    return std::clamp(delay, MinFrameInterval, MaxFrameInterval);
}

void TPwGIFAnimator::ApplyFrameInterval() {
    timer_->SetInterval(FrameInterval());
}

void TPwGIFAnimator::ApplyShownFrameInterval() {
    if (frameIndex_ >= 0 && frameIndex_ < image_->FrameCount())
        ApplyFrameInterval();
}

void TPwGIFAnimator::HandleTimerTick(TObject*) {
    // Outlives this control: after every call-out the tick looks whether a handler freed it.
    const std::shared_ptr<TAnimatorTickGate> gate = tickGate_;
    // Anywhere but on the main thread the events are handed over, never run where the tick
    // is; whether there is a handler is decided once, under the lock.
    const bool onWorker = !IsMainThread();
    bool handOver;
    {
        TControlLockGuard lock(*this);
        if (HasControlState(csPaintCopy) || !Visible() || image_->FrameCount() < 2 || !Parent() ||
            !Parent()->HandleAllocated())
            return;
        const int count = image_->FrameCount();
        frameIndex_ = frameIndex_ < count - 1 ? frameIndex_ + 1 : 0;
        handOver = onWorker && static_cast<bool>(OnFrameChanged);
    }
    try {
        // No lock is held here: the main thread may need one while it runs the event, and
        // the event may free this control.
        if (handOver)
            timer_->CallOnMainThread([gate, this] {
                if (gate->Open())
                    NotifyFrameChanged();
            });
        else if (!onWorker)
            NotifyFrameChanged();
        if (!gate->Open())
            return;
        // Only what changed goes to the screen.
        if (onWorker) {
            // From the worker the repaint paints this control alone (its underlay comes from
            // what the main thread keeps), under its own locks, in their order.
            TControlLockGuard lock(*this);
            TCanvasLock canvasLock(Canvas());
            RepaintNow(AdvancePicture());
        } else {
            // On the main thread it also paints the controls above, whose painting may run
            // anything: no lock of this control is held across it.
            TRect changed;
            {
                TCanvasLock canvasLock(Canvas());
                changed = AdvancePicture();
            }
            RepaintNow(changed);
            if (!gate->Open())
                return;
        }
    } catch (...) {
        if (gate->Open()) {
            TControlLockGuard lock(*this);
            ApplyShownFrameInterval();
        }
        throw;
    }
    bool finished;
    {
        TControlLockGuard lock(*this);
        ApplyShownFrameInterval();
        finished = !loop_.load() && frameIndex_ == 0;
    }
    if (!finished)
        return;
    if (onWorker)
        timer_->CallOnMainThread([gate, this] {
            if (gate->Open())
                FinishPlayback();
        });
    else
        FinishPlayback();
}

void TPwGIFAnimator::HandleImageChange(TObject*) {
    {
        TControlLockGuard lock(*this);
        DropComposite();
        frameIndex_ = image_->CurrentFrame();
        if (frameIndex_ >= 0 && image_->FrameCount() > 0)
            ApplyFrameInterval();
    }
    if (assigningImage_ > 0) {
        imageChangePending_ = true;
        return;
    }
    RefreshAfterChange();
    NotifyChange();
}

void TPwGIFAnimator::DropComposite() {
    compositeIndex_ = -1;
    composite_.reset();
    compositeKey_ = clNone;
    compositeInLoop_ = false;
    compositeShown_ = false;
    composed_.reset();
}

void TPwGIFAnimator::FinishPlayback() {
    SetAnimate(false);
}

// ---- sizing and palette --------------------------------------------------------------------

HPALETTE TPwGIFAnimator::GetPalette() {
    if (!image_ || image_->Empty())
        return nullptr;
    return image_->Palette();
}

void TPwGIFAnimator::AdjustSize() {
    // While a stored description is read, the stored size stands.
    if (HasState(csLoading) || !AutoSize() || !image_ || image_->Empty())
        return;
    SetBounds(Left(), Top(), image_->LogicalWidth(), image_->LogicalHeight());
}

bool TPwGIFAnimator::CanAutoSize(int& newWidth, int& newHeight) {
    if (HasState(csDesigning) || !image_ || image_->Empty())
        return true;
    const TAlign align = Align();
    if (align == TAlign::alNone || align == TAlign::alLeft || align == TAlign::alRight)
        newWidth = image_->LogicalWidth();
    if (align == TAlign::alNone || align == TAlign::alTop || align == TAlign::alBottom)
        newHeight = image_->LogicalHeight();
    return true;
}

// ---- notifications -------------------------------------------------------------------------

// Each event is called through a copy (TSharedEvent): its handler may free this control.
void TPwGIFAnimator::NotifyChange() {
    OnChange(this);
}

void TPwGIFAnimator::NotifyFrameChanged() {
    OnFrameChanged(this);
}

void TPwGIFAnimator::NotifyStart() {
    OnStart(this);
}

void TPwGIFAnimator::NotifyStop() {
    OnStop(this);
}
