// The program's KWin script (halvo5-kwin.js), loaded into the session's KWin through its
// scripting service while the program runs, and unloaded at the end. A script left behind by
// an instance that was killed is unloaded first. (A KWin started again has none, but the
// program starts again with it: kde_desktop.cpp.)
#pragma once

#include <optional>
#include <string>

namespace halvo::platform::kde {

inline constexpr char kKWinScriptFile[] = "halvo5-kwin.js";
// The name KWin knows the loaded script by.
inline constexpr char kScriptPluginName[] = "halvo5";

// Where the script is: beside the program (a build) or, for an installed program (folder
// .../bin), in .../share/halvo5.
std::optional<std::string> FindKWinScript(const std::string& programFolder);

class KWinScript final {
 public:
  explicit KWinScript(std::string path);
  ~KWinScript();
  KWinScript(const KWinScript&) = delete;
  KWinScript& operator=(const KWinScript&) = delete;

  // Loads and starts the script; what went wrong, in words for the user, or nothing.
  std::optional<std::string> Load();
  void Unload();

 private:
  std::string path_;
};

}  // namespace halvo::platform::kde
