// How a picture painted at a scale is shown on a scaled Wayland output, pixel for pixel.
//
// A scale is a whole number of 120ths, as the fractional scale protocol sends it (1.25 is 150);
// a whole scale is a multiple of 120. A surface's size is in logical pixels and the compositor
// draws it at that size times the scale: a buffer whose pixels are exactly the screen's needs
// a logical size whose device size is whole. The picture goes in the top left corner of such a
// buffer; what is left of the buffer is transparent.
#pragma once

namespace halvo::platform::kde {

inline constexpr int kScaleUnit = 120;  // a scale of 1

struct SurfaceFit {
  int logical;  // the surface's side, in logical pixels
  int device;   // the buffer's, in device pixels: logical * scale, whole
};

// The smallest surface that holds `pixels` painted at `scale` (120ths, at least 1) whose
// device size is whole.
constexpr SurfaceFit FitSurface(int pixels, int scale) {
  int logical = (pixels * kScaleUnit + scale - 1) / scale;
  while (logical * scale % kScaleUnit != 0) ++logical;  // at most kScaleUnit steps
  return {logical, logical * scale / kScaleUnit};
}

}  // namespace halvo::platform::kde
