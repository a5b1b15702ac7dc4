// The settings dialog: its control rules, the synchronisation when it opens, the colour
// swatches with their mouse rules, the OK button, focus and tab order.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "dialog/settings_dialog.h"
#include "fake_platform.h"
#include "forms/application.h"
#include "ring/ring_form.h"

namespace halvo {
namespace {

using fake::Call;
using fake::Describe;
using fake::Matches;
using forms::TShapeType;

// Builds the ring and then the dialog on a fake platform, leaving the dialog unopened so that each
// test decides what the ring looks like before the first Show. The counters are installed here
// already, so events fired by that first opening are counted too.
struct DialogTest : testing::Test {
  DialogTest() {
    app.CreateForm(Form1);
    app.CreateForm(Form2);
    // Count the firings and still run the handlers the description bound.
    for (forms::TScrollBar* bar : {&Form2->ScrollBar1, &Form2->ScrollBar2}) {
      // The capture reads the old handler before SetOnChange replaces it. Without the call to
      // loaded, the bars would move but the ring would no longer follow.
      bar->SetOnChange([this, loaded = bar->OnChange()](forms::TObject* s) {
        ++changes;
        loaded(s);
      });
    }
    Form2->RadioGroup1.SetOnClick([this, loaded = Form2->RadioGroup1.OnClick()](forms::TObject* s) {
      ++clicks;
      loaded(s);
    });
  }
  // The globals are cleared here, before the members app and platform are destroyed, so no later
  // test meets a form of this one.
  ~DialogTest() override {
    Form1 = nullptr;
    Form2 = nullptr;
  }
  // The centre of swatch `number` in the dialog's client area.
  platform::Point SwatchCentre(int number) const {
    const platform::Rect& b = Form2->Swatch(number).BoundsRect();
    return {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  }

  // Must be declared before app, which is constructed from it; members are also destroyed in
  // reverse order, so the platform outlasts the application.
  fake::FakePlatform platform;
  forms::TApplication app{platform};
  int changes = 0;
  int clicks = 0;
};

// The bar starts at from and receives one scroll code; to and fires are the expected result. The
// track value counts for the thumb codes and is 0 in the other rows.
struct ScrollCase {
  const char* bar;
  int from;
  int code;
  int track;
  int to;
  bool fires;
};

void PrintTo(const ScrollCase& c, std::ostream* out) {
  *out << c.bar << " from " << c.from << " code " << c.code;
}

// WithParamInterface adds the parameter without a second testing::Test base, which TestWithParam
// would bring in beside the one from DialogTest.
class ScrollBarRuleTest : public DialogTest, public testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollBarRuleTest, StepsClampAndFireOnChangeOnlyForANewPosition) {
  const ScrollCase& c = GetParam();
  forms::TScrollBar& bar =
      std::string(c.bar) == "ScrollBar1" ? Form2->ScrollBar1 : Form2->ScrollBar2;
  bar.SetPosition(c.from);
  // Setting the starting position may itself fire OnChange, so the count begins after it.
  changes = 0;
  bar.Scroll(c.code, c.track);
  EXPECT_EQ(bar.Position(), c.to);
  EXPECT_EQ(changes, c.fires ? 1 : 0);
}

// The rows pin the ranges 120 to 320 and 5 to 25. A step that overshoots is cut, not refused: 318
// + 3 = 321 becomes 320 and still fires, while the same step from 320 changes nothing and stays
// silent. The final thumb position after a drag repeats the tracked value, 251, and so must not
// fire again.
INSTANTIATE_TEST_SUITE_P(Table, ScrollBarRuleTest,
                         testing::Values(
                             // Shape Diameter: arrows by 3, trough and pages by 1.
                             ScrollCase{"ScrollBar1", 120, platform::kSbLineRight, 0, 123, true},
                             ScrollCase{"ScrollBar1", 318, platform::kSbLineRight, 0, 320, true},
                             ScrollCase{"ScrollBar1", 320, platform::kSbLineRight, 0, 320, false},
                             ScrollCase{"ScrollBar1", 140, platform::kSbLineRight, 0, 143, true},
                             ScrollCase{"ScrollBar1", 140, platform::kSbLineLeft, 0, 137, true},
                             ScrollCase{"ScrollBar1", 121, platform::kSbLineLeft, 0, 120, true},
                             ScrollCase{"ScrollBar1", 140, platform::kSbPageLeft, 0, 139, true},
                             ScrollCase{"ScrollBar1", 140, platform::kSbPageRight, 0, 141, true},
                             ScrollCase{"ScrollBar1", 200, platform::kSbLeft, 0, 120, true},
                             ScrollCase{"ScrollBar1", 200, platform::kSbRight, 0, 320, true},
                             ScrollCase{"ScrollBar1", 200, platform::kSbThumbTrack, 251, 251, true},
                             ScrollCase{"ScrollBar1", 251, platform::kSbThumbPosition, 251, 251,
                                        false},
                             ScrollCase{"ScrollBar1", 200, platform::kSbEndScroll, 0, 200, false},
                             // Band Width: 1 either way.
                             ScrollCase{"ScrollBar2", 5, platform::kSbLineRight, 0, 6, true},
                             ScrollCase{"ScrollBar2", 5, platform::kSbPageRight, 0, 6, true},
                             ScrollCase{"ScrollBar2", 5, platform::kSbLineLeft, 0, 5, false},
                             ScrollCase{"ScrollBar2", 25, platform::kSbPageRight, 0, 25, false},
                             ScrollCase{"ScrollBar2", 10, platform::kSbRight, 0, 25, true}));

TEST_F(DialogTest, SettingThePositionFromCodeClampsFirst) {
  // The rows run on one bar and depend on their order. 100 is cut to 120 and fires because the bar
  // stood at 320; -5 is then cut to 120 as well and stays silent, since the comparison is made
  // after clamping.
  const struct {
    int set;
    int position;
    bool fires;
  } cases[] = {
      {400, 320, true}, {320, 320, false}, {100, 120, true}, {-5, 120, false}, {200, 200, true}};
  for (const auto& c : cases) {
    changes = 0;
    Form2->ScrollBar1.SetPosition(c.set);
    EXPECT_EQ(Form2->ScrollBar1.Position(), c.position) << c.set;
    EXPECT_EQ(changes, c.fires ? 1 : 0) << c.set;
  }
}

TEST_F(DialogTest, OptionGroupSelectionFiresOnClickLikeAUsersClick) {
  // Each row starts from the selection the previous one left. An index past the end is cut to the
  // last option (5 gives 1), and one below the range becomes -1, which unchecks both options
  // without firing OnClick.
  const struct {
    int set;
    int index;
    bool fires;
    bool circleChecked;
    bool rectangleChecked;
  } cases[] = {{1, 1, true, false, true}, {1, 1, false, false, true},    {0, 0, true, true, false},
               {5, 1, true, false, true}, {-7, -1, false, false, false}, {0, 0, true, true, false}};
  Form2->Show();  // native options exist
  for (const auto& c : cases) {
    // Reset in each pass, which also discards the click fired by Show.
    clicks = 0;
    Form2->RadioGroup1.SetItemIndex(c.set);
    EXPECT_EQ(Form2->RadioGroup1.ItemIndex(), c.index) << c.set;
    EXPECT_EQ(clicks, c.fires ? 1 : 0) << c.set;
    EXPECT_EQ(platform.Checked("RadioGroup1.0"), c.circleChecked) << c.set;
    EXPECT_EQ(platform.Checked("RadioGroup1.1"), c.rectangleChecked) << c.set;
  }
  // A click on the selected option does nothing; on the other one it selects it.
  clicks = 0;
  // The last row left option 0 selected, so this is a click on the current choice.
  Form2->RadioGroup1.ButtonClicked(0);
  EXPECT_EQ(clicks, 0);
  Form2->RadioGroup1.ButtonClicked(1);
  EXPECT_EQ(clicks, 1);
  // The wrapped handler still ran, so the click reached the ring and did more than raise the
  // counter.
  EXPECT_EQ(Form1->Shape1.Shape(), TShapeType::stRectangle);
}

// The first three fields describe the ring before the dialog opens. The bars' expected positions
// follow, then the ring's expected size and band afterwards.
struct OpeningCase {
  int size;
  int width;
  TShapeType shape;
  int bar1;
  int bar2;
  int sizeAfter;
  int widthAfter;
};

class FirstOpeningTest : public DialogTest, public testing::WithParamInterface<OpeningCase> {};

void PrintTo(const OpeningCase& c, std::ostream* out) {
  *out << "size " << c.size << " width " << c.width;
}

// The ring is altered only through a bar's OnChange. For 400 and 30 the bars move to 320 and 25,
// fire, and write those values back to the ring. For 100 and 2 the bars are already at their
// minimums 120 and 5, so nothing fires and the ring keeps its out-of-range values.
TEST_P(FirstOpeningTest, CopiesTheRingIntoTheControlsAndClampsOnlyWhatMovesTheBars) {
  const OpeningCase& c = GetParam();
  // The ring must be prepared before Show, because the first opening is what copies it into the
  // controls.
  Form1->SetClientHeight(c.size);
  Form1->SetClientWidth(c.size);
  Form1->Shape1.Pen().SetWidth(c.width);
  Form1->Shape1.SetShape(c.shape);
  Form2->Show();
  EXPECT_EQ(Form2->ScrollBar1.Position(), c.bar1);
  EXPECT_EQ(Form2->ScrollBar2.Position(), c.bar2);
  EXPECT_EQ(Form2->RadioGroup1.ItemIndex(), c.shape == TShapeType::stCircle ? 0 : 1);
  EXPECT_EQ(Form1->ClientWidth(), c.sizeAfter);
  EXPECT_EQ(Form1->ClientHeight(), c.sizeAfter);
  EXPECT_EQ(Form1->Shape1.Pen().Width(), c.widthAfter);
  EXPECT_EQ(Form1->Shape1.Shape(), c.shape);
  EXPECT_EQ(clicks, 1);  // the first opening re-applies the ring's own shape
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstOpeningTest,
    testing::Values(OpeningCase{400, 30, TShapeType::stCircle, 320, 25, 320, 25},
                    OpeningCase{140, 10, TShapeType::stRectangle, 140, 10, 140, 10},
                    OpeningCase{100, 2, TShapeType::stCircle, 120, 5, 100, 2},
                    OpeningCase{120, 5, TShapeType::stRectangle, 120, 5, 120, 5},
                    OpeningCase{121, 6, TShapeType::stCircle, 121, 6, 121, 6}));

TEST_F(DialogTest, LaterOpeningsAndShowWhileOpenChangeNothing) {
  Form2->Show();
  Form2->Close();
  EXPECT_FALSE(Form2->Visible());
  changes = clicks = 0;
  Form2->Show();
  // Unlike the first opening, which fires one click, a reopening fires neither a click nor a
  // change.
  EXPECT_EQ(changes + clicks, 0);

  // Open already: Show brings it to the front and reads nothing.
  Form1->SetClientWidth(400);
  Form1->SetClientHeight(400);
  platform.ClearCalls();
  Form2->Show();
  EXPECT_EQ(Form1->ClientWidth(), 400);
  // The bar still shows the ring's earlier size. Had Show read the ring again, 400 would have been
  // cut to 320 and written back to it.
  EXPECT_EQ(Form2->ScrollBar1.Position(), 142);
  // A single SetWindowPos and no ShowWindow: the window is already visible and only needs raising.
  EXPECT_TRUE(Matches(platform.CallsOf({"SetWindowPos", "ShowWindow"}),
                      {{"SetWindowPos", {"TForm2", "none", "0", "0", "0", "0", "0x0003"}}}))
      << Describe(platform.calls);
}

TEST_F(DialogTest, BarsResizeTheRingWidthThenHeightAndSetTheBandLive) {
  Form2->Show();
  platform.ClearCalls();
  // A thumb-track code is sent while the thumb is still held, so the ring must resize during the
  // drag. Width and height are set separately, which gives an intermediate 200 x 142 before 200 x
  // 200.
  Form2->ScrollBar1.Scroll(platform::kSbThumbTrack, 200);
  EXPECT_TRUE(Matches(platform.CallsOf({"SetWindowPos"}),
                      {{"SetWindowPos", {"TForm1", "none", "*", "*", "200", "142", "0x0014"}},
                       {"SetWindowPos", {"TForm1", "none", "*", "*", "200", "200", "0x0014"}}}))
      << Describe(platform.calls);
  platform.ClearCalls();
  Form2->ScrollBar2.Scroll(platform::kSbLineRight, 0);
  EXPECT_EQ(Form1->Shape1.Pen().Width(), 11);
  EXPECT_TRUE(Matches(platform.CallsOf({"Invalidate"}), {{"Invalidate", {"TForm1"}}}))
      << "the band's change did not repaint the ring: " << Describe(platform.calls);
  // The native bars must agree with the form's own positions, whether the move came from a drag or
  // an arrow.
  EXPECT_EQ(platform.ScrollPosition("ScrollBar1"), 200);
  EXPECT_EQ(platform.ScrollPosition("ScrollBar2"), 11);
}

TEST_F(DialogTest, EverySwatchGivesTheRingItsColour) {
  // Swatch n has its colour at index n - 1. Red is in the low byte: 255 is red at swatch 10, and
  // 16711680 (0xff0000) is blue at swatch 13.
  const forms::TColor colours[] = {0,        128,      32768,    32896,   8388608, 8388736,
                                   8421376,  8421504,  12632256, 255,     65280,   65535,
                                   16711680, 16711935, 16776960, 16777215};
  Form2->Show();
  auto& dialog = platform.Listener("TForm2");
  for (int number = 1; number <= 16; ++number) {
    // Cleared for each swatch, otherwise the repaint caused by an earlier one would satisfy the
    // check below.
    platform.ClearCalls();
    dialog.OnMouseDown(1, SwatchCentre(number));
    dialog.OnMouseUp(1, SwatchCentre(number));
    EXPECT_EQ(Form1->Shape1.Pen().Color(), colours[number - 1]) << "Shape" << number;
    // Each new colour repaints the ring.
    const std::vector<Call> repaints = platform.CallsOf({"Invalidate"});
    EXPECT_TRUE(std::ranges::any_of(repaints, [](const Call& c) { return c.args[0] == "TForm1"; }))
        << "Shape" << number << " did not repaint the ring: " << Describe(repaints);
  }
}

TEST_F(DialogTest, TheLeftButtonBelongsToTheSwatchItWentDownOnOtherButtonsToTheOneUnderIt) {
  Form2->Show();
  auto& dialog = platform.Listener("TForm2");
  platform.ClearCalls();
  // Left: down on black, up over red (or outside the dialog): black.
  dialog.OnMouseDown(1, SwatchCentre(1));
  // The press captured the mouse for swatch 1, so the release counts for it wherever the pointer
  // is.
  dialog.OnMouseUp(1, SwatchCentre(10));
  EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clBlack);
  dialog.OnMouseDown(1, SwatchCentre(13));
  dialog.OnMouseUp(1, {-40, 900});
  EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clBlue);
  // Down on the dialog's face or a frame, or elsewhere, then up over a swatch: nothing.
  platform::Point onTheFrame = SwatchCentre(1);
  onTheFrame.y -= 14;  // just above the swatch, inside its group frame
  // Neither point lies on a swatch, so the press has no owner, and the release over red must not
  // be taken as a click on red.
  for (platform::Point down : {platform::Point{2, 2}, onTheFrame}) {
    dialog.OnMouseDown(1, down);
    dialog.OnMouseUp(1, SwatchCentre(10));
    EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clBlue) << down.x << "," << down.y;
  }
  // A left release with no press before it is ignored too.
  dialog.OnMouseUp(1, SwatchCentre(10));
  EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clBlue);
  // Exactly two capture pairs, one for each press on a swatch. The presses on the face and the
  // frame took no capture.
  EXPECT_TRUE(
      Matches(platform.CallsOf({"SetCapture", "ReleaseCapture"}), {{"SetCapture", {"TForm2"}},
                                                                   {"ReleaseCapture", {}},
                                                                   {"SetCapture", {"TForm2"}},
                                                                   {"ReleaseCapture", {}}}));
  // Right and middle: the release over a swatch is what counts.
  dialog.OnMouseDown(2, SwatchCentre(1));
  // Pressed over black and released over lime: lime wins, the reverse of the left-button rule.
  dialog.OnMouseUp(2, SwatchCentre(11));
  EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clLime);
  // No press was sent for this button at all, so the release alone picks the colour.
  dialog.OnMouseUp(3, SwatchCentre(14));
  EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clFuchsia);
  // A release away from every swatch changes nothing.
  dialog.OnMouseUp(2, {2, 2});
  EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clFuchsia);
}

