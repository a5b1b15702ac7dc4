// TTimer: a window timer with a hidden window of its own; each tick runs OnTimer.
#pragma once

#include "forms/hidden_window.h"
#include "forms/object.h"
#include "platform/platform.h"

namespace halvo::forms {

class TApplication;

class TTimer : public TObject, private platform::WindowListener {
 public:
  TTimer(TApplication& app, std::string name);
  ~TTimer() override;

  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // A timer that exists to follow the pointer and the stacking of windows: where the system
  // reports their changes it fires on them instead of by the clock.
  void SetTracksPointer(bool tracks);
  // Assigning the handler starts the system timer when the timer is enabled. Raises Error
  // "Not enough timers available" when the system refuses the timer.
  void SetOnTimer(TNotifyEvent handler);

 private:
  static constexpr unsigned kTimerId = 1;

  void UpdateTimer();

  void OnTimer(unsigned id) override;

  TApplication& app_;
  THiddenWindow window_;
  unsigned interval_ = 1000;
  bool enabled_ = true;
  bool tracksPointer_ = false;
  bool running_ = false;
  TNotifyEvent onTimer_;
};

}  // namespace halvo::forms
