/*
 * Runs the accessibility tree builder on scripted desktops and checks the shape of the result, the
 * statistics it logs and the element handles left open. A test writes a desktop as JSON, opens it
 * as a Scene, looks up a starting element by name and passes it to BuildFrom, whose Walk holds the
 * tree next to the captured log. The tree is then flattened to a string of titles, so one
 * comparison covers its whole structure. Several tests keep their trees in an inner block, so that
 * the handle count after it shows whether everything went back.
 */
#include "internal/adapter/accessibility/native/darwin/tree.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"

namespace mivo::accessibility::darwin {
namespace {

using testutil::Bundle;
using testutil::FakeSettings;
using testutil::ParseState;
using testutil::Scene;
using testutil::SourceOf;

// The tree by titles: "win(group(button))".
std::string Shape(const TreeNode& node) {
  // A leaf is its bare title; otherwise the children follow in brackets, parted by single spaces.
  // An untitled node leaves no name in the string, so nodes that a shape should show need a title.
  std::string s = node.info().title;
  if (node.children().empty()) return s;
  s += "(";
  for (std::size_t i = 0; i < node.children().size(); ++i) s += (i ? " " : "") + Shape(*node.children()[i]);
  return s + ")";
}

// One build together with its evidence. The builder's logger and this struct share the same
// Capture, so the log can still be read after BuildTree has returned, with or without a tree.
struct Walk {
  Result<TreeNodePtr> tree;
  std::shared_ptr<logging::Capture> log;

