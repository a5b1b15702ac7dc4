// X11: the ring is an X window of our own, the follower thread keeps it at the pointer, and
// the hot keys are grabbed on the root window.
#include "platform/linux/desktop.h"
#include "platform/linux/x11/connection.h"
#include "platform/linux/x11/overlay.h"

namespace halvo::platform::x11 {
namespace {

class X11Desktop final : public Desktop {
 public:
  X11Desktop(Connection& x11, Handlers handlers) : x11_(x11) {
    x11_.OnHotKey(std::move(handlers.hotKey));
  }

  // The display's selection is all it takes.
  bool ClaimInstance() override { return true; }
  void ReleaseInstance() override {}

  std::unique_ptr<RingWindow> CreateRing(const WindowParams& params,
                                         WindowListener* listener) override {
    return std::make_unique<OverlayWindow>(x11_, params, listener);
  }

  bool GrabHotKey(int id, std::uint16_t mask, std::uint32_t keysym) override {
    return x11_.Keys().Grab(id, mask, keysym);
  }
  void ReleaseHotKey(int id) override { x11_.Keys().Ungrab(id); }

  void StartFollowing(std::function<void()> onCovered, std::function<void()> onDisturbed) override {
    if (!x11_.HasRawMotion()) {
      Warn("the X server has no XInput 2: the pointer is polled 100 times a second instead");
    }
    x11_.StartFollowing(std::move(onCovered), std::move(onDisturbed));
  }
  void StopFollowing() override { x11_.StopFollowing(); }
  std::optional<Point> Pointer() override { return x11_.Pointer(); }

 private:
  Connection& x11_;
};

}  // namespace

std::unique_ptr<Desktop> MakeDesktop(Connection& x11, Desktop::Handlers handlers) {
  return std::make_unique<X11Desktop>(x11, std::move(handlers));
}

}  // namespace halvo::platform::x11