TEST_F(DialogTest, OkHidesTheDialogAndKeepsEveryChange) {
  Form2->Show();
  Form2->RadioGroup1.ButtonClicked(1);
  Form2->ScrollBar1.SetPosition(200);
  Form2->ScrollBar2.SetPosition(15);
  // A release of button 2 needs no earlier press, which makes it the shortest way to pick a swatch
  // here and in the tests below.
  platform.Listener("TForm2").OnMouseUp(2, SwatchCentre(13));
  platform.Listener("BitBtn1").OnClicked();
  EXPECT_FALSE(Form2->Visible());
  // Checks the platform's window as well as the form's own flag, since the two could drift apart.
  EXPECT_FALSE(platform.IsVisible("TForm2"));
  EXPECT_EQ(Form1->ClientWidth(), 200);
  EXPECT_EQ(Form1->Shape1.Pen().Width(), 15);
  EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clBlue);
  EXPECT_EQ(Form1->Shape1.Shape(), TShapeType::stRectangle);
  // A close request from the window system hides it too, and nothing is destroyed.
  Form2->Show();
  platform.Listener("TForm2").OnCloseRequest();
  EXPECT_FALSE(Form2->Visible());
  EXPECT_TRUE(platform.Exists("TForm2"));
  EXPECT_TRUE(platform.Exists("TForm1"));  // the ring is not closed
  // Closing the dialog must not end the application, so no quit message may be posted.
  EXPECT_TRUE(platform.CallsOf({"PostQuit"}).empty());
}

