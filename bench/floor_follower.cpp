// The simplest possible follower, the floor the benchmark measures the ring against:
// XInput 2 raw motion on the root window wakes it, it asks where the pointer is and moves a
// shaped window there. Nothing else: no toolkit, no stacking, no drawing beyond the shape.
// The shape is the ring's own by default, a round band 10 pixels wide, as the server's cost
// of moving a shaped window grows with the shape's rectangles.
//
// Built as floor_watch_follower (FLOOR_WATCH), it also does the least that keeps a window on
// top of others, which a ring must: the root's substructure on a second connection, read after a
// motion once every 50 ms of the motions' server time, as the ring reads it while the pointer
// moves; a window of someone else's mapped, restacked or circulated raises ours. Every move of
// ours comes back there too: what watching costs a follower is this build against the other.
//
// Usage: floor_follower SIZE (the window is named "Floor", SIZE pixels square).
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#ifndef FLOOR_WATCH
#define FLOOR_WATCH 0
#endif
constexpr bool kWatch = FLOOR_WATCH != 0;
constexpr std::uint32_t kWatchEveryMs = 50;

// The pixels of a ring `width` wide inside a circle `size` across, row by row.
std::vector<xcb_rectangle_t> RoundBand(int size, int width) {
  std::vector<xcb_rectangle_t> rows;
  const double centre = (size - 1) / 2.0;
  const double outer = size / 2.0;
  const double inner = outer - width;
  for (int y = 0; y < size; ++y) {
    int start = -1;
    for (int x = 0; x <= size; ++x) {
      const double d2 = (x - centre) * (x - centre) + (y - centre) * (y - centre);
      const bool in = x < size && d2 <= outer * outer && d2 >= inner * inner;
      if (in && start < 0) start = x;
      if (!in && start >= 0) {
        rows.push_back({static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(x - start), 1});
        start = -1;
      }
    }
  }
  return rows;
}

// Whether anything the root's substructure reports on `watch` may put a window over `own`.
bool Covered(xcb_connection_t* watch, xcb_window_t root, xcb_window_t own) {
  bool covered = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(watch)) {
    const int type = event->response_type & 0x7F;
    if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_CIRCULATE_NOTIFY) {
      // All three name the window reported to (the root) and the window, in the same places.
      const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
      covered = covered || (e->event == root && e->window != own);
    }
    std::free(event);
  }
  return covered;
}

int main(int argc, char** argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 142;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c) != 0) return 1;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;

  std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t mask;
  } mask = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
  xcb_input_xi_select_events(c, root, 1, &mask.head);

  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {screens.data->white_pixel ^ 0xFF0000, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, static_cast<std::uint16_t>(size),
                    static_cast<std::uint16_t>(size), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  constexpr std::string_view kName = "Floor";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      kName.size(), kName.data());
  const std::vector<xcb_rectangle_t> band = RoundBand(size, 10);
  for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_YX_SORTED, window, 0, 0,
                         static_cast<std::uint32_t>(band.size()), band.data());
  }
  xcb_connection_t* watch = kWatch ? xcb_connect(nullptr, nullptr) : nullptr;
  if (watch != nullptr) {
    if (xcb_connection_has_error(watch) != 0) return 1;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(watch, root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(watch);
  }
  xcb_map_window(c, window);
  xcb_flush(c);

  // One wake-up per burst: every event already read, then one query and one move.
  std::uint32_t watchedAt = 0;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const std::uint32_t time =
        (event->response_type & 0x7F) == XCB_GE_GENERIC
            ? reinterpret_cast<const xcb_input_raw_motion_event_t*>(event)->time
            : 0;
    std::free(event);
    while (xcb_generic_event_t* more = xcb_poll_for_queued_event(c)) std::free(more);
    xcb_query_pointer_reply_t* at = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (at == nullptr) continue;
    const std::uint32_t position[] = {static_cast<std::uint32_t>(at->root_x - size / 2),
                                      static_cast<std::uint32_t>(at->root_y - size / 2)};
    std::free(at);
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(c);
    if (watch != nullptr && time - watchedAt >= kWatchEveryMs) {
      watchedAt = time;
      if (Covered(watch, root, window)) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(c);
      }
    }
  }
  std::fprintf(stderr, "floor_follower: the display went away\n");
  return 1;
}
