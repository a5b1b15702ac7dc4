// The outline's drawing geometry and the pen's rules.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "forms/shape.h"

namespace halvo::forms {
namespace {

struct BoxCase {
  int size;
  int pen;
  TShapeType shape;
  platform::Rect box;
};

void PrintTo(const BoxCase& c, std::ostream* out) {
  *out << "size " << c.size << " pen " << c.pen << " kind " << static_cast<int>(c.shape);
}

class ShapeBoxTest : public testing::TestWithParam<BoxCase> {};

TEST_P(ShapeBoxTest, BoxStartsAtHalfThePenAndLeavesTheBandInTheOuterPixels) {
  const BoxCase& c = GetParam();
  EXPECT_EQ(ShapeBox(c.size, c.size, c.pen, c.shape), c.box);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShapeBoxTest,
    testing::Values(
        // The design ring: box from (5, 5) with side 133.
        BoxCase{142, 10, TShapeType::stCircle, {5, 5, 138, 138}},
        // The dialog's extremes: box from (12, 12) with side 96.
        BoxCase{120, 25, TShapeType::stCircle, {12, 12, 108, 108}},
        BoxCase{320, 5, TShapeType::stRectangle, {2, 2, 318, 318}},
        // Odd pen: the odd pixel stays inside.
        BoxCase{141, 11, TShapeType::stCircle, {5, 5, 136, 136}},
        // Width 0: a one-pixel line along the whole window.
        BoxCase{142, 0, TShapeType::stCircle, {0, 0, 142, 142}},
        BoxCase{142, 0, TShapeType::stRectangle, {0, 0, 142, 142}},
        // Width 1: the box is the whole window too.
        BoxCase{142, 1, TShapeType::stCircle, {0, 0, 142, 142}},
        // A pen at least as wide as the window collapses the box to a point or less.
        BoxCase{20, 20, TShapeType::stCircle, {10, 10, 11, 11}},
        BoxCase{20, 30, TShapeType::stRectangle, {15, 15, 6, 6}}));

TEST(ShapeBoxTest, CircleTakesTheLargestCentredSquareOfAWideArea) {
  EXPECT_EQ(ShapeBox(200, 100, 10, TShapeType::stCircle), (platform::Rect{55, 5, 146, 96}));
  EXPECT_EQ(ShapeBox(200, 100, 10, TShapeType::stRectangle), (platform::Rect{5, 5, 196, 96}));
}

TEST(PenTest, RefusesANegativeWidthAndKeepsTheOldOne) {
  int changes = 0;
  TPen pen([&] { ++changes; });
  pen.SetWidth(10);
  pen.SetWidth(-3);
  EXPECT_EQ(pen.Width(), 10);
  pen.SetWidth(0);
  EXPECT_EQ(pen.Width(), 0);
  EXPECT_EQ(changes, 2);
}

TEST(ShapeTest, EveryVisibleChangeRepaintsAndAnUnchangedValueDoesNot) {
  int repaints = 0;
  TShape shape("Shape1", [&] { ++repaints; });
  shape.Pen().SetColor(clBlue);
  shape.Pen().SetWidth(7);
  shape.Brush().SetColor(clSkyBlue);
  shape.SetShape(TShapeType::stCircle);
  EXPECT_EQ(repaints, 4);
  shape.Pen().SetColor(clBlue);
  shape.SetShape(TShapeType::stCircle);
  EXPECT_EQ(repaints, 4);
}

TEST(ShapeTest, PaintsTheCircleOrARectangleForEveryOtherKind) {
  TShape shape("Shape1", [] {});
  shape.SetAlign(TAlign::alClient);
  shape.ParentResized(142, 142);
  shape.Pen().SetColor(clRed);
  shape.Pen().SetWidth(10);
  shape.Brush().SetColor(clSkyBlue);
  const struct {
    TShapeType shape;
    const char* op;
  } cases[] = {{TShapeType::stCircle, "Ellipse"},
               {TShapeType::stRectangle, "Rectangle"},
               {TShapeType::stEllipse, "Rectangle"}};
  for (const auto& c : cases) {
    fake::RecordingCanvas canvas;
    shape.SetShape(c.shape);
    shape.Paint(canvas);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_TRUE(fake::Matches(canvas.calls, {{c.op, {"5,5,138,138", "0x00ff", "10", "0xf0caa6"}}}))
        << fake::Describe(canvas.calls);
  }
}

}  // namespace
}  // namespace halvo::forms