TEST_F(DialogTest, ChangesAndOkWriteNoFile) {
  // A copy taken before opening, so the comparison at the end covers changes made by Show as well
  // as by the controls and OK.
  const auto filesBefore = platform.files;
  Form2->Show();
  platform.ClearCalls();
  Form2->ScrollBar1.SetPosition(200);
  platform.Listener("TForm2").OnMouseUp(2, SwatchCentre(13));
  platform.Listener("BitBtn1").OnClicked();
  EXPECT_TRUE(platform.CallsOf({"ReplaceFile"}).empty()) << Describe(platform.calls);
  EXPECT_EQ(platform.files, filesBefore);
}

TEST_F(DialogTest, AChangeMadeWhileTheRingIsHiddenShowsWhenItIsShownAgain) {
  // ShowHide1Click toggles, so the ring has to be visible first for the click to hide it.
  Form1->SetVisible(true);
  Form1->ShowHide1Click(nullptr);
  ASSERT_FALSE(platform.IsVisible("TForm1"));
  Form2->Show();
  Form2->ScrollBar1.SetPosition(200);
  Form2->RadioGroup1.ButtonClicked(1);
  platform.Listener("TForm2").OnMouseUp(2, SwatchCentre(13));
  platform.Listener("BitBtn1").OnClicked();

  Form1->ShowHide1Click(nullptr);
  EXPECT_TRUE(platform.IsVisible("TForm1"));
  // Size, shape and colour carry the changes made while hidden: a 200 x 200 fill, a rectangle and
  // the blue pen. The band was not touched and keeps its width of 10.
  EXPECT_TRUE(Matches(platform.Paint("TForm1"), {{"FillRect", {"0,0,200,200", "0xf0caa6"}},
                                                 {"Rectangle", {"*", "0xff0000", "10", "*"}}}))
      << Describe(platform.Paint("TForm1"));
}

