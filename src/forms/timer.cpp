/*
 * Keeps one system timer in step with the interval, the two flags and the handler. Each setter
 * stores its value and calls UpdateTimer, which stops a running timer and starts a new one if the
 * state allows it. Ticks come back through the hidden window to OnTimer.
 */
#include "forms/timer.h"

#include "forms/application.h"
#include "forms/error.h"

namespace halvo::forms {

TTimer::TTimer(TApplication& app, std::string name)
    : TObject(std::move(name)),
      app_(app),
      window_(app.Platform(), platform::WindowKind::kUtility, "THalvoTimer", this) {}

TTimer::~TTimer() {
  // The members still exist here, so the window's id is valid.
  if (running_) app_.Platform().KillTimer(window_.Id(), kTimerId);
}

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  UpdateTimer();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetTracksPointer(bool tracks) {
  if (tracks == tracksPointer_) return;
  tracksPointer_ = tracks;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  auto& platform = app_.Platform();
  if (running_) platform.KillTimer(window_.Id(), kTimerId);
  // Cleared before SetTimer, so that after the throw below the destructor does not kill a timer
  // that never started.
  running_ = false;
  if (!enabled_ || interval_ == 0 || !onTimer_) return;
  const platform::TimerKind kind =
      tracksPointer_ ? platform::TimerKind::kPointerTracking : platform::TimerKind::kPeriodic;
  if (!platform.SetTimer(window_.Id(), kTimerId, interval_, kind)) {
    throw Error("Not enough timers available");
  }
  running_ = true;
}

void TTimer::OnTimer(unsigned) {
  app_.Guard([this] {
    if (onTimer_) onTimer_(this);
  });
}

}  // namespace halvo::forms
