#include "platform/linux/x11/connection.h"

#include <xcb/shape.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/x11/xcb_events.h"

namespace halvo::platform::x11 {
namespace {

// The root visual's channels as QImage formats hold them, for pixels a whole number of bytes.
struct ChannelLayout {
  std::uint8_t bitsPerPixel;
  std::uint32_t red;
  std::uint32_t green;
  std::uint32_t blue;
  QImage::Format format;
};
constexpr ChannelLayout kLayouts[] = {
    {32, 0xFF0000, 0x00FF00, 0x0000FF, QImage::Format_RGB32},
    {16, 0xF800, 0x07E0, 0x001F, QImage::Format_RGB16},
    {32, 0x3FF00000, 0x000FFC00, 0x000003FF, QImage::Format_RGB30},
    {32, 0x000003FF, 0x000FFC00, 0x3FF00000, QImage::Format_BGR30},
};

bool HostIsLittleEndian() {
  const std::uint16_t one = 1;
  return *reinterpret_cast<const std::uint8_t*>(&one) == 1;
}

// Calls `visit` with each true-colour visual of the screen and its depth, until it returns
// true; none where the server's pixels are not in the host's byte order, as QImage holds them.
template <class Visit>
void ForEachTrueColourVisual(const xcb_setup_t* setup, const xcb_screen_t* screen, Visit visit) {
  if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != HostIsLittleEndian()) return;
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0;
       xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
         xcb_visualtype_next(&visuals)) {
      if (visuals.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) continue;
      if (visit(depths.data->depth, *visuals.data)) return;
    }
  }
}

}  // namespace

Connection::Connection(xcb_connection_t* qtConnection) : qtConnection_(qtConnection) {
  int screenNumber = 0;
  connection_ = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;
  depth_ = screens.data->root_depth;
  visual_ = screens.data->root_visual;
  screenSize_ = QSize(screens.data->width_in_pixels, screens.data->height_in_pixels);
  ReadPixelFormat(setup, screens.data);
  FindArgbVisual(setup, screens.data);

  const auto* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
  hasShape_ = shape != nullptr && shape->present;

  WatchCompositor(screenNumber);

  hotKeys_ = std::make_unique<HotKeys>(connection_, root_);
  notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_),
                                                QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Pump(true); });
  follower_ = std::make_unique<PointerFollower>();
  if (!follower_->Connected()) LostConnection();
}

Connection::~Connection() {
  follower_.reset();  // its thread posts to the notifier
  notifier_.reset();
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

void Connection::ReadPixelFormat(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  std::uint8_t bitsPerPixel = 0;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
       xcb_format_next(&formats)) {
    if (formats.data->depth == depth_) bitsPerPixel = formats.data->bits_per_pixel;
  }
  ForEachTrueColourVisual(setup, screen, [&](std::uint8_t, const xcb_visualtype_t& v) {
    if (v.visual_id != visual_) return false;
    for (const ChannelLayout& layout : kLayouts) {
      if (layout.bitsPerPixel == bitsPerPixel && layout.red == v.red_mask &&
          layout.green == v.green_mask && layout.blue == v.blue_mask) {
        pixelFormat_ = layout.format;
      }
    }
    return true;
  });
}

// The visual compositing managers blend by: depth 32, true colour, with the alpha in the byte
// the colour channels leave, as QImage's premultiplied ARGB holds its pixels.
void Connection::FindArgbVisual(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  ForEachTrueColourVisual(setup, screen, [&](std::uint8_t depth, const xcb_visualtype_t& v) {
    if (depth != 32 || v.red_mask != 0xFF0000 || v.green_mask != 0xFF00 || v.blue_mask != 0xFF) {
      return false;
    }
    argbVisual_ = v.visual_id;
    argbColormap_ = xcb_generate_id(connection_);
    xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, argbColormap_, root_, argbVisual_);
    return true;
  });
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs; XFixes tells of
// each new owner, and of the owner's going.
void Connection::WatchCompositor(int screenNumber) {
  const auto* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
  if (xfixes == nullptr || !xfixes->present) return;
  std::free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0),
                                           nullptr));
  xfixesEvent_ = xfixes->first_event;
  compositorSelection_ = Atom("_NET_WM_CM_S" + std::to_string(screenNumber));
  xcb_xfixes_select_selection_input(connection_, root_, compositorSelection_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, compositorSelection_), nullptr);
  composited_ = owner != nullptr && owner->owner != XCB_NONE;
  std::free(owner);
}

