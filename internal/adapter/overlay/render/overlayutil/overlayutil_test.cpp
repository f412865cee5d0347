/*
 * Exercises the process-wide callback id pool, the string caches, window creation, the pointer dot
 * record and the indicator memo. The pool tests share a fixture that installs a fake clock and
 * resets the pool around each test, so time moves only when a test advances it. Waiters and late
 * releases run on their own tasks, so a test first blocks until they sleep on the clock, then
 * advances it, then polls for the effect.
 */
#include "internal/adapter/overlay/render/overlayutil/overlayutil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"
#include "internal/adapter/overlay/render/overlayutil/memo.hpp"

namespace mivo::render::overlayutil {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Waits (in real time, bounded) for a task woken by the fake clock to finish
// its step; not a timing assertion.
bool Eventually(const std::function<bool()>& done) {
  // A condition that already holds costs no sleep; one that never holds gives up after 10000
  // sleeps of at least 1 ms, about ten seconds or more.
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  // Looks once more, so a condition met during the last sleep still counts.
  return done();
}

class ResizePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any operation starts, so the waiters sleep on the fake clock.
    SetResizeClockForTesting(clock_);
    ResetCallbackPoolForTesting();
  }
  void TearDown() override {
    // The pool outlives the fixture, so ids a test left in use go back here for the next test.
    ResetCallbackPoolForTesting();
    SetResizeClockForTesting(nullptr);
  }

  // Starts one operation and answers its (id, generation).
  std::pair<std::uint64_t, std::uint64_t> Start(CallbackManager& manager) {
    // No operation can get this id, since ids stay below 1024. The start function runs on this
    // thread, so got is filled before StartResizeOperation returns.
    std::pair<std::uint64_t, std::uint64_t> got{~0ull, ~0ull};
    EXPECT_TRUE(manager.StartResizeOperation([&](std::uint64_t id, std::uint64_t gen) { got = {id, gen}; }));
    return got;
  }

  std::shared_ptr<clock::Fake> clock_ = std::make_shared<clock::Fake>();
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
};

TEST_F(ResizePoolTest, IdsComeLastInFirstOutWithRisingGenerations) {
  auto manager = CallbackManager::New(log_, "grid");
  auto [id1, gen1] = Start(*manager);
  // Ids are taken from the high end: 1023, then 1022. The generation counts operations across all
  // ids, so the second one gets 2 although its id is fresh.
  EXPECT_EQ(id1, 1023u);
  EXPECT_EQ(gen1, 1u);
  auto [id2, gen2] = Start(*manager);
  EXPECT_EQ(id2, 1022u);
  EXPECT_EQ(gen2, 2u);

  // A completion with another generation is stale; the right one frees the id,
  // which is the next handed out.
  CompleteGlobalCallback(id2, gen1);
  // Two of 1024 ids are in use; the stale completion freed neither.
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1022u);
  CompleteGlobalCallback(id2, gen2);
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1023u);
  CompleteGlobalCallback(id2, gen2);  // repeated: ignored
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1023u);
  EXPECT_EQ(Start(*manager).first, 1022u);
}

TEST_F(ResizePoolTest, CompletionThroughTheNativeBlock) {
  nativetest::Recorder native;
  auto manager = CallbackManager::New(log_);
  ResizeWithCompletion(*manager, reinterpret_cast<OverlayWindow>(0x10));
  EXPECT_EQ(native.Count("ResizeOverlayToActiveScreenWithCallback"), 1);
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1023u);
  // The recorder holds the completion back until now, which is why the id still counted as in use
  // above.
  native.RunCompletions();
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1024u);
}

