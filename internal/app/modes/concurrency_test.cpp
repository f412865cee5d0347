// Activation, keys, exits, cursor hiding and reloads from several threads at
// once, with the indicator polling task and on-exit tasks running beside
// them. Meant for the ThreadSanitizer build; in every build it checks that
// the mode events stay a well-formed sequence and that the handler ends idle
// with the keyboard released.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/app/modes/handler_testing.hpp"

namespace mivo::modes {
namespace {

using namespace std::chrono_literals;
using testing::HandlerTest;
using testing::ModeId;

class ConcurrencyTest : public HandlerTest {
 protected:
  void SetUp() override {
    config->sticky_modifiers.enabled = true;  // polling runs in every mode
    config->mode_indicator.grid.enabled = true;
    listener = bus->SubscribeTo(1 << 16);
  }
};

TEST_F(ConcurrencyTest, ActivationKeysAndExitFromSeveralThreads) {
  constexpr int kRounds = 150;
  // On-exit steps come back through the public operations, as the
  // controller's would.
  std::atomic<bool> done{false};
  on_sequence = [&](const std::vector<std::string>& steps) {
    if (!done.load() && !steps.empty() && steps[0] == "hints") handler->ActivateMode(Act(ModeId::kHints));
  };
  Build();
  auto reloaded = std::make_shared<config::Config>(*config);
  reloaded->mode_indicator.hints.enabled = true;

  std::thread ticker([&] {
    while (!done.load() || S().tasks.Running() > 0) {
      clock->Advance(16ms);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      modecmd::Activation grid = Act(ModeId::kGrid);
      grid.action = (i % 3 == 0) ? "left_click, right_click" : "move_mouse";
      grid.repeat = i % 5 == 0;
      grid.on_exit = std::vector<std::string>{"hints"};
      handler->ActivateMode(i % 2 == 0 ? grid : Act(ModeId::kHints));
      if (i % 7 == 0) handler->ActivateEnabledMode(Act(ModeId::kScroll));
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      handler->HandleKeyPress("s:" + std::to_string(i) + ",5");
      handler->HandleKeyPress("c:" + std::to_string(i) + ",9");
      handler->HandleKeyPress("__keyup_j");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (i % 4 == 0) handler->ExitMode();
      handler->ToggleCursorFollowSelection();
      handler->CurrentSelectionPoint();
      if (i % 10 == 0) handler->UpdateConfig(i % 20 == 0 ? reloaded : config);
      handler->CurrModeString();
    }
  });
  threads.emplace_back([&] {
    const ctx::Context bg;
    for (int i = 0; i < kRounds; ++i) {
      if (i % 2 == 0) {
        handler->HideSystemCursor();
      } else {
        handler->ShowSystemCursor();
      }
      handler->RefreshActiveModeForThemeChange();
      handler->RefreshActiveModeForScreenChange(bg);
      S().modifier_state->Current();
    }
  });
  for (auto& t : threads) t.join();
  // On-exit steps may still be activating; once they stop, leaving the mode
  // and showing the cursor ends the polling task too.
  done = true;
  while (S().tasks.Running() > 0) {
    handler->ExitMode();
    handler->ShowSystemCursor();
    std::this_thread::yield();
  }
  ticker.join();

  // The mode events form one well-formed sequence: an exit names the mode
  // entered last, an entry comes only after the previous mode was left.
  std::string current = "idle";
  std::size_t mode_events = 0;
  for (;;) {
    auto got = listener.Events().TryRecv();
    if (!got.value.has_value()) break;
    const event::Event& e = *got.value;
    ASSERT_EQ(e.dropped, 0u);
    if (e.name == event::kModeEnter) {
      ASSERT_EQ(current, "idle") << "entered " << e.mode << " without leaving " << current;
      current = e.mode;
      ++mode_events;
    } else if (e.name == event::kModeExit) {
      ASSERT_EQ(e.mode, current);
      current = "idle";
      ++mode_events;
    }
  }
  EXPECT_EQ(current, "idle");
  EXPECT_GT(mode_events, 0u);
  EXPECT_EQ(app_state->CurrentMode(), ModeId::kIdle);
  EXPECT_FALSE(fakes.event_tap->IsEnabled());
  std::scoped_lock lock(S().mu);
  EXPECT_FALSE(S().polling.Running());
  EXPECT_EQ(S().published_mode, "idle");
}

}  // namespace
}  // namespace mivo::modes
