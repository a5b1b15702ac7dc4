// Starting a desktop helper such as xdg-open, as a launcher does: in a session of its own,
// never waited on and never ended by us, so that a browser it starts outlives the program.
// Its end is watched all the same, so that a helper that is missing or fails is told.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace halvo::platform::posix {

class Launcher {
 public:
  // Why a helper failed, in words for the user: "xdg-open is not installed", "xdg-open ended
  // with status 3".
  using OnFailure = std::function<void(const std::string& why)>;

  Launcher() = default;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  ~Launcher();

  // Starts argv[0] (found on PATH) with its arguments. `onFailure` comes later, from the event
  // loop, when it could not be started or ended with anything but success.
  void Start(const std::vector<std::string>& argv, OnFailure onFailure);

 private:
  struct Running {
    int pidfd = -1;
    std::unique_ptr<QSocketNotifier> ended;
  };
  void Reap(int pid, const std::string& name, const OnFailure& onFailure);

  std::map<int, Running> running_;  // by process id
};

}  // namespace halvo::platform::posix
