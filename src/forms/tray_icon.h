// TCoolTrayIcon: the program's icon in the notification area, with its popup menu.
//
// Rules the program relies on:
// - Once loaded it makes its owner form's native window, watches it being shown, and adds the
//   icon (with its tooltip, at most 127 characters) in classic notification mode.
// - The left button going down (with LeftPopup) and the right button going down pop the menu up
//   at the cursor: the application window is brought to the foreground, waiting messages are
//   handled, the menu pops up, and a WM_NULL is posted to the owner window afterwards.
// - Whenever the owner form is shown, the application window and then the owner window are
//   asked to become the foreground window.
// - A new taskbar ("TaskbarCreated") gets the icon again; destroying the component removes it.
#pragma once

#include <string>

#include "forms/hidden_window.h"
#include "forms/menus.h"
#include "forms/object.h"
#include "platform/platform.h"

namespace halvo::forms {

class TApplication;
class TForm;

class TCoolTrayIcon : public TObject, private platform::WindowListener {
 public:
  TCoolTrayIcon(TApplication& app, TForm& owner, std::string name);
  ~TCoolTrayIcon() override;

  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint) { hint_ = std::move(hint); }
  bool IconVisible() const { return iconVisible_; }
  void SetIconVisible(bool visible);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
  bool LeftPopup() const { return leftPopup_; }
  void SetLeftPopup(bool leftPopup) { leftPopup_ = leftPopup; }

  // Completes loading: watches the owner and shows the icon when it is meant to be visible.
  void Loaded();
  // Pops the menu up at the cursor.
  void PopupAtCursor();

 private:
  static constexpr unsigned kIconId = 1;

  void AddIcon();
  void RemoveIcon();
  void OwnerShowing();
  void OnTrayNotify(unsigned mouseMessage) override;
  void OnTaskbarCreated() override;

  TApplication& app_;
  TForm& owner_;
  THiddenWindow window_;
  std::string hint_;
  bool iconVisible_ = false;
  bool iconAdded_ = false;
  bool loaded_ = false;
  TPopupMenu* popupMenu_ = nullptr;
  bool leftPopup_ = false;
};

}  // namespace halvo::forms
