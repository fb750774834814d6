// Components, controls, forms and the application object of the component layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/win/ControlsTestUtil.h"
#include "vcl/Application.h"
#include "vcl/Canvas.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"
#include "vcl/MessageWindow.h"
#include "vcl/SysUtils.h"

using namespace vcl;
using testutil::PumpUntil;

namespace {

// ---- Components --------------------------------------------------------------------------

class Probe : public TComponent {
public:
    // The log is held by reference, so it must outlive the probe. The tests declare it before
    // their root, which keeps it alive while the destructors still write to it.
    Probe(TComponent* owner, const std::string& name, std::vector<std::string>& log)
        : TComponent(owner), log_(log) {
        SetName(name);
    }
    // Runs before the TComponent part is torn down, so Name() still works here. The owned
    // components go in that later part, which is why an owner's entry comes before theirs.
    ~Probe() override { log_.push_back("~" + Name()); }

protected:
    void Loaded() override {
        // The state is read ahead of the inherited call, so the entry tells whether the component
        // still counted as loading when its Loaded began.
        log_.push_back("loaded " + Name() + (HasState(csLoading) ? " still loading" : ""));
        TComponent::Loaded();
    }

private:
    std::vector<std::string>& log_;
};

TEST(Components, OwnerDestroysItsComponentsLastFirst) {
    std::vector<std::string> log;
    auto root = std::make_unique<Probe>(nullptr, "root", log);
    // No variable keeps this pointer: the owner passed to the constructor is what deletes the
    // component.
    new Probe(root.get(), "a", log);
    auto* b = new Probe(root.get(), "b", log);
    new Probe(b, "b1", log);
    new Probe(root.get(), "c", log);
    // Three and not four: b1 belongs to b, and the count covers direct components only.
    ASSERT_EQ(root->ComponentCount(), 3);
    EXPECT_EQ(root->FindComponent("b"), b);
    // The root logs itself, then its list is emptied from the back: c, then b, which takes b1
    // along before a has its turn.
    root.reset();
    // A component's own components go after its own destructor body has run.
    EXPECT_EQ(log, (std::vector<std::string>{"~root", "~c", "~b", "~b1", "~a"}));
}

TEST(Components, AComponentDestroyedByItselfLeavesItsOwner) {
    std::vector<std::string> log;
    Probe root(nullptr, "root", log);
    auto* a = new Probe(&root, "a", log);
    new Probe(&root, "b", log);
    // The root lives on the stack and destroys what it still owns at the end of the test, so a has
    // to leave its list here or it would be deleted twice.
    delete a;
    EXPECT_EQ(root.ComponentCount(), 1);
    EXPECT_EQ(root.FindComponent("a"), nullptr);
    EXPECT_EQ(root.Components(0)->Name(), "b");
    // With one component left the valid index is 0; an index past the end throws instead of
    // returning null.
    EXPECT_THROW(root.Components(1), EListError);
}

TEST(Components, InsertComponentMovesBetweenOwners) {
    std::vector<std::string> log;
    auto first = std::make_unique<Probe>(nullptr, "first", log);
    Probe second(nullptr, "second", log);
    auto* c = new Probe(first.get(), "c", log);
    // The component has one owner at a time: inserting it here also takes it off the first owner's
    // list, so just one of the two will delete it.
    second.InsertComponent(c);
    EXPECT_EQ(c->Owner(), &second);
    EXPECT_EQ(first->ComponentCount(), 0);
    first.reset();
    EXPECT_EQ(second.FindComponent("c"), c) << "the old owner must not destroy it";
}

TEST(Components, LoadingMarksTheTreeAndLoadedClearsIt) {
    std::vector<std::string> log;
    Probe root(nullptr, "root", log);
    auto* a = new Probe(&root, "a", log);
    auto* a1 = new Probe(a, "a1", log);
    root.BeginLoading();
    EXPECT_TRUE(root.HasState(csLoading));
    EXPECT_TRUE(a1->HasState(csLoading));
    root.EndLoading();
    // EndLoading calls Loaded from the leaves up: a1, then a, then root. A component can thus rely
    // on its own components having had their Loaded call before it.
    EXPECT_EQ(log, (std::vector<std::string>{"loaded a1 still loading", "loaded a still loading",
                                             "loaded root still loading"}));
    EXPECT_FALSE(root.HasState(csLoading));
    EXPECT_FALSE(a->HasState(csLoading));
    EXPECT_FALSE(a1->HasState(csLoading));
}

TEST(Components, DesigningReachesEveryOwnedComponent) {
    std::vector<std::string> log;
    Probe root(nullptr, "root", log);
    auto* a = new Probe(&root, "a", log);
    auto* a1 = new Probe(a, "a1", log);
    // a1 is two levels down, so the flag has to pass through a to reach it.
    root.SetDesigning(true);
    EXPECT_TRUE(a1->HasState(csDesigning));
    root.SetDesigning(false);
    EXPECT_FALSE(a->HasState(csDesigning));
}

// ---- Controls ----------------------------------------------------------------------------

class ColorBox : public TGraphicControl {
public:
    ColorBox(TComponent* owner, TColor fill) : TGraphicControl(owner), fill_(fill) {}
    void SetFill(TColor value) { fill_ = value; }
    // Counts the calls of Paint, those that throw included, because it goes up before the throw.
    int paints = 0;
    bool throwInPaint = false;

protected:
    void Paint() override {
        ++paints;
        // Thrown before anything is drawn, so a failed paint leaves no fill of its own behind.
        if (throwInPaint)
            throw EInvalidGraphicOperation("paint failed");
        Canvas().Brush().SetColor(fill_);
        // The rectangle starts at 0,0 because the canvas works in the control's own coordinates,
        // wherever the control sits on the form.
        Canvas().FillRect(Rect(0, 0, Width(), Height()));
    }

private:
    TColor fill_;
};

constexpr TColor kFormColor = RGBColor(10, 20, 30);
constexpr TColor kRed = RGBColor(200, 0, 0);
constexpr TColor kGreen = RGBColor(0, 180, 0);
constexpr TColor kBlue = RGBColor(0, 0, 220);

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        form_ = std::make_unique<TForm>(nullptr);
        // Without a border the client area has the full size of the form, so the tests can use any
        // point within 160 by 100 as a client coordinate.
        form_->SetBorderStyle(TFormBorderStyle::bsNone);
        form_->SetBounds(40, 40, 160, 100);
        form_->SetColor(kFormColor);
    }
    void ShowAndPaint() {
        form_->Show();
        // Sends a pending WM_PAINT straight to the window instead of leaving it to the message
        // queue.
        UpdateWindow(form_->Handle());
        // The condition never comes true, so the pumping goes on until its limit of 50 and the
        // messages that follow the showing get handled.
        PumpUntil([] { return false; }, 50);
    }
    // Takes client coordinates. The point must lie in the visible part of the window, since
    // GetPixel gives CLR_INVALID outside the clipping region.
    COLORREF PixelAt(int x, int y) {
        HDC dc = GetDC(form_->Handle());
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(form_->Handle(), dc);
        return c;
    }
    void TearDown() override { form_.reset(); }

    // A box of one colour on the form, above the controls added before it.
    ColorBox* AddBox(TColor fill, int left, int top, int width, int height) {
        // The form has two roles here: as owner it deletes the box, as parent, set on the next
        // line, it shows it. Tests therefore don't delete the boxes.
        auto* box = new ColorBox(form_.get(), fill);
        box->SetParent(form_.get());
        box->SetBounds(left, top, width, height);
        return box;
    }

    std::unique_ptr<TForm> form_;
};

