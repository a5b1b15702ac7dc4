// A Wine world for one end-to-end test on its own X display: its own Wine prefix (copied from
// a template), the Windows programs it starts, and the helper wintool.exe to look inside.
//
// At teardown every process is ended and the prefix's wineserver is killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "x_session.h"

namespace halvo::e2e {

struct ToolResult {
  int exitCode = -1;
  std::string output;
};

class WineSession : public XSession {
 public:
  // With `user`, every process of the session runs as that (unprivileged) account, in a
  // prefix and a home folder it owns.
  explicit WineSession(const std::string& user = "");
  ~WineSession() override;

  const std::string& Prefix() const { return prefix_; }

  // Starts halvo5.exe (by default the built one); returns its process id.
  pid_t StartProgram(const std::string& exe = HALVO5_EXE);
  // Starts halvo5.exe into `program` and waits for its ring.
  std::optional<Window> StartProgramAndFindRing(pid_t& program,
                                                const std::string& exe = HALVO5_EXE);
  // Starts halvo5.exe with Wine's debug channels (WINEDEBUG) written to `logPath`.
  pid_t StartTracedProgram(const std::string& channels, const std::string& logPath);
  // Runs a Wine command line (reg, ...) in the prefix and waits for it; its exit code.
  int Wine(const std::vector<std::string>& args);
  // Ends the prefix's wineserver and every Windows process in it.
  void KillWineServer();
  // The settings file under the prefix's local application-data folder.
  std::string LocalSettingsPath() const;
  // Gives a file or folder to the session's user.
  void GiveToUser(const std::string& path) const;
  // Waits until the tool's message box with this caption is up; its text.
  std::optional<std::string> WaitMessageBox(const std::string& caption,
                                            std::chrono::milliseconds timeout = 20s);
  // Runs the Windows helper wintool.exe with arguments and returns what it printed.
  ToolResult Tool(const std::vector<std::string>& args);

 private:
  pid_t SpawnWine(const std::vector<std::string>& command, int stdoutFd = -1, int stderrFd = -1,
                  const std::string& wineDebug = "-all");

  std::string prefix_;
  std::string user_;  // empty: this process's own
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace halvo::e2e
