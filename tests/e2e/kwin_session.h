// A private headless KWin (Wayland, with XWayland) for one end-to-end test, on a session bus of
// its own. KWin's pointer and keyboard are driven through its fake input protocol
// (kde/kwin_fake_input.cpp); both that and its screenshot service are offered to any client
// only because the session says so (KWIN_*_NO_PERMISSION_CHECKS).
//
// KWin 5 runs on its virtual outputs, and its pictures come from its screenshot service. KWin 6
// composites with OpenGL only on a DRM render node, which a headless machine may not have; it
// then falls back to software, and its screenshot service, OpenGL alone, is gone. So KWin 6
// runs nested in a private Xvfb, a window there for each output, and its pictures are read from
// that server: what KWin composited, pixel for pixel.
//
// NOTE: /usr/bin/kwin_wayland carries a file capability (CAP_SYS_NICE) that a container may
// refuse to execute; the session runs a copy of its own, which has none, and leaves the
// system's file alone.
#pragma once

#include <QImage>
#include <QRect>
#include <vector>

#include "wayland_session.h"

namespace halvo::e2e {

// Linux input codes.
inline constexpr unsigned kLeftButton = 272;
inline constexpr unsigned kLeftCtrl = 29;
inline constexpr unsigned kLeftAlt = 56;
inline constexpr unsigned kKeyA = 30;
inline constexpr unsigned kKeyS = 31;
inline constexpr unsigned kKeyTab = 15;
inline constexpr unsigned kKeyRight = 106;
inline constexpr unsigned kKeyEscape = 1;

// Where an output goes in a layout applied live: its top left corner in logical pixels, and its
// scale; or off.
struct OutputPlace {
  int x = 0;
  int y = 0;
  double scale = 1.0;
  bool on = true;
};

class KWinSession final : public WaylandSession {
 public:
  // `outputs` screens of kWidth by kHeight device pixels, side by side, each at `scale`: its
  // logical size is that much smaller.
  explicit KWinSession(int outputs = 1, double scale = 1.0);
  ~KWinSession() override;

  void MovePointer(int x, int y);
  void Click(int x, int y, unsigned button = kLeftButton);
  // Presses the keys in order, then lets them go in the reverse order.
  void PressKeys(const std::vector<unsigned>& keys);
  // The whole desktop as KWin composites it, in device pixels: on KWin 5 the outputs' bounds at
  // the largest scale of them, on KWin 6 each output's own pixels, side by side in KWin's order.
  QImage Screenshot();
  // An output's size in device pixels, whatever its scale.
  QSize Device() const;
  // Where a point of the desktop (logical pixels) is on the picture, and the rectangle of it
  // that shows output `index`.
  QPoint OnPicture(QPoint point) const;
  QRect OutputOnPicture(int index) const;
  // The picture's device pixels to a logical one on output `index`, and that output's own.
  double PictureScaleOf(int index) const;
  double ScaleOf(int index) const { return places_.at(static_cast<std::size_t>(index)).scale; }

  // Lays the outputs (one place for each, in KWin's order) out anew, as the display settings
  // do; why it failed, or nothing.
  std::optional<std::string> ApplyOutputs(const std::vector<OutputPlace>& places);

  // Has KWin started again, as `kwin_wayland --replace` does; waits for the new one.
  void ReplaceKWin();
  pid_t KWin() const { return kwin_; }
  std::string KWinLog() const;

 private:
  void StartKWin();
  void WaitForKWin(pid_t old);
  void StartHostServer();
  void LayOutHostWindows();
  QImage HostScreenshot();
  QImage ServiceScreenshot();
  void StartFakeInput();
  void Send(const std::string& command);

  // Where each output is in the desktop, in logical pixels, and its scale: as laid out last.
  QRectF Area(const OutputPlace& place) const;
  QRect Bounds() const;
  double LargestScale() const;

  int outputs_;
  double scale_;
  std::vector<OutputPlace> places_;
  std::string host_;  // the Xvfb that KWin 6 is nested in, or none
  pid_t wrapper_ = -1;
  pid_t kwin_ = -1;
  pid_t fakeInput_ = -1;
  int toFakeInput_ = -1;
  int fromFakeInput_ = -1;
};

}  // namespace halvo::e2e
