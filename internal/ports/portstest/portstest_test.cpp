/*
 * Drives each fake port by hand and pins down what other tests may rely on: how calls are
 * recorded, how scripted failures surface and how fake state changes. Calls go in through a port
 * method, and results are read back through recorded lines, counts or state getters. Each test
 * builds its own fakes; only the font and measurer test touches process-wide state, which it
 * resets before it ends.
 */
#include "internal/ports/portstest/portstest.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace mivo::portstest {
namespace {

const ctx::Context kBg = ctx::Context::Background();

// Cancels before returning, so the caller gets a context that has already ended and needs neither
// a timer nor a second thread.
ctx::Context Canceled() {
  auto [c, cancel] = ctx::WithCancel(kBg);
  cancel();
  return c;
}

// The fakes bundled in Fakes write to one recorder, which is what gives calls on different ports a
// single order. The expected strings fix the line format exactly, including "none" for an empty
// modifier set and "cmd,shift" for two combined flags, so a formatting change breaks this test.
TEST(RecorderTest, KeepsCallsInOrderAcrossPorts) {
  Fakes f;
  ASSERT_TRUE(f.system->MoveCursorToPoint(kBg, {10, 20}, false));
  ASSERT_TRUE(f.mouse->PerformActionAtPoint(kBg, action::Type::kLeftClick, {10, 20},
                                            action::kCmd | action::kShift));
  ASSERT_TRUE(f.mouse->Scroll(kBg, 0, -3, {}));
  ASSERT_TRUE(f.clipboard->WriteText(kBg, "copied"));
  ASSERT_TRUE(f.key_feed->Feed(kBg, "Cmd+V"));
  EXPECT_EQ(f.recorder->Lines(), (std::vector<std::string>{
                                     "system.MoveCursorToPoint((10,20), false)",
                                     "mouse.PerformActionAtPoint(left_click, (10,20), cmd,shift)",
                                     "mouse.Scroll(0, -3, none)",
                                     "clipboard.WriteText(copied)",
                                     "keyfeed.Feed(Cmd+V)",
                                 }));
  // A fake counts by bare method name, while the recorder counts by port or by port and method:
  // "mouse" matches both PerformActionAtPoint and Scroll, hence 2, and "mouse.Scroll" matches one.
  EXPECT_EQ(f.mouse->Count("Scroll"), 1u);
  EXPECT_EQ(f.recorder->Count("mouse"), 2u);
  EXPECT_EQ(f.recorder->Count("mouse.Scroll"), 1u);
  EXPECT_EQ(f.system->Cursor(), (geom::Point{10, 20}));
  EXPECT_EQ(f.clipboard->Texts(), (std::vector<std::string>{"copied"}));
}

// Four threads making 200 calls each must leave exactly 800 records; a lost update would show up
// as a smaller count. The joins come first so that the count is read after the last call.
TEST(RecorderTest, ConcurrentCallsAreAllRecorded) {
  FakeMouse mouse;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&mouse] {
      for (int i = 0; i < 200; ++i) (void)mouse.ReleaseHeldButtons(kBg);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mouse.Count("ReleaseHeldButtons"), 800u);
}

// A scripted failure belongs to one method name: Scroll keeps failing until Heal, while
// ReleaseHeldButtons on the same fake still succeeds.
TEST(FakeBaseTest, ScriptedFailuresUntilHealed) {
  FakeMouse mouse;
  mouse.FailOn("Scroll", derrors::New(derrors::kActionFailed, "wheel stuck"));
  auto got = mouse.Scroll(kBg, 1, 1, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "wheel stuck");
  EXPECT_TRUE(mouse.ReleaseHeldButtons(kBg));
  mouse.Heal("Scroll");
  EXPECT_TRUE(mouse.Scroll(kBg, 1, 1, {}));
  EXPECT_EQ(mouse.Count("Scroll"), 2u);  // the refused call is recorded too
}

