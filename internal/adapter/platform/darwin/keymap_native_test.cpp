/*
 * Drives the keyboard-layout maps through a simulated desktop with a German and an ABC layout,
 * whose swapped Y and Z keys show which one the maps were built from. Each test starts with
 * forgotten maps, picks a reference layout or triggers the first build by a lookup, then checks
 * names, codes, characters, callbacks or log lines. The tests advance the stage's clock by hand to
 * reach the delay and the timeout. Settle lets queued main-thread work run and WaitForDeliveries
 * lets the application handler finish, so the handler's count is read after the latter.
 */
#include "internal/adapter/platform/darwin/keymap_native.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "internal/adapter/logger/nativelog.hpp"
#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/adapter/platform/darwin/slots.hpp"
#include "internal/logging/logging.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::platform::darwin {
namespace {

using std::chrono::milliseconds;

// German is selected and so is the automatic choice; the Japanese input method is there to show
// that the layout report leaves it out.
constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1440, 900]}],
  "input_sources": [
    {"id": "com.apple.keylayout.German", "name": "German", "languages": ["de"], "layout": "german"},
    {"id": "com.apple.keylayout.ABC", "name": "ABC", "languages": ["en"], "layout": "abc"},
    {"id": "com.apple.inputmethod.Japanese", "name": "Japanese", "type": "input_method", "ascii_capable": false}],
  "selected_input_source": "com.apple.keylayout.German"})";

// Global because the native setter takes a plain function pointer, which carries no state; atomic
// because the callback runs on the main thread while the test reads it from its own.
std::atomic<int> g_native_calls{0};
void CountNative() { ++g_native_calls; }

class KeymapTest : public ::testing::Test {
 protected:
  KeymapTest() : stage_(kDesktop) {
    // The stage is already up here, so the next build reads this test's input sources instead of
    // reusing maps from an earlier test.
    MivoResetKeyboardLayoutMapsForTesting();
    log_ = std::make_shared<logging::Capture>();
    logger::InitializeLogger(log_);
    g_native_calls = 0;
  }
  ~KeymapTest() override {
    // The handler goes first and its deliveries are waited for, since it may capture locals of the
    // test body that has just ended. Queued main-thread work then runs out before the maps are
    // forgotten.
    SetKeymapLayoutChangeHandler(nullptr);
    WaitForDeliveries();
    stage_.Settle();
    MivoResetKeyboardLayoutMapsForTesting();
    logger::InitializeLogger(nullptr);
  }
  // Runs fn on the main thread, as the native layer's own callers do.
  template <class F>
  auto OnMain(F fn) {
    decltype(fn()) out{};
    // Sync returns after the block has run, so the references to fn and out stay valid and the
    // result is set before it is returned.
    macshim::dispatch::MainQueue()->Sync([&] { out = fn(); });
    return out;
  }

  macshim::shimtest::Stage stage_;
  std::shared_ptr<logging::Capture> log_;
};

TEST_F(KeymapTest, NamesAndCodesOfTheFixedTableAndTheReferenceLayout) {
  ASSERT_TRUE(SetReferenceKeyboardLayout("ABC"));
  struct {
    const char* name;
    std::uint16_t code;
  } names[] = {{"a", 0}, {"A", 0}, {"Escape", 53}, {"escape", kMivoNoKeyCode}, {"ESCAPE", kMivoNoKeyCode},
               {"Z", 6}, {"Y", 16}, {"Delete", 51}, {"Backspace", 51}, {"Enter", 36}, {"Insert", 114},
               {"F20", 90}, {"F21", kMivoNoKeyCode}, {"", kMivoNoKeyCode}, {";", 41}};
  // "a" is found through its upper-case form "A", while "escape" becomes "ESCAPE", which is no key
  // name either.
  for (const auto& c : names) EXPECT_EQ(MivoKeyNameToCode(c.name), c.code) << c.name;
  // Names do not round-trip: "Backspace" gives 51, which reads back as "Delete", and 36 and 76
  // both read as "Return".
  EXPECT_EQ(MivoKeyCodeToName(51), "Delete");
  EXPECT_EQ(MivoKeyCodeToName(36), "Return");
  EXPECT_EQ(MivoKeyCodeToName(76), "Return");
  EXPECT_EQ(MivoKeyCodeToName(71), "Clear");
  EXPECT_EQ(MivoKeyCodeToName(18), "1");
  EXPECT_EQ(MivoKeyCodeToName(10), std::nullopt);

  // Caps Lock capitalises letters only; Shift with Caps Lock gives them back.
  constexpr std::uint64_t kShift = 0x20000, kCaps = 0x10000;
  EXPECT_EQ(MivoKeyCodeToCharacter(0, kCaps), "A");
  EXPECT_EQ(MivoKeyCodeToCharacter(18, kCaps), "1");
  EXPECT_EQ(MivoKeyCodeToCharacter(0, kShift | kCaps), "a");
  EXPECT_EQ(MivoKeyCodeToCharacter(18, kShift | kCaps), "!");
  EXPECT_EQ(MivoKeyCodeToCharacter(82, kShift), "0") << "keypad keys type fixed text";
  char* copy = MivoCopyKeyCodeToName(53);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "Escape");
  std::free(copy);

  // With the German layout as reference the Y and Z keys trade places.
  ASSERT_TRUE(SetReferenceKeyboardLayout("  com.apple.keylayout.German "));
  // Under ABC, Z was 6 and Y was 16, so a new reference replaces the earlier character keys.
  EXPECT_EQ(MivoKeyNameToCode("Z"), 16);
  EXPECT_EQ(MivoKeyNameToCode("Y"), 6);
  EXPECT_EQ(MivoKeyNameToCode("Ö"), 41);
  EXPECT_EQ(MivoKeyCodeToCharacter(24, 0), "=") << "a dead key falls back to the US table";
  EXPECT_EQ(MivoKeyCodeToCharacter(14, 0x20000), "E");
}

