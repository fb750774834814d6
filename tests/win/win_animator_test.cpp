// The animator's playback: frame intervals, ticks, Loop, visibility, FrameIndex rules, image
// changes, loading from a stored description, destruction, and asynchronous drawing.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "control/GIFCtrl.h"
#include "tests/win/AnimatorFixtures.h"
#include "tests/win/ControlsTestUtil.h"
#include "vcl/Bitmap.h"

using anim::FrameSpec;
using testutil::PumpFor;
using testutil::PumpUntil;

namespace {

// n frames of one pixel each, every one with the same delay (hundredths of a second).
fixture::Bytes Frames(int n, int delay = 0) {
    std::vector<FrameSpec> frames;
    // The colours go R, G, B, R and so on, so neighbouring frames differ. The default delay of 0
    // plays at the 50 ms floor.
    for (int i = 0; i < n; ++i)
        frames.push_back(FrameSpec{0, 0, 1, 1, std::string(1, "RGB"[i % 3]), 1, false, delay});
    return anim::Animation(1, 1, frames);
}

fixture::Bytes Delays(const std::vector<int>& hundredths) {
    // Every frame has the same single pixel, so only the delays tell the frames apart.
    std::vector<FrameSpec> frames;
    for (int d : hundredths)
        frames.push_back(FrameSpec{0, 0, 1, 1, "R", 1, false, d});
    return anim::Animation(1, 1, frames);
}

// What the events said, and on which thread.
struct EventLog {
    // The frame index as read inside each OnFrameChanged, in order of arrival. A frame that is
    // already shown when the log is attached does not appear.
    std::vector<int> frames;
    int starts = 0;
    int stops = 0;
    int changes = 0;
    // Once set it stays set. Only the frame and stop events feed it; starts and changes are just
    // counted.
    bool offMainThread = false;

    // Assigns the handlers, replacing any that were there. Tests that load or move the animator
    // before attaching keep those events out of the counts.
    void Attach(TPwGIFAnimator& a) {
        a.OnFrameChanged = [this, &a](vcl::TObject* sender) {
            EXPECT_EQ(sender, &a);
            frames.push_back(a.FrameIndex());
            offMainThread |= !vcl::IsMainThread();
        };
        a.OnStart = [this](vcl::TObject*) { ++starts; };
        a.OnStop = [this](vcl::TObject*) {
            ++stops;
            offMainThread |= !vcl::IsMainThread();
        };
        a.OnChange = [this](vcl::TObject*) { ++changes; };
    }
};

class Playback : public anim::OnForm {
protected:
    void SetUp() override {
        anim::OnForm::SetUp();
        // Ticks repaint at once, through a DC of the parent window: it must be on screen.
        form->Show();
    }

    // One more animator on the form, of three frames, its events in log: one to destroy
    // while it plays.
    TPwGIFAnimator* Doomed(EventLog& log) {
        // The log is attached after the load, so the events of the load are not in it. The caller
        // deletes the animator itself, while the form still exists.
        auto* doomed = new TPwGIFAnimator(form.get());
        doomed->SetParent(form.get());
        anim::Load(*doomed, Frames(3));
        log.Attach(*doomed);
        return doomed;
    }
};

// ---- Frame intervals -----------------------------------------------------------------------

TEST(FrameInterval, TheDelayClampedTo50To10000) {
    // GIF delays in hundredths; the model keeps them as ms (x 10).
    const std::vector<int> hundredths = {0, 4, 5, 7, 10, 20, 40, 1000, 1001, 6553};
    // 4 hundredths are 40 ms and rise to 50; 7 are 70 ms and stay; 1001 are 10010 ms and fall to
    // 10000. The entries 5 and 1000 sit exactly on the two bounds.
    const std::vector<std::uint32_t> want = {50, 50, 50, 70, 100, 200, 400, 10000, 10000, 10000};
    TPwGIFAnimator animator(nullptr);
    anim::Load(animator, Delays(hundredths));
    for (int i = 0; i < static_cast<int>(want.size()); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + ", delay " +
                     std::to_string(hundredths[i] * 10) + " ms");
        // For i = 0 the index does not change, so that round checks the interval that loading set.
        // The later rounds check the one set by moving to a frame.
        animator.SetFrameIndex(i);
        EXPECT_EQ(animator.FrameInterval(), want[i]);
        EXPECT_EQ(animator.AnimationTimer().Interval(), want[i]);
    }
}

