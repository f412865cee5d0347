#include <gtest/gtest.h>

#include <limits>

#include "internal/app/services/hints.hpp"
#include "internal/ports/portstest/portstest.hpp"

namespace mivo::services {
namespace {

const ctx::Context kBg;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(TargetElements, CornersOfAnySignAndSizeAreClippedBeforeTheyBecomeRectangles) {
  const geom::Rect desktop = geom::R(-1920, 0, 1440, 900);
  struct Case {
    const char* name;
    modecmd::Target target;
    geom::Rect want;
  };
  const Case cases[] = {
      {"inside", {.x = 10, .y = 20, .width = 80, .height = 24}, geom::R(10, 20, 90, 44)},
      {"negative size flips the corners", {.x = 100, .y = 100, .width = -50, .height = -20},
       geom::R(50, 80, 100, 100)},
      {"on the left display", {.x = -1900, .y = 10, .width = 100, .height = 10},
       geom::R(-1900, 10, -1800, 20)},
      {"partly off the desktop", {.x = 1400, .y = 880, .width = 100, .height = 100},
       geom::R(1400, 880, 1440, 900)},
      {"beyond 32 bits", {.x = -(std::int64_t{1} << 40), .y = 0, .width = std::int64_t{1} << 41, .height = 5},
       geom::R(-1920, 0, 1440, 5)},
      {"at the 64-bit edges", {.x = kMin, .y = 0, .width = kMax, .height = kMax},
       geom::R(-1920, 0, -1, 900)},
      {"overflowing end", {.x = kMax - 5, .y = 10, .width = kMax, .height = 10}, {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto elements = TargetElements(std::span(&tc.target, 1), desktop);
    if (tc.want.Empty()) {
      ASSERT_FALSE(elements);
      EXPECT_EQ(elements.error().Code(), derrors::kInvalidInput);
      continue;
    }
    ASSERT_TRUE(elements);
    EXPECT_EQ((*elements)[0]->Bounds(), tc.want);
  }
}

TEST(TargetElements, IdsFollowTheListAndTextsAreKept) {
  const modecmd::Target targets[] = {
      {.x = 500, .y = 500, .width = 10, .height = 10, .role = "AXButton", .title = "Save",
       .description = "saves", .value = "v"},
      {.x = 0, .y = 0, .width = 10, .height = 10},
  };
  auto elements = TargetElements(targets, geom::R(0, 0, 1440, 900));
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

TEST(TargetElements, ATargetOutsideEveryScreenFailsTheWholeList) {
  const modecmd::Target targets[] = {{.x = 0, .y = 0, .width = 10, .height = 10},
                                     {.x = 5000, .y = 0, .width = 10, .height = 10}};
  auto elements = TargetElements(targets, geom::R(0, 0, 1440, 900));
  ASSERT_FALSE(elements);
  EXPECT_EQ(elements.error().Text(),
            "[INVALID_INPUT] --targets entry 1 at (5000, 0) size 10x10 lies outside every screen");
}

TEST(HintServiceTargets, LabelsTargetsClippedToTheUnionOfTheScreens) {
  portstest::Fakes fakes;
  fakes.system->screens = {{"Left", geom::R(-1920, 0, 0, 1080)}, {"Main", geom::R(0, 0, 1440, 900)}};
  auto generator = hint::NewAlphabetGenerator("asdf", hint::LabelDirection::kNormal).value();
  auto service = NewHintService(fakes.accessibility, fakes.overlay, fakes.system,
                                std::move(generator), nullptr, {}, nullptr);
  const modecmd::Target targets[] = {{.x = -100, .y = 1000, .width = kMax, .height = 500},
                                     {.x = 10, .y = 10, .width = 20, .height = 20}};
  auto hints = service->LabelTargets(kBg, targets, "", "");
  ASSERT_TRUE(hints);
  ASSERT_EQ(hints->size(), 2u);
  geom::Rect first;
  for (const auto& h : *hints) {
    if (h->Element()->ID() == "target-0") first = h->Bounds();
  }
  EXPECT_EQ(first, geom::R(-100, 1000, 1440, 1080));

  fakes.system->screens.clear();  // the active screen then, here empty: nothing fits
  EXPECT_FALSE(service->LabelTargets(kBg, targets, "", ""));
}

}  // namespace
}  // namespace mivo::services
