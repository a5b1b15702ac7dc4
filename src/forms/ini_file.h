// TIniFile: integer values in an INI file, read and written through the platform.
//
// Creating the object touches nothing on disk. A read of a missing file, section or key gives
// the default. A write replaces the file as a whole, in the file's own encoding
// (ini_encoding.h), and creates the file and the section when they are missing; when the
// platform refuses it, Error "Unable to write to <path>" is raised and the file is left as it
// was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace halvo::forms {

class TIniFile {
 public:
  TIniFile(platform::Platform& platform, std::string fileName)
      : platform_(platform), fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

 private:
  platform::Platform& platform_;
  std::string fileName_;
};

}  // namespace halvo::forms
