// The INI format, on text, with the rules of the Windows profile functions.
//
// Reading: section and key names match without regard to case; blanks (spaces and tabs)
// around names, around '=' and at line ends are trimmed; a matching pair of quotes around a
// value is stripped; a line whose first non-blank is ';' is a comment; a line without '=' is
// no key; of duplicate keys the first wins. CRLF, LF and a lone CR each end a line; a DOS
// end-of-file mark (Ctrl-Z) with nothing but line ends after it ends the text.
//
// Writing: an existing key's value is replaced on its own line, keeping the file's spelling of
// the key; a missing key goes after the last non-blank line of its section; a missing section
// goes at the end. Every other line stays as it was. Lines end in CRLF; an end-of-file mark
// stays at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::forms {

std::optional<std::string> IniReadValue(std::string_view text, std::string_view section,
                                        std::string_view key);
std::string IniWriteValue(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value);

// The integer reading rule: optional leading spaces, one optional sign, then decimal digits
// within 32 bits, or hexadecimal digits ("$", "x", "X", "0x" or "0X" first; at most eight
// after leading zeros, read as a 32-bit pattern) up to the end of the text. Anything else
// gives nothing.
std::optional<std::int32_t> ParseInteger(std::string_view text);

}  // namespace halvo::forms