TEST_F(DialogTest, ReopensWhereTheUserLeftIt) {
  Form2->Show();
  // The drag below is reported as an outer rectangle with right and bottom edges, so the size is
  // added to the new corner to make it a pure move.
  const int width = Form2->Width();
  const int height = Form2->Height();
  // The user drags the dialog to (100, 50), then closes it with OK.
  platform.Listener("TForm2").OnBoundsChanged({100, 50, 100 + width, 50 + height},
                                              Form2->ClientWidth(), Form2->ClientHeight());
  platform.Listener("BitBtn1").OnClicked();
  platform.ClearCalls();
  Form2->Show();
  EXPECT_EQ(Form2->Left(), 100);
  EXPECT_EQ(Form2->Top(), 50);
  for (const Call& call : platform.CallsOf({"SetWindowPos"})) {
    // Argument 6 holds the flags in hexadecimal; a clear 0x2 bit means the call sets a position.
    // Calls that leave the place alone, such as raising the window, are allowed.
    EXPECT_FALSE(call.args[0] == "TForm2" && (std::stoi(call.args[6], nullptr, 16) & 0x2) == 0)
        << "the dialog was moved: " << call;
  }
}

TEST_F(DialogTest, ControlsAreMadeInTabOrderWithOkAsTheDefaultButton) {
  Form2->Show();
  // Creation order is the tab order: OK, the two options, then the bars. The last argument is the
  // tab stop, so of the two options only the selected one starts with it.
  EXPECT_TRUE(Matches(platform.CallsOf({"CreateControl"}),
                      {{"CreateControl", {"TForm2", "button", "&OK", "*", "1", "1"}},
                       {"CreateControl", {"TForm2", "radio", "Circle", "*", "0", "1"}},
                       {"CreateControl", {"TForm2", "radio", "Rectangle", "*", "0", "0"}},
                       {"CreateControl", {"TForm2", "scrollbar", "", "*", "0", "1"}},
                       {"CreateControl", {"TForm2", "scrollbar", "", "*", "0", "1"}}}))
      << Describe(platform.calls);
  // The options' tab stop follows the selection.
  platform.ClearCalls();
  // Both options must be updated together, or Tab would stop at the old choice or at both.
  Form2->RadioGroup1.ButtonClicked(1);
  EXPECT_TRUE(Matches(platform.CallsOf({"SetTabStop"}), {{"SetTabStop", {"RadioGroup1.0", "0"}},
                                                         {"SetTabStop", {"RadioGroup1.1", "1"}}}))
      << Describe(platform.calls);
}