  // Fields come back as text, which is why the tests compare with strings such as "3". A build
  // that logged no summary yields a marker that matches none of the expected values.
  std::string Stat(std::string_view name) const {
    const auto built = log->Find("Built accessibility tree");
    return built.empty() ? "<not logged>" : built.front().FieldText(name);
  }
  // A failed build yields its error text, so a shape comparison then shows the reason. The call is
  // qualified because this member hides the free function of the same name.
  std::string Shape() const { return tree ? darwin::Shape(**tree) : tree.error().Text(); }
};

// The limit of 50 belongs to this helper and replaces whatever DefaultTreeOptions sets. Zero and
// negative limits are passed on unchanged.
Walk BuildFrom(const Element& root, int max_depth = 50, const ctx::Context& c = ctx::Context::Background(),
               std::function<bool(const ElementInfo&)> filter = nullptr) {
  // The tree starts out as an error so that the Walk, and with it the log the options need, exists
  // before the build runs.
  Walk walk{derrors::Fail(derrors::New(derrors::kInternal, "not built")), std::make_shared<logging::Capture>()};
  TreeOptions options = DefaultTreeOptions(walk.log);
  options.max_depth = max_depth;
  options.filter = std::move(filter);
  walk.tree = BuildTree(c, root, options);
  return walk;
}

// A desktop with one focused window "win" holding the given children.
std::string WindowDesktop(std::string_view children, std::string_view frame = "[0, 0, 800, 600]",
                          std::string_view bundle_path = "") {
  // The children and the frame are pasted in as raw JSON, the children as a comma-separated list
  // without its brackets. The quotes around the bundle path sit in the neighbouring raw strings:
  // the first piece ends with the opening one, the next begins with the closing one.
  return R"({"screens": [{"frame": [0, 0, 1000, 800]}], "frontmost": "com.example.app",
    "applications": [{"pid": 600, "bundle_id": "com.example.app", "bundle_path": ")" +
         std::string(bundle_path) + R"(", "windows": [
      {"title": "win", "frame": )" + std::string(frame) +
         R"(, "element": {"id": "win"}, "children": [)" + std::string(children) + "]}]}]}";
}

// With a limit of 2 the button is still listed but its menu is not. Window, group and button are
// three levels, so max_depth_seen reads 3, one past the limit, and that single crossing counts as
// one hit.
TEST(TreeTest, DepthLimitStopsExpandingBelowIt) {
  Scene scene{WindowDesktop(R"({"role": "AXGroup", "title": "group", "frame": [10, 10, 100, 100], "children": [
      {"role": "AXButton", "title": "button", "frame": [20, 20, 50, 50], "children": [
        {"role": "AXMenu", "title": "deep", "frame": [30, 30, 10, 10]}]}]})")};
  const Element win = Scene::Named("win");
  const Walk two = BuildFrom(win, 2);
  EXPECT_EQ(two.Shape(), "win(group(button))");
  EXPECT_EQ(two.Stat("max_depth_hits"), "1");
  EXPECT_EQ(two.Stat("max_depth_seen"), "3");
  EXPECT_EQ(two.Stat("nodes_visited"), "3");
  EXPECT_EQ(two.Stat("root_role"), "AXWindow");
  EXPECT_EQ(two.Stat("bundle_id"), "com.example.app");
  // Zero and negative values both switch the limit off, so the menu below the button appears as
  // well.
  EXPECT_EQ(BuildFrom(win, 0).Shape(), "win(group(button(deep)))");
  EXPECT_EQ(BuildFrom(win, -1).Shape(), "win(group(button(deep)))");
}

// Sixty nested groups and the window make 61 levels, more than the helper's default of 50. With
// the limit off the walk reports all 61 and no hit.
TEST(TreeTest, WithoutALimitDeepTreesAreWalkedWhole) {
  std::string open, close;
  for (int i = 1; i <= 60; ++i) {
    // Each round opens a group and leaves its children array open, while the matching closers
    // gather separately. The innermost group, g60, thus ends up with an empty array.
    open += R"({"role": "AXGroup", "title": "g)" + std::to_string(i) + R"(", "children": [)";
    close += "]}";
  }
  Scene scene{WindowDesktop(open + close)};
  const Walk walk = BuildFrom(Scene::Named("win"), 0);
  EXPECT_EQ(walk.Stat("max_depth_seen"), "61");
  EXPECT_EQ(walk.Stat("max_depth_hits"), "0");
  // The default limit cuts the same chain, and since it has a single branch there is exactly one
  // hit.
  EXPECT_EQ(BuildFrom(Scene::Named("win")).Stat("max_depth_hits"), "1");
}

// With the caller's limit off, kDepthCeiling is what ends the walk. The depth seen is one past the
// ceiling, just as a limit of 2 gives 3, and reaching it is a hit rather than an error.
TEST(TreeTest, ACyclicTreeStopsAtTheDepthCeiling) {
  // Nested JSON cannot express a cycle, so the parsed state is edited before the Scene takes it
  // over.
  auto state = ParseState(WindowDesktop(R"({"role": "AXGroup", "id": "a", "title": "a", "children": [
      {"role": "AXGroup", "id": "b", "title": "b"}]})"));
  // b lists its own parent as a child: the tree never ends.
  state.FindNode(state.FindNodeByName("b")->id)->children.push_back(state.FindNodeByName("a")->id);
  Scene scene{std::move(state)};
  {
    // Tree and window must be gone before the count below, which expects zero handles even after a
    // walk this deep.
    const Element win = Scene::Named("win");
    const Walk walk = BuildFrom(win, 0);
    ASSERT_TRUE(walk.tree.has_value());
    EXPECT_EQ(walk.Stat("max_depth_hits"), "1");
    EXPECT_EQ(walk.Stat("max_depth_seen"), std::to_string(kDepthCeiling + 1));
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

// Of the controls here, menu-button alone has an AXMenu among its children, so it alone is opened,
// and its label then comes along with the menu. The item starts at y 40 although the button's
// frame ends at y 30: content of a popup is not cut to the button that owns it.
TEST(TreeTest, ControlsOpenOnlyForAPopupChild) {
  Scene scene{WindowDesktop(R"(
      {"role": "AXCheckBox", "title": "check", "frame": [10, 10, 20, 20], "children": [{"role": "AXGroup", "title": "x"}]},
      {"role": "AXSlider", "title": "slider", "frame": [40, 10, 20, 20], "children": [{"role": "AXGroup", "title": "x"}]},
      {"role": "AXTextField", "title": "field", "frame": [70, 10, 20, 20], "children": [{"role": "AXGroup", "title": "x"}]},
      {"role": "AXButton", "title": "menu-button", "frame": [100, 10, 20, 20], "children": [
        {"role": "AXStaticText", "title": "label"}, {"role": "AXMenu", "title": "menu", "children": [
          {"role": "AXMenuItem", "title": "item", "frame": [100, 40, 80, 20]}]}]},
      {"role": "AXButton", "title": "text-button", "frame": [130, 10, 20, 20], "children": [
        {"role": "AXStaticText", "title": "one"}, {"role": "AXStaticText", "title": "two"}]},
      {"role": "AXStaticText", "title": "text", "frame": [160, 10, 20, 20], "children": [{"role": "AXGroup", "title": "x"}]},
      {"role": "AXImage", "title": "image", "frame": [190, 10, 20, 20], "children": [{"role": "AXGroup", "title": "x"}]})")};
  // Taken before the window is looked up, so the difference below includes the handle of the
  // tree's root.
  const long before = scene.LiveHandles();
  {
    const Walk walk = BuildFrom(Scene::Named("win"));
    EXPECT_EQ(walk.Shape(),
              "win(check slider field menu-button(label menu(item)) text-button text image)");
    // The 4 fits check, slider, field and text-button, the controls that stay shut; the 3 fits
    // label, text and image.
    EXPECT_EQ(walk.Stat("stopped_at_leaf"), "4");
    EXPECT_EQ(walk.Stat("skipped_non_interactive"), "3");
    // Only the tree's own nodes hold handles: the text button's children
    // went back as soon as they proved to be no popup.
    EXPECT_EQ(scene.LiveHandles() - before, 11);
  }
  EXPECT_EQ(scene.LiveHandles(), before);
}

// Touching the visible area is enough: "straddling" spans x 790 to 840 in a window 800 wide and
// stays, while "outside" starts at 900 and goes. Inside the scroll area, which ends at y 300,
// "scrolled-away" at y 400 goes although the window itself reaches to 600. A group without a frame
// stays as a way to its visible child, but a button without one is dropped.
TEST(TreeTest, ChildrenOutsideTheRootOrTheScrollAreaAreLeftOut) {
  Scene scene{WindowDesktop(R"(
      {"role": "AXGroup", "title": "inside", "frame": [10, 10, 50, 50]},
      {"role": "AXGroup", "title": "outside", "frame": [900, 10, 50, 50]},
      {"role": "AXGroup", "title": "straddling", "frame": [790, 10, 50, 50]},
      {"role": "AXScrollArea", "title": "scroll", "frame": [100, 100, 200, 200], "children": [
        {"role": "AXGroup", "title": "shown", "frame": [150, 150, 50, 50]},
        {"role": "AXGroup", "title": "scrolled-away", "frame": [150, 400, 50, 50]},
        {"role": "AXGroup", "title": "frameless", "children": [{"role": "AXGroup", "title": "under", "frame": [120, 120, 5, 5]}]},
        {"role": "AXButton", "title": "frameless-button"}]})")};
  EXPECT_EQ(BuildFrom(Scene::Named("win")).Shape(),
            "win(inside straddling scroll(shown frameless(under)))");
}

// An empty window frame would exclude every child, so the 1000 by 800 screen takes its place as
// the boundary. The group at x 900 lies within it, the one at x 1100 does not.
TEST(TreeTest, AWindowWithoutAreaIsWalkedWithinTheActiveScreen) {
  Scene scene{WindowDesktop(R"(
      {"role": "AXGroup", "title": "on-screen", "frame": [900, 700, 50, 50]},
      {"role": "AXGroup", "title": "off-screen", "frame": [1100, 100, 50, 50]})",
                            "[0, 0, 0, 0]")};
  EXPECT_EQ(BuildFrom(Scene::Named("win")).Shape(), "win(on-screen)");
}

// Each entry probes one rule. The thin pair is 8 wide and differs in role; "off-centre" overlaps
// an 800-wide window, but its centre is at x 830; "zero" has no frame and a child that does.
constexpr std::string_view kWebChildren = R"(
    {"role": "AXGroup", "title": "thin-group", "frame": [10, 10, 8, 40]},
    {"role": "AXButton", "title": "thin-button", "frame": [30, 10, 8, 40]},
    {"role": "AXGroup", "title": "off-centre", "frame": [780, 10, 100, 40]},
    {"role": "AXGroup", "title": "zero", "children": [{"role": "AXGroup", "title": "below", "frame": [10, 100, 20, 20]}]})";

// The same children are walked under three kinds of bundle. The Electron case is told by a
// framework directory and the WebKit case by a key in the bundle's property list, so both bundles
// are prepared on disk before a scene names their paths.
TEST(TreeTest, WebApplicationsHaveRulesOfTheirOwn) {
  Bundle electron("Web.app");
  electron.Dir("Contents/Frameworks/Electron Framework.framework");
  Bundle webkit("Safari Web App.app");
  webkit.Info("<key>LSTemplateApplication</key><true/>");
  {
    Scene scene{WindowDesktop(kWebChildren, "[0, 0, 800, 600]", electron.path())};
    // Here the thin group and the off-centre group are dropped, yet the equally thin button stays.
    // "zero" is listed but not opened.
    EXPECT_EQ(BuildFrom(Scene::Named("win")).Shape(), "win(thin-button zero)");
    EXPECT_EQ(BuildFrom(Scene::Named("win")).Stat("bundle_type"), "electron");
  }
  {
    Scene scene{WindowDesktop(kWebChildren, "[0, 0, 800, 600]", webkit.path())};
    // The WebKit case keeps the thin and off-centre groups and shares just one rule with Electron:
    // nothing below an element without area is walked.
    EXPECT_EQ(BuildFrom(Scene::Named("win")).Shape(), "win(thin-group thin-button off-centre zero)");
  }
  {
    Scene scene{WindowDesktop(kWebChildren)};
    // Without a bundle path none of these rules apply, and the child of "zero" is reached too.
    EXPECT_EQ(BuildFrom(Scene::Named("win")).Shape(), "win(thin-group thin-button off-centre zero(below))");
  }
  {
    // The root is walked even when it has no area of its own.
    Scene scene{WindowDesktop(R"({"role": "AXButton", "title": "b", "frame": [10, 10, 40, 40]})", "[0, 0, 0, 0]",
                              electron.path())};
    EXPECT_EQ(BuildFrom(Scene::Named("win")).Shape(), "win(b)");
  }
}

// Title and trimmed description are both "Save", so the word is entered once. Repeats are judged
// by whole text, not by word: "Save file" is a different text and is added in full.
TEST(TreeTest, SearchTextGathersTheSubtreeWithoutRepeats) {
  Scene scene{WindowDesktop(R"(
      {"role": "AXGroup", "title": "Save", "description": "  Save ", "frame": [10, 10, 100, 100], "children": [
        {"role": "AXGroup", "title": "Save file", "frame": [10, 10, 50, 50]}]},
      {"role": "AXGroup", "title": "", "description": "", "frame": [200, 10, 100, 100]})")};
  const Walk walk = BuildFrom(Scene::Named("win"));
  ASSERT_TRUE(walk.tree.has_value());
  const TreeNode& save = *(*walk.tree)->children()[0];
  EXPECT_EQ(save.info().search_text, "Save Save file");
  EXPECT_EQ((*walk.tree)->children()[1]->info().search_text, "");
  // The window's text holds its own title first, then what its subtree gathered.
  EXPECT_EQ((*walk.tree)->info().search_text, "win Save Save file");
}

// The starting button is itself a result. The row has a clickable role and a press action, but its
// height is 0, so it is left out.
TEST(TreeTest, ClickableSearchKeepsAreaAndIncludesTheRoot) {
  Scene scene{R"({"screens": [{"frame": [0, 0, 1000, 800]}], "frontmost": "com.example.app",
    "applications": [{"bundle_id": "com.example.app", "windows": [{"title": "win", "frame": [0, 0, 800, 600],
      "children": [{"role": "AXButton", "id": "root", "title": "root", "frame": [10, 10, 300, 300], "actions": ["AXPress"],
        "children": [
          {"role": "AXMenu", "title": "menu", "frame": [20, 20, 100, 100], "children": [
            {"role": "AXButton", "title": "a", "frame": [20, 20, 10, 10]},
            {"role": "AXRow", "title": "flat", "frame": [40, 20, 10, 0], "actions": ["AXPress"]},
            {"role": "AXButton", "title": "b", "frame": [60, 20, 10, 10]}]}]}]}]}]})"};
  SetClickableRoles({"AXButton", "AXRow"});
  const Element root = Scene::Named("root");
  Walk walk = BuildFrom(root);
  ASSERT_TRUE(walk.tree.has_value());
  std::vector<std::string> titles;
  // The search returns plain pointers into the tree, so the walk has to outlive their use.
  for (TreeNode* n : FindClickableElements(**walk.tree, nullptr, nullptr, false)) titles.push_back(n->info().title);
  EXPECT_EQ(titles, (std::vector<std::string>{"root", "a", "b"}));
  // A role set passed in replaces the configured roles instead of adding to them: only the menu
  // matches, and the three buttons no longer do.
  const RoleSet menus{"AXMenu"};
  EXPECT_EQ(FindClickableElements(**walk.tree, &menus, nullptr, false).size(), 1u);
}

// Keeping some nodes consumes the tree: the chosen ones come back as owners without parent or
// children, and all other nodes give up their handles.
TEST(TreeTest, ReleasingKeepsTheChosenNodesDetached) {
  Scene scene{WindowDesktop(R"(
      {"role": "AXGroup", "title": "g", "frame": [10, 10, 200, 200], "children": [
        {"role": "AXButton", "title": "one", "frame": [20, 20, 10, 10]},
        {"role": "AXGroup", "title": "h", "frame": [40, 40, 100, 100], "children": [
          {"role": "AXButton", "title": "two", "frame": [50, 50, 10, 10]},
          {"role": "AXButton", "title": "three", "frame": [70, 50, 10, 10]}]}]})")};
  SetClickableRoles({"AXButton"});
  {
    const Element win = Scene::Named("win");
    // The baseline holds the caller's own window handle, so later differences come from the tree
    // alone.
    const long with_root = scene.LiveHandles();
    Walk walk = BuildFrom(win);
    ASSERT_TRUE(walk.tree.has_value());
    auto found = FindClickableElements(**walk.tree, nullptr, nullptr, false);
    ASSERT_EQ(found.size(), 3u);
    // The group holding a kept node goes; so does everything else.
    const std::vector<TreeNode*> keep = {found[2], found[0]};
    auto kept = ReleaseTreeExcept(std::move(*walk.tree), keep);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->info().title, "three");
    EXPECT_EQ(kept[1]->info().title, "one");
    for (const TreeNodePtr& n : kept) {
      EXPECT_EQ(n->parent(), nullptr);
      EXPECT_TRUE(n->children().empty());
      EXPECT_TRUE(n->element());
    }
    // Two handles for the two kept nodes; the tree's root had a handle apart from the caller's,
    // and that one is gone.
    EXPECT_EQ(scene.LiveHandles(), with_root + 2);
    EXPECT_TRUE(win.Info().has_value());  // the caller's root is untouched
    kept.clear();
    EXPECT_EQ(scene.LiveHandles(), with_root);
    // Released nodes go to a pool for reuse. The zero count after this block shows that pooled
    // nodes hold no handles.
    EXPECT_GT(PooledTreeNodes(), 0u);
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

// The root is named twice and comes back once, so duplicates in the list do not produce two owners
// of one node.
TEST(TreeTest, TheRootCanBeKept) {
  Scene scene{WindowDesktop(R"({"role": "AXButton", "title": "b", "frame": [10, 10, 40, 40]})")};
  const Element win = Scene::Named("win");
  Walk walk = BuildFrom(win);
  // The pointer is taken before the tree is moved; moving the owner does not move the node, so it
  // still names the root.
  TreeNode* root = walk.tree->get();
  auto kept = ReleaseTreeExcept(std::move(*walk.tree), std::vector<TreeNode*>{root, root});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0]->element().Equal(win));
  EXPECT_TRUE(kept[0]->children().empty());
  kept.clear();
  EXPECT_EQ(scene.LiveHandles(), 1);  // the caller's own handle
}

// Three ways to fail, each with an error of its own: canceled during the walk, canceled before it,
// and no root at all.
TEST(TreeTest, CancellationAndMissingRootsAreErrors) {
  Scene scene{WindowDesktop(R"(
      {"role": "AXGroup", "title": "g", "frame": [10, 10, 200, 200], "children": [
        {"role": "AXButton", "title": "one", "frame": [20, 20, 10, 10]},
        {"role": "AXButton", "title": "trigger", "frame": [40, 20, 10, 10]},
        {"role": "AXButton", "title": "three", "frame": [60, 20, 10, 10]}]},
      {"role": "AXGroup", "title": "later", "frame": [300, 10, 200, 200]})")};
  const Element win = Scene::Named("win");
  const long with_root = scene.LiveHandles();
  {
    auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
    // The filter accepts every element, so the failure can only come from the context that it
    // cancels on reaching "trigger", with siblings still to visit.
    const Walk walk = BuildFrom(win, 50, c, [cancel = cancel](const ElementInfo& info) {
      if (info.title == "trigger") cancel();
      return true;
    });
    ASSERT_FALSE(walk.tree.has_value());
    EXPECT_EQ(walk.tree.error().Code(), derrors::kContextCanceled);
    EXPECT_EQ(walk.tree.error().Message(), "tree build canceled mid-traversal");
    EXPECT_TRUE(derrors::Is(walk.tree.error().Cause(), derrors::ErrCanceled()));
    // The failed walk is still in scope here, so the half-built tree was already released by
    // BuildTree itself.
    EXPECT_EQ(scene.LiveHandles(), with_root);
  }
  {
    auto [c, cancel] = ctx::WithCancel(ctx::Context::Background());
    // Canceled up front, the build fails before any traversal, and the message says so.
    cancel();
    const Walk walk = BuildFrom(win, 50, c);
    EXPECT_EQ(walk.tree.error().Text(), "[CONTEXT_CANCELED] operation canceled before tree build: context canceled");
  }
  // A default-made Element refers to nothing. It is reported both as an error and in the log.
  const Walk none = BuildFrom(Element());
  EXPECT_EQ(none.tree.error().Text(), "[ACCESSIBILITY_FAILED] root element is nil");
  EXPECT_EQ(none.log->Find("BuildTree called with nil root element").size(), 1u);
  EXPECT_EQ(scene.LiveHandles(), with_root);
}

}  // namespace
}  // namespace mivo::accessibility::darwin
