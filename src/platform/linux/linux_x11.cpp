/*
 * Sends pointer, window and shape requests over an XCB connection and turns the events that arrive
 * on it into two callbacks. Watch stores the callbacks and selects the events; nativeEventFilter
 * then sorts each event and calls back for raw motion or a possible change in stacking. The map
 * above_ links the two: Watch seeds it, OnConfigure compares against it and destroyed windows
 * leave it. Requests without a reply may wait in the output buffer until Flush.
 */
#include "platform/linux/linux_x11.h"

#include <xcb/shape.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace halvo::platform::x11 {

X11Connection::X11Connection(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
  if (const auto* xinput = xcb_get_extension_data(connection_, &xcb_input_id);
      xinput != nullptr && xinput->present) {
    // NOTE: Qt has already announced XInput 2.2 on this connection; raw events need 2.0.
    xinputOpcode_ = xinput->major_opcode;
  }
  const auto* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
  hasShape_ = shape != nullptr && shape->present;
}

void X11Connection::Watch(std::function<void()> onMotion,
                          std::function<void(xcb_window_t)> onStacking) {
  onMotion_ = std::move(onMotion);
  onStacking_ = std::move(onStacking);
  if (HasRawMotion()) {
    // The request expects the mask words directly behind their header, so both sit in one struct;
    // the 1 in the header is the number of 32-bit words that follow.
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } mask = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_input_xi_select_events(connection_, root_, 1, &mask.head);
  }
  // Qt listens on the root window too: add to its events, replace none of them.
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, root_), nullptr);
  // Setting the event mask replaces this client's whole mask on the window, so the current one is
  // read and the new bit is added to it.
  const std::uint32_t events = (attributes != nullptr ? attributes->your_event_mask : 0) |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  std::free(attributes);
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
  // Seeded only after the events are selected, so that a window created in between is not missed.
  // Zero means no sibling below: the first configure event that names one counts as a change.
  for (xcb_window_t w : StackingOrder()) above_[w] = 0;
  Flush();
}

std::optional<Point> X11Connection::QueryPointer() {
  // This waits for a round trip to the server. The reply is allocated by XCB and must be freed
  // here.
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
  if (reply == nullptr) return std::nullopt;
  const Point at{reply->root_x, reply->root_y};
  std::free(reply);
  return at;
}

void X11Connection::Move(xcb_window_t window, int x, int y) {
  // The values must follow the order of the mask bits, x before y. A negative coordinate keeps its
  // bit pattern through the cast, and the server reads it as signed again.
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
}

void X11Connection::Raise(xcb_window_t window) {
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void X11Connection::Shape(xcb_window_t window, const QRegion& region) {
  if (!hasShape_) return;
  std::vector<xcb_rectangle_t> rects;
  rects.reserve(static_cast<std::size_t>(region.rectCount()));
  for (const QRect& r : region) {
    rects.push_back({static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                     static_cast<std::uint16_t>(r.width()),
                     static_cast<std::uint16_t>(r.height())});
  }
  // Both shapes get the same rectangles, so a hole neither shows nor catches the pointer. An empty
  // region sends zero rectangles, which leaves the window with no visible or clickable area.
  for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0,
                         0, static_cast<std::uint32_t>(rects.size()), rects.data());
  }
}

std::vector<xcb_window_t> X11Connection::StackingOrder() {
  std::vector<xcb_window_t> order;
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
  if (tree == nullptr) return order;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  // The children lie inside the reply's own memory, so they are copied before it is freed.
  order.assign(children, children + xcb_query_tree_children_length(tree));
  std::free(tree);
  return order;
}

void X11Connection::Flush() {
  xcb_flush(connection_);
}

// If window 7 was last above 3, an event naming 3 again is a move or resize and is dropped; one
// naming 5 is stored and reported. A window not seen before is always reported.
void X11Connection::OnConfigure(xcb_window_t window, xcb_window_t above) {
  auto [it, added] = above_.try_emplace(window, above);
  if (!added && it->second == above) return;
  it->second = above;
  if (onStacking_) onStacking_(window);
}

bool X11Connection::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event sent by another client, so it is masked off before the type is
  // compared.
  switch (event->response_type & 0x7F) {
    case XCB_GE_GENERIC: {
      const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
      // Extension opcodes are assigned by the server at run time. Without XInput the stored opcode
      // stays -1, which no event's 8-bit field can equal.
      if (ge->extension == xinputOpcode_ && ge->event_type == XCB_INPUT_RAW_MOTION && onMotion_) {
        onMotion_();
      }
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      // The same change can also arrive through a window's own event selection; only the copy
      // delivered to the root is counted.
      if (e->event == root_) OnConfigure(e->window, e->above_sibling);
      break;
    }
    case XCB_MAP_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
      // Mapping leaves the sibling order alone, but a window that appears may cover others, so it
      // is reported without consulting above_.
      if (e->event == root_ && onStacking_) onStacking_(e->window);
      break;
    }
    case XCB_CIRCULATE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
      if (e->event == root_ && onStacking_) onStacking_(e->window);
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      // The server may reuse the id for a new window, which must not inherit the old sibling.
      above_.erase(e->window);
      break;
    }
    default:
      break;
  }
  return false;  // Qt sees every event as before
}

}  // namespace halvo::platform::x11
