// The commands: menu texts and accelerators, the hot keys, the tray icon's popup, Show/Hide,
// Exit and Help.
#include <gtest/gtest.h>

#include "dialog/settings_dialog.h"
#include "fake_platform.h"
#include "forms/application.h"
#include "forms/error.h"
#include "forms/help.h"
#include "forms/menus.h"
#include "platform/access_key.h"
#include "ring/ring_form.h"
#include "shell/halvo5.h"

namespace halvo {
namespace {

using fake::Call;
using fake::Describe;
using fake::Matches;
using platform::kModAlt;
using platform::kModControl;

// The low byte is the key; 0x2000 adds Shift, 0x4000 Ctrl and 0x8000 Alt. So 49217 is 0xC041:
// Ctrl, Alt and 0x41, the letter A. Modifiers without a key, as in 0x4000, give an empty text and
// not a dangling "Ctrl+".
TEST(ShortCutTextTest, NamesTheModifiersInOrderThenTheKey) {
  const struct {
    forms::TShortCut shortCut;
    const char* text;
  } cases[] = {{49217, "Ctrl+Alt+A"},
               {49235, "Ctrl+Alt+S"},
               {0x2041, "Shift+A"},
               {0xE05A, "Shift+Ctrl+Alt+Z"},
               {0x4031, "Ctrl+1"},
               {0x0070, "F1"},
               {0x807B, "Alt+F12"},
               {0x0041, "A"},
               {0, ""},
               {0x4000, ""}};
  for (const auto& c : cases) EXPECT_EQ(forms::ShortCutToText(c.shortCut), c.text) << c.shortCut;
}

// Letters are compared without regard to case, from top to bottom. In the first menu Settings
// takes S, so Show/Hide falls to h; Help finds h taken and uses e, which pushes Exit to x. The
// popup tests below expect these same marks.
TEST(AcceleratorTest, GivesEachItemTheFirstLetterNotTakenAbove) {
  const struct {
    std::vector<std::string> before;
    std::vector<std::string> after;
  } cases[] = {
      {{"Settings", "Show/Hide ", "-", "Help", "-", "Exit"},
       {"&Settings", "S&how/Hide ", "-", "H&elp", "-", "E&xit"}},
      // A marked letter is kept and counts as taken for the items below.
      {{"&Open", "Options"}, {"&Open", "O&ptions"}},
      {{"Op&en", "Exit"}, {"Op&en", "E&xit"}},
      // Digits count; punctuation and blanks do not.
      {{"1st", "-+ 10"}, {"&1st", "-+ 1&0"}},
      // Nothing left to give: the caption stays as it is.
      {{"A", "a"}, {"&A", "a"}},
      // "&&" is a literal ampersand, not a mark.
      {{"R&&D"}, {"&R&&D"}},
      // The marks stay: a second pass changes nothing.
      {{"&Settings", "S&how/Hide "}, {"&Settings", "S&how/Hide "}},
  };
  // Copied by value on purpose: AssignAccelerators changes the vector in place and the table is
  // const.
  for (auto c : cases) {
    forms::AssignAccelerators(c.before);
    EXPECT_EQ(c.before, c.after);
  }
}

// Scanning goes left to right and a doubled ampersand is consumed as a pair. In "R&&&D" the pair
// fills positions 1 and 2, the ampersand at 3 stands alone, and the key is D at 4. The first mark
// wins, and one with nothing after it gives npos.
TEST(AccessKeyTest, IsTheCharacterAfterALoneAmpersand) {
  constexpr std::size_t kNone = std::string_view::npos;
  const struct {
    const char* caption;
    std::size_t position;
  } cases[] = {{"&OK", 1},           {"O&K", 2},  {"R&&D", kNone},  {"R&&&D", 4},    {"&&&x", 3},
               {"trailing&", kNone}, {"", kNone}, {"plain", kNone}, {"&a and &b", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::AccessKeyPosition(c.caption), c.position) << c.caption;
  }
}

// An .htm or .html ending is kept in either case, while another ending is treated as part of the
// name, so page.txt becomes page.txt.htm. The folder for a bare file name comes from the fake's
// exeName.
TEST(HelpLocationTest, AddsHtmToTheTopicAndTheExecutablesFolderToABareFile) {
  fake::FakePlatform platform;
  forms::THelpSystem system;
  forms::THtmlHelpViewer viewer(platform, system);
  const struct {
    const char* topic;
    const char* file;
    const char* location;
  } cases[] = {
      {"Halvo5", "D:\\App\\Halvo5.chm", "D:\\App\\Halvo5.chm::/Halvo5.htm"},
      {"page.htm", "D:\\App\\Halvo5.chm", "D:\\App\\Halvo5.chm::/page.htm"},
      {"page.HTML", "D:\\App\\Halvo5.chm", "D:\\App\\Halvo5.chm::/page.HTML"},
      {"page.txt", "D:\\App\\Halvo5.chm", "D:\\App\\Halvo5.chm::/page.txt.htm"},
      {"Halvo5", "Halvo5.chm", "C:\\Program Files\\Halvo5\\Halvo5.chm::/Halvo5.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(viewer.Location(c.topic, c.file), c.location);
  EXPECT_TRUE(viewer.UnderstandsTopic("D:\\App\\Halvo5.CHM"));
  EXPECT_FALSE(viewer.UnderstandsTopic("D:\\App\\Halvo5.hlp"));
  // Here .chm belongs to the folder and not to the file, so a plain search for the text would
  // accept it wrongly.
  EXPECT_FALSE(viewer.UnderstandsTopic("D:\\App.chm\\Halvo5"));
}

TEST(HelpSystemTest, WithoutAViewerItRaisesAndTheFirstViewerThatUnderstandsShows) {
  forms::THelpSystem system;
  // Must come before the viewer is built: constructing THtmlHelpViewer with the system is what
  // makes it available there.
  EXPECT_THROW(system.ShowTopicHelp("Halvo5", "D:\\Halvo5.chm"), forms::Error);
  fake::FakePlatform platform;
  forms::THtmlHelpViewer viewer(platform, system);
  // A viewer that declines is not the same as having none: this call returns quietly instead of
  // raising.
  system.ShowTopicHelp("Halvo5", "D:\\Halvo5.hlp");  // declined: nothing shown
  system.ShowTopicHelp("Halvo5", "D:\\Halvo5.chm");
  EXPECT_TRUE(
      Matches(platform.CallsOf({"HtmlHelp"}),
              {{"HtmlHelp", {"HtmlHelpA", "none", "D:\\Halvo5.chm::/Halvo5.htm", "0", "0"}}}))
      << Describe(platform.calls);
}

// The program started on the fake, with the test's steps run inside its loop.
struct CommandsTest : testing::Test {
  // Runs the whole program and returns its exit code. Steps have to be queued beforehand, and
  // Form1 and Form2 are used only inside steps, while the program is running.
  int Run() { return Main(platform); }
  void Step(std::function<void()> step) { platform.script.push_back(std::move(step)); }
  // Chooses the menu item whose text starts with `prefix` at the next popup.
  void Choose(std::string prefix) {
    // The prefix is captured by value because the popup opens long after Choose has returned. It
    // has to include the accelerator mark, as in "E&xit". The id is the position plus one, which
    // works because separators take a number too: Exit is sixth and has id 6.
    platform.menuChoice = [prefix](const std::vector<std::string>& items) -> unsigned {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].starts_with(prefix)) return static_cast<unsigned>(i + 1);
      }
      return 0;
    };
  }

