/*
 * Runs MissionControlClickableElements against a scripted desktop and compares the titles and
 * positions it returns. MissionControl writes the desktop as JSON, a Scene puts it in place for
 * the length of a test, and Collect makes the call and flattens the nodes into Found values. The
 * Scene has to be alive before the call, and the nodes have to be gone before its handles are
 * counted.
 */
#include "internal/adapter/accessibility/native/darwin/missioncontrol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"

namespace mivo::accessibility::darwin {
namespace {

using testutil::Scene;

// Mission Control's process with a row of two Spaces (the first reported
// at the given y) and three windows: one on screen, one off screen, one
// without a window number.
std::string MissionControl(int first_space_y) {
  // The first application's windows give the wid attributes something to match: 5 is on screen,
  // while 9 is marked as not on screen.
  return R"({"screens": [{"frame": [0, 0, 1000, 800]}], "applications": [
    {"bundle_id": "com.example.owner", "windows": [
      {"number": 5, "frame": [0, 0, 10, 10]}, {"number": 9, "frame": [0, 0, 10, 10], "on_screen": false}]},
    {"bundle_id": "com.apple.WindowManager", "elements": [
      {"role": "AXGroup", "identifier": "mc", "children": [
        {"role": "AXGroup", "identifier": "mc.spaces", "children": [
          {"role": "AXList", "frame": [0, 0, 1000, 100], "children": [
            {"role": "AXButton", "title": "space1", "frame": [500, )" +
         std::to_string(first_space_y) + R"(, 100, 60], "actions": ["AXPress"]},
            {"role": "AXButton", "title": "space2", "frame": [620, 30, 100, 60], "actions": ["AXPress"]}]}]},
        {"role": "AXGroup", "identifier": "mc.windows", "children": [
          {"role": "AXButton", "title": "on", "frame": [100, 300, 200, 150], "attributes": {"wid": 5}},
          {"role": "AXButton", "title": "off", "frame": [400, 300, 200, 150], "attributes": {"wid": 9}},
          {"role": "AXButton", "title": "none", "frame": [700, 300, 200, 150]}]}]}]}]})";
}

struct Found {
  std::string title;
  geom::Point position;
  // Lets the tests compare whole vectors, so a wrong order fails as well as a wrong title or
  // position.
  bool operator==(const Found&) const = default;
};

std::vector<Found> Collect(Scene& scene) {
  // The role set belongs to the layer as a whole and not to one call; the Scene's destructor
  // resets that layer.
  SetClickableRoles({"AXButton"});
  auto nodes = MissionControlClickableElements(ctx::Context::Background(), nullptr, nullptr, 5);
  EXPECT_TRUE(nodes.has_value());
  std::vector<Found> out;
  for (const TreeNodePtr& n : *nodes) {
    EXPECT_EQ(n->parent(), nullptr);
    out.push_back({n->info().title, n->info().position});
  }
  // Each node owns an element handle, so the count below can reach zero only once the nodes are
  // let go.
  nodes->clear();
  EXPECT_EQ(scene.LiveHandles(), 0);
  return out;
}

TEST(MissionControlElementsTest, SpaceButtonsMoveByHalfTheirSize) {
  Scene scene{MissionControl(30)};
  // Both buttons are 100 by 60, so they move 50 left and 30 up: (500, 30) becomes (450, 0) and
  // (620, 30) becomes (570, 0). The window buttons stay where they are.
  EXPECT_EQ(Collect(scene), (std::vector<Found>{{"space1", {450, 0}},
                                                {"space2", {570, 0}},
                                                {"on", {100, 300}},
                                                {"none", {700, 300}}}));
}

TEST(MissionControlElementsTest, ASpaceAboveTheScreenHidesTheWholeRow) {
  // Only the first Space gets the negative y; the second stays at 30 and is still expected to
  // vanish.
  Scene scene{MissionControl(-10)};
  EXPECT_EQ(Collect(scene), (std::vector<Found>{{"on", {100, 300}}, {"none", {700, 300}}}));
}

TEST(MissionControlElementsTest, WithoutMissionControlsProcessThereIsNothing) {
  Scene scene{R"({"screens": [{"frame": [0, 0, 1000, 800]}]})"};
  auto log = std::make_shared<logging::Capture>();
  auto nodes = MissionControlClickableElements(ctx::Context::Background(), log, nullptr, 5);
  ASSERT_TRUE(nodes.has_value());
  EXPECT_TRUE(nodes->empty());
  ASSERT_EQ(log->Find("Application not found for bundle ID").size(), 1u);
  EXPECT_EQ(log->Find("Application not found for bundle ID")[0].FieldText("bundle_id"), "com.apple.WindowManager");
}

TEST(MissionControlElementsTest, AFailedWalkIsReturnedAsItIs) {
  Scene scene{MissionControl(30)};
  auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
  // Cancelled before the call, so the expected message is the one BuildTree gives before it reads
  // the root.
  cancel();
  auto nodes = MissionControlClickableElements(c, nullptr, nullptr, 5);
  ASSERT_FALSE(nodes.has_value());
  EXPECT_EQ(nodes.error().Message(), "operation canceled before tree build");
  EXPECT_EQ(scene.LiveHandles(), 0);
}

}  // namespace
}  // namespace mivo::accessibility::darwin
