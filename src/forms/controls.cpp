/*
 * Keeps each control's state in its own fields and mirrors it to a native control when one exists,
 * so properties can be set before the window is made. User input comes in through the On...
 * listener methods, passes through the application's Guard and ends in the same setters that code
 * calls, which store the value, update the native control and then fire the event. Group frames
 * have no window: they are painted on the form and ask for a repaint through a callback.
 */
#include "forms/controls.h"

#include <algorithm>

#include "forms/application.h"
#include "forms/form.h"

namespace halvo::forms {

TWinControl::TWinControl(TForm& owner, std::string name)
    : TObject(std::move(name)), owner_(owner) {}

TWinControl::~TWinControl() {
  // Components die before their form: the form must not reach this one any more.
  owner_.RemoveWinControl(*this);
  DestroyHandle();
}

platform::Platform& TWinControl::Platform() const {
  return owner_.Application().Platform();
}

void TWinControl::CreateHandle(platform::WindowId parent, const platform::FontSpec& font) {
  // The derived class supplies the kind and style, and the common fields are filled in over them.
  // Bounds are read only here, so SetBounds must come before this call.
  platform::ControlParams params = Params();
  params.name = Name();
  params.bounds = bounds_;
  params.font = font;
  // Stored before HandleCreated runs, because the overrides send their state to Handle().
  handle_ = Platform().CreateControl(parent, params, this);
  HandleCreated();
}

void TWinControl::DestroyHandle() {
  if (!HandleAllocated()) return;
  Platform().DestroyWindow(handle_);
  // Clearing the handle makes a second call do nothing, so the destructor can follow an earlier
  // DestroyHandle.
  handle_ = platform::kNoWindow;
}

// Needs min <= max, as std::clamp does. The position may move without OnChange: at 50, a new range
// of 100 to 200 sets it to 100 silently.
void TScrollBar::SetRange(int min, int max) {
  min_ = min;
  max_ = max;
  position_ = std::clamp(position_, min_, max_);
  if (HandleAllocated()) Platform().SetScrollBar(Handle(), min_, max_, position_);
}

void TScrollBar::SetPosition(int position) {
  position = std::clamp(position, min_, max_);
  if (position == position_) return;
  // Stored before OnChange fires, so the handler reads the new position, and setting the same
  // value again from inside it returns at once instead of looping.
  position_ = position;
  if (HandleAllocated()) Platform().SetScrollBar(Handle(), min_, max_, position_);
  if (onChange_) onChange_(this);
}

// The result may lie outside the range: from 95 with a page of 10, page right gives 105, which
// SetPosition cuts to a Max of 100.
std::optional<int> ScrollTarget(int code, int position, int trackPosition,
                                const ScrollSteps& steps) {
  switch (code) {
    case platform::kSbLineLeft:
      return position - steps.line;
    case platform::kSbLineRight:
      return position + steps.line;
    case platform::kSbPageLeft:
      return position - steps.page;
    case platform::kSbPageRight:
      return position + steps.page;
    case platform::kSbThumbPosition:
    case platform::kSbThumbTrack:
      return trackPosition;
    case platform::kSbLeft:
      return steps.min;
    case platform::kSbRight:
      return steps.max;
    default:
      return std::nullopt;
  }
}

void TScrollBar::Scroll(int code, int trackPosition) {
  const auto target =
      ScrollTarget(code, position_, trackPosition, {smallChange_, largeChange_, min_, max_});
  if (target) SetPosition(*target);
}

platform::ControlParams TScrollBar::Params() const {
  platform::ControlParams params;
  params.kind = platform::ControlKind::kScrollBar;
  params.tabStop = true;
  params.groupStart = true;
  return params;
}

void TScrollBar::HandleCreated() {
  Platform().SetScrollBar(Handle(), min_, max_, position_);
}

void TScrollBar::OnScroll(int code, int trackPosition) {
  // Capturing by reference is enough, because Guard runs the action before it returns.
  Owner().Application().Guard([&] { Scroll(code, trackPosition); });
}

TGroupButton::TGroupButton(TForm& owner, TRadioGroup& group, int index, std::string caption)
    : TWinControl(owner, group.Name() + "." + std::to_string(index)),
      group_(group),
      index_(index),
      caption_(std::move(caption)) {}

void TGroupButton::SetChecked(bool checked) {
  // Stored even without a window, for Params and HandleCreated to use later, and before TakesTab,
  // which reads it.
  checked_ = checked;
  if (!HandleAllocated()) return;
  Platform().SetChecked(Handle(), checked);
  Platform().SetTabStop(Handle(), TakesTab());
}

bool TGroupButton::TakesTab() const {
  // Tab reaches the checked option of the group (the first when none is).
  return checked_ || (group_.ItemIndex() < 0 && index_ == 0);
}

platform::ControlParams TGroupButton::Params() const {
  platform::ControlParams params;
  params.kind = platform::ControlKind::kRadioButton;
  params.text = caption_;
  // Only the first option starts a group, so the ones after it belong to the same group.
  params.groupStart = index_ == 0;
  params.tabStop = TakesTab();
  return params;
}

void TGroupButton::HandleCreated() {
  Platform().SetChecked(Handle(), checked_);
}

void TGroupButton::OnClicked() {
  Owner().Application().Guard([&] { group_.ButtonClicked(index_); });
}

void TGroupBox::SetBounds(const platform::Rect& bounds) {
  // The frame has no native window to move, so the form has to repaint it.
  bounds_ = bounds;
  invalidate_();
}

void TGroupBox::Paint(platform::Canvas& canvas) const {
  canvas.GroupFrame(bounds_, caption_, font_, face_);
}

TRadioGroup::TRadioGroup(TForm& owner, std::string name, std::function<void()> invalidate)
    : TGroupBox(std::move(name), std::move(invalidate)), owner_(owner) {}

void TRadioGroup::SetItems(const std::vector<std::string>& items, int columns, int rowHeight) {
  // Destroying the old buttons also takes them off the form, through ~TWinControl.
  buttons_.clear();
  const platform::Rect& frame = BoundsRect();
  const int count = static_cast<int>(items.size());
  // Rounds up, so 3 items in 2 columns need 2 rows. `columns` must be at least 1; with no items,
  // rows is 0 but the loop that divides by it never runs.
  const int rows = (count + columns - 1) / columns;
  const int columnWidth = (frame.Width() - 16) / columns;
  // Centres the rows, then moves them down a quarter of a row. In a frame 60 high with two rows of
  // 20, the first starts at (60 - 40 + 10) / 2 = 15 below the frame's top.
  const int top = frame.top + (frame.Height() - rows * rowHeight + rowHeight / 2) / 2;
  for (int i = 0; i < count; ++i) {
    auto button =
        std::make_unique<TGroupButton>(owner_, *this, i, items[static_cast<std::size_t>(i)]);
    // Options fill a column downwards before the next one starts. With 3 items in 2 columns of a
    // frame 136 wide, columns are 60 wide: items 0 and 1 start 8 from the left edge, item 2 starts
    // 68 from it.
    const int left = frame.left + 8 + (i / rows) * columnWidth;
    const int y = top + (i % rows) * rowHeight;
    button->SetBounds({left, y, left + columnWidth - 4, y + rowHeight});
    owner_.AddWinControl(*button);
    // Moving the pointer leaves the button at the same address, so the reference given to the form
    // stays valid.
    buttons_.push_back(std::move(button));
  }
}

void TRadioGroup::SetItemIndex(int index) {
  // With no options the bounds are -1 and -1, so the index stays at none. With two options, 5
  // selects index 1.
  index = std::clamp(index, -1, Count() - 1);
  if (index == itemIndex_) return;
  if (itemIndex_ >= 0) Button(itemIndex_).SetChecked(false);
  itemIndex_ = index;
  if (itemIndex_ < 0) return;
  Button(itemIndex_).SetChecked(true);
  // Fired last, when the index and both buttons already agree, so the handler can read ItemIndex.
  // Clearing the choice with -1 returns earlier and fires nothing.
  if (onClick_) onClick_(this);
}

void TRadioGroup::ButtonClicked(int index) {
  SetItemIndex(index);  // the checked option changes nothing
}

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  // Another kind leaves the caption and default flag as they were. Params reads both, so the kind
  // must be set before the native button is made.
  if (kind_ == TBitBtnKind::bkOK) {
    caption_ = "&OK";
    default_ = true;
  }
}

