// The KDE backend's rules that need no compositor: the size of the ring's surface and buffer
// on a scaled output, so that each pixel of the picture is one of the screen's.
#include <gtest/gtest.h>

#include "platform/linux/kde/surface_fit.h"

namespace halvo::platform::kde {
namespace {

TEST(FitSurfaceTest, TheBufferIsWholeDevicePixelsThatHoldThePicture) {
  const struct {
    int pixels;
    int scale;  // 120ths
    SurfaceFit fit;
  } cases[] = {
      {100, 120, {100, 100}},    // unscaled
      {200, 240, {100, 200}},    // 2
      {125, 150, {100, 125}},    // 1.25, a ring of 100
      {127, 150, {104, 130}},    // 1.25, a ring of 101: 102 and 103 would be 127.5 and 128.75
      {150, 180, {100, 150}},    // 1.5
      {151, 180, {102, 153}},    // 1.5, a ring of 101: 101 logical pixels would be 151.5
      {1, 180, {2, 3}},          // the smallest picture at 1.5
      {1280, 480, {320, 1280}},  // the largest ring at 4
  };
  for (const auto& c : cases) {
    const SurfaceFit fit = FitSurface(c.pixels, c.scale);
    EXPECT_EQ(fit.logical, c.fit.logical) << c.pixels << " at " << c.scale;
    EXPECT_EQ(fit.device, c.fit.device) << c.pixels << " at " << c.scale;
    EXPECT_GE(fit.device, c.pixels);
  }
}

}  // namespace
}  // namespace halvo::platform::kde