// A display that went away leaves nothing to follow or draw on: end, saying why.
void Connection::CheckConnection() {
  if (xcb_connection_has_error(connection_) != 0) LostConnection();
}

void Connection::LostConnection() {
  std::fprintf(stderr, "halvo5: the connection to the X display was lost\n");
  std::exit(1);
}

// What the round trip reads is handled by the next Pump: every tick ends with one.
void Connection::Sync() {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void Connection::StartFollowing(std::function<void()> onCovered,
                                std::function<void()> onDisturbed) {
  QObject* loop = notifier_.get();
  follower_->Start(
      [loop, onCovered = std::move(onCovered)] {
        QMetaObject::invokeMethod(loop, onCovered, Qt::QueuedConnection);
      },
      [loop, onDisturbed = std::move(onDisturbed)] {
        QMetaObject::invokeMethod(loop, onDisturbed, Qt::QueuedConnection);
      },
      [loop] {
        QMetaObject::invokeMethod(loop, &Connection::LostConnection, Qt::QueuedConnection);
      });
}

void Connection::StopFollowing() {
  follower_->Stop();
}

std::optional<Point> Connection::Pointer() {
  seen_ = follower_->Pointer();
  return seen_;
}

// The window was made on this connection, and is moved on the follower's from now on: only
// once the server has made it.
void Connection::Follow(xcb_window_t window, const QRect& geometry) {
  if (!seen_ || follower_->Follows(window)) return;
  Sync();
  follower_->Place(window, geometry, false, *seen_);
}

bool Connection::PlaceFollowed(xcb_window_t window, const QRect& geometry, bool resize) {
  if (!seen_ || !follower_->Follows(window)) return false;
  follower_->Place(window, geometry, resize, *seen_);
  return true;
}

void Connection::Move(xcb_window_t window, int x, int y) {
  if (PlaceFollowed(window, QRect(x, y, 1, 1), false)) return;
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
}

xcb_window_t Connection::CreateOverlay(const QRect& geometry, std::function<void()> onExpose,
                                       bool blended, xcb_window_t replacing) {
  const xcb_window_t window = xcb_generate_id(connection_);
  // A followed window's replacement goes where the follower has it now, and is followed.
  const std::optional<QPoint> followed =
      replacing != 0 ? follower_->Where(replacing) : std::nullopt;
  const QPoint place = followed.value_or(geometry.topLeft());
  const auto x = static_cast<std::int16_t>(place.x());
  const auto y = static_cast<std::int16_t>(place.y());
  const auto width = static_cast<std::uint16_t>(std::max(1, geometry.width()));
  const auto height = static_cast<std::uint16_t>(std::max(1, geometry.height()));
  if (blended) {
    // Another visual than the root's needs its own colour map, and a border and background
    // of its own depth: all transparent.
    const std::uint32_t values[] = {0, 0, 1, XCB_EVENT_MASK_EXPOSURE, argbColormap_};
    xcb_create_window(connection_, 32, window, root_, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, argbVisual_,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                      values);
  } else {
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_EXPOSURE};  // override-redirect, events
    xcb_create_window(connection_, depth_, window, root_, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  }
  follower_->SetOwn(window, true);
  onExpose_[window] = std::move(onExpose);
  AskCompositorsToLeaveAlone(window);
  if (followed) {
    Sync();
    follower_->Adopt(window, replacing);
  }
  return window;
}

// A compositing manager must draw the ring as it is: no shadow around it, no fade, no blur
// behind it. The window type of an icon dragged under the pointer (DND) is the one that
// compositors' rules leave plain (picom's sample rules give it no shadow); picom and compton
// also take their own shadow property. _NET_WM_BYPASS_COMPOSITOR does not fit: it is about
// unredirecting full-screen windows, and the ring must be composited with the rest.
void Connection::AskCompositorsToLeaveAlone(xcb_window_t window) {
  const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE_DND");
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_WINDOW_TYPE"),
                      XCB_ATOM_ATOM, 32, 1, &type);
  const std::uint32_t noShadow = 0;
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom("_COMPTON_SHADOW"),
                      XCB_ATOM_CARDINAL, 32, 1, &noShadow);
}