TEST_F(DialogTest, FocusStartsOnOkAndComesBackToTheControlThatLastHadIt) {
  Form2->Show();
  auto& dialog = platform.Listener("TForm2");
  dialog.OnActivate(true);
  // No control has had the focus yet, so the first activation falls back to OK.
  EXPECT_EQ(platform.focus, platform.Control("BitBtn1"));
  platform.SetFocus(platform.Control("ScrollBar2"));
  dialog.OnActivate(false);
  // Focus is moved away while the dialog is inactive, so finding it on ScrollBar2 afterwards shows
  // that the dialog restored it.
  platform.SetFocus(platform.Window("TForm1"));
  dialog.OnActivate(true);
  EXPECT_EQ(platform.focus, platform.Control("ScrollBar2"));
}

TEST_F(DialogTest, PaintsFourCaptionedFramesAndSixteenOutlinedSwatches) {
  Form2->Show();
  const auto painted = platform.Paint("TForm2");
  std::vector<std::string> captions;
  int swatches = 0;
  for (const Call& call : painted) {
    if (call.op == "GroupFrame") captions.push_back(call.args[1]);
    // Swatches are recognised by their outline, colour 0 and width 1, because their fills all
    // differ.
    if (call.op == "Rectangle" && call.args[1] == "0x0000" && call.args[2] == "1") ++swatches;
  }
  EXPECT_EQ(captions,
            (std::vector<std::string>{"Shape", "Shape Diameter", "Band Width", "Colour"}));
  EXPECT_EQ(swatches, 16);
}

