#include "forms/form.h"

#include <algorithm>
#include <cmath>

#include "forms/application.h"
#include "forms/error.h"

namespace halvo::forms {
namespace {

// value * numerator / denominator, rounded half away from zero.
int MulDivRound(int value, int numerator, int denominator) {
  return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

template <class Map>
auto Resolve(const Map& handlers, const char* name) -> typename Map::mapped_type {
  if (name == nullptr) return {};
  auto it = handlers.find(name);
  if (it == handlers.end()) throw Error(std::string("Handler not found: ") + name);
  return it->second;
}

// The component of that name; an unknown name is a mistake in a form description.
template <class T>
T& FindNamed(const std::vector<T*>& components, std::string_view name) {
  for (T* c : components) {
    if (c->Name() == name) return *c;
  }
  throw Error("Component not found: " + std::string(name));
}

// The component as the kind its description says it is.
template <class T, class C>
T& As(C& component) {
  auto* typed = dynamic_cast<T*>(&component);
  if (typed == nullptr) throw Error("Component of another kind: " + component.Name());
  return *typed;
}

}  // namespace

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

void TForm::Load(const THandlerTable& handlers) {
  const FormDescription& d = description_;
  const int textHeight = app_.Platform().TextHeight({d.font.name, d.font.height});
  if (textHeight > 0 && textHeight != d.textHeight) {
    clientWidth_ = MulDivRound(d.clientWidth, textHeight, d.textHeight);
    clientHeight_ = MulDivRound(d.clientHeight, textHeight, d.textHeight);
  }
  textHeight_ = textHeight > 0 ? textHeight : d.textHeight;
  if (d.borderStyle != TBorderStyle::bsNone) {
    const platform::Point frame = app_.Platform().OuterSize(platform::WindowKind::kDialog, 0, 0);
    frameWidth_ = frame.x;
    frameHeight_ = frame.y;
    baseFrame_ = frame;
  }
  for (const ControlDescription& c : d.controls) LoadControl(c, handlers);
  AlignControls();
  for (const TimerDescription& t : d.timers) {
    TTimer& timer = FindTimer(t.name);
    timer.SetInterval(t.interval);
    timer.SetEnabled(t.enabled);
    timer.SetOnTimer(Resolve(handlers.notify, t.onTimer));
  }
  for (const PopupMenuDescription& m : d.popupMenus) {
    TPopupMenu& menu = FindPopupMenu(m.name);
    menu.SetAutoPopup(m.autoPopup);
    for (const MenuItemDescription& item : m.items) {
      menu.Items().push_back(
          {item.name, item.caption, item.shortCut, Resolve(handlers.notify, item.onClick)});
    }
  }
  for (const TrayIconDescription& t : d.trayIcons) {
    TCoolTrayIcon& tray = FindTrayIcon(t.name);
    tray.SetHint(t.hint);
    tray.SetLeftPopup(t.leftPopup);
    tray.SetPopupMenu(t.popupMenu != nullptr ? &FindPopupMenu(t.popupMenu) : nullptr);
    tray.SetIconVisible(t.iconVisible);
    tray.Loaded();
  }
  if (d.autoScroll) RememberHomes();
  onCreate_ = Resolve(handlers.notify, d.onCreate);
  onShow_ = Resolve(handlers.notify, d.onShow);
  onClose_ = Resolve(handlers.close, d.onClose);
}

TGraphicControl& TForm::FindControl(std::string_view name) const {
  return FindNamed(controls_, name);
}

TWinControl& TForm::FindWinControl(std::string_view name) const {
  return FindNamed(winControls_, name);
}

int TForm::Scale(int designLength) const {
  return MulDivRound(designLength, textHeight_, description_.textHeight);
}

platform::Rect TForm::PlaceControl(const ControlDescription& c) const {
  int left = c.left;
  int top = c.top;
  for (const ControlDescription* p = &c; p->parent != nullptr;) {
    auto parent = std::ranges::find_if(description_.controls, [&](const ControlDescription& d) {
      return std::string_view(d.name) == p->parent;
    });
    if (parent == description_.controls.end()) throw Error(std::string("No parent ") + p->parent);
    left += parent->left;
    top += parent->top;
    p = &*parent;
  }
  return {Scale(left), Scale(top), Scale(left) + Scale(c.width), Scale(top) + Scale(c.height)};
}

// Tab order within the form: the parent's place first, then the control's own.
int TForm::TabKey(const ControlDescription& c) const {
  if (c.parent == nullptr) return 100 * c.tabOrder;
  for (const ControlDescription& p : description_.controls) {
    if (std::string_view(p.name) == c.parent) return 100 * p.tabOrder + c.tabOrder;
  }
  return c.tabOrder;
}

void TForm::LoadControl(const ControlDescription& c, const THandlerTable& handlers) {
  const platform::Rect bounds = PlaceControl(c);
  const platform::FontSpec font{description_.font.name, description_.font.height};
  switch (c.kind) {
    case TControlKind::kShape: {
      auto& shape = As<TShape>(FindControl(c.name));
      shape.SetAlign(c.align);
      shape.SetBounds(bounds);
      shape.Brush().SetColor(c.brushColor);
      shape.Pen().SetColor(c.penColor);
      shape.Pen().SetWidth(c.penWidth);
      shape.SetShape(c.shape);
      shape.SetOnMouseUp(Resolve(handlers.mouse, c.onMouseUp));
      break;
    }
    case TControlKind::kGroupBox:
    case TControlKind::kRadioGroup: {
      auto& group = As<TGroupBox>(FindControl(c.name));
      group.SetBounds(bounds);
      group.SetCaption(c.caption);
      group.SetFont(font);
      group.SetFace(color_);
      if (c.kind == TControlKind::kRadioGroup) {
        auto& radio = As<TRadioGroup>(group);
        radio.SetItems({c.items.begin(), c.items.end()}, c.columns, Scale(17));
        for (int i = 0; i < radio.Count(); ++i) radio.Button(i).SetTabOrder(TabKey(c));
        radio.SetOnClick(Resolve(handlers.notify, c.onClick));
      }
      break;
    }
    case TControlKind::kScrollBar: {
      auto& bar = As<TScrollBar>(FindWinControl(c.name));
      bar.SetBounds(bounds);
      bar.SetTabOrder(TabKey(c));
      bar.SetRange(c.min, c.max);
      bar.SetPosition(c.position);
      bar.SetSmallChange(c.smallChange);
      bar.SetLargeChange(c.largeChange);
      bar.SetOnChange(Resolve(handlers.notify, c.onChange));
      break;
    }
    case TControlKind::kBitBtn: {
      auto& button = As<TBitBtn>(FindWinControl(c.name));
      button.SetBounds(bounds);
      button.SetTabOrder(TabKey(c));
      if (c.okKind) button.SetKind(TBitBtnKind::bkOK);
      button.SetFont(font);
      button.SetOnClick(Resolve(handlers.notify, c.onClick));
      break;
    }
  }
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
  const platform::FontSpec font{description_.font.name, description_.font.height};
  for (TWinControl* c : ordered) c->CreateHandle(handle_, font);
  UpdateScrollBars();
}

void TForm::RememberHomes() {
  for (TGraphicControl* c : controls_) graphicHomes_.emplace_back(c, c->BoundsRect());
  for (TWinControl* c : winControls_) winHomes_.emplace_back(c, c->BoundsRect());
}

platform::Point TForm::ContentExtent() const {
  platform::Point extent;
  for (const auto& [c, home] : graphicHomes_) {
    extent = {std::max(extent.x, home.right), std::max(extent.y, home.bottom)};
  }
  for (const auto& [c, home] : winHomes_) {
    extent = {std::max(extent.x, home.right), std::max(extent.y, home.bottom)};
  }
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

TTimer& TForm::FindTimer(std::string_view name) const {
  return FindNamed(timers_, name);
}

TPopupMenu& TForm::FindPopupMenu(std::string_view name) const {
  return FindNamed(popupMenus_, name);
}

TCoolTrayIcon& TForm::FindTrayIcon(std::string_view name) const {
  return FindNamed(trayIcons_, name);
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
  params.background = color_;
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
  Handle();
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
    TGraphicControl* target = ControlAt(at);
    if (button == 1 && captured_ != nullptr) {
      // The control the left button went down on gets its release wherever it happens.
      target = captured_;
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

void TForm::OnWindowScroll(bool vertical, int code, int trackPosition) {
  app_.Guard([&] {
    constexpr int kLine = 8;
    int& position = vertical ? scroll_.y : scroll_.x;
    const int page = vertical ? clientHeight_ : clientWidth_;  // what is seen
    switch (code) {
      case platform::kSbLineLeft:
        position -= kLine;
        break;
      case platform::kSbLineRight:
        position += kLine;
        break;
      case platform::kSbPageLeft:
        position -= page;
        break;
      case platform::kSbPageRight:
        position += page;
        break;
      case platform::kSbThumbPosition:
      case platform::kSbThumbTrack:
        position = trackPosition;
        break;
      case platform::kSbLeft:
        position = 0;
        break;
      case platform::kSbRight:
        position = vertical ? ContentExtent().y : ContentExtent().x;
        break;
      default:
        return;
    }
    UpdateScrollBars();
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
