/*
 * Runs the client against scenes described in JSON, which stand in for the desktop, and checks the
 * nodes found, their order, the error codes and the debug lines. The helpers build the scene text
 * and reduce results to titles or counts. Many tests hold their wrappers in an inner block and
 * then expect LiveHandles to be 0, so a new wrapper belongs inside that block. The last test swaps
 * single ElementLayer functions to get answers that the scene does not give.
 */
#include "internal/adapter/accessibility/native/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"

namespace mivo::accessibility::native {
namespace {

using darwin::testutil::FakeSettings;
using darwin::testutil::Scene;
using darwin::testutil::SourceOf;

const ctx::Context kBackground = ctx::Context::Background();

// A focused window "win" (with the given children) of com.example.app,
// beside the given other applications.
std::string Desktop(std::string_view children, std::string_view others = "") {
  // The other applications come first in the list, followed by a comma only when there are some,
  // since JSON allows no stray comma. The example application is named as frontmost, so it keeps
  // the focus wherever it stands.
  return R"({"screens": [{"frame": [0, 0, 1000, 800]}], "frontmost": "com.example.app",
    "applications": [)" +
         std::string(others) + (others.empty() ? "" : ",") +
         R"({"pid": 600, "bundle_id": "com.example.app", "menu_bar": [
        {"role": "AXMenuBarItem", "title": "File", "frame": [90, 0, 40, 25], "actions": ["AXPress"]},
        {"role": "AXMenuBarItem", "title": "Edit", "frame": [130, 0, 40, 25], "actions": ["AXPress"]}],
      "windows": [{"title": "win", "frame": [0, 0, 800, 600], "focused": true, "element": {"id": "win"},
                   "children": [)" +
         std::string(children) + "]}]}]}";
}

// The extra text goes after the last field and must bring its own leading comma. With x = 10 the
// frame is [10, 10, 20, 20], which spans (10, 10) to (30, 30).
std::string Button(std::string_view title, int x, std::string_view extra = "") {
  return R"({"role": "AXButton", "title": ")" + std::string(title) + R"(", "frame": [)" + std::to_string(x) +
         R"(, 10, 20, 20], "actions": ["AXPress"])" + std::string(extra) + "}";
}

// A chain of 60 nested groups, each holding one button: a walk of depth d
// finds d buttons.
std::string DeepChain() {
  std::string chain = Button("b60", 70);
  // Builds from the inside out: each turn puts button i beside a group that holds everything made
  // so far, so b1 ends at the top and b60 at the bottom. The x positions run from 11 for b1 to 70
  // for b60, so no two buttons share a frame. The result is a bare list of siblings, as Desktop
  // expects for the children.
  for (int i = 59; i >= 1; --i) {
    chain = Button("b" + std::to_string(i), 10 + i) + R"(, {"role": "AXGroup", "children": [)" + chain + "]}";
  }
  return chain;
}

// Keeps the order of the nodes, so comparing titles also checks the walk order.
std::vector<std::string> Titles(const std::vector<ax::NodePtr>& nodes) {
  std::vector<std::string> out;
  for (const ax::NodePtr& n : nodes) out.push_back(n->Title());
  return out;
}

std::size_t CountFound(Client& client, ax::Element* root, int depth) {
  auto nodes = client.ClickableNodes(kBackground, root, {"AXButton"}, depth, false);
  // An ASSERT cannot be used in a function that returns a value, hence the EXPECT and the fallback
  // of 0. The streamed error text is evaluated only when the expectation fails.
  EXPECT_TRUE(nodes.has_value()) << nodes.error().Text();
  return nodes ? nodes->size() : 0;
}

TEST(ClientTest, DepthFollowsTheRequestThenTheSettingsAndWithoutSettingsStaysAtFifty) {
  // The chain is deeper than each limit tested here, so the counts show the limit and not the end
  // of the chain.
  Scene scene{Desktop(DeepChain())};
  auto settings = std::make_shared<FakeSettings>();
  settings->max_depth = 12;
  Client with(nullptr, SourceOf(settings));
  Client without(nullptr, nullptr);
  {
    // Both clients walk from this one window; the root need not come from the client that searches
    // it.
    auto window = with.FrontmostWindow(kBackground);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(CountFound(with, window->get(), 0), 12u);
    EXPECT_EQ(CountFound(with, window->get(), 5), 5u);
    EXPECT_EQ(CountFound(without, window->get(), 0), 50u);
    // Without settings the request of 5 has no effect, and the walk's own limit of 50 applies.
    EXPECT_EQ(CountFound(without, window->get(), 5), 50u);
  }
  // The window and the nodes have gone out of scope by now, so a handle still counted here would
  // be a leak.
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(ClientTest, NodesReadTheWalksInformation) {
  Scene scene{Desktop(Button("Save", 10, R"(, "description": "save it", "identifier": "save-id", "focused": true,
      "value": "v")") + "," +
                      R"({"role": "AXButton", "title": "flipped", "actions": ["AXPress"],
                         "attributes": {"AXPosition": {"x": 100, "y": 10}, "AXSize": {"width": -40, "height": 20}}})")};
  Client client(nullptr, nullptr);
  {
    auto window = client.FrontmostWindow(kBackground);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ((*window)->Role(), "AXWindow");
    auto nodes = client.ClickableNodes(kBackground, window->get(), {"AXButton"}, 0, false);
    ASSERT_TRUE(nodes.has_value());
    // The window is the root of the walk but is missing from the result, because its role is not
    // in the list.
    ASSERT_EQ(Titles(*nodes), (std::vector<std::string>{"Save", "flipped"}));
    ax::Node& save = *(*nodes)[0];
    EXPECT_EQ(save.Role(), "AXButton");
    EXPECT_EQ(save.Description(), "save it");
    EXPECT_EQ(save.Identifier(), "save-id");
    EXPECT_EQ(save.Value(), "v");
    EXPECT_TRUE(save.IsFocused());
    EXPECT_TRUE(save.IsClickable());
    EXPECT_EQ(save.Bounds(), (geom::Rect{{10, 10}, {30, 30}}));
    // SearchText belongs to a second base class and not to ax::Node, hence the cast. Title,
    // description and value are joined by spaces, and the identifier "save-id" is left out.
    EXPECT_EQ(static_cast<InfraNode&>(save).SearchText(), "Save save it v");
    EXPECT_TRUE(save.ID().starts_with("elem_0x"));
    EXPECT_NE(save.ID(), (*nodes)[1]->ID());
    // A negative width puts the minimum x at position plus width.
    EXPECT_EQ((*nodes)[1]->Bounds(), (geom::Rect{{60, 10}, {100, 30}}));

    save.Release();
    // The second call must do nothing. The reference stays valid because the list still holds the
    // wrapper; only the node inside it is gone.
    save.Release();
    EXPECT_EQ(save.Title(), "");
    EXPECT_FALSE(save.IsFocused());
    EXPECT_EQ(save.Bounds(), geom::Rect{});
    // A released node has a null handle address, which prints as a single 0.
    EXPECT_EQ(save.ID(), "elem_0x0");
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(ClientTest, TheWindowFoundAsItsOwnClickableNodeIsReleasedOnceByEach) {
  Scene scene{Desktop(Button("ok", 10))};
  Client client(nullptr, nullptr);
  auto window = client.FrontmostWindow(kBackground);
  ASSERT_TRUE(window.has_value());
  // With AXWindow among the roles the walk also returns its own root. The window is then held
  // twice, by the caller's wrapper and by the first node, and releasing one must not disturb the
  // other.
  auto nodes = client.ClickableNodes(kBackground, window->get(), {"AXWindow", "AXButton"}, 0, false);
  ASSERT_TRUE(nodes.has_value());
  ASSERT_EQ(Titles(*nodes), (std::vector<std::string>{"win", "ok"}));
  // The nodes go first and the root after them, so the root's handle has to outlive the tree that
  // was built from it.
  for (const ax::NodePtr& n : *nodes) n->Release();
  (*window)->Release();
  (*window)->Release();
  EXPECT_EQ(scene.LiveHandles(), 0);
  EXPECT_EQ((*window)->Role(), "");
}

TEST(ClientTest, TheIgnoreSettingOfTheRootsApplicationPassesEveryRole) {
  Scene scene{Desktop(Button("ok", 10) + R"(, {"role": "AXCell", "title": "cell", "frame": [40, 10, 20, 20],
      "actions": ["AXPress"]})")};
  auto settings = std::make_shared<FakeSettings>();
  // Keyed by bundle identifier, which the client must read from the window since the call below
  // does not name it.
  settings->ignore["com.example.app"] = true;
  Client client(nullptr, SourceOf(settings));
  auto window = client.FrontmostWindow(kBackground);
  ASSERT_TRUE(window.has_value());
  auto nodes = client.ClickableNodes(kBackground, window->get(), {"AXButton"}, 0, false);
  ASSERT_TRUE(nodes.has_value());
  // Only "ok" has the requested role. The window and the cell appear because the setting switches
  // the role check off.
  EXPECT_EQ(Titles(*nodes), (std::vector<std::string>{"win", "ok", "cell"}));
}

TEST(ClientTest, MenuBarUsesTheProcessWideRolesAndMenuBarItems) {
  Scene scene{Desktop(Button("ok", 10))};
  Client client(nullptr, nullptr);
  // The spaces around AXLink are there to be trimmed, as the next check shows. Neither role is
  // AXMenuBarItem, so finding "File" and "Edit" below proves that the query adds it.
  client.SetClickableRoles({"AXButton", " AXLink "});
  EXPECT_EQ(client.ClickableRoles(), (std::vector<std::string>{"AXButton", "AXLink"}));
  {
    auto nodes = client.MenuBarClickableElements(kBackground, 3);
    ASSERT_TRUE(nodes.has_value());
    EXPECT_EQ(Titles(*nodes), (std::vector<std::string>{"File", "Edit"}));
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

// A status-item application: a menu extra, and an ordinary menu-bar item
// whose menu must stay out of the walk.
constexpr std::string_view kStatusApp = R"({"pid": 700, "bundle_id": "com.example.status", "menu_bar": [
    {"role": "AXMenuBarItem", "subrole": "AXMenuExtra", "title": "extra", "frame": [900, 0, 24, 24],
     "actions": ["AXPress"]},
    {"role": "AXMenuBarItem", "title": "plain", "frame": [850, 0, 40, 24], "actions": ["AXPress"], "children": [
      {"role": "AXMenu", "frame": [850, 24, 100, 40], "children": [
        {"role": "AXMenuItem", "title": "item", "frame": [850, 24, 100, 20], "actions": ["AXPress"]}]}]}],
  "elements": [{"role": "AXButton", "title": "app-button", "frame": [10, 700, 20, 20], "actions": ["AXPress"]}]})";

TEST(ClientTest, BundleQueryWithMenuBarItemsKeepsOnlyTheMenuExtras) {
  Scene scene{Desktop(Button("ok", 10), kStatusApp)};
  Client client(nullptr, nullptr);
  {
    auto extras = client.ClickableElementsFromBundleID(kBackground, "com.example.status",
                                                       {"AXButton", "AXMenuBarItem", "AXMenu", "AXMenuItem"}, 0);
    ASSERT_TRUE(extras.has_value());
    // "item" is missing although AXMenuItem was asked for: its menu hangs below "plain", which is
    // no menu extra and is cut off with all it contains. "app-button" is missing because the
    // filter refuses AXButton.
    EXPECT_EQ(Titles(*extras), (std::vector<std::string>{"extra"}));
    // Without AXMenuBarItem in the list no filter is set, so the walk goes through "plain" and
    // reaches its menu item. The two menu-bar items are passed through but not returned, as their
    // role is not requested.
    auto all = client.ClickableElementsFromBundleID(kBackground, "com.example.status", {"AXButton", "AXMenuItem"}, 0);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(Titles(*all), (std::vector<std::string>{"item", "app-button"}));
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(ClientTest, AnApplicationThatIsNotRunningGivesNothing) {
  Scene scene{Desktop(Button("ok", 10))};
  auto log = std::make_shared<logging::Capture>();
  Client client(log, nullptr);
  // The scene has no application with this identifier, so the query stops before a walk starts.
  auto nodes = client.ClickableElementsFromBundleID(kBackground, "com.apple.PIPAgent", {}, 3);
  ASSERT_TRUE(nodes.has_value());
  EXPECT_TRUE(nodes->empty());
  const auto lines = log->Find("Application not found for bundle ID");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].FieldText("bundle_id"), "com.apple.PIPAgent");
  // The name comes from the client's constructor, which shows that the query logs through the
  // client's logger.
  EXPECT_EQ(lines[0].logger, "accessibility.client");
}

// An element of no kind this client makes.
class Foreign : public ax::Element {
 public:
  // It holds no handle, so there is nothing to give back.
  void Release() override {}
};

// Collects the failing calls in one table. The scene names no frontmost application, which makes
// the lookups of the focused application and frontmost window fail, while window "w" still offers
// a valid root for the cancelled walk.
TEST(ClientTest, FailuresCarryTheirCodes) {
  Scene scene{R"({"screens": [{"frame": [0, 0, 1000, 800]}], "applications": [
      {"bundle_id": "com.example.bare", "windows": [{"title": "w", "frame": [0, 0, 100, 100], "element": {"id": "w"}}]}]})"};
  Client client(nullptr, nullptr);
  auto [cancelled, cancel] = ctx::WithCancel(kBackground);
  // Cancelled before the walk begins, so the failure does not depend on timing.
  cancel();
  Foreign foreign;
  InfraWindow released{darwin::Element(scene.RefNamed("w"))};
  // Leaves a wrapper of the right type without a handle, which gets past the type check and fails
  // at the next one.
  released.Release();
  InfraApp no_app{darwin::Element()};
  auto window = std::make_shared<InfraWindow>(darwin::testutil::Scene::Named("w"));

  struct Case {
    std::string name;
    derrors::MaybeError err;
    std::string_view code;
    std::string message;
    // When empty, the cause is not checked. It stands last with a default so that the other cases
    // can leave it out.
    std::string_view cause_code = "";
  };
  // The calls return results of different types; reducing each to an optional error lets them
  // share one table. A call that succeeds gives none and fails the has_value check in the loop.
  auto err = [](const auto& result) -> derrors::MaybeError {
    if (result) return std::nullopt;
    return result.error();
  };
  // The calls run here, while the array is filled, and the loop only compares what they returned.
  const Case cases[] = {
      {"foreign root", err(client.ClickableNodes(kBackground, &foreign, {}, 0, false)), derrors::kInvalidInput,
       "invalid element type"},
      {"no root", err(client.ClickableNodes(kBackground, nullptr, {}, 0, false)), derrors::kInvalidInput,
       "invalid element type"},
      {"released root", err(client.ClickableNodes(kBackground, &released, {}, 0, false)), derrors::kInvalidInput,
       "element is nil"},
      {"cancelled walk", err(client.ClickableNodes(cancelled, window.get(), {}, 0, false)),
       derrors::kAccessibilityFailed, "failed to build accessibility tree", derrors::kContextCanceled},
      {"no such application", err(client.ApplicationByBundleID(kBackground, "com.example.none")),
       derrors::kAccessibilityFailed, "application not found"},
      {"no focused application", err(client.FocusedApplication(kBackground)), derrors::kAccessibilityFailed,
       "failed to get focused app"},
      {"no frontmost window", err(client.FrontmostWindow(kBackground)), derrors::kAccessibilityFailed,
       "failed to get frontmost window"},
      {"app without handle", err(no_app.Info()), derrors::kInvalidInput, "element is nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.err.has_value());
    EXPECT_EQ(c.err->Code(), c.code);
    EXPECT_EQ(c.err->Message(), c.message);
    if (!c.cause_code.empty()) {
      ASSERT_TRUE(c.err->Cause().has_value());
      EXPECT_EQ(c.err->Cause()->Code(), c.cause_code);
    }
  }
  // The same missing focused application that makes FrontmostWindow fail gives an empty list here,
  // not an error.
  EXPECT_TRUE(client.FrontmostAndPopoverWindows(kBackground).value().empty());
  EXPECT_EQ(no_app.BundleIdentifier(), "");
}

TEST(ClientTest, ApplicationsAnswerTheirIdentityAndInformation) {
  Scene scene{Desktop(Button("ok", 10))};
  Client client(nullptr, nullptr);
  {
    auto app = client.FocusedApplication(kBackground);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ((*app)->BundleIdentifier(), "com.example.app");
    auto info = (*app)->Info();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->role, "AXApplication");
    auto windows = client.FrontmostAndPopoverWindows(kBackground);
    ASSERT_TRUE(windows.has_value());
    // The scene has one window and no popover, so the focused window must not be listed twice.
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ((*windows)[0]->Role(), "AXWindow");
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
  EXPECT_TRUE(client.SupportsSupplementaryElements());
  // Close has nothing to shut down and reports success.
  EXPECT_TRUE(client.Close().has_value());
}

TEST(ClientTest, MissionControlFailuresAreWrappedAndItsNodesAreClickable) {
  Scene scene{Desktop(Button("ok", 10), R"({"bundle_id": "com.apple.WindowManager", "elements": [
      {"role": "AXGroup", "identifier": "mc", "children": [
        {"role": "AXButton", "title": "space", "frame": [100, 300, 200, 150], "actions": ["AXPress"]}]}]})")};
  Client client(nullptr, nullptr);
  // The Mission Control search takes no role list, so the process-wide roles are set here to let
  // the "space" button through.
  client.SetClickableRoles({"AXButton"});
  auto [cancelled, cancel] = ctx::WithCancel(kBackground);
  cancel();
  auto failed = client.MissionControlClickableNodes(cancelled, 5);
  ASSERT_FALSE(failed.has_value());
  // Cancellation is not NOT_SUPPORTED, so it is wrapped; the last test covers the code that passes
  // unchanged.
  EXPECT_EQ(failed.error().Code(), derrors::kAccessibilityFailed);
  EXPECT_EQ(failed.error().Message(), "failed to get Mission Control elements");
  {
    auto nodes = client.MissionControlClickableNodes(kBackground, 5);
    ASSERT_TRUE(nodes.has_value());
    EXPECT_EQ(Titles(*nodes), (std::vector<std::string>{"space"}));
    // The wrapper already carries the clickable mark, so no further element test is made.
    EXPECT_TRUE((*nodes)[0]->IsClickable());
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(ClientTest, ReplacedLayerOperationsShowThePassThroughAndTheEmptyTree) {
  Scene scene{Desktop(Button("ok", 10), kStatusApp)};
  auto log = std::make_shared<logging::Capture>();
  // Starts from the full set of defaults, so the functions not replaced below still answer from
  // the scene.
  ElementLayer layer = DefaultElementLayer();
  layer.mission_control_elements = [](const ctx::Context&, const logging::LoggerPtr&, const ax::SettingsSource&,
                                      int) -> Result<std::vector<darwin::TreeNodePtr>> {
    return derrors::Failf(derrors::kNotSupported, "not here");
  };
  // A success that holds no tree, which is a different case from a failed walk and must not become
  // an error.
  layer.build_tree = [](const ctx::Context&, const darwin::Element&, const darwin::TreeOptions&) {
    return Result<darwin::TreeNodePtr>(darwin::TreeNodePtr());
  };
  Client client(log, nullptr, layer);
  auto mission_control = client.MissionControlClickableNodes(kBackground, 5);
  ASSERT_FALSE(mission_control.has_value());
  EXPECT_EQ(mission_control.error().Text(), "[NOT_SUPPORTED] not here");

  // The focused application and its menu bar still exist in the scene, so the query gets as far as
  // the replaced build_tree. Otherwise a different debug line would be logged and the count below
  // would be 0.
  EXPECT_TRUE(client.MenuBarClickableElements(kBackground, 3).value().empty());
  EXPECT_TRUE(client.ClickableElementsFromBundleID(kBackground, "com.example.status", {}, 0).value().empty());
  EXPECT_EQ(log->Find("No tree built for menu bar").size(), 1u);
  const auto app = log->Find("No tree built for application");
  ASSERT_EQ(app.size(), 1u);
  EXPECT_EQ(app[0].FieldText("bundle_id"), "com.example.status");
  // The queries must release their own roots even when no tree was built.
  EXPECT_EQ(scene.LiveHandles(), 0);
}

}  // namespace
}  // namespace mivo::accessibility::native
