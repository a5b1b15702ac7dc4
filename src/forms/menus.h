// TPopupMenu and TMenuItem: a popup menu built anew at each popup.
//
// Rules the program relies on:
// - An item's text is its caption, then a tab and its shortcut's text when it has one; the
//   system shows what follows the tab right-aligned in a second column.
// - A shortcut is a 16-bit value: the low byte is the virtual key, 0x2000 adds Shift, 0x4000
//   Ctrl, 0x8000 Alt. Its text names the modifiers present in the order "Shift+", "Ctrl+",
//   "Alt+", then the key (an upper-case letter or digit, F1 to F12).
// - At each popup every item without an accelerator gets one, going down the menu: the first
//   character of its caption whose upper-case form is a digit or a letter A-Z not yet taken by
//   an item above it. The letter is marked with '&' in the caption, which keeps it.
// - A chosen item's OnClick runs after the menu has closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forms/hidden_window.h"
#include "forms/object.h"
#include "platform/platform.h"

namespace halvo::forms {

class TApplication;

using TShortCut = std::uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

std::string ShortCutToText(TShortCut shortCut);

// Gives accelerators to the captions that have none, by the rule above ("-" is a separator).
void AssignAccelerators(std::vector<std::string>& captions);

struct TMenuItem {
  std::string name;
  std::string caption;
  TShortCut shortCut = 0;
  TNotifyEvent onClick;

  bool IsLine() const { return caption == "-"; }
  // The text shown in the menu: caption, and a tab and the shortcut text when there is one.
  std::string Text() const;
};

class TPopupMenu : public TObject, private platform::WindowListener {
 public:
  TPopupMenu(TApplication& app, std::string name);

  std::vector<TMenuItem>& Items() { return items_; }
  const std::vector<TMenuItem>& Items() const { return items_; }
  bool AutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool autoPopup) { autoPopup_ = autoPopup; }
  TObject* PopupComponent() const { return popupComponent_; }
  void SetPopupComponent(TObject* component) { popupComponent_ = component; }

  // Rebuilds the items (accelerators included) and shows the menu with its top left corner at
  // (x, y); returns when the menu closes.
  void Popup(int x, int y);
  // Gives the items to a tray icon whose tray shows menus by itself.
  void OfferToTray(platform::WindowId trayWindow, unsigned iconId);

 private:
  // The items as a native menu, accelerators assigned; the caller destroys it.
  platform::MenuId BuildMenu();
  void OnCommand(unsigned id) override;

  TApplication& app_;
  THiddenWindow window_;
  std::vector<TMenuItem> items_;
  bool autoPopup_ = true;
  TObject* popupComponent_ = nullptr;
};

}  // namespace halvo::forms
