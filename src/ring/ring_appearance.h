// TRingAppearance: the four values that define how the ring looks.
//
// The values have no storage of their own: each lives in the ring window's property that shows
// it (size: ClientWidth and ClientHeight of Form1, always equal; band width: Shape1's pen width;
// colour: Shape1's pen colour; shape: Shape1's shape). Whoever loads, edits or saves them
// reads and writes those properties, so a change is on screen at once and what is saved is
// what was on screen. This header holds their design values, file defaults, dialog ranges and
// the shape's coding in the settings file.
#pragma once

#include "forms/graphics.h"
#include "forms/shape.h"

namespace halvo {

struct TRingAppearance {
  int size = 0;
  int bandWidth = 0;
  forms::TColor colour = 0;
  forms::TShapeType shape = forms::TShapeType::stCircle;

  friend bool operator==(const TRingAppearance&, const TRingAppearance&) = default;
};

// The ring window as built.
inline constexpr TRingAppearance kDesignAppearance = {142, 10, forms::clRed,
                                                      forms::TShapeType::stCircle};

// What a new settings file receives.
inline constexpr int kDefaultSize = 140;
inline constexpr int kDefaultBandWidth = 10;
inline constexpr int kDefaultShapeCode = 0;
inline constexpr forms::TColor kDefaultColour = forms::clRed;

// What the settings dialog offers.
inline constexpr int kMinSize = 120;
inline constexpr int kMaxSize = 320;
inline constexpr int kMinBandWidth = 5;
inline constexpr int kMaxBandWidth = 25;

// Shape coding in the settings file: 0 is the circle, every other code the rectangle; the
// circle is written as 0, anything else as 1.
inline forms::TShapeType ShapeFromCode(int code) {
  return code == 0 ? forms::TShapeType::stCircle : forms::TShapeType::stRectangle;
}
inline int ShapeToCode(forms::TShapeType shape) {
  return shape == forms::TShapeType::stCircle ? 0 : 1;
}

}  // namespace halvo
