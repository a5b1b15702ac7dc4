// The ring as a layer-shell surface on a Wayland connection of its own: on the overlay layer,
// above every window and panel, with an empty input region, so that every click goes to what
// is beneath, and never taking the keyboard. The compositor blends its premultiplied ARGB
// picture. A move is a new margin from the output's top left corner and a commit; nothing is
// drawn again.
//
// On a scaled output the picture is painted at the scale the compositor prefers for the surface
// (the fractional scale protocol, with a viewport that gives the surface its logical size), or
// else at the output's whole scale (the buffer's scale), so that its pixels are the screen's.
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

#include "platform/linux/kde/layer_shell.h"
#include "platform/linux/kde/owned.h"

namespace halvo::platform::kde {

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
  // The picture's devicePixelRatio is the scale it was painted at.
  void Show(const QImage& picture, unsigned serial, QPoint at, QPoint pointer);
  void Hide();
  // The scale to paint the picture at now, in 120ths: the surface's, once the compositor has
  // said it, else its output's.
  int PreferredScale() const { return preferredScale_; }

  struct Output {
    OwnedOutput output;
    std::uint32_t name = 0;
    QPoint origin;
    QSize modeSize;
    int scale = 1;
    int preferredScale = 0;  // in 120ths, as the compositor last said for a surface on it
  };

 private:
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
  static void Configure(void* data, layer_shell::Surface* surface, std::uint32_t serial,
                        std::uint32_t width, std::uint32_t height);
  static void Closed(void* data, layer_shell::Surface* surface);
  static void PreferredScaleOf(void* data, wp_fractional_scale_v1* scale, std::uint32_t scale120);

  const Output* OutputAt(QPoint point) const;
  void MakeSurface(const Output& output, QSize size);
  void DestroySurface();
  OwnedBuffer MakeBuffer(const QImage& picture, QSize device);
  void Place(QPoint at);

  std::string missing_;
  // Let go in the reverse order: the surface before the globals, the display last.
  OwnedDisplay display_;
  OwnedRegistry registry_;
  OwnedCompositor compositor_;
  OwnedShm shm_;
  Owned<layer_shell::Shell, layer_shell::DestroyShell> shell_;
  OwnedViewporter viewporter_;  // both, or the buffer's scale
  OwnedFractionalScales fractionalScales_;
  std::vector<std::unique_ptr<Output>> outputs_;
  int preferredScale_ = 120;

  // The surface, while the ring shows: its picture, the surface, and its role.
  OwnedBuffer buffer_;
  OwnedSurface surface_;
  OwnedViewport viewport_;
  OwnedFractionalScale fractionalScale_;
  Owned<layer_shell::Surface, layer_shell::DestroySurface> layer_;
  wl_output* surfaceOutput_ = nullptr;  // one of outputs_
  QPoint surfaceOrigin_;                // its output's
  QSize surfaceSize_;                   // logical
  bool configured_ = false;
  unsigned bufferSerial_ = 0;
  QPoint margin_;
  bool placed_ = false;
};

}  // namespace halvo::platform::kde