TEST_F(KeymapTest, TheReferenceIsFoundByIdentifierOrNameAndReported) {
  EXPECT_TRUE(SetReferenceKeyboardLayout(" ABC "));
  auto report = KeyboardLayouts();
  EXPECT_EQ(report.names, (std::vector<std::string>{"com.apple.keylayout.German", "com.apple.keylayout.ABC"}));
  EXPECT_EQ(report.reference, "com.apple.keylayout.ABC");
  EXPECT_FALSE(report.unmatched);

  // Differs from the name "German" in case and still matches.
  EXPECT_TRUE(SetReferenceKeyboardLayout("german"));
  EXPECT_FALSE(SetReferenceKeyboardLayout("Dvorak"));
  report = KeyboardLayouts();
  EXPECT_TRUE(report.unmatched);
  EXPECT_EQ(report.reference, "com.apple.keylayout.German") << "the automatic choice: the ASCII-capable current layout";
}

TEST_F(KeymapTest, SourceChangesRebuildOnce150msAfterTheLastUnlessAFoundLayoutIsConfigured) {
  std::atomic<int> app_calls{0};
  MivoSetKeymapLayoutChangeCallback(&CountNative);
  EXPECT_EQ(MivoKeyNameToCode("Z"), 16);  // first build: the selected German layout, no callbacks
  SetKeymapLayoutChangeHandler([&] { ++app_calls; });

  auto& desktop = stage_.desktop();
  auto select = [&](const char* id) {
    ASSERT_TRUE(desktop.SelectInputSource(id));
    stage_.Settle();  // the change notice reaches the main thread
  };
  select("com.apple.keylayout.ABC");
  stage_.Advance(milliseconds(100));
  select("com.apple.keylayout.German");
  stage_.Advance(milliseconds(100));
  select("com.apple.keylayout.ABC");
  // Each change restarts the 150 ms wait: 349 ms have passed since the first change but only 149
  // since the last, so nothing is rebuilt yet.
  stage_.Advance(milliseconds(149));
  EXPECT_EQ(g_native_calls.load(), 0);
  stage_.Advance(milliseconds(1));
  WaitForDeliveries();
  EXPECT_EQ(g_native_calls.load(), 1);
  EXPECT_EQ(app_calls.load(), 1);
  EXPECT_EQ(MivoKeyNameToCode("Z"), 6) << "rebuilt from the ABC layout";

  // A configured layout that was found stays in force.
  ASSERT_TRUE(OnMain([] { return SetReferenceKeyboardLayout("German"); }));
  WaitForDeliveries();
  // Applying the reference can call back too, so the counters are cleared only after its
  // deliveries are through.
  g_native_calls = 0;
  app_calls = 0;
  // ABC was selected until now, so this is a real source change, and the silence comes from the
  // configured layout.
  select("com.apple.keylayout.German");
  stage_.Advance(milliseconds(500));
  WaitForDeliveries();
  EXPECT_EQ(g_native_calls.load(), 0);
  EXPECT_EQ(app_calls.load(), 0);

  // A cleared handler also takes the application callback off the native side.
  SetKeymapLayoutChangeHandler(nullptr);
  // Called off the main thread, this only queues the rebuild, which Settle then lets run.
  MivoRefreshKeyboardLayoutMaps();
  stage_.Settle();
  WaitForDeliveries();
  EXPECT_EQ(g_native_calls.load(), 1);
  EXPECT_EQ(app_calls.load(), 0);
}

TEST_F(KeymapTest, AReferenceAppliedWhileTheMainQueueIsBlockedReturnsAfter500msAndAppliesLater) {
  // Completes the first build while the main queue is still free, so the wait below belongs to the
  // reference call alone.
  EXPECT_EQ(MivoKeyNameToCode("a"), 0);
  macshim::dispatch::Latch release;
  macshim::dispatch::MainQueue()->Async([&] { release.Wait(); });
  std::atomic<int> result{-1};
  std::thread caller([&] { result = MivoSetReferenceKeyboardLayout("Klingon") ? 1 : 0; });
  // Small steps, because the caller may not have begun its wait at the first ones; a single 500 ms
  // jump could pass before it does.
  while (result.load() < 0) {
    stage_.clock().Advance(milliseconds(100));
    std::this_thread::yield();
  }
  caller.join();
  // After the timeout the answer is 1 although no source is called "Klingon"; the mismatch is
  // logged only once the queue runs again.
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(log_->Find("Timed out waiting for the main queue, keyboard layout stays queued").size(), 1u);
  EXPECT_TRUE(log_->Find("Configured keyboard layout was not found, using automatic fallback").empty());
  release.Open();
  stage_.Settle();
  EXPECT_EQ(log_->Find("Configured keyboard layout was not found, using automatic fallback").size(), 1u);
}

}  // namespace
}  // namespace mivo::platform::darwin
