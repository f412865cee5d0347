/*
 * Checks the collectors against a fake client that records its calls and serves prepared nodes. A
 * test sets the client's callbacks, runs one or more collectors through Env and then compares
 * element identifiers, log entries and release counts. The shared counters tie these together: a
 * node or application must be given back whether it was kept, filtered out or rejected. Results
 * that come from several tasks are sorted before comparison, because their order is not fixed.
 */
#include "internal/adapter/accessibility/sources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/convert.hpp"
#include "internal/adapter/accessibility/fakeclient_test.hpp"

namespace mivo::accessibility {
namespace {

using testing::FakeApp;
using testing::FakeClient;
using testing::Failure;
using testing::NodeList;
using testing::Nodes;
using testing::NodeSpec;
using testing::ReleaseCount;
using testing::TextNode;
using ElementList = std::vector<element::ElementPtr>;

std::vector<std::string> Ids(const ElementList& elements) {
  std::vector<std::string> out;
  for (const auto& e : elements) out.push_back(e->ID());
  return out;
}

// Takes a copy, so the caller's order stays as it was.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The client answers application lookups with a fake whose role comes from app_role. The callback
// reads that field at lookup time, so a test can change it halfway and the next collector sees the
// new role.
class SourcesTest : public ::testing::Test {
 protected:
  SourcesTest() {
    client.roles = {"AXButton", "AXLink"};
    client.application = [this](const std::string& bundle_id) -> Result<ax::AppPtr> {
      return std::make_shared<FakeApp>(bundle_id, app_role, app_releases);
    };
  }
  // Each environment refers to the fixture's client and shares its log, so calls and entries from
  // successive collectors add up within a test.
  SourceEnv Env() { return SourceEnv{ctx::Context::Background(), client, log}; }

  FakeClient client;
  std::shared_ptr<logging::Capture> log = std::make_shared<logging::Capture>();
  // One counter for all fake applications, separate from the node counters that the tests create
  // themselves.
  std::shared_ptr<ReleaseCount> app_releases = std::make_shared<ReleaseCount>();
  std::string app_role = "AXApplication";
};

// A recorded call reads as kind, target, roles in brackets and depth. The menu bar and Mission
// Control have no target, hence the two spaces in their lines. Empty brackets mean that the
// collector passed no roles.
TEST_F(SourcesTest, EachSurfaceIsSearchedWithItsRolesAndDepth) {
  ports::ElementFilter filter;
  filter.additional_menubar_targets = {"com.example.status"};
  AddMenubarElements(Env(), {}, filter);
  AddDockElements(Env(), {});
  AddMissionControlElements(Env());
  AddNotificationCenterElements(Env(), {});
  AddStageManagerElements(Env(), {});
  AddPIPElements(Env(), {});
  AddScreenCaptureElements(Env(), {});
  EXPECT_EQ(Sorted(client.Calls()), Sorted({
                                        "menubar  [] 3",
                                        "bundle com.example.status [AXButton,AXLink,AXMenuBarItem,AXMenu] 0",
                                        "nodes com.apple.dock [AXButton,AXLink,AXDockItem] 5",
                                        "mission_control  [] 5",
                                        "bundle com.apple.notificationcenterui [AXButton,AXLink,AXGroup] 0",
                                        "nodes com.apple.WindowManager [] 4",
                                        "bundle com.apple.PIPAgent [] 3",
                                        "bundle com.apple.screencaptureui [] 3",
                                    }));
  // Only the surfaces fetched as applications take a handle that needs releasing, which makes two.
  EXPECT_EQ(app_releases->n, 2);  // the Dock and the window manager
}

// The filter admits AXButton, and none of the prepared nodes has that role. The menu bar therefore
// returns nothing, while the Dock, which takes no filter, keeps both of its nodes.
TEST_F(SourcesTest, OnlyTheMenuBarIsFiltered) {
  auto releases = std::make_shared<ReleaseCount>();
  client.menubar = [&] { return Nodes(3, "menu", releases, "AXMenuBarItem"); };
  client.nodes = [&](const std::string&) { return Nodes(2, "dock", releases, "AXDockItem"); };
  ports::ElementFilter filter;
  filter.roles = {"AXButton"};
  EXPECT_TRUE(AddMenubarElements(Env(), {}, filter).empty());
  EXPECT_EQ(Ids(AddDockElements(Env(), {})), (std::vector<std::string>{"dock0", "dock1"}));
  // Three menu bar nodes and two Dock nodes: being filtered out does not spare a node its release.
  EXPECT_EQ(releases->n, 5);
  const auto menubar = log->Find("Included menubar elements");
  ASSERT_EQ(menubar.size(), 1u);
  // The logged count is that of nodes received, so it reads 3 although no element was kept.
  EXPECT_EQ(menubar[0].FieldText("count"), "3");
}

// The menu bar and one of three targets fail; the other two targets still deliver two nodes each.
// The broken one stands in the middle to show that it does not stop the target after it.
TEST_F(SourcesTest, AFailingMenuBarOrTargetLeavesTheOthers) {
  auto releases = std::make_shared<ReleaseCount>();
  client.menubar = []() -> Result<NodeList> { return derrors::Fail(Failure("failed to get menu bar elements")); };
  client.bundle_nodes = [&](const std::string& bundle_id) -> Result<NodeList> {
    if (bundle_id == "com.example.broken") return derrors::Fail(Failure("failed to get elements from bundle ID"));
    // The identifier becomes part of each node's name, so the result shows which target an element
    // came from.
    return Nodes(2, bundle_id + "/", releases, "AXMenuBarItem");
  };
  ports::ElementFilter filter;
  filter.additional_menubar_targets = {"com.example.a", "com.example.broken", "com.example.b"};
  const ElementList got = AddMenubarElements(Env(), {}, filter);
  // Tasks append in the order they finish, so a or b may come first.
  EXPECT_EQ(Sorted(Ids(got)), (std::vector<std::string>{"com.example.a/0", "com.example.a/1", "com.example.b/0",
                                                        "com.example.b/1"}));
  EXPECT_EQ(releases->n, 4);
  EXPECT_EQ(log->Find("Failed to get menubar elements").size(), 1u);
  const auto broken = log->Find("Failed to get additional menubar elements");
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].FieldText("bundle_id"), "com.example.broken");
  EXPECT_EQ(broken[0].level, logging::Level::kWarn);
  EXPECT_EQ(log->Find("Included additional menubar elements").size(), 2u);
}

