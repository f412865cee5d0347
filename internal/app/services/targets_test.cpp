/*
 * Checks how targets supplied with a command become elements and then hints. Three tests call
 * TargetElements directly, for the rectangle arithmetic and its limits, the ids and texts, and the
 * failure of a whole list through one bad entry. The last goes through the hint service with fake
 * ports and checks that targets keep their rectangles even off the screen.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "internal/app/services/hints.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::services {
namespace {

const ctx::Context kBg;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(TargetElements, EachTargetKeepsItsOwnRectangleWhereverItLies) {
  // Equal to kCoordinateLimit in the code under test but written out again, so changing the limit
  // there makes the edge rows fail.
  constexpr std::int64_t kEdge = (std::int64_t{1} << 30) - 1;
  struct Case {
    const char* name;
    modecmd::Target target;
    geom::Rect want;  // empty: refused
  };
  // The range rows sit on both sides of the limit: from -kEdge a width of 2 * kEdge ends exactly
  // at kEdge and is accepted, while kEdge + 1 from 0 is refused. In the row at the 64-bit edges,
  // kMin + kMax is -1 and does not overflow, but the start itself is out of range. In the last row
  // the end of x saturates at kMax.
  const Case cases[] = {
      {"inside", {.x = 10, .y = 20, .width = 80, .height = 24}, geom::R(10, 20, 90, 44)},
      {"negative size flips the corners", {.x = 100, .y = 100, .width = -50, .height = -20},
       geom::R(50, 80, 100, 100)},
      {"on a display left of the main one", {.x = -1900, .y = 10, .width = 100, .height = 10},
       geom::R(-1900, 10, -1800, 20)},
      {"partly off every screen", {.x = 1400, .y = 880, .width = 100, .height = 100},
       geom::R(1400, 880, 1500, 980)},
      {"wholly off every screen", {.x = 5000, .y = -300, .width = 10, .height = 10},
       geom::R(5000, -300, 5010, -290)},
      {"across the whole range", {.x = -kEdge, .y = -kEdge, .width = 2 * kEdge, .height = 2 * kEdge},
       geom::R(-static_cast<int>(kEdge), -static_cast<int>(kEdge), static_cast<int>(kEdge), static_cast<int>(kEdge))},
      {"one past the range", {.x = 0, .y = 0, .width = kEdge + 1, .height = 5}, {}},
      {"beyond 32 bits", {.x = -(std::int64_t{1} << 40), .y = 0, .width = std::int64_t{1} << 41, .height = 5}, {}},
      {"at the 64-bit edges", {.x = kMin, .y = 0, .width = kMax, .height = kMax}, {}},
      {"overflowing end", {.x = kMax - 5, .y = 10, .width = kMax, .height = 10}, {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto elements = TargetElements(std::span(&tc.target, 1));
    // An empty rectangle can mark a refusal because no accepted row expects one. The row ends
    // here, since there is no element to look at.
    if (tc.want.Empty()) {
      ASSERT_FALSE(elements);
      EXPECT_EQ(elements.error().Code(), derrors::kInvalidInput);
      continue;
    }
    ASSERT_TRUE(elements) << elements.error().Text();
    EXPECT_EQ((*elements)[0]->Bounds(), tc.want);
  }
}

TEST(TargetElements, IdsFollowTheListAndTextsAreKept) {
  // The first target lies further right and down than the second, so ids given by position and not
  // by list order would come out swapped. The second leaves out its role and texts and must still
  // be accepted.
  const modecmd::Target targets[] = {
      {.x = 500, .y = 500, .width = 10, .height = 10, .role = "AXButton", .title = "Save",
       .description = "saves", .value = "v"},
      {.x = 0, .y = 0, .width = 10, .height = 10},
  };
  auto elements = TargetElements(targets);
  ASSERT_TRUE(elements);
  ASSERT_EQ(elements->size(), 2u);
  EXPECT_EQ((*elements)[0]->ID(), "target-0");
  EXPECT_EQ((*elements)[1]->ID(), "target-1");
  EXPECT_EQ((*elements)[0]->Role(), "AXButton");
  EXPECT_EQ((*elements)[0]->Title(), "Save");
  EXPECT_EQ((*elements)[0]->Description(), "saves");
  EXPECT_EQ((*elements)[0]->Value(), "v");
  EXPECT_EQ((*elements)[0]->Source(), "targets");
}

TEST(TargetElements, ATargetBeyondTheCoordinateRangeFailsTheWholeList) {
  // The first entry is valid and the second starts at 2147483648, past the limit. The result must
  // be an error and not a list of one. Entries are counted from 0, so the message names entry 1.
  const modecmd::Target targets[] = {{.x = 0, .y = 0, .width = 10, .height = 10},
                                     {.x = std::int64_t{1} << 31, .y = 0, .width = 10, .height = 10}};
  auto elements = TargetElements(targets);
  ASSERT_FALSE(elements);
  EXPECT_EQ(elements.error().Text(),
            "[INVALID_INPUT] --targets entry 1 at (2147483648, 0) size 10x10 lies beyond the screen coordinate range");
}

// The service labels every target as given, without asking for the screens:
// which of them are shown is the mode's screen filter's business.
TEST(HintServiceTargets, LabelsEveryTargetAsGiven) {
  portstest::Fakes fakes;
  fakes.system->screens = {{"Main", geom::R(0, 0, 1440, 900)}};
  auto generator = hint::NewAlphabetGenerator("asdf", hint::LabelDirection::kNormal).value();
  auto service = NewHintService(fakes.accessibility, fakes.overlay, fakes.system,
                                std::move(generator), nullptr, {}, nullptr);
  // Against the 1440 by 900 screen, the first target crosses the right edge (1400 to 1600), the
  // second lies wholly outside and the third inside.
  const modecmd::Target targets[] = {{.x = 1400, .y = 100, .width = 200, .height = 20},
                                     {.x = 5000, .y = 5000, .width = 20, .height = 20},
                                     {.x = 10, .y = 10, .width = 20, .height = 20}};
  auto hints = service->LabelTargets(kBg, targets, "", "");
  ASSERT_TRUE(hints) << hints.error().Text();
  std::map<std::string, geom::Rect> bounds;
  // Keyed by element id, so the comparison does not depend on the order in which the hints come
  // back.
  for (const auto& h : *hints) bounds[h->Element()->ID()] = h->Bounds();
  EXPECT_EQ(bounds, (std::map<std::string, geom::Rect>{{"target-0", geom::R(1400, 100, 1600, 120)},
                                                       {"target-1", geom::R(5000, 5000, 5020, 5020)},
                                                       {"target-2", geom::R(10, 10, 30, 30)}}));
  // The counts are unsigned, so a sum of 0 means that neither call was made.
  EXPECT_EQ(fakes.system->Count("Screens") + fakes.system->Count("ScreenBounds"), 0u);
}

}  // namespace
}  // namespace mivo::services
