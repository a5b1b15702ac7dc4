// Reading an XCB connection's events without blocking.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>

namespace halvo::platform::x11 {

// Gives `take` every event `connection` has, reading its socket once at most: a second read
// would find nothing and cost a call. Without `readSocket`, only what a round trip has already
// read.
template <class Take>
void TakeEvents(xcb_connection_t* connection, bool readSocket, Take take) {
  for (xcb_generic_event_t* event = readSocket ? xcb_poll_for_event(connection)
                                               : xcb_poll_for_queued_event(connection);
       event != nullptr; event = xcb_poll_for_queued_event(connection)) {
    take(event);
    std::free(event);
  }
}

}  // namespace halvo::platform::x11
