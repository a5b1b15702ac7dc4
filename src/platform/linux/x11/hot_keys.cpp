/*
 * Turns hot keys given as keysym and modifiers into passive key grabs on the root window, and
 * turns key presses back into their ids. ReadMapping fills the tables that the rest depends on:
 * the keysyms per keycode and the modifier bits of Alt and the locks. Grabbing, ungrabbing and
 * matching all derive their masks from these tables, so a grab must be released, or its
 * combinations collected, before the tables are read again.
 */
#include "platform/linux/x11/hot_keys.h"

#include <cstdlib>
#include <set>
#include <utility>

namespace halvo::platform::x11 {
namespace {

constexpr std::uint32_t kNumLock = 0xff7f;
constexpr std::uint32_t kScrollLock = 0xff14;
constexpr std::uint32_t kAltL = 0xffe9;
constexpr std::uint32_t kAltR = 0xffea;

}  // namespace

HotKeys::HotKeys(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
  ReadMapping();
}

void HotKeys::ReadMapping() {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  minKeycode_ = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
      connection_,
      xcb_get_keyboard_mapping(connection_, minKeycode_, static_cast<std::uint8_t>(count)),
      nullptr);
  // Cleared before the reply is looked at, so a failed request leaves no stale keysyms: KeycodesOf
  // then finds nothing and Grab returns false.
  keysyms_.clear();
  keysymsPerKeycode_ = 0;
  if (mapping != nullptr) {
    keysymsPerKeycode_ = mapping->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
    std::free(mapping);
  }
  // Which modifiers Num Lock, Scroll Lock and Alt are on this keyboard.
  numLock_ = scrollLock_ = 0;
  alt_ = XCB_MOD_MASK_1;
  xcb_get_modifier_mapping_reply_t* modifiers =
      xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
  if (modifiers == nullptr) return;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers);
  // These lookups search the keysym table filled above, so the keyboard mapping has to be read
  // before the modifier mapping.
  const std::vector<xcb_keycode_t> num = KeycodesOf(kNumLock);
  const std::vector<xcb_keycode_t> scroll = KeycodesOf(kScrollLock);
  std::vector<xcb_keycode_t> alt = KeycodesOf(kAltL);
  for (xcb_keycode_t code : KeycodesOf(kAltR)) alt.push_back(code);
  bool altFound = false;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < modifiers->keycodes_per_modifier; ++i) {
      // The reply is eight rows, Shift, Lock, Control, then Mod1 to Mod5, each
      // keycodes_per_modifier long and padded with zeros. Row 4 is therefore Mod2, and 1 << 4
      // gives its mask, 0x10.
      const xcb_keycode_t code = codes[modifier * modifiers->keycodes_per_modifier + i];
      if (code == 0) continue;
      for (xcb_keycode_t n : num) {
        if (n == code) numLock_ = static_cast<std::uint16_t>(1 << modifier);
      }
      for (xcb_keycode_t s : scroll) {
        if (s == code) scrollLock_ = static_cast<std::uint16_t>(1 << modifier);
      }
      // The first of Mod1..Mod5 that holds an Alt key.
      for (xcb_keycode_t a : alt) {
        if (a == code && modifier >= 3 && !altFound) {
          alt_ = static_cast<std::uint16_t>(1 << modifier);
          altFound = true;
        }
      }
    }
  }
  std::free(modifiers);
}

std::vector<xcb_keycode_t> HotKeys::KeycodesOf(std::uint32_t keysym) const {
  std::vector<xcb_keycode_t> codes;
  if (keysymsPerKeycode_ == 0) return codes;
  for (std::size_t i = 0; i < keysyms_.size(); ++i) {
    if (keysyms_[i] != keysym) continue;
    // The table is flat, one run of keysyms per keycode: with 7 per keycode and a lowest keycode
    // of 8, index 15 belongs to keycode 10. A keysym repeated within one run gives neighbouring
    // hits, so comparing with the last code is enough to drop duplicates.
    const auto code = static_cast<xcb_keycode_t>(minKeycode_ + i / keysymsPerKeycode_);
    if (codes.empty() || codes.back() != code) codes.push_back(code);
  }
  return codes;
}

