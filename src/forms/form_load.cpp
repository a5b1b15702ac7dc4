// Loading a form from its description: properties, scaling, components and handler bindings.
#include <algorithm>
#include <cmath>

#include "forms/application.h"
#include "forms/error.h"
#include "forms/form.h"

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

void TForm::Load(const THandlerTable& handlers) {
  const FormDescription& d = description_;
  const int textHeight = app_.Platform().TextHeight(Font());
  textHeight_ = textHeight > 0 ? textHeight : d.textHeight;
  clientWidth_ = Scale(d.clientWidth);
  clientHeight_ = Scale(d.clientHeight);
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
    timer.SetTracksPointer(t.tracksPointer);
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

platform::FontSpec TForm::Font() const {
  return {description_.font.name, description_.font.height};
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
  const platform::FontSpec font = Font();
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

TTimer& TForm::FindTimer(std::string_view name) const {
  return FindNamed(timers_, name);
}

TPopupMenu& TForm::FindPopupMenu(std::string_view name) const {
  return FindNamed(popupMenus_, name);
}

TCoolTrayIcon& TForm::FindTrayIcon(std::string_view name) const {
  return FindNamed(trayIcons_, name);
}

}  // namespace halvo::forms
