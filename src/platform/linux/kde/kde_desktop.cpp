// KDE Plasma under Wayland: KWin tells the program's script where the pointer is, the follower
// thread keeps the ring (a layer-shell surface of our own) there, and the hot keys are the
// desktop's global shortcuts. The tray is the StatusNotifierItem that Plasma shows, as on X11.
#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/linux/kde/global_shortcuts.h"
#include "platform/linux/kde/kde_ring.h"
#include "platform/linux/kde/kwin_follower.h"
#include "platform/linux/kde/kwin_script.h"
#include "platform/linux/linux_desktop.h"

namespace halvo::platform::x11 {
namespace {

// How long a script just loaded may take to tell where the pointer is.
constexpr std::chrono::seconds kFirstReport{5};

std::optional<std::string> ScriptPath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return FindKWinScript(program.parent_path().string());
}

class KdeDesktop final : public Desktop {
 public:
  explicit KdeDesktop(Handlers handlers) : handlers_(std::move(handlers)) {}

  // The program's bus name is the follower's: KWin's script calls it.
  bool ClaimInstance() override {
    const bool started = follower_.Start({
        .pointerKnown = [this] { Post([this] { handlers_.placeRing(); }); },
        .hotKey =
            [this](std::string action) {
              Post([this, action] {
                if (const std::optional<int> id = shortcuts_.IdOf(action)) handlers_.hotKey(*id);
              });
            },
        .lost = [] { Post(&KdeDesktop::LostDisplay); },
    });
    if (!started) return false;
    LoadScript();
    return true;
  }
  void ReleaseInstance() override {
    script_.reset();
    follower_.Stop();
  }

  std::unique_ptr<RingWindow> CreateRing(const WindowParams& params,
                                         WindowListener* listener) override {
    return std::make_unique<LayerRingWindow>(follower_, seen_, params, listener);
  }

  bool GrabHotKey(int id, std::uint16_t mask, std::uint32_t keysym) override {
    return shortcuts_.Register(id, mask, keysym);
  }
  void ReleaseHotKey(int id) override { shortcuts_.Release(id); }

  void StartFollowing(std::function<void()>, std::function<void()>) override {
    follower_.SetFollowing(true);
  }
  void StopFollowing() override { follower_.SetFollowing(false); }
  std::optional<Point> Pointer() override {
    seen_ = follower_.Pointer();
    return seen_;
  }

 private:
  template <typename F>
  static void Post(F&& function) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(function),
                              Qt::QueuedConnection);
  }

  static void LostDisplay() {
    std::fprintf(stderr, "halvo5: the connection to the Wayland display or the bus was lost\n");
    std::exit(1);
  }

  // Without its script the ring cannot follow: the program says why and ends.
  void LoadScript() {
    script_ = std::make_unique<KWinScript>(ScriptPath().value_or(kKWinScriptFile));
    std::optional<std::string> error = script_->Load();
    if (!error && !follower_.WaitForPointer(kFirstReport)) {
      error =
          "KWin loaded the script of Halvo 5 but it has not told where the pointer is, so "
          "the ring cannot follow it. KWin's log (journalctl --user -b, or the session's "
          "log) says why.";
    }
    if (!error) return;
    ReleaseInstance();
    TellWhatIsMissing(*error);
    std::exit(1);
  }

  Handlers handlers_;
  KWinFollower follower_;
  GlobalShortcuts shortcuts_;
  std::unique_ptr<KWinScript> script_;
  std::optional<Point> seen_;
};

}  // namespace

// Everything the ring needs is checked before the program takes the session: the display's
// layer shell, the session bus and the script.
bool KdeDesktopReady() {
  if (!ScriptPath()) {
    TellWhatIsMissing(std::string("Halvo 5 cannot find its KWin script ") + kKWinScriptFile +
                      ", which it needs to follow the pointer under Wayland. It belongs beside "
                      "the program or in share/halvo5 beside its bin folder; install the halvo5 "
                      "package again.");
    return false;
  }
  const std::string missing = KWinFollower().Missing();
  if (!missing.empty()) TellWhatIsMissing(missing);
  return missing.empty();
}

std::unique_ptr<Desktop> MakeKdeDesktop(Desktop::Handlers handlers) {
  return std::make_unique<KdeDesktop>(std::move(handlers));
}

}  // namespace halvo::platform::x11
