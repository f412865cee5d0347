/*
 * Exercises the action service against fake ports that record calls and can be told to fail. Each
 * test builds a Fixture, which wires the fakes and a log capture into a new service, then checks
 * where the fake cursor ended, which calls were made and in what order, and the exact error text.
 * The groups cover moves, performed actions with their overlay mark, and queries. Injected
 * failures stay set on a fake until replaced or healed, so the order of steps within a test
 * matters.
 */
#include "internal/app/services/action.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "internal/ports/portstest/portstest.hpp"

namespace mivo::services {
namespace {

const ctx::Context kBg;
const geom::Rect kScreen = geom::R(0, 0, 1440, 900);

// Owns the fakes next to the service that shares them, so a test can change a fake's state after
// construction and the service sees it on its next call.
struct Fixture {
  portstest::Fakes fakes;
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  std::unique_ptr<ActionService> service;

  explicit Fixture(std::shared_ptr<portstest::FakeSystem> system = nullptr) {
    // A replacement system must be in place before the service is built, because the service
    // receives its shared pointer then.
    if (system != nullptr) fakes.system = system;
    // The second screen begins where the first ends at x = 1440 and reaches up to y = -200, so its
    // centre tests bounds that do not start at the origin.
    fakes.system->screens = {{"Built-in Display", kScreen},
                             {"Studio Display", geom::R(1440, -200, 3360, 880)}};
    service = NewActionService(fakes.accessibility, fakes.mouse, fakes.overlay, fakes.system, log);
  }
  // Lists absolute moves only. A move made through the relative mover does not appear, which is
  // how the tests tell the two paths apart.
  std::vector<std::string> Moves() const {
    std::vector<std::string> out;
    for (const auto& call : fakes.recorder->CallsOf("system.MoveCursorToPoint")) {
      out.push_back(call.String());
    }
    return out;
  }
};

TEST(ActionServiceMove, MoveMouseToClampsWithTheRightAndBottomEdgesExclusive) {
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t x, y;
    geom::Point want;
    bool clamped;
  };
  // The cases cover values below and beyond the bounds, an untouched point, a point exactly on the
  // exclusive edges, and the int64 extremes. The point (1440, 900) must become (1439, 899), and
  // -kHuge - 1 is the smallest int64, which must clamp to 0 rather than wrap when narrowed.
  const Case cases[] = {
      {-50, 99999, {0, 899}, true},
      {700, 450, {700, 450}, false},
      {1440, 900, {1439, 899}, true},
      {kHuge, -kHuge - 1, {1439, 0}, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.x << "," << tc.y);
    Fixture f;
    ASSERT_TRUE(f.service->MoveMouseTo(kBg, tc.x, tc.y));
    EXPECT_EQ(f.fakes.system->Cursor(), tc.want);
    // Moved, then waited for the cursor to come to rest.
    const auto calls = f.fakes.recorder->CallsOf("system");
    // Checks just the last two system calls, because the bounds query is made before them.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].op, "MoveCursorToPoint");
    EXPECT_EQ(calls.back().op, "WaitForCursorIdle");
    const auto lines = f.log->Find("Moving mouse cursor");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logger, "service.action");
    EXPECT_EQ(lines[0].FieldText("clamped"), tc.clamped ? "true" : "false");
  }
}

TEST(ActionServiceMove, ScreenBoundsFailureIsAnAccessibilityFailure) {
  Fixture f;
  // The injected error has another code, so the expected text shows both the accessibility wrapper
  // and the kept cause.
  f.fakes.system->FailOn("ScreenBounds", derrors::New(derrors::kInternal, "no screen"));
  auto moved = f.service->MoveMouseTo(kBg, 1, 1);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Text(),
            "[ACCESSIBILITY_FAILED] accessibility get screen bounds failed: [INTERNAL] no screen");
}

TEST(ActionServiceMove, MonitorLookupFoldsCaseAndListsEveryNameOnAMiss) {
  Fixture f;
  ASSERT_TRUE(f.service->MoveMouseToCenterOfMonitor(kBg, "STUDIO display", 10, -5));
  // The centre is 1440 + 1920 / 2 = 2400 by -200 + 1080 / 2 = 340, so the offsets lead to (2410,
  // 335), inside the screen and unclamped.
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(2400 + 10, 340 - 5));
  EXPECT_EQ(f.log->Find("Moving mouse cursor").back().FieldText("monitor"), "Studio Display");

  auto missing = f.service->MoveMouseToCenterOfMonitor(kBg, "Projector", 0, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "[INVALID_INPUT] monitor not found: Projector; available monitors: Built-in "
            "Display, Studio Display");

  // With no screens left, the message must end after the requested name, with no empty list behind
  // it.
  f.fakes.system->screens.clear();
  missing = f.service->MoveMouseToCenterOfMonitor(kBg, "Projector", 0, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "monitor not found: Projector");

  // A failed enumeration must be reported as such and not as an unknown monitor. Message() gives
  // the wrapper's own text without code or cause.
  f.fakes.system->FailOn("Screens", derrors::New(derrors::kInternal, "gone"));
  missing = f.service->MoveMouseToCenterOfMonitor(kBg, "Projector", 0, 0);
  EXPECT_EQ(missing.error().Message(), "accessibility enumerate screens failed");
}