TEST(FakeAccessibilityTest, AnswersElementsThroughTheFilter) {
  FakeAccessibility ax;
  ax.elements = {
      *element::NewElement("a", {{0, 0}, {20, 20}}, "AXButton", element::WithTitle("Open")),
      *element::NewElement("b", {{0, 0}, {20, 20}}, "AXLink", element::WithTitle("Help"))};
  ports::ElementFilter filter = ports::DefaultElementFilter();
  // Lower-case "open" has to match the title "Open", so the match ignores case; the element titled
  // "Help" drops out.
  filter.title_contains = "open";
  auto got = ax.ClickableElements(kBg, filter);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0]->ID(), "a");
  // The fake also keeps the filter it was handed, letting a test check what its caller asked for
  // as well as what came back.
  ASSERT_EQ(ax.Filters().size(), 1u);
  EXPECT_EQ(ax.Filters()[0].title_contains, "open");
}

TEST(FakeAccessibilityTest, SideSourcesAnswerOnlyWhenIncludedAndWindowOnlyUnlessSkipped) {
  FakeAccessibility ax;
  ax.elements = {*element::NewElement("win", {{0, 0}, {20, 20}}, "AXButton")};
  ax.side_elements = {*element::NewElement("dock", {{0, 0}, {20, 20}}, "AXDockItem")};
  auto ids = [&](const ports::ElementFilter& filter) {
    std::vector<std::string> out;
    // The result is held in a named variable because the loop below walks a reference into it;
    // iterating straight over the value of a temporary could leave that reference dangling.
    const auto got = ax.ClickableElements(kBg, filter);
    for (const auto& el : got.value()) out.push_back(el->ID());
    return out;
  };
  ports::ElementFilter filter = ports::DefaultElementFilter();
  EXPECT_EQ(ids(filter), (std::vector<std::string>{"win"}));
  // The filter accumulates changes from here on. With the dock included, window elements come
  // first and side elements after them; skipping window elements then leaves just "dock", since
  // include_dock is still set.
  filter.include_dock = true;
  EXPECT_EQ(ids(filter), (std::vector<std::string>{"win", "dock"}));
  filter.skip_window_elements = true;
  EXPECT_EQ(ids(filter), (std::vector<std::string>{"dock"}));
}

// Type reports whether the key reached the handler. Of the three keys, "b" alone arrives: "a"
// comes before Enable and "c" after Destroy. Enabling a destroyed tap still returns success, but
// the tap stays disabled, so IsEnabled is the check that tells the truth.
TEST(FakeEventTapTest, DeliversOnlyWhileEnabledAndNothingAfterDestroy) {
  FakeEventTap tap;
  std::vector<std::string> typed;
  tap.SetHandler([&typed](const std::string& key) { typed.push_back(key); });
  EXPECT_FALSE(tap.Type("a"));
  ASSERT_TRUE(tap.Enable(kBg));
  EXPECT_TRUE(tap.Type("b"));
  tap.Destroy();
  EXPECT_FALSE(tap.Type("c"));
  ASSERT_TRUE(tap.Enable(kBg));
  EXPECT_FALSE(tap.IsEnabled());
  EXPECT_EQ(typed, (std::vector<std::string>{"b"}));
  // The tap is also the keyboard-layout reporter.
  auto port = std::make_shared<FakeEventTap>();
  // The cast starts from the base port pointer, as it would in code that knows just the port, so
  // it proves the capability can be discovered at run time.
  std::shared_ptr<ports::EventTapPort> as_port = port;
  EXPECT_NE(std::dynamic_pointer_cast<ports::KeyboardLayoutReporter>(as_port), nullptr);
}

// Press and Release return how many callbacks ran. Each registration gets its own id, and
// unregistering the first leaves "Cmd+J" in place. The third press finds no callback and returns
// 0, so pressed ends at 2.
TEST(FakeHotkeysTest, PressAndReleaseCallRegisteredCallbacksUntilUnregistered) {
  FakeHotkeys hotkeys;
  int pressed = 0, released = 0;
  auto a = hotkeys.Register("Cmd+Shift+Space", [&] { ++pressed; });
  auto b = hotkeys.RegisterWithRelease(
      "Cmd+J", [&] { ++pressed; }, [&] { ++released; });
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(hotkeys.Press("Cmd+Shift+Space"), 1);
  EXPECT_EQ(hotkeys.Press("Cmd+J"), 1);
  EXPECT_EQ(hotkeys.Release("Cmd+J"), 1);
  hotkeys.Unregister(*a);
  EXPECT_EQ(hotkeys.Press("Cmd+Shift+Space"), 0);
  EXPECT_EQ(hotkeys.Registered(), (std::vector<std::string>{"Cmd+J"}));
  hotkeys.UnregisterAll();
  EXPECT_TRUE(hotkeys.Registered().empty());
  EXPECT_EQ(pressed, 2);
  EXPECT_EQ(released, 1);
}