TEST(FrameInterval, ZeroForFewerThanTwoFramesOrOutsideThem) {
    TPwGIFAnimator animator(nullptr);
    EXPECT_EQ(animator.FrameInterval(), 0u) << "empty";
    EXPECT_EQ(animator.AnimationTimer().Interval(), TPwTimer::DefaultInterval)
        << "an image that never changed leaves the timer's default";
    // The 200 ms delay of a lone frame is ignored. Unlike the untouched animator above, this one
    // has had an image change, which writes the 0 through to the timer.
    anim::Load(animator, Delays({20}));
    EXPECT_EQ(animator.FrameInterval(), 0u) << "one frame";
    EXPECT_EQ(animator.AnimationTimer().Interval(), 0u) << "the timer idles";
}

TEST(Defaults, AsPublished) {
    TPwGIFAnimator animator(nullptr);
    EXPECT_EQ(animator.AsyncDrawing(), TPwGIFAnimator::DefaultAsyncDrawing);
    EXPECT_EQ(animator.Animate(), TPwGIFAnimator::DefaultAnimate);
    EXPECT_EQ(animator.AutoSize(), TPwGIFAnimator::DefaultAutoSize);
    EXPECT_EQ(animator.Center(), TPwGIFAnimator::DefaultCenter);
    EXPECT_EQ(animator.FrameIndex(), TPwGIFAnimator::DefaultFrameIndex);
    EXPECT_EQ(animator.Loop(), TPwGIFAnimator::DefaultLoop);
    EXPECT_EQ(animator.Stretch(), TPwGIFAnimator::DefaultStretch);
    EXPECT_EQ(animator.Transparent(), TPwGIFAnimator::DefaultTransparent);
    EXPECT_TRUE(animator.Image().Empty());
    EXPECT_EQ(animator.PaletteSource(), &animator.Image());
    EXPECT_TRUE(animator.AnimationTimer().SyncEvent());
    EXPECT_EQ(animator.AnimationTimer().Owner(), &animator);
    // No picture has been painted yet: a null bitmap goes together with the index -1.
    EXPECT_EQ(animator.CompositeBitmap(), nullptr);
    EXPECT_EQ(animator.CompositeIndex(), -1);
    EXPECT_EQ(animator.GetPalette(), nullptr);
}

// ---- Animate, ticks and Loop ---------------------------------------------------------------

TEST_F(Playback, OneFrameStartsButNeverAdvances) {
    EventLog log;
    // Attached before the load, so the empty frame list at the end also shows that loading fires
    // no OnFrameChanged.
    log.Attach(*animator);
    anim::Load(*animator, Frames(1));
    animator->SetAnimate(true);
    EXPECT_TRUE(animator->Animate());
    EXPECT_EQ(log.starts, 1);
    // A tick by hand, because the timer of a single frame idles at interval 0: waiting alone would
    // not show that the tick itself leaves the frame where it is.
    animator->HandleTimerTick(nullptr);
    PumpFor(200);
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_TRUE(log.frames.empty());
}

TEST_F(Playback, SettingAnimateToItsValueFiresNothing) {
    EventLog log;
    log.Attach(*animator);
    anim::Load(*animator, Frames(3));
    // The animator is already stopped, so this first call must not count as a stop. The three
    // calls together give one start and no stop.
    animator->SetAnimate(false);
    animator->SetAnimate(true);
    animator->SetAnimate(true);
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(log.stops, 0);
    animator->SetAnimate(false);
    animator->SetAnimate(false);
    EXPECT_EQ(log.stops, 1);
    EXPECT_FALSE(animator->AnimationTimer().OnTimer()) << "stopped: no handler";
    EXPECT_FALSE(animator->AnimationTimer().Enabled());
}

struct PassCase {
    int start;
    // The indices OnFrameChanged should report, in order. The start frame is not among them, as
    // playback only reports frames it moves to.
    std::vector<int> shown;
};

// Found by GoogleTest through its name and signature, so a failing case prints its start frame
// instead of the raw bytes of the struct.
void PrintTo(const PassCase& c, std::ostream* os) {
    *os << "from frame " << c.start;
}

class LoopOff : public Playback, public ::testing::WithParamInterface<PassCase> {};