TEST(ActionServiceMove, WindowCentreClampsToTheWindowNotTheScreen) {
  Fixture f;
  // The window is smaller than the screen, so a clamp to the wrong rectangle would show. Offsets
  // of 5000 must stop at (499, 399), not at the screen's (1439, 899).
  f.fakes.system->focused_window = {geom::R(100, 100, 500, 400), true};
  ASSERT_TRUE(f.service->MoveMouseToCenterOfWindow(kBg, 0, 0));
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(300, 250));
  ASSERT_TRUE(f.service->MoveMouseToCenterOfWindow(kBg, 5000, 5000));
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(499, 399));
  // The smallest int64 added to the centre x of 300 must land on the left edge at 100, while y
  // stays at the centre, 250.
  ASSERT_TRUE(f.service->MoveMouseToCenterOfWindow(kBg, std::numeric_limits<std::int64_t>::min(), 0));
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(100, 250));
}

TEST(ActionServiceMove, WindowCentreFailures) {
  Fixture f;
  // The fixture sets no focused window, so the query succeeds with nothing found, which is a
  // different path from the failing queries below.
  auto none = f.service->MoveMouseToCenterOfWindow(kBg, 0, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "[ACCESSIBILITY_FAILED] no focused window found");

  // Not-supported must come through with its own code and no wrapper, unlike the internal error
  // after it.
  f.fakes.system->FailOn("FocusedWindowBounds", derrors::New(derrors::kNotSupported, "no windows here"));
  auto unsupported = f.service->MoveMouseToCenterOfWindow(kBg, 0, 0);
  EXPECT_EQ(unsupported.error().Text(), "[NOT_SUPPORTED] no windows here");

  f.fakes.system->FailOn("FocusedWindowBounds", derrors::New(derrors::kInternal, "stuck"));
  auto failed = f.service->MoveMouseToCenterOfWindow(kBg, 0, 0);
  EXPECT_EQ(failed.error().Message(), "accessibility get focused window bounds failed");
  // Covers all three attempts above: none may move the cursor once the window lookup has failed.
  EXPECT_TRUE(f.Moves().empty());
}

TEST(ActionServiceMove, RelativeMovesUseTheMoverWhenItTakesTheMove) {
  Fixture f;
  f.fakes.system->SetCursor({100, 100});
  ASSERT_TRUE(f.service->MoveMouseRelative(kBg, 10, -20));
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(110, 80));
  // The cursor has moved yet no absolute move was recorded, so the relative mover did the work.
  EXPECT_TRUE(f.Moves().empty());

  // Declined: the clamped absolute move from the cursor.
  f.fakes.system->relative_moves_handled = false;
  // The cursor stands at (110, 80) after the first move, so the sum is (-390, 85) and clamping
  // gives (0, 85).
  ASSERT_TRUE(f.service->MoveMouseRelative(kBg, -500, 5));
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(0, 85));
  EXPECT_EQ(f.Moves(), (std::vector<std::string>{"system.MoveCursorToPoint((0,85), false)"}));

  // Skipping the animation skips the animating mover.
  f.fakes.system->relative_moves_handled = true;
  // The mover would accept this move again, so the recorded absolute call shows that the bypass
  // flag alone ruled it out. The target is (0, 85) plus (1, 1), and the flag is passed on as true.
  ASSERT_TRUE(f.service->MoveMouseRelative(kBg, 1, 1, true));
  EXPECT_EQ(f.Moves().back(), "system.MoveCursorToPoint((1,86), true)");
}

