// Reading the ring off a Wayland desktop's picture of itself: where the red ring is.
#pragma once

#include <QImage>
#include <QRect>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "wayland_session.h"

namespace halvo::e2e {

inline constexpr char kRedRing[] =
    "[Settings]\r\nSize=100\r\nWidth=10\r\nShape=1\r\nColour=255\r\n";
inline constexpr char kRedCircle[] =
    "[Settings]\r\nSize=100\r\nWidth=10\r\nShape=0\r\nColour=255\r\n";

inline void WriteSettings(const WaylandSession& session, const std::string& text) {
  std::filesystem::create_directories(session.Folder() + "/config/halvo5");
  std::ofstream(session.SettingsPath(), std::ios::binary) << text;
}

inline bool IsRed(QRgb pixel) {
  return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

struct Box {
  int left = INT_MAX;
  int top = INT_MAX;
  int right = INT_MIN;  // inclusive
  int bottom = INT_MIN;
  bool Empty() const { return right < left; }
  int CentreX() const { return (left + right + 1) / 2; }
  int CentreY() const { return (top + bottom + 1) / 2; }
};

// The red pixels' bounding box on the picture, or on part of it.
inline Box RedBox(const QImage& stage, QRect part = {}) {
  if (part.isNull()) part = stage.rect();
  Box box;
  for (int y = part.top(); y <= part.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(stage.constScanLine(y));
    for (int x = part.left(); x <= part.right(); ++x) {
      if (!IsRed(row[x])) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// The pixels on the diagonal from the top left corner of a circle's `box` to its middle that are
// neither red nor what is beneath: a smooth edge has some.
inline int BlendedOnDiagonal(const QImage& stage, const Box& box) {
  const QRgb beneath = stage.pixel(box.left, box.top);
  int blended = 0;
  for (int d = 0; d < (box.right - box.left + 1) / 2; ++d) {
    const QRgb pixel = stage.pixel(box.left + d, box.top + d);
    if (pixel != beneath && pixel != qRgb(255, 0, 0)) ++blended;
  }
  return blended;
}

// The most partly covered pixels at any edge of the band, along the row through the middle of
// a circle's `box`: those neither full red nor, within a few levels, what is beneath outside
// the ring or in its middle. A band painted at the screen's own resolution has at most one at
// each edge; one painted at a lower resolution and scaled up has more.
inline int WidestEdge(const QImage& stage, const Box& box) {
  const int y = (box.top + box.bottom) / 2;
  const auto at = [&](int x) { return stage.pixel(std::clamp(x, 0, stage.width() - 1), y); };
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
  };
  const QRgb outside = at(box.left - 4);
  const QRgb inside = at((box.left + box.right) / 2);
  int widest = 0;
  int run = 0;
  for (int x = box.left - 3; x <= box.right + 3; ++x) {
    const QRgb pixel = at(x);
    if (near(pixel, qRgb(255, 0, 0)) || near(pixel, outside) || near(pixel, inside)) {
      run = 0;
    } else {
      widest = std::max(widest, ++run);
    }
  }
  return widest;
}

// Waits until the desktop shows the red ring centred at (x, y); its box, or an empty one when
// it did not come (the last box seen is then said on standard error, and the stage saved).
template <typename Session>
Box WaitRingAt(Session& session, int x, int y, std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  Box box;
  do {
    box = RedBox(session.Screenshot());
    if (!box.Empty() && box.CentreX() == x && box.CentreY() == y) return box;
  } while (std::chrono::steady_clock::now() < end);
  session.Screenshot().save(QString::fromStdString(session.Folder() + "/ring-not-found.png"));
  std::fprintf(stderr, "no ring centred at %d,%d; the red pixels seen last: %d,%d to %d,%d\n", x, y,
               box.left, box.top, box.right, box.bottom);
  return {};
}

// Waits until the desktop's picture (in device pixels) shows the red ring `side` pixels across,
// within one, centred within one pixel of (x, y), and, when it must be `sharp`, with no edge of
// its band more than one pixel wide (a new scale takes the program a moment to paint for); its
// box, or an empty one, the test failing.
template <typename Session>
Box WaitScaledRingAt(Session& session, int x, int y, int side, bool sharp) {
  Box box;
  QImage stage;
  int edge = 0;
  const auto shown = [&] {
    stage = session.Screenshot();
    box = RedBox(stage);
    if (box.Empty() || std::abs(box.right - box.left + 1 - side) > 1 ||
        std::abs(box.bottom - box.top + 1 - side) > 1 || std::abs(box.CentreX() - x) > 1 ||
        std::abs(box.CentreY() - y) > 1) {
      return false;
    }
    edge = WidestEdge(stage, box);
    return !sharp || edge <= 1;
  };
  if (WaitFor(shown)) return box;
  ADD_FAILURE() << "no " << (sharp ? "sharp " : "") << "ring " << side << " across at " << x << ","
                << y << " on the " << stage.width() << "x" << stage.height()
                << " picture; the red pixels: " << box.left << "," << box.top << " to " << box.right
                << "," << box.bottom << ", edges up to " << edge
                << " pixels wide (a picture painted at 1 and scaled up has more than 1)";
  stage.save(QString::fromStdString(session.Folder() + "/scaled-ring-not-found.png"));
  return {};
}

}  // namespace halvo::e2e
