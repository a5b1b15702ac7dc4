// The settings file as the ring window uses it: location, first run, load, save and failures.
#include <gtest/gtest.h>

#include <functional>

#include "fake_platform.h"
#include "forms/application.h"
#include "forms/error.h"
#include "ring/ring_form.h"
#include "shell/halvo5.h"

namespace halvo {
namespace {

using fake::Call;
using fake::Describe;
using fake::Matches;

constexpr char kLocalIni[] = "C:\\Users\\me\\AppData\\Local\\Halvo5\\halvo5.ini";
constexpr char kLocalFolder[] = "C:\\Users\\me\\AppData\\Local\\Halvo5";

struct SettingsTest : testing::Test {
  void Create() { app.CreateForm(Form1); }
  void TearDown() override { Form1 = nullptr; }
  // operator[] adds an empty entry when the file is absent, so a check through this function sees
  // a missing file as an empty one.
  std::string& LocalFile() { return platform.files[kLocalIni]; }
  // A read-only settings file, and a first Exit that cannot store it; `then` runs next.
  void FailTheFirstExit(std::function<void()> then) {
    // The folder has to exist and the file has to be read-only before Main starts. Since the file
    // is there, start-up loads it and writes nothing, so the first failure comes at Exit.
    platform.folders.insert(kLocalFolder);
    LocalFile() = "[Settings]\r\nSize=200\r\n";
    platform.readOnly.insert(kLocalIni);
    platform.script.push_back([this] { platform.Listener("TForm1").OnCloseRequest(); });
    // The callback runs in a step of its own, so the loop has dealt with the failed Exit before it
    // starts.
    platform.script.push_back([this, then = std::move(then)] {
      EXPECT_TRUE(platform.CallsOf({"PostQuit"}).empty()) << "the first failed Exit ended it";
      then();
    });
  }

