// The bytes of an INI file and the text the INI rules work on.
//
// A file that starts with a UTF-16 byte-order mark (FF FE or FE FF) is UTF-16 in that byte
// order; one that starts with the UTF-8 mark (EF BB BF) is UTF-8; anything else is bytes in the
// system's code page, taken as they are. UTF-16 becomes UTF-8 text (an unpaired surrogate is
// kept as its own three-byte sequence), so every character survives a read and a write, and
// the INI rules, which only look at ASCII, work the same on every kind. Encoding a decoded file
// gives back its bytes exactly: the mark, the byte order and an odd last byte are kept.
#pragma once

#include <string>
#include <string_view>

namespace halvo::forms {

enum class IniEncoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

struct IniDocument {
  IniEncoding encoding = IniEncoding::kAnsi;
  std::string text;     // without the byte-order mark
  std::string oddTail;  // a UTF-16 file's last byte when it has an odd number of them
};

IniDocument DecodeIniFile(std::string_view bytes);
std::string EncodeIniFile(const IniDocument& document);

}  // namespace halvo::forms