TEST_F(DialogTest, MadeSmallerThanItsControlsTheDialogScrollsThem) {
  Form2->Show();
  auto& dialog = platform.Listener("TForm2");
  // At its size everything fits: both bars are hidden (their pages cover the extent).
  EXPECT_TRUE(Matches(platform.CallsOf({"SetWindowScrollBars"}),
                      {{"SetWindowScrollBars", {"TForm2", "273", "273", "0", "313", "313", "0"}}}))
      << Describe(platform.calls);

  // Made 158 x 177 outside: 150 x 150 without bars, 133 x 133 with both.
  platform.ClearCalls();
  // With the bars taking 17 pixels each way, 150 - 17 = 133 is left for the page, while the
  // extents stay 273 and 313.
  dialog.OnBoundsChanged({620, 130, 778, 307}, 133, 133);
  EXPECT_TRUE(Matches(platform.CallsOf({"SetWindowScrollBars"}),
                      {{"SetWindowScrollBars", {"TForm2", "273", "133", "0", "313", "133", "0"}}}))
      << Describe(platform.calls);

  // A page down moves every control up by a page; the last page stops at the extent.
  const platform::Rect okHome = Form2->BitBtn1.BoundsRect();
  // The home positions are kept to measure every later shift against, and to prove the full return
  // at the end.
  const platform::Rect swatchHome = Form2->Swatch(1).BoundsRect();
  dialog.OnWindowScroll(true, platform::kSbPageRight, 0);
  EXPECT_EQ(Form2->ScrollOffset().y, 133);
  EXPECT_EQ(Form2->BitBtn1.BoundsRect().top, okHome.top - 133);
  EXPECT_EQ(Form2->Swatch(1).BoundsRect().top, swatchHome.top - 133);
  dialog.OnWindowScroll(true, platform::kSbPageRight, 0);
  // Two pages would give 266, but the offset stops at 313 - 133 = 180, where the last page ends
  // exactly at the extent.
  EXPECT_EQ(Form2->ScrollOffset().y, 313 - 133);
  dialog.OnWindowScroll(false, platform::kSbThumbTrack, 40);
  EXPECT_EQ(Form2->ScrollOffset().x, 40);
  EXPECT_EQ(Form2->Swatch(1).BoundsRect().left, swatchHome.left - 40);

  // Made large again (the client still narrowed by the bars), everything goes back.
  dialog.OnBoundsChanged({620, 130, 917, 486}, 272, 312);
  // The reported client, 272 x 312, is one pixel short of the extent each way, but only because
  // the bars still take up room. Without them it is 289 x 329, which holds 273 x 313, so the
  // offsets return to 0. Trusting the reported size would keep the bars for ever.
  EXPECT_EQ(Form2->ScrollOffset().x, 0);
  EXPECT_EQ(Form2->ScrollOffset().y, 0);
  EXPECT_EQ(Form2->BitBtn1.BoundsRect(), okHome);
  EXPECT_EQ(Form2->Swatch(1).BoundsRect(), swatchHome);
}

