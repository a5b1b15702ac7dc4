// The X11 calls Qt does not make for us, on XCB connections of our own: the overlays (made,
// shaped, painted, raised), global hot keys, whether a compositing manager runs, and the
// pointer's follower (follower.h), which moves the overlays it follows on a thread and
// connections of its own and tells of other windows coming over ours.
//
// NOTE: the RECORD extension would report warps too, but it is not used: the X server (Xvfb and
// Xorg 21.1) goes on writing recorded data into a recording client's connection after that
// connection has closed, corrupting its heap and, in time, ending the whole X session.
//
// NOTE: Qt's connection is the wrong place for these. Qt reads its events on a thread of its
// own, so every reply costs two thread switches; and it takes any ConfigureNotify reported on
// the root window for a change of screens and queries every monitor again.
#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QRegion>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/x11/follower.h"
#include "platform/linux/x11/hot_keys.h"
#include "platform/platform.h"

namespace halvo::platform::x11 {

class Connection final {
 public:
  // Opens our connection to the display Qt uses (`qtConnection`).
  explicit Connection(xcb_connection_t* qtConnection);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return connection_ != nullptr; }
  bool HasShape() const { return hasShape_; }
  bool HasRawMotion() const { return follower_->HasRawMotion(); }
  // The root window's size.
  QSize ScreenSize() const { return screenSize_; }
  // The format of the root visual's pixels as a QImage holds them; Format_Invalid where Qt has
  // none that matches (a colour map, another byte order).
  QImage::Format PixelFormat() const { return pixelFormat_; }
  // Whether overlays can be drawn with per-pixel alpha while a compositing manager runs: the
  // screen has a 32-bit ARGB visual, and the server XFixes (to hear of the manager) and XShape
  // (to let clicks through).
  bool CanBlend() const { return argbVisual_ != 0 && xfixesEvent_ != 0 && hasShape_; }
  // Whether a compositing manager runs (owns the screen's _NET_WM_CM_S selection) now; and a
  // call, made from the event loop, whenever one starts or stops.
  bool Composited() const { return composited_; }
  // Whether overlays are to be blended now: a manager runs and they can be.
  bool BlendOverlays() const { return composited_ && CanBlend(); }
  void OnCompositorChange(std::function<void()> onChange) { onCompositor_ = std::move(onChange); }

  // Starts the pointer's follower; `onCovered` is called, from the event loop, when another
  // window may now be above one of ours, and `onDisturbed` when another client may have
  // unmapped one of ours or taken it from the root.
  void StartFollowing(std::function<void()> onCovered, std::function<void()> onDisturbed);
  void StopFollowing();
  // Where the pointer is: where the follower last saw it, while it runs. The overlays placed
  // from now on keep their offset from that place.
  std::optional<Point> Pointer();
  // From now on the follower keeps `window`, an overlay at `geometry`, as far from the pointer
  // as it is now from where Pointer() last saw it.
  void Follow(xcb_window_t window, const QRect& geometry);

  // Overlays: override-redirect windows of our own, kept on top; `onExpose` repaints one. A
  // blended one is made in the ARGB visual, for a compositing manager to blend. One made to
  // replace another (`replacing`) takes its place and, if it was followed, is followed as it was.
  xcb_window_t CreateOverlay(const QRect& geometry, std::function<void()> onExpose,
                             bool blended = false, xcb_window_t replacing = 0);
  xcb_gcontext_t CreateGc(xcb_window_t window);
  void DestroyOverlay(xcb_window_t window, xcb_gcontext_t gc);
  // WM_NAME and WM_CLASS ("halvo5"), as tools and tests know a window by.
  void SetTitle(xcb_window_t window, std::string_view title);
  // Asks the window manager to add or remove one or two _NET_WM_STATE_* states of a mapped
  // window, such as "ABOVE" or "SKIP_TASKBAR".
  void ChangeWmState(xcb_window_t window, bool add, std::string_view state,
                     std::string_view second = {});
  // Maps an overlay (override-redirect again first: another client may have changed that) or
  // unmaps it.
  void Map(xcb_window_t window, bool mapped);
  // Where another client may have put an overlay; nothing when it is gone. The round trips may
  // read events, which are handled (a hot key among them) before this returns.
  struct WindowState {
    bool atRoot;
    bool mapped;
  };
  std::optional<WindowState> State(xcb_window_t window);
  // Makes a window a child of the root again, at `place`.
  void ReparentToRoot(xcb_window_t window, QPoint place);
  // A followed window's place is made by the follower, and keeps its offset from the pointer.
  void SetGeometry(xcb_window_t window, const QRect& geometry);
  void Move(xcb_window_t window, int x, int y);
  // Sends a picture of the window's size, in the root visual's pixel format, or for a blended
  // overlay as premultiplied ARGB.
  void PutImage(xcb_window_t window, xcb_gcontext_t gc, const QImage& image, bool blended = false);

  // Global hot keys; a press of one calls `onHotKey` with its id.
  HotKeys& Keys() { return *hotKeys_; }
  void OnHotKey(std::function<void(int)> onHotKey) { onHotKey_ = std::move(onHotKey); }

  // Handles events a round trip has read: a reply is read with what came before it, and the
  // socket then has nothing left to wake us for.
  void Pump(bool readSocket = false);
  void Raise(xcb_window_t window);
  // Sets the window's bounding and input shape.
  void Shape(xcb_window_t window, const QRegion& region);
  // The whole window is seen (its pixels' alpha decides) and no part takes a click.
  void SeenWholeClickedNowhere(xcb_window_t window);
  // The root's children, bottom to top.
  std::vector<xcb_window_t> RootChildren();
  // Owns the selection `name` from now until ReleaseSelection or the end of the program, unless
  // another client owns it already (false): the X way to one instance per display, as window
  // and compositing managers do, whatever the environment of each start says.
  bool ClaimSelection(const std::string& name);
  void ReleaseSelection();
  void Flush();

 private:
  void CheckConnection();
  [[noreturn]] static void LostConnection();
  // Waits until the server has done every request made so far on our connection.
  void Sync();
  void AskCompositorsToLeaveAlone(xcb_window_t window);
  void ReadPixelFormat(const xcb_setup_t* setup, const xcb_screen_t* screen);
  void FindArgbVisual(const xcb_setup_t* setup, const xcb_screen_t* screen);
  void WatchCompositor(int screenNumber);
  void Note(const xcb_generic_event_t* event);
  // Places `window` through the follower if it follows it; false if it does not.
  bool PlaceFollowed(xcb_window_t window, const QRect& geometry, bool resize);
  xcb_atom_t Atom(const std::string& name);

  xcb_connection_t* qtConnection_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  bool hasShape_ = false;
  bool pumping_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<PointerFollower> follower_;
  std::optional<Point> seen_;  // where Pointer() last saw the pointer
  std::unique_ptr<HotKeys> hotKeys_;
  std::function<void(int)> onHotKey_;
  std::unordered_map<xcb_window_t, std::function<void()>> onExpose_;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
  std::uint8_t depth_ = 24;
  xcb_visualid_t visual_ = 0;
  QSize screenSize_;
  QImage::Format pixelFormat_ = QImage::Format_Invalid;
  xcb_visualid_t argbVisual_ = 0;
  xcb_colormap_t argbColormap_ = 0;
  std::uint8_t xfixesEvent_ = 0;  // the first event number of XFixes; 0 without it
  xcb_atom_t compositorSelection_ = 0;
  xcb_window_t selectionOwner_ = 0;  // the window that owns our claimed selection
  bool composited_ = false;
  std::function<void()> onCompositor_;
};

}  // namespace halvo::platform::x11
