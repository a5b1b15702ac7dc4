// An invisible native window that a component owns to receive its messages (timer ticks, menu
// commands, tray notifications); made with the component and destroyed with it.
#pragma once

#include <string>

#include "platform/platform.h"

namespace halvo::forms {

class THiddenWindow {
 public:
  THiddenWindow(platform::Platform& platform, platform::WindowKind kind, std::string className,
                platform::WindowListener* listener)
      : platform_(platform) {
    platform::WindowParams params;
    params.kind = kind;
    params.className = std::move(className);
    id_ = platform_.CreateNativeWindow(params, listener);
  }
  ~THiddenWindow() { platform_.DestroyWindow(id_); }
  THiddenWindow(const THiddenWindow&) = delete;
  THiddenWindow& operator=(const THiddenWindow&) = delete;

  platform::WindowId Id() const { return id_; }

 private:
  platform::Platform& platform_;
  platform::WindowId id_ = platform::kNoWindow;
};

}  // namespace halvo::forms
