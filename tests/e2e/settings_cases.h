// Settings files and what the program makes of them, for the end-to-end tests of both
// programs: the ring they give and the file the program leaves at its end.
#pragma once

#include <gtest/gtest.h>

#include "ring_probe.h"

namespace halvo::e2e {

// Feeds the end-to-end tests a table of settings files, each with the ring it must give and the
// exact bytes the program must leave behind. A test writes `file` before the program starts, hands
// the ring's window to ExpectCaseOnScreen, which checks the ring on screen, and compares the
// settings file with `saved` once the program has ended. PrintTo and SettingsCaseName reduce a
// case to its name in the test output.
struct FileCase {
  const char* name;
  const char* file;
  int size;
  int band;
  Rgb colour;
  bool rectangle;
  const char* saved;
};

inline void PrintTo(const FileCase& c, std::ostream* out) {
  *out << c.name;
}

// In `saved`, keys the file already has keep their place and missing ones follow in the order
// Size, Width, Colour, Shape. Width=-3, Size=150 thus becomes Width=10, Size=150, then Colour and
// Shape.
inline const auto kSettingsFileCases = testing::Values(
    FileCase{"HexSize", "[Settings]\r\nSize=0x12C\r\n", 300, 10, kRed, false,
             "[Settings]\r\nSize=300\r\nWidth=10\r\nColour=255\r\nShape=0\r\n"},
    FileCase{"NegativeWidth", "[Settings]\r\nWidth=-3\r\nSize=150\r\n", 150, 10, kRed, false,
             "[Settings]\r\nWidth=10\r\nSize=150\r\nColour=255\r\nShape=0\r\n"},
    FileCase{"UnreadableWidthAndNoSize", "[Settings]\r\nWidth=abc\r\n", 140, 10, kRed, false,
             "[Settings]\r\nWidth=10\r\nSize=140\r\nColour=255\r\nShape=0\r\n"},
    FileCase{"ShapeTwoIsTheRectangle", "[Settings]\r\nShape=2\r\n", 140, 10, kRed, true,
             "[Settings]\r\nShape=1\r\nSize=140\r\nWidth=10\r\nColour=255\r\n"},
    FileCase{"BlueRectangle",
             "[Settings]\r\nSize=200\r\nWidth=15\r\nShape=1\r\nColour=16711680\r\n", 200, 15, kBlue,
             true, "[Settings]\r\nSize=200\r\nWidth=15\r\nShape=1\r\nColour=16711680\r\n"},
    FileCase{"EmptyFile", "", 140, 10, kRed, false,
             "[Settings]\r\nSize=140\r\nWidth=10\r\nColour=255\r\nShape=0\r\n"},
    FileCase{"OtherSectionsSurvive",
             "[Mine]\r\nKeep=1\r\n\r\n[settings]\r\nsize=160\r\nExtra=x\r\n", 160, 10, kRed, false,
             "[Mine]\r\nKeep=1\r\n\r\n[settings]\r\nsize=160\r\nExtra=x\r\nWidth=10\r\n"
             "Colour=255\r\nShape=0\r\n"});

// Expects the ring the case's file gives, centred at (640, 512).
inline void ExpectCaseOnScreen(XSession& session, Window ring, const FileCase& c) {
  const Geometry g = CentreRingAt(session, ring, c.size, 640, 512);
  // A failure here returns from this helper only; the calling test goes on.
  ASSERT_EQ(g.x, 640 - c.size / 2);
  SleepFor(200ms);
  EXPECT_NEAR(BandWidth(session, g, c.colour), c.band, 1);
  EXPECT_EQ(IsRectangle(session, g, c.colour), c.rectangle);
}

inline std::string SettingsCaseName(const testing::TestParamInfo<FileCase>& param) {
  return param.param.name;
}

}  // namespace halvo::e2e