TEST_P(LoopOff, OnePassEndsOnFrameZeroWithOneStop) {
    EventLog log;
    anim::Load(*animator, Frames(6));
    // Done before the log is attached, so this move is not mistaken for part of the pass.
    animator->SetFrameIndex(GetParam().start);
    log.Attach(*animator);
    animator->SetLoop(false);
    animator->SetAnimate(true);
    // Six frames at 50 ms make a pass of about 300 ms from frame 0; the 10 seconds only leave room
    // for a slow machine.
    ASSERT_TRUE(PumpUntil([&] { return !animator->Animate(); }, 10000));
    PumpFor(300); // nothing comes after the stop
    EXPECT_EQ(log.frames, GetParam().shown);
    EXPECT_EQ(log.stops, 1);
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_FALSE(log.offMainThread);
}

// The stop belongs to the wrap, not to the last frame: from 3 the ticks show 4 and 5, then 0, and
// only there does playback end.
INSTANTIATE_TEST_SUITE_P(Animator, LoopOff,
                         ::testing::Values(PassCase{0, {1, 2, 3, 4, 5, 0}},
                                           PassCase{3, {4, 5, 0}}));

TEST_F(Playback, LoopOnWrapsAndGoesOn) {
    EventLog log;
    anim::Load(*animator, Frames(3));
    log.Attach(*animator);
    animator->SetAnimate(true);
    // Five changes over three frames are enough to cross the wrap once and go on past it: 1, 2, 0,
    // 1, 2.
    ASSERT_TRUE(PumpUntil([&] { return log.frames.size() >= 5; }, 10000));
    EXPECT_EQ(std::vector<int>(log.frames.begin(), log.frames.begin() + 5),
              (std::vector<int>{1, 2, 0, 1, 2}));
    EXPECT_TRUE(animator->Animate());
    EXPECT_EQ(log.stops, 0);
}

TEST_F(Playback, AnInvisibleAnimatorKeepsPlayingButDoesNotAdvance) {
    EventLog log;
    anim::Load(*animator, Frames(4));
    log.Attach(*animator);
    animator->SetAnimate(true);
    // Waits for one real advance first; otherwise a timer that never ran would pass the hidden
    // part too.
    ASSERT_TRUE(PumpUntil([&] { return !log.frames.empty(); }));
    animator->Hide();
    // No messages are pumped between Hide and these two reads, so no tick handled by the main
    // thread can slip in and make them stale.
    const int held = animator->FrameIndex();
    const std::size_t seen = log.frames.size();
    // Eight periods of 50 ms, in which a visible animator would have moved on several times.
    PumpFor(400);
    EXPECT_EQ(animator->FrameIndex(), held);
    EXPECT_EQ(log.frames.size(), seen);
    EXPECT_TRUE(animator->Animate());
    animator->Show();
    ASSERT_TRUE(PumpUntil([&] { return log.frames.size() > seen; }));
    // The entry at seen is the first one added after Show. If the animator was held at frame 3,
    // the next must be 0.
    EXPECT_EQ(log.frames[seen], (held + 1) % 4) << "continues from the same frame";
}

TEST_F(Playback, TicksDoNothingWithoutAParentOrWhilePaintedAsAnUnderlay) {
    anim::Load(*animator, Frames(3));
    // The two obstacles are tried one at a time, first the paint-copy state with the parent in
    // place, then no parent with the state cleared.
    animator->IncludeControlState(vcl::csPaintCopy);
    animator->HandleTimerTick(nullptr);
    EXPECT_EQ(animator->FrameIndex(), 0);
    animator->ExcludeControlState(vcl::csPaintCopy);
    animator->SetParent(nullptr);
    animator->HandleTimerTick(nullptr);
    EXPECT_EQ(animator->FrameIndex(), 0);
    animator->SetParent(form.get());
    // The same call with both obstacles gone does advance, which shows that the zeros above came
    // from them. Animate is never set: a tick called by hand moves the frame regardless.
    animator->HandleTimerTick(nullptr);
    EXPECT_EQ(animator->FrameIndex(), 1);
}