void TBitBtn::Click() {
  if (onClick_) onClick_(this);
}

platform::ControlParams TBitBtn::Params() const {
  platform::ControlParams params;
  params.kind = platform::ControlKind::kPushButton;
  params.text = caption_;
  params.tabStop = true;
  params.groupStart = true;
  params.id = default_ ? 1 : 0;  // Enter in a dialog presses the control with id 1
  return params;
}

void TBitBtn::OnClicked() {
  Owner().Application().Guard([this] { Click(); });
}

void TBitBtn::Draw(platform::Canvas& canvas, const platform::Rect& bounds, bool pressed,
                   bool focused) const {
  canvas.ButtonFace(bounds, pressed, default_, focused);
  const int shift = pressed ? 1 : 0;
  // In a button 75 x 25 at the origin, the glyph starts at 37 - 30 = 7 across and (25 - 18) / 2 =
  // 3 down, and the text at 7 + 18 + 6 = 31. Pressed, all of them move by 1.
  const int glyphLeft = bounds.left + bounds.Width() / 2 - 30 + shift;
  const int glyphTop = bounds.top + (bounds.Height() - kGlyphSize) / 2 + shift;
  if (kind_ == TBitBtnKind::bkOK) {
    canvas.Polyline(TickGlyph({glyphLeft, glyphTop}), {kTickGreen, 3});
  }
  // glyphLeft already holds the sideways shift, so the rectangle is shifted only downwards.
  canvas.Text(glyphLeft + kGlyphSize + 6,
              {bounds.left, bounds.top + shift, bounds.right, bounds.bottom + shift}, caption_,
              font_);
}

void TBitBtn::OnDrawItem(platform::Canvas& canvas, const platform::Rect& bounds, bool pressed,
                         bool focused) {
  Owner().Application().Guard([&] { Draw(canvas, bounds, pressed, focused); });
}

// An origin of (7, 3) gives the points (9, 12), (14, 17) and (23, 6).
std::vector<platform::Point> TickGlyph(platform::Point origin) {
  // A short stroke down to the right, then a long one up to the right, within 18 x 18.
  return {
      {origin.x + 2, origin.y + 9}, {origin.x + 7, origin.y + 14}, {origin.x + 16, origin.y + 3}};
}

}  // namespace halvo::forms