// Runs the Dock through its outcomes in turn: a node that fails to convert, a root of the wrong
// role and an application that is not found.
TEST_F(SourcesTest, ApplicationSurfacesCheckTheirRootAndCountFailedNodes) {
  auto releases = std::make_shared<ReleaseCount>();
  client.nodes = [&](const std::string&) {
    return NodeList{TextNode(NodeSpec{.id = "item", .role = "AXDockItem"}, releases),
                    TextNode(NodeSpec{.id = "flat", .bounds = {{0, 0}, {0, 10}}, .role = "AXDockItem"}, releases)};
  };
  EXPECT_EQ(Ids(AddDockElements(Env(), {})), (std::vector<std::string>{"item"}));
  const auto included = log->Find("Included dock elements");
  ASSERT_EQ(included.size(), 1u);
  EXPECT_EQ(included[0].FieldText("count"), "2");
  EXPECT_EQ(included[0].FieldText("failed"), "1");
  EXPECT_EQ(releases->n, 2);

  // Later lookups now return an application object with a window's role, which both collectors
  // must refuse.
  app_role = "AXWindow";
  EXPECT_TRUE(AddDockElements(Env(), {}).empty());
  EXPECT_TRUE(AddStageManagerElements(Env(), {}).empty());
  const auto dock = log->Find("Got incorrect element for dock, expected AXApplication");
  ASSERT_EQ(dock.size(), 1u);
  EXPECT_EQ(dock[0].FieldText("actual_role"), "AXWindow");
  EXPECT_EQ(log->Find("Got incorrect element for window manager, expected AXApplication").size(), 1u);
  // One release from the successful Dock run and one from each refused root: a rejected
  // application is given back too.
  EXPECT_EQ(app_releases->n, 3);

  client.application = [](const std::string&) -> Result<ax::AppPtr> {
    return derrors::Fail(Failure("application not found"));
  };
  EXPECT_TRUE(AddDockElements(Env(), {}).empty());
  EXPECT_EQ(log->Find("Dock application not found").size(), 1u);
}

// The list is passed by copy each time, so each collector starts with the same single element and
// must return it whether or not its own search succeeds.
TEST_F(SourcesTest, BundleSurfacesKeepWhatTheyHaveAndWarnOnFailure) {
  ElementList kept;
  kept.push_back(*element::NewElement("before", geom::Rect{{0, 0}, {5, 5}}, "AXButton"));
  // Nothing open: an empty list, no warning.
  EXPECT_EQ(Ids(AddPIPElements(Env(), kept)), (std::vector<std::string>{"before"}));
  const auto pip = log->Find("Included Picture in Picture elements");
  ASSERT_EQ(pip.size(), 1u);
  EXPECT_EQ(pip[0].FieldText("count"), "0");

  // From here both kinds of lookup fail. Mission Control takes no list, so its answer to a failure
  // is an empty one.
  client.bundle_nodes = [](const std::string&) -> Result<NodeList> { return derrors::Fail(Failure("walk failed")); };
  client.mission_control = []() -> Result<NodeList> { return derrors::Fail(Failure("walk failed")); };
  EXPECT_EQ(Ids(AddScreenCaptureElements(Env(), kept)), (std::vector<std::string>{"before"}));
  EXPECT_EQ(Ids(AddNotificationCenterElements(Env(), kept)), (std::vector<std::string>{"before"}));
  EXPECT_TRUE(AddMissionControlElements(Env()).empty());
  for (const char* warning : {"Failed to get Screen Capture elements", "Failed to get notification center elements",
                              "Failed to get Mission Control elements"}) {
    // Names the warning in the output, as the checks in this loop would otherwise look alike when
    // one fails.
    SCOPED_TRACE(warning);
    const auto found = log->Find(warning);
    ASSERT_EQ(found.size(), 1u);
    // The client's error is logged with its code in front, so the cause is not lost although the
    // collector returns normally.
    EXPECT_EQ(found[0].FieldText("error"), "[ACCESSIBILITY_FAILED] walk failed");
  }
}

}  // namespace
}  // namespace mivo::accessibility
