#include <gtest/gtest.h>

#include "internal/adapter/vision/segment/segment_internal.hpp"

namespace mivo::segment::detail {
namespace {

using geom::R;
using geom::Rect;

// A measured glyph-like blob with the given inclusive box.
Blob Glyph(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
           Rgb ink = {20, 20, 20}, Rgb bg = {240, 240, 240}) {
  Blob b;
  b.min_x = x0, b.min_y = y0, b.max_x = x1, b.max_y = y1;
  b.count = (x1 - x0 + 1) * (y1 - y0 + 1) / 2 + 13;
  b.ink = ink;
  b.bg = bg;
  b.ink_dist = 1;
  return b;
}

const Limits kLim = NewLimits("words", 1);

TEST(SameLabelTest, Cases) {
  struct Case {
    const char* name;
    Blob a, b;
    bool want;
  };
  Limits wide = kLim;
  wide.gap_factor = 0.6;
  Blob dot = Glyph(20, 9, 22, 11);
  dot.count = 7;
  const Case cases[] = {
      {"gap 5 is beyond 4.4", Glyph(9, 9, 14, 20), Glyph(19, 9, 24, 20), false},
      {"gap 4 is within", Glyph(9, 9, 14, 20), Glyph(18, 9, 24, 20), true},
      {"no shared row", Glyph(9, 9, 14, 20), Glyph(16, 21, 24, 30), false},
      {"too few shared rows", Glyph(9, 9, 14, 20), Glyph(16, 16, 24, 27), false},
      {"half the rows shared", Glyph(9, 9, 14, 20), Glyph(16, 14, 24, 25), true},
      {"contained", Glyph(9, 9, 30, 20), Glyph(12, 10, 14, 18), false},
      {"dot over a stem", dot, Glyph(19, 13, 21, 23), true},
      {"dot too high", dot, Glyph(19, 15, 21, 25), false},
      {"other background", Glyph(9, 9, 14, 20, {20, 20, 20}, {240, 240, 240}),
       Glyph(16, 9, 21, 20, {20, 20, 20}, {200, 220, 240}), false},
      {"other ink direction", Glyph(9, 9, 14, 20, {20, 20, 20}),
       Glyph(16, 9, 21, 20, {240, 20, 240}), false},
      {"small glyphs skip the ink test", Glyph(9, 9, 12, 13, {20, 20, 20}),
       Glyph(14, 9, 17, 13, {240, 20, 240}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameLabel(c.a, c.b, kLim), c.want) << c.name;
    EXPECT_EQ(SameLabel(c.b, c.a, kLim), c.want) << c.name << " (swapped)";
  }
  EXPECT_TRUE(SameLabel(Glyph(9, 9, 14, 20), Glyph(19, 9, 24, 20), wide));   // 5 <= 6.6
  EXPECT_FALSE(SameLabel(Glyph(9, 9, 14, 20), Glyph(21, 9, 26, 20), wide));  // 7 > 6.6
}

TEST(SameInkTest, DirectionAndStrength) {
  auto blob = [](Rgb ink, std::int64_t count) {
    Blob b = Glyph(0, 0, 9, 9, ink, {200, 200, 200});
    b.count = count;
    return b;
  };
  EXPECT_TRUE(SameInk(blob({0, 0, 0}, 50), blob({10, 10, 10}, 50)));
  EXPECT_FALSE(SameInk(blob({0, 0, 0}, 50), blob({255, 255, 255}, 50)));  // opposite
  EXPECT_FALSE(SameInk(blob({0, 200, 200}, 50), blob({200, 0, 200}, 50)));
  // Same direction, far weaker contrast: only a tiny blob is let through.
  EXPECT_FALSE(SameInk(blob({0, 0, 0}, 50), blob({180, 180, 180}, 50)));
  EXPECT_TRUE(SameInk(blob({0, 0, 0}, 50), blob({180, 180, 180}, 12)));
  EXPECT_TRUE(SameInk(blob({0, 0, 0}, 50), blob({100, 100, 100}, 50)));   // exactly a quarter
  EXPECT_FALSE(SameInk(blob({200, 200, 200}, 50), blob({0, 0, 0}, 50)));  // no contrast at all
}

TEST(DropSeparatorsTest, BarBetweenWordsIsNoGlyph) {
  std::vector<Blob> blobs = {Glyph(10, 10, 15, 21), Glyph(20, 8, 21, 23), Glyph(26, 10, 31, 21)};
  std::vector<char> glyph = {1, 1, 1};
  DropSeparators(blobs, glyph, kLim);
  EXPECT_EQ(glyph, (std::vector<char>{1, 0, 1}));

  // A letter close beside the bar (an l in a word) keeps it.
  blobs.push_back(Glyph(23, 10, 24, 21));
  glyph = {1, 1, 1, 1};
  DropSeparators(blobs, glyph, kLim);
  EXPECT_EQ(glyph[1], 1);

  // Neighbours on one side only keep it too; so does a short bar.
  std::vector<Blob> one = {Glyph(10, 10, 15, 21), Glyph(20, 8, 21, 23)};
  std::vector<char> g1 = {1, 1};
  DropSeparators(one, g1, kLim);
  EXPECT_EQ(g1[1], 1);
  std::vector<Blob> shorter = {Glyph(10, 10, 15, 21), Glyph(20, 10, 21, 16), Glyph(26, 10, 31, 21)};
  std::vector<char> g2 = {1, 1, 1};
  DropSeparators(shorter, g2, kLim);
  EXPECT_EQ(g2[1], 1);
}

TEST(GroupLabelsTest, GroupsFollowOwnersAndGlyphFlags) {
  std::vector<Blob> blobs = {Glyph(9, 9, 14, 20), Glyph(16, 9, 21, 20), Glyph(23, 9, 28, 20),
                             Glyph(30, 9, 35, 20), Glyph(100, 9, 105, 20)};
  std::vector<char> glyph = {1, 1, 0, 1, 1};
  std::vector<std::int64_t> owner = {-1, -1, -1, 7, -1};
  const auto group = GroupLabels(blobs, glyph, owner, kLim);
  EXPECT_EQ(group[0], group[1]);
  EXPECT_EQ(group[2], 2);         // not a glyph: its own group
  EXPECT_NE(group[3], group[1]);  // another owner
  EXPECT_NE(group[4], group[0]);  // too far
  EXPECT_EQ(group[0], 0);         // the later blob's root points at the earlier
}

TEST(CaptionsTest, CountsLines) {
  EXPECT_EQ(Captions({}), 0);
  EXPECT_EQ(Captions({R(10, 10, 30, 22)}), 1);
  // Two words on one line, a gap of 5 within half the height.
  EXPECT_EQ(Captions({R(10, 10, 30, 22), R(35, 10, 50, 22)}), 1);
  // Far apart on one row: two lines.
  EXPECT_EQ(Captions({R(10, 10, 30, 22), R(60, 10, 80, 22)}), 2);
  // One above the other.
  EXPECT_EQ(Captions({R(10, 10, 30, 22), R(10, 26, 30, 38)}), 2);
  // Joined through a middle word.
  EXPECT_EQ(Captions({R(10, 10, 30, 22), R(42, 10, 60, 22), R(32, 11, 40, 21)}), 1);
}

TEST(DropCoincidentTest, Cases) {
  // Identical rectangles both stay.
  EXPECT_EQ(DropCoincident({R(10, 10, 50, 30), R(10, 10, 50, 30)}),
            (std::vector{R(10, 10, 50, 30), R(10, 10, 50, 30)}));
  // A smaller one centred inside within the tolerance goes, either order.
  EXPECT_EQ(DropCoincident({R(10, 10, 110, 40), R(14, 13, 106, 37)}),
            (std::vector{R(10, 10, 110, 40)}));
  EXPECT_EQ(DropCoincident({R(14, 13, 106, 37), R(10, 10, 110, 40)}),
            (std::vector{R(10, 10, 110, 40)}));
  // Inside but off centre stays; overlapping but not inside stays.
  EXPECT_EQ(DropCoincident({R(10, 10, 110, 40), R(12, 12, 40, 38)}).size(), 2u);
  EXPECT_EQ(DropCoincident({R(10, 10, 110, 40), R(12, 12, 112, 38)}).size(), 2u);
  // Centres in neighbouring buckets are still compared.
  EXPECT_EQ(DropCoincident({R(20, 20, 44, 44), R(30, 30, 33, 33)}),
            (std::vector{R(20, 20, 44, 44)}));
  // A rectangle dropped earlier still drops others.
  EXPECT_EQ(DropCoincident({R(10, 10, 110, 40), R(12, 12, 108, 38), R(14, 14, 106, 36)}),
            (std::vector{R(10, 10, 110, 40)}));
}

// A framed box, as the measurements of an outline show it.
Blob Frame(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  Blob b = Glyph(x0, y0, x1, y1);
  b.count = 2 * (b.Width() + b.Height());
  b.top[0] = b.bottom[0] = b.Width();
  b.left_rows = b.right_rows = b.Height();
  return b;
}

TEST(ClassifyTest, LinesAreNeverTargetsNorMembers) {
  // A line alone, then a button holding a caption and a line.
  EXPECT_TRUE(Classify({Glyph(10, 10, 49, 10)}, kLim).empty());
  std::vector<Blob> blobs = {Frame(39, 29, 139, 59), Glyph(69, 39, 74, 50), Glyph(76, 39, 81, 50),
                             Glyph(60, 55, 120, 55)};
  EXPECT_EQ(Classify(blobs, kLim), (std::vector{R(40, 30, 140, 60)}));
  // A second caption line makes it a container; the words stand alone.
  blobs.push_back(Glyph(69, 42 + 10, 74, 53 + 10));
  blobs[3] = Glyph(200, 200, 201, 201);  // move the line away
  blobs[4] = Glyph(69, 44, 74, 55);
  blobs[1] = Glyph(69, 31, 74, 42);
  blobs[2] = Glyph(76, 31, 81, 42);
  EXPECT_EQ(Classify(blobs, kLim), (std::vector{R(70, 32, 82, 43), R(70, 45, 75, 56)}));
}

TEST(ClassifyTest, GlyphsOnAPictureAreNotText) {
  Blob picture = Glyph(10, 10, 109, 89);
  picture.count = 100 * 80;  // solid
  std::vector<Blob> blobs = {picture, Glyph(40, 40, 45, 51)};
  EXPECT_EQ(Classify(blobs, kLim), (std::vector{R(11, 11, 110, 90)}));
  // A picture larger than the limit is not a target either.
  Blob huge = Glyph(0, 0, 399, 99);
  huge.count = 400 * 100;
  EXPECT_TRUE(Classify({huge, Glyph(40, 40, 45, 51)}, kLim).empty());
}

TEST(ClassifyTest, SmallFramesAreTargetsLargeOnesAreNot) {
  EXPECT_EQ(Classify({Frame(9, 9, 29, 29)}, kLim), (std::vector{R(10, 10, 30, 30)}));
  EXPECT_TRUE(Classify({Frame(9, 9, 709, 29)}, kLim).empty());
}

}  // namespace
}  // namespace mivo::segment::detail