using ControlList = FormFixture;

TEST_F(ControlList, NonWindowedChildrenComeFirstInZOrder) {
    // The controls are given their parent in the order g1, w1, g2, yet the list reads g1, g2, w1:
    // a windowed control sorts after the graphic ones, whenever it was added.
    auto* g1 = new ColorBox(form_.get(), kRed);
    auto* w1 = new TWinControl(form_.get());
    auto* g2 = new ColorBox(form_.get(), kGreen);
    g1->SetParent(form_.get());
    w1->SetParent(form_.get());
    g2->SetParent(form_.get());
    ASSERT_EQ(form_->ControlCount(), 3);
    EXPECT_EQ(form_->Controls(0), g1);
    EXPECT_EQ(form_->Controls(1), g2);
    EXPECT_EQ(form_->Controls(2), w1);
    // The front is the end of the list, but a graphic control moves just within the graphic part:
    // g1 goes from index 0 to 1 and w1 stays behind it.
    form_->BringToFront(g1);
    EXPECT_EQ(form_->Controls(0), g2);
    EXPECT_EQ(form_->Controls(1), g1);
    // Deleting a control also takes it out of its parent's list, so the parent keeps no pointer to
    // it.
    delete g1;
    EXPECT_EQ(form_->ControlCount(), 2);
    EXPECT_EQ(form_->Controls(0), g2);
}