// The callback calls back into Register while Press is still running. If Press held a
// non-recursive lock across the callback, this test would hang instead of failing.
TEST(FakeHotkeysTest, CallbackMayRegisterAgainWithoutDeadlock) {
  FakeHotkeys hotkeys;
  ASSERT_TRUE(hotkeys.Register("F1", [&] { (void)hotkeys.Register("F2", [] {}); }));
  EXPECT_EQ(hotkeys.Press("F1"), 1);
  EXPECT_EQ(hotkeys.Registered().size(), 2u);
}

TEST(FakeAppWatcherTest, CallsEveryCallbackInOrderAdded) {
  FakeAppWatcher watcher;
  std::vector<std::string> seen;
  watcher.OnActivate(
      [&](const std::string& n, const std::string& id) { seen.push_back("1 " + n + " " + id); });
  watcher.OnActivate([&](const std::string& n, const std::string&) { seen.push_back("2 " + n); });
  watcher.OnScreenParametersChanged([&] { seen.push_back("screens"); });
  watcher.FireActivate("Safari", "com.apple.Safari");
  watcher.FireScreenParametersChanged();
  // No deactivation callback was added, so this call must leave the list unchanged.
  watcher.FireDeactivate("Safari", "com.apple.Safari");
  EXPECT_EQ(seen, (std::vector<std::string>{"1 Safari com.apple.Safari", "2 Safari", "screens"}));
}

// Click returns whether the click was queued. The second one is refused because the first is still
// unread; one receive empties the queue and the next finds nothing.
TEST(FakeSystrayTest, ClickQueueHoldsOneAndDropsTheRest) {
  FakeSystray tray;
  auto quit = tray.AddMenuItem("Quit");
  auto sub = tray.AddMenuItem("Modes")->AddSubMenuItem("Hints");
  // Find has to return the same item that AddMenuItem did: the click goes in through this pointer
  // and is read from quit's channel. It also reaches nested entries, as the lookup of "Hints"
  // shows.
  auto item = tray.Find("Quit");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->Click());
  EXPECT_FALSE(item->Click());
  EXPECT_TRUE(quit->Clicked()->TryRecv().Ok());
  EXPECT_FALSE(quit->Clicked()->TryRecv().Ok());
  EXPECT_EQ(tray.Find("Hints"), sub);
  sub->Check();
  EXPECT_TRUE(sub->Checked());
}

// Optional abilities are found by casting the port pointer, while sys keeps the concrete type for
// scripting. CursorSynchronizer must be absent here; FakeSyncingSystem is the fake that offers it.
TEST(FakeSystemTest, CapabilitiesOfTheCursor) {
  auto sys = std::make_shared<FakeSystem>();
  std::shared_ptr<ports::SystemPort> port = sys;
  auto relative = std::dynamic_pointer_cast<ports::RelativeCursorMover>(port);
  ASSERT_NE(relative, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ports::CursorSettler>(port), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ports::InstantCursorMover>(port), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ports::SystemCursorHider>(port), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<ports::CursorSynchronizer>(port), nullptr);

  sys->SetCursor({100, 100});
  EXPECT_EQ(*relative->MoveCursorBy(kBg, {5, -5}), true);
  EXPECT_EQ(sys->Cursor(), (geom::Point{105, 95}));
  // An unhandled move is a successful result holding false, not an error, and the cursor stays at
  // (105,95).
  sys->relative_moves_handled = false;
  EXPECT_EQ(*relative->MoveCursorBy(kBg, {5, -5}), false);
  EXPECT_EQ(sys->Cursor(), (geom::Point{105, 95}));

  sys->screens = {{"Left", {{-1920, 0}, {0, 1080}}}, {"Main", {{0, 0}, {1440, 900}}}};
  sys->SetCursor({-5, 10});
  EXPECT_EQ(*sys->ScreenBounds(kBg), (geom::Rect{{-1920, 0}, {0, 1080}}));
  // x = 5000 lies on neither screen, and the answer is then Left, the first in the list, rather
  // than Main.
  sys->SetCursor({5000, 10});
  EXPECT_EQ(*sys->ScreenBounds(kBg), (geom::Rect{{-1920, 0}, {0, 1080}}));
}

