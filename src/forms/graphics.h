// Colours, pens and brushes of the forms layer.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace halvo::forms {

using TColor = platform::Color;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clMaroon = 0x00000080;
inline constexpr TColor clGreen = 0x00008000;
inline constexpr TColor clOlive = 0x00008080;
inline constexpr TColor clNavy = 0x00800000;
inline constexpr TColor clPurple = 0x00800080;
inline constexpr TColor clTeal = 0x00808000;
inline constexpr TColor clGray = 0x00808080;
inline constexpr TColor clSilver = 0x00C0C0C0;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clLime = 0x0000FF00;
inline constexpr TColor clYellow = 0x0000FFFF;
inline constexpr TColor clBlue = 0x00FF0000;
inline constexpr TColor clFuchsia = 0x00FF00FF;
inline constexpr TColor clAqua = 0x00FFFF00;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clSkyBlue = 0x00F0CAA6;
// System colours: the index of the colour in the low byte, the top bit set.
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);

// A pen whose every change is reported to its owner, so the owner can repaint at once.
class TPen {
 public:
  explicit TPen(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  int Width() const { return width_; }
  // A negative width is refused: the pen keeps the width it had.
  void SetWidth(int width);

 private:
  std::function<void()> onChange_;
  TColor color_ = clBlack;
  int width_ = 1;
};

class TBrush {
 public:
  explicit TBrush(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

  TColor Color() const { return color_; }
  void SetColor(TColor color);

 private:
  std::function<void()> onChange_;
  TColor color_ = clWhite;
};

}  // namespace halvo::forms
