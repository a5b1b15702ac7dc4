#include "platform/linux/qt/session_endings.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <cstdlib>

namespace halvo::platform::qt {
namespace {

// The endings whose settings are stored if the process is ended under them.
SessionEndings* storeAtExit = nullptr;

void StoreAtExit() {
  if (storeAtExit != nullptr) storeAtExit->StoreBeforeExit();
}

// The session manager's last word (Die) comes to the application as a quit event.
class QuitFilter : public QObject {
 public:
  explicit QuitFilter(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Quit) return false;
    onQuit_();
    return true;
  }

 private:
  std::function<void()> onQuit_;
};

}  // namespace

SessionEndings::SessionEndings(std::function<WindowListener*()> application,
                               std::function<void()> quit)
    : application_(std::move(application)),
      quit_(std::move(quit)),
      signals_([this](long count) { OnSignals(count); }) {
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &context_, [this](QSessionManager&) {
    if (WindowListener* app = application_()) app->OnSaveSession();
  });
  quitFilter_ = std::make_unique<QuitFilter>([this] {
    if (WindowListener* app = application_()) app->OnEndSession(true);
  });
  qApp->installEventFilter(quitFilter_.get());
  storeAtExit = this;
  static const bool registered = std::atexit(StoreAtExit) == 0;
  (void)registered;
}

SessionEndings::~SessionEndings() {
  storeAtExit = nullptr;
  qApp->removeEventFilter(quitFilter_.get());
}

// SIGTERM, SIGINT and SIGHUP (the terminal closed) ask the program to close, as a close request
// to its window does. A close that could not store keeps the program running with its box up;
// the next signal ends it all the same, as the end of a session does: it stores if it can,
// quietly, and closes every box, so that `kill` and session managers can always end it. Signals
// that came together count as that second one.
void SessionEndings::OnSignals(long count) {
  WindowListener* app = application_();
  if (app == nullptr) return;
  const bool first = signalled_ == 0;
  signalled_ += count;
  if (first && count == 1) {
    app->OnCloseRequest();
  } else {
    app->OnEndSession(true);
    quit_();
  }
}

void SessionEndings::StoreBeforeExit() {
  storeAtExit = nullptr;
  if (WindowListener* app = application_()) app->OnSaveSession();
}

}  // namespace halvo::platform::qt
