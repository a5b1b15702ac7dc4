// Paths as the program's Windows side writes them.
#pragma once

#include <string>
#include <string_view>

namespace halvo::forms {

// The folder part of a path, with its final backslash (or colon); empty when there is none.
inline std::string ExtractFilePath(std::string_view path) {
  const std::size_t end = path.find_last_of("\\:");
  return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

}  // namespace halvo::forms
