// The settings dialog on the real program: where it opens, and every control changing the
// ring live; the keyboard; what Exit stores afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ring_probe.h"
#include "wine_program.h"
#include "wine_session.h"

namespace halvo::e2e {
namespace {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// A native control of the dialog as wintool reports it.
struct Child {
  Geometry rect;
  int state = 0;
  std::string text;
  int CentreX() const { return rect.x + rect.width / 2; }
  int CentreY() const { return rect.y + rect.height / 2; }
};

struct DialogE2ETest : ProgramTest {
  void SetUp() override {
    ProgramTest::SetUp();
    if (HasFatalFailure()) return;
    // The first run shows the design size 142 scaled by the font's text height / 13.
    textHeight = static_cast<int>(std::lround(size * 13.0 / 142));
  }

  int Scale(int design) const {
    return static_cast<int>(std::lround(design * static_cast<double>(textHeight) / 13));
  }

  std::optional<Window> OpenWithCtrlAltA() {
    session.Focus(*session.FindRing(2s));
    session.PressKeys({"Control_L", "Alt_L", "a"});
    for (int i = 0; i < 100; ++i, SleepFor(50ms)) {
      auto dialogs = session.WindowsNamed("Halvo 5 Settings");
      if (!dialogs.empty()) {
        SleepFor(200ms);
        return dialogs.front();
      }
    }
    return std::nullopt;
  }

  bool DialogShown() { return !session.WindowsNamed("Halvo 5 Settings").empty(); }

  std::optional<Child> Control(const char* className, int index) {
    const ToolResult r = session.Tool({"child", "TForm2", className, std::to_string(index)});
    if (r.exitCode != 0) return std::nullopt;
    std::istringstream in(r.output);
    int left, top, right, bottom;
    Child child;
    in >> left >> top >> right >> bottom >> child.state;
    std::getline(in >> std::ws, child.text);
    child.rect = {left, top, right - left, bottom - top};
    return child;
  }

  // The option button or scroll bar: scroll bars by their place from the top (0 diameter).
  Child Option(const std::string& text) {
    for (int i = 0; i < 4; ++i) {
      auto c = Control("BUTTON", i);
      if (c && c->text == text) return *c;
    }
    ADD_FAILURE() << "no control " << text;
    return {};
  }
  Child Bar(int fromTop) {
    std::vector<Child> bars;
    for (int i = 0; i < 2; ++i) {
      if (auto c = Control("SCROLLBAR", i)) bars.push_back(*c);
    }
    std::ranges::sort(bars, {}, [](const Child& c) { return c.rect.y; });
    if (bars.size() != 2) {
      ADD_FAILURE() << "scroll bars missing";
      return {};
    }
    return bars[static_cast<std::size_t>(fromTop)];
  }

  // The dialog's client origin on the screen.
  ScreenPoint ClientOrigin() {
    const ToolResult r = session.Tool({"client", "TForm2"});
    std::istringstream in(r.output);
    ScreenPoint p;
    in >> p.x >> p.y;
    return p;
  }

  // Clicks at a point the way a user does: the pointer goes there, the ring follows it, and
  // the click lands in the ring's transparent middle.
  void ClickAt(int x, int y, unsigned button = 1) {
    CentreRingAt(session, ring, session.GeometryOf(ring).width, x, y);
    SleepFor(150ms);
    session.Button(button, true);
    session.Button(button, false);
    SleepFor(200ms);
  }

  // The ring as it is now, centred on a quiet spot.
  Geometry RingAt(int x, int y) {
    const int now = session.GeometryOf(ring).width;
    const Geometry g = CentreRingAt(session, ring, now, x, y);
    SleepFor(200ms);
    return g;
  }

