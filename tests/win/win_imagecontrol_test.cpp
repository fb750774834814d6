// The image control base: buffered painting, its clean-up when the paint hook fails, the
// immediate repaint from the main thread and from others, palette realisation requests, the
// follow-up after a change, the design frame, the control lock; and the parent underlay.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "support/ImageControl.h"
#include "support/Underlay.h"
#include "tests/win/ControlsTestUtil.h"
#include "vcl/Bitmap.h"
#include "vcl/Canvas.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"
#include "vcl/SysUtils.h"

using namespace vcl;
using testutil::PumpFor;
using testutil::PumpUntil;

namespace {

// Every painter in these tests gets its own colour, so one pixel read back tells who painted there
// last. The form's colour is neither black nor white, which keeps it apart from the black frame
// pixels and the white test surface.
constexpr TColor kFormColor = RGBColor(10, 20, 30);
constexpr TColor kRed = RGBColor(200, 0, 0);
constexpr TColor kGreen = RGBColor(0, 180, 0);
constexpr TColor kBlue = RGBColor(0, 0, 220);
constexpr TColor kYellow = RGBColor(230, 230, 0);
constexpr TColor kMagenta = RGBColor(200, 0, 200);
constexpr TColor kWhite = RGBColor(255, 255, 255);
// With the fixture's 60 x 60 control at (30, 30), the content covers 10..50 in the control, which
// is 40..80 in the form. A probe at (32, 32) therefore hits the border, and one at (60, 60) the
// content.
constexpr int kInset = 10; // the content leaves a border of the control's colour

// A control whose paint hook records the state it was called in and can be told to run a callback,
// draw the underlay or throw. Tests set the switches first, trigger a paint, then read the
// records.
class TestImage : public TPwImageControl {
public:
    using TPwImageControl::TPwImageControl;

    TColor content = kRed;
    bool fail = false;
    bool underlay = false;
    std::function<void()> duringContent;
    HPALETTE palette = nullptr;

    // Atomic because RepaintNow may run the hook on a worker thread. The plain fields below are
    // also written there, so a test may read them only after joining that thread.
    std::atomic<int> contentPaints{0};
    std::atomic<DWORD> paintThread{0};
    DWORD paintDCType = 0; // of the DC the content was drawn into
    bool sawBufferedPass = false;
    bool sawPaintingContent = false;
    int canvasLocksInContent = 0;
    int adjustSizes = 0;

    HPALETTE GetPalette() override { return palette; }
    void AdjustSize() override { ++adjustSizes; }

protected:
    // The frame comes after the background and content so that neither can cover it. When the
    // content hook throws, the frame step is not reached.
    void Paint() override {
        PaintBackgroundAndContent();
        PaintDesignFrame();
    }
    void PaintContent() override {
        ++contentPaints;
        paintThread = GetCurrentThreadId();
        // GetObjectType tells a memory DC (OBJ_MEMDC) from a window's DC (OBJ_DC), which shows
        // whether the hook draws off screen.
        paintDCType = GetObjectType(Canvas().Handle());
        sawBufferedPass = BufferedPass();
        sawPaintingContent = PaintingContent();
        canvasLocksInContent = Canvas().LockCount();
        // Runs after the state has been recorded and before any drawing, so a callback acts from
        // truly inside the paint.
        if (duringContent)
            duringContent();
        // Must precede the content fill: the underlay goes over the whole control and the fill
        // then hides its middle, leaving it visible in the border alone.
        if (underlay)
            PaintParentUnderlay(this, Canvas());
        // Throws after the count and the records are updated but before the fill, so a failed
        // paint still counts in contentPaints and its content colour is not drawn.
        if (fail)
            throw EInvalidGraphicOperation("content failed");
        Canvas().Brush().SetColor(content);
        Canvas().FillRect(Rect(kInset, kInset, Width() - kInset, Height() - kInset));
    }
};

// A sibling in one flat colour. It counts its paints and notes whether csPaintCopy was set on it
// meanwhile, which is how the underlay tests see who was asked to draw and in what mode.
class ColorBox : public TGraphicControl {
public:
    ColorBox(TComponent* owner, TColor fill) : TGraphicControl(owner), fill_(fill) {}
    int paints = 0;
    bool sawPaintCopy = false;

protected:
    void Paint() override {
        ++paints;
        sawPaintCopy = HasControlState(csPaintCopy);
        Canvas().Brush().SetColor(fill_);
        Canvas().FillRect(Rect(0, 0, Width(), Height()));
    }

private:
    TColor fill_;
};

// Counts the palette realisation requests that reach it.
class PaletteForm : public TForm {
public:
    using TForm::TForm;
    int paletteQueries = 0;
    bool sawPaintCopyInErase = false;
    // Both messages are noted before the base class handles them. The erase flag is overwritten by
    // every WM_ERASEBKGND, so it describes the latest erase.
    void WndProc(TMessage& m) override {
        if (m.Msg == WM_QUERYNEWPALETTE)
            ++paletteQueries;
        if (m.Msg == WM_ERASEBKGND)
            sawPaintCopyInErase = HasControlState(csPaintCopy);
        TForm::WndProc(m);
    }
};

class ImageControl : public ::testing::Test {
protected:
    void SetUp() override {
        form_ = std::make_unique<PaletteForm>(nullptr);
        form_->SetBorderStyle(TFormBorderStyle::bsNone);
        form_->SetBounds(60, 60, 200, 150);
        form_->SetColor(kFormColor);
        // The form is the owner and frees the control; image_ is a plain pointer that must not be
        // used once TearDown has reset form_.
        image_ = new TestImage(form_.get());
        image_->SetParent(form_.get());
        image_->SetBounds(30, 30, 60, 60);
    }
    void TearDown() override { form_.reset(); }

