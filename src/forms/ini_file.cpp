/*
 * Loads an INI file on first use, edits the decoded text in memory and writes it back in one
 * replacement. Reads and writes share the cached document, so a read sees earlier unsaved writes;
 * nothing reaches the disk until UpdateFile is called.
 */
#include "forms/ini_file.h"

#include "forms/error.h"
#include "forms/ini_text.h"

namespace halvo::forms {

std::optional<IniDocument>& TMemIniFile::Document() {
  if (!read_) {
    // Set before the attempt, so a failed read is not tried again.
    read_ = true;
    if (const std::optional<std::string> bytes = platform_.ReadFileContents(fileName_)) {
      document_ = DecodeIniFile(*bytes);
    }
  }
  return document_;
}

void RaiseUnableToWrite(std::string_view path) {
  throw Error("Unable to write to " + std::string(path));
}

std::int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t def) {
  const std::optional<IniDocument>& document = Document();
  if (!document) return def;
  const std::optional<std::string> value = IniReadValue(document->text, section, key);
  if (!value) return def;
  return ParseInteger(*value).value_or(def);
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  std::optional<IniDocument>& document = Document();
  if (!document) {
    // A file that is there but cannot be read must not be replaced by our keys alone.
    if (platform_.FileExists(fileName_)) RaiseUnableToWrite(fileName_);
    document.emplace();
  }
  document->text = IniWriteValue(document->text, section, key, std::to_string(value));
  changed_ = true;
}

void TMemIniFile::UpdateFile() {
  if (!changed_) return;
  // changed_ is set only once document_ holds a value, so the dereference is valid. After a
  // refused replacement changed_ stays true, and another call tries again.
  if (!platform_.ReplaceFileContents(fileName_, EncodeIniFile(*document_)))
    RaiseUnableToWrite(fileName_);
  changed_ = false;
}

}  // namespace halvo::forms
