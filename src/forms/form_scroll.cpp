// Auto-scrolling: a form smaller than its controls scrolls them.
#include <algorithm>

#include "forms/application.h"
#include "forms/form.h"

namespace halvo::forms {

void TForm::RememberHomes() {
  for (TGraphicControl* c : controls_) graphicHomes_.emplace_back(c, c->BoundsRect());
  for (TWinControl* c : winControls_) winHomes_.emplace_back(c, c->BoundsRect());
}

platform::Point TForm::ContentExtent() const {
  platform::Point extent;
  const auto reach = [&](const platform::Rect& home) {
    extent = {std::max(extent.x, home.right), std::max(extent.y, home.bottom)};
  };
  for (const auto& [c, home] : graphicHomes_) reach(home);
  for (const auto& [c, home] : winHomes_) reach(home);
  return extent;
}

void TForm::UpdateScrollBars() {
  if (!description_.autoScroll || !HandleAllocated()) return;
  // The client area there would be without scroll bars, and the bars that area needs: one bar
  // can make the other necessary.
  const platform::Point extent = ContentExtent();
  const platform::Point full{Width() - baseFrame_.x, Height() - baseFrame_.y};
  const int bar = app_.Platform().ScrollBarSize();
  bool horizontal = extent.x > full.x;
  bool vertical = extent.y > full.y;
  if (vertical && !horizontal) horizontal = extent.x > full.x - bar;
  if (horizontal && !vertical) vertical = extent.y > full.y - bar;
  const platform::Point page{full.x - (vertical ? bar : 0), full.y - (horizontal ? bar : 0)};
  scroll_ = {horizontal ? std::clamp(scroll_.x, 0, extent.x - page.x) : 0,
             vertical ? std::clamp(scroll_.y, 0, extent.y - page.y) : 0};
  // A bar whose page covers its range is hidden.
  app_.Platform().SetWindowScrollBars(handle_,
                                      {extent.x, horizontal ? page.x : extent.x, scroll_.x},
                                      {extent.y, vertical ? page.y : extent.y, scroll_.y});
  if (scroll_ != appliedScroll_) ApplyScroll();
}

void TForm::ApplyScroll() {
  appliedScroll_ = scroll_;
  const auto shifted = [this](const platform::Rect& r) {
    return platform::Rect{r.left - scroll_.x, r.top - scroll_.y, r.right - scroll_.x,
                          r.bottom - scroll_.y};
  };
  for (const auto& [c, home] : graphicHomes_) c->SetBounds(shifted(home));
  for (const auto& [c, home] : winHomes_) {
    const platform::Rect r = shifted(home);
    c->SetBounds(r);
    if (c->HandleAllocated()) {
      app_.Platform().SetWindowPos(c->Handle(), platform::kNoWindow, r.left, r.top, r.Width(),
                                   r.Height(), platform::kPosNoZOrder | platform::kPosNoActivate);
    }
  }
  Invalidate();
}

void TForm::OnWindowScroll(bool vertical, int code, int trackPosition) {
  app_.Guard([&] {
    constexpr int kLine = 8;
    int& position = vertical ? scroll_.y : scroll_.x;
    const int seen = vertical ? clientHeight_ : clientWidth_;
    const int extent = vertical ? ContentExtent().y : ContentExtent().x;
    const auto target = ScrollTarget(code, position, trackPosition, {kLine, seen, 0, extent});
    if (!target) return;
    position = *target;  // clamped with the bars
    UpdateScrollBars();
  });
}

}  // namespace halvo::forms