    // UpdateWindow delivers the pending WM_PAINT without waiting for the message loop; the short
    // pump then lets messages queued by showing the form settle before a test takes its base
    // counts.
    void ShowAndPaint() {
        form_->Show();
        UpdateWindow(form_->Handle());
        PumpFor(30);
    }
    // Takes client coordinates of the form, not of the control: (60, 60) here is (30, 30) inside
    // the fixture's control.
    COLORREF WindowPixel(int x, int y) {
        HDC dc = GetDC(form_->Handle());
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(form_->Handle(), dc);
        return c;
    }
    // A WM_PAINT with a DC of the parent window, origin moved to the control, as the
    // parent's own painting would send it.
    void PaintThroughParentDC() {
        HDC dc = GetDC(form_->Handle());
        // A local guard instead of a plain ReleaseDC at the end, because Perform lets the paint
        // hook's exception through and the DC has to be given back then too.
        struct Release {
            HWND h;
            HDC dc;
            ~Release() { ReleaseDC(h, dc); }
        } release{form_->Handle(), dc};
        // A window origin of (-30, -30) maps the control's logical (0, 0) to device (30, 30), its
        // place in the form.
        SetWindowOrgEx(dc, -image_->Left(), -image_->Top(), nullptr);
        image_->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    }

    std::unique_ptr<PaletteForm> form_;
    TestImage* image_ = nullptr;
};

// A plain cast is enough since the colours used here are explicit RGB values; a system colour
// would first have to be resolved.
static COLORREF Ref(TColor c) {
    return static_cast<COLORREF>(c);
}

// A memory surface the size of the control, white, for painting the control into.
class Surface {
public:
    Surface(int w, int h) : dc_(nullptr) {
        TScreenDC screen;
        // Made compatible with the screen rather than with the memory DC: a new memory DC holds a
        // monochrome bitmap, and a bitmap compatible with it would lose the colours.
        bitmap_.reset(CreateCompatibleBitmap(screen.get(), w, h));
        select_ = std::make_unique<TSelectObject>(dc_.get(), bitmap_.get());
        TBrushHandle white(CreateSolidBrush(Ref(kWhite)));
        RECT r{0, 0, w, h};
        FillRect(dc_.get(), &r, white.get());
        canvas_.SetHandle(dc_.get());
    }
    // The body runs before the members are destroyed, so the canvas lets go of the DC while it
    // still exists. The members then go in reverse order, with bitmap_ last, after select_ and dc_
    // have stopped using it.
    ~Surface() { canvas_.SetHandle(nullptr); }
    HDC dc() const { return dc_.get(); }
    TCanvas& canvas() { return canvas_; }
    COLORREF Pixel(int x, int y) const { return GetPixel(dc_.get(), x, y); }

private:
    TBitmapHandle bitmap_;
    TMemoryDC dc_;
    std::unique_ptr<TSelectObject> select_;
    TCanvas canvas_;
};

TEST_F(ImageControl, ConstructionDefaults) {
    TestImage fresh(nullptr);
    EXPECT_EQ(fresh.Width(), 105);
    EXPECT_EQ(fresh.Height(), 105);
    EXPECT_TRUE(fresh.ParentColor());
    const TControlStyle wanted =
        csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks | csReplicatable;
    // Masked with the wanted bits, so further style bits do not fail the test.
    EXPECT_EQ(fresh.ControlStyle() & wanted, wanted);
    EXPECT_EQ(image_->Color(), kFormColor) << "takes its colour from the parent";
}

TEST_F(ImageControl, PaintsOffScreenThenCopiesOnce) {
    ShowAndPaint();
    ASSERT_GE(image_->contentPaints.load(), 1);
    EXPECT_EQ(WindowPixel(32, 32), Ref(kFormColor)) << "background fill in the control's colour";
    EXPECT_EQ(WindowPixel(60, 60), Ref(kRed));
    EXPECT_EQ(WindowPixel(95, 60), Ref(kFormColor)) << "outside the control";
    EXPECT_EQ(image_->paintDCType, static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_TRUE(image_->sawBufferedPass);
    EXPECT_TRUE(image_->sawPaintingContent);
    EXPECT_EQ(image_->canvasLocksInContent, 2) << "outer paint and inner pass";
    // Once the paint is over, both flags, the lock count and the canvas handle must be back at
    // rest; the tests for failing paints expect the same state.
    EXPECT_FALSE(image_->BufferedPass());
    EXPECT_FALSE(image_->PaintingContent());
    EXPECT_EQ(image_->Canvas().LockCount(), 0);
    EXPECT_FALSE(image_->Canvas().HandleAllocated());
}

TEST_F(ImageControl, AFailingPaintLeavesTheScreenUntouchedAndTheNextPaintWorks) {
    ShowAndPaint();
    ASSERT_EQ(WindowPixel(60, 60), Ref(kRed));
    // The hook throws before filling, so blue first shows after the successful paint at the end.
    // Red at (60, 60) until then is what the earlier paint left.
    image_->content = kBlue;
    image_->fail = true;
    EXPECT_THROW(PaintThroughParentDC(), EInvalidGraphicOperation);
    EXPECT_EQ(WindowPixel(60, 60), Ref(kRed)) << "nothing was copied";
    EXPECT_FALSE(image_->BufferedPass());
    EXPECT_FALSE(image_->PaintingContent());
    EXPECT_EQ(image_->Canvas().LockCount(), 0);
    EXPECT_FALSE(image_->Canvas().HandleAllocated());

    // More failures than the system's GDI objects (about 65,000) would allow if each one
    // leaked the off-screen bitmap or the memory DC. A small control keeps it quick.
    {
        TestImage small(nullptr);
        small.SetBounds(0, 0, 2, 2);
        small.fail = true;
        // Shared by all the rounds, so the loop itself creates no GDI objects and any growth comes
        // from the paint.
        Surface target(2, 2);
        for (int i = 0; i < 70000; ++i) {
            try {
                small.Perform(WM_PAINT, reinterpret_cast<WPARAM>(target.dc()), 0);
            } catch (const EInvalidGraphicOperation&) {
            }
        }
    }
    TScreenDC screen;
    // Creating a bitmap returns null when no GDI object can be had, so this one handle answers for
    // all the rounds before it.
    TBitmapHandle probe(CreateCompatibleBitmap(screen.get(), 8, 8));
    EXPECT_TRUE(probe) << "GDI objects ran out: a failing paint leaks";

    image_->fail = false;
    PaintThroughParentDC();
    EXPECT_EQ(WindowPixel(60, 60), Ref(kBlue));
    EXPECT_EQ(WindowPixel(32, 32), Ref(kFormColor));
}

TEST_F(ImageControl, APaintMessageWithoutADCPaintsNothingAndTakesNoLock) {
    // The first promise makes sure the lock is held before the message is sent, the second keeps
    // it held until the outcome is known.
    std::promise<void> locked, release;
    std::thread holder([&] {
        image_->Canvas().Lock();
        locked.set_value();
        release.get_future().wait();
        image_->Canvas().Unlock();
    });
    locked.get_future().wait();
    // Sent from a third thread, since the canvas lock is held by another one and a paint that
    // wanted it would block. The test can then time out instead of hanging.
    auto painted = std::async(std::launch::async, [&] { return image_->Perform(WM_PAINT, 0, 0); });
    const bool returned = painted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The lock is released before the result is checked, so even a paint that did wait can finish
    // and both threads can end.
    release.set_value();
    holder.join();
    EXPECT_TRUE(returned) << "it waited for the canvas lock";
    painted.wait();
    EXPECT_EQ(image_->contentPaints.load(), 0);
}

TEST_F(ImageControl, RepaintNowOnTheMainThreadPaintsAtOnce) {
    ShowAndPaint();
    image_->content = kBlue;
    const int before = image_->contentPaints;
    image_->RepaintNow(); // no message loop in between
    EXPECT_EQ(image_->contentPaints.load(), before + 1);
    EXPECT_EQ(WindowPixel(60, 60), Ref(kBlue));
    EXPECT_EQ(image_->paintThread.load(), GetCurrentThreadId());

    image_->Hide();
    // Clears whatever update area hiding the control left on the form, so the count below reflects
    // RepaintNow and not a paint still pending.
    ValidateRect(form_->Handle(), nullptr);
    image_->RepaintNow();
    EXPECT_EQ(image_->contentPaints.load(), before + 1) << "an invisible control paints nothing";
}

TEST_F(ImageControl, RepaintNowWithoutAParentWindowPaintsNothing) {
    image_->RepaintNow(); // the form was never shown: it has no window
    EXPECT_EQ(image_->contentPaints.load(), 0);
    // Asking for a repaint must not create the form's window as a side effect.
    EXPECT_FALSE(form_->HandleAllocated());
    TestImage orphan(nullptr);
    orphan.RepaintNow();
    EXPECT_EQ(orphan.contentPaints.load(), 0);
}

TEST_F(ImageControl, RepaintNowFromAnotherThreadPaintsIntoTheParentWindow) {
    ShowAndPaint();
    image_->content = kGreen;
    const int before = image_->contentPaints;
    DWORD workerId = 0;
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        image_->RepaintNow();
    });
    // The main thread blocks here without handling messages, so RepaintNow has to finish on the
    // worker alone. A message sent to the form's window and waited for would hang both threads.
    worker.join();
    EXPECT_EQ(image_->contentPaints.load(), before + 1);
    EXPECT_EQ(image_->paintThread.load(), workerId);
    EXPECT_EQ(image_->paintDCType, static_cast<DWORD>(OBJ_MEMDC)) << "buffered there too";
    // At the control's place, clipped to it.
    EXPECT_EQ(WindowPixel(60, 60), Ref(kGreen));
    EXPECT_EQ(WindowPixel(32, 32), Ref(kFormColor));
    EXPECT_EQ(WindowPixel(95, 95), Ref(kFormColor));
    EXPECT_EQ(WindowPixel(25, 60), Ref(kFormColor));
}

