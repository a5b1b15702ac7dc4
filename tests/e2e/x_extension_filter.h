// A go-between X display for the programs under test that tells them some extensions are not
// there. Xvfb cannot be started without XInputExtension or SHAPE, yet a program must still
// work on a server that lacks them: through the filter, its QueryExtension for a hidden name
// is answered "not present", and it takes its fallback against the real server.
//
// It listens on a display number of its own and passes every byte on unchanged but for those
// replies. Each connection is served by two threads, one for each direction.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace halvo::e2e {

class ExtensionFilter {
 public:
  ExtensionFilter(int serverDisplay, std::vector<std::string> hidden);
  ~ExtensionFilter();
  ExtensionFilter(const ExtensionFilter&) = delete;
  ExtensionFilter& operator=(const ExtensionFilter&) = delete;

  // The display number the programs under test are given.
  int DisplayNumber() const { return display_; }

 private:
  void Accept();

  int serverDisplay_;
  std::shared_ptr<const std::vector<std::string>> hidden_;
  int display_ = -1;
  int listener_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
};

}  // namespace halvo::e2e