TEST_F(ResizePoolTest, TimedOutIdReturnsLateOrAtALateCompletion) {
  auto manager = CallbackManager::New(log_);
  auto [id, gen] = Start(*manager);
  // Advancing before the waiter sleeps could let the two seconds pass before its wait begins, and
  // it would not time out.
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));
  clock_->Advance(seconds(2));
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));  // the late release waits
  EXPECT_EQ(log_->Find("Overlay resize callback timed out; deferring its ID release").size(), 1u);
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1023u);

  // The registration was kept: a late completion is accepted and frees the id.
  CompleteGlobalCallback(id, gen);
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1024u);
  // The id is handed out again; the old late release then frees the newer
  // operation's id, which the pool still holds once.
  auto [again, gen2] = Start(*manager);
  EXPECT_EQ(again, id);
  // The sleepers are the first operation's late release and the second operation's waiter.
  ASSERT_TRUE(clock_->BlockUntilSleepers(2));
  // The late release began at 2 s, so 30 s more reaches its due time; the second waiter's 2 s run
  // out in the same step.
  clock_->Advance(seconds(30));
  EXPECT_TRUE(Eventually([] { return FreeCallbackIDsForTesting() == 1024u; }));
  CompleteGlobalCallback(again, gen2);  // its registration went with the release
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1024u);
}

TEST_F(ResizePoolTest, ExhaustedPoolAnswersFalseAndWarns) {
  nativetest::Recorder native;
  auto manager = CallbackManager::New(log_);
  for (int i = 0; i < kCallbackIDs; ++i) Start(*manager);
  // The start function must not run when no id is free.
  EXPECT_FALSE(manager->StartResizeOperation([](std::uint64_t, std::uint64_t) { FAIL(); }));
  EXPECT_EQ(log_->Find("Overlay resize callback pool exhausted; resizing without a callback").size(), 1u);
  ResizeWithCompletion(*manager, reinterpret_cast<OverlayWindow>(0x10));
  EXPECT_EQ(native.TakeNames(), std::vector<std::string>{"ResizeOverlayToActiveScreen"});
  // Wakes the 1024 waiters, which would otherwise stay asleep on the fake clock.
  manager->Cleanup();
}

TEST_F(ResizePoolTest, CleanupOnceWakesWaitersAndForgetsRegistrations) {
  auto manager = CallbackManager::New(log_, "hints");
  auto [id, gen] = Start(*manager);
  manager->Cleanup();
  manager->Cleanup();
  EXPECT_EQ(log_->Find("Overlay callback manager cleaned up").size(), 1u);
  EXPECT_EQ(log_->Find("Overlay callback manager cleaned up")[0].FieldText("component"), "hints");
  // The waiter logs from its own task, so the entry may come after Cleanup returns.
  ASSERT_TRUE(Eventually([&] {
    return log_->Find("Overlay resize callback canceled during cleanup; deferring its ID release").size() == 1u;
  }));
  ASSERT_TRUE(clock_->BlockUntilSleepers(1));  // the late release
  CompleteGlobalCallback(id, gen);  // forgotten: stays in use until the late release
  EXPECT_EQ(FreeCallbackIDsForTesting(), 1023u);
  clock_->Advance(seconds(30));
  EXPECT_TRUE(Eventually([] { return FreeCallbackIDsForTesting() == 1024u; }));
}

TEST(StyleCacheTest, KeepsTheFirstFillUntilFreed) {
  StyleCache cache;
  auto fill = [](const char* font) {
    return [font](CachedStyle& s) {
      s.font_family = NativeString(font);
      s.text_color = NativeString("#fff");
    };
  };
  CachedStyle a = cache.Get(fill("A"));
  CachedStyle b = cache.Get(fill("B"));
  EXPECT_STREQ(b.font_family, "A");
  // Equal pointers, not just equal text: the second Get handed out the strings of the first fill.
  EXPECT_EQ(a.text_color, b.text_color);
  // The pointers in a and b dangle from here on and must not be read again.
  cache.Free();
  EXPECT_STREQ(cache.Get(fill("B")).font_family, "B");
}

