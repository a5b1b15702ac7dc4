// The X11 calls Qt does not make for us, on XCB connections of our own: pointer motion and
// stacking changes, the pointer's position, direct moves and raises, and XShape.
//
// Device motion comes as XInput 2 raw motion on the root window, wherever the pointer is; it
// carries no position, so the tick asks for it. A pointer warped by a program makes no raw
// motion: the RECORD extension reports it (every motion event the server processes), so
// nothing needs to be polled and nothing wakes while the pointer rests. Without RECORD a slow
// check of the pointer catches warps. Stacking changes come from the root's substructure.
// NOTE: the server sends recorded data only when it flushes output to some client; raw motion
// sent to us is such output, so RECORD alone would make device motion late, never warps
// followed by a round trip (as xdotool's are).
//
// NOTE: Qt's connection is the wrong place for these. Qt reads its events on a thread of its
// own, so every reply costs two thread switches; and it takes any ConfigureNotify reported on
// the root window for a change of screens and queries every monitor again. On a connection of
// our own, read on the main thread, a burst of motion costs one wake-up, one pointer query and
// one move.
#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QRegion>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace halvo::platform::x11 {

class X11Connection final : public QAbstractNativeEventFilter {
 public:
  // What woke us: device motion and/or a change in the stacking of other top-level windows.
  struct Wake {
    bool motion = false;           // device motion (no position)
    bool stacking = false;         // another window changed its place in the stacking
    std::optional<Point> pointer;  // a recorded motion's position (a warp, say)
  };

  // Opens our connection to the display Qt uses (`qtConnection`).
  explicit X11Connection(xcb_connection_t* qtConnection);
  ~X11Connection() override;

  bool Connected() const { return connection_ != nullptr; }
  bool HasRawMotion() const { return hasRawMotion_; }
  // Motion of every kind, with its position, is reported (RECORD).
  bool HasRecordedMotion() const { return record_ != nullptr; }
  bool HasShape() const { return hasShape_; }

  enum class MotionSource {
    kRawAndRecorded,  // every motion reported
    kRawOnly,         // a warp goes unreported
    kNone,            // only stacking changes are reported
  };
  // Starts reporting pointer motion anywhere on the screen and changes in the stacking of
  // top-level windows other than our own; all events already read make one call.
  MotionSource Watch(std::function<void(Wake)> onWake);
  // Our own windows: their stacking changes are ours, their plain moves are not told to Qt.
  void AddOwnWindow(xcb_window_t window) { own_.insert(window); }
  void RemoveOwnWindow(xcb_window_t window) { own_.erase(window); }

  std::optional<Point> QueryPointer();
  // The position of the latest motion recorded and not taken yet, without waiting: it comes
  // in the same flush as the raw motion that woke us, and saves asking the server.
  std::optional<Point> TakeRecordedPointer();
  // Moves a window of `size` (what Qt believes it to be) to (x, y).
  void Move(xcb_window_t window, int x, int y, QSize size);
  void Raise(xcb_window_t window);
  // Sets the window's bounding and input shape.
  void Shape(xcb_window_t window, const QRegion& region);
  // The root's children, bottom to top.
  std::vector<xcb_window_t> StackingOrder();
  void Flush();

  // Qt's connection: a plain move of one of our windows (which we made) is not news to Qt.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void OnReadable();
  void OnRecordReadable();
  // Reads every recorded motion already sent; the last one's position.
  std::optional<Point> ReadRecorded();
  // Starts recording pointer motion on a connection of its own; false where RECORD is missing.
  bool StartRecording();
  // Notes one event; true when it wakes the tick.
  void Note(const xcb_generic_event_t* event, Wake& wake);
  bool StackingChanged(xcb_window_t window, xcb_window_t above);

  xcb_connection_t* qtConnection_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  int xinputOpcode_ = -1;
  bool hasRawMotion_ = false;
  bool hasShape_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
  // RECORD's data connection, busy with one request whose replies are the motion events.
  xcb_connection_t* record_ = nullptr;
  unsigned recordSequence_ = 0;
  std::unique_ptr<QSocketNotifier> recordNotifier_;
  std::function<void(Wake)> onWake_;
  std::set<xcb_window_t> own_;
  // The sibling each top-level window was last seen above: a ConfigureNotify that keeps it
  // is a move or a resize, not a change in stacking.
  std::unordered_map<xcb_window_t, xcb_window_t> above_;
  // Where we last moved each of our windows, to know our own moves when Qt hears of them.
  std::unordered_map<xcb_window_t, QRect> movedTo_;
};

}  // namespace halvo::platform::x11