  fake::FakePlatform platform;
  forms::TApplication app{platform};
};

TEST_F(SettingsTest, LocationFollowsTheExecutablesDriveType) {
  // Drive type 2 alone puts the file beside the executable; each other type listed, including the
  // undetermined 0, leads to the local folder. When the folder query fails, its path counts as
  // empty, which leaves \Halvo5\halvo5.ini, relative to the root of the current drive.
  const struct {
    const char* exe;
    unsigned driveType;
    std::optional<std::string> localAppData;
    const char* expected;
  } cases[] = {
      {"E:\\Tools\\halvo5.exe", 2, "C:\\L", "E:\\Tools\\halvo5.ini"},
      {"E:\\halvo5.exe", 2, "C:\\L", "E:\\halvo5.ini"},
      {"E:\\Tools\\halvo5.exe", 3, "C:\\L", "C:\\L\\Halvo5\\halvo5.ini"},  // fixed
      {"E:\\Tools\\halvo5.exe", 4, "C:\\L", "C:\\L\\Halvo5\\halvo5.ini"},  // network
      {"E:\\Tools\\halvo5.exe", 5, "C:\\L", "C:\\L\\Halvo5\\halvo5.ini"},  // optical
      {"E:\\Tools\\halvo5.exe", 0, "C:\\L", "C:\\L\\Halvo5\\halvo5.ini"},  // undetermined
      {"E:\\Tools\\halvo5.exe", 3, std::nullopt, "\\Halvo5\\halvo5.ini"},  // query failed
  };
  for (const auto& c : cases) {
    fake::FakePlatform p;
    p.exeName = c.exe;
    p.driveTypes["E:\\"] = c.driveType;
    p.localAppData = c.localAppData;
    // The set replaces the fake's own folders and holds the parents for the whole table.
    // C:\L\Halvo5 is not in it, so the program must make that folder before the file can appear.
    p.folders = {"C:\\L", "E:\\Tools", "E:", "", "\\Halvo5"};
    forms::TApplication a(p);
    TForm1* form = nullptr;
    a.CreateForm(form);
    EXPECT_TRUE(p.files.contains(c.expected)) << c.exe << " type " << c.driveType;
    EXPECT_TRUE(Matches(p.CallsOf({"DriveType"}), {{"DriveType", {"E:\\"}}}));
  }
}

TEST_F(SettingsTest, OnASystemWithoutDriveLettersTheDeviceOfTheExecutablesFolderDecides) {
  const struct {
    unsigned driveType;
    std::optional<std::string> configHome;
    const char* expected;
  } cases[] = {
      {2, "/home/me/.config", "/media/me/USB stick/halvo5.ini"},
      {3, "/home/me/.config", "/home/me/.config/halvo5/halvo5.ini"},
      {0, "/home/me/.config", "/home/me/.config/halvo5/halvo5.ini"},
  };
  for (const auto& c : cases) {
    fake::FakePlatform p;
    // With no drive letters, the query names the executable's whole folder with a trailing
    // separator, and the settings folder is spelled halvo5 instead of Halvo5. Type 2 again selects
    // the executable's own folder.
    p.pathStyle = {.separator = '/', .driveLetters = false, .lowerCaseFolders = true};
    p.exeName = "/media/me/USB stick/halvo5";
    p.driveTypes["/media/me/USB stick/"] = c.driveType;
    p.localAppData = c.configHome;
    p.folders = {"/home/me/.config", "/media/me/USB stick", "", "/halvo5"};
    forms::TApplication a(p);
    TForm1* form = nullptr;
    a.CreateForm(form);
    EXPECT_TRUE(p.files.contains(c.expected)) << c.driveType << " " << Describe(p.calls);
    EXPECT_TRUE(Matches(p.CallsOf({"DriveType"}), {{"DriveType", {"/media/me/USB stick/"}}}));
  }
}

// Without drive letters a path "relative to the root of the current drive" is the root of the
// whole system: with no folder for the settings, nothing is made anywhere and Exit says so.
TEST_F(SettingsTest, OnASystemWithoutDriveLettersNoSettingsFolderMeansNoPlaceAtAll) {
  platform.pathStyle = {.separator = '/', .driveLetters = false, .lowerCaseFolders = true};
  platform.exeName = "/usr/bin/halvo5";
  platform.localAppData = std::nullopt;
  // The root exists, so a file placed under it would have a parent to go into; the empty file list
  // at the end is then not just the result of a missing folder.
  platform.folders = {"", "/"};
  app.CreateForm(Form1);
  EXPECT_EQ(Form1->ClientWidth(), 142);
  platform.Listener("THalvoApplication").OnSaveSession();
  // Close is called directly, without Main around it, so the error reaches the test instead of a
  // message box. The text carries the bare file name, as there is no folder to name.
  try {
    Form1->Close();
    ADD_FAILURE() << "Exit stored the settings somewhere";
  } catch (const forms::Error& e) {
    EXPECT_STREQ(e.what(), "Unable to write to halvo5.ini");
  }
  EXPECT_TRUE(platform.files.empty()) << Describe(platform.calls);
  EXPECT_TRUE(platform.CallsOf({"CreateFolder", "ReplaceFile", "ReadFile"}).empty())
      << Describe(platform.calls);
}

TEST_F(SettingsTest, FirstRunCreatesTheFolderAndTheDefaultFileButKeepsTheDesignValues) {
  Create();
  // The new file says 140 while the window stays at 142: a first run writes the defaults but does
  // not load them back. The exit below then stores 142.
  EXPECT_EQ(LocalFile(), "[Settings]\r\nSize=140\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
  EXPECT_TRUE(platform.folders.contains(kLocalFolder));
  EXPECT_EQ(Form1->ClientWidth(), 142);
  EXPECT_EQ(Form1->Shape1.Pen().Width(), 10);
  // The local folder is looked up twice, once to make sure of the directory and once for the path
  // of the file.
  EXPECT_TRUE(Matches(
      platform.CallsOf({"SpecialFolderPath", "DirectoryExists", "CreateFolder", "ReplaceFile"}),
      {{"SpecialFolderPath", {"LocalAppData"}},
       {"DirectoryExists", {kLocalFolder}},
       {"CreateFolder", {kLocalFolder}},
       {"SpecialFolderPath", {"LocalAppData"}},
       {"ReplaceFile", {kLocalIni}}}))
      << Describe(platform.calls);

  // The first exit stores the design size, in one replacement of the file.
  platform.ClearCalls();
  Form1->Close();
  EXPECT_EQ(platform.CallsOf({"ReplaceFile"}).size(), 1u) << Describe(platform.calls);
  EXPECT_EQ(LocalFile(), "[Settings]\r\nSize=142\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
}

TEST_F(SettingsTest, LoadsEachKeyWithItsOwnDefaultAndSavesWhatIsOnScreen) {
  // Hexadecimal counts in both spellings: 0x12C and $12C are 300. A width of -3 or abc falls back
  // to 10, and the shapes 2 and -1 both load as a rectangle, saved as 1. A missing size gives 140,
  // not the design's 142, even for an empty file, since the file exists. Saving rewrites known
  // keys in place, appends missing ones in the order Size, Width, Colour, Shape, and leaves
  // foreign sections and keys alone.
  const struct {
    const char* file;
    int size;
    int width;
    forms::TColor colour;
    forms::TShapeType shape;
    const char* saved;
  } cases[] = {
      {"[Settings]\r\nSize=0x12C\r\n", 300, 10, 255, forms::TShapeType::stCircle,
       "[Settings]\r\nSize=300\r\nWidth=10\r\nColour=255\r\nShape=0\r\n"},
      {"[Settings]\r\nSize=$12C\r\nWidth=-3\r\n", 300, 10, 255, forms::TShapeType::stCircle,
       "[Settings]\r\nSize=300\r\nWidth=10\r\nColour=255\r\nShape=0\r\n"},
      {"[Settings]\r\nWidth=abc\r\nShape=2\r\nColour=-16777201\r\n", 140, 10, -16777201,
       forms::TShapeType::stRectangle,
       "[Settings]\r\nWidth=10\r\nShape=1\r\nColour=-16777201\r\nSize=140\r\n"},
      {"[Settings]\r\nShape=-1\r\nColour=16711680\r\nWidth=15\r\nSize=200\r\n", 200, 15, 16711680,
       forms::TShapeType::stRectangle,
       "[Settings]\r\nShape=1\r\nColour=16711680\r\nWidth=15\r\nSize=200\r\n"},
      {"", 140, 10, 255, forms::TShapeType::stCircle,
       "[Settings]\r\nSize=140\r\nWidth=10\r\nColour=255\r\nShape=0\r\n"},
      {"[Mine]\r\nKeep=1\r\n[Settings]\r\nSize=500\r\nExtra=x\r\n", 500, 10, 255,
       forms::TShapeType::stCircle,
       "[Mine]\r\nKeep=1\r\n[Settings]\r\nSize=500\r\nExtra=x\r\nWidth=10\r\nColour=255\r\n"
       "Shape=0\r\n"},
  };
  for (const auto& c : cases) {
    fake::FakePlatform p;
    p.folders.insert(kLocalFolder);
    p.files[kLocalIni] = c.file;
    forms::TApplication a(p);
    TForm1* form = nullptr;
    a.CreateForm(form);
    EXPECT_EQ(form->ClientWidth(), c.size) << c.file;
    EXPECT_EQ(form->ClientHeight(), c.size) << c.file;
    EXPECT_EQ(form->Shape1.Pen().Width(), c.width) << c.file;
    EXPECT_EQ(form->Shape1.Pen().Color(), c.colour) << c.file;
    EXPECT_EQ(form->Shape1.Shape(), c.shape) << c.file;
    form->Close();
    EXPECT_EQ(p.files[kLocalIni], c.saved) << c.file;
  }
}

TEST_F(SettingsTest, LoadSetsTheHeightBeforeTheWidth) {
  platform.folders.insert(kLocalFolder);
  LocalFile() = "[Settings]\r\nSize=200\r\n";
  app.CreateForm(Form1);
  // Each setter resizes the window at once, so the form passes through 142 by 200 before it
  // reaches 200 by 200. The first call is the one that makes the window topmost while loading.
  EXPECT_TRUE(Matches(platform.CallsOf({"SetWindowPos"}),
                      {{"SetWindowPos", {"TForm1", "topmost", "0", "0", "0", "0", "0x0013"}},
                       {"SetWindowPos", {"TForm1", "none", "702", "125", "142", "200", "0x0014"}},
                       {"SetWindowPos", {"TForm1", "none", "702", "125", "200", "200", "0x0014"}}}))
      << Describe(platform.calls);
}

TEST_F(SettingsTest, AFailedSaveShowsTheErrorAndTheProgramRunsOn) {
  FailTheFirstExit([&] {
    platform.readOnly.clear();
    platform.Listener("TForm1").OnCloseRequest();  // Exit again, now it can be written
  });
  EXPECT_EQ(Main(platform), 0);
  EXPECT_TRUE(Matches(platform.CallsOf({"MessageBox", "PostQuit"}),
                      {{"MessageBox",
                        {"THalvoApplication", std::string("Unable to write to ") + kLocalIni + ".",
                         "Halvo 5", "0x0010"}},
                       {"PostQuit", {"0"}}}))
      << Describe(platform.calls);
  EXPECT_EQ(LocalFile(), "[Settings]\r\nSize=200\r\nWidth=10\r\nColour=255\r\nShape=0\r\n");
}

TEST_F(SettingsTest, ASecondFailedExitIsShownAgainAndThenTheProgramEnds) {
  FailTheFirstExit([&] {
    // This drops the hot keys of start-up and the first box, so what follows belongs to the second
    // Exit. RegisterHotKey is in the filter below but not expected: the keys must not be
    // registered again on the way out.
    platform.ClearCalls();
    platform.Listener("TForm1").OnCloseRequest();
  });
  // This step is reached just when the loop outlives the second Exit.
  platform.script.push_back([&] { ADD_FAILURE() << "the program did not end"; });
  EXPECT_EQ(Main(platform), 0);
  const std::string box = std::string("Unable to write to ") + kLocalIni + ".";
  EXPECT_TRUE(Matches(
      platform.CallsOf({"MessageBox", "PostQuit", "RegisterHotKey"}),
      {{"MessageBox", {"THalvoApplication", box, "Halvo 5", "0x0010"}}, {"PostQuit", {"0"}}}))
      << Describe(platform.calls);
  EXPECT_EQ(LocalFile(), "[Settings]\r\nSize=200\r\n");
}

TEST_F(SettingsTest, AFailedFirstWriteEndsTheCreationSequenceButTheProgramStarts) {
  platform.localAppData = "C:\\Gone";  // the folder cannot be created, so neither can the file
  platform.script.push_back([&] {
    EXPECT_TRUE(platform.IsVisible("TForm1"));
    EXPECT_EQ(Form1->ClientWidth(), 142);
  });
  EXPECT_EQ(Main(platform), 0);
  EXPECT_TRUE(
      Matches(platform.CallsOf({"MessageBox"}),
              {{"MessageBox",
                {"*", "Unable to write to C:\\Gone\\Halvo5\\halvo5.ini.", "Halvo 5", "0x0010"}}}))
      << Describe(platform.calls);
  // The taskbar step after it did not run.
  EXPECT_EQ(platform.ExStyleOf("THalvoApplication") & platform::kExToolWindow, 0u);
}

TEST_F(SettingsTest, SessionEndStoresTheSettingsAndStaysSilentWhenItCannot) {
  for (bool writable : {true, false}) {
    fake::FakePlatform p;
    p.folders.insert(kLocalFolder);
    p.files[kLocalIni] = "[Settings]\r\nSize=200\r\n";
    if (!writable) p.readOnly.insert(kLocalIni);
    p.script.push_back([&] {
      // The colour change makes a save visible in the file. Unlike at Exit, a failed save at
      // session end shows no box and does not hold up the end: Main returns 0 both times.
      Form1->Shape1.Pen().SetColor(forms::clBlue);
      auto& listener = p.Listener("THalvoApplication");
      ASSERT_TRUE(listener.OnQueryEndSession());
      listener.OnEndSession(true);
    });
    EXPECT_EQ(Main(p), 0);
    EXPECT_TRUE(p.CallsOf({"MessageBox"}).empty()) << Describe(p.calls);
    EXPECT_EQ(p.files[kLocalIni],
              writable ? "[Settings]\r\nSize=200\r\nWidth=10\r\nColour=16711680\r\nShape=0\r\n"
                       : "[Settings]\r\nSize=200\r\n");
  }
}

// A session manager's checkpoint ("save session", or a logout that is then cancelled).
TEST(SessionCheckpointTest, StoresTheSettingsAndTheProgramGoesOn) {
  fake::FakePlatform platform;
  platform.folders.insert(kLocalFolder);
  // The reference is to the fake's stored entry, so it shows whatever the program has written by
  // the time of each check.
  std::string& file = platform.files[kLocalIni];
  file = "[Settings]\r\nSize=200\r\n";
  platform.script.push_back([&] {
    Form1->Shape1.Pen().SetColor(forms::clBlue);
    platform.Listener("THalvoApplication").OnSaveSession();
    EXPECT_EQ(file, "[Settings]\r\nSize=200\r\nWidth=10\r\nColour=16711680\r\nShape=0\r\n");
  });
  // That a second step runs at all shows that the checkpoint left the loop going. The width of 3
  // differs from the checkpoint's 10, so the last comparison proves that Exit saved once more.
  platform.script.push_back([&] {
    EXPECT_TRUE(platform.CallsOf({"PostQuit", "MessageBox"}).empty()) << Describe(platform.calls);
    Form1->Shape1.Pen().SetWidth(3);
    platform.Listener("TForm1").OnCloseRequest();
  });
  EXPECT_EQ(Main(platform), 0);
  EXPECT_EQ(file, "[Settings]\r\nSize=200\r\nWidth=3\r\nColour=16711680\r\nShape=0\r\n");
}

}  // namespace
}  // namespace halvo
