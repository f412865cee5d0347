/*
 * Tests the adapter at two levels. The first three tests put a counting fake behind it, so they
 * show which calls are forwarded, which are dropped after teardown and what is logged. The fixture
 * tests run on a simulated desktop instead, where typed keys travel through the native tap, its
 * queue and its dispatcher thread to a handler. Native changes are queued on the main queue, so
 * those tests call Settle before they rely on an effect.
 */
#include "internal/adapter/eventtap/adapter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::eventtap {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A tap that counts what reaches it.
class CountingTap : public tap::Tap {
 public:
  // Atomic because the concurrency test reads destroys from several threads while another may
  // still be inside Destroy.
  std::atomic<int> destroys{0}, enables{0}, disables{0}, sets{0}, layouts{0}, posts{0};
  void Destroy() override {
    // The count rises only after these yields, so a caller that returns in the middle of a
    // teardown still reads 0 and is caught.
    for (int i = 0; i < 100; ++i) std::this_thread::yield();  // a teardown that takes a while
    ++destroys;
  }
  void Disable() override { ++disables; }
  void Enable() override { ++enables; }
  void PostModifierEvent(const std::string&, bool) override { ++posts; }
  void SetHotkeys(const std::vector<std::string>&) override { ++sets; }
  void SetInterceptedModifierKeys(const std::vector<std::string>&) override { ++sets; }
  // The incremented count is above zero, so this reports success and the adapter's own result can
  // be checked as true.
  bool SetKeyboardLayout(const std::string&) override { return ++layouts > 0; }
  void SetModifierPassthrough(bool, const std::vector<std::string>&) override { ++sets; }
  void SetPassthroughCallback(tap::PassthroughCallback) override { ++sets; }
  void SetStickyModifierToggle(bool) override { ++sets; }
};

// Destroy splits the calls in two: those that change the tap stop being forwarded, while the
// layout and the posted modifier still reach it. Enable and Disable report success even when
// ignored, so callers can't tell from the result.
TEST(Adapter, AfterTeardownChangesAreIgnoredButLayoutAndModifierPostsStillGo) {
  auto tap = std::make_shared<CountingTap>();
  auto log = std::make_shared<logging::Capture>();
  auto adapter = NewAdapter(tap, log);
  const ctx::Context c;
  EXPECT_FALSE(adapter->IsEnabled());
  ASSERT_TRUE(adapter->Enable(c));
  EXPECT_TRUE(adapter->IsEnabled());
  ASSERT_TRUE(adapter->Disable(c));
  EXPECT_FALSE(adapter->IsEnabled());
  ASSERT_TRUE(adapter->Enable(c));

  adapter->Destroy();
  EXPECT_FALSE(adapter->IsEnabled());
  EXPECT_TRUE(adapter->Enable(c));
  EXPECT_TRUE(adapter->Disable(c));
  EXPECT_FALSE(adapter->IsEnabled());
  adapter->SetHotkeys({"Cmd+K"});
  adapter->SetInterceptedModifierKeys({});
  adapter->SetModifierPassthrough(true, {});
  adapter->SetPassthroughCallback([] {});
  adapter->SetStickyModifierToggle(true);
  EXPECT_TRUE(adapter->SetKeyboardLayout("U.S."));
  adapter->PostModifierEvent("shift", true);

  // Two Enable calls came before the teardown and the third was dropped, so the count stays at 2.
  // The single disable is the explicit one: Destroy adds none of its own through the tap's
  // Disable.
  EXPECT_EQ(tap->enables, 2);
  EXPECT_EQ(tap->disables, 1);
  EXPECT_EQ(tap->sets, 0);
  EXPECT_EQ(tap->layouts, 1);
  EXPECT_EQ(tap->posts, 1);
  EXPECT_EQ(log->Find("Enable ignored: the event tap has been destroyed").size(), 1u);
  EXPECT_EQ(log->Find("Disable ignored: the event tap has been destroyed").size(), 1u);
  EXPECT_EQ(log->Find("Enable ignored: the event tap has been destroyed")[0].logger, "eventtap.adapter");
}

// Four threads race to destroy one adapter, over 50 rounds to vary the interleaving. Each must
// come back only after the one teardown has finished.
TEST(Adapter, ConcurrentDestroysTearDownOnceAndAllWaitForIt) {
  for (int round = 0; round < 50; ++round) {
    auto tap = std::make_shared<CountingTap>();
    auto adapter = NewAdapter(tap, nullptr);
    std::atomic<int> returned_early{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] {
        adapter->Destroy();
        // Reading 0 means this caller returned before the teardown ended, and 2 would mean it ran
        // twice; either counts as a failure.
        if (tap->destroys.load() != 1) ++returned_early;
      });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(tap->destroys, 1);
    EXPECT_EQ(returned_early, 0);
  }
}

