#include "forms/form.h"

#include <algorithm>

#include "forms/application.h"
#include "forms/error.h"

namespace halvo::forms {

TForm::TForm(TApplication& app, const FormDescription& description)
    : TObject(description.name),
      app_(app),
      description_(description),
      caption_(description.caption),
      formStyle_(description.formStyle),
      color_(description.color),
      left_(description.left),
      top_(description.top),
      clientWidth_(description.clientWidth),
      clientHeight_(description.clientHeight) {}

TForm::~TForm() {
  DestroyHandle();
}

TGraphicControl* TForm::ControlAt(platform::Point at) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    const platform::Rect& b = (*it)->BoundsRect();
    if ((*it)->OnMouseUp() && at.x >= b.left && at.x < b.right && at.y >= b.top &&
        at.y < b.bottom) {
      return *it;
    }
  }
  return nullptr;
}

void TForm::CreateChildControls() {
  std::vector<TWinControl*> ordered = winControls_;
  std::ranges::stable_sort(ordered, {}, &TWinControl::TabOrder);
  for (TWinControl* c : ordered) c->CreateHandle(handle_, Font());
  UpdateScrollBars();
}

platform::WindowId TForm::Handle() {
  if (!HandleAllocated()) CreateHandle();
  return handle_;
}

void TForm::CreateHandle() {
  auto& platform = app_.Platform();
  platform::WindowParams params;
  params.kind = description_.borderStyle == TBorderStyle::bsNone ? platform::WindowKind::kPopup
                                                                 : platform::WindowKind::kDialog;
  params.className = description_.className;
  params.text = caption_;
  params.owner = app_.Handle();
  params.bounds = {left_, top_, left_ + Width(), top_ + Height()};
  handle_ = platform.CreateNativeWindow(params, this);
  if (description_.transparentColor && app_.LayeredWindowsAvailable()) {
    const std::uint32_t exStyle = platform.GetExStyle(handle_);
    if ((exStyle & platform::kExLayered) == 0) {
      platform.SetExStyle(handle_, exStyle | platform::kExLayered);
    }
    platform.SetLayeredColorKey(handle_, description_.transparentColorValue);
  }
  if (formStyle_ == TFormStyle::fsStayOnTop) {
    platform.SetWindowPos(handle_, platform::kInsertTopMost, 0, 0, 0, 0,
                          platform::kPosNoMove | platform::kPosNoSize | platform::kPosNoActivate);
  }
  if (description_.icon) platform.SetWindowIcon(handle_, platform.ProgramIcon());
  CreateChildControls();
}

void TForm::DestroyHandle() {
  if (!HandleAllocated()) return;
  for (TWinControl* c : winControls_) c->DestroyHandle();
  app_.Platform().DestroyWindow(handle_);
  handle_ = platform::kNoWindow;
}

void TForm::SetLeft(int left) {
  if (left == left_) return;
  left_ = left;
  UpdateBounds();
}

void TForm::SetTop(int top) {
  if (top == top_) return;
  top_ = top;
  UpdateBounds();
}

void TForm::SetClientWidth(int width) {
  if (width == clientWidth_) return;
  clientWidth_ = width;
  UpdateBounds();
  AlignControls();
}

void TForm::SetClientHeight(int height) {
  if (height == clientHeight_) return;
  clientHeight_ = height;
  UpdateBounds();
  AlignControls();
}

void TForm::UpdateBounds() {
  if (!HandleAllocated()) return;
  app_.Platform().SetWindowPos(handle_, platform::kNoWindow, left_, top_, Width(), Height(),
                               platform::kPosNoZOrder | platform::kPosNoActivate);
}

void TForm::AlignControls() {
  for (TGraphicControl* c : controls_) c->ParentResized(clientWidth_, clientHeight_);
}

void TForm::Invalidate() {
  if (HandleAllocated()) app_.Platform().Invalidate(handle_);
}

