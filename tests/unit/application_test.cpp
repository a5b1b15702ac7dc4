// The application object's rules: the error box, the main form, Close, the run loop, the
// launcher's show state, end of session and the NormalizeTopMosts counter.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "forms/application.h"
#include "forms/error.h"
#include "forms/nesting_level.h"

namespace halvo::forms {
namespace {

using fake::Call;
using fake::Describe;
using fake::Matches;

// The names given for onCreate and onClose must equal the keys that TPlain's constructor puts in
// its handler table, or the scripted handlers are not reached. A form built from this description
// is recorded as "TPlain" whichever C++ subclass it is, so expected tables cannot tell two such
// forms apart.
constexpr FormDescription kPlainForm = {.className = "TPlain",
                                        .name = "Plain",
                                        .caption = "Plain",
                                        .borderStyle = TBorderStyle::bsNone,
                                        .left = 10,
                                        .top = 20,
                                        .clientWidth = 100,
                                        .clientHeight = 100,
                                        .onCreate = "FormCreate",
                                        .onClose = "FormClose"};

// Names no handlers, so a form made from it runs without the scripted create and close steps that
// TPlain offers.
constexpr FormDescription kTopForm = {.className = "TTop",
                                      .name = "Top",
                                      .caption = "Top",
                                      .formStyle = TFormStyle::fsStayOnTop,
                                      .clientWidth = 50,
                                      .clientHeight = 50};

// A form whose handlers a test can script.
class TPlain : public TForm {
 public:
  // The handlers capture this, so the form has to stay at one address for as long as they can be
  // called. The table must be filled before Load, which is where the form receives it.
  explicit TPlain(TApplication& app, const FormDescription& d = kPlainForm) : TForm(app, d) {
    THandlerTable table;
    table.notify["FormCreate"] = [this](TObject*) {
      // Calling an empty std::function throws std::bad_function_call, so a test that sets no
      // script needs this check.
      if (onCreate) onCreate();
    };
    table.close["FormClose"] = [this](TObject*, TCloseAction& action) {
      // Counted before the script runs, so a close that the script abandons by throwing still adds
      // one.
      ++closes;
      if (onClose) onClose(action);
    };
    Load(table);
  }
  std::function<void()> onCreate;
  std::function<void(TCloseAction&)> onClose;
  int closes = 0;
};

class TTop : public TPlain {
 public:
  explicit TTop(TApplication& app) : TPlain(app, kTopForm) {}
};

// Members are built in order and destroyed in reverse, so platform must stay above app, which is
// constructed on it.
struct ApplicationTest : testing::Test {
  fake::FakePlatform platform;
  TApplication app{platform};
};

// The last character decides. '.' is 0x2E, so the backslash (0x5C) gets a full stop while the dash
// (0x2D) gets none. '.' itself is not greater than '.', so "Done." stays as it is, and an empty
// message stays empty.
TEST(ErrorBoxTextTest, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Unable to write to C:\\x\\halvo5.ini", "Unable to write to C:\\x\\halvo5.ini."},
      {"Done.", "Done."},
      {"Really?", "Really?."},  // '?' sorts after '.'
      {"Stop!", "Stop!"},       // '!' sorts before '.'
      {"Path C:\\", "Path C:\\."},
      {"Ends in a dash -", "Ends in a dash -"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST_F(ApplicationTest, ShowsAnEscapedErrorInTheStandardBoxAndCarriesOn) {
  app.SetTitle("Halvo 5");
  bool after = false;
  app.Guard([] { throw Error("Not enough timers available"); });
  // The second call shows that the error ended inside the first Guard and left the application
  // usable.
  app.Guard([&] { after = true; });
  EXPECT_TRUE(after);
  EXPECT_TRUE(Matches(platform.CallsOf({"MessageBox"}),
                      {{"MessageBox", {"*", "Not enough timers available.", "Halvo 5", "0x0010"}}}))
      << Describe(platform.calls);
}

// CreateForm builds the form and hands it back through the pointer. Only the first one becomes the
// main form and owns a native window at once; the second has none yet.
TEST_F(ApplicationTest, FirstFormIsTheMainFormWithItsWindowMadeAtOnce) {
  TPlain* first = nullptr;
  TPlain* second = nullptr;
  app.CreateForm(first);
  app.CreateForm(second);
  EXPECT_EQ(app.MainForm(), first);
  EXPECT_TRUE(first->HandleAllocated());
  EXPECT_FALSE(second->HandleAllocated());
}

// A form whose creation fails, and one that counts its creations.
struct TFailing : TPlain {
  // onCreate is assigned only after TPlain's constructor has called Load. The tests therefore rely
  // on the create handler running once construction is complete; run from within Load, it would
  // find an empty function and raise nothing.
  explicit TFailing(TApplication& a) : TPlain(a) {
    onCreate = [] { throw Error("Unable to write to E:\\halvo5.ini"); };
  }
};
// A global, because CreateForm constructs the form itself and leaves no way to pass a local
// counter in. The test resets it before use, so a repeated run in the same process starts from 0.
int createdAfterTheFailure = 0;
struct TCounted : TPlain {
  explicit TCounted(TApplication& a) : TPlain(a) {
    onCreate = [] { ++createdAfterTheFailure; };
  }
};

TEST_F(ApplicationTest, AnErrorInOnCreateIsShownAndCreationGoesOn) {
  app.SetTitle("Halvo 5");
  TFailing* failing = nullptr;
  app.CreateForm(failing);
  EXPECT_TRUE(
      Matches(platform.CallsOf({"MessageBox"}),
              {{"MessageBox",
                {"THalvoApplication", "Unable to write to E:\\halvo5.ini.", "Halvo 5", "0x0010"}}}))
      << Describe(platform.calls);
  // The form exists all the same: its native window was kept, and it is the main form.
  ASSERT_TRUE(platform.CallsOf({"DestroyWindow"}).empty()) << Describe(platform.calls);
  // TFailing uses the plain description, hence the name "TPlain" for its window.
  ASSERT_TRUE(platform.Exists("TPlain"));
  EXPECT_EQ(app.MainForm(), failing);
  EXPECT_TRUE(failing->HandleAllocated());
  // The next form is created and runs its own OnCreate, and the run shows the main form.
  createdAfterTheFailure = 0;
  TCounted* next = nullptr;
  app.CreateForm(next);
  EXPECT_EQ(createdAfterTheFailure, 1);
  // Runs inside the loop, by which time Run must already have shown the main form.
  platform.script.push_back([&] { EXPECT_TRUE(failing->Visible()); });
  app.Run();
  // Counts over the whole run: neither the second form nor showing the main form may raise the
  // first error again.
  EXPECT_EQ(platform.CallsOf({"MessageBox"}).size(), 1u);
}

TEST_F(ApplicationTest, ClosingTheMainFormTerminatesInsteadOfHiding) {
  TPlain* main = nullptr;
  TPlain* other = nullptr;
  app.CreateForm(main);
  app.CreateForm(other);
  other->Show();
  // Run is not called in this test, so the main form has to be made visible by hand. The calls
  // this causes are cleared, because the whole list is compared below.
  main->SetVisible(true);
  platform.ClearCalls();

  // Starts as caNone so that the caHide seen later can only have come from the close handler's
  // argument.
  TCloseAction seen = TCloseAction::caNone;
  main->onClose = [&](TCloseAction& action) { seen = action; };
  main->Close();
  EXPECT_EQ(seen, TCloseAction::caHide);
  // The handler is offered caHide, yet the list holds PostQuit alone: the main form's window is
  // neither hidden nor destroyed. The other form, closed below with the same default, is just
  // hidden.
  EXPECT_TRUE(Matches(platform.calls, {{"PostQuit", {"0"}}})) << Describe(platform.calls);

  platform.ClearCalls();
  other->Close();
  EXPECT_FALSE(other->Visible());
  EXPECT_TRUE(Matches(platform.calls, {{"ShowWindow", {"TPlain", "0"}}}))
      << Describe(platform.calls);
}

TEST_F(ApplicationTest, AnErrorInOnCloseAbandonsTheCloseAndTheProgramRunsOn) {
  TPlain* main = nullptr;
  app.CreateForm(main);
  main->onClose = [](TCloseAction&) { throw Error("Unable to write to x"); };
  // Three events in turn: a close that throws, the removal of the throwing script, and a close
  // request on the application's window. The last one also reaches the main form's close handler,
  // which is why closes ends at 2.
  platform.script.push_back([&] { platform.Listener("TPlain").OnCloseRequest(); });
  platform.script.push_back([&] { main->onClose = nullptr; });
  platform.script.push_back([&] { platform.Listener("THalvoApplication").OnCloseRequest(); });
  app.Run();
  EXPECT_EQ(main->closes, 2);
  // LoopRanDry is asked for but not expected, so its absence proves that the second close ended
  // the loop and not the end of the script.
  EXPECT_TRUE(
      Matches(platform.CallsOf({"MessageBox", "PostQuit", "LoopRanDry"}),
              {{"MessageBox", {"*", "Unable to write to x.", "*", "0x0010"}}, {"PostQuit", {"0"}}}))
      << Describe(platform.calls);
}

// A normal and a minimized launch both show the main form with 1, and a maximized one with 3. The
// minimized launch without activation sends 6 to the application's window instead and leaves the
// main form hidden.
TEST_F(ApplicationTest, RunAppliesTheLauncherShowState) {
  const struct {
    platform::ShowCommand launch;
    std::vector<Call> expected;
    bool mainVisible;
  } cases[] = {
      {platform::ShowCommand::kShowNormal, {{"ShowWindow", {"TPlain", "1"}}}, true},
      {platform::ShowCommand::kShowMinimized, {{"ShowWindow", {"TPlain", "1"}}}, true},
      {platform::ShowCommand::kShowMaximized, {{"ShowWindow", {"TPlain", "3"}}}, true},
      {platform::ShowCommand::kShowMinNoActive,
       {{"ShowWindow", {"THalvoApplication", "6"}}},
       false},
  };
  for (const auto& c : cases) {
    // Each case needs its own platform and application, as the show state is applied by Run. With
    // no script the loop ends straight away, so the ShowWindow calls left are those Run made.
    fake::FakePlatform p;
    p.startupShow = c.launch;
    TApplication a(p);
    TPlain* main = nullptr;
    a.CreateForm(main);
    p.ClearCalls();
    a.Run();
    EXPECT_TRUE(Matches(p.CallsOf({"ShowWindow"}), c.expected)) << Describe(p.calls);
    EXPECT_EQ(main->Visible(), c.mainVisible);
  }
}

TEST_F(ApplicationTest, EndOfSessionOnlySetsTerminated) {
  TPlain* main = nullptr;
  app.CreateForm(main);
  platform.script.push_back([&] {
    auto& listener = platform.Listener("THalvoApplication");
    EXPECT_TRUE(listener.OnQueryEndSession());
    listener.OnEndSession(true);
  });
  // Reached only if the loop asks for another event after the session ended; the Terminated flag
  // has to stop it first.
  platform.script.push_back([] { FAIL() << "the loop went on after the end of the session"; });
  app.Run();
  EXPECT_TRUE(app.Terminated());
  // The session's end bypasses the normal close: no close handler runs and no quit message is
  // posted.
  EXPECT_EQ(main->closes, 0);
  EXPECT_TRUE(platform.CallsOf({"PostQuit", "MessageBox"}).empty());
}

TEST_F(ApplicationTest, EndSessionThatIsCancelledDoesNothing) {
  TPlain* main = nullptr;
  app.CreateForm(main);
  platform.script.push_back([&] { platform.Listener("THalvoApplication").OnEndSession(false); });
  app.Run();
  EXPECT_FALSE(platform.CallsOf({"LoopRanDry"}).empty());  // the loop went on
}

// Levels through the test: the first Normalize goes 0 to 1 and demotes, the second 1 to 2 and does
// nothing. The first Restore goes 2 to 1 and does nothing, the last 1 to 0 and promotes.
TEST_F(ApplicationTest, NormalizeTopMostsDemotesOwnTopmostWindowsOnlyAtLevelZero) {
  TPlain* main = nullptr;
  TTop* top = nullptr;
  app.CreateForm(main);
  main->SetVisible(true);
  app.CreateForm(top);
  top->Show();  // a topmost own window above the main form
  platform.ClearCalls();

  app.NormalizeTopMosts();
  EXPECT_TRUE(Matches(platform.CallsOf({"SetWindowPos"}),
                      {{"SetWindowPos", {"TTop", "notopmost", "0", "0", "0", "0", "0x0013"}}}))
      << Describe(platform.calls);

  // Nested calls demote nothing, even with the window topmost again.
  platform.SetWindowPos(top->Handle(), platform::kInsertTopMost, 0, 0, 0, 0, 0x13);
  platform.ClearCalls();
  app.NormalizeTopMosts();
  app.RestoreTopMosts();
  EXPECT_TRUE(platform.CallsOf({"SetWindowPos"}).empty()) << Describe(platform.calls);

  // Back at level zero the demoted window is made topmost again.
  app.RestoreTopMosts();
  EXPECT_TRUE(Matches(platform.CallsOf({"SetWindowPos"}),
                      {{"SetWindowPos", {"TTop", "topmost", "0", "0", "0", "0", "0x0013"}}}))
      << Describe(platform.calls);
}

// Enter returns true when the level was 0, Leave when it becomes 0. The sequence runs 0, 1, 2, 1,
// 0, stays at 0 for the extra Leave, then returns to 1.
TEST(NestingLevelTest, OnlyAnEnterAtZeroIsTheFirstEvenAtTheLimit) {
  NestingLevel level;
  EXPECT_TRUE(level.Enter());
  EXPECT_FALSE(level.Enter());
  EXPECT_FALSE(level.Leave());
  EXPECT_TRUE(level.Leave());
  EXPECT_FALSE(level.Leave());  // never below 0
  EXPECT_TRUE(level.Enter());

  // A tick enters 2^32 times in 50 days at 1 ms: the level stays up there.
  NestingLevel high(NestingLevel::kMax - 1);
  // The first Enter reaches kMax and the next two stay there. If the value wrapped to 0, a later
  // Enter would count as the first and the outermost work would run again while still nested.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(high.Enter()) << i;
  EXPECT_EQ(high.Value(), NestingLevel::kMax);
  EXPECT_FALSE(high.Leave());
  EXPECT_EQ(high.Value(), NestingLevel::kMax - 1);
}

// Both forms are topmost, so only their order matters. The main form is shown last and stands on
// top, which leaves no window above it to demote; the form beneath keeps its topmost state.
TEST_F(ApplicationTest, NormalizeTopMostsStopsAtTheMainForm) {
  TTop* main = nullptr;
  TTop* below = nullptr;
  app.CreateForm(main);
  app.CreateForm(below);
  below->Show();
  main->Show();  // the main form now stands above the other topmost window
  platform.ClearCalls();
  app.NormalizeTopMosts();
  EXPECT_TRUE(platform.CallsOf({"SetWindowPos"}).empty()) << Describe(platform.calls);
}

}  // namespace
}  // namespace halvo::forms
