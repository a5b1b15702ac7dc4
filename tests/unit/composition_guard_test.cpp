// The desktop-composition guard and the run-time binding of its two entries.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "forms/application.h"
#include "ring/dwm_api.h"
#include "ring/ring_form.h"

namespace halvo {
namespace {

using fake::Call;
using fake::Describe;
using fake::Matches;

// The fake keys its files by this path. An entry with empty content is enough to count as present,
// so only existence matters to the guard.
constexpr char kMarker[] = "C:\\windows\\system32\\ndfetw.dll";
constexpr char kWarning[] =
    "Halvo 5 is incompatible with Windows Vista Aero, and this has been disabled until Halvo 5 "
    "is closed";

// The fields from marker to switchResult set up the fake platform before the form is made;
// queried, switched and warned are the outcomes expected afterwards.
struct GuardCase {
  const char* name;
  bool marker;
  bool markerIsFolder;
  bool libraryPresent;
  bool queryEntryPresent;
  // Composition is switched off only on exactly 0. Both -1 and 1 end the guard after the query, so
  // a test for "not negative" would be too wide: it would let the QueryNotOk row through.
  long queryResult;
  bool compositionOn;
  // Does not influence the warning: with -1 the switch is refused, yet the box is still expected.
  long switchResult;
  bool queried;
  bool switched;
  bool warned;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GuardCase. Failures then show the row's name instead of raw bytes.
void PrintTo(const GuardCase& c, std::ostream* out) {
  *out << c.name;
}

class CompositionGuardTest : public testing::TestWithParam<GuardCase> {};

TEST_P(CompositionGuardTest, QueriesSwitchesAndWarnsOnlyWhenTheMarkerAndCompositionAreThere) {
  const GuardCase& c = GetParam();
  fake::FakePlatform platform;
  if (c.marker) platform.files[kMarker] = "";
  if (c.markerIsFolder) platform.folders.insert(kMarker);
  if (!c.libraryPresent) platform.libraries.clear();
  // Indexing inserts a missing key, so a row with both libraryPresent and queryEntryPresent false
  // would bring the library back, without entries. Keep the two in separate rows.
  if (!c.queryEntryPresent) platform.libraries["DWMAPI.dll"].erase("DwmIsCompositionEnabled");
  platform.compositionQueryResult = c.queryResult;
  platform.compositionOn = c.compositionOn;
  platform.compositionSwitchResult = c.switchResult;
  forms::TApplication app(platform);
  // Creating the ring form runs the guard, so the whole platform setup has to stand above this
  // line and the call log is complete below it.
  app.CreateForm(Form1);

  EXPECT_EQ(!platform.CallsOf({"DwmIsCompositionEnabled"}).empty(), c.queried);
  EXPECT_EQ(!platform.CallsOf({"DwmEnableComposition"}).empty(), c.switched);
  std::vector<Call> expectedBox;
  if (c.warned) expectedBox.push_back({"MessageBox", {"none", kWarning, "", "0x0030"}});
  // With an empty expectedBox this also proves that no box of any kind appeared.
  EXPECT_TRUE(Matches(platform.CallsOf({"MessageBox"}), expectedBox)) << Describe(platform.calls);
  if (c.switched) {
    EXPECT_TRUE(Matches(platform.CallsOf({"DwmEnableComposition"}),
                        {{"DwmEnableComposition", {"DwmEnableComposition", "0"}}}));
  }
  // Without a marker file the guard must stop before it even loads the library.
  if (!c.marker || c.markerIsFolder) {
    EXPECT_TRUE(platform.CallsOf({"LoadLibrary"}).empty());
  }
  if (c.marker && (!c.libraryPresent || !c.queryEntryPresent)) {
    EXPECT_EQ(platform.lastError, platform::kErrorNotSupported);
  }
  // The warning comes first: the hot keys are registered after it is dismissed.
  const auto order = platform.CallsOf({"MessageBox", "RegisterHotKey"});
  // Two hot keys are registered in every row, so a warned row has 2 + 1 = 3 calls in this log.
  ASSERT_EQ(order.size(), c.warned ? 3u : 2u);
  EXPECT_EQ(order.front().op, c.warned ? "MessageBox" : "RegisterHotKey");
  // Form1 is a global and outlives the local platform and application, so it is cleared for the
  // next row.
  Form1 = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompositionGuardTest,
    testing::Values(
        //        name                  marker folder lib   entry  query on     switch  q      s w
        GuardCase{"MarkerAbsent", false, false, true, true, 0, true, 0, false, false, false},
        GuardCase{"CompositionOff", true, false, true, true, 0, false, 0, true, false, false},
        GuardCase{"CompositionOn", true, false, true, true, 0, true, 0, true, true, true},
        GuardCase{"SwitchRefused", true, false, true, true, 0, true, -1, true, true, true},
        GuardCase{"LibraryMissing", true, false, false, true, 0, true, 0, false, false, false},
        GuardCase{"EntryMissing", true, false, true, false, 0, true, 0, false, false, false},
        GuardCase{"QueryFails", true, false, true, true, -1, true, 0, true, false, false},
        GuardCase{"QueryNotOk", true, false, true, true, 1, true, 0, true, false, false},
        // The name is taken in `files` too: the folder wins, as on a real system.
        GuardCase{"MarkerIsAFolder", true, true, true, true, 0, true, 0, false, false, false}),
    [](const testing::TestParamInfo<GuardCase>& param) { return param.param.name; });

TEST(DwmApiTest, LoadsTheLibraryOnceAndRetriesAMissingEntryAtTheNextCall) {
  fake::FakePlatform platform;
  platform.libraries["DWMAPI.dll"] = {};
  DwmApi dwm(platform);
  bool enabled = true;
  // The library loads but offers no entry yet, so the call reports kSFalse and sets the last
  // error.
  EXPECT_EQ(dwm.IsCompositionEnabled(enabled), platform::kSFalse);
  EXPECT_EQ(platform.lastError, platform::kErrorNotSupported);

  platform.libraries["DWMAPI.dll"] = {"DwmIsCompositionEnabled"};
  platform.compositionOn = true;
  EXPECT_EQ(dwm.IsCompositionEnabled(enabled), platform::kSOk);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(dwm.IsCompositionEnabled(enabled), platform::kSOk);
  // One load serves all three calls, since the library is kept even when an entry is missing. The
  // first search fails and the second succeeds; the third call reuses the found entry, hence two
  // searches and two real calls.
  EXPECT_TRUE(Matches(platform.CallsOf({"LoadLibrary", "FindEntry", "DwmIsCompositionEnabled"}),
                      {{"LoadLibrary", {"DWMAPI.dll"}},
                       {"FindEntry", {"DwmIsCompositionEnabled"}},
                       {"FindEntry", {"DwmIsCompositionEnabled"}},
                       {"DwmIsCompositionEnabled", {"DwmIsCompositionEnabled"}},
                       {"DwmIsCompositionEnabled", {"DwmIsCompositionEnabled"}}}))
      << Describe(platform.calls);
}

TEST(DwmApiTest, AMissingLibraryIsTriedAgainAndNothingIsCalled) {
  fake::FakePlatform platform;
  platform.libraries.clear();
  DwmApi dwm(platform);
  EXPECT_EQ(dwm.EnableComposition(kDwmDisableComposition), platform::kSFalse);
  EXPECT_EQ(dwm.EnableComposition(kDwmDisableComposition), platform::kSFalse);
  // A failed load is not remembered: two calls make two attempts, unlike a loaded library, which
  // is kept.
  EXPECT_EQ(platform.CallsOf({"LoadLibrary"}).size(), 2u);
  EXPECT_TRUE(platform.CallsOf({"DwmEnableComposition"}).empty());
}

}  // namespace
}  // namespace halvo
