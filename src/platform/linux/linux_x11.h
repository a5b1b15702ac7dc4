// The X11 calls Qt does not make for us, on XCB connections of our own: pointer motion and
// stacking changes, the pointer's position, direct moves and raises, and XShape.
//
// Pointer motion comes from the RECORD extension, which reports every motion event the server
// processes, a device's or a program's warp alike, with its position: nothing needs to be
// polled, and nothing wakes while the pointer rests.
// NOTE: the server sends recorded data only at its next flush of output to some client after
// the motion, which may be long in coming. So the same connection also takes XInput 2 raw
// motion (device motion anywhere on the screen, without a position): it wakes a pointer query,
// whose reply makes the server flush the recording too, which then finds nothing new. A warp
// makes no raw motion; its recording comes at the next flush (a program that warps and then
// waits for a reply, as xdotool does, causes one at once). Without RECORD, raw motion wakes a
// query and a slow check catches warps. Stacking changes come from the root's substructure.
//
// NOTE: Qt's connection is the wrong place for these. Qt reads its events on a thread of its
// own, so every reply costs two thread switches; and it takes any ConfigureNotify reported on
// the root window for a change of screens and queries every monitor again. On a connection of
// our own, read on the main thread, a burst of motion costs one wake-up, one pointer query and
// one move.
#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QRegion>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/linux_hotkeys.h"
#include "platform/platform.h"

namespace halvo::platform::x11 {

class X11Connection final {
 public:
  // What woke us: device motion and/or a change in the stacking of other top-level windows.
  struct Wake {
    bool motion = false;           // the pointer moved
    bool stacking = false;         // another window changed its place in the stacking
    std::optional<Point> pointer;  // where the motion left it, when it was recorded
  };

  // Opens our connection to the display Qt uses (`qtConnection`).
  explicit X11Connection(xcb_connection_t* qtConnection);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  bool Connected() const { return connection_ != nullptr; }
  bool HasShape() const { return hasShape_; }

  enum class MotionSource {
    kRawAndRecorded,  // every motion reported
    kRawOnly,         // a warp goes unreported
    kNone,            // only stacking changes are reported
  };
  // Starts reporting pointer motion anywhere on the screen and changes in the stacking of
  // top-level windows other than our own; all events already read make one call.
  MotionSource Watch(std::function<void(Wake)> onWake);
  // Our own windows: their stacking changes are ours.
  void AddOwnWindow(xcb_window_t window) { own_.insert(window); }
  void RemoveOwnWindow(xcb_window_t window) { own_.erase(window); }

  // Overlays: override-redirect windows of our own; `onExpose` repaints one.
  xcb_window_t CreateOverlay(const QRect& geometry, std::function<void()> onExpose);
  xcb_gcontext_t CreateGc(xcb_window_t window);
  void DestroyOverlay(xcb_window_t window, xcb_gcontext_t gc);
  // WM_NAME and WM_CLASS ("halvo5"), as tools and tests know a window by.
  void SetTitle(xcb_window_t window, std::string_view title);
  // Asks the window manager to add or remove one or two _NET_WM_STATE_* states of a mapped
  // window, such as "ABOVE" or "SKIP_TASKBAR".
  void ChangeWmState(xcb_window_t window, bool add, std::string_view state,
                     std::string_view second = {});
  void Map(xcb_window_t window, bool mapped);
  void SetGeometry(xcb_window_t window, const QRect& geometry);
  // Sends a picture of the window's size (32 bits a pixel, as the screen's depth 24 takes).
  void PutImage(xcb_window_t window, xcb_gcontext_t gc, const QImage& image);

  // Global hot keys; a press of one calls `onHotKey` with its id.
  HotKeys& Keys() { return *hotKeys_; }
  void OnHotKey(std::function<void(int)> onHotKey) { onHotKey_ = std::move(onHotKey); }

  std::optional<Point> QueryPointer();
  // Handles events a round trip has read: a pointer query reads what came before its reply,
  // and the socket then has nothing left to wake us for.
  void Pump(bool readSocket = false);
  void Move(xcb_window_t window, int x, int y);
  void Raise(xcb_window_t window);
  // Sets the window's bounding and input shape.
  void Shape(xcb_window_t window, const QRegion& region);
  // The root's children, bottom to top.
  std::vector<xcb_window_t> StackingOrder();
  void Flush();

 private:
  void OnRecordReadable();
  // Reads every recorded motion already sent, and the raw motion with them (`raw`); the last
  // recorded position.
  std::optional<Point> ReadRecorded(bool& raw);
  // Starts recording pointer motion on a connection of its own; false where RECORD is missing.
  bool StartRecording();
  void SelectRawMotion(xcb_connection_t* connection);
  void CheckConnections();
  // Notes one event; true when it wakes the tick.
  void Note(const xcb_generic_event_t* event, Wake& wake);
  xcb_atom_t Atom(const std::string& name);
  bool StackingChanged(xcb_window_t window, xcb_window_t above);

  xcb_connection_t* qtConnection_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  int xinputOpcode_ = -1;
  bool hasRawMotion_ = false;
  bool hasShape_ = false;
  bool pumping_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
  // RECORD's data connection, busy with one request whose replies are the motion events.
  xcb_connection_t* record_ = nullptr;
  unsigned recordSequence_ = 0;
  std::unique_ptr<QSocketNotifier> recordNotifier_;
  std::function<void(Wake)> onWake_;
  std::unique_ptr<HotKeys> hotKeys_;
  std::function<void(int)> onHotKey_;
  std::set<xcb_window_t> own_;
  // The sibling each top-level window was last seen above: a ConfigureNotify that keeps it
  // is a move or a resize, not a change in stacking.
  std::unordered_map<xcb_window_t, xcb_window_t> above_;
  std::unordered_map<xcb_window_t, std::function<void()>> onExpose_;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
  std::uint8_t depth_ = 24;
  xcb_visualid_t visual_ = 0;
};

}  // namespace halvo::platform::x11
