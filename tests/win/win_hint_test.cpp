// Hints: the ShowHint / ParentShowHint rules, and the tooltip the application opens while the
// real mouse pointer rests on a control, judged as another program would see it: a window
// found by its class, its text, styles, place, z-order and pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/win/ControlsTestUtil.h"
#include "vcl/Application.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/GdiObjects.h"

using namespace vcl;
using testutil::PumpFor;
using testutil::PumpUntil;

namespace {

// ---- ShowHint and ParentShowHint ---------------------------------------------------------

TEST(ShowHintRules, AChildFollowsItsParentUntilItsOwnSwitchIsSet) {
    TForm form(nullptr);
    auto* panel = new TWinControl(&form);
    auto* inner = new TGraphicControl(&form);
    auto* own = new TGraphicControl(&form);
    EXPECT_TRUE(inner->ParentShowHint());
    EXPECT_FALSE(inner->ShowHint());

    form.SetShowHint(true);
    panel->SetParent(&form);
    inner->SetParent(panel);
    own->SetParent(panel);
    own->SetShowHint(false);
    // Taken on insertion, through a windowed level.
    EXPECT_TRUE(panel->ShowHint());
    EXPECT_TRUE(inner->ShowHint());
    EXPECT_TRUE(inner->ParentShowHint()) << "following is not setting";
    EXPECT_FALSE(own->ShowHint());
    EXPECT_FALSE(own->ParentShowHint()) << "setting the switch, even to its value, makes it own";

    // Later changes pass down to every follower, and only to followers.
    form.SetShowHint(false);
    EXPECT_FALSE(panel->ShowHint());
    EXPECT_FALSE(inner->ShowHint());
    form.SetShowHint(true);
    EXPECT_TRUE(inner->ShowHint());
    EXPECT_FALSE(own->ShowHint());

    inner->SetShowHint(false);
    EXPECT_FALSE(inner->ParentShowHint());
    form.SetShowHint(false);
    form.SetShowHint(true);
    EXPECT_FALSE(inner->ShowHint()) << "its own switch no longer follows";

    // Following again takes the parent's value at once.
    inner->SetParentShowHint(true);
    EXPECT_TRUE(inner->ShowHint());
    own->SetParentShowHint(true);
    EXPECT_TRUE(own->ShowHint());
}

TEST(ShowHintRules, AControlWithoutParentKeepsItsSwitch) {
    TGraphicControl alone(nullptr);
    alone.SetParentShowHint(false);
    alone.SetParentShowHint(true);
    EXPECT_FALSE(alone.ShowHint());
    alone.SetShowHint(true);
    EXPECT_TRUE(alone.ShowHint());
}

} // namespace