  // In platform::kWmLButtonDown the name before :: is looked up among namespaces and types only,
  // so this member does not hide the namespace.
  fake::FakePlatform platform;
};

// Sends the ids straight to the ring's listener, without going through registration. Opening the
// settings must leave the ring's visibility alone, hence the check on Form1 after id 2.
TEST_F(CommandsTest, HotKeyOneTogglesTheRingTwoOpensTheSettingsOthersDoNothing) {
  Step([&] {
    auto& ring = platform.Listener("TForm1");
    ring.OnHotKey(1);
    EXPECT_FALSE(Form1->Visible());
    ring.OnHotKey(1);
    EXPECT_TRUE(Form1->Visible());
    ring.OnHotKey(3);
    ring.OnHotKey(0);
    EXPECT_FALSE(Form2->Visible());
    EXPECT_TRUE(Form1->Visible());
    ring.OnHotKey(2);
    EXPECT_TRUE(Form2->Visible());
    EXPECT_TRUE(Form1->Visible());
  });
  EXPECT_EQ(Run(), 0);
}

// Ctrl+Alt+S hides the ring first, and Ctrl+Alt+A then opens the settings. This is the counterpart
// of the test above, where the ring was visible.
TEST_F(CommandsTest, SettingsWithTheRingHiddenLeavesItHidden) {
  Step([&] {
    platform.PressHotKey(kModControl | kModAlt, 'S');
    platform.PressHotKey(kModControl | kModAlt, 'A');
    EXPECT_FALSE(Form1->Visible());
    EXPECT_TRUE(Form2->Visible());
  });
  EXPECT_EQ(Run(), 0);
}

TEST_F(CommandsTest, ShowingTheRingBringsTheApplicationAndThenTheRingToTheForeground) {
  Step([&] {
    platform.PressHotKey(kModControl | kModAlt, 'S');  // hide
    platform.cursor = {300, 400};
    platform.Tick();  // the hidden ring follows the cursor
    // Drops the calls made by startup, hiding and the tick, so the first matching calls belong to
    // showing the ring.
    platform.ClearCalls();
    platform.PressHotKey(kModControl | kModAlt, 'S');  // show
  });
  EXPECT_EQ(Run(), 0);
  const auto shown = platform.CallsOf({"SetForegroundWindow", "ShowWindow"});
  // Has to be an ASSERT: the slice below takes three elements and would run past the end of a
  // shorter list. Calls after the third, up to the end of the run, are left out of the comparison.
  ASSERT_GE(shown.size(), 3u) << Describe(platform.calls);
  EXPECT_TRUE(
      Matches({shown.begin(), shown.begin() + 3}, {{"SetForegroundWindow", {"THalvoApplication"}},
                                                   {"SetForegroundWindow", {"TForm1"}},
                                                   {"ShowWindow", {"TForm1", "1"}}}))
      << Describe(platform.calls);
}

TEST_F(CommandsTest, TheMenuPopsUpOnTheLeftOrRightPressAtTheCursorAndNothingElse) {
  const struct {
    unsigned message;
    bool pops;
  } cases[] = {{platform::kWmLButtonDown, true},  {platform::kWmRButtonDown, true},
               {platform::kWmLButtonUp, false},   {platform::kWmRButtonUp, false},
               {platform::kWmMButtonDown, false}, {0x0203 /* double click */, false}};
  for (const auto& c : cases) {
    fake::FakePlatform p;
    p.cursor = {1200, 1000};
    p.script.push_back([&] {
      // Startup's own calls must not count. Everything from here to the program's end does, so the
      // expected table also rules out stray calls of these kinds during shutdown.
      p.ClearCalls();
      p.TrayNotify(c.message);
    });
    EXPECT_EQ(Main(p), 0);
    const auto popup = p.CallsOf({"GetCursorPos", "SetForegroundWindow", "ProcessPendingMessages",
                                  "CreatePopupMenu", "AppendMenuItem", "AppendMenuSeparator",
                                  "TrackPopupMenu", "DestroyMenu", "PostMessage"});
    if (!c.pops) {
      EXPECT_TRUE(p.CallsOf({"TrackPopupMenu"}).empty()) << c.message;
      continue;
    }
    // The order matters on Windows: a popup closes on a click elsewhere only if its program is in
    // the foreground, so that call precedes TrackPopupMenu, and the customary empty message is
    // posted afterwards. The separators use up ids 3 and 5, which is why Help is 4 and Exit 6.
    EXPECT_TRUE(Matches(popup, {{"GetCursorPos", {}},
                                {"SetForegroundWindow", {"THalvoApplication"}},
                                {"ProcessPendingMessages", {}},
                                {"CreatePopupMenu", {}},
                                {"AppendMenuItem", {"1", "&Settings\tCtrl+Alt+A"}},
                                {"AppendMenuItem", {"2", "S&how/Hide \tCtrl+Alt+S"}},
                                {"AppendMenuSeparator", {}},
                                {"AppendMenuItem", {"4", "H&elp"}},
                                {"AppendMenuSeparator", {}},
                                {"AppendMenuItem", {"6", "E&xit"}},
                                {"TrackPopupMenu", {"0x0002", "1200", "1000", "THalvoPopupMenu"}},
                                {"DestroyMenu", {}},
                                {"PostMessage", {"TForm1", "0x0000"}}}))
        << c.message << "\n"
        << Describe(popup);
  }
}

TEST_F(CommandsTest, ChosenItemsRunAfterTheMenuHasClosed) {
  const struct {
    const char* item;
    std::function<void(fake::FakePlatform&)> check;
  } cases[] = {
      {"S&how", [](fake::FakePlatform&) { EXPECT_FALSE(Form1->Visible()); }},
      {"&Settings", [](fake::FakePlatform&) { EXPECT_TRUE(Form2->Visible()); }},
      {"H&elp",
       [](fake::FakePlatform& p) {
         EXPECT_TRUE(Matches(p.CallsOf({"HtmlHelp"}),
                             {{"HtmlHelp",
                               {"HtmlHelpA", "none",
                                "C:\\Program Files\\Halvo5\\Halvo5.chm::/Halvo5.htm", "0", "0"}}}))
             << Describe(p.calls);
       }},
  };
  for (const auto& c : cases) {
    fake::FakePlatform p;
    p.menuChoice = [&](const std::vector<std::string>& items) -> unsigned {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].starts_with(c.item)) return static_cast<unsigned>(i + 1);
      }
      return 0;
    };
    p.script.push_back([&] { p.TrayNotify(platform::kWmRButtonDown); });
    // The check needs a step of its own. The chosen command is carried out only after the menu
    // call is over, so testing in the same step as TrayNotify would be too early.
    p.script.push_back([&] { c.check(p); });  // the choice was handled in between
    EXPECT_EQ(Main(p), 0);
  }
}

