/*
 * Exercises the direction words and their parser, a single cut of a rectangle, and then the region
 * that chains cuts with undo, centre and remapping. Rectangles are given by minimum and maximum
 * corner, with y growing downward. Each region test is one running sequence, so a later
 * expectation depends on the area and history that earlier calls left behind. A new step therefore
 * has to fit the state at its place.
 */
#include "internal/domain/bisect/bisect.hpp"

#include <gtest/gtest.h>

namespace mivo::bisect {
namespace {

using geom::Point;
using geom::R;

TEST(CutTest, NamesSignsAndParsing) {
  EXPECT_EQ(String(Cut::kDownRight), "down_right");
  // The enum has a fixed underlying type, so casting a number with no enumerator is well defined
  // and must reach the fallback.
  EXPECT_EQ(String(static_cast<Cut>(9)), "unknown");
  EXPECT_EQ(Signs(Cut::kUpLeft), (std::pair<int, int>{-1, -1}));
  EXPECT_EQ(Signs(Cut::kDown), (std::pair<int, int>{0, 1}));
  EXPECT_EQ(Signs(static_cast<Cut>(8)), (std::pair<int, int>{0, 0}));

  // The last entry wraps the word in a no-break space and an ideographic space, so trimming has to
  // cover Unicode blanks as well as ASCII ones.
  const std::pair<std::string_view, Cut> ok[] = {{"  Up-Left ", Cut::kUpLeft},
                                                 {"LEFT", Cut::kLeft},
                                                 {"down_right", Cut::kDownRight},
                                                 {"\tdown-LEFT\n", Cut::kDownLeft},
                                                 {"\u00A0up\u3000", Cut::kUp}};
  for (auto [text, want] : ok) {
    const auto got = ParseCut(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, want) << text;
  }
  // Trimming leaves the inner space of "up left", and "upleft" lacks the separator, so neither
  // equals "up_left".
  for (std::string_view bad : {"north", "", "up left", "upleft"}) {
    const auto got = ParseCut(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error().Code(), derrors::kInvalidInput);
  }
  // The message quotes the text as given, leading space included, not the trimmed form.
  EXPECT_EQ(ParseCut(" north").error().Message(),
            "invalid direction \" north\" (expected one of left, right, up, down, up_left, "
            "up_right, down_left, down_right)");
}

TEST(CutTest, HalvingRules) {
  struct Case {
    geom::Rect in;
    Cut cut;
    geom::Rect want;
  };
  // A side of 5 splits at 2: left keeps 0..2 and right keeps 2..5, so the halves meet without a
  // gap or an overlap. A corner cut decides each axis separately.
  const Case cases[] = {
      {R(0, 0, 4, 10), Cut::kLeft, R(0, 0, 2, 10)},
      {R(0, 0, 3, 10), Cut::kLeft, R(0, 0, 3, 10)},  // a side of 3 stays
      {R(0, 0, 5, 10), Cut::kLeft, R(0, 0, 2, 10)},  // odd: the right part is larger
      {R(0, 0, 5, 10), Cut::kRight, R(2, 0, 5, 10)},
      {R(0, 0, 3, 100), Cut::kUpLeft, R(0, 0, 3, 50)},  // only the height halves
      {R(-10, -10, 10, 10), Cut::kDownRight, R(0, 0, 10, 10)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutOnce(c.in, c.cut), c.want) << c.in << " " << String(c.cut);
  }
}

TEST(RegionTest, ApplyBacktrackReset) {
  Region r(R(0, 0, 1920, 1080));
  EXPECT_TRUE(r.Apply(Cut::kDownRight));
  EXPECT_EQ(r.Bounds(), R(960, 540, 1920, 1080));
  EXPECT_EQ(r.Depth(), 1);
  // (960 + 1920) / 2 = 1440 and (540 + 1080) / 2 = 810.
  EXPECT_EQ(r.Center(), (Point{1440, 810}));
  EXPECT_TRUE(r.Backtrack());
  EXPECT_EQ(r.Bounds(), R(0, 0, 1920, 1080));
  // The one entry was used up by the first undo, and an empty history makes Backtrack return
  // false.
  EXPECT_FALSE(r.Backtrack());

  // Three halvings in one call, 1920 to 960 to 480 to 240, share one history entry, so a single
  // Backtrack returns to the full width.
  EXPECT_TRUE(r.ApplyTimes(Cut::kLeft, 3));
  EXPECT_EQ(r.Bounds(), R(0, 0, 240, 1080));
  EXPECT_EQ(r.Depth(), 1);
  EXPECT_TRUE(r.Backtrack());
  EXPECT_EQ(r.Bounds().Dx(), 1920);

  // Two entries are on the history here; Reset drops both and returns to the screen, not just one
  // step back.
  r.Apply(Cut::kUp);
  r.Apply(Cut::kRight);
  r.Reset();
  EXPECT_EQ(r.Depth(), 0);
  EXPECT_EQ(r.Bounds(), r.Screen());
}

TEST(RegionTest, CutsStopWhenTheAreaCannotShrink) {
  Region narrow(R(0, 0, 3, 100));
  EXPECT_FALSE(narrow.Apply(Cut::kLeft));
  EXPECT_EQ(narrow.Depth(), 0);
  // The corner cut succeeds although the width is stuck at 3, because shrinking one axis is enough
  // to change the area.
  EXPECT_TRUE(narrow.Apply(Cut::kUpLeft));
  EXPECT_EQ(narrow.Bounds(), R(0, 0, 3, 50));

  // A huge count stops at the smallest area and records one entry.
  Region r(R(0, 0, 100, 100));
  // The width goes 100, 50, 25, 12, 6, 3 and then stays, so five cuts are made whatever the count.
  EXPECT_TRUE(r.ApplyTimes(Cut::kLeft, 1 << 30));
  EXPECT_EQ(r.Bounds(), R(0, 0, 3, 100));
  EXPECT_EQ(r.Depth(), 1);
  // Four refusals that must leave the history alone: already at the smallest width, a zero count,
  // a negative count, and a direction whose signs are (0, 0).
  EXPECT_FALSE(r.ApplyTimes(Cut::kLeft, 5));
  EXPECT_FALSE(r.ApplyTimes(Cut::kLeft, 0));
  EXPECT_FALSE(r.ApplyTimes(Cut::kRight, -2));
  EXPECT_FALSE(r.ApplyTimes(static_cast<Cut>(12), 1));
  EXPECT_EQ(r.Depth(), 1);
}

TEST(RegionTest, Center) {
  EXPECT_EQ(Region(R(0, 0, 1, 1)).Center(), (Point{0, 0}));
  EXPECT_EQ(Region(R(0, 0, 5, 5)).Center(), (Point{2, 2}));
  EXPECT_EQ(Region(R(10, 20, 14, 30)).Center(), (Point{12, 25}));
  // With zero width the result is the minimum corner itself, not a point halfway down the height.
  EXPECT_EQ(Region(geom::Rect{{7, 8}, {7, 30}}).Center(), (Point{7, 8}));
}

TEST(RegionTest, RemapToNewBounds) {
  Region r(R(0, 0, 1000, 1000));
  r.Apply(Cut::kRight);
  r.Apply(Cut::kUp);
  // Doubling the width maps x 500..1000 to 1000..2000 and leaves y 0..500 alone. The history,
  // which holds the area before each cut with the oldest first, is scaled too, so a later undo
  // stays on the new screen.
  r.RemapToNewBounds(R(0, 0, 2000, 1000));
  EXPECT_EQ(r.Screen(), R(0, 0, 2000, 1000));
  EXPECT_EQ(r.Bounds(), R(1000, 0, 2000, 500));
  ASSERT_EQ(r.History().size(), 2u);
  EXPECT_EQ(r.History()[0], R(0, 0, 2000, 1000));
  EXPECT_EQ(r.History()[1], R(1000, 0, 2000, 1000));

  r.RemapToNewBounds(geom::Rect{{0, 0}, {0, 500}});  // empty: ignored
  EXPECT_EQ(r.Screen(), R(0, 0, 2000, 1000));

  // A 1-pixel-wide area is widened to 2, shifted left at the right edge.
  Region thin(R(0, 0, 10, 10));
  Region edge(R(0, 0, 10, 10));
  // The third cut changes nothing, since 7..10 is only 3 wide.
  for (int i = 0; i < 3; ++i) edge.Apply(Cut::kRight);  // 5..10, 7..10
  ASSERT_EQ(edge.Bounds(), R(7, 0, 10, 10));
  edge.RemapToNewBounds(R(100, 0, 104, 10));
  // 7 -> 102.8 -> 103, 10 -> 104: one pixel; widened within 100..104.
  EXPECT_EQ(edge.Bounds(), R(102, 0, 104, 10));
  thin.Apply(Cut::kLeft);  // 0..5
  // Scaled by 2/10, the right edge 5 lands on 1.
  thin.RemapToNewBounds(R(0, 0, 2, 10));
  EXPECT_EQ(thin.Bounds(), R(0, 0, 2, 10));  // 0..1 widened to 0..2

  // From a screen of zero width every area becomes the new rectangle.
  Region flat(geom::Rect{{5, 5}, {5, 50}});
  // An empty starting screen is accepted, unlike an empty remap target, which is ignored.
  flat.RemapToNewBounds(R(0, 0, 300, 200));
  EXPECT_EQ(flat.Bounds(), R(0, 0, 300, 200));
}

}  // namespace
}  // namespace mivo::bisect
