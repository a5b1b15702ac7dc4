// Paths as the program writes them, in the system's own style.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace halvo::forms {

// The folder part of a path, with its final separator (or a drive's colon); empty when there
// is none.
inline std::string ExtractFilePath(std::string_view path, const platform::PathStyle& style) {
  const char ends[] = {style.separator, style.driveLetters ? ':' : style.separator, '\0'};
  const std::size_t end = path.find_last_of(ends);
  return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

// The running executable's folder, with its final separator.
inline std::string ExeFolder(platform::Platform& platform) {
  return ExtractFilePath(platform.ExeName(), platform.Paths());
}

}  // namespace halvo::forms
