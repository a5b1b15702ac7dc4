/*
 * Turns the bytes of an INI file into text and back. Decoding picks the encoding from the leading
 * mark, strips the mark and converts UTF-16 to UTF-8; encoding goes by the recorded kind, converts
 * back and puts the mark in front again. The UTF-16 paths share the code point helpers, which let
 * unpaired surrogates through so that malformed UTF-16 also survives the round trip.
 */
#include "forms/ini_encoding.h"

#include <cstdint>

namespace halvo::forms {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t cp) {
  auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// The next code point of text that AppendUtf8 made; a byte that starts no sequence stands for
// itself.
char32_t NextCodePoint(std::string_view& text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  // The lead byte gives the length: below 0xE0 two bytes, below 0xF0 three, otherwise four. ASCII
  // and stray continuation bytes count as one.
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text also yields its lead byte alone, which keeps byte(i)
  // within the text.
  if (length == 1 || text.size() < length) {
    text.remove_prefix(1);
    return lead;
  }
  // Keeps the payload bits of the lead: the mask is 0x1F for two bytes, 0x0F for three and 0x07
  // for four.
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  text.remove_prefix(length);
  return cp;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    return bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0;
  };
  const std::size_t units = bytes.size() / 2;
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(unit(i + 1))) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
      // half is then skipped, or it would be written a second time.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  const auto put = [&](char32_t u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  };
  while (!text.empty()) {
    const char32_t cp = NextCodePoint(text);
    if (cp >= 0x10000) {
      // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose upper part 0x3D gives D83D and
      // whose low ten bits 0x200 give DE00.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

}  // namespace

IniDocument DecodeIniFile(std::string_view bytes) {
  IniDocument document;
  const bool littleEndian = bytes.starts_with(kUtf16LeMark);
  if (littleEndian || bytes.starts_with(kUtf16BeMark)) {
    document.encoding = littleEndian ? IniEncoding::kUtf16Le : IniEncoding::kUtf16Be;
    bytes.remove_prefix(2);
    // The conversion works in whole two-byte units and would drop an odd last byte, so it is kept
    // here for EncodeIniFile to append.
    if (bytes.size() % 2 != 0) document.oddTail = bytes.substr(bytes.size() - 1);
    document.text = Utf16ToUtf8(bytes, !littleEndian);
  } else if (bytes.starts_with(kUtf8Mark)) {
    document.encoding = IniEncoding::kUtf8;
    document.text = bytes.substr(kUtf8Mark.size());
  } else {
    document.text = bytes;
  }
  return document;
}

std::string EncodeIniFile(const IniDocument& document) {
  switch (document.encoding) {
    case IniEncoding::kUtf16Le:
      return std::string(kUtf16LeMark) + Utf8ToUtf16(document.text, false) + document.oddTail;
    case IniEncoding::kUtf16Be:
      return std::string(kUtf16BeMark) + Utf8ToUtf16(document.text, true) + document.oddTail;
    case IniEncoding::kUtf8:
      return std::string(kUtf8Mark) + document.text;
    case IniEncoding::kAnsi:
      break;
  }
  return document.text;
}

}  // namespace halvo::forms