// Walks one flag, the picture's PaletteModified, through each outcome: dropped when the control
// has no palette, kept while the form is inactive, cleared once a request goes out, and kept again
// while the control is loading or hidden.
TEST_F(ImageControl, RealizeChangedPaletteNeedsAPaletteAndAnActiveForm) {
    TBitmap picture;
    image_->SetPaletteSource(&picture);
    LOGPALETTE lp{0x300, 1, {{200, 0, 0, 0}}};
    TPaletteHandle palette(CreatePalette(&lp));
    ASSERT_TRUE(palette);

    // No palette from the control: the flag is dropped, nothing is asked.
    picture.SetPaletteModified(true);
    ShowAndPaint();
    EXPECT_FALSE(image_->RealizeChangedPalette());
    EXPECT_FALSE(picture.PaletteModified());

    image_->palette = palette.get();
    // A second window takes the activation away from the form; nothing else in the fixture could
    // make it inactive.
    TForm other(nullptr);
    other.SetBorderStyle(TFormBorderStyle::bsNone);
    other.SetBounds(300, 60, 40, 40);
    other.Show();
    SetForegroundWindow(other.Handle());
    SetActiveWindow(other.Handle());
    ASSERT_TRUE(PumpUntil([&] { return !form_->Active(); }));
    picture.SetPaletteModified(true);
    EXPECT_FALSE(image_->RealizeChangedPalette());
    EXPECT_TRUE(picture.PaletteModified()) << "kept for a later try";

    SetForegroundWindow(form_->Handle());
    SetActiveWindow(form_->Handle());
    ASSERT_TRUE(PumpUntil([&] { return form_->Active(); }));
    // Activation can itself bring WM_QUERYNEWPALETTE, so those messages are drained before the
    // base count is taken.
    PumpFor(50);
    const int queries = form_->paletteQueries;
    EXPECT_TRUE(image_->RealizeChangedPalette());
    EXPECT_FALSE(picture.PaletteModified());
    EXPECT_EQ(form_->paletteQueries, queries) << "posted, not sent";
    ASSERT_TRUE(PumpUntil([&] { return form_->paletteQueries == queries + 1; }));

    // From inside the paint hook the request is delivered at once.
    picture.SetPaletteModified(true);
    // Starts at -1 so that a hook that never ran is not mistaken for one that saw no request.
    int queriesInsideHook = -1;
    image_->duringContent = [&] {
        const int atStart = form_->paletteQueries;
        EXPECT_TRUE(image_->RealizeChangedPalette());
        queriesInsideHook = form_->paletteQueries - atStart;
    };
    image_->RepaintNow();
    image_->duringContent = nullptr;
    EXPECT_EQ(queriesInsideHook, 1);

    // Invisible, or being loaded: nothing, and the flag stays.
    picture.SetPaletteModified(true);
    image_->BeginLoading();
    EXPECT_FALSE(image_->RealizeChangedPalette());
    image_->EndLoading();
    image_->Hide();
    EXPECT_FALSE(image_->RealizeChangedPalette());
    EXPECT_TRUE(picture.PaletteModified());
    // The picture is local to this test while the control lives until TearDown, so the control
    // must not keep pointing at it.
    image_->SetPaletteSource(nullptr);
}