  int textHeight = 13;
};

TEST_F(DialogE2ETest, OpensOnTopAtItsPlaceWithItsSizeBesideTheRing) {
  session.MovePointer(400, 300);
  const auto dialog = OpenWithCtrlAltA();
  ASSERT_TRUE(dialog) << "Ctrl+Alt+A opened no dialog";
  const Geometry g = session.GeometryOf(*dialog);
  EXPECT_EQ(g.x, 620);
  EXPECT_EQ(g.y, 130);
  EXPECT_NEAR(g.width, Scale(289) + 8, 2);  // the design client area and the frame
  EXPECT_NEAR(g.height, Scale(329) + 27, 4);
  const ToolResult style = session.Tool({"exstyle", "TForm2"});
  EXPECT_NE(std::stoul(style.output, nullptr, 16) & 0x8, 0u) << "not stay-on-top";
  // The ring keeps following the pointer while the dialog is open.
  const Geometry r = RingAt(450, 320);
  EXPECT_EQ(r.x, 450 - size / 2);
  session.Screenshot(300, 100, 620, 420, std::string(HALVO5_EVIDENCE_DIR) + "/settings-dialog.png");
}

TEST_F(DialogE2ETest, SwatchesColourTheRingAtOnceWithAnyButton) {
  ASSERT_TRUE(OpenWithCtrlAltA());
  const ScreenPoint client = ClientOrigin();
  // Shape13 (blue) and Shape10 (red): column and row centres in the Colour group.
  ClickAt(client.x + Scale(8 + 136 + 12), client.y + Scale(176 + 56 + 12), 1);
  Geometry g = RingAt(300, 600);
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + g.height / 2), kBlue);
  ClickAt(client.x + Scale(8 + 72 + 12), client.y + Scale(176 + 24 + 12), 3);  // right: green
  g = RingAt(300, 600);
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + g.height / 2), (Rgb{0, 128, 0}));
}

TEST_F(DialogE2ETest, RectangleOptionAndBothBarsChangeTheRingLive) {
  ASSERT_TRUE(OpenWithCtrlAltA());
  const Child rectangle = Option("Rectangle");
  ClickAt(rectangle.rect.x + 8, rectangle.CentreY());
  Geometry g = RingAt(300, 600);
  EXPECT_TRUE(IsRectangle(session, g, kRed)) << "the ring is not a square band";

  // The diameter bar's right arrow adds 3; the ring is re-centred at the next tick.
  const Child diameter = Bar(0);
  EXPECT_EQ(diameter.state, size);
  ClickAt(diameter.rect.x + diameter.rect.width - 3, diameter.CentreY());
  g = RingAt(300, 600);
  EXPECT_EQ(g.width, size + 3);
  EXPECT_EQ(g.height, size + 3);
  EXPECT_EQ(g.x, 300 - (size + 3) / 2);
  // A click in the trough right of the thumb adds 1.
  ClickAt(diameter.rect.x + diameter.rect.width * 3 / 4, diameter.CentreY());
  EXPECT_EQ(RingAt(300, 600).width, size + 4);

  // The band width bar's arrow adds 1 to the band.
  const Child band = Bar(1);
  EXPECT_EQ(band.state, 10);
  ClickAt(band.rect.x + band.rect.width - 3, band.CentreY());
  g = RingAt(300, 600);
  EXPECT_NEAR(BandWidth(session, g, kRed), 11, 1);
  EXPECT_EQ(Bar(1).state, 11);
}

