// The INI engine: the integer reading rule, reads and writes on text, and the INI file object's
// errors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fake_platform.h"
#include "forms/error.h"
#include "forms/file_path.h"
#include "forms/ini_encoding.h"
#include "forms/ini_file.h"
#include "forms/ini_text.h"

namespace halvo::forms {
namespace {

// Tables of cases drive the free functions on plain strings: ParseInteger for numbers,
// IniReadValue and IniWriteValue for text, DecodeIniFile and EncodeIniFile for a file's bytes. The
// later tests put a TMemIniFile on a FakePlatform, whose files entry plays the disk and can be
// preset or marked read-only or unreadable. WriteInteger changes what that object reads back, and
// the platform's file changes only at UpdateFile. Written text is compared whole, so a stray line
// end or a lost mark fails a test.
TEST(ParseIntegerTest, ReadsDecimalAndHexadecimalAndRejectsEverythingElse) {
  const struct {
    const char* text;
    // No value means the text is refused. Hexadecimal fills the 32 bits as a pattern, so $FFFFFFFF
    // is -1 and a minus sign before it gives 1. Decimal must fit the signed range, so 2147483648
    // is refused.
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0x1F", 31},
      {"0X1f", 31},
      {"$1F", 31},
      {"x1F", 31},
      {"X1f", 31},
      {"  12", 12},
      {"+12", 12},
      {"-0x10", -16},
      {"-$10", -16},
      {"+x10", 16},
      {"0", 0},
      {"-0", 0},
      {"140", 140},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$7FFFFFFF", INT32_MAX},
      {"$00000000FF", 255},  // leading zeros do not count towards the eight digits
      {"$12345678", 0x12345678},
      {"-16777201", -16777201},
      {"0012", 12},
      // Everything below gives the default.
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$123456789", std::nullopt},  // nine significant hex digits
      {"12 ", std::nullopt},
      {"1.5", std::nullopt},
      {"abc", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"\t12", std::nullopt},
      {"1e3", std::nullopt},
      {"$1G", std::nullopt},
      {"0x0x1", std::nullopt},
      {"- 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(IniReadValueTest, FollowsTheProfileFunctionsMatchingRules) {
  // Size stands in [Other] first, so a search that ignored sections would give 1 instead of 200.
  // The last line ends in a bare LF, which must not become part of the value 7.
  const char* text =
      "; comment=1\r\n"
      "Top=0\r\n"
      "[Other]\r\n"
      "Size=1\r\n"
      "[ settings ]\r\n"
      "  SIZE  =  200  \r\n"
      "size=300\r\n"
      "Width=\"15\"\r\n"
      "Colour='255'\r\n"
      "Quote=\"12'\r\n"
      "  ; Shape=1\r\n"
      "no key here\r\n"
      "Empty=\r\n"
      "Unix=7\n";
  const struct {
    const char* section;
    const char* key;
    // An empty string and no value differ: "Empty=" is a key that is there with nothing in it,
    // while an absent key gives no value.
    std::optional<std::string> value;
  } cases[] = {
      {"Settings", "Size", "200"},  // case, blanks, the first duplicate wins
      {"SETTINGS", "width", "15"},  // a pair of quotes is stripped
      {"Settings", "Colour", "255"},
      {"Settings", "Quote", "\"12'"},       // quotes that do not match stay
      {"Settings", "Shape", std::nullopt},  // a comment line
      {"Settings", "no key here", std::nullopt},
      {"Settings", "Empty", ""},
      {"Settings", "Unix", "7"},
      {"Other", "Size", "1"},
      {"Settings", "Top", std::nullopt},  // keys before any section belong to none
      {"Missing", "Size", std::nullopt},
      {"Settings", "comment", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniReadValue(text, c.section, c.key), c.value) << c.section << "/" << c.key;
  }
}

// IniWriteValue returns the whole text with the change made. The found line is rebuilt from the
// file's spelling of the key, "=" and the new value, so "SIZE = 1" becomes "SIZE=142" without its
// blanks. A missing key goes in before the blank line that closes its section. Untouched lines get
// CRLF too: "[Other]\nA=1" comes out as two CRLF lines ahead of the new section.
TEST(IniWriteValueTest, ChangesOnlyTheKeyAndWritesCrlf) {
  const struct {
    const char* name;
    const char* before;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"empty file gets the section", "", "Size", "140", "[Settings]\r\nSize=140\r\n"},
      {"replaces in place keeping the spelling", "[settings]\r\nSIZE = 1\r\nWidth=2\r\n", "Size",
       "142", "[settings]\r\nSIZE=142\r\nWidth=2\r\n"},
      {"appends a missing key after the section's last line",
       "[Settings]\r\nSize=1\r\n\r\n[Other]\r\nA=1\r\n", "Width", "10",
       "[Settings]\r\nSize=1\r\nWidth=10\r\n\r\n[Other]\r\nA=1\r\n"},
      {"appends a missing section at the end", "[Other]\nA=1", "Size", "5",
       "[Other]\r\nA=1\r\n[Settings]\r\nSize=5\r\n"},
      {"an empty section gets the key", "[Settings]\r\n[Other]\r\n", "Shape", "1",
       "[Settings]\r\nShape=1\r\n[Other]\r\n"},
      {"a commented key is not the key", "[Settings]\r\n;Size=1\r\n", "Size", "2",
       "[Settings]\r\n;Size=1\r\nSize=2\r\n"},
      {"negative values", "[Settings]\r\nColour=1\r\n", "Colour", "-16777201",
       "[Settings]\r\nColour=-16777201\r\n"},
      {"the first duplicate is replaced", "[Settings]\r\nSize=1\r\nSize=2\r\n", "Size", "3",
       "[Settings]\r\nSize=3\r\nSize=2\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniWriteValue(c.before, "Settings", c.key, c.value), c.after) << c.name;
  }
}

// Ctrl-Z (0x1A) characters and line ends that close the text are no part of the last value, but a
// Ctrl-Z with more text after it on its line is. That literal is split because a hex escape takes
// every hex digit that follows: \x1A0 would be read as one escape.
TEST(IniLineEndTest, ALoneCrEndsALineAndCtrlZEndsTheText) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> size;
  } cases[] = {
      {"lone CR", "[Settings]\rSize=200\rWidth=5\r", "200"},
      {"CR before CRLF", "[Settings]\r\r\nSize=200\r\r\n", "200"},
      {"mixed", "[Other]\nSize=1\r[Settings]\r\nSize=200", "200"},
      {"Ctrl-Z after the last line", "[Settings]\r\nSize=200\r\n\x1A", "200"},
      {"Ctrl-Z right after the value", "[Settings]\r\nSize=200\x1A", "200"},
      {"Ctrl-Z padding and line ends", "[Settings]\r\nSize=200\x1A\x1A\r\n\x1A", "200"},
      {"Ctrl-Z inside a line is text",
       "[Settings]\r\nSize=2\x1A"
       "0\r\n",
       "2\x1A"
       "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(IniReadValue(c.text, "Settings", "Size"), c.size) << c.name;
}

// The end mark is set aside and put back behind the new text along with whatever followed it, such
// as the CRLF in the last case. A value that ran straight into the mark gets a CRLF between them.
TEST(IniLineEndTest, AWriteFindsTheKeyAcrossOtherLineEndsAndKeepsTheEndMark) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"lone CR", "[Settings]\rSize=200\rWidth=5\r", "[Settings]\r\nSize=142\r\nWidth=5\r\n"},
      {"Ctrl-Z stays last", "[Settings]\r\nSize=200\r\n\x1A", "[Settings]\r\nSize=142\r\n\x1A"},
      {"Ctrl-Z after the value", "[Settings]\r\nSize=200\x1A", "[Settings]\r\nSize=142\r\n\x1A"},
      {"a new section goes before the mark", "[Other]\r\nA=1\r\n\x1A\r\n",
       "[Other]\r\nA=1\r\n[Settings]\r\nSize=142\r\n\x1A\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniWriteValue(c.before, "Settings", "Size", "142"), c.after) << c.name;
  }
}

// Real files of each encoding (made with Python's codecs): another section with characters
// outside ASCII, and [Settings] with Size and Colour. The save leaves exactly "*.saved.ini".
class IniEncodingFileTest : public testing::TestWithParam<const char*> {
 protected:
  // EXPECT_TRUE is used because gtest's ASSERT macros return without a value and so need a void
  // function. A missing fixture is reported by name, and the caller goes on with an empty string.
  static std::string Fixture(const std::string& name) {
    // Binary mode keeps CRLF and Ctrl-Z as they are on systems where text mode would translate
    // them.
    std::ifstream in(std::string(HALVO5_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_P(IniEncodingFileTest, IsReadAndWrittenBackInItsOwnEncoding) {
  const std::string kind = GetParam();
  const std::string path = "C:\\Users\\me\\AppData\\Local\\halvo5.ini";
  fake::FakePlatform platform;
  platform.files[path] = Fixture(kind + ".ini");
  TMemIniFile ini(platform, path);
  EXPECT_EQ(ini.ReadInteger("Settings", "Size", 140), 200);
  EXPECT_EQ(ini.ReadInteger("settings", "COLOUR", 0), 255);
  EXPECT_EQ(ini.ReadInteger("Settings", "Width", 10), 10);

  ini.WriteInteger("Settings", "Size", 142);
  ini.WriteInteger("Settings", "Width", 10);
  ini.WriteInteger("Settings", "Colour", 16711680);
  ini.WriteInteger("Settings", "Shape", 1);
  ini.UpdateFile();
  // The comparison covers every byte, so the encoding's mark, if it has one, and the untouched
  // section must come through the save as the fixture has them.
  EXPECT_EQ(platform.files[path], Fixture(kind + ".saved.ini"));
  EXPECT_EQ(ini.ReadInteger("Settings", "Colour", 0), 16711680);
}

// Each name is the stem of two fixtures: "utf16le" needs utf16le.ini and utf16le.saved.ini. A new
// kind needs both files.
INSTANTIATE_TEST_SUITE_P(Kinds, IniEncodingFileTest,
                         testing::Values("ansi", "utf8bom", "utf16le", "utf16be"));

TEST(IniEncodingTest, EveryByteSurvivesADecodeAndEncode) {
  const struct {
    const char* name;
    // Rows with zero bytes give their length, since a plain literal would end at the first zero.
    // The odd row is FE FF 00 41 00: one "A" and half a unit.
    std::string bytes;
    IniEncoding encoding;
    // UTF-16 is held as UTF-8 without its mark. The units D83D DE00 join into U+1F600, F0 9F 98
    // 80, while a lone D800 becomes the three bytes ED A0 80 so that it can be turned back.
    std::string text;
  } cases[] = {
      {"no mark", "A=\xE9\r\n", IniEncoding::kAnsi, "A=\xE9\r\n"},
      {"UTF-8 mark only", "\xEF\xBB\xBF", IniEncoding::kUtf8, ""},
      {"UTF-16 mark only", "\xFF\xFE", IniEncoding::kUtf16Le, ""},
      {"an odd last byte", std::string("\xFE\xFF\0A\0", 5), IniEncoding::kUtf16Be, "A"},
      {"an unpaired surrogate", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), IniEncoding::kUtf16Le,
       "\xED\xA0\x80"
       "A"},
      {"a surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), IniEncoding::kUtf16Le,
       "\xF0\x9F\x98\x80"},
      {"a lone UTF-8 mark byte pair is no mark", "\xEF\xBB", IniEncoding::kAnsi, "\xEF\xBB"},
  };
  for (const auto& c : cases) {
    const IniDocument document = DecodeIniFile(c.bytes);
    EXPECT_EQ(document.encoding, c.encoding) << c.name;
    EXPECT_EQ(document.text, c.text) << c.name;
    // The stray fifth byte of the odd row is not in the text, yet it must return here, so the
    // document has to carry it separately.
    EXPECT_EQ(EncodeIniFile(document), c.bytes) << c.name;
  }
}

TEST(IniEncodingTest, AKeyAddedToAUtf16FileIsUtf16) {
  const std::string path = "C:\\Users\\me\\AppData\\Local\\halvo5.ini";
  fake::FakePlatform platform;
  platform.files[path] = "\xFE\xFF";
  TMemIniFile ini(platform, path);
  ini.WriteInteger("Settings", "Size", 5);
  ini.UpdateFile();
  // The length is the 2-byte mark plus 20 characters of 2 bytes: 12 for "[Settings]" with its CRLF
  // and 8 for "Size=5" with its own. In \0005 the escape takes three octal digits and leaves the 5
  // as a character.
  EXPECT_EQ(
      platform.files[path],
      std::string("\xFE\xFF\0[\0S\0e\0t\0t\0i\0n\0g\0s\0]\0\r\0\n\0S\0i\0z\0e\0=\0005\0\r\0\n",
                  2 + 2 * 20));
}

struct IniFileTest : testing::Test {
  const std::string path = "C:\\Users\\me\\AppData\\Local\\halvo5.ini";
  fake::FakePlatform platform;
  // Declared last because members are built in order and this one needs the other two. Tests fill
  // the platform after it is built, which works because the file is read at first use, not in the
  // constructor.
  TMemIniFile ini{platform, path};
};

TEST_F(IniFileTest, ReadsTheDefaultFromAMissingFileAndCreatesItOnUpdate) {
  EXPECT_EQ(ini.ReadInteger("Settings", "Size", 140), 140);
  ini.WriteInteger("Settings", "Size", -5);
  EXPECT_FALSE(platform.files.contains(path)) << "written before UpdateFile";
  EXPECT_EQ(ini.ReadInteger("Settings", "Size", 140), -5);
  ini.UpdateFile();
  EXPECT_EQ(platform.files[path], "[Settings]\r\nSize=-5\r\n");
}

TEST_F(IniFileTest, ManyWritesReachTheFileInOneReplacementAndNoneWithoutWrites) {
  platform.files[path] = "[Settings]\r\nSize=1\r\n";
  TMemIniFile untouched(platform, path);
  EXPECT_EQ(untouched.ReadInteger("Settings", "Size", 140), 1);
  untouched.UpdateFile();
  for (const char* key : {"Size", "Width", "Colour", "Shape"}) ini.WriteInteger("Settings", key, 7);
  ini.UpdateFile();
  EXPECT_EQ(platform.files[path], "[Settings]\r\nSize=7\r\nWidth=7\r\nColour=7\r\nShape=7\r\n");
  // Each object reads the file once; only the one that wrote replaces it, once.
  EXPECT_TRUE(Matches(platform.CallsOf({"ReadFile", "ReplaceFile"}),
                      {{"ReadFile", {path}}, {"ReadFile", {path}}, {"ReplaceFile", {path}}}))
      << Describe(platform.calls);
}

TEST_F(IniFileTest, AFailedUpdateRaisesTheMessageWithTheFullPathAndKeepsTheFile) {
  platform.files[path] = "[Settings]\r\nSize=1\r\n";
  platform.readOnly.insert(path);
  ini.WriteInteger("Settings", "Size", 2);
  ini.WriteInteger("Settings", "Width", 3);
  try {
    ini.UpdateFile();
    // FAIL records the failure and returns from the test, so by default it does not end up in the
    // catch below.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Unable to write to C:\\Users\\me\\AppData\\Local\\halvo5.ini");
  }
  EXPECT_EQ(platform.files[path], "[Settings]\r\nSize=1\r\n");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNotReplacedByOurKeys) {
  platform.files[path] = "[Settings]\r\nSize=1\r\nWidth=2\r\n";
  platform.unreadable.insert(path);
  EXPECT_EQ(ini.ReadInteger("Settings", "Size", 140), 140);
  // The write has to throw: keys set on a text that was never read would replace the file and lose
  // Width=2. The refused write leaves nothing pending, so the UpdateFile that follows neither
  // throws nor touches the file.
  EXPECT_THROW(ini.WriteInteger("Settings", "Size", 2), Error);
  ini.UpdateFile();
  EXPECT_EQ(platform.files[path], "[Settings]\r\nSize=1\r\nWidth=2\r\n");
}

// A drive's colon ends the folder only in the Windows style, so "E:halvo5.exe" gives "E:". In the
// POSIX style a colon or backslash is an ordinary character of a name.
TEST(ExtractFilePathTest, KeepsTheFinalSeparatorOfEachStyle) {
  const platform::PathStyle windows;
  const platform::PathStyle posix{.separator = '/', .driveLetters = false};
  const struct {
    const platform::PathStyle& style;
    const char* path;
    const char* folder;
  } cases[] = {
      {windows, "E:\\Tools\\halvo5.exe", "E:\\Tools\\"},
      {windows, "E:\\halvo5.exe", "E:\\"},
      {windows, "E:halvo5.exe", "E:"},
      {windows, "halvo5.exe", ""},
      {posix, "/usr/bin/halvo5", "/usr/bin/"},
      {posix, "/halvo5", "/"},
      {posix, "/media/me/USB: stick\\x/halvo5", "/media/me/USB: stick\\x/"},
      {posix, "halvo5", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFilePath(c.path, c.style), c.folder) << c.path;
}

}  // namespace
}  // namespace halvo::forms