TEST_F(ImageControl, RefreshAfterChangeInvalidatesExceptFromInsideThePaint) {
    ShowAndPaint();
    // Empties the update area first, so the rectangle found below can only come from
    // RefreshAfterChange. It has to be exactly the control's bounds, 30 + 60 = 90 on each axis.
    ValidateRect(form_->Handle(), nullptr);
    const int sizes = image_->adjustSizes;
    image_->RefreshAfterChange();
    EXPECT_EQ(image_->adjustSizes, sizes + 1);
    ASSERT_TRUE(testutil::UpdateRectIs(form_->Handle(), RECT{30, 30, 90, 90}));

    // From inside PaintContent: sized again, but no new invalidation (it would paint forever).
    image_->duringContent = [&] { image_->RefreshAfterChange(); };
    // Paints the area left invalid by the first call, and that paint runs the hook.
    UpdateWindow(form_->Handle());
    image_->duringContent = nullptr;
    EXPECT_EQ(image_->adjustSizes, sizes + 2);
    EXPECT_FALSE(GetUpdateRect(form_->Handle(), nullptr, FALSE));
}

class RefreshingOnDestroy : public TestImage {
public:
    RefreshingOnDestroy(TComponent* owner, int& sizesSeen) : TestImage(owner), seen_(sizesSeen) {}
    ~RefreshingOnDestroy() override {
        // Called in the derived destructor, where the object is still a TestImage and its
        // AdjustSize override still counts. In the base destructor the override would no longer be
        // reached.
        Destroying();
        const int before = adjustSizes;
        RefreshAfterChange();
        seen_ = adjustSizes - before;
    }

private:
    // Refers to a variable of the test, because the result is read after the object is gone.
    int& seen_;
};

