#include "internal/adapter/hotkeys/darwin/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "internal/adapter/eventtap/darwin/eventtap_native.hpp"
#include "internal/adapter/hotkeys/darwin/hotkeytap_native.hpp"
#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "internal/syncutil/nothreads_testing.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::hotkeys::darwin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using macshim::desktop::EventType;

constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1440, 900]}],
  "input_sources": [{"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"}],
  "selected_input_source": "com.apple.keylayout.US",
  "frontmost": "com.example.editor",
  "applications": [{"pid": 300, "bundle_id": "com.example.editor", "name": "Editor"}]})";

class HotkeysTest : public ::testing::Test {
 protected:
  HotkeysTest() : stage_(kDesktop) {
    MivoResetKeyboardLayoutMapsForTesting();
    platform::darwin::SetReferenceKeyboardLayout("");
    manager_ = std::make_shared<Manager>(log_);
    SetGlobalManager(manager_);
  }
  ~HotkeysTest() override {
    SetGlobalManager(nullptr);
    manager_.reset();
    platform::darwin::WaitForDeliveries();
    stage_.Settle();
    MivoResetKeyboardLayoutMapsForTesting();
  }

  // A hotkey whose callbacks note "press <name>" and "release <name>".
  ports::HotkeyID Add(const std::string& key, const std::string& name, bool release = true) {
    auto id = manager_->RegisterWithRelease(
        key, [this, name] { calls_.Add("press " + name); },
        release ? ports::HotkeyCallback([this, name] { calls_.Add("release " + name); }) : nullptr);
    EXPECT_TRUE(id) << key;
    return id.value_or(0);
  }
  void Key(std::uint16_t code, bool down, bool repeat = false) { stage_.desktop().InjectKey(code, down, repeat); }
  void Press(std::string_view chord) { ASSERT_TRUE(stage_.desktop().PressChord(chord)); }
  // The callbacks run so far (each on a task of its own: compared as a set
  // where their order is not defined).
  std::vector<std::string> Calls() {
    stage_.Settle();
    platform::darwin::WaitForDeliveries();
    return calls_.Take();
  }
  // What became of the key-downs: "40 swallowed".
  std::vector<std::string> KeyDownFates() {
    std::vector<std::string> out;
    for (const auto& entry : stage_.desktop().Log("event")) {
      if (entry.event->type == EventType::kKeyDown) {
        out.push_back(std::to_string(entry.event->keycode) + " " + entry.Text("fate"));
      }
    }
    stage_.desktop().ClearLog();
    return out;
  }

  macshim::shimtest::Stage stage_;
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  std::shared_ptr<Manager> manager_;
  macshim::shimtest::Lines calls_;
};

TEST_F(HotkeysTest, AHeldHotkeyPressesOnceRepeatsSilentlyAndReleasesOnce) {
  Add("Cmd+Shift+K", "k");
  Key(55, true);
  Key(56, true);
  Key(40, true);
  EXPECT_THAT(Calls(), ElementsAre("press k"));
  Key(40, true, true);
  Key(40, true, true);
  EXPECT_THAT(Calls(), IsEmpty());
  Key(40, false);
  EXPECT_THAT(Calls(), ElementsAre("release k"));
  EXPECT_THAT(KeyDownFates(), ElementsAre("40 swallowed", "40 swallowed", "40 swallowed"));
  EXPECT_EQ(log_->Find("Hotkey pressed").size(), 1u);
  EXPECT_EQ(log_->Find("Hotkey released").size(), 1u);
}

TEST_F(HotkeysTest, OnlyTheExactModifiersFireButCapsLockDoesNotMatter) {
  Add("Cmd+Shift+K", "k");
  Press("Cmd+K");
  Press("Cmd+Shift+Alt+K");
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(KeyDownFates(), ElementsAre("40 delivered", "40 delivered"));
  Key(57, true);  // Caps Lock
  Press("Cmd+Shift+K");
  EXPECT_THAT(Calls(), UnorderedElementsAre("press k", "release k"));
}

TEST_F(HotkeysTest, TheReleaseComesWhenTheKeyGoesUpWhateverTheModifiersDid) {
  Add("Cmd+K", "k");
  Key(55, true);
  Key(40, true);
  Key(55, false);
  Key(40, false);
  EXPECT_THAT(Calls(), UnorderedElementsAre("press k", "release k"));
  // Without a release callback a release runs nothing.
  manager_->UnregisterAll();
  Add("Cmd+K", "plain", false);
  Press("Cmd+K");
  EXPECT_THAT(Calls(), ElementsAre("press plain"));
}

TEST_F(HotkeysTest, TheLaterOfTwoRegistrationsFiresUntilItGoes) {
  Add("Cmd+K", "first");
  const auto second = Add("Cmd+K", "second");
  Key(55, true);
  Key(40, true);
  Key(40, false);
  EXPECT_THAT(Calls(), UnorderedElementsAre("press second", "release second"));
  manager_->Unregister(second);
  Key(40, true);
  Key(40, false);
  Key(55, false);
  EXPECT_THAT(Calls(), UnorderedElementsAre("press first", "release first"));
}

TEST_F(HotkeysTest, KeyStringsOutsideTheGrammar) {
  Add("Primary+K", "k");  // "Primary" is no modifier word: plain K
  Press("k");
  EXPECT_THAT(Calls(), UnorderedElementsAre("press k", "release k"));
  for (const char* key : {"Cmd+", "Cmd+Foo", ""}) {
    auto id = manager_->Register(key, [] {});
    ASSERT_FALSE(id) << key;
    EXPECT_EQ(id.error().Code(), derrors::kInvalidInput);
    EXPECT_EQ(id.error().Message(), std::string("failed to parse key string: ") + key);
  }
}