TEST(ActionServiceMove, CentreOfTheActiveScreenWithOffsetsAndUnclampedMoves) {
  Fixture f;
  ASSERT_TRUE(f.service->MoveMouseToCenter(kBg, 20, 30));
  // The centre (720, 450) plus (20, 30).
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(740, 480));
  // Odd sizes of 21 by 41 test the truncating half: -10 + 10 = 0 and -10 + 20 = 10.
  auto el = element::NewElement("e", geom::R(-10, -10, 11, 31), "AXButton").value();
  ASSERT_TRUE(f.service->MoveCursorToElement(kBg, *el));
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(0, 10));
  // The point lies outside both screens and must arrive unchanged, since this move does not clamp.
  ASSERT_TRUE(f.service->MoveCursorToPointAndWait(kBg, {-5, 5000}, true));
  EXPECT_EQ(f.fakes.system->Cursor(), geom::Point(-5, 5000));
  EXPECT_EQ(f.fakes.recorder->Lines().back(), "system.WaitForCursorIdle()");
}

TEST(ActionServicePerform, ClicksAndFlashesTheMarkOnlyForListedActions) {
  Fixture f;
  config::MouseActionConfig settings;
  settings.enabled = true;
  // The unknown name comes first to show that it is skipped and does not stop the search for later
  // entries.
  settings.actions = {"not_an_action", "left_click"};
  f.service->UpdateConfig(settings);
  ASSERT_TRUE(f.service->PerformActionAtPoint(kBg, "left_click", {5, 6}, action::kCmd));
  ASSERT_TRUE(f.service->PerformActionAtPoint(kBg, "right_click", {7, 8}, {}));
  EXPECT_EQ(f.fakes.mouse->Lines(),
            (std::vector<std::string>{"mouse.PerformActionAtPoint(left_click, (5,6), cmd)",
                                      "mouse.PerformActionAtPoint(right_click, (7,8), none)"}));
  // Both clicks reached the mouse port, but right_click is not in the list, so one mark is
  // expected.
  EXPECT_EQ(f.fakes.overlay->Draws(), (std::vector<std::string>{"DrawMouseActionIndicator (5,6)"}));

  settings.enabled = false;
  f.service->UpdateConfig(settings);
  ASSERT_TRUE(f.service->PerformActionAtPoint(kBg, "left_click", {5, 6}, {}));
  // The count stays at the one earlier draw, so disabling the marks stopped the new one while the
  // click still succeeded.
  EXPECT_EQ(f.fakes.overlay->Draws().size(), 1u);
}

TEST(ActionServicePerform, MarkColoursFollowTheThemeWithBuiltInFallbacks) {
  struct Case {
    bool dark;
    config::Color background;
    std::string want_background, want_border;
  };
  // Only the background is configured, so the border keeps its built-in colour for the theme. In
  // the third case just the light colour is set while the theme is dark: the dark built-in must be
  // used, not the configured light colour. The fourth sets the dark colour, which is taken as it
  // stands.
  const Case cases[] = {
      {false, {}, "#300B2377", "#0B2377"},
      {true, {}, "#308FA2F0", "#8FA2F0"},
      {true, {"#111111", ""}, "#308FA2F0", "#8FA2F0"},
      {true, {"", "#222222"}, "#222222", "#8FA2F0"},
  };
  for (const Case& tc : cases) {
    Fixture f;
    f.fakes.system->dark_mode = tc.dark;
    config::MouseActionConfig settings;
    settings.enabled = true;
    settings.ui.background_color = tc.background;
    settings.animation.easing = "linear";
    f.service->UpdateConfig(settings);
    // The action list is left at its default, so this test depends on middle_click being in it;
    // otherwise no style would be recorded.
    ASSERT_TRUE(f.service->PerformActionAtPoint(kBg, "middle_click", {1, 2}, {}));
    const auto styles = f.fakes.overlay->MouseActionStyles();
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_EQ(styles[0].background_color, tc.want_background);
    EXPECT_EQ(styles[0].border_color, tc.want_border);
    EXPECT_EQ(styles[0].size, settings.ui.size);
    EXPECT_EQ(styles[0].easing, "linear");
    EXPECT_FALSE(styles[0].hide_in_screen_share);
  }
}

TEST(ActionServicePerform, Failures) {
  Fixture f;
  auto unknown = f.service->PerformActionAtPoint(kBg, "double_click", {0, 0}, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(),
            "[INVALID_CONFIG] configuration validate action type failed: [INVALID_INPUT] unknown "
            "action type: double_click");
  // A name that does not parse must be rejected before the mouse port is called.
  EXPECT_EQ(f.fakes.mouse->Count("PerformActionAtPoint"), 0u);

  config::MouseActionConfig settings;
  settings.enabled = true;
  // Listing scroll with marks enabled means a success would draw one, so the empty draw list at
  // the end shows that the failure prevented it.
  settings.actions = {"scroll"};
  f.service->UpdateConfig(settings);
  f.fakes.mouse->FailOn("PerformActionAtPoint",
                        derrors::New(derrors::kInvalidInput, "scroll is not a point action"));
  auto refused = f.service->PerformActionAtPoint(kBg, "scroll", {0, 0}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "[ACTION_FAILED] failed to perform scroll at point action: [INVALID_INPUT] scroll is "
            "not a point action");
  EXPECT_TRUE(f.fakes.overlay->Draws().empty());
}