TEST_F(ImageControl, RefreshAfterChangeDoesNothingWhileBeingDestroyed) {
    int sizes = -1;
    { RefreshingOnDestroy doomed(nullptr, sizes); }
    EXPECT_EQ(sizes, 0);
}

TEST_F(ImageControl, TheDesignFrameIsDashedAndOnlyAtDesignTime) {
    // Paints into a fresh white surface each time and counts the pure black pixels of the top row
    // and left column. The control's own background is not black, so the count is zero without a
    // frame.
    auto blackOnTopRow = [&] {
        Surface surface(image_->Width(), image_->Height());
        image_->Perform(WM_PAINT, reinterpret_cast<WPARAM>(surface.dc()), 0);
        int black = 0;
        for (int x = 0; x < image_->Width(); ++x)
            black += surface.Pixel(x, 0) == 0 ? 1 : 0;
        int leftColumn = 0;
        for (int y = 0; y < image_->Height(); ++y)
            leftColumn += surface.Pixel(0, y) == 0 ? 1 : 0;
        return std::pair{black, leftColumn};
    };
    EXPECT_EQ(blackOnTopRow(), std::pair(0, 0));
    image_->SetDesigning(true);
    const auto [top, left] = blackOnTopRow();
    EXPECT_GT(top, 0);
    EXPECT_LT(top, image_->Width()) << "dashed, not solid";
    EXPECT_GT(left, 0);
}

