// The dialog's controls: scroll bars, option groups, group frames and the OK button.
//
// Rules the program relies on:
// - TScrollBar: setting Position (from code or by the user) first clamps it into Min..Max; an
//   unchanged position does nothing, a new one is stored, shown, and fires OnChange once before
//   the setting returns. Arrows and arrow keys step by SmallChange, the trough and Page Up/Down
//   by LargeChange, Home and End go to Min and Max, the thumb applies its position while
//   dragged and once more on release.
// - TRadioGroup: setting ItemIndex clamps it into -1..count-1; an unchanged index does nothing;
//   otherwise the old option is cleared, the new index stored and, when it is 0 or more, its
//   option checked, which fires OnClick as a user's click would. A click on the checked option
//   does nothing; a click on another selects it.
// - TBitBtn of kind OK: the default button, caption "&OK", a green tick glyph; OnClick on a
//   click, on Enter anywhere in the dialog and on its access key.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/graphics.h"
#include "forms/object.h"
#include "forms/shape.h"
#include "platform/platform.h"

namespace halvo::forms {

class TForm;

// A control with a native window of its own, a child of its form.
class TWinControl : public TObject, protected platform::WindowListener {
 public:
  TWinControl(TForm& owner, std::string name);
  ~TWinControl() override;

  const platform::Rect& BoundsRect() const { return bounds_; }
  void SetBounds(const platform::Rect& bounds) { bounds_ = bounds; }
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int tabOrder) { tabOrder_ = tabOrder; }
  platform::WindowId Handle() const { return handle_; }
  bool HandleAllocated() const { return handle_ != platform::kNoWindow; }

  // Makes the native control inside `parent`.
  void CreateHandle(platform::WindowId parent, const platform::FontSpec& font);
  void DestroyHandle();

 protected:
  virtual platform::ControlParams Params() const = 0;
  virtual void HandleCreated() {}
  platform::Platform& Platform() const;
  TForm& Owner() const { return owner_; }

 private:
  TForm& owner_;
  platform::WindowId handle_ = platform::kNoWindow;
  platform::Rect bounds_;
  int tabOrder_ = -1;
};

// What a scroll request (an SB_* code) asks for, from `position`: a line or a page either way,
// either end, or the thumb's position. Nothing for a request that moves nothing. The caller
// clamps.
struct ScrollSteps {
  int line = 1;
  int page = 1;
  int min = 0;
  int max = 0;
};
std::optional<int> ScrollTarget(int code, int position, int trackPosition,
                                const ScrollSteps& steps);

class TScrollBar : public TWinControl {
 public:
  using TWinControl::TWinControl;

  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max);
  int Position() const { return position_; }
  void SetPosition(int position);
  int SmallChange() const { return smallChange_; }
  void SetSmallChange(int step) { smallChange_ = step; }
  int LargeChange() const { return largeChange_; }
  void SetLargeChange(int step) { largeChange_ = step; }
  const TNotifyEvent& OnChange() const { return onChange_; }
  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

  // A user's request (an SB_* code and, for the thumb, its position).
  void Scroll(int code, int trackPosition);

 private:
  platform::ControlParams Params() const override;
  void HandleCreated() override;
  void OnScroll(int code, int trackPosition) override;

  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int smallChange_ = 1;
  int largeChange_ = 1;
  TNotifyEvent onChange_;
};

class TRadioGroup;

// One option of a TRadioGroup.
class TGroupButton : public TWinControl {
 public:
  TGroupButton(TForm& owner, TRadioGroup& group, int index, std::string caption);
  void SetChecked(bool checked);

 private:
  platform::ControlParams Params() const override;
  void HandleCreated() override;
  void OnClicked() override;
  bool TakesTab() const;

  TRadioGroup& group_;
  int index_;
  std::string caption_;
  bool checked_ = false;
};

// A group frame with a caption on its top edge; holds other controls.
class TGroupBox : public TGraphicControl {
 public:
  TGroupBox(std::string name, std::function<void()> invalidate)
      : TGraphicControl(std::move(name)), invalidate_(std::move(invalidate)) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  void SetFont(platform::FontSpec font) { font_ = std::move(font); }
  void SetFace(TColor face) { face_ = face; }
  const platform::Rect& BoundsRect() const override { return bounds_; }
  void SetBounds(const platform::Rect& bounds) override;
  void Paint(platform::Canvas& canvas) const override;

 private:
  std::function<void()> invalidate_;
  std::string caption_;
  platform::FontSpec font_;
  TColor face_ = clWhite;
  platform::Rect bounds_;
};

class TRadioGroup : public TGroupBox {
 public:
  TRadioGroup(TForm& owner, std::string name, std::function<void()> invalidate);

  // Makes one option per item, laid out in `columns` columns inside the frame.
  void SetItems(const std::vector<std::string>& items, int columns, int rowHeight);
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  const TNotifyEvent& OnClick() const { return onClick_; }
  void SetOnClick(TNotifyEvent handler) { onClick_ = std::move(handler); }
  TGroupButton& Button(int index) const { return *buttons_.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(buttons_.size()); }

  // A user's click on an option.
  void ButtonClicked(int index);

 private:
  TForm& owner_;
  std::vector<std::unique_ptr<TGroupButton>> buttons_;
  int itemIndex_ = -1;
  TNotifyEvent onClick_;
};

enum class TBitBtnKind { bkCustom, bkOK };

class TBitBtn : public TWinControl {
 public:
  using TWinControl::TWinControl;

  void SetKind(TBitBtnKind kind);
  const std::string& Caption() const { return caption_; }
  bool Default() const { return default_; }
  void SetOnClick(TNotifyEvent handler) { onClick_ = std::move(handler); }
  void SetFont(platform::FontSpec font) { font_ = std::move(font); }
  // Presses the button as a click does.
  void Click();
  // Draws the face, the glyph and the caption.
  void Draw(platform::Canvas& canvas, const platform::Rect& bounds, bool pressed,
            bool focused) const;

 private:
  platform::ControlParams Params() const override;
  void OnClicked() override;
  void OnDrawItem(platform::Canvas& canvas, const platform::Rect& bounds, bool pressed,
                  bool focused) override;

  std::string caption_;
  bool default_ = false;
  TBitBtnKind kind_ = TBitBtnKind::bkCustom;
  platform::FontSpec font_;
  TNotifyEvent onClick_;
};

// The OK glyph: a green tick in an 18 x 18 square whose top left corner is `origin`.
std::vector<platform::Point> TickGlyph(platform::Point origin);
inline constexpr TColor kTickGreen = 0x00008000;
inline constexpr int kGlyphSize = 18;

}  // namespace halvo::forms
