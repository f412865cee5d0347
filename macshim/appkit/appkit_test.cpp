/*
 * Drives the application-kit calls, and some graphics and notification calls, against a desktop
 * set up by a Stage. Each test changes the desktop through stage.desktop(), as a user or the
 * system would, and checks what the services report or what was journaled. Callbacks arrive on the
 * main thread, so their counters are atomic and Settle is called before they are read.
 */
#include "macshim/appkit/appkit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "macshim/dispatch/dispatch.hpp"
#include "macshim/graphics/graphics.hpp"
#include "macshim/notifications/notifications.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::appkit {
namespace {

using shimtest::Stage;

// Frames are x, y, width and height with y downwards. Screen 2 lies to the right of screen 1 and
// starts 180 above its top, and screen 3 lies wholly above it. The centre of the only window,
// (1700, 250), is on screen 2.
constexpr std::string_view kTwoScreens = R"({
  "screens": [{"id": 1, "frame": [0, 0, 1440, 900]}, {"id": 2, "frame": [1440, -180, 1920, 1080], "scale": 2},
              {"id": 3, "frame": [0, -1080, 1920, 1080]}],
  "frontmost": "a.b",
  "applications": [{"pid": 9, "bundle_id": "a.b", "bundle_path": "/Applications/B.app",
                    "windows": [{"frame": [1500, 100, 400, 300]}]}]})";

TEST(AppKitTest, ScreensInBottomLeftCoordinatesAndDisplaysInGlobalOnes) {
  Stage stage{kTwoScreens};
  const auto screens = Screens();
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[1].frame, (Rect{1440, 0, 1920, 1080})) << "900 - (-180 + 1080) = 0";
  EXPECT_EQ(screens[2].frame, (Rect{0, 900, 1920, 1080}));
  EXPECT_EQ(MainScreen()->display_id, 2u) << "the screen of the focused window";
  stage.desktop().MovePointer(Point{100, 100});
  EXPECT_EQ(MouseLocation(), (Point{100, 800}));

  EXPECT_EQ(graphics::MainDisplayId(), 1u);
  // The width of 1920 times the scale of 2.
  EXPECT_EQ(graphics::DisplayPixelsWide(2), 3840u);
  // 1439 is the last whole x on screen 1, as screen 2 begins at 1440. The rectangle below runs
  // from 1400 to 1500 and so meets both; screen 3 only touches its edge at y 0 and is not counted.
  EXPECT_EQ(graphics::DisplaysWithPoint(Point{1439, 10}, 4), std::vector<graphics::DisplayId>{1});
  EXPECT_EQ(graphics::DisplaysWithRect(Rect{1400, 0, 100, 10}, 32), (std::vector<graphics::DisplayId>{1, 2}));
  EXPECT_EQ(ApplicationPathsForBundleId("a.b"), std::vector<std::string>{"/Applications/B.app"});

  std::atomic<int> calls{0};
  graphics::RegisterReconfigurationCallback([&](graphics::DisplayId, bool) { ++calls; });
  std::atomic<int> screen_changes{0};
  AddObserver(NoteKind::kScreenParametersChanged, [&](const Note&) { ++screen_changes; });
  const auto id = stage.desktop().AddScreen(desktop::Screen{0, "New", Rect{-800, 0, 800, 600}});
  EXPECT_TRUE(stage.desktop().RemoveScreen(id));
  stage.Settle();
  // One screen added and one removed make two changes: four display callbacks in all, but a single
  // screen note for each change.
  EXPECT_EQ(calls.load(), 4);
  EXPECT_EQ(screen_changes.load(), 2);
}