TEST_F(Playback, EachTickAddsOneFrameToThePictureAndSetsItsDelay) {
    anim::Load(*animator, Delays({10, 20, 30, 40}));
    // The first paint builds the picture with frame 0, which the ticks below then add to.
    animator->Repaint();
    ASSERT_EQ(animator->CompositeIndex(), 0);
    // Kept only to compare addresses: the same bitmap object must carry frames 1 to 3.
    const vcl::TBitmap* picture = animator->CompositeBitmap();
    for (int i = 1; i < 4; ++i) {
        animator->HandleTimerTick(nullptr);
        EXPECT_EQ(animator->FrameIndex(), i);
        EXPECT_EQ(animator->CompositeIndex(), i) << "painted at once";
        EXPECT_EQ(animator->CompositeBitmap(), picture) << "added, not rebuilt";
        // The delays are 10, 20, 30 and 40 hundredths, so frame i waits 100 * (i + 1) ms: 200 for
        // frame 1, 400 for frame 3.
        EXPECT_EQ(animator->AnimationTimer().Interval(), static_cast<std::uint32_t>(100 * (i + 1)));
    }
    // The wrap starts the picture over at frame 0. Only its index and interval are checked here,
    // not whether the bitmap object is still the same.
    animator->HandleTimerTick(nullptr);
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_EQ(animator->CompositeIndex(), 0);
    EXPECT_EQ(animator->AnimationTimer().Interval(), 100u);
}

TEST_F(Playback, DestroyingARunningAnimatorFiresNoStop) {
    EventLog log;
    TPwGIFAnimator* doomed = Doomed(log);
    doomed->SetAnimate(true);
    // Playback must really be under way, or the destruction would have nothing to interrupt.
    ASSERT_TRUE(PumpUntil([&] { return !log.frames.empty(); }));
    delete doomed;
    // Gives a stop event or tick still waiting in the message queue the chance to arrive after the
    // deletion and show up in the log.
    PumpFor(200);
    EXPECT_EQ(log.stops, 0);
}

// ---- FrameIndex ----------------------------------------------------------------------------

TEST_F(Playback, FrameIndexOutsideTheFramesOrUnchangedIsIgnored) {
    EventLog log;
    anim::Load(*animator, Frames(5));
    animator->SetFrameIndex(2);
    log.Attach(*animator);
    // 2 is the current index, -1 lies just below the range, 5 is the first index past the five
    // frames and 99 is far outside.
    for (int v : {2, -1, 5, 99}) {
        SCOPED_TRACE(v);
        animator->SetFrameIndex(v);
        EXPECT_EQ(animator->FrameIndex(), 2);
    }
    EXPECT_TRUE(log.frames.empty());
    // The last valid index is accepted and reported, so the empty list above is not due to a log
    // that hears nothing.
    animator->SetFrameIndex(4);
    EXPECT_EQ(log.frames, std::vector<int>{4});
}

TEST(FrameIndex, AnEmptyImageTakesNone) {
    TPwGIFAnimator animator(nullptr);
    EventLog log;
    log.Attach(animator);
    for (int v : {1, 3, -1})
        animator.SetFrameIndex(v);
    // A tick has no next frame to go to here and must leave the index at 0, without an event.
    animator.HandleTimerTick(nullptr);
    EXPECT_EQ(animator.FrameIndex(), 0);
    EXPECT_TRUE(log.frames.empty());
}

// ---- Image changes and loading -------------------------------------------------------------

TEST_F(Playback, AssigningAnotherImageRestartsAtItsFrameAndDropsThePicture) {
    EventLog log;
    // These frames last 100 ms, so the 200 ms expected below can only come from the first frame of
    // the new image.
    anim::Load(*animator, Frames(3, 10));
    animator->SetFrameIndex(2);
    // Paints once so that there is a picture for the image change to drop.
    animator->Repaint();
    ASSERT_NE(animator->CompositeBitmap(), nullptr);
    log.Attach(*animator);

    auto other = fixture::Read(Delays({20, 30}), true);
    animator->SetImage(other.get());
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_EQ(animator->AnimationTimer().Interval(), 200u);
    EXPECT_EQ(log.changes, 1);
    EXPECT_EQ(animator->CompositeBitmap(), nullptr);
    EXPECT_EQ(animator->CompositeIndex(), -1);
    EXPECT_TRUE(animator->Image().Equals(other.get())) << "shares the other's data";
    EXPECT_EQ(other->FrameCount(), 2) << "the caller keeps its image";
}

TEST_F(Playback, TheImageChangeEventComesAfterTheLockIsReleased) {
    anim::Load(*animator, Frames(3));
    // Written by the probe thread and read only after its join, so it needs no atomic.
    bool lockFree = false;
    animator->OnChange = [&](vcl::TObject*) {
        // Another thread must be able to take the lock now.
        std::thread probe([&] {
            animator->AcquireControlLock();
            lockFree = true;
            animator->ReleaseControlLock();
        });
        // The handler waits for the probe. If the lock were still held during the event, the probe
        // could not get it and the test would hang here instead of reaching its last check.
        probe.join();
    };
    auto other = fixture::Read(Frames(2), true);
    animator->SetImage(other.get());
    EXPECT_TRUE(lockFree);
}