TEST_F(ControlList, ControlAtPosIsTheTopmostVisibleOne) {
    auto* below = AddBox(kRed, 0, 0, 40, 40);
    auto* above = AddBox(kGreen, 20, 20, 40, 40);
    // The boxes cover 0 to 39 and 20 to 59 in both directions, so 30,30 lies in both and the later
    // box wins, while 10,10 lies in the first alone.
    EXPECT_EQ(form_->ControlAtPos({30, 30}), above);
    EXPECT_EQ(form_->ControlAtPos({10, 10}), below);
    // Inside the form but outside both boxes: the answer is null, not the form itself.
    EXPECT_EQ(form_->ControlAtPos({100, 90}), nullptr);
    above->Hide();
    // A hidden control is passed over and the search goes on to the one beneath it. The form has
    // not been shown, so it is the control's own setting that counts.
    EXPECT_EQ(form_->ControlAtPos({30, 30}), below);
}

TEST_F(ControlList, ParentColorFollowsTheParent) {
    auto* box = new ColorBox(form_.get(), kRed);
    // Switched on while the box has no parent yet; the colour is picked up when the parent is set,
    // and again whenever the parent's colour changes.
    box->SetParentColor(true);
    box->SetParent(form_.get());
    EXPECT_EQ(box->Color(), kFormColor);
    form_->SetColor(kBlue);
    EXPECT_EQ(box->Color(), kBlue);
    box->SetColor(kGreen); // an own colour ends the following
    EXPECT_FALSE(box->ParentColor());
    form_->SetColor(kRed);
    EXPECT_EQ(box->Color(), kGreen);
}

// ---- Windows and forms -------------------------------------------------------------------

class ShadowForm : public TForm {
public:
    using TForm::TForm;
    // This name becomes the name of the window class, as the test below reads it back from the
    // window.
    const char* ClassName() const override { return "TShadowForm"; }

protected:
    void CreateParams(TCreateParams& params) override {
        // The inherited call comes first because it fills in the parameters; the flags are then
        // added with |= so that the base's own styles are kept.
        TForm::CreateParams(params);
        // A class style applies to every window of the window class, whereas the extended style
        // below belongs to this one window.
        params.WindowClass.style |= CS_DROPSHADOW;
        params.ExStyle |= WS_EX_TOOLWINDOW;
    }
};

// Same ClassName as its base but another C++ class: it must get a window class of its own.
class UnnamedShadowForm : public TForm {
public:
    using TForm::TForm;

protected:
    void CreateParams(TCreateParams& params) override {
        TForm::CreateParams(params);
        params.WindowClass.style |= CS_DROPSHADOW;
    }
};