TEST(AppKitTest, StatusMenuItemsAreFoundByTagAndClicksRunTheirActionOnMain) {
  Stage stage;
  std::atomic<int> clicked{0};
  std::atomic<bool> on_main{false};
  // Menu calls belong on the main thread, and Sync makes sure the whole menu is built before the
  // checks below start.
  dispatch::MainQueue()->Sync([&] {
    CreateStatusItem();
    const auto top = NewMenuItem("Enabled", 1, nullptr);
    const auto sub = NewMenuItem("Modes", 2, nullptr);
    AppendMenuItem(0, top);
    AppendMenuItem(0, sub);
    AppendMenuItem(sub, NewMenuItem("Hints", 3, [&] {
                     on_main = dispatch::IsMainThread();
                     ++clicked;
                   }));
    AppendMenuItem(sub, NewSeparatorItem());
    // Kept as the last menu change, because the end of the test expects it to be the newest "menu"
    // entry.
    SetMenuItemChecked(top, true);
  });
  // Tag 3 exists only inside the submenu, so finding it takes the search below the top level.
  ASSERT_TRUE(MenuItemWithTag(3).has_value());
  EXPECT_TRUE(HasSubmenu(*MenuItemWithTag(2)));
  EXPECT_FALSE(MenuItemWithTag(9).has_value());
  EXPECT_TRUE(stage.desktop().ClickMenuItem(3));
  EXPECT_FALSE(stage.desktop().ClickMenuItem("Nothing"));
  stage.Settle();
  EXPECT_EQ(clicked.load(), 1);
  EXPECT_TRUE(on_main.load());
  const auto menu = stage.desktop().Log("menu");
  EXPECT_EQ(menu.back().Text("op"), "checked");
  EXPECT_EQ(menu.back().Text("title"), "Enabled");
}

TEST(AppKitTest, APendingAlertWaitsForItsAnswerWhileTheMainLoopRuns) {
  Stage stage;
  // With no scripted answer, this default makes RunModalAlert wait instead of returning at once.
  stage.desktop().Write([](desktop::State& s) { s.alert_default = "pending"; });
  std::atomic<int> answer{0};
  // Has to be Async: the alert blocks its caller until it is answered, and the answer comes from
  // this thread further down.
  dispatch::MainQueue()->Async([&] {
    answer = RunModalAlert(desktop::Alert{"Welcome", "No configuration file found.", "informational",
                                          {"Create Config", "Use Defaults (No Config)", "Quit"}});
  });
  while (!stage.desktop().PendingAlert()) std::this_thread::yield();
  std::atomic<bool> ran{false};
  dispatch::MainQueue()->Sync([&] { ran = true; });  // the main queue still drains
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(stage.desktop().AnswerAlert("Quit"));
  stage.Settle();
  // "Quit" is the third button, index 2, so the expected code is 1002.
  EXPECT_EQ(answer.load(), kFirstButtonReturn + 2);
  EXPECT_EQ(stage.desktop().Log("alert").back().Text("answer"), "Quit");
}

TEST(AppKitTest, PasteboardAppearanceAndNotifications) {
  Stage stage;
  PasteboardClear();
  PasteboardSetString("copied");
  EXPECT_EQ(PasteboardString(), "copied");
  EXPECT_EQ(PasteboardChangeCount(), 2);

  // Must run before SharedApplication is called below, since from then on the appearance has a
  // value.
  EXPECT_EQ(EffectiveAppearanceIsDark(), std::nullopt) << "no application object yet";
  EXPECT_EQ(UserDefaultString("AppleInterfaceStyle"), std::nullopt);
  std::atomic<int> changes{0};
  ObserveEffectiveAppearance([&] { ++changes; });
  stage.desktop().SetAppearance(true);
  // Setting the same appearance again is no change, which is why the observer is expected to run
  // only once.
  stage.desktop().SetAppearance(true);
  SharedApplication();
  EXPECT_EQ(EffectiveAppearanceIsDark(), true);
  EXPECT_EQ(UserDefaultString("AppleInterfaceStyle"), "Dark");
  stage.Settle();
  EXPECT_EQ(changes.load(), 1);

  stage.desktop().Write([](desktop::State& s) { s.notification_authorization = desktop::Authorization::kPending; });
  // Starts at -1 so that a callback that has not run can be told apart from a refusal, which would
  // store 0.
  std::atomic<int> granted{-1};
  notifications::RequestAuthorization([&](bool g, const std::string&) { granted = g ? 1 : 0; });
  stage.Settle();
  EXPECT_EQ(granted.load(), -1) << "waits for the answer";
  stage.desktop().AnswerNotificationAuthorization(true);
  stage.Settle();
  EXPECT_EQ(granted.load(), 1);
  notifications::Add({"id.1", "Mivo", "first", true}, nullptr);
  // Reusing the identifier replaces the first notification, leaving one delivered with the newer
  // body.
  notifications::Add({"id.1", "Mivo", "again", true}, nullptr);
  ASSERT_EQ(notifications::Delivered().size(), 1u);
  EXPECT_EQ(notifications::Delivered()[0].body, "again");
}

}  // namespace
}  // namespace macshim::appkit
