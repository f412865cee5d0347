/*
 * Checks role verdicts, overlap ratios, suppression and element fields with small integer
 * rectangles, many of them at or just past a limit. A table of sizes runs through one default
 * classifier, and further cases change the settings or the vocabulary. Merge results are compared
 * by label, which shows both who survives and in what order. The last case follows rectangles
 * through to finished elements and reads their fields back.
 */
#include "internal/adapter/vision/regions.hpp"

#include <gtest/gtest.h>

namespace mivo::vision {
namespace {

using geom::R;

// The corner is away from the origin, so a rule that used coordinates in place of width and height
// would give different results.
DetectedRegion Region(int w, int h, double score, bool text, std::string label = "") {
  return {R(10, 20, 10 + w, 20 + h), std::move(label), score, text};
}

TEST(RegionClassifierTest, DefaultRules) {
  const RegionClassifier c(ClassifierConfig{}, ClassifierRolesFor("darwin"));
  struct Case {
    const char* name;
    DetectedRegion region;
    const char* role;
    bool clickable;
  };
  // The aspects are 5 for 100 by 20, 20 for 400 by 20, 10 for 450 by 45 and exactly 8 for 400 by
  // 50. The 200 by 20 shapes have aspect 10, past the button limit, so only their score decides
  // between button and generic.
  const Case cases[] = {
      {"wide text button", Region(100, 20, 0.9, true), "AXButton", true},
      {"text beyond button aspect", Region(400, 20, 0.9, true), "AXLink", true},
      {"text too tall for a link", Region(450, 45, 0.9, true), "AXStaticText", false},
      {"text at the button aspect limit", Region(400, 50, 0.9, true), "AXButton", true},
      {"square text too big", Region(60, 60, 0.9, true), "AXStaticText", false},
      {"low-confidence text", Region(100, 20, 0.2, true), "AXStaticText", false},
      {"small square shape", Region(20, 20, 0.1, false), "AXCheckBox", true},
      {"icon-sized shape", Region(40, 40, 0.9, false), "AXButton", true},
      {"large square shape", Region(100, 100, 0.9, false), "AXImage", false},
      {"long confident shape", Region(200, 20, 0.9, false), "AXButton", true},
      {"long unsure shape", Region(200, 20, 0.4, false), "AXGenericElement", false},
      {"generic needs more than 0.5", Region(200, 20, 0.5, false), "AXGenericElement", false},
      {"zero width", Region(0, 20, 0.9, true), "AXUnknown", false},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(c.Classify(tc.region), (RegionClassifier::Verdict{tc.role, tc.clickable})) << tc.name;
  }
  // The label plays no part.
  EXPECT_EQ(c.Classify(Region(100, 20, 0.9, true, "Save")), c.Classify(Region(100, 20, 0.9, true)));
}

TEST(RegionClassifierTest, NonPositiveSettingsFallBackToDefaults) {
  // The values follow the field order. Taken literally, the final -1 would let the 0.4 score below
  // pass as a clickable button.
  const ClassifierConfig zero{0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
  const RegionClassifier c(zero, *ClassifierVocabulary("uia"));
  EXPECT_EQ(c.Classify(Region(100, 20, 0.9, true)), (RegionClassifier::Verdict{"Button", true}));
  EXPECT_EQ(c.Classify(Region(200, 20, 0.4, false)), (RegionClassifier::Verdict{"Custom", false}));
  ClassifierConfig strict;
  // A score of 0.9 now misses the button rule, and aspect 5 is not above the link minimum, so the
  // text ends up static.
  strict.button_min_confidence = 0.95;
  const RegionClassifier s(strict, *ClassifierVocabulary("atspi"));
  EXPECT_EQ(s.Classify(Region(100, 20, 0.9, true)), (RegionClassifier::Verdict{"static", false}));
}

TEST(ClassifierRolesTest, Vocabularies) {
  EXPECT_EQ(ClassifierRolesFor("darwin").button, "AXButton");
  EXPECT_EQ(ClassifierRolesFor("linux").button, "push button");
  EXPECT_EQ(ClassifierRolesFor("windows").link, "Hyperlink");
  EXPECT_EQ(ClassifierRolesFor("plan9").button, "AXButton");
  EXPECT_EQ(ClassifierVocabulary("nope"), nullptr);
  // Generic and unknown share a name here, so the role alone does not tell these two verdicts
  // apart.
  EXPECT_EQ(ClassifierVocabulary("atspi")->generic, "unknown");
}

TEST(IntersectionOverUnionTest, Cases) {
  // The overlap is 5 by 10, or 50, and the union is 100 + 100 - 50 = 150, giving 0.33.
  EXPECT_DOUBLE_EQ(IntersectionOverUnion(R(0, 0, 10, 10), R(5, 0, 15, 10)), 0.33);
  EXPECT_DOUBLE_EQ(IntersectionOverUnion(R(0, 0, 10, 10), R(0, 0, 10, 10)), 1);
  // Max edges are exclusive, so rectangles that merely touch share no area.
  EXPECT_DOUBLE_EQ(IntersectionOverUnion(R(0, 0, 10, 10), R(10, 0, 20, 10)), 0);
  EXPECT_DOUBLE_EQ(IntersectionOverUnion(R(0, 0, 10, 10), R(50, 50, 60, 60)), 0);
  // 99 / 200 = 0.495 rounds half away from zero.
  EXPECT_DOUBLE_EQ(IntersectionOverUnion(R(0, 0, 11, 9), R(0, 0, 20, 10)), 0.5);
  // The empty intersection returns 0 before any division.
  EXPECT_DOUBLE_EQ(IntersectionOverUnion(R(0, 0, 0, 10), R(0, 0, 10, 10)), 0);
}

std::vector<std::string> Labels(const std::vector<DetectedRegion>& regions) {
  std::vector<std::string> out;
  for (const auto& r : regions) out.push_back(r.label);
  return out;
}

TEST(MergeRegionsTest, GreedySuppression) {
  EXPECT_TRUE(MergeRegions({}, 0.5).empty());
  // 0.495 rounds to 0.5, so the weaker one goes at the default threshold.
  const std::vector<DetectedRegion> nested = {{R(0, 0, 11, 9), "small", 0.7, true},
                                              {R(0, 0, 20, 10), "big", 0.8, false}};
  // The stronger region comes second in the input, so this also shows that sorting happens before
  // suppression.
  EXPECT_EQ(Labels(MergeRegions(nested, 0)), (std::vector<std::string>{"big"}));
  // 0.5 is below 0.6, so both stay, in score order and not input order.
  EXPECT_EQ(Labels(MergeRegions(nested, 0.6)), (std::vector<std::string>{"big", "small"}));
  // Equal scores keep their order; the first survives.
  const std::vector<DetectedRegion> twins = {{R(0, 0, 10, 10), "first", 0.5, false},
                                             {R(0, 0, 10, 10), "second", 0.5, false},
                                             {R(50, 0, 60, 10), "apart", 0.9, false}};
  EXPECT_EQ(Labels(MergeRegions(twins, 0.5)), (std::vector<std::string>{"apart", "first"}));
  // A is kept; B falls to A before it can drop C.
  const std::vector<DetectedRegion> chain = {{R(0, 0, 100, 10), "A", 0.9, false},
                                             {R(25, 0, 125, 10), "B", 0.8, false},
                                             {R(50, 0, 150, 10), "C", 0.7, false}};
  // These three checks secure the premise: A and B, like B and C, share 75 of 125 columns (0.6),
  // while A and C share 50 of 150 (0.33).
  ASSERT_GE(IntersectionOverUnion(chain[0].bounds, chain[1].bounds), 0.5);
  ASSERT_GE(IntersectionOverUnion(chain[1].bounds, chain[2].bounds), 0.5);
  ASSERT_LT(IntersectionOverUnion(chain[0].bounds, chain[2].bounds), 0.5);
  EXPECT_EQ(Labels(MergeRegions(chain, 0.5)), (std::vector<std::string>{"A", "C"}));
}

TEST(ElementsFromRegionsTest, BuildsVisionElements) {
  const RegionClassifier c(ClassifierConfig{}, ClassifierRolesFor("darwin"));
  // In order: a 100 by 24 text with aspect about 4.2, a rectangle of zero width that must be
  // skipped, and a 20 by 20 shape small enough for a check box.
  const std::vector<DetectedRegion> regions = {
      {R(10, 20, 110, 44), "Save", 0.9, true},
      {geom::Rect{{5, 5}, {5, 30}}, "flat", 0.9, true},
      {R(200, 200, 220, 220), "", 0.4, false},
  };
  const RegionElements got = ElementsFromRegions(regions, c);
  EXPECT_EQ(got.skipped, 1);
  // Stops the test on a wrong count, since the indexing below relies on two elements.
  ASSERT_EQ(got.elements.size(), 2u);
  const auto& save = *got.elements[0];
  EXPECT_EQ(save.ID(), "vision-10-20-110-44");
  EXPECT_EQ(save.Source(), "vision");
  EXPECT_EQ(save.Role(), "AXButton");
  EXPECT_TRUE(save.IsClickable());
  EXPECT_EQ(save.Title(), "Save");
  EXPECT_EQ(save.SearchText(), "Save");
  const auto& box = *got.elements[1];
  EXPECT_EQ(box.ID(), "vision-200-200-220-220");
  EXPECT_EQ(box.Role(), "AXCheckBox");
  // With an empty label neither the title nor the search text option is added.
  EXPECT_EQ(box.Title(), "");
  EXPECT_EQ(box.SearchText(), "");
}

}  // namespace
}  // namespace mivo::vision
