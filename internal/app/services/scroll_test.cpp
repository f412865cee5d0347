/*
 * Checks the scroll service against fake ports that record their calls as text. The Fixture gives
 * each size a different number, so a wrong amount or a missed override shows up in the delta. The
 * tests cover the arithmetic, the order of port calls, the mapping of mouse errors and what a
 * configuration reload replaces.
 */
#include "internal/app/services/scroll.hpp"

#include <gtest/gtest.h>

#include "internal/ports/portstest/portstest.hpp"

namespace mivo::services {
namespace {

const ctx::Context kBg;

struct Fixture {
  portstest::Fakes fakes;
  std::unique_ptr<ScrollService> service;

  Fixture() {
    config::ScrollConfig settings;
    settings.scroll_step = 50;
    settings.scroll_step_half = 300;
    settings.scroll_step_full = 2000;
    config::AppConfig browser;
    // The blanks and capitals differ from the focused id "com.example.browser" used below, so the
    // override is found only if the lookup ignores both.
    browser.bundle_id = " Com.Example.Browser ";
    // With only the full step overridden, the table can check the override (9000) and the
    // fall-back to the section's half step (300) for the same application.
    browser.scroll_step_full = 9000;
    settings.app_configs = {browser};
    service = NewScrollService(fakes.accessibility, fakes.mouse, fakes.system, nullptr, settings);
  }
};

TEST(ScrollService, DeltasByDirectionAmountStepsAndInversion) {
  using D = ScrollDirection;
  using A = ScrollAmount;
  struct Case {
    const char* name;
    D direction;
    A amount;
    std::int64_t steps;
    bool inverted;
    std::string focused;
    ScrollDelta want;
  };
  // In the row with steps 5, the explicit count wins over the section's 2000 and the application's
  // 9000, giving {-5, 0}. The values 7 and 9 lie outside the enums and reach the default branches
  // of CalculateDelta.
  const Case cases[] = {
      {"page_down", D::kDown, A::kHalfPage, 0, false, "", {0, -300}},
      {"page_down inverted", D::kDown, A::kHalfPage, 0, true, "", {0, 300}},
      {"scroll_up", D::kUp, A::kStep, 0, false, "", {0, 50}},
      {"scroll_left", D::kLeft, A::kStep, 0, false, "", {50, 0}},
      {"scroll_right", D::kRight, A::kStep, 0, false, "", {-50, 0}},
      {"steps override everything", D::kRight, A::kFullPage, 5, false, "com.example.browser", {-5, 0}},
      {"go_bottom takes the application's full step", D::kDown, A::kFullPage, 0, false,
       "com.example.browser", {0, -9000}},
      {"page_down keeps the section's half step", D::kDown, A::kHalfPage, 0, false,
       "com.example.browser", {0, -300}},
      {"go_top elsewhere", D::kUp, A::kFullPage, 0, false, "com.other", {0, 2000}},
      {"unknown amount", D::kUp, static_cast<A>(7), 0, false, "", {0, 0}},
      {"unknown direction", static_cast<D>(9), A::kStep, 0, false, "", {0, 0}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Fixture f;
    f.fakes.accessibility->focused_bundle_id = tc.focused;
    f.service->SetInvertScroll(tc.inverted);
    EXPECT_EQ(f.service->IsScrollInverted(), tc.inverted);
    ASSERT_TRUE(f.service->Scroll(kBg, tc.direction, tc.amount, tc.steps, action::kShift));
    // These are the mouse fake's own lines, so the settling call on the system port is not
    // counted.
    const auto posted = f.fakes.mouse->Lines();
    ASSERT_EQ(posted.size(), 1u);  // a zero delta is posted too
    EXPECT_EQ(posted[0], "mouse.Scroll(" + std::to_string(tc.want.dx) + ", " +
                             std::to_string(tc.want.dy) + ", shift)");
  }
}

TEST(ScrollService, SettlesTheCursorFirstAndAskForTheAppOnlyWhenItMatters) {
  Fixture f;
  ASSERT_TRUE(f.service->Scroll(kBg, ScrollDirection::kDown, ScrollAmount::kStep, 3, {}));
  // The recorder holds the calls of the fakes in order. No bundle-id lookup appears, although the
  // fixture has an override, because steps is 3.
  EXPECT_EQ(f.fakes.recorder->Lines(),
            (std::vector<std::string>{"system.SettleCursor()", "mouse.Scroll(0, -3, none)"}));
  // A failed bundle-id lookup keeps the section's sizes.
  f.fakes.accessibility->FailOn("FocusedAppBundleID", derrors::New(derrors::kAccessibilityFailed, "x"));
  EXPECT_EQ(f.service->CalculateDelta(kBg, ScrollDirection::kUp, ScrollAmount::kFullPage, 0),
            (ScrollDelta{0, 2000}));
}

TEST(ScrollService, MouseFailures) {
  Fixture f;
  f.fakes.mouse->FailOn("Scroll", derrors::New(derrors::kNotSupported, "no wheel"));
  auto unsupported = f.service->Scroll(kBg, ScrollDirection::kUp, ScrollAmount::kStep, 0, {});
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().Text(), "[NOT_SUPPORTED] no wheel");

  // This replaces the failure set above. Any error but NOT_SUPPORTED is wrapped, with the port's
  // own text kept at the end.
  f.fakes.mouse->FailOn("Scroll", derrors::New(derrors::kInternal, "jammed"));
  auto failed = f.service->Scroll(kBg, ScrollDirection::kUp, ScrollAmount::kStep, 0, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "[ACTION_FAILED] failed to perform scroll action: [INTERNAL] jammed");
}

TEST(ScrollService, ReloadReplacesTheInversionAndHealthNamesAccessibility) {
  Fixture f;
  f.service->SetInvertScroll(true);
  // A default configuration has inversion off, so the reload must undo the switch set just before.
  config::ScrollConfig reloaded;
  f.service->UpdateConfig(reloaded);
  EXPECT_FALSE(f.service->IsScrollInverted());
  const HealthReport health = f.service->Health(kBg);
  ASSERT_EQ(health.size(), 1u);
  EXPECT_TRUE(health.contains("accessibility"));
}

}  // namespace
}  // namespace mivo::services
