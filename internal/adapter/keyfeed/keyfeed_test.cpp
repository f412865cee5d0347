/*
 * Checks the key feed end to end on a simulated desktop: a key goes in through the adapter, and
 * the desktop's event log shows what was posted and what became of it. The first fixture covers
 * event order, layouts, refusals and failures; the second adds a global hotkey manager to see
 * which fed chords fire a binding. Feeding and delivery are separate steps, so the stage has to be
 * settled before the log is read. Reading the log also empties it, which lets one test check
 * several feeds in turn.
 */
#include "internal/adapter/keyfeed/keyfeed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/adapter/eventtap/darwin/eventtap_native.hpp"
#include "internal/adapter/hotkeys/darwin/manager.hpp"
#include "internal/adapter/keyfeed/keyfeed_native.hpp"
#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::keyfeed {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using macshim::desktop::EventType;

using macshim::shimtest::kKeyboardDesktop;

// Fixture for feeds without hotkeys. Each test gets its own stage, an adapter with no logger and
// the U.S. reference layout.
class KeyFeedTest : public ::testing::Test {
 protected:
  // The layout maps live outside the fixture, so they are reset at both ends of a test; otherwise
  // the switch to German in one test could carry over into another.
  KeyFeedTest() : stage_(kKeyboardDesktop) {
    MivoResetKeyboardLayoutMapsForTesting();
    platform::darwin::SetReferenceKeyboardLayout("U.S.");
  }
  ~KeyFeedTest() override {
    stage_.Settle();
    MivoResetKeyboardLayoutMapsForTesting();
  }

  // Settles after feeding, so that the log is complete by the time Posted reads it.
  derrors::Status Feed(const std::string& key, const ctx::Context& c = ctx::Context()) {
    auto status = feed_.Feed(c, key);
    stage_.Settle();
    return status;
  }
  // The posted key events: "flags 56 shift", "down 0 shift", "up 0 shift",
  // "flags 56", each marked as the system's own (or said otherwise) and
  // delivered to the application (or said otherwise).
  std::vector<std::string> Posted() {
    std::vector<std::string> out;
    for (const auto& entry : stage_.desktop().Log("event")) {
      const auto& e = *entry.event;
      std::string line = e.type == EventType::kKeyDown ? "down" : e.type == EventType::kKeyUp ? "up" : "flags";
      line += " " + std::to_string(e.keycode);
      // The words follow this fixed list, not the order of pressing: Cmd with Shift reads "shift
      // cmd" whichever went down first.
      for (auto [flag, word] : {std::pair{kMivoFlagCtrl, "ctrl"}, std::pair{kMivoFlagAlt, "alt"},
                                std::pair{kMivoFlagShift, "shift"}, std::pair{kMivoFlagCmd, "cmd"}}) {
        if (e.flags & flag) line += std::string(" ") + word;
      }
      // Only the ordinary marker leaves the line bare. The marker that keeps a hotkey from firing
      // also shows up here, as "unmarked:" and its number.
      if (e.user_data != kMivoOwnEventMarker) line += " unmarked:" + std::to_string(e.user_data);
      if (entry.Text("fate") != "delivered") line += " " + entry.Text("fate");
      out.push_back(line);
    }
    // Clearing makes the next call return only the events logged since this one.
    stage_.desktop().ClearLog();
    return out;
  }

  macshim::shimtest::Stage stage_;
  Adapter feed_{nullptr};
};

// A flags line lists what is held after the change, so a press names its own modifier and a
// release no longer does: "flags 56 shift" is Shift going down, "flags 56" is Shift coming up.
TEST_F(KeyFeedTest, PostsModifiersAroundTheKeyAllMarked) {
  ASSERT_TRUE(Feed("A"));
  EXPECT_THAT(Posted(), ElementsAre("flags 56 shift", "down 0 shift", "up 0 shift", "flags 56"));
  // Case decides only for a bare letter: "A" adds Shift, "a" does not, while the K in
  // "Cmd+Shift+K" adds nothing beyond the modifiers written.
  ASSERT_TRUE(Feed("a"));
  EXPECT_THAT(Posted(), ElementsAre("down 0", "up 0"));
  ASSERT_TRUE(Feed("Shift+a"));
  EXPECT_THAT(Posted(), ElementsAre("flags 56 shift", "down 0 shift", "up 0 shift", "flags 56"));
  ASSERT_TRUE(Feed(" Return "));
  EXPECT_THAT(Posted(), ElementsAre("down 36", "up 36"));
  ASSERT_TRUE(Feed("Cmd+Shift+K"));
  EXPECT_THAT(Posted(), ElementsAre("flags 56 shift", "flags 55 shift cmd", "down 40 shift cmd", "up 40 shift cmd",
                                    "flags 55 shift", "flags 56"));
  // Pressed Ctrl, Alt, Shift, Cmd and released the other way round,
  // whatever the order written.
  ASSERT_TRUE(Feed("Cmd+Shift+Alt+Ctrl+Left"));
  EXPECT_THAT(Posted(), ElementsAre("flags 59 ctrl", "flags 58 ctrl alt", "flags 56 ctrl alt shift",
                                    "flags 55 ctrl alt shift cmd", "down 123 ctrl alt shift cmd",
                                    "up 123 ctrl alt shift cmd", "flags 55 ctrl alt shift", "flags 56 ctrl alt",
                                    "flags 58 ctrl", "flags 59"));
}

