// The Linux program's global hot keys: Ctrl+Alt+S hides the ring and shows it again around the
// pointer, whatever lock is on and whichever modifier Alt is on; Ctrl+Alt+A opens the settings;
// a combination another client holds is left to it and the other one still works.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
// clang-format on

#include "linux_program.h"
#include "ring_probe.h"

namespace halvo::e2e {
namespace {

struct LinuxHotKeyTest : LinuxProgramSession {
  void SetUpRing() {
    size = Start();
    ASSERT_GT(size, 0) << session.StandardError();
  }
  bool RingShown() { return session.Viewable(ring); }
  bool WaitShown(bool shown) { return session.WaitViewable(ring, shown); }
  void Lock(unsigned mask, bool on) {
    XkbLockModifiers(session.Display(), XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(session.Display(), False);
  }

  int size = 0;
};

TEST_F(LinuxHotKeyTest, CtrlAltSHidesTheRingAndShowsItAroundThePointerWhateverLockIsOn) {
  SetUpRing();
  const struct {
    const char* name;
    unsigned locks;
  } states[] = {{"no lock", 0},
                {"Caps Lock", LockMask},
                {"Num Lock", Mod2Mask},
                {"both", LockMask | Mod2Mask}};
  int x = 300;
  for (const auto& state : states) {
    Lock(LockMask | Mod2Mask, false);
    Lock(state.locks, true);
    session.PressKeys({"Control_L", "Alt_L", "s"});
    EXPECT_TRUE(WaitShown(false)) << state.name;
    session.MovePointer(x, 400);
    session.PressKeys({"Control_L", "Alt_L", "s"});
    EXPECT_TRUE(WaitShown(true)) << state.name;
    const Geometry g =
        session.WaitGeometry(ring, [&](const Geometry& at) { return at.x == x - size / 2; });
    EXPECT_EQ(g.x, x - size / 2) << state.name << ": not shown around the pointer";
    EXPECT_EQ(g.y, 400 - size / 2) << state.name;
    x += 200;
  }
}

// Moves every Alt key of the keyboard to `modifier` alone (as `xmodmap` does), while the
// program runs; false when the server would not.
bool MoveAltTo(::Display* d, int modifier) {
  XModifierKeymap* map = XGetModifierMapping(d);
  const KeyCode alts[] = {XKeysymToKeycode(d, XStringToKeysym("Alt_L")),
                          XKeysymToKeycode(d, XStringToKeysym("Alt_R"))};
  for (KeyCode alt : alts) {
    if (alt == 0) continue;
    for (int from = Mod1MapIndex; from <= Mod5MapIndex; ++from) {
      map = XDeleteModifiermapEntry(map, alt, from);
    }
    map = XInsertModifiermapEntry(map, alt, modifier);
  }
  const bool done = XSetModifierMapping(d, map) == MappingSuccess;
  XFreeModifiermap(map);
  XSync(d, False);
  return done;
}

TEST_F(LinuxHotKeyTest, TheHotKeysFollowAltToAnotherModifier) {
  SetUpRing();
  for (const int modifier : {Mod4MapIndex, Mod3MapIndex}) {
    SCOPED_TRACE("Alt on Mod" + std::to_string(modifier - Mod1MapIndex + 1));
    ASSERT_TRUE(MoveAltTo(session.Display(), modifier));
    SleepFor(300ms);  // the program hears of the new map
    session.PressKeys({"Control_L", "Alt_L", "s"});
    EXPECT_TRUE(WaitShown(false)) << "Ctrl+Alt+S did not hide the ring";
    session.PressKeys({"Control_L", "Alt_R", "s"});
    EXPECT_TRUE(WaitShown(true)) << "Ctrl+Alt+S (the right Alt) did not show the ring";
  }
  session.PressKeys({"Control_L", "Alt_L", "a"});
  EXPECT_TRUE(session.WaitNamed("Halvo 5 Settings")) << "Ctrl+Alt+A opened no settings";
}

TEST_F(LinuxHotKeyTest, CtrlAltAOpensTheSettings) {
  SetUpRing();
  session.PressKeys({"Control_L", "Alt_L", "a"});
  EXPECT_TRUE(session.WaitNamed("Halvo 5 Settings")) << session.StandardError();
}

TEST_F(LinuxHotKeyTest, ACombinationAnotherClientHoldsIsLeftToIt) {
  // The test holds Ctrl+Alt+S before the program starts.
  ::Display* d = session.Display();
  const KeyCode s = XKeysymToKeycode(d, XStringToKeysym("s"));
  XGrabKey(d, s, ControlMask | Mod1Mask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  SetUpRing();
  session.PressKeys({"Control_L", "Alt_L", "s"});
  SleepFor(300ms);
  EXPECT_TRUE(RingShown()) << "the program took a combination it could not have";
  EXPECT_TRUE(session.Running(program));
  XEvent event;
  bool received = false;
  while (XCheckTypedEvent(d, KeyPress, &event)) received = true;
  EXPECT_TRUE(received) << "the holder did not get its key";
  session.PressKeys({"Control_L", "Alt_L", "a"});
  EXPECT_TRUE(session.WaitNamed("Halvo 5 Settings")) << "Ctrl+Alt+A went with Ctrl+Alt+S";
}

}  // namespace
}  // namespace halvo::e2e