TEST(Adapter, SetHandlerOnlyWarnsAndAnEmptyHotkeyListSaysSo) {
  auto tap = std::make_shared<CountingTap>();
  auto log = std::make_shared<logging::Capture>();
  Adapter adapter(tap, log);
  adapter.SetHandler([](const std::string&) {});
  adapter.SetHotkeys({});
  EXPECT_EQ(log->Find("SetHandler called but EventTap doesn't support changing handler after creation").size(), 1u);
  EXPECT_EQ(log->Find("Event tap hotkeys cleared").size(), 1u);
  // The one forwarded call is SetHotkeys with the empty list, which must still reach the tap to
  // clear it. SetHandler adds nothing.
  EXPECT_EQ(tap->sets, 1);
}

// German is the selected source and U.S. merely installed, so a test can tell a layout set through
// the adapter from the one the desktop has selected.
constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1440, 900]}],
  "input_sources": [
    {"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"},
    {"id": "com.apple.keylayout.German", "name": "German", "languages": ["de"], "layout": "german"}],
  "selected_input_source": "com.apple.keylayout.German"})";

// The keyboard layout maps are process-wide, so they are reset before and after each test to keep
// one test's reference layout out of the next.
class AdapterOverTapTest : public ::testing::Test {
 protected:
  AdapterOverTapTest() : stage_(kDesktop) { MivoResetKeyboardLayoutMapsForTesting(); }
  ~AdapterOverTapTest() override {
    // Lets queued main-queue work finish while the stage still exists and before the maps are
    // reset.
    stage_.Settle();
    MivoResetKeyboardLayoutMapsForTesting();
  }
  macshim::shimtest::Stage stage_;
};

TEST_F(AdapterOverTapTest, EnableAndDisableSwitchTheNativeTap) {
  std::vector<std::string> keys;
  std::mutex mu;
  auto tap = NewEventTap(
      [&](const std::string& key) {
        std::scoped_lock lock(mu);
        keys.push_back(key);
      },
      nullptr);
  ASSERT_NE(tap, nullptr);
  auto adapter = NewAdapter(tap, nullptr);
  const ctx::Context c;
  ASSERT_TRUE(adapter->Disable(c));
  // Disable only queues its work, so without this step the "x" could still reach an enabled tap.
  stage_.Settle();
  ASSERT_TRUE(stage_.desktop().TypeText("x"));
  ASSERT_TRUE(adapter->Enable(c));
  stage_.Settle();
  ASSERT_TRUE(stage_.desktop().TypeText("y"));
  stage_.Settle();
  adapter->Destroy();  // hands over what is queued before it returns
  // No lock is needed here: Destroy has joined the dispatcher, so nothing writes to keys any more.
  // The "x" typed while disabled left neither a press nor a release.
  EXPECT_THAT(keys, ElementsAre("y", "__keyup_y"));
  stage_.Settle();  // the native teardown runs on the main queue
  EXPECT_THAT(stage_.desktop().Taps(), IsEmpty());
}

// Works without a tap, since layouts belong to the platform and not to the tap. The padded " U.S.
// " matches the source of that name and is reported by its id, while an uninstalled layout returns
// false and sets unmatched.
TEST_F(AdapterOverTapTest, ReportsTheKeyboardLayouts) {
  auto adapter = NewAdapter(nullptr, nullptr);
  EXPECT_TRUE(adapter->SetKeyboardLayout(" U.S. "));
  EXPECT_EQ(adapter->KeyboardLayouts(),
            (ports::KeyboardLayouts{{"com.apple.keylayout.US", "com.apple.keylayout.German"}, "com.apple.keylayout.US",
                                    false}));
  EXPECT_FALSE(adapter->SetKeyboardLayout("Dvorak"));
  EXPECT_TRUE(adapter->KeyboardLayouts().unmatched);
}

TEST_F(AdapterOverTapTest, NoTapWithoutAccessibility) {
  stage_.desktop().Write([](auto& s) { s.accessibility_trusted = false; });
  EXPECT_EQ(NewEventTap([](const std::string&) {}, nullptr), nullptr);
}

}  // namespace
}  // namespace mivo::eventtap
