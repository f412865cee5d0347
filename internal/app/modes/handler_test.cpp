/*
 * Tests of building the handler, of reloads, capability lookups, the screen scale and timers, plus
 * the name tables. Each handler test first adjusts the fixture's fakes or flags and then calls
 * Build, because the constructor reads the dependencies once. Results are read from the shared
 * state under its lock, from the captured log and from the recorded events. Time is driven by a
 * fake clock, so the timer test does not depend on real delays.
 */
#include <chrono>
#include <string>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"
#include "internal/app/modes/names.hpp"

namespace mivo::modes {
namespace {

using namespace std::chrono_literals;
using testing::HandlerTest;
using testing::ModeId;
using EventLines = std::vector<std::string>;

class HandlerBuildTest : public HandlerTest {};

TEST_F(HandlerBuildTest, InitialStateOfAFreshHandler) {
  Build();
  std::scoped_lock lock(S().mu);
  EXPECT_EQ(S().screen_bounds, (geom::Rect{{0, 0}, {1440, 900}}));
  EXPECT_EQ(S().cycle_hint_index, -1);
  EXPECT_EQ(S().published_mode, "idle");
  EXPECT_EQ(S().mode_session, 0u);
  EXPECT_EQ(S().logger->Name(), "modes");
  // An empty result shows that the fixture supplies all three indicator services, so no inert one
  // was put in place.
  EXPECT_TRUE(log->Find("No service for indicator; it will not be drawn").empty());
}

TEST_F(HandlerBuildTest, InitialScreenBoundsFailures) {
  fakes.system->FailOn("ScreenBounds", derrors::New(derrors::kNotSupported, "headless"));
  Build();
  EXPECT_TRUE(log->Find("Failed to get initial screen bounds").empty());
  EXPECT_TRUE(S().screen_bounds.Empty());
  // The first handler is destroyed before the second is built, which also waits for its tasks. As
  // the unsupported query logged nothing, the single warning below comes from the second build.
  handler.reset();
  fakes.system->FailOn("ScreenBounds", derrors::New(derrors::kAccessibilityFailed, "no display"));
  Build();
  EXPECT_EQ(log->Find("Failed to get initial screen bounds").size(), 1u);
}

TEST_F(HandlerBuildTest, WithoutASystemPortBoundsAreEmptyAndEveryScaleIsOne) {
  with_system = false;
  Build();
  std::scoped_lock lock(S().mu);
  EXPECT_TRUE(S().screen_bounds.Empty());
  EXPECT_EQ(S().screenScale({{0, 0}, {100, 100}}), 1.0);
  EXPECT_FALSE(handler->CursorVisibilitySupported());
}

TEST_F(HandlerBuildTest, ScreenScale) {
  fakes.system->scale = 2;
  Build();
  struct Case {
    std::string what;
    geom::Rect rect;
    std::optional<derrors::Error> failure;
    double want;
    std::size_t port_calls;
    std::size_t warnings;
  };
  // The last three columns are the wanted scale, the number of calls that reach the port and the
  // number of warnings. The two rectangles without area expect 0 calls, which shows that 1.0 is
  // chosen before the port is asked.
  const std::vector<Case> cases = {
      {"the port's scale", {{0, 0}, {10, 10}}, std::nullopt, 2.0, 1, 0},
      {"empty: no call", {{5, 5}, {5, 10}}, std::nullopt, 1.0, 0, 0},
      {"inverted: no call", {{10, 10}, {0, 0}}, std::nullopt, 1.0, 0, 0},
      {"not supported: silent", {{0, 0}, {10, 10}}, derrors::New(derrors::kNotSupported, "x"), 1.0, 1, 0},
      {"other failure: warned", {{0, 0}, {10, 10}}, derrors::New(derrors::kInternal, "x"), 1.0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes.recorder->Clear();
    log->Clear();
    // A failure set by one case would carry over into the next, so it is lifted before each one,
    // just as the recorded calls and the log are cleared.
    fakes.system->Heal("ScreenScale");
    if (c.failure) fakes.system->FailOn("ScreenScale", *c.failure);
    std::scoped_lock lock(S().mu);
    EXPECT_EQ(S().screenScale(c.rect), c.want);
    EXPECT_EQ(fakes.system->Count("ScreenScale"), c.port_calls);
    EXPECT_EQ(log->Find("Failed to get screen scale").size(), c.warnings);
  }
}

TEST_F(HandlerBuildTest, CapabilityLookups) {
  Build();
  {
    // The inner block releases the lock before UpdateConfig and ActivateMode, which take it
    // themselves.
    std::scoped_lock lock(S().mu);
    EXPECT_EQ(S().activeModeExtension<InputEditor>(), nullptr);
    EXPECT_EQ(S().activeModeEffect<InputEditor>("input editing"), nullptr);
  }
  auto declined = log->Find("Mode declined action");
  // Two lookups were made but one record is expected: activeModeEffect logs the missing capability
  // and activeModeExtension does not.
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0].FieldText("mode"), "idle");
  EXPECT_EQ(declined[0].FieldText("extension"), "input editing");

