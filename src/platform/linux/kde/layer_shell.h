// The client side of the wlr layer-shell protocol (zwlr_layer_shell_v1, version 3), which KWin
// and the wlroots compositors offer: a surface placed by the compositor on a layer of an
// output (the overlay layer is above every window and panel), anchored to the output's edges
// and kept at margins from them.
//
// Debian ships no protocol file for it, so the two interfaces are written out here, request by
// request, in the form libwayland's scanner would give: the message tables the library
// marshals from, and a typed wrapper for each request the program makes.
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace halvo::platform::kde::layer_shell {

extern const wl_interface kShellInterface;    // "zwlr_layer_shell_v1"
extern const wl_interface kSurfaceInterface;  // "zwlr_layer_surface_v1"

struct Shell;    // a zwlr_layer_shell_v1 proxy
struct Surface;  // a zwlr_layer_surface_v1 proxy

enum Layer : std::uint32_t { kBackground = 0, kBottom = 1, kTop = 2, kOverlay = 3 };
enum Anchor : std::uint32_t {
  kAnchorTop = 1,
  kAnchorBottom = 2,
  kAnchorLeft = 4,
  kAnchorRight = 8
};

struct SurfaceListener {
  // The compositor's size for the surface; each must be acknowledged before the next commit.
  void (*configure)(void* data, Surface* surface, std::uint32_t serial, std::uint32_t width,
                    std::uint32_t height);
  // The surface will not be shown again (its output went away, say): destroy it.
  void (*closed)(void* data, Surface* surface);
};

// Requests, by their numbers in the protocol.
namespace op {
enum : std::uint32_t { kGetLayerSurface = 0, kShellDestroy = 1 };
enum : std::uint32_t {
  kSetSize = 0,
  kSetAnchor = 1,
  kSetExclusiveZone = 2,
  kSetMargin = 3,
  kSetKeyboardInteractivity = 4,
  kGetPopup = 5,
  kAckConfigure = 6,
  kSurfaceDestroy = 7,
};
}  // namespace op

inline wl_proxy* AsProxy(void* object) {
  return static_cast<wl_proxy*>(object);
}

// `output` may be null: the compositor picks one.
inline Surface* GetLayerSurface(Shell* shell, wl_surface* surface, wl_output* output, Layer layer,
                                const char* scope) {
  return reinterpret_cast<Surface*>(wl_proxy_marshal_flags(
      AsProxy(shell), op::kGetLayerSurface, &kSurfaceInterface,
      wl_proxy_get_version(AsProxy(shell)), 0, nullptr, surface, output, layer, scope));
}
inline void DestroyShell(Shell* shell) {
  wl_proxy* proxy = AsProxy(shell);
  if (wl_proxy_get_version(proxy) >= 3) {
    wl_proxy_marshal_flags(proxy, op::kShellDestroy, nullptr, wl_proxy_get_version(proxy),
                           WL_MARSHAL_FLAG_DESTROY);
  } else {
    wl_proxy_destroy(proxy);
  }
}

inline int AddListener(Surface* surface, const SurfaceListener* listener, void* data) {
  return wl_proxy_add_listener(
      AsProxy(surface), reinterpret_cast<void (**)(void)>(const_cast<SurfaceListener*>(listener)),
      data);
}
inline void SetSize(Surface* surface, std::uint32_t width, std::uint32_t height) {
  wl_proxy_marshal_flags(AsProxy(surface), op::kSetSize, nullptr,
                         wl_proxy_get_version(AsProxy(surface)), 0, width, height);
}
inline void SetAnchor(Surface* surface, std::uint32_t anchor) {
  wl_proxy_marshal_flags(AsProxy(surface), op::kSetAnchor, nullptr,
                         wl_proxy_get_version(AsProxy(surface)), 0, anchor);
}
// -1: the surface is placed against the output's edges, whatever others reserve there.
inline void SetExclusiveZone(Surface* surface, std::int32_t zone) {
  wl_proxy_marshal_flags(AsProxy(surface), op::kSetExclusiveZone, nullptr,
                         wl_proxy_get_version(AsProxy(surface)), 0, zone);
}
inline void SetMargin(Surface* surface, std::int32_t top, std::int32_t right, std::int32_t bottom,
                      std::int32_t left) {
  wl_proxy_marshal_flags(AsProxy(surface), op::kSetMargin, nullptr,
                         wl_proxy_get_version(AsProxy(surface)), 0, top, right, bottom, left);
}
// 0: the surface never takes the keyboard.
inline void SetKeyboardInteractivity(Surface* surface, std::uint32_t interactivity) {
  wl_proxy_marshal_flags(AsProxy(surface), op::kSetKeyboardInteractivity, nullptr,
                         wl_proxy_get_version(AsProxy(surface)), 0, interactivity);
}
inline void AckConfigure(Surface* surface, std::uint32_t serial) {
  wl_proxy_marshal_flags(AsProxy(surface), op::kAckConfigure, nullptr,
                         wl_proxy_get_version(AsProxy(surface)), 0, serial);
}
inline void DestroySurface(Surface* surface) {
  wl_proxy_marshal_flags(AsProxy(surface), op::kSurfaceDestroy, nullptr,
                         wl_proxy_get_version(AsProxy(surface)), WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace halvo::platform::kde::layer_shell
