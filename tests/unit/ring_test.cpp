// The ring window: design values and scaling, loading, drawing, the tick and the creation
// sequence's taskbar step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fake_platform.h"
#include "forms/application.h"
#include "ring/ring_form.h"

namespace halvo {
namespace {

using fake::Call;
using fake::Describe;
using fake::Matches;

struct RingTest : testing::Test {
  void Create() { app.CreateForm(Form1); }
  // The global is cleared before the members go, so a later test cannot find a form of an
  // application that no longer exists.
  void TearDown() override { Form1 = nullptr; }

  fake::FakePlatform platform;
  // The application is built on platform, so it is declared after it: members are destroyed in
  // reverse order, and the platform outlives the windows made on it.
  forms::TApplication app{platform};
};

TEST_F(RingTest, StartsWithTheDesignAppearance) {
  Create();
  EXPECT_EQ(Form1->ClientWidth(), 142);
  EXPECT_EQ(Form1->ClientHeight(), 142);
  EXPECT_EQ(Form1->Shape1.Pen().Width(), 10);
  EXPECT_EQ(Form1->Shape1.Pen().Color(), forms::clRed);
  EXPECT_EQ(Form1->Shape1.Shape(), forms::TShapeType::stCircle);
  EXPECT_EQ(Form1->Caption(), "Halvo 5");
  EXPECT_EQ(Form1->FormStyle(), forms::TFormStyle::fsStayOnTop);
}

TEST_F(RingTest, DesignSizeScalesWithTheFontsTextHeight) {
  // The design belongs to a text height of 13, and sizes scale by textHeight / 13, rounded to the
  // nearest: 142 * 15 / 13 = 163.8 gives 164, and 142 * 12 / 13 = 131.1 gives 131.
  const struct {
    int textHeight;
    int size;
  } cases[] = {{13, 142}, {12, 131}, {15, 164}, {16, 175}, {26, 284}};
  for (const auto& c : cases) {
    fake::FakePlatform p;
    p.textHeight = c.textHeight;
    forms::TApplication a(p);
    TForm1* form = nullptr;
    a.CreateForm(form);
    EXPECT_EQ(form->ClientWidth(), c.size) << c.textHeight;
    EXPECT_EQ(form->ClientHeight(), c.size) << c.textHeight;
  }
}

TEST_F(RingTest, LoadingMakesTheWindowAndTheTrayIconThenTheCreationSequenceRunsInOrder) {
  Create();
  // The bounds are left, top, right, bottom: 844 - 702 and 267 - 125 both give the design size of
  // 142. The hot keys are registered on the native window, which loading has made by then.
  const std::vector<Call> expected = {
      // Loading: the timer starts, the tray icon makes the layered, topmost native window and
      // puts the icon into the notification area.
      {"SetTimer", {"THalvoTimer", "1", "1", "tracking"}},
      {"CreateWindow", {"TForm1", "Halvo 5", "THalvoApplication", "702,125,844,267"}},
      {"SetExStyle", {"TForm1", "0x80000"}},
      {"SetLayeredColorKey", {"TForm1", "0xf0caa6"}},
      {"SetWindowPos", {"TForm1", "topmost", "0", "0", "0", "0", "0x0013"}},
      {"NotifyIcon", {"add", "THalvoTrayIcon", "1", "*", "Halvo 5"}},
      {"NotifyIcon", {"setversion", "THalvoTrayIcon", "1", "0", ""}},
      // 1. the composition guard looks for its marker;
      {"FileExists", {"C:\\windows\\system32\\ndfetw.dll"}},
      // 2. the hot keys;
      {"RegisterHotKey", {"TForm1", "1", "3", "0x0053"}},
      {"RegisterHotKey", {"TForm1", "2", "3", "0x0041"}},
      // 3. the settings file (a first run: it is created, in one go);
      {"DriveType", {"C:\\"}},
      {"ReplaceFile", {"*"}},
      // 4. the taskbar button goes.
      {"ShowWindow", {"THalvoApplication", "0"}},
      {"SetExStyle", {"THalvoApplication", "0x0080"}},
      {"ShowWindow", {"THalvoApplication", "5"}},
  };
  auto calls = platform.CallsOf({"CreateWindow", "SetTimer", "ShowWindow", "SetExStyle",
                                 "SetLayeredColorKey", "SetWindowPos", "NotifyIcon",
                                 "RegisterHotKey", "DriveType", "ReplaceFile", "FileExists"});
  // Only the marker test of the files: the settings' own FileExists calls are not of interest.
  std::erase_if(calls, [](const Call& c) {
    // The op is tested first, so args[0] is read just for calls that carry a path.
    return c.op == "FileExists" && c.args[0].find("ndfetw") == std::string::npos;
  });
  std::erase_if(calls,
                [](const Call& c) { return c.op == "CreateWindow" && c.args[0] != "TForm1"; });
  EXPECT_TRUE(Matches(calls, expected)) << Describe(calls);
}

TEST_F(RingTest, WithoutTheColourKeyEntryTheWindowIsNotLayered) {
  fake::FakePlatform p;
  // The entry has to be missing before the form is created, since the layered style is applied
  // while loading. Neither the colour key call nor the style bit may then appear.
  p.layeredAvailable = false;
  forms::TApplication a(p);
  TForm1* form = nullptr;
  a.CreateForm(form);
  EXPECT_TRUE(p.CallsOf({"SetLayeredColorKey"}).empty());
  EXPECT_EQ(p.ExStyleOf("TForm1") & platform::kExLayered, 0u);
}

TEST_F(RingTest, PaintsTheKeyColourAndTheBandInTheOutermostPixels) {
  Create();
  // The pen is centred on the outline, so the shape is inset by half its width: 10 / 2 = 5, and
  // 142 - 10 + 1 = 133 puts the far edge at 5 + 133 = 138. For width 0 the same sum would end at
  // 143, one past the client area, yet the rectangle must end at 142.
  EXPECT_TRUE(Matches(platform.Paint("TForm1"),
                      {{"FillRect", {"0,0,142,142", "0xf0caa6"}},
                       {"Ellipse", {"5,5,138,138", "0x00ff", "10", "0xf0caa6"}}}));
  Form1->Shape1.SetShape(forms::TShapeType::stRectangle);
  Form1->Shape1.Pen().SetWidth(0);
  EXPECT_TRUE(Matches(platform.Paint("TForm1"),
                      {{"FillRect", {"0,0,142,142", "0xf0caa6"}},
                       {"Rectangle", {"0,0,142,142", "0x00ff", "0", "0xf0caa6"}}}));
}

TEST_F(RingTest, EachAppearanceChangeRepaintsAtOnceAndResizeKeepsTheShapeFilling) {
  Create();
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"colour", [this] { Form1->Shape1.Pen().SetColor(forms::clBlue); }},
      {"band width", [this] { Form1->Shape1.Pen().SetWidth(20); }},
      {"shape", [this] { Form1->Shape1.SetShape(forms::TShapeType::stRectangle); }},
      {"size",
       [this] {
         Form1->SetClientWidth(200);
         Form1->SetClientHeight(200);
       }},
  };
  for (const auto& c : changes) {
    // Clearing the calls here ties the repaint to this one change. The form itself is not reset:
    // the changes pile up, and the bounds check after the loop relies on the size change having
    // run.
    platform.ClearCalls();
    c.change();
    const std::vector<fake::Call> repaints = platform.CallsOf({"Invalidate"});
    EXPECT_TRUE(
        std::ranges::any_of(repaints, [](const fake::Call& r) { return r.args[0] == "TForm1"; }))
        << "no repaint after the " << c.name << ": " << Describe(platform.calls);
  }
  EXPECT_EQ(Form1->Shape1.BoundsRect(), (platform::Rect{0, 0, 200, 200}));
}