// Each case gives one key and the events expected under both layouts. "+" needs Shift on key 24 in
// the US layout but is plain key 30 in the German one, and ";" is the reverse. "Ctrl+?" shows the
// Shift a character needs joining the modifiers already written, in the usual press order.
TEST_F(KeyFeedTest, PunctuationTypesWithTheKeysOfTheLayout) {
  struct Case {
    const char* key;
    std::vector<std::string> us, german;
  } cases[] = {
      {"!", {"flags 56 shift", "down 18 shift", "up 18 shift", "flags 56"},
       {"flags 56 shift", "down 18 shift", "up 18 shift", "flags 56"}},
      {"?", {"flags 56 shift", "down 44 shift", "up 44 shift", "flags 56"},
       {"flags 56 shift", "down 27 shift", "up 27 shift", "flags 56"}},
      {":", {"flags 56 shift", "down 41 shift", "up 41 shift", "flags 56"},
       {"flags 56 shift", "down 47 shift", "up 47 shift", "flags 56"}},
      {"+", {"flags 56 shift", "down 24 shift", "up 24 shift", "flags 56"}, {"down 30", "up 30"}},
      {";", {"down 41", "up 41"}, {"flags 56 shift", "down 43 shift", "up 43 shift", "flags 56"}},
      {"Ctrl+?", {"flags 59 ctrl", "flags 56 ctrl shift", "down 44 ctrl shift", "up 44 ctrl shift",
                  "flags 56 ctrl", "flags 59"},
       {"flags 59 ctrl", "flags 56 ctrl shift", "down 27 ctrl shift", "up 27 ctrl shift", "flags 56 ctrl",
        "flags 59"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Feed(c.key)) << c.key;
    EXPECT_EQ(Posted(), c.us) << "US " << c.key;
  }
  // The adapter stays the same across the switch, so each feed has to look up the reference layout
  // in force at that moment.
  ASSERT_TRUE(platform::darwin::SetReferenceKeyboardLayout("German"));
  for (const Case& c : cases) {
    ASSERT_TRUE(Feed(c.key)) << c.key;
    EXPECT_EQ(Posted(), c.german) << "German " << c.key;
  }
  // The German layout types "@" only with Option, which this feed does not
  // look for.
  auto status = Feed("@");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "unsupported key \"@\"");
}

// The refusals come about differently: "Foo" names no key and is longer than one character, "é" is
// one character without a key in this layout, and "Cmd++" fails because only a "+" standing alone
// is spared the split. Blank input has its own message.
TEST_F(KeyFeedTest, RefusesWhatItCannotType) {
  struct Case {
    const char* key;
    const char* message;
  } cases[] = {
      {"Cmd+", "unsupported key \"Cmd+\""},
      {"Foo", "unsupported key \"Foo\""},
      {"é", "unsupported key \"é\""},
      {"Cmd++", "unsupported key \"Cmd++\""},
      {"", "key is required"},
      {" \t ", "key is required"},
  };
  for (const Case& c : cases) {
    auto status = Feed(c.key);
    ASSERT_FALSE(status) << c.key;
    EXPECT_EQ(status.error().Code(), derrors::kInvalidInput) << c.key;
    EXPECT_EQ(status.error().Message(), c.message) << c.key;
  }
  // One check covers all the cases, since nothing cleared the log between them.
  EXPECT_THAT(Posted(), IsEmpty());
}

TEST_F(KeyFeedTest, AnEndedContextPostsNothing) {
  auto [c, cancel] = ctx::WithCancel(ctx::Context());
  cancel();
  auto status = Feed("a", c);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Code(), derrors::kContextCanceled);
  EXPECT_EQ(status.error().Message(), "operation canceled");
  // The cause stays in the chain, so a caller can recognise cancellation without comparing message
  // text.
  EXPECT_TRUE(derrors::Is(status.error().Cause(), derrors::ErrCanceled()));
  EXPECT_THAT(Posted(), IsEmpty());
}

TEST_F(KeyFeedTest, EventsThatCannotBeMadeAreAnAccessibilityFailure) {
  // Without an event source the feed stops before making its first event.
  stage_.desktop().Write([](auto& s) { s.fail_event_sources = true; });
  auto status = Feed("Cmd+K");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Code(), derrors::kAccessibilityFailed);
  EXPECT_EQ(status.error().Message(), "failed to post key event: check accessibility permissions");
  stage_.desktop().Write([](auto& s) {
    s.fail_event_sources = false;
    // Now the source is made but the first event is not. No modifier was recorded as pressed, so
    // nothing is released either and the log stays empty.
    s.fail_next_events = 1;  // the Cmd press
  });
  EXPECT_FALSE(Feed("Cmd+K"));
  EXPECT_THAT(Posted(), IsEmpty());
}