TEST(Forms, CreateParamsOfASubclassShapeTheWindow) {
    ShadowForm shadow(nullptr);
    shadow.SetBorderStyle(TFormBorderStyle::bsNone);
    TForm plain(nullptr);
    plain.SetBorderStyle(TFormBorderStyle::bsNone);
    // Asking for the handle creates the window, so the border style had to be set before.
    HWND s = shadow.Handle();
    HWND p = plain.Handle();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(testutil::ClassNameOf(s), L"TShadowForm");
    EXPECT_EQ(testutil::ClassNameOf(p), L"TForm");
    EXPECT_NE(GetClassLongPtrW(s, GCL_STYLE) & CS_DROPSHADOW, 0u);
    // The plain form must not pick up the shadow: that would mean the two forms share one window
    // class.
    EXPECT_EQ(GetClassLongPtrW(p, GCL_STYLE) & CS_DROPSHADOW, 0u);
    EXPECT_NE(GetWindowLongW(s, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    // A border-less form: a pop-up owned by the application window.
    const LONG style = GetWindowLongW(p, GWL_STYLE);
    EXPECT_NE(style & WS_POPUP, 0);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_CHILD), 0);
    EXPECT_EQ(GetWindow(p, GW_OWNER), Application().Handle());
    // The window carries the address of its object in its user data, which leads from a window
    // handle back to the C++ object.
    EXPECT_EQ(reinterpret_cast<TForm*>(GetWindowLongPtrW(p, GWLP_USERDATA)), &plain);
}

TEST(Forms, OneWindowClassPerCppClass) {
    UnnamedShadowForm unnamed(nullptr);
    TForm plain(nullptr);
    HWND u = unnamed.Handle();
    HWND p = plain.Handle();
    // Both classes report the same ClassName, so the name alone can't tell them apart; the window
    // class has to depend on the C++ type as well.
    EXPECT_NE(testutil::ClassNameOf(u), testutil::ClassNameOf(p));
    EXPECT_NE(GetClassLongPtrW(u, GCL_STYLE) & CS_DROPSHADOW, 0u);
    EXPECT_EQ(GetClassLongPtrW(p, GCL_STYLE) & CS_DROPSHADOW, 0u);
}

TEST(Forms, CaptionTravelsAsUtf16AndUnhandledMessagesGetDefaultProcessing) {
    TForm form(nullptr);
    form.SetCaption("Tannenbaum \xE2\x9C\x93 \xC3\xBC"); // "✓ ü" in UTF-8
    EXPECT_EQ(testutil::WindowText(form.Handle()), L"Tannenbaum \u2713 \u00FC");
    SetWindowTextW(form.Handle(), L"set by the system");
    EXPECT_EQ(testutil::WindowText(form.Handle()), L"set by the system");
    // The length of "set by the system" is 17 characters, without the terminating null.
    EXPECT_EQ(SendMessageW(form.Handle(), WM_GETTEXTLENGTH, 0, 0), 17);
}

TEST(Forms, OnShowRunsBeforeTheWindowIsVisible) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    int shows = 0;
    // Starts as true so that the check for false below fails if the handler never runs.
    bool visibleDuringShow = true;
    form.OnShow = [&](TObject* sender) {
        EXPECT_EQ(sender, &form);
        ++shows;
        // The window already has a handle during the event, it just isn't visible yet.
        visibleDuringShow = IsWindowVisible(form.Handle()) != FALSE;
    };
    form.Show();
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(visibleDuringShow);
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    form.Show(); // already shown: no second event
    EXPECT_EQ(shows, 1);
}

TEST(Forms, CloseQueryDecidesWhetherTheFormCloses) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    form.Show();
    bool allow = false;
    int asked = 0;
    form.OnCloseQuery = [&](TObject* sender, bool& canClose) {
        EXPECT_EQ(sender, &form);
        ++asked;
        // The answer goes back through the reference parameter: false keeps the form open, true
        // lets the close go on.
        canClose = allow;
    };
    SendMessageW(form.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    allow = true;
    SendMessageW(form.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 2);
    // Closing hides this form; the object lives on the stack and can still be asked about its
    // state.
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
}

