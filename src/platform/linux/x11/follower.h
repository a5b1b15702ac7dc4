// The pointer's follower: a thread and two X connections of its own that keep the ring where
// the program's tick last put it relative to the pointer, between ticks.
//
// Motion: XInput 2 raw motion on the root window wakes the thread; it asks where the pointer
// is once and moves every followed window, on its own connection. That is the path of the
// simplest possible follower: no event loop, toolkit or program logic between a motion and its
// move, and the main thread sleeps while the pointer moves. Where the windows go is still the
// tick's to say (on the main thread): it places them, and each keeps that offset from the
// pointer. XInput 2.2 is announced, so raw motion keeps coming while another program holds a
// grab (a drag, a menu).
//
// Warps: a pointer moved by a program makes no raw motion. Whenever the thread has slept for
// kCheckMs, it asks where the pointer is, and a new place moves the windows: a warp is
// followed within a tenth of a second. Where the server has no XInput 2, that check is all
// there is, every kPollMs.
//
// Stacking: the root's substructure comes on the second connection, kept as a whole order
// (stacking.h); a window come over one of ours, or one of ours put below another,
// calls `onCovered`; one of ours unmapped or taken from the root calls `onDisturbed`. Each of our
// moves comes back there as a ConfigureNotify, so while the pointer moves that connection is read
// after a motion only as StackingReadPace says (by the motions' own time), never waited on; it is
// waited on again once the pointer has rested kRestMs.
//
// NOTE: the server keeps the order of requests within a connection only. Every request that
// places a followed window is therefore made here, under the lock, so that no move made with an
// older pointer lands after a newer one; and a window made on another connection is followed
// only once the server has made it (the caller makes sure, by a round trip there).
#pragma once

#include <xcb/xcb.h>

#include <QPoint>
#include <QRect>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/x11/stacking.h"
#include "platform/platform.h"

namespace halvo::platform::x11 {

class PointerFollower final {
 public:
  // Connects to the display (DISPLAY); nothing follows until Start.
  PointerFollower();
  ~PointerFollower();
  PointerFollower(const PointerFollower&) = delete;
  PointerFollower& operator=(const PointerFollower&) = delete;

  bool Connected() const { return motion_ != nullptr && stacking_ != nullptr; }
  bool HasRawMotion() const { return hasRawMotion_; }

  // Starts the thread. It calls `onCovered` when another window may now be above one of ours,
  // `onDisturbed` when another client may have unmapped or reparented one of ours, and `onLost`
  // (then ends) when the display went away; all on the thread.
  void Start(std::function<void()> onCovered, std::function<void()> onDisturbed,
             std::function<void()> onLost);
  // Ends the thread; the windows stay where they are.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // Where the pointer is: where the last motion or check saw it while the thread runs, else
  // asked now.
  std::optional<Point> Pointer();

  // The windows kept on top by us: no other window may cover them.
  void SetOwn(xcb_window_t window, bool own);
  // Puts `window` at `geometry` (its size too when `resize`, returning once the server has
  // made it) and from now on keeps it as far from the pointer as `geometry` is from `pointer`,
  // the place the pointer was seen at.
  void Place(xcb_window_t window, const QRect& geometry, bool resize, Point pointer);
  bool Follows(xcb_window_t window);
  // Where a followed window is now.
  std::optional<QPoint> Where(xcb_window_t window);
  // `window` is followed as `old` is (which the caller then forgets): at its offset.
  void Adopt(xcb_window_t window, xcb_window_t old);
  void Forget(xcb_window_t window);

 private:
  struct Followed {
    xcb_window_t window;
    QPoint offset;  // from the pointer
  };
  using Clock = std::chrono::steady_clock;

  void Run();
  // Takes the motion connection's events; the server time of the last device motion among
  // them, if any.
  std::optional<xcb_timestamp_t> TakeMotion(bool readSocket);
  // Asks where the pointer is and moves the windows if it is somewhere new.
  void Follow();
  // Notes what the stacking connection has, reading its socket once.
  void ReadStacking();
  struct StackingNews {
    bool covered = false;
    bool disturbed = false;
  };
  void NoteStacking(const xcb_generic_event_t* event, StackingNews& news);
  void Configure(const Followed& followed, Point pointer, std::optional<QSize> size = {});
  Followed* Find(xcb_window_t window);
  // Wakes the thread to look at what the main thread's requests read meanwhile.
  void WakeAfterMainThread();
  void Nudge();

  xcb_connection_t* motion_ = nullptr;    // raw motion, the pointer, the moves
  xcb_connection_t* stacking_ = nullptr;  // the root's substructure
  xcb_window_t root_ = 0;
  int xinputOpcode_ = -1;
  bool hasRawMotion_ = false;
  int wakeFd_ = -1;  // an eventfd that wakes the thread
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
  std::function<void()> onCovered_;
  std::function<void()> onDisturbed_;
  std::function<void()> onLost_;

  std::mutex mutex_;  // guards what follows
  std::optional<Point> pointer_;
  std::vector<Followed> followed_;
  StackingOrder order_;
};

}  // namespace halvo::platform::x11