TEST_F(ImageControl, TheControlLockIsReentrantAndExcludesOtherThreads) {
    image_->AcquireControlLock();
    image_->AcquireControlLock();
    std::atomic<bool> otherHasIt{false};
    std::thread other([&] {
        TControlLockGuard guard(*image_);
        otherHasIt = true;
    });
    // Gives the other thread time to reach the lock. A slow start can only make this check pass
    // without proving much; it cannot make it fail wrongly.
    Sleep(100);
    EXPECT_FALSE(otherHasIt);
    image_->ReleaseControlLock();
    Sleep(100);
    EXPECT_FALSE(otherHasIt) << "acquired twice, released once";
    image_->ReleaseControlLock();
    other.join();
    EXPECT_TRUE(otherHasIt);
}

TEST(LockedBitmapDraw, EnablingTwiceIsHarmless) {
    TPwImageControl::EnableLockedBitmapDraw();
    EXPECT_TRUE(LockedBitmapDraw());
    TPwImageControl::EnableLockedBitmapDraw();
    EXPECT_TRUE(LockedBitmapDraw());
}

// ---- The underlay ------------------------------------------------------------------------

class Underlay : public ImageControl {
protected:
    // SendToBack puts a control at index 0, so the calls run in reverse of the wanted order. The
    // result, from the back: below_ 0, hidden_ 1, far_ 2, image_ 3, above_ 4.
    void SetUp() override {
        ImageControl::SetUp();
        // Parent coordinates; the control is at (30, 30)-(90, 90).
        below_ = AddBox(kRed, 10, 10, 40, 40);    // overlaps the top-left corner
        hidden_ = AddBox(kGreen, 40, 40, 30, 30); // overlaps, invisible
        far_ = AddBox(kBlue, 150, 100, 20, 20);   // no overlap
        form_->SendToBack(far_);
        form_->SendToBack(hidden_);
        form_->SendToBack(below_);
        hidden_->Hide();
        above_ = AddBox(kMagenta, 50, 50, 20, 20); // added after the control: above it
        // The form's own painting: a stripe across the control's bottom part.
        form_->OnPaint = [this](TObject*) {
            form_->Canvas().Brush().SetColor(kYellow);
            form_->Canvas().FillRect(Rect(0, 70, 200, 75));
        };
    }
    // The form owns the box and frees it; the fixture's pointers only observe. A new box joins
    // above the siblings already there.
    ColorBox* AddBox(TColor c, int x, int y, int w, int h) {
        auto* box = new ColorBox(form_.get(), c);
        box->SetParent(form_.get());
        box->SetBounds(x, y, w, h);
        return box;
    }

