/*
 * Builds a native popup menu from the item list, shows it or hands it to a tray icon, and runs the
 * handler of the chosen item. Both routes go through BuildMenu, which assigns accelerators and
 * numbers the items; the hidden window receives the command, and OnCommand maps the number back to
 * an item. The list must therefore keep its order between building the menu and handling the
 * command.
 */
#include "forms/menus.h"

#include <cctype>
#include <set>

#include "forms/application.h"
#include "platform/access_key.h"

namespace halvo::forms {
namespace {

std::string KeyName(unsigned key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    return std::string(1, static_cast<char>(key));
  }
  // Function keys are numbered from 0x70, so 0x74 gives F5.
  if (key >= 0x70 && key <= 0x7B) return "F" + std::to_string(key - 0x70 + 1);
  return {};
}

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool Eligible(char c) {
  const char u = Upper(c);
  return (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

}  // namespace

std::string ShortCutToText(TShortCut shortCut) {
  const std::string key = KeyName(shortCut & 0xFF);
  // A key without a name suppresses the whole text, modifiers included. With a known key, 0x4053
  // gives "Ctrl+S".
  if (key.empty()) return {};
  std::string text;
  if (shortCut & scShift) text += "Shift+";
  if (shortCut & scCtrl) text += "Ctrl+";
  if (shortCut & scAlt) text += "Alt+";
  return text + key;
}

void AssignAccelerators(std::vector<std::string>& captions) {
  std::set<char> taken;
  for (std::string& caption : captions) {
    if (caption == "-") continue;
    if (const std::size_t marked = platform::AccessKeyPosition(caption);
        marked != std::string::npos) {
      // An existing mark is kept and reserves its letter for the items below.
      taken.insert(Upper(caption[marked]));
      continue;
    }
    for (std::size_t i = 0; i < caption.size(); ++i) {
      if (!Eligible(caption[i]) || taken.contains(Upper(caption[i]))) continue;
      taken.insert(Upper(caption[i]));
      // After "Open" takes O, "Options" becomes "O&ptions". The break limits each caption to one
      // mark; a caption with no free character stays unmarked.
      caption.insert(i, "&");
      break;
    }
  }
}

std::string TMenuItem::Text() const {
  const std::string shortCutText = ShortCutToText(shortCut);
  return shortCutText.empty() ? caption : caption + "\t" + shortCutText;
}

TPopupMenu::TPopupMenu(TApplication& app, std::string name)
    : TObject(std::move(name)),
      app_(app),
      window_(app.Platform(), platform::WindowKind::kHidden, "THalvoPopupMenu", this) {}

platform::MenuId TPopupMenu::BuildMenu() {
  std::vector<std::string> captions;
  for (const TMenuItem& item : items_) captions.push_back(item.caption);
  AssignAccelerators(captions);
  // Stored back so that the next build finds the marks and keeps the same letters.
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i].caption = captions[i];

  auto& platform = app_.Platform();
  const platform::MenuId menu = platform.CreatePopupMenu();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].IsLine()) {
      platform.AppendMenuSeparator(menu);
    } else {
      // Numbers start at 1 because OnCommand treats 0 as no item. Separators use up a number too,
      // which keeps id - 1 equal to the item's index.
      platform.AppendMenuItem(menu, static_cast<unsigned>(i + 1), items_[i].Text());
    }
  }
  return menu;
}

void TPopupMenu::Popup(int x, int y) {
  auto& platform = app_.Platform();
  const platform::MenuId menu = BuildMenu();
  platform.TrackPopupMenu(menu, platform::kTpmLeftAlign | platform::kTpmRightButton, x, y,
                          window_.Id());
  platform.DestroyMenu(menu);
}

void TPopupMenu::OfferToTray(platform::WindowId trayWindow, unsigned iconId) {
  auto& platform = app_.Platform();
  const platform::MenuId menu = BuildMenu();
  platform.SetTrayMenu(trayWindow, iconId, menu, window_.Id());
  platform.DestroyMenu(menu);
}

void TPopupMenu::OnCommand(unsigned id) {
  app_.Guard([&] {
    // Rejects numbers outside the current list before it is indexed.
    if (id == 0 || id > items_.size()) return;
    TMenuItem& item = items_[id - 1];
    if (item.onClick) item.onClick(this);
  });
}

}  // namespace halvo::forms
