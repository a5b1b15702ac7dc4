// Access keys as Windows marks them in a caption: '&' before the key's character, "&&" for a
// plain ampersand. Menus and dialog controls read them alike on every system.
#pragma once

#include <cstddef>
#include <string_view>

namespace halvo::platform {

// The position of the caption's marked access key (the character after a lone '&'), or npos.
inline std::size_t AccessKeyPosition(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return i + 1;
    ++i;  // "&&" is a plain ampersand
  }
  return std::string_view::npos;
}

}  // namespace halvo::platform
