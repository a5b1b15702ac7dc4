#include "platform/linux/posix/launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <cstring>

extern char** environ;

namespace halvo::platform::posix {
namespace {

// Tells `onFailure` once the current event has been handled, never from inside a launch.
void Later(const Launcher::OnFailure& onFailure, std::string why) {
  QMetaObject::invokeMethod(
      qApp, [onFailure, why = std::move(why)] { onFailure(why); }, Qt::QueuedConnection);
}

std::string EndedHow(const std::string& name, int status) {
  if (WIFEXITED(status)) return name + " ended with status " + std::to_string(WEXITSTATUS(status));
  return name + " was ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

Launcher::~Launcher() {
  // The helpers still running go on without us.
  for (auto& [pid, running] : running_) {
    running.ended.reset();
    close(running.pidfd);
  }
}

void Launcher::Start(const std::vector<std::string>& argv, OnFailure onFailure) {
  const std::string& name = argv.front();
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session, so that a terminal's Ctrl+C for us does not reach the browser; no
  // signal blocked that we might block.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, name.c_str(), nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    Later(onFailure, error == ENOENT ? name + " is not installed"
                                     : name + " could not be started: " + std::strerror(error));
    return;
  }
  // NOTE: a process's file descriptor tells the event loop of its end without a SIGCHLD
  // handler, which Qt's own process handling would share.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;  // a kernel before 5.3: started, but not watched
  Running& running = running_[pid];
  running.pidfd = pidfd;
  running.ended = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
  QObject::connect(running.ended.get(), &QSocketNotifier::activated, qApp,
                   [this, pid, name, onFailure] { Reap(pid, name, onFailure); });
}

void Launcher::Reap(int pid, const std::string& name, const OnFailure& onFailure) {
  auto it = running_.find(pid);
  if (it == running_.end()) return;
  int status = 0;
  const bool reaped = waitpid(pid, &status, WNOHANG) == pid;
  it->second.ended->setEnabled(false);
  it->second.ended.release()->deleteLater();  // its own signal is being delivered
  close(it->second.pidfd);
  running_.erase(it);
  if (reaped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    Later(onFailure, EndedHow(name, status));
  }
}

}  // namespace halvo::platform::posix
