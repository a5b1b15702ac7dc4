// Every way the program can be ended keeps the settings: a signal closes it as Exit does; the
// session manager's checkpoint stores them and its end stores them and ends the program; a
// lost display, which ends the process at once, stores them on the way out.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/linux/posix/termination_signals.h"
#include "platform/platform.h"

namespace halvo::platform::qt {

class SessionEndings {
 public:
  // `application` is the application's listener, null before it has a window; `quit` ends the
  // event loop.
  SessionEndings(std::function<WindowListener*()> application, std::function<void()> quit);
  ~SessionEndings();
  SessionEndings(const SessionEndings&) = delete;
  SessionEndings& operator=(const SessionEndings&) = delete;

  // Stores the settings when the process is being ended under the program; once.
  void StoreBeforeExit();

 private:
  void OnSignals(long count);

  std::function<WindowListener*()> application_;
  std::function<void()> quit_;
  long signalled_ = 0;  // termination signals handled
  posix::TerminationSignals signals_;
  std::unique_ptr<QObject> quitFilter_;
  QObject context_;  // owns the connections
};

}  // namespace halvo::platform::qt
