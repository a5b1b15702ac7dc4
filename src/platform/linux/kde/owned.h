// Owners for the libdbus and Wayland objects of the KDE desktop: each lets its object go at
// scope end, in the one way that kind of object is let go, so that no path forgets it.
#pragma once

#include <dbus/dbus.h>
#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <unistd.h>

#include <memory>

namespace halvo::platform::kde {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    Release(object);
  }
};

// `T`, let go by `Release` when its owner goes; empty owners let nothing go.
template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

// A connection of our own to the bus: closed, then let go.
inline void CloseConnection(DBusConnection* bus) {
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}
using OwnedBus = Owned<DBusConnection, CloseConnection>;
using OwnedMessage = Owned<DBusMessage, dbus_message_unref>;

// A Wayland connection: what is still to send is sent before it closes.
inline void CloseDisplay(wl_display* display) {
  wl_display_flush(display);
  wl_display_disconnect(display);
}
using OwnedDisplay = Owned<wl_display, CloseDisplay>;

// NOTE: libwayland's own destructors are static, one copy in each file: wrapped here, so that an
// owner is the same type in every file.
namespace wayland {
inline void Destroy(wl_registry* proxy) {
  wl_registry_destroy(proxy);
}
inline void Destroy(wl_compositor* proxy) {
  wl_compositor_destroy(proxy);
}
inline void Destroy(wl_shm* proxy) {
  wl_shm_destroy(proxy);
}
inline void Destroy(wl_output* proxy) {
  wl_output_destroy(proxy);
}
inline void Destroy(wl_surface* proxy) {
  wl_surface_destroy(proxy);
}
inline void Destroy(wl_region* proxy) {
  wl_region_destroy(proxy);
}
inline void Destroy(wl_buffer* proxy) {
  wl_buffer_destroy(proxy);
}
inline void Destroy(wl_shm_pool* proxy) {
  wl_shm_pool_destroy(proxy);
}
inline void Destroy(wp_viewporter* proxy) {
  wp_viewporter_destroy(proxy);
}
inline void Destroy(wp_viewport* proxy) {
  wp_viewport_destroy(proxy);
}
inline void Destroy(wp_fractional_scale_manager_v1* proxy) {
  wp_fractional_scale_manager_v1_destroy(proxy);
}
inline void Destroy(wp_fractional_scale_v1* proxy) {
  wp_fractional_scale_v1_destroy(proxy);
}
}  // namespace wayland

template <class T>
using OwnedProxy = Owned<T, static_cast<void (*)(T*)>(wayland::Destroy)>;
using OwnedRegistry = OwnedProxy<wl_registry>;
using OwnedCompositor = OwnedProxy<wl_compositor>;
using OwnedShm = OwnedProxy<wl_shm>;
using OwnedOutput = OwnedProxy<wl_output>;
using OwnedSurface = OwnedProxy<wl_surface>;
using OwnedRegion = OwnedProxy<wl_region>;
using OwnedBuffer = OwnedProxy<wl_buffer>;
using OwnedShmPool = OwnedProxy<wl_shm_pool>;
using OwnedViewporter = OwnedProxy<wp_viewporter>;
using OwnedViewport = OwnedProxy<wp_viewport>;
using OwnedFractionalScales = OwnedProxy<wp_fractional_scale_manager_v1>;
using OwnedFractionalScale = OwnedProxy<wp_fractional_scale_v1>;

// A file descriptor: closed.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace halvo::platform::kde
