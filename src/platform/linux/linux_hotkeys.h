// Global hot keys on X11: a key combination grabbed on the root window on our own connection,
// once for every state of the lock modifiers (Caps Lock, Num Lock, Scroll Lock) so that it
// works whatever lock is on; the keys found from their keysyms, and grabbed again when the
// keyboard mapping changes. A combination another client holds (BadAccess) is refused.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace halvo::platform::x11 {

class HotKeys {
 public:
  HotKeys(xcb_connection_t* connection, xcb_window_t root);

  // Grabs `keysym` with the modifiers (X masks); false, with nothing grabbed, when another
  // client holds the combination or the keyboard has no such key.
  bool Grab(int id, std::uint16_t modifiers, std::uint32_t keysym);
  void Ungrab(int id);
  // A key press on the root window: the id of the hot key it is, or 0.
  int Match(const xcb_key_press_event_t& event) const;
  // The keyboard mapping changed: find the keys again and grab them again.
  void Remap();

 private:
  struct HotKey {
    std::uint16_t modifiers;
    std::uint32_t keysym;
    std::vector<xcb_keycode_t> keycodes;  // grabbed
  };
  void ReadMapping();
  std::vector<xcb_keycode_t> KeycodesOf(std::uint32_t keysym) const;
  // Every combination of the lock modifiers the keyboard has.
  std::vector<std::uint16_t> LockStates() const;
  bool GrabAll(HotKey& key);
  void UngrabAll(const HotKey& key);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_keycode_t minKeycode_ = 8;
  int keysymsPerKeycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  std::uint16_t numLock_ = 0;
  std::uint16_t scrollLock_ = 0;
  std::map<int, HotKey> keys_;
};

}  // namespace halvo::platform::x11