TEST_F(KeyFeedTest, TheModeTapLetsFedKeysThroughWithoutAString) {
  // Static, so that the lambda below can reach it without a capture; a capturing lambda would not
  // convert to a plain callback pointer.
  static macshim::shimtest::Lines* sink = nullptr;
  macshim::shimtest::Lines strings;
  sink = &strings;
  MivoEventTap* mode = MivoCreateEventTap([](const char* key, void*) { sink->Add(key); }, nullptr);
  ASSERT_NE(mode, nullptr);
  MivoSetEventTapStickyModifierToggle(mode, 1);
  stage_.Settle();
  ASSERT_TRUE(Feed("Cmd+Shift+K"));
  ASSERT_TRUE(Feed("x"));
  EXPECT_THAT(strings.Take(), IsEmpty());
  // No line carries a fate word, so both feeds, the chord and the bare key, reached the
  // application. They appear together because the log was not read between them.
  EXPECT_THAT(Posted(), ElementsAre("flags 56 shift", "flags 55 shift cmd", "down 40 shift cmd", "up 40 shift cmd",
                                    "flags 55 shift", "flags 56", "down 7", "up 7"));
  MivoDestroyEventTap(mode);
}

// Adds a live hotkey manager, installed globally so that events passing through the stage can fire
// its bindings.
class KeyFeedHotkeyTest : public KeyFeedTest {
 protected:
  KeyFeedHotkeyTest() { hotkeys::darwin::SetGlobalManager(manager_); }
  ~KeyFeedHotkeyTest() override {
    // The global pointer goes first, then the registrations. The final wait lets running callbacks
    // finish while calls_, which they write to, still exists.
    hotkeys::darwin::SetGlobalManager(nullptr);
    manager_->UnregisterAll();
    platform::darwin::WaitForDeliveries();
  }
  // A binding's task may feed keys, which pass the taps on the main thread
  // and may start tasks of their own: each round settles one such hand-off.
  std::vector<std::string> Calls() {
    // Three rounds cover the longest chain here: the pressed hotkey runs its binding, and the
    // chord that binding feeds runs a second one.
    for (int round = 0; round < 3; ++round) {
      stage_.Settle();
      platform::darwin::WaitForDeliveries();
    }
    return calls_.Take();
  }

  std::shared_ptr<hotkeys::darwin::Manager> manager_ = std::make_shared<hotkeys::darwin::Manager>(nullptr);
  macshim::shimtest::Lines calls_;
};

TEST_F(KeyFeedHotkeyTest, AFedChordFiresTheHotkeyItEquals) {
  ASSERT_TRUE(manager_->Register("Cmd+Shift+K", [this] { calls_.Add("k"); }));
  ASSERT_TRUE(Feed("Cmd+Shift+K"));
  EXPECT_THAT(Calls(), ElementsAre("k"));
  // Only the key down and up are swallowed by the hotkey; the modifier events around them still
  // reach the application.
  EXPECT_THAT(Posted(), ElementsAre("flags 56 shift", "flags 55 shift cmd", "down 40 shift cmd swallowed",
                                    "up 40 shift cmd swallowed", "flags 55 shift", "flags 56"));
}

TEST_F(KeyFeedHotkeyTest, ABindingThatFeedsItsOwnChordDoesNotRunItselfAgain) {
  // The binding types its own chord and another hotkey's, as steps of a run
  // whose context names the hotkey it serves.
  std::atomic<int> runs{0};
  ASSERT_TRUE(manager_->Register("Cmd+Shift+K", [&] {
    if (++runs > 3) return;  // what an unguarded binding would do without end
    // The source is in lower case and the fed key is not. They match all the same, because parsed
    // chords are compared, not text.
    const ctx::Context run = ports::WithHotkeySource(ctx::Context(), "cmd+shift+k");
    // Calls the adapter directly, since the fixture's Feed would also settle the stage from inside
    // the binding.
    EXPECT_TRUE(feed_.Feed(run, "Cmd+Shift+K"));
    EXPECT_TRUE(feed_.Feed(run, "Cmd+J"));
  }));
  ASSERT_TRUE(manager_->Register("Cmd+J", [this] { calls_.Add("j"); }));
  ASSERT_TRUE(stage_.desktop().PressChord("Cmd+Shift+K"));
  EXPECT_THAT(Calls(), ElementsAre("j"));
  EXPECT_EQ(runs, 1);
  // The fed copy reached the application; the other hotkey's chord fired it.
  std::vector<std::string> downs;
  for (const std::string& e : Posted()) {
    if (e.starts_with("down")) downs.push_back(e);
  }
  // In order: the simulated real press, which carries no marker and fires the binding; its fed
  // copy, which passes through to the application; and Cmd+J, which has the ordinary marker and is
  // taken by its own hotkey.
  EXPECT_THAT(downs, ElementsAre("down 40 shift cmd unmarked:0 swallowed", "down 40 shift cmd unmarked:" +
                                                                               std::to_string(kMivoOwnEventMarkerNoHotkey),
                                 "down 38 cmd swallowed"));
}

}  // namespace
}  // namespace mivo::keyfeed