void TForm::SetWindowState(TWindowState state) {
  if (state == windowState_) return;
  windowState_ = state;
  if (!visible_ || !HandleAllocated()) return;
  using platform::ShowCommand;
  app_.Platform().ShowWindow(handle_, state == TWindowState::wsMaximized
                                          ? ShowCommand::kShowMaximized
                                      : state == TWindowState::wsMinimized ? ShowCommand::kMinimize
                                                                           : ShowCommand::kRestore);
}

void TForm::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  auto& platform = app_.Platform();
  if (!visible) {
    if (HandleAllocated()) platform.ShowWindow(handle_, platform::ShowCommand::kHide);
    return;
  }
  if (onShow_) onShow_(this);
  for (const auto& watcher : showWatchers_) watcher();
  platform.ShowWindow(Handle(), windowState_ == TWindowState::wsMaximized
                                    ? platform::ShowCommand::kShowMaximized
                                    : platform::ShowCommand::kShowNormal);
}

void TForm::Show() {
  SetVisible(true);
  app_.Platform().SetWindowPos(Handle(), platform::kNoWindow, 0, 0, 0, 0,
                               platform::kPosNoMove | platform::kPosNoSize);
}

void TForm::Close() {
  TCloseAction action = TCloseAction::caHide;
  if (onClose_) onClose_(this, action);
  if (action == TCloseAction::caNone) return;
  if (app_.MainForm() == this) {
    app_.Terminate();
  } else {
    Hide();
  }
}

void TForm::DoCreate() {
  app_.Guard([this] {
    if (onCreate_) onCreate_(this);
  });
}

void TForm::OnPaint(platform::Canvas& canvas, int clientWidth, int clientHeight) {
  app_.Guard([&] {
    canvas.FillRect({0, 0, clientWidth, clientHeight}, color_);
    for (const TGraphicControl* c : controls_) c->Paint(canvas);
  });
}

void TForm::OnHotKey(int id) {
  app_.Guard([&] { WMHotKey(id); });
}

void TForm::OnActivate(bool active) {
  app_.Guard([&] {
    auto& platform = app_.Platform();
    if (!active) {
      const platform::WindowId focused = platform.GetFocus();
      for (TWinControl* c : winControls_) {
        if (c->Handle() == focused) activeControl_ = focused;
      }
      return;
    }
    if (activeControl_ == platform::kNoWindow && !winControls_.empty()) {
      // The first activation focuses the first control in tab order.
      activeControl_ = std::ranges::min(winControls_, {}, &TWinControl::TabOrder)->Handle();
    }
    if (activeControl_ != platform::kNoWindow) platform.SetFocus(activeControl_);
  });
}

void TForm::OnMouseDown(int button, platform::Point at) {
  app_.Guard([&] {
    if (button != 1) return;
    captured_ = ControlAt(at);
    if (captured_ != nullptr) app_.Platform().SetCapture(handle_);
  });
}

void TForm::OnMouseUp(int button, platform::Point at) {
  app_.Guard([&] {
    // The left button belongs to the control it went down on, which gets its release wherever
    // it happens; a left press anywhere else gives no control a release.
    TGraphicControl* target = button == 1 ? captured_ : ControlAt(at);
    if (button == 1 && captured_ != nullptr) {
      captured_ = nullptr;
      app_.Platform().ReleaseCapture();
    }
    if (target == nullptr) return;
    const platform::Rect& b = target->BoundsRect();
    const TMouseButton which = button == 1   ? TMouseButton::mbLeft
                               : button == 2 ? TMouseButton::mbRight
                                             : TMouseButton::mbMiddle;
    target->OnMouseUp()(target, which, at.x - b.left, at.y - b.top);
  });
}

void TForm::OnCloseRequest() {
  app_.Guard([this] { Close(); });
}

void TForm::OnBoundsChanged(const platform::Rect& bounds, int clientWidth, int clientHeight) {
  app_.Guard([&] {
    left_ = bounds.left;
    top_ = bounds.top;
    frameWidth_ = bounds.Width() - clientWidth;
    frameHeight_ = bounds.Height() - clientHeight;
    if (clientWidth == clientWidth_ && clientHeight == clientHeight_) return;
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    AlignControls();
    UpdateScrollBars();
  });
}

}  // namespace halvo::forms
