// The simplest follower of the path the ring takes on KDE Plasma under Wayland, the floor the
// benchmark measures the program against: it owns the program's bus name, so that the program's
// own KWin script (which the benchmark loads) sends it the pointer; it answers each call and
// moves a layer-shell surface with a red band 100 pixels across to the pointer, one commit a
// call. Nothing else: one thread, no checks, no toolkit, one output at the origin.
#include <dbus/dbus.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/linux/kde/layer_shell.h"

namespace {

namespace ls = halvo::platform::kde::layer_shell;

constexpr int kSize = 100;
constexpr int kBand = 10;

// Filled in by Global during the first roundtrip in main; one still null after it means the
// compositor does not offer that interface, and main gives up.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
ls::Shell* shell = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
  const std::string_view kind = interface;
  if (kind == "wl_compositor") {
    compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (kind == "wl_shm") {
    shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (kind == "zwlr_layer_shell_v1") {
    shell = static_cast<ls::Shell*>(wl_registry_bind(registry, name, &ls::kShellInterface, 3));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

// Acknowledges the serial, which layer-shell demands before a buffer may be attached. The
// suggested size is ignored, as the surface keeps its fixed kSize.
void Configure(void*, ls::Surface* surface, std::uint32_t serial, std::uint32_t, std::uint32_t) {
  ls::AckConfigure(surface, serial);
}
void Closed(void*, ls::Surface*) {}

// A red round band, premultiplied ARGB.
wl_buffer* Band() {
  const int stride = kSize * 4;
  const int bytes = stride * kSize;
  const int fd = memfd_create("floor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, bytes) != 0) return nullptr;
  auto* pixels =
      static_cast<std::uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  // Pixel 49.5 is the middle of 0 to 99, so the band is symmetric. In row 49, x = 9 lies about
  // 40.5 from it and is red, while x = 10 lies about 39.5 from it, inside the inner radius of 40,
  // and stays transparent: 10 pixels of band.
  const double centre = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double d = std::hypot(x - centre, y - centre);
      pixels[y * kSize + x] = d <= kSize / 2.0 && d >= kSize / 2.0 - kBand ? 0xffff0000u : 0;
    }
  }
  munmap(pixels, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, bytes);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kSize, kSize, stride, WL_SHM_FORMAT_ARGB8888);
  // The buffer keeps the pool's memory alive, so the pool, the descriptor and the mapping above
  // can all go before it is used.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return 1;
  static const wl_registry_listener registryListener = {Global, GlobalRemove};
  wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
  wl_display_roundtrip(display);
  if (compositor == nullptr || shm == nullptr || shell == nullptr) return 1;

  wl_surface* surface = wl_compositor_create_surface(compositor);
  wl_region* nothing = wl_compositor_create_region(compositor);
  // An empty input region lets clicks pass through to whatever is under the band.
  wl_surface_set_input_region(surface, nothing);
  ls::Surface* layer = ls::GetLayerSurface(shell, surface, nullptr, ls::kOverlay, "floor");
  static const ls::SurfaceListener layerListener = {Configure, Closed};
  ls::AddListener(layer, &layerListener, nullptr);
  ls::SetSize(layer, kSize, kSize);
  ls::SetAnchor(layer, ls::kAnchorTop | ls::kAnchorLeft);
  // With -1 the surface is not shifted to make room for panels, so margins count from the output's
  // own corner.
  ls::SetExclusiveZone(layer, -1);
  // This first commit has no buffer: it asks for the configure event, which the roundtrip delivers
  // and Configure acknowledges. Attaching the band before that would be a protocol error.
  wl_surface_commit(surface);
  wl_display_roundtrip(display);
  wl_surface_attach(surface, Band(), 0, 0);
  wl_surface_commit(surface);
  wl_display_flush(display);

  DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, nullptr);
  if (bus == nullptr ||
      dbus_bus_request_name(bus, "org.example.Halvo5", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
          DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    return 1;
  }
  int busFd = -1;
  dbus_connection_get_unix_fd(bus, &busFd);
  for (;;) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd fds[] = {{busFd, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
    // Messages libdbus has already read no longer make its descriptor readable; poll must then
    // return at once or they would wait for the next traffic.
    const bool buffered = dbus_connection_get_dispatch_status(bus) == DBUS_DISPATCH_DATA_REMAINS;
    poll(fds, 2, buffered ? 0 : -1);
    if (fds[1].revents & POLLIN) {
      wl_display_read_events(display);
    } else {
      // A prepared read has to be either carried out or cancelled before the next one.
      wl_display_cancel_read(display);
    }
    wl_display_dispatch_pending(display);
    dbus_connection_read_write(bus, 0);
    while (DBusMessage* call = dbus_connection_pop_message(bus)) {
      dbus_int32_t x = 0, y = 0;
      if (dbus_message_is_method_call(call, "org.example.Halvo5", "Pointer") &&
          dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y,
                                DBUS_TYPE_INVALID)) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
        // The margins are top, right, bottom, left; only top and left count with this anchor. A
        // pointer at (140, 400) gives left 90 and top 350. They take effect with the commit, which
        // the flush at the top of the next turn sends.
        ls::SetMargin(layer, y - kSize / 2, 0, 0, x - kSize / 2);
        wl_surface_commit(surface);
      }
      dbus_message_unref(call);
    }
    dbus_connection_flush(bus);
    if (wl_display_get_error(display) != 0 || !dbus_connection_get_is_connected(bus)) return 1;
  }
}
