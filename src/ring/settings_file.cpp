// The settings file: where halvo5.ini lives, the load in the creation sequence and the save in
// the close sequence.
#include "forms/application.h"
#include "forms/file_path.h"
#include "forms/ini_file.h"
#include "ring/ring_form.h"

namespace halvo {
namespace {

constexpr char kSection[] = "Settings";
constexpr char kFileName[] = "halvo5.ini";

}  // namespace

unsigned TForm1::checkwhichdrive() {
  auto& platform = Application().Platform();
  const std::string folder = forms::ExeFolder(platform);
  // A drive letter's root, or the folder itself where devices hold no letters.
  return platform.DriveType(platform.Paths().driveLetters ? std::string_view(folder).substr(0, 3)
                                                          : folder);
}

std::string TForm1::GetSpecialFolderPath(int csidl) {
  if (csidl != platform::kCsidlLocalAppData) return "";
  return Application()
      .Platform()
      .SpecialFolderPath(platform::SpecialFolder::kLocalAppData)
      .value_or("");
}

std::string TForm1::ExeFolderSettingsPath() {
  return forms::ExeFolder(Application().Platform()) + kFileName;
}

// Asks for the local application-data folder each time: once for each path built. Where paths
// have no drive, a failed query leaves the settings no place: the folder would be the root's.
std::optional<std::string> TForm1::LocalSettingsFolder() {
  const platform::PathStyle style = Application().Platform().Paths();
  const std::string appData = GetSpecialFolderPath(platform::kCsidlLocalAppData);
  if (appData.empty() && !style.driveLetters) return std::nullopt;
  return appData + style.separator + (style.lowerCaseFolders ? "halvo5" : "Halvo5");
}

std::optional<std::string> TForm1::LocalSettingsFile() {
  const std::optional<std::string> folder = LocalSettingsFolder();
  if (!folder) return std::nullopt;
  return *folder + Application().Platform().Paths().separator + kFileName;
}

std::optional<std::string> TForm1::SettingsPath() {
  if (checkwhichdrive() == platform::kDriveRemovable) return ExeFolderSettingsPath();
  return LocalSettingsFile();
}

void TForm1::removdriveini() {
  LoadSettings(ExeFolderSettingsPath());
}

void TForm1::fixeddriveini() {
  auto& platform = Application().Platform();
  const std::optional<std::string> folder = LocalSettingsFolder();
  if (!folder) return;  // no place: this run keeps the design values
  if (!platform.DirectoryExists(*folder)) platform.CreateFolder(*folder);
  LoadSettings(*LocalSettingsFile());
}

void TForm1::LoadSettings(const std::string& path) {
  forms::TMemIniFile ini(Application().Platform(), path);
  if (!Application().Platform().FileExists(path)) {
    // A new file gets the defaults; this run keeps the design values.
    ini.WriteInteger(kSection, "Size", kDefaultSize);
    ini.WriteInteger(kSection, "Width", kDefaultBandWidth);
    ini.WriteInteger(kSection, "Shape", kDefaultShapeCode);
    ini.WriteInteger(kSection, "Colour", kDefaultColour);
    ini.UpdateFile();
    settingsRead_ = true;
    return;
  }
  SetClientHeight(ini.ReadInteger(kSection, "Size", kDefaultSize));
  SetClientWidth(ini.ReadInteger(kSection, "Size", kDefaultSize));
  Shape1.Pen().SetWidth(ini.ReadInteger(kSection, "Width", kDefaultBandWidth));
  Shape1.Pen().SetColor(ini.ReadInteger(kSection, "Colour", kDefaultColour));
  Shape1.SetShape(ShapeFromCode(ini.ReadInteger(kSection, "Shape", kDefaultShapeCode)));
  settingsRead_ = true;
}

// The four values reach the file in one replacement: a save cut short by a crash or a power
// cut leaves the old file or the new one, never a part of each.
void TForm1::SaveSettings() {
  const std::optional<std::string> path = SettingsPath();
  if (!path) forms::RaiseUnableToWrite(kFileName);
  forms::TMemIniFile ini(Application().Platform(), *path);
  ini.WriteInteger(kSection, "Size", ClientWidth());
  ini.WriteInteger(kSection, "Width", Shape1.Pen().Width());
  ini.WriteInteger(kSection, "Colour", Shape1.Pen().Color());
  ini.WriteInteger(kSection, "Shape", ShapeToCode(Shape1.Shape()));
  ini.UpdateFile();
}

void TForm1::SaveForSession() {
  // An end that comes before the file was read must not write over it.
  if (!settingsRead_) return;
  try {
    SaveSettings();
  } catch (const std::exception&) {
    // The session is ending: there is no one left to tell.
  }
}

}  // namespace halvo
