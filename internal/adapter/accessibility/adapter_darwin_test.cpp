// The adapter over the real client and the element layer, on the stand-in's
// desktop: what each surface yields, and that every native handle obtained
// along the way is given back, also by tasks that finish after the caller
// stopped waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/adapter.hpp"
#include "internal/adapter/accessibility/native/client.hpp"
#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::accessibility {
namespace {

using darwin::testutil::Scene;

const ctx::Context kBackground = ctx::Context::Background();

// Builds one element as JSON text. Title and role are spliced in unescaped, so neither may contain
// a quote or a backslash.
std::string Button(const std::string& title, int x, int y, const std::string& role = "AXButton") {
  return R"({"role": ")" + role + R"(", "title": ")" + title + R"(", "frame": [)" + std::to_string(x) + ", " +
         std::to_string(y) + R"(, 20, 20], "actions": ["AXPress"]})";
}

// A focused window with `buttons` buttons in rows of 30, the application's
// menu bar, the Dock, Notification Center, Stage Manager and a status-item
// application.
std::string Desktop(int buttons) {
  std::string children;
  for (int i = 0; i < buttons; ++i) {
    // Buttons are 20 wide on a 25 grid, 30 to a row, so none overlap: number 31 lands at x 35, y
    // 65. Even 250 of them end at x 755 and y 260, inside the 800 by 600 window.
    children += (i ? "," : "") + Button("b" + std::to_string(i), 10 + (i % 30) * 25, 40 + (i / 30) * 25);
  }
  return R"({"screens": [{"frame": [0, 0, 1000, 800]}], "frontmost": "com.example.app", "applications": [
    {"pid": 600, "bundle_id": "com.example.app", "menu_bar": [)" +
         Button("File", 90, 0, "AXMenuBarItem") + R"(],
     "windows": [{"title": "win", "frame": [0, 30, 800, 600], "focused": true, "children": [)" +
         children + R"(]}]},
    {"pid": 601, "bundle_id": "com.apple.dock", "elements": [
      {"role": "AXList", "frame": [100, 740, 400, 60], "children": [)" +
         Button("Finder", 110, 750, "AXDockItem") + "," + Button("Mail", 140, 750, "AXDockItem") + R"(]}]},
    {"pid": 602, "bundle_id": "com.apple.notificationcenterui", "elements": [
      {"role": "AXGroup", "title": "note", "frame": [700, 40, 280, 80], "actions": ["AXPress"]}]},
    {"pid": 603, "bundle_id": "com.apple.WindowManager", "elements": [)" +
         Button("strip", 5, 300) + R"(]},
    {"pid": 604, "bundle_id": "com.example.status", "menu_bar": [
      {"role": "AXMenuBarItem", "subrole": "AXMenuExtra", "title": "extra", "frame": [900, 0, 24, 24],
       "actions": ["AXPress"]}]}]})";
}

std::vector<std::string> Titles(const std::vector<element::ElementPtr>& elements) {
  std::vector<std::string> out;
  for (const auto& e : elements) out.push_back(e->Title());
  std::sort(out.begin(), out.end());
  return out;
}

// Scene is declared before the adapter and so destroyed after it: tasks the adapter still has to
// join can go on using the desktop.
TEST(AdapterDarwinTest, EverySurfaceYieldsItsElementsAndNoHandleStaysOpen) {
  Scene scene{Desktop(3)};
  Adapter adapter({.client = native::New(nullptr, nullptr)});
  // This set governs the window scan; the menu-bar, Dock and Notification Center items expected
  // below have other roles and are still found.
  adapter.UpdateClickableRoles({"AXButton"});
  ports::ElementFilter filter = ports::DefaultElementFilter();
  filter.include_menubar = filter.include_dock = filter.include_notification_center = filter.include_stage_manager =
      filter.include_pip = filter.include_screen_capture = true;
  filter.additional_menubar_targets = {"com.example.status"};
  auto got = adapter.ClickableElements(kBackground, filter);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  // Byte order puts capitals before lower case. The list is fully accounted for by the desktop's
  // own surfaces, so asking for pip and screen capture adds nothing and fails nothing.
  EXPECT_EQ(Titles(*got), (std::vector<std::string>{"File", "Finder", "Mail", "b0", "b1", "b2", "extra", "note",
                                                    "strip"}));
  for (const auto& e : *got) EXPECT_EQ(e->Source(), "axtree");
  EXPECT_EQ(scene.LiveHandles(), 0);

  // The menu bar is filtered, the Dock is not.
  filter.roles = {"AXButton"};
  got = adapter.ClickableElements(kBackground, filter);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  // File and extra are both AXMenuBarItem and drop out. The note is an AXGroup and yet stays, so
  // Notification Center ignores the role filter just as the Dock does.
  EXPECT_EQ(Titles(*got), (std::vector<std::string>{"Finder", "Mail", "b0", "b1", "b2", "note", "strip"}));
  EXPECT_EQ(scene.LiveHandles(), 0);

  EXPECT_EQ(adapter.FocusedAppBundleID(kBackground).value(), "com.example.app");
  EXPECT_EQ(scene.LiveHandles(), 0);
}

// 250 nodes exceed the limit of 100 for converting in sequence, so both rounds go through the
// worker path.
TEST(AdapterDarwinTest, LargeWindowsAreConvertedOnWorkersWithTheSameResult) {
  Scene scene{Desktop(250)};
  std::vector<std::string> want;
  for (int i = 0; i < 250; ++i) want.push_back("b" + std::to_string(i));
  // Sorted as text, b10 before b2, to match Titles; the workers' results are merged in finishing
  // order, so position proves nothing.
  std::sort(want.begin(), want.end());
  // One processor makes a single chunk of 250; three make chunks of 84, 84 and 82, which must
  // merge without loss or repetition.
  for (int processors : {1, 3}) {
    SCOPED_TRACE(processors);
    Adapter adapter({.client = native::New(nullptr, nullptr), .processors = processors});
    adapter.UpdateClickableRoles({"AXButton"});
    auto got = adapter.ClickableElements(kBackground, ports::DefaultElementFilter());
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(Titles(*got), want);
    EXPECT_EQ(scene.LiveHandles(), 0);
  }
}

// The real client, but its window scans hold their nodes until the test
// lets them go.
class HeldClient : public native::Client {
 public:
  using native::Client::Client;
  Result<std::vector<ax::NodePtr>> ClickableNodes(const ctx::Context& c, ax::Element* root,
                                                  const std::vector<std::string>& roles, int max_depth,
                                                  bool read_state) override {
    // The real scan runs first, so its nodes already hold native handles when the test is told to
    // go on.
    auto nodes = native::Client::ClickableNodes(c, root, roles, max_depth, read_state);
    holding.Fire();
    let_go.Wait();
    return nodes;
  }
  // holding goes from scan to test, let_go from test to scan. Fire let_go before destroying the
  // adapter, whose destructor would otherwise wait for a scan that never returns.
  syncutil::Signal holding, let_go;
};

TEST(AdapterDarwinTest, ScansThatOutliveAnEndedWaitStillReleaseTheirHandles) {
  Scene scene{Desktop(150)};
  auto client = std::make_shared<HeldClient>(nullptr, nullptr);
  client->SetClickableRoles({"AXButton"});
  // Held by pointer so that the test can destroy the adapter, and thereby join its tasks, while
  // the scene is still there to count handles.
  auto adapter = std::make_unique<Adapter>(AdapterOptions{.client = client});
  auto [c, cancel] = ctx::WithCancel(kBackground);
  std::jthread canceller([&, cancel = cancel] {
    // Cancelling only after the scan has its nodes makes the outcome certain: the wait ends while
    // the handles are open, not before they are obtained.
    client->holding.Wait();
    cancel();
  });
  auto got = adapter->ClickableElements(c, ports::DefaultElementFilter());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "[CONTEXT_CANCELED] element collection canceled: context canceled");
  EXPECT_GT(scene.LiveHandles(), 150);  // the window and its nodes, still held by the scan

  // Must precede the reset, which blocks until the held scan has returned and its nodes have been
  // released.
  client->let_go.Fire();
  adapter.reset();  // waits for the scan
  EXPECT_EQ(scene.LiveHandles(), 0);
}

}  // namespace
}  // namespace mivo::accessibility