xcb_gcontext_t Connection::CreateGc(xcb_window_t window) {
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, window, 0, nullptr);
  return gc;
}

void Connection::DestroyOverlay(xcb_window_t window, xcb_gcontext_t gc) {
  follower_->Forget(window);
  follower_->SetOwn(window, false);
  xcb_free_gc(connection_, gc);
  xcb_destroy_window(connection_, window);
  onExpose_.erase(window);
  Flush();
}

void Connection::SetTitle(xcb_window_t window, std::string_view title) {
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, static_cast<std::uint32_t>(title.size()), title.data());
  constexpr char kClass[] = "halvo5\0halvo5";  // instance and class, each ending in a zero
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, sizeof kClass, kClass);
}

// Asked of the server once per name.
xcb_atom_t Connection::Atom(const std::string& name) {
  if (const auto known = atoms_.find(name); known != atoms_.end()) return known->second;
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  if (atom != XCB_ATOM_NONE) atoms_.emplace(name, atom);
  return atom;
}

// EWMH: a mapped window's states change by a message to the root window.
void Connection::ChangeWmState(xcb_window_t window, bool add, std::string_view state,
                               std::string_view second) {
  const auto stateAtom = [this](std::string_view name) {
    return name.empty() ? xcb_atom_t{XCB_ATOM_NONE} : Atom("_NET_WM_STATE_" + std::string(name));
  };
  constexpr std::uint32_t kFromApplication = 1;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = Atom("_NET_WM_STATE");
  message.data.data32[0] = add ? 1 : 0;
  message.data.data32[1] = stateAtom(state);
  message.data.data32[2] = stateAtom(second);
  message.data.data32[3] = kFromApplication;
  xcb_send_event(connection_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  Flush();
}

void Connection::Map(xcb_window_t window, bool mapped) {
  if (mapped) {
    const std::uint32_t overrideRedirect = 1;
    xcb_change_window_attributes(connection_, window, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(connection_, window);
  } else {
    xcb_unmap_window(connection_, window);
  }
  Flush();
}

std::optional<Connection::WindowState> Connection::State(xcb_window_t window) {
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, window), nullptr);
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
  std::optional<WindowState> state;
  if (attributes != nullptr && tree != nullptr) {
    state = WindowState{tree->parent == root_, attributes->map_state != XCB_MAP_STATE_UNMAPPED};
  }
  std::free(attributes);
  std::free(tree);
  Pump();
  return state;
}

void Connection::ReparentToRoot(xcb_window_t window, QPoint place) {
  xcb_reparent_window(connection_, window, root_, static_cast<std::int16_t>(place.x()),
                      static_cast<std::int16_t>(place.y()));
  Flush();
}

