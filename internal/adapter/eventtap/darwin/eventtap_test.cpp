/*
 * Runs the event tap against a simulated desktop and checks what its key handler gets. Typed text
 * passes the native tap on the main thread, the bridge callbacks queue each string, and a
 * dispatcher thread hands the strings to the handler in order. Handler and test body therefore run
 * on different threads, so the tests wait for a number of strings before comparing, and use a gate
 * where the handler must lag behind the typing.
 */
#include "internal/adapter/eventtap/darwin/eventtap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "internal/adapter/eventtap/darwin/exports.hpp"
#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace mivo::eventtap::darwin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// What the key handler received, in order; tests wait for a count.
class Received {
 public:
  void Add(const std::string& key) {
    std::scoped_lock lock(mu_);
    keys_.push_back(key);
    cv_.notify_all();
  }
  // The keys once there are at least n (the dispatcher runs on a thread of
  // its own); whatever there is after 10 s otherwise.
  std::vector<std::string> Await(std::size_t n) {
    std::unique_lock lock(mu_);
    // The predicate is checked before the first wait, so strings that came earlier count too. On a
    // timeout the short list is returned and the caller's comparison fails on it.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return keys_.size() >= n; });
    return keys_;
  }
  std::vector<std::string> Now() {
    std::scoped_lock lock(mu_);
    return keys_;
  }

 private:
  // Guards keys_, which the handler's thread appends to while the test's thread reads copies.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> keys_;
};

class EventTapTest : public ::testing::Test {
 protected:
  EventTapTest() { MivoResetKeyboardLayoutMapsForTesting(); }
  ~EventTapTest() override {
    // Destroy comes first because the handlers write to received_, which must outlive their calls.
    // The pointer is null when a test made no tap or gave it up.
    if (tap_) tap_->Destroy();
    stage_.Settle();
    MivoResetKeyboardLayoutMapsForTesting();
  }
  void Make(tap::Callback handler) {
    tap_ = EventTap::New(std::move(handler), log_);
    ASSERT_NE(tap_, nullptr);
    stage_.Settle();
  }
  void Type(std::string_view text) {
    ASSERT_TRUE(stage_.desktop().TypeText(text));
    stage_.Settle();
  }
  void Press(std::string_view chord) {
    ASSERT_TRUE(stage_.desktop().PressChord(chord));
    stage_.Settle();
  }

  macshim::shimtest::Stage stage_;
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  std::shared_ptr<EventTap> tap_;
  Received received_;
};

// "abc..." typed as keys: each key's string and its release.
std::vector<std::string> Strokes(std::string_view text) {
  // "ab" gives "a", "__keyup_a", "b", "__keyup_b". This holds only for characters typed without a
  // modifier: a capital would arrive as a Shift chord.
  std::vector<std::string> out;
  for (char c : text) {
    out.emplace_back(1, c);
    out.push_back(std::string("__keyup_") + c);
  }
  return out;
}

TEST_F(EventTapTest, KeysTypedFasterThanTheHandlerArriveAllInOrder) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  Make([&](const std::string& key) {
    open.wait();  // the handler is stuck until every key has been typed
    received_.Add(key);
  });
  const std::string text = "thequickbrownfoxjumpsoverthelazydog0123456789";
  for (int i = 0; i < 10; ++i) Type(text);
  // Typing finished while the handler was still blocked, so the main thread does not wait for it.
  EXPECT_THAT(received_.Now(), IsEmpty());
  gate.set_value();
  std::vector<std::string> want;
  for (int i = 0; i < 10; ++i) {
    for (std::string& s : Strokes(text)) want.push_back(std::move(s));
  }
  // 45 characters typed 10 times, with a press and a release each, make 900 strings. A lost,
  // doubled or swapped one breaks the match.
  EXPECT_THAT(received_.Await(want.size()), ElementsAreArray(want));
}

TEST_F(EventTapTest, APassthroughNoticeKeepsItsPlaceBetweenKeys) {
  Make([&](const std::string& key) { received_.Add(key); });
  // With an empty blacklist Cmd+K passes to the application: its press yields the notice instead
  // of a key string, its release still a string.
  tap_->SetModifierPassthrough(true, {});
  tap_->SetPassthroughCallback([&] { received_.Add("<passthrough>"); });
  Type("a");
  Press("Cmd+K");
  Type("b");
  EXPECT_THAT(received_.Await(6), ElementsAre("a", "__keyup_a", "<passthrough>", "__keyup_k", "b", "__keyup_b"));

  tap_->SetPassthroughCallback(nullptr);  // no more notices
  Press("Cmd+K");
  // The "c" acts as an end mark: order is kept, so an unwanted notice would show up before it. Six
  // earlier strings, one release and two for "c" make 9.
  Type("c");
  EXPECT_THAT(received_.Await(9), ElementsAre("a", "__keyup_a", "<passthrough>", "__keyup_k", "b", "__keyup_b",
                                              "__keyup_k", "c", "__keyup_c"));
}