TEST(Forms, TheClientSizeHoldsBeforeAndAfterTheWindowExists) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsSizeable);
    form.SetClientWidth(200);
    form.SetClientHeight(100);
    // Asked before the test has touched the handle, so the client size has to be worked out
    // without a window to measure.
    EXPECT_EQ(form.ClientWidth(), 200);
    EXPECT_GT(form.Width(), 200) << "the frame comes on top";
    RECT client;
    // Asking for the handle creates the window. A client rectangle starts at 0,0, so its right and
    // bottom are the width and height.
    ASSERT_TRUE(GetClientRect(form.Handle(), &client));
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);
}

class PaletteBox : public ColorBox {
public:
    // The palette is borrowed: the box stores the handle and does not free it.
    PaletteBox(TComponent* owner, HPALETTE palette) : ColorBox(owner, kRed), palette_(palette) {}
    HPALETTE GetPalette() override {
        ++queries;
        return palette_;
    }
    int queries = 0;

private:
    HPALETTE palette_;
};

TEST(Forms, WMQueryNewPaletteRealisesTheChildrensPalettes) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    // The form has no children at this point, so there is nothing to realise and the answer is 0.
    EXPECT_EQ(SendMessageW(form.Handle(), WM_QUERYNEWPALETTE, 0, 0), 0) << "no palettes";
    LOGPALETTE lp{0x300, 1, {{1, 2, 3, 0}}};
    TPaletteHandle palette(CreatePalette(&lp));
    auto* withPalette = new PaletteBox(&form, palette.get());
    auto* without = new PaletteBox(&form, nullptr);
    withPalette->SetParent(&form);
    without->SetParent(&form);
    // One child with a palette is enough for the answer 1. The child that returns null is asked
    // too, and each of them exactly once.
    EXPECT_EQ(SendMessageW(form.Handle(), WM_QUERYNEWPALETTE, 0, 0), 1);
    EXPECT_EQ(withPalette->queries, 1);
    EXPECT_EQ(without->queries, 1);
}

TEST(Forms, AWindowedChildLeavesItsParentWhenDestroyed) {
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsNone);
    auto* child = new TWinControl(&form);
    child->SetParent(&form);
    child->SetBounds(5, 5, 20, 20);
    // The handle is kept in a variable because the control can't be asked for it once it is
    // deleted.
    HWND childWindow = child->Handle();
    EXPECT_EQ(GetParent(childWindow), form.Handle());
    EXPECT_NE(GetWindowLongW(childWindow, GWL_STYLE) & WS_CHILD, 0);
    delete child;
    EXPECT_EQ(form.ControlCount(), 0);
    EXPECT_FALSE(IsWindow(childWindow));
}

using Painting = FormFixture;

TEST_F(Painting, TheParentPaintsItsGraphicChildrenInZOrder) {
    AddBox(kRed, 0, 0, 40, 40);
    AddBox(kGreen, 20, 20, 40, 40); // above the red one
    auto* hidden = AddBox(kBlue, 100, 0, 40, 40);
    hidden->Hide();
    ShowAndPaint();
    // Red covers 0 to 39 and green 20 to 59: 10,10 is red alone, 30,30 is the overlap, where the
    // later box is painted last, and 55,55 is green alone.
    EXPECT_EQ(PixelAt(10, 10), static_cast<COLORREF>(kRed));
    EXPECT_EQ(PixelAt(30, 30), static_cast<COLORREF>(kGreen));
    EXPECT_EQ(PixelAt(55, 55), static_cast<COLORREF>(kGreen));
    // This point lies in the hidden box, so the form's own colour shows there.
    EXPECT_EQ(PixelAt(110, 10), static_cast<COLORREF>(kFormColor));
    EXPECT_EQ(PixelAt(150, 90), static_cast<COLORREF>(kFormColor));
    EXPECT_EQ(hidden->paints, 0);
}

