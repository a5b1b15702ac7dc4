// The ring window as built: a borderless, stay-on-top square whose sky-blue background is its
// transparent key colour, with a red circle outline filling it and a 1 ms tracking timer.
#pragma once

#include "forms/form_description.h"

namespace halvo::res {

inline constexpr forms::ControlDescription kForm1Controls[] = {{
    .name = "Shape1",
    .kind = forms::TControlKind::kShape,
    .align = forms::TAlign::alClient,
    .brushColor = forms::clSkyBlue,
    .penColor = forms::clRed,
    .penWidth = 10,
    .shape = forms::TShapeType::stCircle,
}};

inline constexpr forms::TimerDescription kForm1Timers[] = {{
    .name = "Timer1",
    .interval = 1,
    .enabled = true,
    .tracksPointer = true,
    .onTimer = "Timer1Timer",
}};

// The tray menu; its two shortcuts are display texts, the global hot keys act.
inline constexpr forms::MenuItemDescription kPopupMenu1Items[] = {
    {.name = "Settings1", .caption = "Settings", .shortCut = 49217, .onClick = "Settings1Click"},
    {.name = "ShowHide1", .caption = "Show/Hide ", .shortCut = 49235, .onClick = "ShowHide1Click"},
    {.name = "N1", .caption = "-"},
    {.name = "Help1", .caption = "Help", .onClick = "Help1Click"},
    {.name = "N2", .caption = "-"},
    {.name = "Exit1", .caption = "Exit", .onClick = "Exit1Click"},
};

inline constexpr forms::PopupMenuDescription kForm1PopupMenus[] = {{
    .name = "PopupMenu1",
    .autoPopup = true,
    .items = kPopupMenu1Items,
}};

inline constexpr forms::TrayIconDescription kForm1TrayIcons[] = {{
    .name = "CoolTrayIcon1",
    .hint = "Halvo 5",
    .iconVisible = true,
    .popupMenu = "PopupMenu1",
    .leftPopup = true,
}};

inline constexpr forms::FormDescription kForm1 = {
    .className = "TForm1",
    .name = "Form1",
    .caption = "Halvo 5",
    .borderStyle = forms::TBorderStyle::bsNone,
    .formStyle = forms::TFormStyle::fsStayOnTop,
    .color = forms::clSkyBlue,
    .transparentColor = true,
    .transparentColorValue = forms::clSkyBlue,
    .left = 702,
    .top = 125,
    .clientWidth = 142,
    .clientHeight = 142,
    .font = {"MS Sans Serif", -11},
    .textHeight = 13,
    .onCreate = "FormCreate",
    .onClose = "FormClose",
    .controls = kForm1Controls,
    .timers = kForm1Timers,
    .popupMenus = kForm1PopupMenus,
    .trayIcons = kForm1TrayIcons,
};

}  // namespace halvo::res
