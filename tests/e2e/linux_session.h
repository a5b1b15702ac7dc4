// A private desktop for the Linux program: its own X display, home, XDG folders and runtime
// folder, and on request a real window manager (openbox).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "x_session.h"

namespace halvo::e2e {

class LinuxSession : public XSession {
 public:
  explicit LinuxSession(bool windowManager = false);
  ~LinuxSession() override;

  // Starts the Linux halvo5 with the session's folders (and `env`, NAME=VALUE entries, on
  // top); its standard error goes to StandardError().
  pid_t StartProgram(const std::vector<std::string>& env = {});
  // The settings file under the session's configuration home.
  std::string SettingsPath() const { return root_ + "/config/halvo5/halvo5.ini"; }
  std::string StandardError() const;
  // The window manager's list of its clients (_NET_CLIENT_LIST).
  std::vector<Window> ClientList();
  // The parent of a window (the root when no window manager framed it).
  Window ParentOf(Window window);
  // A managed window of our own that asks the window manager to keep it above others.
  Window CreateAboveWindow(int x, int y, int width, int height, unsigned long rgb);

 private:
  std::string root_;
};

}  // namespace halvo::e2e
