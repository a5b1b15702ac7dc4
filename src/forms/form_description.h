// Form descriptions: a form's properties, components and event bindings as data.
//
// Handlers are bound by name: each form class publishes a table of its handlers, and loading a
// description looks every bound name up in it (an unknown name is a programming error).
#pragma once

#include <span>

#include "forms/graphics.h"
#include "forms/menus.h"
#include "forms/shape.h"

namespace halvo::forms {

enum class TBorderStyle { bsNone, bsSizeable };
enum class TFormStyle { fsNormal, fsStayOnTop };

struct TFontDescription {
  const char* name = "MS Sans Serif";
  int height = -11;
};

enum class TControlKind { kShape, kGroupBox, kRadioGroup, kScrollBar, kBitBtn };

// One control of a form. Left, top, width and height are design pixels relative to the
// parent's client area (the form's, or the named parent control's).
struct ControlDescription {
  const char* name = "";
  TControlKind kind = TControlKind::kShape;
  const char* parent = nullptr;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  TAlign align = TAlign::alNone;
  const char* caption = "";
  int tabOrder = -1;
  // Shapes.
  TColor brushColor = clWhite;
  TColor penColor = clBlack;
  int penWidth = 1;
  TShapeType shape = TShapeType::stRectangle;
  // Scroll bars.
  int min = 0;
  int max = 100;
  int position = 0;
  int smallChange = 1;
  int largeChange = 1;
  // Option groups.
  std::span<const char* const> items;
  int columns = 1;
  // Buttons.
  bool okKind = false;
  // Events.
  const char* onClick = nullptr;
  const char* onChange = nullptr;
  const char* onMouseUp = nullptr;
};

struct TimerDescription {
  const char* name = "";
  unsigned interval = 1000;
  bool enabled = true;
  bool tracksPointer = false;  // exists to follow the pointer (see Platform::SetTimer)
  const char* onTimer = nullptr;
};

struct MenuItemDescription {
  const char* name = "";
  const char* caption = "";
  TShortCut shortCut = 0;
  const char* onClick = nullptr;
};

struct PopupMenuDescription {
  const char* name = "";
  bool autoPopup = true;
  std::span<const MenuItemDescription> items;
};

struct TrayIconDescription {
  const char* name = "";
  const char* hint = "";
  bool iconVisible = true;
  const char* popupMenu = nullptr;
  bool leftPopup = false;
};

struct FormDescription {
  const char* className = "";
  const char* name = "";
  const char* caption = "";
  TBorderStyle borderStyle = TBorderStyle::bsSizeable;
  TFormStyle formStyle = TFormStyle::fsNormal;
  TColor color = clWhite;
  bool transparentColor = false;
  TColor transparentColorValue = clBlack;
  int left = 0;
  int top = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  bool icon = false;        // the program icon as the window's icon
  bool autoScroll = false;  // scroll bars of its own when smaller than its controls
  TFontDescription font;
  // The text height the design was made with; a display measuring another height scales the
  // design size by measured / designed.
  int textHeight = 13;
  const char* onCreate = nullptr;
  const char* onShow = nullptr;
  const char* onClose = nullptr;
  std::span<const ControlDescription> controls;
  std::span<const TimerDescription> timers;
  std::span<const PopupMenuDescription> popupMenus;
  std::span<const TrayIconDescription> trayIcons;
};

}  // namespace halvo::forms