TEST(LabelCacheTest, OneStringPerText) {
  LabelCache cache;
  const char* first = cache.Get("AB");
  EXPECT_EQ(cache.Get("AB"), first);
  // An empty text gets a real empty string, not null.
  EXPECT_STREQ(cache.Get(""), "");
}

TEST(NewBaseOverlayTest, RefusedWindow) {
  nativetest::Recorder native;
  native.FailWindows(true);
  auto made = NewBaseOverlay(nullptr);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Code(), derrors::kOverlayFailed);
  EXPECT_EQ(made.error().Message(), "failed to create overlay window");
  native.FailWindows(false);
  auto ok = NewBaseOverlay(nullptr);
  ASSERT_TRUE(ok);
  EXPECT_NE(ok->window, nullptr);
  EXPECT_TRUE(ok->callback_manager && ok->style_cache);
}

TEST(ShowCursorIndicatorTest, FillsTheRecordWithTheResolvedLabelColour) {
  nativetest::Recorder native;
  config::VirtualPointerUI settings;
  settings.font_family = "Menlo";
  settings.font_size = 11;
  // Differs from the resolved colour passed below, so a draw that read the settings' own colour
  // would fail the test.
  settings.text_color = {"#111111", "#222222"};
  ShowCursorIndicator(reinterpret_cast<OverlayWindow>(0x10), {5, 7}, 4, "#FF0000", "#00FF00", settings);
  auto calls = native.Named("ShowCursorIndicator");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Field("point"), "5,7");
  EXPECT_EQ(calls[0].Field("radius"), "4");
  EXPECT_EQ(calls[0].Field("fillColor"), "#FF0000");
  EXPECT_EQ(calls[0].Field("textColor"), "#00FF00");
  EXPECT_EQ(calls[0].Field("labelChar"), "\u25CF");
  EXPECT_EQ(calls[0].Field("fontFamily"), "Menlo");
  EXPECT_EQ(calls[0].Field("fontSize"), "11");
}

TEST(IndicatorMemoTest, SkipsWhatIsOnScreenAndLimitsReshows) {
  using Memo = IndicatorMemo<int>;
  Memo memo;
  const auto t0 = Memo::TimePoint{} + seconds(100);
  EXPECT_TRUE(memo.Show(t0));
  EXPECT_FALSE(memo.Show(t0 + milliseconds(16)));
  // Refused shows do not restart the interval: 250 ms counts from t0, not from the attempt at 16
  // ms.
  EXPECT_FALSE(memo.Show(t0 + milliseconds(249)));
  EXPECT_TRUE(memo.Show(t0 + milliseconds(250)));

  auto [skip, epoch] = memo.BeginDraw(1);
  EXPECT_FALSE(skip);
  // Only EndDraw with a current epoch records the state as on screen; BeginDraw alone does not.
  memo.EndDraw(1, epoch);
  EXPECT_TRUE(memo.BeginDraw(1).first);
  EXPECT_FALSE(memo.BeginDraw(2).first);

  // A clear while a draw runs keeps the draw from counting.
  auto [skip2, stale] = memo.BeginDraw(2);
  EXPECT_TRUE(memo.Clear());
  memo.EndDraw(2, stale);
  EXPECT_FALSE(memo.BeginDraw(2).first);

  // Completes a draw of 2 in one line, so that the Invalidate after it has something to undo.
  memo.EndDraw(2, memo.BeginDraw(2).second);
  memo.Invalidate();
  EXPECT_FALSE(memo.BeginDraw(2).first);

  EXPECT_TRUE(memo.Hide());
  EXPECT_FALSE(memo.Hide());
  EXPECT_FALSE(memo.Clear());
  // Only 50 ms after the last accepted show, which the limit would refuse had Hide not reset it.
  EXPECT_TRUE(memo.Show(t0 + milliseconds(300)));  // right after a hide: at once
}

}  // namespace
}  // namespace mivo::render::overlayutil