TEST_F(Painting, InvalidateMarksOnlyTheControlAndRepaintPaintsAtOnce) {
    auto* box = new ColorBox(form_.get(), kRed);
    box->SetControlStyle(box->ControlStyle() | csOpaque);
    box->SetParent(form_.get());
    box->SetBounds(30, 20, 40, 30);
    ShowAndPaint();
    // Empties the update region, so that whatever is found in it next was put there by Invalidate.
    ValidateRect(form_->Handle(), nullptr);
    box->Invalidate();
    // The box's bounds in form coordinates: 30 + 40 = 70 on the right and 20 + 30 = 50 at the
    // bottom, with nothing marked around them.
    ASSERT_TRUE(testutil::UpdateRectIs(form_->Handle(), RECT{30, 20, 70, 50}));
    ValidateRect(form_->Handle(), nullptr);

    box->SetFill(kBlue);
    const int before = box->paints;
    box->Repaint(); // no message loop in between
    EXPECT_EQ(box->paints, before + 1);
    EXPECT_EQ(PixelAt(35, 25), static_cast<COLORREF>(kBlue));
    // With no rectangle to fill, the call just tells whether anything is left to paint; Repaint
    // must leave nothing pending.
    EXPECT_FALSE(GetUpdateRect(form_->Handle(), nullptr, FALSE));
}

TEST_F(Painting, AnErrorInAPaintReachesTheApplicationsErrorHandling) {
    auto* box = AddBox(kRed, 0, 0, 40, 40);
    ShowAndPaint();
    std::vector<std::string> errors;
    TObject* errorSender = nullptr;
    Application().OnException = [&](TObject* sender, const std::exception& e) {
        errors.push_back(e.what());
        errorSender = sender;
    };
    box->throwInPaint = true;
    box->Invalidate();
    // The paint runs inside this call, so the error has reached the handler by the time it
    // returns.
    UpdateWindow(form_->Handle());
    // The handler refers to local variables, so it is removed before the first ASSERT, which could
    // leave the test early.
    Application().OnException = nullptr;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "paint failed");
    // The sender is the form, not the box: the box has no window, and its paint runs within the
    // form's message handling.
    EXPECT_EQ(errorSender, form_.get());
    // The window keeps working.
    box->throwInPaint = false;
    box->SetFill(kGreen);
    box->Invalidate();
    UpdateWindow(form_->Handle());
    EXPECT_EQ(PixelAt(10, 10), static_cast<COLORREF>(kGreen));
}

TEST_F(Painting, MouseMessagesReachTheGraphicChildUnderTheCursor) {
    auto* below = AddBox(kRed, 0, 0, 40, 40);
    auto* above = AddBox(kGreen, 20, 20, 40, 40);
    ShowAndPaint();
    std::vector<std::string> events;
    above->OnMouseDown = [&](TObject* s, TMouseButton b, TShiftState, int x, int y) {
        events.push_back((s == above ? "above down " : "? down ") +
                         std::to_string(static_cast<int>(b)) + " " + std::to_string(x) + "," +
                         std::to_string(y));
    };
    above->OnClick = [&](TObject*) { events.push_back("above click"); };
    below->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
        events.push_back("below down " + std::to_string(x) + "," + std::to_string(y));
    };
    HWND h = form_->Handle();
    // The box starts at 20,20, so the form's 25,30 arrives as 5,10. The release at 26,31 is still
    // over the box and yields the click.
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(25, 30));
    SendMessageW(h, WM_LBUTTONUP, 0, PointToLParam(26, 31));
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(5, 6));
    SendMessageW(h, WM_LBUTTONUP, 0, PointToLParam(5, 6));
    // Button 0 is the left one. The lower box starts at 0,0, so its coordinates stay 5,6, and its
    // release adds no entry because it has no OnClick.
    EXPECT_EQ(events,
              (std::vector<std::string>{"above down 0 5,10", "above click", "below down 5,6"}));
}

// ---- The application ---------------------------------------------------------------------

TEST(ApplicationErrors, ShowExceptionShowsTheMessageInTheStandardBox) {
    Application().SetTitle("Pinewhisk \xE2\x9C\x93");
    // Set up before the call, because the message box is modal and holds this thread until it is
    // closed.
    testutil::DialogCloser closer;
    Application().ShowException(Exception("Zweig gebrochen \xE2\x80\x94 \xC3\xBC"));
    ASSERT_TRUE(closer.Found());
    EXPECT_EQ(closer.Seen().title, L"Pinewhisk \u2713");
    const auto& texts = closer.Seen().texts;
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Zweig gebrochen \u2014 \u00FC"), texts.end());
}