std::vector<std::uint16_t> HotKeys::LockStates() const {
  std::vector<std::uint16_t> states = {0};
  for (std::uint16_t lock :
       {static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK), numLock_, scrollLock_}) {
    if (lock == 0) continue;
    const std::size_t count = states.size();
    // Each lock doubles the list. With Caps Lock 0x02 and Num Lock 0x10 it grows from {0} to {0,
    // 0x02} to {0, 0x02, 0x10, 0x12}. The count is taken beforehand because the loop appends to
    // the list it reads.
    for (std::size_t i = 0; i < count; ++i) states.push_back(states[i] | lock);
  }
  return states;
}

std::uint16_t HotKeys::OnKeyboard(std::uint16_t modifiers) const {
  if ((modifiers & XCB_MOD_MASK_1) == 0) return modifiers;
  // With Alt on Mod4, Control+Mod1 (0x0c) becomes 0x44.
  return static_cast<std::uint16_t>((modifiers & ~XCB_MOD_MASK_1) | alt_);
}

bool HotKeys::GrabAll(HotKey& key) {
  key.keycodes = KeycodesOf(key.keysym);
  if (key.keycodes.empty()) return false;
  bool refused = false;
  for (xcb_keycode_t code : key.keycodes) {
    for (std::uint16_t locks : LockStates()) {
      // The checked request waits for the server's answer, so a refusal is known here; a null
      // error means the grab was made.
      xcb_generic_error_t* error = xcb_request_check(
          connection_,
          xcb_grab_key_checked(connection_, 0, root_, OnKeyboard(key.modifiers) | locks, code,
                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      refused = refused || error != nullptr;
      std::free(error);
    }
  }
  // One refusal undoes the combinations that did succeed, so a key is not left working under some
  // lock states only.
  if (refused) UngrabAll(key);
  return !refused;
}

void HotKeys::UngrabAll(const HotKey& key) {
  for (xcb_keycode_t code : key.keycodes) {
    for (std::uint16_t locks : LockStates()) {
      xcb_ungrab_key(connection_, code, root_, OnKeyboard(key.modifiers) | locks);
    }
  }
  xcb_flush(connection_);
}

bool HotKeys::Grab(int id, std::uint16_t modifiers, std::uint32_t keysym) {
  // An id holds one hot key at most, and its old grabs go first; if the new grab fails, the id is
  // left with none.
  Ungrab(id);
  HotKey key{modifiers, keysym, {}};
  if (!GrabAll(key)) return false;
  keys_[id] = key;
  return true;
}

void HotKeys::Ungrab(int id) {
  auto it = keys_.find(id);
  if (it == keys_.end()) return;
  UngrabAll(it->second);
  keys_.erase(it);
}

int HotKeys::Match(const xcb_key_press_event_t& event) const {
  const std::uint16_t locks = XCB_MOD_MASK_LOCK | numLock_ | scrollLock_;
  // The lock bits go, and 0xff drops the pointer button bits above the eight modifiers: Control
  // with Num Lock on Mod2, 0x14, compares as 0x04.
  const std::uint16_t state = event.state & static_cast<std::uint16_t>(~locks) & 0xff;
  for (const auto& [id, key] : keys_) {
    if (OnKeyboard(key.modifiers) != state) continue;
    for (xcb_keycode_t code : key.keycodes) {
      if (code == event.detail) return id;
    }
  }
  return 0;
}

// NOTE: the new grabs are made before the old ones that no longer hold go, so that no press
// falls between them: a keyboard's first key from a new device (an XTest client, a second
// keyboard) brings a mapping notice just before its next keys.
void HotKeys::Remap() {
  std::set<std::pair<xcb_keycode_t, std::uint16_t>> before;
  // Collected under the old tables, since Collect works out its masks from the current lock and
  // Alt bits.
  for (const auto& [id, key] : keys_) Collect(key, before);
  ReadMapping();
  std::set<std::pair<xcb_keycode_t, std::uint16_t>> after;
  for (auto& [id, key] : keys_) {
    if (GrabAll(key)) Collect(key, after);
  }
  for (const auto& [code, modifiers] : before) {
    // Combinations present in both sets are kept: grabbing again what this connection already
    // holds is no error, and ungrabbing it here would lose the new grab.
    if (!after.contains({code, modifiers})) xcb_ungrab_key(connection_, code, root_, modifiers);
  }
  xcb_flush(connection_);
}

void HotKeys::Collect(const HotKey& key,
                      std::set<std::pair<xcb_keycode_t, std::uint16_t>>& grabs) const {
  for (xcb_keycode_t code : key.keycodes) {
    for (std::uint16_t locks : LockStates())
      grabs.insert({code, OnKeyboard(key.modifiers) | locks});
  }
}

}  // namespace halvo::platform::x11
