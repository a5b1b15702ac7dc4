// The commands: the two global hot keys, the tray menu's items and help.
#include "forms/application.h"
#include "ring/ring_form.h"

namespace halvo {
namespace {

// The ids come back in WMHotKey, so they must differ from each other within the window.
constexpr int kShowHideHotKey = 1;
constexpr int kSettingsHotKey = 2;
constexpr unsigned kCtrlAlt = platform::kModControl | platform::kModAlt;
constexpr char kHelpTopic[] = "Halvo5";

}  // namespace

void TForm1::RegisterHotKeys() {
  auto& platform = Application().Platform();
  // For letters the virtual-key code equals the uppercase character, so 'S' and 'A' serve directly
  // as keys.
  platform.RegisterHotKey(Handle(), kShowHideHotKey, kCtrlAlt, 'S');
  platform.RegisterHotKey(Handle(), kSettingsHotKey, kCtrlAlt, 'A');
}

// Hot keys belong to a window and id, so this needs the handle they were registered with.
void TForm1::UnregisterHotKeys() {
  auto& platform = Application().Platform();
  platform.UnregisterHotKey(Handle(), kShowHideHotKey);
  platform.UnregisterHotKey(Handle(), kSettingsHotKey);
}

void TForm1::WMHotKey(int id) {
  if (id == kShowHideHotKey) ShowHide1Click(this);
  if (id == kSettingsHotKey) Settings1Click(this);
}

void TForm1::Settings1Click(forms::TObject*) {
  // Does nothing while no handler is set.
  if (showSettings_) showSettings_();
}

void TForm1::ShowHide1Click(forms::TObject*) {
  // The hot key and the menu item both come through here, so each undoes the other.
  Form1->SetVisible(!Form1->Visible());
}

void TForm1::Help1Click(forms::TObject*) {
  Application().HelpShowTopic(kHelpTopic);
}

void TForm1::Exit1Click(forms::TObject*) {
  Close();
}

}  // namespace halvo
