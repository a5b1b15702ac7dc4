// SIGTERM, SIGINT and SIGHUP (the terminal closed), heard in the event loop: the handler only
// writes a byte to a pipe that the loop watches.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace halvo::platform::posix {

class TerminationSignals {
 public:
  // `onSignals` hears how many signals came since it was last called (at least one).
  explicit TerminationSignals(std::function<void(long count)> onSignals);

 private:
  std::function<void(long)> onSignals_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace halvo::platform::posix
