// The ring's follower on KDE Plasma under Wayland: a thread with a session-bus connection and a
// Wayland connection of its own, as the X11 follower has its own X connections.
//
// Only KWin knows where the pointer is. The program's KWin script (halvo5-kwin.js) calls
// Pointer(x, y) on the program's bus name at every move; this thread owns that name, so the
// calls come straight to it, and it takes the pointer from KWin's connection alone. It moves
// the ring, a layer-shell surface on the overlay layer with an empty input region, to the
// offset from the pointer that the tick last gave it, and only then answers: nothing wakes the
// main thread while the pointer moves. Calls that queued up while the thread slept are taken
// together and make one move. The desktop's global shortcuts service tells the hot keys
// pressed on the same connection.
//
// The main thread only says what the ring is (its picture, offset and visibility); every
// Wayland request is made here, so that no move made from an older pointer lands after a newer
// one. The surface is made on the output the pointer is on, and made anew when the pointer
// goes to another output. The main thread paints the picture at the scale the surface is shown
// at, which the thread tells when it changes.
#pragma once

#include <QImage>
#include <QPoint>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/desktop.h"
#include "platform/linux/kde/layer_ring.h"
#include "platform/platform.h"

struct DBusConnection;
struct DBusMessage;
struct DBusWatch;

namespace halvo::platform::kde {

// The unique name that owns `name` on `bus` now, or empty; waits for the answer.
std::string BusNameOwner(DBusConnection* bus, const char* name);

class KWinFollower final {
 public:
  // Connects to the session bus and the Wayland display; Missing says what failed.
  KWinFollower();
  ~KWinFollower();
  KWinFollower(const KWinFollower&) = delete;
  KWinFollower& operator=(const KWinFollower&) = delete;

  // What the desktop lacks for the ring, in words for the user; empty when nothing.
  const std::string& Missing() const { return missing_; }

  // What the thread reports, on the thread.
  struct Handlers {
    std::function<void()> pointerKnown;       // the first pointer came
    std::function<void(std::string)> hotKey;  // a global shortcut's action was pressed
    std::function<void()> lost;               // the display or the bus went away
    std::function<void()> scriptLost;         // the script must be loaded again
    std::function<void()> rescaled;           // the picture is to be painted at Scale()
  };
  // Takes the program's bus name and starts the thread; false when another instance has the
  // name.
  bool Start(Handlers handlers);
  // Ends the thread and gives the name back; the ring goes.
  void Stop();

  // The pointer as the script last reported it.
  std::optional<Point> Pointer();
  // Waits for the script's first report; false when none came in time.
  bool WaitForPointer(std::chrono::milliseconds timeout);
  // The ring's picture (premultiplied ARGB, none: nothing shown, painted at its
  // devicePixelRatio), its top left corner at `offset` from the pointer.
  void SetPicture(const QImage& picture, QPoint offset);
  // The device pixels to a logical one where the ring shows now.
  double Scale() const { return scale_; }
  void SetOffset(QPoint offset);
  void SetVisible(bool visible);
  // Whether pointer moves move the ring (else it stays where it was last put).
  void SetFollowing(bool following);
  // Whether to watch the program's script once it is loaded. KWin is asked every kScriptCheck
  // whether the script is still loaded: any client of the session bus may unload it. And a
  // program that was stopped (a debugger's pause, SIGSTOP) for kStopped or more may have left
  // the script waiting for answers to calls that KWin has given up on: it would send nothing
  // more. Either way scriptLost is reported, and the watch stops until it is asked for again.
  void WatchScript(bool watch);
  static constexpr std::chrono::milliseconds kScriptCheck{500};
  static constexpr std::chrono::seconds kStopped{5};

 private:
  struct Wanted {
    QImage picture;
    unsigned pictureSerial = 0;
    QPoint offset;
    bool visible = false;
    bool following = false;
  };

  void Run();
  // How long the poll may wait before the script is to be checked; -1: for ever.
  int ScriptCheckTimeout();
  // After a poll: checks the script when that is due.
  void WatchScriptAfterPoll();
  void CheckScript();
  void TakeScriptCheck(DBusMessage* answer);
  void LoseScript();
  // Answers what came on the bus.
  void TakeCalls();
  void Answer(DBusMessage* message);
  void Reply(DBusMessage* reply) {
    if (reply != nullptr) replies_.emplace_back(reply);
  }
  void SendReplies();
  void TellScale();
  static unsigned AddWatch(DBusWatch* watch, void* data);
  static void RemoveWatch(DBusWatch* watch, void* data);
  void Wake();
  Wanted Snapshot();

  std::string missing_;
  OwnedBus bus_;
  std::unique_ptr<LayerRing> ring_;    // the thread's once it runs
  std::string kwin_;                   // the unique names of KWin's connection
  std::string shortcuts_;              // and of the global shortcuts service's
  std::vector<DBusWatch*> watches_;    // libdbus's on the bus socket
  std::vector<OwnedMessage> replies_;  // to send once the ring has moved
  OwnedFd wakeFd_;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> watchScript_ = false;  // as asked
  std::atomic<double> scale_ = 1.0;
  bool watchingScript_ = false;  // as the thread does
  std::chrono::steady_clock::time_point nextScriptCheck_;
  std::uint32_t scriptCheck_ = 0;  // the serial of the check awaiting its answer, or 0
  std::thread thread_;
  Handlers handlers_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable pointerCame_;
  std::optional<Point> pointer_;
  Wanted wanted_;
};

}  // namespace halvo::platform::kde