TEST_F(Playback, AutoSizeTakesTheLogicalScreen) {
    // The frame is 1 by 1 on a screen of 5 by 3, so the expected size cannot have come from the
    // frame.
    anim::Load(*animator, anim::Animation(5, 3, {FrameSpec{0, 0, 1, 1, "R"}}));
    EXPECT_EQ(animator->Width(), 5);
    EXPECT_EQ(animator->Height(), 3);
    int w = 0, h = 0;
    animator->SetAlign(vcl::TAlign::alTop);
    EXPECT_TRUE(animator->CanAutoSize(w, h));
    EXPECT_EQ(w, 0) << "aligned to the top: the width is the parent's";
    EXPECT_EQ(h, 3);
}

TEST_F(Playback, AStoredFrameIndexBeforeTheImageDataIsDropped) {
    EventLog log;
    log.Attach(*animator);
    form->BeginLoading();
    // In stored order: the bounds, FrameIndex, then Image.Data.
    animator->SetBounds(5, 6, 33, 44);
    // No image is there yet, so 45 is out of range at this moment. The image that follows has 50
    // frames and would allow it; the 0 expected below shows that the number is not remembered.
    animator->SetFrameIndex(45);
    const fixture::Bytes data =
        fixture::GifBuilder()
            .Raw(anim::Animation(8, 8, std::vector<FrameSpec>(50, FrameSpec{0, 0, 1, 1, "G"})))
            .Persisted();
    vcl::TBytesStream stream(data.data(), data.size());
    animator->Image().ReadData(stream);
    form->EndLoading();
    EXPECT_EQ(animator->Image().FrameCount(), 50);
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_TRUE(log.frames.empty());
    EXPECT_EQ(log.changes, 1);
    // While loading, the stored size stands.
    EXPECT_EQ(animator->Width(), 33);
    // The image's screen is 8 by 8, so 33 by 44 shows that loading did not size the control to it.
    EXPECT_EQ(animator->Height(), 44);
    EXPECT_FALSE(animator->HasState(vcl::csLoading));
}

// ---- Asynchronous drawing ------------------------------------------------------------------

TEST_F(Playback, AsyncDrawingTicksOnTheTimersThreadAndNotifiesOnTheMainThread) {
    EventLog log;
    anim::Load(*animator, Frames(5));
    log.Attach(*animator);
    std::vector<DWORD> tickThreads;
    // Copied before OnFrameChanged is replaced, so that the new handler can still pass each event
    // on to the log.
    auto notify = animator->OnFrameChanged;
    animator->OnFrameChanged = [&](vcl::TObject* sender) {
        notify(sender);
        // The tick waits for this with its locks released: the main thread may change the
        // control meanwhile without waiting for them.
        animator->SetCenter(!animator->Center());
    };
    animator->SetAsyncDrawing(true);
    EXPECT_FALSE(animator->AnimationTimer().SyncEvent());
    EXPECT_TRUE(vcl::LockedBitmapDraw());
    // With Loop off the run ends by itself after one pass, which gives the wait below a definite
    // end and the log an exact list.
    animator->SetLoop(false);
    animator->SetAnimate(true);
    ASSERT_TRUE(PumpUntil([&] { return !animator->Animate(); }, 10000));
    EXPECT_EQ(log.frames, (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(log.stops, 1);
    EXPECT_FALSE(log.offMainThread) << "events are handed to the main thread";
    EXPECT_EQ(animator->CompositeIndex(), 0) << "painted by the ticks";
}

TEST_F(Playback, DestroyingAnAsyncAnimatorWaitsForItsTick) {
    // round % 3 runs 0, 1, 2, 0, 1, so the deletion comes after at least 1, 2, 3, 1 and 2 frames
    // and meets the timer's thread at different moments.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Declared before the animator is made and alive until the end of the round, because the
        // handlers write to it from the first tick on.
        EventLog log;
        TPwGIFAnimator* doomed = Doomed(log);
        doomed->SetAsyncDrawing(true);
        doomed->SetAnimate(true);
        ASSERT_TRUE(
            PumpUntil([&] { return log.frames.size() > static_cast<std::size_t>(round % 3); }));
        delete doomed;
        EXPECT_EQ(log.stops, 0);
        // A little longer than one 50 ms period, so an event left over from this round would
        // arrive now and not in the next round.
        PumpFor(60);
    }
}

} // namespace