TEST_F(DialogE2ETest, TheKeyboardSetsTheBarsEnterHidesAndExitStoresExactlyTheValues) {
  const auto dialog = OpenWithCtrlAltA();
  ASSERT_TRUE(dialog);
  session.Focus(*dialog);
  // Focus starts on OK; Tab goes to the option, then the diameter bar, then the band bar.
  session.PressKeys({"Tab"});
  session.PressKeys({"Tab"});
  session.PressKeys({"Home"});
  for (int i = 0; i < 80; ++i) {
    session.PressKeys({"Next"});  // Page Down: +1 each
    SleepFor(15ms);
  }
  session.PressKeys({"Tab"});
  session.PressKeys({"Home"});
  for (int i = 0; i < 10; ++i) {
    session.PressKeys({"Right"});
    SleepFor(15ms);
  }
  SleepFor(300ms);
  EXPECT_EQ(Bar(0).state, 200);
  EXPECT_EQ(Bar(1).state, 15);
  // A rectangle, blue.
  const Child rectangle = Option("Rectangle");
  ClickAt(rectangle.rect.x + 8, rectangle.CentreY());
  const ScreenPoint client = ClientOrigin();
  ClickAt(client.x + Scale(8 + 136 + 12), client.y + Scale(176 + 56 + 12));

  // Shift+Enter and Escape leave the dialog open; Enter presses OK.
  session.Focus(*dialog);
  session.PressKeys({"Shift_L", "Return"});
  session.PressKeys({"Escape"});
  SleepFor(300ms);
  EXPECT_TRUE(DialogShown());
  session.PressKeys({"Return"});
  for (int i = 0; i < 40 && DialogShown(); ++i) SleepFor(50ms);
  EXPECT_FALSE(DialogShown());

  // Every change stays on the ring.
  const Geometry g = RingAt(400, 500);
  EXPECT_EQ(g.width, 200);
  EXPECT_TRUE(IsRectangle(session, g, kBlue));
  EXPECT_NEAR(BandWidth(session, g, kBlue), 15, 1);

  // Opening again shows the bars and the option where they were left; O presses OK.
  const auto again = OpenWithCtrlAltA();
  ASSERT_TRUE(again);
  EXPECT_EQ(Bar(0).state, 200);
  EXPECT_EQ(Bar(1).state, 15);
  EXPECT_EQ(Option("Rectangle").state, 1);
  EXPECT_EQ(Option("Circle").state, 0);
  session.Focus(*again);
  session.PressKeys({"o"});
  for (int i = 0; i < 40 && DialogShown(); ++i) SleepFor(50ms);
  EXPECT_FALSE(DialogShown());

  session.Tool({"close", "TForm1"});
  ASSERT_EQ(session.WaitExit(program, 20s), 0);
  EXPECT_EQ(ReadWholeFile(session.LocalSettingsPath()),
            "[Settings]\r\nSize=200\r\nWidth=15\r\nShape=1\r\nColour=16711680\r\n");
}

TEST_F(DialogE2ETest, ReopensWhereTheUserLeftIt) {
  const auto dialog = OpenWithCtrlAltA();
  ASSERT_TRUE(dialog);
  session.Tool({"move", "TForm2", "100", "50"});
  session.WaitGeometry(*dialog, [](const Geometry& g) { return g.x == 100 && g.y == 50; });
  session.Focus(*dialog);
  session.PressKeys({"Return"});
  for (int i = 0; i < 40 && DialogShown(); ++i) SleepFor(50ms);
  ASSERT_FALSE(DialogShown());

  const auto again = OpenWithCtrlAltA();
  ASSERT_TRUE(again);
  const Geometry g = session.GeometryOf(*again);
  EXPECT_EQ(g.x, 100);
  EXPECT_EQ(g.y, 50);
}

TEST_F(DialogE2ETest, MadeSmallerThanItsControlsItGetsScrollBarsOfItsOwn) {
  const auto dialog = OpenWithCtrlAltA();
  ASSERT_TRUE(dialog);
  const auto scrollBars = [&] {
    return std::stoul(session.Tool({"style", "TForm2"}).output, nullptr, 16) & 0x00300000;
  };
  EXPECT_EQ(scrollBars(), 0u);
  const Geometry full = session.GeometryOf(*dialog);
  session.Tool({"resize", "TForm2", "180", "200"});
  SleepFor(300ms);
  EXPECT_EQ(scrollBars(), 0x00300000u) << "no horizontal and vertical scroll bars";
  session.Tool({"resize", "TForm2", std::to_string(full.width), std::to_string(full.height)});
  SleepFor(300ms);
  EXPECT_EQ(scrollBars(), 0u);
}

}  // namespace
}  // namespace halvo::e2e
