// The animator's state, properties, events and playback.
#include "control/GIFCtrl.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "vcl/Application.h"
#include "vcl/Canvas.h"
#include "vcl/Threads.h"

using namespace vcl;

// Stands between the timer and the animator. The timer's worker may be inside a tick when
// the animator is destroyed (asynchronous drawing): the destructor closes the gate and waits
// for such a tick, running the calls it hands to the main thread meanwhile.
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
        struct Leave {
            TAnimatorTickGate& gate;
            ~Leave() { gate.Leave(); }
        } leave{*this};
        owner->HandleTimerTick(sender);
    }

    // No tick starts after this; returns once ticks of other threads have ended. A tick of
    // the calling thread (a handler destroying its own animator) is not waited for.
    void Close() {
        const DWORD self = GetCurrentThreadId();
        std::unique_lock lock(mutex_);
        owner_ = nullptr;
        auto othersRunning = [&] {
            return std::any_of(running_.begin(), running_.end(),
                               [self](DWORD id) { return id != self; });
        };
        while (othersRunning()) {
            if (IsMainThread()) {
                lock.unlock();
                try {
                    CheckSynchronize();
                } catch (...) {
                    // Someone else's queued call: it must not unwind through a destructor.
                    Application().HandleException(nullptr, std::current_exception());
                }
                lock.lock();
            }
            ended_.wait_for(lock, std::chrono::milliseconds(5));
        }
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

namespace {

// The control lock, released early where work is handed to the main thread.
class TControlLockHolder {
public:
    explicit TControlLockHolder(TPwImageControl& control) : control_(control) { Acquire(); }
    TControlLockHolder(const TControlLockHolder&) = delete;
    TControlLockHolder& operator=(const TControlLockHolder&) = delete;
    ~TControlLockHolder() {
        if (held_)
            control_.ReleaseControlLock();
    }
    void Acquire() {
        control_.AcquireControlLock();
        held_ = true;
    }
    void Release() {
        held_ = false;
        control_.ReleaseControlLock();
    }

private:
    TPwImageControl& control_;
    bool held_ = false;
};

} // namespace

TPwGIFAnimator::TPwGIFAnimator(TComponent* owner)
    : TPwImageControl(owner), tickGate_(std::make_shared<TAnimatorTickGate>(this)) {
    timer_ = new TPwTimer(this);
    // Before the image exists, so this first size adjustment finds nothing to do.
    SetAutoSize(DefaultAutoSize);
    image_ = std::make_unique<TGIFImage>();
    SetPaletteSource(image_.get());
    image_->OnChange = [this](TObject* sender) { HandleImageChange(sender); };
}

TPwGIFAnimator::~TPwGIFAnimator() {
    Destroying();
    OnStart = nullptr;
    OnStop = nullptr;
    OnChange = nullptr;
    OnFrameChanged = nullptr;
    SetAnimate(false);
    tickGate_->Close();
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
    }
    NotifyStop();
    RefreshAfterChange();
}

void TPwGIFAnimator::SetCenter(bool value) {
    if (value == center_)
        return;
    {
        TControlLockGuard lock(*this);
        center_ = value;
    }
    RefreshAfterChange();
    if (animate_)
        Repaint();
}

void TPwGIFAnimator::SetStretch(bool value) {
    if (value == stretch_)
        return;
    {
        TControlLockGuard lock(*this);
        stretch_ = value;
    }
    RefreshAfterChange();
    if (animate_)
        Repaint();
}

void TPwGIFAnimator::SetTransparent(bool value) {
    if (value == transparent_)
        return;
    {
        TControlLockGuard lock(*this);
        transparent_ = value;
    }
    RefreshAfterChange();
    if (animate_)
        Repaint();
}

void TPwGIFAnimator::SetFrameIndex(int value) {
    if (value == frameIndex_ || value >= image_->FrameCount() || value < 0)
        return;
    {
        TControlLockGuard lock(*this);
        frameIndex_ = value;
        ApplyFrameInterval();
    }
    NotifyFrameChanged();
    RefreshAfterChange();
}

void TPwGIFAnimator::SetImage(const TGIFImage* value) {
    {
        TControlLockGuard lock(*this);
        ++assigningImage_;
        struct Done {
            int& depth;
            ~Done() { --depth; }
        } done{assigningImage_};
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

void TPwGIFAnimator::HandleTimerTick(TObject*) {
    if (HasControlState(csPaintCopy) || !Visible() || image_->FrameCount() < 2 || !Parent() ||
        !Parent()->HandleAllocated())
        return;
    TControlLockHolder control(*this);
    const int count = image_->FrameCount();
    frameIndex_ = frameIndex_ < count - 1 ? frameIndex_ + 1 : 0;
    const bool async = asyncDrawing_;
    const bool handOver = async && static_cast<bool>(OnFrameChanged);
    auto setInterval = [&] {
        if (frameIndex_ >= 0 && frameIndex_ < image_->FrameCount())
            ApplyFrameInterval();
    };
    try {
        if (handOver) {
            // The main thread may be waiting for this lock right now: let go while it runs
            // the event.
            control.Release();
            timer_->CallOnMainThread([this] { NotifyFrameChanged(); });
            control.Acquire();
        }
        TCanvasLock canvasLock(Canvas());
        if (!handOver)
            NotifyFrameChanged();
        RepaintNow();
    } catch (...) {
        setInterval();
        throw;
    }
    setInterval();
    const bool finished = !loop_.load() && frameIndex_ == 0;
    control.Release();
    if (!finished)
        return;
    if (async)
        timer_->CallOnMainThread([this] { FinishPlayback(); });
    else
        FinishPlayback();
}

void TPwGIFAnimator::HandleImageChange(TObject*) {
    {
        TControlLockGuard lock(*this);
        compositeIndex_ = -1;
        composite_.reset();
        compositeKey_ = clNone;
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

void TPwGIFAnimator::FinishPlayback() {
    SetAnimate(false);
    // A form designer would be told of the modification here; this program hosts none.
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

void TPwGIFAnimator::NotifyChange() {
    if (OnChange)
        OnChange(this);
}

void TPwGIFAnimator::NotifyFrameChanged() {
    if (OnFrameChanged)
        OnFrameChanged(this);
}

void TPwGIFAnimator::NotifyStart() {
    if (OnStart)
        OnStart(this);
}

void TPwGIFAnimator::NotifyStop() {
    if (OnStop)
        OnStop(this);
}
