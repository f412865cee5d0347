/*
 * Fixes the rounding and grouping of pieces, the exact JSON round trip and the refusal of
 * malformed answers. The grouping cases work with hand-computed edges, while the round trip
 * compares whole pieces for equality. Refusals are held to one error code and one message,
 * whatever was wrong with the answer.
 */
#include "internal/adapter/vision/linepieces.hpp"

#include <gtest/gtest.h>

namespace mivo::vision {
namespace {

// The vertical extent is fixed at 5 to 15, leaving the horizontal edges and the line number to
// each test.
LinePiece At(std::int64_t line, double x, double w, std::string text = "w") {
  LinePiece p;
  p.text = std::move(text);
  p.x = x, p.y = 5, p.w = w, p.h = 10;
  p.line = line;
  return p;
}

TEST(LinePiecesTest, GroupLinesKeepsGapsRoundsAndHoldsBorders) {
  auto lines = GroupLines({At(0, 10.5, 20, "a"), At(2, -0.5, 0, "b"), At(0, 40, -10, "c")});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].empty());
  EXPECT_EQ(lines[0][0].bounds, (geom::Rect{{11, 5}, {31, 15}}));  // 30.5 rounds to 31
  EXPECT_EQ(lines[0][1].text, "c");
  EXPECT_EQ(lines[0][1].bounds, (geom::Rect{{30, 5}, {40, 15}}));  // corners put in order
  EXPECT_EQ(lines[2][0].bounds.min.x, -1);                          // halves away from zero

  // 0.3 rounds to 0 and is raised to 1, 2.5 goes away from zero to 3, and 1e300 stops at the limit
  // of Round.
  const std::pair<double, int> borders[] = {{0, 0}, {-2, 0}, {0.3, 1}, {2.5, 3}, {1e300, 1 << 30}};
  for (auto [in, want] : borders) {
    LinePiece p = At(0, 0, 1);
    p.border_above = in;
    p.border_below = in;
    auto got = GroupLines({p});
    EXPECT_EQ(got[0][0].border_above, want) << in;
    EXPECT_EQ(got[0][0].border_below, want) << in;
  }
  // Line numbers no reader gives are left out rather than held.
  EXPECT_TRUE(GroupLines({At(-1, 0, 1), At(kMaxLines, 0, 1)}).empty());
  EXPECT_TRUE(GroupLines({}).empty());
}

TEST(LinePiecesTest, JsonRoundTripIsExact) {
  // Neither 0.1 + 0.2 nor 1/3 is a short decimal, so equality after the trip needs every digit of
  // the doubles to be written. The text adds quotes to escape and a non-ASCII letter.
  LinePiece p = At(3, 0.1 + 0.2, 1.0 / 3, "h\u00e9llo \"q\"");
  p.word = 7;
  p.background = 0xF0A0B0;
  p.border_above = 1e-9;
  p.border_below = 12345.678901234567;
  const std::string json = EncodePieces({p, At(0, -5, 2)});
  EXPECT_EQ(json.back(), '\n');
  auto back = DecodePieces(json);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0], p);
  EXPECT_EQ(EncodePieces({}), "[]\n");
  EXPECT_TRUE(DecodePieces("[]\n")->empty());
}

TEST(LinePiecesTest, GarbledAnswersAreRefused) {
  // The later cases are complete pieces with one wrong field, so that field must cause the
  // refusal. 100000 is kMaxLines itself, the first line number too high, and 4294967296 is one
  // more than a 32-bit background can hold.
  const char* const cases[] = {
      "",
      "not json",
      "{}",
      "[1]",
      R"([{"x":1}])",
      R"([{"text":"a","x":"1","y":0,"w":0,"h":0,"line":0,"word":0,"background":0,"borderAbove":0,"borderBelow":0}])",
      R"([{"text":"a","x":1e300,"y":0,"w":0,"h":0,"line":0,"word":0,"background":0,"borderAbove":0,"borderBelow":0}])",
      R"([{"text":"a","x":0,"y":0,"w":0,"h":0,"line":-1,"word":0,"background":0,"borderAbove":0,"borderBelow":0}])",
      R"([{"text":"a","x":0,"y":0,"w":0,"h":0,"line":100000,"word":0,"background":0,"borderAbove":0,"borderBelow":0}])",
      R"([{"text":"a","x":0,"y":0,"w":0,"h":0,"line":1.5,"word":0,"background":0,"borderAbove":0,"borderBelow":0}])",
      R"([{"text":"a","x":0,"y":0,"w":0,"h":0,"line":0,"word":0,"background":4294967296,"borderAbove":0,"borderBelow":0}])",
      R"([{"text":"a","x":0,"y":0,"w":0,"h":0,"line":0,"word":18446744073709551615,"background":0,"borderAbove":0,"borderBelow":0}])",
  };
  for (const char* json : cases) {
    auto got = DecodePieces(json);
    ASSERT_FALSE(got.has_value()) << json;
    EXPECT_EQ(got.error().Code(), derrors::kActionFailed);
    EXPECT_EQ(got.error().Message(), "the text reading helper answered garbled") << json;
  }
}

}  // namespace
}  // namespace mivo::vision
