// The one exception type of the program: an error that leaves the handler it happened in and
// reaches the run loop's handler, which shows its message in the standard error box.
#pragma once

#include <stdexcept>
#include <string>

namespace halvo::forms {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace halvo::forms