    ColorBox* below_ = nullptr;
    ColorBox* hidden_ = nullptr;
    ColorBox* far_ = nullptr;
    ColorBox* above_ = nullptr;
};

TEST_F(Underlay, PaintsTheParentAndTheVisibleOverlappingSiblingsBelow) {
    // The remaining checks depend on this stacking order, so a wrong one stops the test here.
    ASSERT_EQ(form_->Controls(0), below_);
    ASSERT_EQ(form_->Controls(3), image_);
    Surface surface(60, 60);
    PaintParentUnderlay(image_, surface.canvas());
    // Sibling below, at its own place relative to the control: parent (10..50) → (0..20).
    EXPECT_EQ(surface.Pixel(0, 0), Ref(kRed));
    // The last red pixel: the box ends at 50 in the form, 20 in the control, with the end
    // excluded. That makes (20, 20) below the first pixel past it.
    EXPECT_EQ(surface.Pixel(19, 19), Ref(kRed));
    // Not the invisible one, nor the one above: the parent's background there.
    EXPECT_EQ(surface.Pixel(25, 25), Ref(kFormColor));
    // Also the first pixel of the sibling above, which starts at 50 in the form, so it shows that
    // one was left out too.
    EXPECT_EQ(surface.Pixel(20, 20), Ref(kFormColor));
    // The parent's own painting, shifted: parent y 70..75 → 40..45.
    EXPECT_EQ(surface.Pixel(5, 42), Ref(kYellow));
    EXPECT_EQ(surface.Pixel(5, 46), Ref(kFormColor));
    EXPECT_EQ(hidden_->paints, 0);
    EXPECT_EQ(far_->paints, 0);
    EXPECT_EQ(above_->paints, 0);
    EXPECT_EQ(below_->paints, 1);
    EXPECT_TRUE(below_->sawPaintCopy);
    EXPECT_TRUE(form_->sawPaintCopyInErase);
    // The flags are clear again.
    for (int i = 0; i < form_->ControlCount(); ++i)
        EXPECT_FALSE(form_->Controls(i)->HasControlState(csPaintCopy)) << i;
    EXPECT_FALSE(form_->HasControlState(csPaintCopy));
    // The DC is as it was: origin and clipping restored.
    POINT origin{-1, -1};
    // The point starts at (-1, -1), so a call that failed to fill it would not pass as a zero
    // origin.
    GetViewportOrgEx(surface.dc(), &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
}

TEST_F(Underlay, AControlWithoutAParentPaintsNothing) {
    TestImage orphan(nullptr);
    Surface surface(60, 60);
    PaintParentUnderlay(&orphan, surface.canvas());
    PaintParentUnderlay(nullptr, surface.canvas());
    // First pixel, middle and last pixel of the 60 x 60 surface, all still the white it was
    // created with.
    for (int p : {0, 30, 59})
        EXPECT_EQ(surface.Pixel(p, p), Ref(kWhite));
}

TEST_F(Underlay, ShowsThroughTheControlsBorderOnScreen) {
    image_->underlay = true;
    image_->content = kBlue;
    ShowAndPaint();
    // In the control's border (content inset by 10): the red sibling below.
    EXPECT_EQ(WindowPixel(32, 32), Ref(kRed));
    // Left border again, but below the red box, which ends at y 50.
    EXPECT_EQ(WindowPixel(32, 60), Ref(kFormColor));
    EXPECT_EQ(WindowPixel(60, 60), Ref(kMagenta)) << "the sibling above, painted after";
    // Inside the content, which starts at 40, and just above the magenta box, which starts at y
    // 50.
    EXPECT_EQ(WindowPixel(50, 45), Ref(kBlue)) << "content of the control";
    // The content ends at x 80, so this is the right border; without the underlay the control's
    // own background would cover the stripe here.
    EXPECT_EQ(WindowPixel(85, 72), Ref(kYellow)) << "the form's stripe in the border";
}

} // namespace