// The points of a recorded polyline ("x,y x,y ...").
std::vector<platform::Point> PointsOf(const Call& polyline) {
  std::vector<platform::Point> points;
  std::istringstream in(polyline.args[0]);
  platform::Point p;
  // Takes up the comma between x and y; the blank between points is skipped by the stream itself.
  // Reading ends when no further pair can be read.
  char comma;
  while (in >> p.x >> comma >> p.y) points.push_back(p);
  return points;
}

TEST_F(DialogTest, TheOkButtonShowsAGreenTickInAnEighteenPixelSquareLeftOfItsCaption) {
  Form2->Show();
  const platform::Rect bounds{0, 0, 75, 25};
  for (bool pressed : {false, true}) {
    // A fresh canvas for each state, so the pressed drawing is not mixed with the unpressed one.
    fake::RecordingCanvas canvas;
    platform.Listener("BitBtn1").OnDrawItem(canvas, bounds, pressed, false);
    std::vector<Call> tick;
    std::vector<Call> caption;
    for (const Call& call : canvas.calls) {
      if (call.op == "Polyline") tick.push_back(call);
      if (call.op == "Text") caption.push_back(call);
    }
    // These two are assertions because the code below indexes the first element of each list.
    ASSERT_EQ(tick.size(), 1u) << Describe(canvas.calls);
    ASSERT_EQ(caption.size(), 1u) << Describe(canvas.calls);
    EXPECT_EQ(tick[0].args[1], "0x8000") << "green";
    EXPECT_EQ(caption[0].args[2], "&OK");

    const auto points = PointsOf(tick[0]);
    // A tick has a short and a long stroke, which takes at least three points.
    ASSERT_GE(points.size(), 3u);
    // With a projection, minmax returns whole points, so left is the point with the smallest x and
    // its x still has to be read.
    const auto [left, right] = std::ranges::minmax(points, {}, &platform::Point::x);
    const auto [top, bottom] = std::ranges::minmax(points, {}, &platform::Point::y);
    // Within an 18 x 18 square (the pen's width inside it too), centred on the button's height
    // (one pixel lower while pressed), entirely left of the caption.
    const int penHalf = std::stoi(tick[0].args[2]) / 2;
    EXPECT_LE(right.x - left.x + 2 * penHalf, 18);
    EXPECT_LE(bottom.y - top.y + 2 * penHalf, 18);
    const int shift = pressed ? 1 : 0;
    // Integer division gives (25 - 18) / 2 = 3, so the square covers rows 3 to 20, or 4 to 21
    // while pressed.
    const int squareTop = (bounds.Height() - 18) / 2 + shift;
    EXPECT_GE(top.y - penHalf, squareTop) << pressed;
    EXPECT_LT(bottom.y + penHalf, squareTop + 18) << pressed;
    EXPECT_GT(left.x - penHalf, bounds.left);
    // Argument 0 of the text call is the caption's left edge, and it must lie beyond the tick's
    // outermost pen pixel.
    EXPECT_LT(right.x + penHalf, std::stoi(caption[0].args[0])) << "the tick overlaps the caption";
  }
}

}  // namespace
}  // namespace halvo