TEST(ApplicationErrors, HandleExceptionGoesToOnExceptionExceptSilentAborts) {
    std::vector<std::string> seen;
    TObject* seenSender = nullptr;
    Application().OnException = [&](TObject* sender, const std::exception& e) {
        seen.push_back(e.what());
        seenSender = sender;
    };
    TObject sender;
    Application().HandleException(&sender, std::make_exception_ptr(EConvertError("not a number")));
    Application().HandleException(&sender, std::make_exception_ptr(EAbort("quiet")));
    Application().OnException = nullptr;
    // Two errors went in and one came out: the EAbort is dropped before the handler is called.
    EXPECT_EQ(seen, std::vector<std::string>{"not a number"});
    EXPECT_EQ(seenSender, &sender);

    // Without a handler a silent abort shows no box either.
    testutil::DialogCloser closer(GetCurrentThreadId(), 300);
    Application().HandleException(&sender, std::make_exception_ptr(EAbort("quiet")));
    EXPECT_FALSE(closer.Found());
}

// ---- Message windows ---------------------------------------------------------------------

constexpr const wchar_t* kTestMessageWindowClass = L"PwTestMessageWindow";

TEST(MessageWindow, AHandlersErrorGoesToTheApplicationWithItsSenderAndIsAnsweredZero) {
    std::vector<std::pair<TObject*, std::string>> seen;
    Application().OnException = [&](TObject* sender, const std::exception& e) {
        seen.emplace_back(sender, e.what());
    };
    TObject sender;
    TMessageWindow window(kTestMessageWindowClass, &sender,
                          [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
                              // Everything else needs default processing, the creation messages
                              // among it: a zero answer to WM_NCCREATE would stop the window from
                              // being created.
                              if (msg != WM_APP)
                                  return DefWindowProcW(hwnd, msg, wParam, lParam);
                              if (wParam == 1)
                                  throw EConvertError("not a number");
                              if (wParam == 2)
                                  throw EAbort("quiet");
                              return 42;
                          });
    ASSERT_NE(window.Handle(), nullptr);
    // The exception ends inside the window procedure and the sender just gets 0; it must not
    // travel through the system's code back to SendMessage.
    EXPECT_EQ(SendMessageW(window.Handle(), WM_APP, 1, 0), 0);
    EXPECT_EQ(SendMessageW(window.Handle(), WM_APP, 2, 0), 0);
    EXPECT_EQ(SendMessageW(window.Handle(), WM_APP, 0, 0), 42) << "the window goes on answering";
    Application().OnException = nullptr;
    // Only the conversion error is listed, with the sender given to the constructor; the abort was
    // answered with 0 but not reported.
    EXPECT_EQ(seen, (std::vector<std::pair<TObject*, std::string>>{{&sender, "not a number"}}));
}

TEST(MessageWindow, TheHandlerHearsFromTheFirstMessageAndTheWindowLetsGoAtItsEnd) {
    std::vector<std::pair<HWND, UINT>> heard;
    const auto record = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        heard.emplace_back(hwnd, msg);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    };
    HWND made = nullptr;
    {
        TMessageWindow window(kTestMessageWindowClass, nullptr, record);
        made = window.Handle();
        ASSERT_NE(made, nullptr);
        ASSERT_FALSE(heard.empty());
        // The handle is already known to the handler during WM_NCCREATE, before the constructor
        // has returned.
        EXPECT_EQ(heard.front(), std::make_pair(made, UINT{WM_NCCREATE}));
        // Drops the creation messages, so anything heard from here on would come from the
        // destruction.
        heard.clear();
    }
    EXPECT_FALSE(IsWindow(made));
    // Let go before the destruction: an owner half gone hears nothing of it.
    EXPECT_TRUE(heard.empty()) << "the handler heard its window's destruction";

    // Destroyed by someone else, the window is none from then on and its destructor has
    // nothing left to destroy.
    TMessageWindow window(kTestMessageWindowClass, nullptr, record);
    ASSERT_NE(window.Handle(), nullptr);
    // Here the handler is still attached and hears the destruction, so the list it writes to has
    // to outlive the window.
    DestroyWindow(window.Handle());
    EXPECT_EQ(window.Handle(), nullptr);
}