TEST(OptionalCapabilityFakesTest, OfferWhatNoPortOfThisBuildOffers) {
  auto plain = std::make_shared<FakeKeyFeed>();
  auto gated = std::make_shared<FakeGatedKeyFeed>();
  std::shared_ptr<ports::KeyFeedPort> port = plain;
  EXPECT_EQ(std::dynamic_pointer_cast<ports::KeyFeedGate>(port), nullptr);
  port = gated;
  auto gate = std::dynamic_pointer_cast<ports::KeyFeedGate>(port);
  ASSERT_NE(gate, nullptr);
  EXPECT_TRUE(gate->ReachesApp());
  // The scripted failure closes the gate but does not stop Feed, which still succeeds below. Both
  // gate checks are recorded, the refused one included.
  gated->FailOn("ReachesApp", derrors::New(derrors::kSecureInputEnabled, "secure input is on"));
  EXPECT_FALSE(gate->ReachesApp());
  ASSERT_TRUE(port->Feed(kBg, "x"));
  EXPECT_EQ(gated->Lines(), (std::vector<std::string>{"keyfeed.ReachesApp()",
                                                      "keyfeed.ReachesApp()", "keyfeed.Feed(x)"}));

  std::shared_ptr<ports::SystemPort> sys = std::make_shared<FakeSyncingSystem>();
  EXPECT_NE(std::dynamic_pointer_cast<ports::CursorSynchronizer>(sys), nullptr);
}

TEST(FontAndMeasurerFakesTest, InstallIntoTheProcessSlots) {
  auto resolver = std::make_shared<FakeFontResolver>();
  resolver->names["Menlo"] = "Menlo-Regular";
  auto measurer = std::make_shared<FakeTextMeasurer>();
  ports::SetFontResolver(resolver);
  ports::SetTextMeasurer(measurer);
  EXPECT_EQ(ports::ResolveFont("Menlo"), "Menlo-Regular");
  // A name missing from the map comes back unchanged, yet still counts as a Resolve call, which
  // makes the total 2.
  EXPECT_EQ(ports::ResolveFont("Helvetica"), "Helvetica");
  auto metrics = ports::MeasureText("abc", "Menlo", 10, true);
  ASSERT_TRUE(metrics);
  EXPECT_EQ(*metrics, (ports::TextMetrics{21, 12}));
  // The slots outlive this test, so the defaults go back in before it ends. The local pointers
  // keep both fakes alive for the checks that follow.
  ports::SetFontResolver(nullptr);
  ports::SetTextMeasurer(nullptr);
  EXPECT_EQ(measurer->Lines(),
            (std::vector<std::string>{"measurer.Measure(abc, Menlo, 10, true)"}));
  EXPECT_EQ(resolver->Count("Resolve"), 2u);
}

TEST(FakeVisionTest, AccurateReaderIsReadyAtOnce) {
  FakeVision vision;
  auto ready = vision.PrepareAccurateRead();
  EXPECT_TRUE(ready->Closed());
  // The channel is closed rather than merely empty, so a caller waiting for readiness does not
  // block.
  EXPECT_EQ(ready->TryRecv().status, event::RecvStatus::kClosed);
}

// The surface name comes from the frame type, except for a custom frame, which supplies its own.
// ClearFrame returns the surface to "idle" and is logged as a draw too.
TEST(FakeOverlayTest, ShowsFramesOnTheirSurfaces) {
  FakeOverlay overlay;
  EXPECT_FALSE(overlay.IsVisible());
  ASSERT_TRUE(overlay.ShowFrame(kBg, ports::GridFrame{}));
  EXPECT_EQ(overlay.Surface(), "grid");
  ASSERT_TRUE(overlay.ShowFrame(kBg, ports::CustomFrame{"resize"}));
  EXPECT_EQ(overlay.Surface(), "resize");
  EXPECT_TRUE(overlay.IsVisible());
  ASSERT_TRUE(overlay.ClearFrame(kBg));
  EXPECT_FALSE(overlay.IsVisible());
  EXPECT_EQ(overlay.Surface(), "idle");
  EXPECT_EQ(overlay.Draws(),
            (std::vector<std::string>{"ShowFrame grid", "ShowFrame resize", "ClearFrame"}));
}

