// TForm1: the ring window. A borderless, always-on-top square, transparent except for the
// ring's outline, that a 1 ms tick keeps centred on the mouse cursor. It is the main form:
// closing it ends the program.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "forms/form.h"
#include "forms/menus.h"
#include "forms/shape.h"
#include "forms/timer.h"
#include "forms/tray_icon.h"
#include "ring/dwm_api.h"
#include "ring/ring_appearance.h"

namespace halvo {

class TForm1 : public forms::TForm {
 public:
  explicit TForm1(forms::TApplication& app);
  ~TForm1() override;

  forms::TShape Shape1;
  forms::TTimer Timer1;
  forms::TPopupMenu PopupMenu1;
  forms::TCoolTrayIcon CoolTrayIcon1;

  // The creation sequence, run once after loading.
  void FormCreate(forms::TObject* sender);
  // The close sequence, run by Close before the program ends. A first failed save abandons the
  // close; a second one is shown and the program ends all the same.
  void FormClose(forms::TObject* sender, forms::TCloseAction& action);
  // Re-centres the window on the cursor and puts it back on top.
  void Timer1Timer(forms::TObject* sender);

  // Commands (commands.cpp): the hot keys, the tray menu's items and help.
  // Ctrl+Alt+S (id 1) toggles the ring, Ctrl+Alt+A (id 2) opens the settings.
  void WMHotKey(int id) override;
  // Settings shows the settings dialog, which the program's shell, owning both windows, hands
  // in here: the ring knows nothing of the dialog above it.
  void SetOnSettings(std::function<void()> showSettings) {
    showSettings_ = std::move(showSettings);
  }
  void Settings1Click(forms::TObject* sender);
  void ShowHide1Click(forms::TObject* sender);
  void Help1Click(forms::TObject* sender);
  void Exit1Click(forms::TObject* sender);
  void RegisterHotKeys();
  void UnregisterHotKeys();

  // The desktop-composition guard (composition_guard.cpp).
  // The system folder's path; nothing on a system without one.
  std::optional<std::string> SystemDir();
  // Switches composition off, with a warning, where the marker file asks for it.
  void GuardComposition();

  // The settings file (settings_file.cpp).
  // The drive type of the executable's folder.
  unsigned checkwhichdrive();
  // A special folder's path, or the empty text when the query fails.
  std::string GetSpecialFolderPath(int csidl);
  // Loads the settings kept beside the executable on a removable drive.
  void removdriveini();
  // Loads the settings kept under the local application-data folder, creating its folder.
  void fixeddriveini();
  // Stores the appearance into the settings file; raises Error when it cannot be written.
  void SaveSettings();

 private:
  forms::THandlerTable Handlers();
  std::function<void()> showSettings_;
  // The settings file's path for the executable's drive type, and its two places.
  // Nothing where the system gives the settings no place at all.
  std::optional<std::string> SettingsPath();
  std::string ExeFolderSettingsPath();
  std::optional<std::string> LocalSettingsFolder();
  std::optional<std::string> LocalSettingsFile();
  // Reads an existing settings file into the appearance, or creates one with the defaults.
  void LoadSettings(const std::string& path);
  // Stores the settings for the session (a checkpoint or its end); a failure is not shown then.
  void SaveForSession();

  DwmApi dwm_;
  // A save at Exit has failed once: the next failure no longer keeps the program running.
  bool saveFailedBefore_ = false;
  // The settings file has been read (or made): from now on a save keeps what it held.
  bool settingsRead_ = false;
  // Makes the application window a tool window, so the program has no taskbar button.
  void RemoveTaskbarButton();
};

extern TForm1* Form1;

}  // namespace halvo
