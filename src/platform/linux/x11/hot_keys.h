// Global hot keys on X11: a key combination grabbed on the root window on our own connection,
// once for every state of the lock modifiers (Caps Lock, Num Lock, Scroll Lock) so that it
// works whatever lock is on; the keys found from their keysyms, and Alt found, as toolkits find
// it, on whichever modifier holds the Alt keys (Mod1 on most keyboards, not on all). Both are
// read again, and the keys grabbed again, when the keyboard or modifier mapping changes. A
// combination another client holds (BadAccess) is refused.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace halvo::platform::x11 {

class HotKeys {
 public:
  HotKeys(xcb_connection_t* connection, xcb_window_t root);

  // Grabs `keysym` with the modifiers (X masks, Mod1 standing for Alt wherever it is); false,
  // with nothing grabbed, when another client holds the combination or the keyboard has no
  // such key.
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
  // The X modifiers a hot key's are on this keyboard: Mod1 is where Alt is.
  std::uint16_t OnKeyboard(std::uint16_t modifiers) const;
  bool GrabAll(HotKey& key);
  // The combinations a key is grabbed with on this keyboard.
  void Collect(const HotKey& key, std::set<std::pair<xcb_keycode_t, std::uint16_t>>& grabs) const;
  void UngrabAll(const HotKey& key);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_keycode_t minKeycode_ = 8;
  int keysymsPerKeycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  std::uint16_t numLock_ = 0;
  std::uint16_t scrollLock_ = 0;
  std::uint16_t alt_ = XCB_MOD_MASK_1;
  std::map<int, HotKey> keys_;
};

}  // namespace halvo::platform::x11
