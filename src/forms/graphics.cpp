/*
 * Stores a changed pen or brush setting before calling the owner's callback; setting the same
 * value again notifies nobody.
 */
#include "forms/graphics.h"

namespace halvo::forms {

void TPen::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  onChange_();
}

void TPen::SetWidth(int width) {
  if (width < 0 || width == width_) return;
  width_ = width;
  onChange_();
}

void TBrush::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  onChange_();
}

}  // namespace halvo::forms
