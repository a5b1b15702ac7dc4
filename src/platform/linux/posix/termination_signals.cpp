/*
 * Turns termination signals into an ordinary callback. The constructor makes a socket pair,
 * installs the handler and watches the reading end; the notifier later drains the bytes and passes
 * their number on.
 */
#include "platform/linux/posix/termination_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace halvo::platform::posix {
namespace {

int signalPipe[2] = {-1, -1};

// NOTE: never blocks: a burst of signals fills the pipe, and one byte waiting is enough.
void OnTermination(int) {
  // The signal may land between a failed call and that code's look at errno, so write must not
  // change it.
  const int saved = errno;
  const char byte = 1;
  (void)!write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(long count)> onSignals)
    : onSignals_(std::move(onSignals)) {
  // Without the pair no handler is installed, so the signals keep their earlier action.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char bytes[64];
    long count = 0;
    for (ssize_t n; (n = read(signalPipe[0], bytes, sizeof bytes)) > 0;) count += n;
    if (count > 0) onSignals_(count);
  });
}

}  // namespace halvo::platform::posix
