/*
 * Finds and replaces values in INI text, and parses integers from them. Reading and writing cut
 * off the end-of-file mark, split the rest into lines and classify each line with the same header
 * and key helpers, so both agree on what a line means. Reading works on views into the caller's
 * text and copies only the result; writing copies the lines, changes or adds what is needed and
 * joins them again.
 */
#include "forms/ini_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace halvo::forms {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// CRLF, LF and a lone CR each end a line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // A CR directly followed by LF is consumed as one line end; otherwise "a\r\nb" would yield an
    // empty line between a and b.
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return lines;
}

// Where a DOS end-of-file mark (Ctrl-Z, with only more marks and line ends after it) begins;
// the end of the text when there is none.
std::size_t EndOfFileMark(std::string_view text) {
  std::size_t mark = text.size();
  // Walks backwards and keeps the earliest mark of the trailing run: in "a\r\n\x1A\r\n" the result
  // is 3. A Ctrl-Z with other text after it is ordinary content.
  for (std::size_t i = text.size(); i > 0; --i) {
    const char c = text[i - 1];
    if (c == '\x1A') {
      mark = i - 1;
    } else if (c != '\r' && c != '\n') {
      break;
    }
  }
  return mark;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view endMark) {
  std::string out;
  // The last line gets a CRLF too, even if the text it came from ended without one.
  for (const std::string& line : lines) out.append(line).append("\r\n");
  out.append(endMark);
  return out;
}

// The section a header line names, or nothing for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  // Text after ']' is ignored, and a header without ']' runs to the end of the line: "[main" names
  // main.
  return Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> KeyOf(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  // The first '=' splits the line, so "a=b=c" has key a and value "b=c".
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1))};
}

std::string_view StripQuotes(std::string_view value) {
  // The size test keeps a lone quote from counting as both ends of a pair. Only one pair is
  // removed.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::int32_t> ParseHex(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Eight digits fill 32 bits, so the accumulation below cannot overflow. Leading zeros are
  // already gone, down to a single digit.
  if (digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  // Unsigned negation wraps: "-$1" becomes 0xFFFFFFFF, which is returned as -1, the same as
  // "$FFFFFFFF".
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseDecimal(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  // The negative range reaches one further, so "-2147483648" is accepted and "2147483648" is not.
  // Checking after each digit also keeps the 64-bit value far from overflow.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<std::string> IniReadValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
  bool inSection = false;
  for (std::string_view line : SplitLines(text.substr(0, EndOfFileMark(text)))) {
    if (auto name = SectionOf(line)) {
      // Reassigned at every header, so a later section of the same name is searched as well.
      inSection = SameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    if (auto entry = KeyOf(line); entry && SameName(entry->key, key)) {
      return std::string(StripQuotes(entry->value));
    }
  }
  return std::nullopt;
}

std::string IniWriteValue(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value) {
  // Set aside so that new lines land before the mark; JoinLines puts it back unchanged.
  const std::string_view endMark = text.substr(EndOfFileMark(text));
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(text.substr(0, text.size() - endMark.size()))) {
    lines.emplace_back(line);
  }
  std::string entry(key);
  entry.append("=").append(value);

  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t lastOfSection = kNone;  // last non-blank line of the first such section
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionOf(lines[i])) {
      // A key in a later section of the same name is left alone; the new entry goes into the first
      // one, where IniReadValue finds it first.
      if (inSection) break;  // the section ended without the key
      inSection = SameName(*name, section);
      if (inSection) lastOfSection = i;
      continue;
    }
    if (!inSection) continue;
    if (auto found = KeyOf(lines[i]); found && SameName(found->key, key)) {
      // The line is rebuilt from the trimmed key, so "  Left = 5" set to 7 becomes "Left=7".
      std::string replaced(found->key);  // found points into lines[i]
      lines[i] = replaced.append("=").append(value);
      return JoinLines(lines, endMark);
    }
    // Trailing blank lines do not move the insertion point, so the spacing before the next header
    // is preserved. With no keys at all, the entry goes right below the header.
    if (!Trim(lines[i]).empty()) lastOfSection = i;
  }
  if (lastOfSection == kNone) {
    std::string header = "[";
    header.append(section).append("]");
    lines.push_back(std::move(header));
    lines.push_back(entry);
  } else {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastOfSection) + 1, entry);
  }
  return JoinLines(lines, endMark);
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  // "0x" and "0X" before anything else read as "$".
  const bool cPrefix = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (cPrefix) return ParseHex(text.substr(2), false);
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  bool negative = false;
  // The sign comes before any prefix: "-$10" and "-0x10" both give -16. A space after the sign
  // gives nothing.
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (!rest.empty() && (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X')) {
    return ParseHex(rest.substr(1), negative);
  }
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    return ParseHex(rest.substr(2), negative);
  }
  return ParseDecimal(rest, negative);
}

}  // namespace halvo::forms
