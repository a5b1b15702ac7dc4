#include "forms/ini_file.h"

#include "forms/error.h"
#include "forms/ini_text.h"

namespace halvo::forms {

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t def) {
  const std::optional<std::string> text = platform_.ReadFileContents(fileName_);
  if (!text) return def;
  const std::optional<std::string> value = IniReadValue(*text, section, key);
  if (!value) return def;
  return ParseInteger(*value).value_or(def);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  const std::optional<std::string> text = platform_.ReadFileContents(fileName_);
  // A file that is there but cannot be read must not be replaced by one key alone.
  if (!text && platform_.FileExists(fileName_)) throw Error("Unable to write to " + fileName_);
  const std::string updated = IniWriteValue(text.value_or(""), section, key, std::to_string(value));
  if (!platform_.ReplaceFileContents(fileName_, updated)) {
    throw Error("Unable to write to " + fileName_);
  }
}

}  // namespace halvo::forms
