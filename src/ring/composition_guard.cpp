// The desktop-composition guard: where the marker file lies in the system folder and
// composition is on, composition goes off for the life of the program and a warning says so.
#include "forms/application.h"
#include "ring/ring_form.h"

namespace halvo {
namespace {

constexpr char kMarkerFile[] = "\\ndfetw.dll";
constexpr char kWarning[] =
    "Halvo 5 is incompatible with Windows Vista Aero, and this has been disabled until Halvo 5 "
    "is closed";

}  // namespace

std::optional<std::string> TForm1::SystemDir() {
  return Application().Platform().SystemDirectory();
}

void TForm1::GuardComposition() {
  auto& platform = Application().Platform();
  // A system without a system folder has no desktop composition to guard against.
  const std::optional<std::string> systemDir = SystemDir();
  if (!systemDir || !platform.FileExists(*systemDir + kMarkerFile)) return;
  bool enabled = false;
  if (dwm_.IsCompositionEnabled(enabled) != platform::kSOk || !enabled) return;
  dwm_.EnableComposition(kDwmDisableComposition);
  platform.ShowMessageBox(platform::kNoWindow, kWarning, "", platform::kMbIconWarning);
}

}  // namespace halvo