struct TickCase {
  int size;
  platform::Point cursor;
  platform::Point topLeft;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case in failure
// messages instead of its raw bytes.
void PrintTo(const TickCase& c, std::ostream* out) {
  *out << "size " << c.size << " at (" << c.cursor.x << ", " << c.cursor.y << ")";
}

// RingTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second testing::Test base.
class TickPositionTest : public RingTest, public testing::WithParamInterface<TickCase> {};

TEST_P(TickPositionTest, CentresTheWindowOnTheCursorsHotSpot) {
  const TickCase& c = GetParam();
  Create();
  Form1->SetClientHeight(c.size);
  Form1->SetClientWidth(c.size);
  platform.cursor = c.cursor;
  platform.Tick();
  EXPECT_EQ(Form1->Left(), c.topLeft.x);
  EXPECT_EQ(Form1->Top(), c.topLeft.y);
  // The hot spot sits on column and row size div 2 of the window.
  EXPECT_EQ(c.cursor.x - Form1->Left(), c.size / 2);
}

// The corner is the cursor minus size div 2, with the halving done on the size alone: 141 gives
// 70, so 400 becomes 330. Negative cursor positions therefore follow the same rule as the others:
// -1 - 321 div 2 = -161.
INSTANTIATE_TEST_SUITE_P(Table, TickPositionTest,
                         testing::Values(TickCase{142, {0, 0}, {-71, -71}},
                                         TickCase{141, {0, 0}, {-70, -70}},
                                         TickCase{142, {400, 300}, {329, 229}},
                                         TickCase{141, {400, 300}, {330, 230}},
                                         TickCase{120, {-1280, -5}, {-1340, -65}},
                                         TickCase{321, {-1, 2000}, {-161, 1840}}));

TEST_F(RingTest, TickMovesOnlyTheCoordinatesThatChangedThenPutsTheRingOnTop) {
  Create();
  platform.cursor = {400, 300};
  // Creating the form already recorded SetWindowPos calls, so they are dropped first. The cursor
  // at 400,300 leads to 400 - 71 = 329 and 300 - 71 = 229; the first move still carries the old
  // top of 125.
  platform.ClearCalls();
  platform.Tick();
  platform.Tick();
  platform.cursor = {420, 300};
  platform.Tick();
  platform.cursorReadable = false;
  platform.Tick();
  const Call top = {"SetWindowPos", {"TForm1", "topmost", "0", "0", "0", "0", "0x0013"}};
  const std::vector<Call> expected = {
      // First tick: from the design position, horizontal move first, then vertical.
      {"GetCursorPos", {}},
      {"SetWindowPos", {"TForm1", "none", "329", "125", "142", "142", "0x0014"}},
      {"SetWindowPos", {"TForm1", "none", "329", "229", "142", "142", "0x0014"}},
      top,
      // The cursor has not moved: no move at all.
      {"GetCursorPos", {}},
      top,
      // Only x changed: one move.
      {"GetCursorPos", {}},
      {"SetWindowPos", {"TForm1", "none", "349", "229", "142", "142", "0x0014"}},
      top,
      // An unreadable cursor moves nothing.
      {"GetCursorPos", {}},
      top,
  };
  EXPECT_TRUE(Matches(platform.CallsOf({"GetCursorPos", "SetWindowPos"}), expected))
      << Describe(platform.calls);
}

TEST_F(RingTest, HiddenRingKeepsFollowingTheCursorWithoutBeingShown) {
  Create();
  // The ring is shown once first, so the tick meets a window that was visible and then hidden.
  // Moving it must not bring it back, hence no ShowWindow call after ClearCalls.
  Form1->SetVisible(true);
  Form1->SetVisible(false);
  platform.cursor = {50, 60};
  platform.ClearCalls();
  platform.Tick();
  EXPECT_EQ(Form1->Left(), 50 - 71);
  EXPECT_FALSE(platform.IsVisible("TForm1"));
  EXPECT_TRUE(platform.CallsOf({"ShowWindow"}).empty());
}

}  // namespace
}  // namespace halvo