  config->modes["writing"] = {};
  handler->UpdateConfig(config);
  modecmd::Activation custom = Act(ModeId::kMode);
  custom.name = "writing";
  handler->ActivateMode(custom);
  // Clears what the reload and the activation logged, so that the check for an empty log speaks of
  // the two lookups alone.
  log->Clear();
  std::scoped_lock lock(S().mu);
  EXPECT_NE(S().activeModeExtension<HotkeyOverrideReporter>(), nullptr);
  EXPECT_EQ(S().activeModeExtension<SelectionTracker>(), nullptr);
  EXPECT_TRUE(log->Entries().empty());  // silent lookups
  EXPECT_EQ(S().activeModeEffect<ThemeRefresher>("theme change refresh"), nullptr);
  declined = log->Find("Mode declined action");
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0].FieldText("mode"), "mode");  // not the declared name
  // This call is possible while the test holds the lock, because CurrModeString does not take it.
  EXPECT_EQ(handler->CurrModeString(), "mode");
}

TEST_F(HandlerBuildTest, ReloadKeepsOrLeavesTheUserMode) {
  config->modes["writing"] = {};
  Build();
  modecmd::Activation custom = Act(ModeId::kMode);
  custom.name = "writing";
  handler->ActivateMode(custom);
  // Discards the events of the activation, so the checks below see just what the reloads cause.
  Events();

  // A different configuration object that still declares "writing": the mode stays and no event is
  // sent, so the name decides and not the object.
  auto kept = std::make_shared<config::Config>(*config);
  handler->UpdateConfig(kept);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kMode);
  EXPECT_TRUE(Events().empty());

  auto dropped = std::make_shared<config::Config>(*config);
  dropped->modes.clear();
  handler->UpdateConfig(dropped);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_EQ(Events(), (EventLines{"mode_exit writing canceled"}));
  const auto exited = log->Find("Custom mode exited: the reloaded configuration no longer declares it");
  ASSERT_EQ(exited.size(), 1u);
  EXPECT_EQ(exited[0].FieldText("mode"), "writing");
  EXPECT_FALSE(fakes.event_tap->IsEnabled());
}

TEST_F(HandlerBuildTest, ReloadReachesTheGridComponent) {
  Build();
  // The manager is set by hand with the keys "abc", so the reload has something to change. The
  // configured "xyz" comes back in upper case.
  S().grid->manager = grid::NewManager(nullptr, components::kSubgridDimensions, "abc", nullptr, nullptr, nullptr);
  auto changed = std::make_shared<config::Config>(*config);
  changed->grid.sublayer_keys = "xyz";
  handler->UpdateConfig(changed);
  EXPECT_EQ(S().grid->manager->SubKeys(), "XYZ");
}

TEST_F(HandlerBuildTest, TimersFireOnTheClockUnlessStopped) {
  Build();
  std::atomic<int> fired{0};
  TimerPtr kept = S().startTimer(50ms, [&] { ++fired; });
  // The two timers add different amounts, so the total tells which of them ran: 1 is the kept one
  // alone, 10 the stopped one alone, 11 both.
  TimerPtr stopped = S().startTimer(50ms, [&] { fired += 10; });
  // Waits until both tasks are asleep on the fake clock, so that the stop hits a sleeping timer
  // and the advances below reach the other.
  ASSERT_TRUE(clock->BlockUntilSleepers(2));
  stopped->Stop();
  clock->Advance(49ms);
  EXPECT_EQ(fired.load(), 0);
  clock->Advance(1ms);
  // The function runs on a task, so the count is certain only after the tasks have ended.
  S().tasks.Wait();
  EXPECT_EQ(fired.load(), 1);
}

TEST(NamesTest, Tables) {
  EXPECT_EQ(ModifierBit("alt"), action::kAlt);
  // The tables accept exact spellings: "option" is no alias of "alt", and the counted clicks know
  // "rightclick" but not "left_click" with an underscore.
  EXPECT_EQ(ModifierBit("option"), std::nullopt);
  EXPECT_EQ(ClickPlugAction("middle-click"), "middle_click");
  EXPECT_EQ(ClickPlugAction("scroll-up"), std::nullopt);
  EXPECT_EQ(CountedClickAction("rightclick"), "right_click");
  EXPECT_EQ(CountedClickAction("left_click"), std::nullopt);
}

}  // namespace
}  // namespace mivo::modes