void Connection::SetGeometry(xcb_window_t window, const QRect& geometry) {
  if (PlaceFollowed(window, geometry, true)) return;
  const std::uint32_t values[] = {static_cast<std::uint32_t>(geometry.x()),
                                  static_cast<std::uint32_t>(geometry.y()),
                                  static_cast<std::uint32_t>(std::max(1, geometry.width())),
                                  static_cast<std::uint32_t>(std::max(1, geometry.height()))};
  xcb_configure_window(connection_, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

void Connection::PutImage(xcb_window_t window, xcb_gcontext_t gc, const QImage& image,
                          bool blended) {
  if (image.isNull()) return;
  const int stride = static_cast<int>(image.bytesPerLine());
  // A request may carry only so much: large windows go in bands of rows.
  const std::uint32_t maxBytes = xcb_get_maximum_request_length(connection_) * 4 - 64;
  const int rowsPerRequest =
      std::max(1, static_cast<int>(maxBytes / static_cast<std::uint32_t>(stride)));
  for (int top = 0; top < image.height(); top += rowsPerRequest) {
    const int rows = std::min(rowsPerRequest, image.height() - top);
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
                  static_cast<std::uint16_t>(image.width()), static_cast<std::uint16_t>(rows), 0,
                  static_cast<std::int16_t>(top), 0, blended ? std::uint8_t{32} : depth_,
                  static_cast<std::uint32_t>(rows * stride), image.constScanLine(top));
  }
  Flush();
}

void Connection::Raise(xcb_window_t window) {
  xcb_flush(qtConnection_);
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void Connection::Shape(xcb_window_t window, const QRegion& region) {
  if (!hasShape_) return;
  xcb_flush(qtConnection_);
  std::vector<xcb_rectangle_t> rects;
  rects.reserve(static_cast<std::size_t>(region.rectCount()));
  for (const QRect& r : region) {
    rects.push_back({static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                     static_cast<std::uint16_t>(r.width()),
                     static_cast<std::uint16_t>(r.height())});
  }
  for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0,
                         0, static_cast<std::uint32_t>(rects.size()), rects.data());
  }
  Flush();
}

void Connection::SeenWholeClickedNowhere(xcb_window_t window) {
  xcb_flush(qtConnection_);
  xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
  xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                       XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
  Flush();
}

std::vector<xcb_window_t> Connection::RootChildren() {
  std::vector<xcb_window_t> order;
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
  if (tree == nullptr) return order;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  order.assign(children, children + xcb_query_tree_children_length(tree));
  std::free(tree);
  return order;
}

bool Connection::ClaimSelection(const std::string& name) {
  const xcb_atom_t selection = Atom(name);
  const xcb_atom_t pidProperty = Atom("_NET_WM_PID");
  // The look and the take as one: two programs started at once cannot both take it.
  xcb_grab_server(connection_);
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, selection), nullptr);
  const bool free = owner != nullptr && owner->owner == XCB_NONE;
  std::free(owner);
  if (free) {
    selectionOwner_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, selectionOwner_, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Its process, for halvo5 --quit started where the lock file cannot be seen.
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, selectionOwner_, pidProperty,
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_set_selection_owner(connection_, selectionOwner_, selection, XCB_CURRENT_TIME);
  }
  xcb_ungrab_server(connection_);
  xcb_flush(connection_);
  Pump();
  return free;
}

void Connection::ReleaseSelection() {
  if (selectionOwner_ == 0) return;
  xcb_destroy_window(connection_, selectionOwner_);  // the selection goes with its owner
  selectionOwner_ = 0;
  xcb_flush(connection_);
}

void Connection::Flush() {
  xcb_flush(connection_);
}

void Connection::Pump(bool readSocket) {
  CheckConnection();
  if (pumping_) return;  // the running pump takes them
  pumping_ = true;
  TakeEvents(connection_, readSocket, [this](const xcb_generic_event_t* event) { Note(event); });
  pumping_ = false;
}

void Connection::Note(const xcb_generic_event_t* event) {
  if (xfixesEvent_ != 0 &&
      (event->response_type & 0x7F) == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (e->selection != compositorSelection_) return;
    composited_ =
        e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e->owner != XCB_NONE;
    // Overlays are made anew for it: not in the middle of a tick's pump.
    if (onCompositor_) QTimer::singleShot(0, notifier_.get(), onCompositor_);
    return;
  }
  switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
      const int id = hotKeys_->Match(*reinterpret_cast<const xcb_key_press_event_t*>(event));
      if (id != 0 && onHotKey_) onHotKey_(id);
      break;
    }
    case XCB_MAPPING_NOTIFY:
      hotKeys_->Remap();
      break;
    case XCB_EXPOSE: {
      const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
      // The last of a run of exposures repaints the whole window once.
      if (auto it = onExpose_.find(e->window); it != onExpose_.end() && e->count == 0) it->second();
      break;
    }
    default:
      break;
  }
}

}  // namespace halvo::platform::x11