TEST_F(CommandsTest, ExitFromTheMenuStoresTheSettingsAndEndsTheProgram) {
  Choose("E&xit");
  Step([&] { platform.TrayNotify(platform::kWmLButtonDown); });
  // Never reached if Exit posts the quit message; otherwise the loop would go on to this step and
  // fail the test.
  Step([] { FAIL() << "the program did not end"; });
  EXPECT_EQ(Run(), 0);
  // Both hot keys are released before the quit message is posted, while the ring's window still
  // exists.
  EXPECT_TRUE(Matches(platform.CallsOf({"UnregisterHotKey", "PostQuit"}),
                      {{"UnregisterHotKey", {"TForm1", "1"}},
                       {"UnregisterHotKey", {"TForm1", "2"}},
                       {"PostQuit", {"0"}}}));
  // No step changes a setting, so these are the values the program started with. If the file had
  // not been written, the map's operator[] would yield an empty string and the comparison would
  // fail, not throw.
  EXPECT_EQ(platform.files["C:\\Users\\me\\AppData\\Local\\Halvo5\\halvo5.ini"],
            "[Settings]\r\nSize=142\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
}

TEST_F(CommandsTest, AFailedExitRegistersTheHotKeysAgain) {
  Choose("E&xit");
  Step([&] {
    // Makes replacing the settings file fail from this moment on. It is set inside the step so
    // that startup runs with a writable file.
    platform.readOnly.insert("C:\\Users\\me\\AppData\\Local\\Halvo5\\halvo5.ini");
    platform.ClearCalls();
    platform.TrayNotify(platform::kWmLButtonDown);
  });
  Step([&] {
    // Exit gives up the hot keys before it tries to save, so the failure has to put both back, and
    // does so before the error box opens. Modifiers 3 are Alt (1) plus Control (2); 0x0053 is S
    // and 0x0041 is A.
    EXPECT_TRUE(Matches(platform.CallsOf({"RegisterHotKey", "UnregisterHotKey", "MessageBox"}),
                        {{"UnregisterHotKey", {"TForm1", "1"}},
                         {"UnregisterHotKey", {"TForm1", "2"}},
                         {"RegisterHotKey", {"TForm1", "1", "3", "0x0053"}},
                         {"RegisterHotKey", {"TForm1", "2", "3", "0x0041"}},
                         {"MessageBox", {"*", "*", "Halvo 5", "0x0010"}}}))
        << Describe(platform.calls);
    platform.PressHotKey(kModControl | kModAlt, 'S');  // the hot keys work again
    EXPECT_FALSE(Form1->Visible());
  });
  // The script running dry ends this run, since the exit was abandoned.
  EXPECT_EQ(Run(), 0);
}

TEST_F(CommandsTest, AHotKeyHeldByAnotherProgramLeavesOnlyThatCommandMissing) {
  // The fake's key has the form "modifiers+key" in decimal, here "3+83". Added before the run,
  // because the program registers its hot keys while starting.
  platform.heldHotKeys.insert(std::to_string(kModControl | kModAlt) + "+" +
                              std::to_string(static_cast<int>('S')));
  Choose("S&how");
  Step([&] {
    // With the registration refused, this press must not reach the ring, which stays visible.
    platform.PressHotKey(kModControl | kModAlt, 'S');
    EXPECT_TRUE(Form1->Visible());
    platform.PressHotKey(kModControl | kModAlt, 'A');
    EXPECT_TRUE(Form2->Visible());
    platform.TrayNotify(platform::kWmRButtonDown);
  });
  Step([&] { EXPECT_FALSE(Form1->Visible()); });  // the menu's Show/Hide still works
  EXPECT_EQ(Run(), 0);
  // The refused registration is passed over silently, with no error box at startup or later.
  EXPECT_TRUE(platform.CallsOf({"MessageBox"}).empty());
}

TEST_F(CommandsTest, ANewTaskbarGetsTheIconBackAndDestroyingTheRingRemovesIt) {
  Step([&] {
    // The shell sends this when it has started a new taskbar, whose notification area knows
    // nothing of earlier icons, so the program has to add its own again.
    platform.TaskbarCreated();
    EXPECT_EQ(platform.trayTip, "Halvo 5");
  });
  EXPECT_EQ(Run(), 0);
  // trayTip is empty again once the run is over, so the icon did not outlive the ring.
  EXPECT_FALSE(platform.trayTip);
}

// A tray that shows menus itself (a StatusNotifierItem host) gets the items with the icon, and
// an item chosen there runs as one chosen from the program's own popup.
TEST_F(CommandsTest, AddingTheIconOffersTheTrayTheMenuWhoseItemsRunLikeThePopups) {
  Step([&] {
    // The calls are not cleared first, so this covers startup and demands exactly one hand-over.
    // The arguments are the icon's window and id, the window that receives commands, then the
    // items in order with "-" for a separator.
    EXPECT_TRUE(Matches(platform.CallsOf({"SetTrayMenu"}),
                        {{"SetTrayMenu",
                          {"THalvoTrayIcon", "1", "THalvoPopupMenu", "&Settings\tCtrl+Alt+A",
                           "S&how/Hide \tCtrl+Alt+S", "-", "H&elp", "-", "E&xit"}}}))
        << Describe(platform.calls);
    EXPECT_TRUE(platform.CallsOf({"TrackPopupMenu"}).empty());
    // The id goes to the same window that owns the program's own popup, so both routes share one
    // numbering and one handler.
    platform.Listener("THalvoPopupMenu").OnCommand(6);  // Exit, as the host reports it
  });
  platform.script.push_back([] { ADD_FAILURE() << "Exit from the tray's menu did not end it"; });
  EXPECT_EQ(Run(), 0);
}

TEST_F(CommandsTest, HelpWithoutTheHtmlHelpLibraryDoesNothing) {
  // Removed before the run, so the library is missing whether the program looks for it at startup
  // or only when help is requested.
  platform.libraries.erase("HHCtrl.ocx");
  // Calls the menu item's handler directly, with no sender. The absence of both HtmlHelp and
  // MessageBox below shows that the request ended without help and without an error.
  Step([&] { Form1->Help1Click(nullptr); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(platform.CallsOf({"HtmlHelp", "MessageBox"}).empty());
}

}  // namespace
}  // namespace halvo
