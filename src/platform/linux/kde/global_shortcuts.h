// The hot keys as the desktop's global shortcuts (KGlobalAccel, over the session bus): they are
// listed in Plasma's shortcut settings under "Halvo 5", where the user may give them other
// keys, and they work whichever window has the keyboard. A press comes as a signal that the
// follower hears (kwin_follower.h) with the action's name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace halvo::platform::kde {

class GlobalShortcuts final {
 public:
  GlobalShortcuts();
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // A key as X names it (modifier mask and Latin keysym), by default; false where the service
  // is missing or another program has the key.
  bool Register(int id, std::uint16_t mask, std::uint32_t keysym);
  void Release(int id);
  // The id whose action is `action`, if it is one of ours.
  std::optional<int> IdOf(const std::string& action) const;

 private:
  std::map<int, std::string> actions_;  // id, action name
};

}  // namespace halvo::platform::kde
