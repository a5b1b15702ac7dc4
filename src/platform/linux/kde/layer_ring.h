// The ring as a layer-shell surface on a Wayland connection of its own: on the overlay layer,
// above every window and panel, with an empty input region, so that every click goes to what
// is beneath, and never taking the keyboard. The compositor blends its premultiplied ARGB
// picture. A move is a new margin from the output's top left corner and a commit; nothing is
// drawn again.
//
// Not thread-safe: one thread makes every request (kwin_follower.h).
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_surface;

namespace halvo::platform::x11 {

namespace layer_shell {
struct Shell;
struct Surface;
}  // namespace layer_shell

class LayerRing final {
 public:
  // Connects to the display WAYLAND_DISPLAY names and learns its outputs.
  LayerRing();
  ~LayerRing();
  LayerRing(const LayerRing&) = delete;
  LayerRing& operator=(const LayerRing&) = delete;

  // What the display lacks for the ring, in words for the user; empty when nothing.
  const std::string& Missing() const { return missing_; }
  // The connection's socket, for poll; and whether the connection broke.
  int Fd() const;
  bool Broken() const;
  // Around a poll of Fd: sends what is pending and handles what came before it; then reads
  // what came (`readable`) and handles it.
  void BeforePoll();
  void AfterPoll(bool readable);
  // Sends what is pending now.
  void Flush();

  // Shows `picture` with its top left corner at `at` in the desktop's coordinates, on the
  // output under `pointer`; `serial` changes when the picture does.
  void Show(const QImage& picture, unsigned serial, QPoint at, QPoint pointer);
  void Hide();

  struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;
    QPoint origin;
    QSize modeSize;
    int scale = 1;
  };

 private:
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
  static void Configure(void* data, layer_shell::Surface* surface, std::uint32_t serial,
                        std::uint32_t width, std::uint32_t height);
  static void Closed(void* data, layer_shell::Surface* surface);

  const Output* OutputAt(QPoint point) const;
  void MakeSurface(const Output& output, QSize size);
  void DestroySurface();
  wl_buffer* MakeBuffer(const QImage& picture);
  void Place(QPoint at);

  std::string missing_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  layer_shell::Shell* shell_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;

  // The surface, while the ring shows.
  wl_surface* surface_ = nullptr;
  layer_shell::Surface* layer_ = nullptr;
  wl_output* surfaceOutput_ = nullptr;
  QPoint surfaceOrigin_;  // its output's
  QSize surfaceSize_;
  bool configured_ = false;
  wl_buffer* buffer_ = nullptr;
  unsigned bufferSerial_ = 0;
  QPoint margin_;
  bool placed_ = false;
};

}  // namespace halvo::platform::x11
