#include "forms/ini_file.h"

#include "forms/error.h"
#include "forms/ini_encoding.h"
#include "forms/ini_text.h"

namespace halvo::forms {

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t def) {
  const std::optional<std::string> bytes = platform_.ReadFileContents(fileName_);
  if (!bytes) return def;
  const std::optional<std::string> value = IniReadValue(DecodeIniFile(*bytes).text, section, key);
  if (!value) return def;
  return ParseInteger(*value).value_or(def);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  const std::optional<std::string> bytes = platform_.ReadFileContents(fileName_);
  // A file that is there but cannot be read must not be replaced by one key alone.
  if (!bytes && platform_.FileExists(fileName_)) throw Error("Unable to write to " + fileName_);
  IniDocument document = DecodeIniFile(bytes.value_or(""));
  document.text = IniWriteValue(document.text, section, key, std::to_string(value));
  if (!platform_.ReplaceFileContents(fileName_, EncodeIniFile(document))) {
    throw Error("Unable to write to " + fileName_);
  }
}

}  // namespace halvo::forms
