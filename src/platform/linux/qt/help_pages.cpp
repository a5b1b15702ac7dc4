#include "platform/linux/qt/help_pages.h"

#include <QUrl>
#include <filesystem>
#include <string>

#include "platform/linux/desktop.h"
#include "platform/linux/posix/system.h"

namespace halvo::platform::qt {

// The page the help file was made from, beside the program or, for an installed program
// (folder .../bin), in .../share/doc/<program>/, in the browser. When the browser cannot show
// it, a box names the page, so that it can be opened by hand.
void HelpPages::Open(std::string_view location, const std::string& program) {
  const std::size_t split = location.find("::/");
  if (split == std::string_view::npos) return;
  const std::filesystem::path folder =
      std::filesystem::path(std::string(location.substr(0, split))).parent_path();
  const std::string page(location.substr(split + 3));
  const std::string name = std::filesystem::path(program).filename().string();
  for (const std::filesystem::path& candidate :
       {folder / page, folder.parent_path() / "share" / "doc" / name / page}) {
    if (!posix::IsFile(candidate.string())) continue;
    const std::string path = candidate.lexically_normal().string();
    const QString url = QUrl::fromLocalFile(QString::fromStdString(path)).toString();
    launcher_.Start({"xdg-open", url.toStdString()}, [this, path](const std::string& why) {
      boxes_.Tell("The help page could not be opened: " + why + ".\n\nIt is " + path +
                      "; open it in a web browser.",
                  kMbIconWarning);
    });
    return;
  }
  // As on Windows, a missing help file shows nothing.
  Warn("the help page " + page + " is not installed beside the program");
}

}  // namespace halvo::platform::qt