TEST(FakeOverlayTest, EndedContextDrawsNothing) {
  FakeOverlay overlay;
  const ctx::Context ended = Canceled();
  // All four calls run while the list is built, before the first check, so the draw log below
  // covers every one of them.
  for (auto status : {overlay.ShowFrame(ended, ports::ScrollFrame{}),
                      overlay.RedrawFrame(ended, ports::ScrollFrame{}), overlay.ClearFrame(ended),
                      overlay.Refresh(ended)}) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Code(), derrors::kContextCanceled);
    EXPECT_EQ(status.error().Message(), "operation canceled");
  }
  EXPECT_TRUE(overlay.Draws().empty());
  EXPECT_FALSE(overlay.IsVisible());
  EXPECT_TRUE(overlay.Health(ended));  // Health ignores the context
}

TEST(FakeOverlayTest, RefusesWorkAfterDestroy) {
  FakeOverlay overlay;
  ASSERT_TRUE(overlay.ShowFrame(kBg, ports::HintsFrame{}));
  overlay.ShowIndicator(ports::Indicator::kMode);
  overlay.Destroy();
  overlay.Destroy();  // a second teardown does nothing

  EXPECT_FALSE(overlay.IsVisible());
  EXPECT_FALSE(overlay.IndicatorShown(ports::Indicator::kMode));
  auto health = overlay.Health(kBg);
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().Code(), derrors::kNotSupported);
  EXPECT_EQ(health.error().Message(), "the overlay has been destroyed");
  const ports::FeatureCapability cap = overlay.OverlayCapabilities();
  EXPECT_EQ(cap.status, "stub");
  EXPECT_EQ(cap.detail, "the overlay has been destroyed");
  EXPECT_FALSE(cap.Supported());

  // Every other operation returns at once, without error and without drawing,
  // even with an ended context.
  const auto before = overlay.Draws();
  EXPECT_TRUE(overlay.ShowFrame(kBg, ports::GridFrame{}));
  // Success here means that destruction is checked ahead of the context; a live overlay would
  // answer with the cancellation error.
  EXPECT_TRUE(overlay.ShowFrame(Canceled(), ports::GridFrame{}));
  EXPECT_TRUE(overlay.RedrawFrame(kBg, ports::GridFrame{}));
  EXPECT_TRUE(overlay.ClearFrame(kBg));
  EXPECT_TRUE(overlay.Refresh(kBg));
  EXPECT_TRUE(overlay.DrawHintSearch({}));
  overlay.DrawVirtualPointer(1, 2);
  overlay.DrawModeIndicator(1, 2);
  overlay.ShowIndicator(ports::Indicator::kVirtualPointer);
  overlay.Flush();
  EXPECT_EQ(overlay.VimStatusBar({{0, 0}, {100, 100}}), geom::Rect{});
  EXPECT_FALSE(overlay.IsVisible());
  EXPECT_EQ(overlay.Draws(), before);
  EXPECT_FALSE(overlay.IndicatorShown(ports::Indicator::kVirtualPointer));
}

TEST(FakeOverlayTest, ScriptedDrawFailureIsAnswered) {
  FakeOverlay overlay;
  overlay.FailOn("DrawHintSearch",
                 derrors::New(derrors::kNotSupported, "no room for the search input"));
  auto got = overlay.DrawHintSearch({{{0, 0}, {10, 10}}, "ab", 3});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Code(), derrors::kNotSupported);
  EXPECT_FALSE(overlay.HintSearchShown());
  // A failed search draw leaves the rest working: the status bar still takes the last 24 units of
  // the height, 76 to 100, and the capability stays "supported".
  EXPECT_EQ(overlay.VimStatusBar({{0, 0}, {100, 100}}), (geom::Rect{{0, 76}, {100, 100}}));
  EXPECT_EQ(overlay.OverlayCapabilities().status, "supported");
}

}  // namespace
}  // namespace mivo::portstest