TEST(ActionServiceQuery, DisplaysTreatAnUnknownScaleAsOne) {
  Fixture f;
  f.fakes.system->scale = 2;
  auto displays = f.service->Displays(kBg);
  ASSERT_TRUE(displays);
  EXPECT_EQ(*displays, (std::vector<Display>{{"Built-in Display", kScreen, 2},
                                             {"Studio Display", geom::R(1440, -200, 3360, 880), 2}}));

  // Not-supported is the one scale error that is tolerated, giving 1.0 for both screens; the
  // internal error below must fail the whole query.
  f.fakes.system->FailOn("ScreenScale", derrors::New(derrors::kNotSupported, "no scale"));
  displays = f.service->Displays(kBg);
  ASSERT_TRUE(displays);
  EXPECT_EQ((*displays)[0].scale, 1.0);
  EXPECT_EQ((*displays)[1].scale, 1.0);

  f.fakes.system->FailOn("ScreenScale", derrors::New(derrors::kInternal, "broken"));
  EXPECT_FALSE(f.service->Displays(kBg));
}

TEST(ActionServiceQuery, ActionPositionSettlesAndSyncsWhileObservedOnlySyncs) {
  auto system = std::make_shared<portstest::FakeSyncingSystem>();
  Fixture f(system);
  system->SetCursor({42, 24});
  // Both preparatory steps are made to fail, yet the action position must still be read. The
  // recorded lines fix the order: settle, sync, read.
  system->FailOn("SettleCursor", derrors::New(derrors::kInternal, "busy"));
  system->FailOn("SyncCursorPosition", derrors::New(derrors::kInternal, "stale"));
  auto at = f.service->CursorPositionForAction(kBg);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, geom::Point(42, 24));
  EXPECT_EQ(system->Lines(), (std::vector<std::string>{"system.SettleCursor()", "system.SyncCursorPosition()",
                                                       "system.CursorPosition()"}));
  EXPECT_EQ(f.log->Find("Failed to settle cursor animation").size(), 1u);
  EXPECT_EQ(f.log->Find("Failed to sync cursor position; action target may be stale").size(), 1u);

  // The same sync failure is fatal here and comes back unwrapped. Once it is healed the read
  // succeeds, although SettleCursor is still set to fail, because observing does not settle.
  auto observed = f.service->ObservedCursorPosition(kBg);
  ASSERT_FALSE(observed);
  EXPECT_EQ(observed.error().Message(), "stale");
  system->Heal("SyncCursorPosition");
  EXPECT_EQ(f.service->ObservedCursorPosition(kBg), geom::Point(42, 24));
}

TEST(ActionServiceQuery, ReleaseSettlesFirstAndHealthCoversTwoPorts) {
  Fixture f;
  // Settling fails on purpose: the release must follow it and succeed anyway. The shared recorder
  // shows the order across the two ports.
  f.fakes.system->FailOn("SettleCursor", derrors::New(derrors::kInternal, "busy"));
  ASSERT_TRUE(f.service->ReleaseHeldButtons(kBg));
  EXPECT_EQ(f.fakes.recorder->Lines(),
            (std::vector<std::string>{"system.SettleCursor()", "mouse.ReleaseHeldButtons()"}));

  f.fakes.accessibility->FailOn("Health", derrors::New(derrors::kAccessibilityDenied, "denied"));
  const HealthReport health = f.service->Health(kBg);
  ASSERT_EQ(health.size(), 2u);
  // An unhealthy port carries its error in the report, while a healthy one has an entry without a
  // value.
  EXPECT_EQ(derrors::Message(health.at("accessibility")), "denied");
  EXPECT_FALSE(health.at("overlay").has_value());
  EXPECT_EQ(GridService(f.fakes.overlay).Health(kBg).size(), 1u);

  // A service without ports or logger must still construct. Releasing succeeds as there is no
  // mouse port, but a move needs the system port for the screen bounds and fails.
  ActionService bare(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(bare.ReleaseHeldButtons(kBg));  // nothing to release
  EXPECT_FALSE(bare.MoveMouseTo(kBg, 0, 0));
}

}  // namespace
}  // namespace mivo::services