TEST_F(EventTapTest, DestroyHandsOverWhatIsQueuedAndDropsTheRest) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  Make([&](const std::string& key) {
    open.wait();
    received_.Add(key);
  });
  Type("abc");
  // Destroy waits for the dispatcher, which is stuck at the gate. Called on this thread, it would
  // never let the gate open.
  std::thread destroyer([&] { tap_->Destroy(); });
  gate.set_value();
  destroyer.join();
  // Destroy returned only once the dispatcher had handed everything over.
  EXPECT_THAT(received_.Now(), ElementsAreArray(Strokes("abc")));
  // Calls the bridge directly, as a native callback arriving after the teardown would.
  eventTapCallbackBridge("late", nullptr);
  Type("d");  // the native tap is gone too
  EXPECT_THAT(received_.Now(), ElementsAreArray(Strokes("abc")));
  EXPECT_THAT(stage_.desktop().Taps(), IsEmpty());
  EXPECT_EQ(log_->Find("Event tap destroyed").size(), 1u);

  // Every later call is inert and says so.
  tap_->Enable();
  tap_->SetHotkeys({"Cmd+K"});
  tap_->Destroy();
  EXPECT_EQ(log_->Find("Cannot enable nil event tap").size(), 1u);
  EXPECT_EQ(log_->Find("Cannot set hotkeys on nil event tap").size(), 1u);
  EXPECT_EQ(log_->Find("Cannot destroy nil event tap").size(), 1u);
}

TEST_F(EventTapTest, TheHandlerMayDestroyItsOwnTap) {
  Make([&](const std::string& key) {
    if (key == "q") tap_->Destroy();  // does not wait for itself
    // Still runs after the handler's own Destroy, so "q" is recorded too.
    received_.Add(key);
  });
  Type("aqz");
  // Keys queued behind the "q" may still come; nothing after the destroy does.
  const auto got = received_.Await(3);
  EXPECT_THAT(std::vector<std::string>(got.begin(), got.begin() + 3), ElementsAre("a", "__keyup_a", "q"));
  Type("x");
  for (const std::string& key : received_.Now()) EXPECT_NE(key, "x");
}

TEST_F(EventTapTest, ATapReleasedWithoutDestroyTearsDown) {
  Make([&](const std::string& key) { received_.Add(key); });
  Type("a");
  received_.Await(2);
  // Dropping the reference has to be enough here, and the null pointer keeps the fixture from
  // calling Destroy.
  tap_.reset();
  stage_.Settle();
  EXPECT_THAT(stage_.desktop().Taps(), IsEmpty());
  Type("b");
  EXPECT_THAT(received_.Now(), ElementsAreArray(Strokes("a")));
}

TEST_F(EventTapTest, RefusedWithoutAccessibility) {
  stage_.desktop().Write([](auto& s) { s.accessibility_trusted = false; });
  EXPECT_EQ(EventTap::New([](const std::string&) {}, log_), nullptr);
  ASSERT_EQ(log_->Find("Failed to create event tap, check Accessibility permissions").size(), 1u);
  EXPECT_EQ(log_->Find("Failed to create event tap, check Accessibility permissions")[0].logger, "eventtap");
}

TEST_F(EventTapTest, ChordListsCrossAsCStrings) {
  Make([&](const std::string& key) { received_.Add(key); });
  tap_->SetHotkeys({"", "Cmd+K"});  // the empty string crosses as a null entry
  tap_->SetInterceptedModifierKeys({"Cmd+J"});
  tap_->SetModifierPassthrough(true, {"Cmd+L"});
  Press("Cmd+K");
  Press("Cmd+J");
  Press("Cmd+L");
  Press("Cmd+M");
  // Cmd+K is a hotkey and Cmd+M an unlisted chord, so both pass and report only their releases.
  // Cmd+J and Cmd+L are delivered with both strings: 1 + 2 + 2 + 1 = 6.
  EXPECT_THAT(received_.Await(6),
              ElementsAre("__keyup_k", "Cmd+J", "__keyup_j", "Cmd+L", "__keyup_l", "__keyup_m"));
  // The logged count is that of the list as given, with the empty string included.
  EXPECT_EQ(log_->Find("Event tap hotkeys set")[0].FieldText("count"), "2");
  EXPECT_EQ(log_->Find("Event tap modifier passthrough set")[0].FieldText("blacklist_count"), "1");
}

}  // namespace
}  // namespace mivo::eventtap::darwin