TEST_F(HotkeysTest, TheSharedTapLivesWhileARegistrationDoes) {
  EXPECT_FALSE(MivoHotkeyTapExistsForTesting());
  const auto a = Add("Cmd+A", "a");
  const auto b = Add("Cmd+B", "b");
  EXPECT_TRUE(MivoHotkeyTapExistsForTesting());
  manager_->Unregister(a);
  EXPECT_TRUE(MivoHotkeyTapExistsForTesting());
  manager_->Unregister(b);
  manager_->Unregister(b);  // unknown by now: only the debug line
  EXPECT_FALSE(MivoHotkeyTapExistsForTesting());
  EXPECT_EQ(log_->Find("Unregistered hotkey").size(), 3u);
  Add("Cmd+C", "c");
  EXPECT_TRUE(MivoHotkeyTapExistsForTesting());
  Press("Cmd+C");
  EXPECT_THAT(Calls(), UnorderedElementsAre("press c", "release c"));
  manager_.reset();  // the last owner takes its registrations with it
  EXPECT_FALSE(MivoHotkeyTapExistsForTesting());
}

TEST_F(HotkeysTest, WithoutAccessibilityEveryRegistrationFailsAndIdsStillAdvance) {
  const auto first = Add("Cmd+A", "a");
  stage_.desktop().Write([](auto& s) { s.accessibility_trusted = false; });
  for (int i = 0; i < 2; ++i) {
    auto id = manager_->Register("Cmd+B", [] {});
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().Code(), derrors::kHotkeyRegisterFailed);
    EXPECT_EQ(id.error().Message(), "failed to register hotkey Cmd+B, check Accessibility permissions");
  }
  stage_.desktop().Write([](auto& s) { s.accessibility_trusted = true; });
  EXPECT_EQ(Add("Cmd+C", "c"), first + 3);
}

TEST_F(HotkeysTest, EventsForIdsNoLongerRegisteredRunNothing) {
  manager_->HandleCallback(42, platform::darwin::HotkeyEventKind::kPressed);
  EXPECT_EQ(log_->Find("No callback registered for hotkey").size(), 1u);
  EXPECT_EQ(log_->Find("No callback registered for hotkey")[0].FieldText("id"), "42");
  // Without a global manager the native events go nowhere.
  Add("Cmd+K", "k");
  SetGlobalManager(nullptr);
  Press("Cmd+K");
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(KeyDownFates(), ElementsAre("40 swallowed"));
}

// Presses while a callback waits (as a press waits for the mode handler
// while a mode activates) hold one delivery task: the events come one at a
// time and in order, the presses that came while one waited join it, and
// their releases go with them.
TEST_F(HotkeysTest, AFloodOfPressesWhileACallbackWaitsHoldsOneTaskAndKeepsEachReleaseAfterItsPress) {
  syncutil::Signal gate;
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  ASSERT_TRUE(manager_->RegisterWithRelease(
      "Cmd+K",
      [&] {
        peak = std::max(peak.load(), ++inside);
        gate.Wait();
        --inside;
        calls_.Add("press k");
      },
      [&] { calls_.Add("release k"); }));
  constexpr int kPresses = 300;
  Press("Cmd+K");
  while (inside.load() == 0) std::this_thread::yield();  // the first press waits in its callback
  for (int i = 1; i < kPresses; ++i) Press("Cmd+K");
  stage_.Settle();
  EXPECT_LE(platform::darwin::DeliveryTasks().Running(), 1u);
  gate.Fire();
  EXPECT_THAT(Calls(), ElementsAre("press k", "release k", "press k", "release k"));
  EXPECT_EQ(peak.load(), 1);
  EXPECT_EQ(log_->Find("Hotkey press joined a waiting one").size(), static_cast<std::size_t>(kPresses - 2));
  // Once nothing waits every press is delivered again.
  Press("Cmd+K");
  EXPECT_THAT(Calls(), ElementsAre("press k", "release k"));
}

// An event whose delivery task cannot be started is logged and lost, and
// nothing else: the process goes on, and so do the hotkeys.
TEST_F(HotkeysTest, AnEventThatCannotBeDeliveredIsLoggedAndTheNextOneArrives) {
  Add("Cmd+K", "k");
  {
    syncutil::NoNewThreads none;
    Press("Cmd+K");
    stage_.Settle();
  }
  EXPECT_THAT(Calls(), IsEmpty());
  const auto failed = log_->Find("Failed to deliver hotkey event");
  ASSERT_EQ(failed.size(), 1u);  // the press; its release goes with it
  EXPECT_EQ(failed[0].FieldText("kind"), "1");
  Press("Cmd+K");
  EXPECT_THAT(Calls(), ElementsAre("press k", "release k"));
}

TEST_F(HotkeysTest, AHotkeyThatStartsAModeLeavesNoStickyReleases) {
  // The mode tap is older, as at start-up: the hotkey tap sees keys first.
  macshim::shimtest::Lines strings;
  static macshim::shimtest::Lines* sink = nullptr;
  sink = &strings;
  MivoEventTap* mode = MivoCreateEventTap([](const char* key, void*) { sink->Add(key); }, nullptr);
  ASSERT_NE(mode, nullptr);
  stage_.Settle();
  Add("Cmd+Shift+Space", "mode");
  Key(55, true);
  Key(56, true);
  Key(49, true);
  Key(49, false);
  EXPECT_THAT(Calls(), UnorderedElementsAre("press mode", "release mode"));
  MivoSetEventTapStickyModifierToggle(mode, 1);  // the mode starts
  Key(56, false);
  Key(55, false);
  stage_.Settle();
  EXPECT_THAT(strings.Take(), IsEmpty());
  MivoDestroyEventTap(mode);
  stage_.Settle();
}

}  // namespace
}  // namespace mivo::hotkeys::darwin
