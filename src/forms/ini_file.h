// TMemIniFile: integer values in an INI file, read and written through the platform.
//
// Creating the object touches nothing on disk; the file is read at the first read or write,
// in the file's own encoding (ini_encoding.h). A read of a missing file, section or key gives
// the default. Writes change the copy in memory; UpdateFile replaces the file as a whole, once,
// so that every reader sees the old file or the new one and never a part of the writes. It
// creates the file and the section when they are missing; when the platform refuses, Error
// "Unable to write to <path>" is raised and the file is left as it was. A file that is there
// but cannot be read is not written over: the first write raises the same error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forms/ini_encoding.h"
#include "platform/platform.h"

namespace halvo::forms {

// The error of a settings file that cannot be written: "Unable to write to <path>".
[[noreturn]] void RaiseUnableToWrite(std::string_view path);

class TMemIniFile {
 public:
  TMemIniFile(platform::Platform& platform, std::string fileName)
      : platform_(platform), fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  // Writes what WriteInteger changed, if anything, in one replacement of the file.
  void UpdateFile();

 private:
  // The file as read, once; nothing when it cannot be read.
  std::optional<IniDocument>& Document();

  platform::Platform& platform_;
  std::string fileName_;
  bool read_ = false;
  std::optional<IniDocument> document_;
  bool changed_ = false;
};

}  // namespace halvo::forms