// ---- The tie between an object and its window -------------------------------------------

// A form whose own handling of WM_APP throws.
class ThrowingForm : public TForm {
public:
    using TForm::TForm;
    const char* ClassName() const override { return "TThrowingForm"; }

protected:
    void WndProc(TMessage& message) override {
        if (message.Msg == WM_APP) {
            // Set before the throw so that the 0 expected by the test shows that the result of a
            // failed handler is discarded.
            message.Result = 42;
            throw EConvertError("not a colour");
        }
        TForm::WndProc(message);
    }
};

TEST(WindowBinding, AControlsErrorGoesToTheApplicationWithTheControlAndIsAnsweredZero) {
    std::vector<std::pair<TObject*, std::string>> seen;
    Application().OnException = [&](TObject* sender, const std::exception& e) {
        seen.emplace_back(sender, e.what());
    };
    ThrowingForm form(nullptr);
    form.SetCaption("fir");
    ASSERT_NE(form.Handle(), nullptr);
    EXPECT_EQ(SendMessageW(form.Handle(), WM_APP, 0, 0), 0);
    EXPECT_EQ(SendMessageW(form.Handle(), WM_GETTEXTLENGTH, 0, 0), 3) << "the window answers on";
    Application().OnException = nullptr;
    EXPECT_EQ(seen, (std::vector<std::pair<TObject*, std::string>>{{&form, "not a colour"}}));
}

// A window control whose class name is one another part of the process has registered.
class TakenNameControl : public TWinControl {
public:
    using TWinControl::TWinControl;
    // Must match the name registered by the test below, or there would be no clash to refuse.
    const char* ClassName() const override { return "PwTestTakenClass"; }
};

// Windows of a class registered with another procedure never reach the object: neither a
// message window nor a window control takes such a name, and the system's code says why.
TEST(WindowBinding, AClassNameRegisteredWithAnotherProcedureIsRefused) {
    constexpr const wchar_t* kTaken = L"PwTestTakenClass";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTaken;
    // The foreign class has to exist before either window is tried; RegisterClassExW returns 0 on
    // failure.
    ASSERT_NE(RegisterClassExW(&wc), 0) << GetLastError();

    bool heard = false;
    {
        TMessageWindow window(kTaken, nullptr, [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
            heard = true;
            return DefWindowProcW(hwnd, msg, w, l);
        });
        // Read straight after the constructor, before another call can overwrite the thread's last
        // error. The constructor reports the failure this way and doesn't throw.
        const DWORD error = GetLastError();
        EXPECT_EQ(window.Handle(), nullptr);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    }
    // The refusal comes before any window exists, so not even a creation message reaches the
    // handler.
    EXPECT_FALSE(heard);

    TakenNameControl control(nullptr);
    std::string message;
    try {
        // Unlike the message window, a control throws when it can't get its window. If nothing
        // were thrown, the message would stay empty and the comparison below would fail.
        control.HandleNeeded();
    } catch (const EOutOfResources& e) {
        message = e.Message();
    }
    // The code's value is 1410, so the text ends in "(error 1410)"; the cast gives %lu the type it
    // expects.
    EXPECT_EQ(message, Format("Error creating window (error %lu)",
                              static_cast<unsigned long>(ERROR_CLASS_ALREADY_EXISTS)));
    EXPECT_FALSE(control.HandleAllocated());
    // A class can be unregistered only while no window of it exists, which holds as both attempts
    // were refused. Left registered, it would make the registration above fail if the test ran
    // again in the same process.
    UnregisterClassW(kTaken, wc.hInstance);
}

} // namespace
