/*
 * Runs the accessibility element wrapper against desktops described in JSON. Tests that need a
 * desktop build a Scene, look elements up by their "id", and compare attributes, children,
 * clickability and bundle types with what the JSON says. Scene::LiveHandles counts the native
 * references still held, so some tests keep their elements in an inner block and expect zero after
 * it. The clickable role set is process-wide state, so tests that depend on it call
 * SetClickableRoles first instead of relying on what an earlier test left behind.
 */
#include "internal/adapter/accessibility/native/darwin/element.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"

namespace mivo::accessibility::darwin {
namespace {

using testutil::Bundle;
using testutil::FakeSettings;
using testutil::Scene;
using testutil::SourceOf;

// Two applications. In "com.example.app" the button "covered" lies under
// the group "cover" (which comes first among the window's children, so the
// hit test finds it), "open" lies in the clear, and "edge" is 7 wide at x
// 10 with "sliver" starting at 13.25 on top of it.
constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1000, 800]}],
  "frontmost": "com.example.app",
  "applications": [
    {"pid": 600, "bundle_id": "com.example.app", "name": "App", "windows": [
      {"number": 5, "title": "Main", "frame": [0, 0, 800, 600], "focused": true, "children": [
        {"role": "AXGroup", "id": "cover", "frame": [100, 100, 200, 200]},
        {"role": "AXGroup", "id": "sliver", "frame": [13.25, 0, 10, 50]},
        {"role": "AXButton", "id": "covered", "frame": [150, 150, 40, 20], "actions": ["AXPress"]},
        {"role": "AXButton", "id": "open", "title": "Open", "frame": [400, 400, 40, 20], "actions": ["AXPress"]},
        {"role": "AXButton", "id": "edge", "frame": [10, 10, 7, 20], "actions": ["AXPress"]},
        {"role": "AXGroup", "subrole": "AXTabPanel", "id": "panel", "frame": [500, 100, 40, 40], "actions": ["AXPress"]},
        {"role": "AXTextField", "subrole": "AXSecureTextField", "id": "password", "value": "hunter2",
         "frame": [500, 200, 100, 20], "settable": ["AXFocused"]},
        {"role": "AXTable", "id": "table", "frame": [600, 300, 100, 200], "visible_rows": ["row1", "row2"],
         "children": [{"role": "AXRow", "id": "row1"}, {"role": "AXRow", "id": "row2"}, {"role": "AXRow", "id": "row3"}]},
        {"role": "AXList", "id": "list", "frame": [700, 300, 50, 50], "errors": {"AXVisibleRows": -25205},
         "children": [{"role": "AXCell", "id": "cell1"}, {"role": "AXCell", "id": "cell2"}]},
        {"role": "AXGroup", "id": "far", "attributes": {"AXPosition": {"x": -3.7, "y": 1e300},
                                                       "AXSize": {"width": -20.9, "height": 4.2}}}
      ]}]},
    {"pid": 601, "bundle_id": "", "name": "Anonymous", "elements": [
      {"role": "AXButton", "id": "anon", "frame": [150, 150, 40, 20], "actions": ["AXPress"]}]}
  ]})";

// The records outlive the temporary elements they were read from, because Info copies plain data.
// That is why the handle count can be zero at the end while open and far are still in scope.
TEST(ElementTest, InfoCopiesTheRecordAndHidesSecureValues) {
  Scene scene{kDesktop};
  auto open = Scene::Named("open").Info();
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->title, "Open");
  EXPECT_EQ(open->role, "AXButton");
  EXPECT_EQ(open->pid, 600);
  // Rect turns origin and size into two corners: 400 + 40 = 440 and 400 + 20 = 420.
  EXPECT_EQ(open->Rect(), geom::R(400, 400, 440, 420));
  // The JSON gives this field a value, but its subrole is AXSecureTextField, so the record must
  // carry an empty string instead.
  EXPECT_EQ(Scene::Named("password").Info()->value, "");
  // Coordinates truncate toward zero and stay in range; a negative size
  // still makes a proper rectangle.
  auto far = Scene::Named("far").Info();
  // -3.7 becomes -3, not -4, and 1e300 is far beyond int, so it is held at the largest int instead
  // of overflowing in the conversion.
  EXPECT_EQ(far->position, (geom::Point{-3, std::numeric_limits<int>::max()}));
  EXPECT_EQ(far->size, (geom::Point{-20, 4}));
  // The width is -20, so the corners lie at -3 and -3 - 20 = -23. The smaller one has to become
  // min, or the rectangle would be inverted and count as empty.
  EXPECT_EQ(far->Rect().min.x, -23);
  EXPECT_EQ(far->Rect().max.x, -3);
  EXPECT_EQ(scene.LiveHandles(), 0);
}

// A default-constructed Element holds no reference. Operations that return a Result must fail with
// these exact texts, while those without an error channel answer with an empty or false value. No
// Scene is built, since none of these calls needs a desktop.
TEST(ElementTest, OperationsWithoutAReferenceFailWithTheirMessages) {
  Element none;
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {none.Info().error().Text(), "[ACCESSIBILITY_FAILED] element reference is nil"},
      {none.Children("AXGroup").error().Text(), "[ACCESSIBILITY_FAILED] cannot get children: element reference is nil"},
      {none.Attribute("AXTitle").error().Text(), "[ACCESSIBILITY_FAILED] cannot get attribute: element reference is nil"},
      {none.SetFocus().error().Text(), "[ACCESSIBILITY_FAILED] cannot set focus: element reference is nil"},
      {none.Hash().error().Text(), "[ACCESSIBILITY_FAILED] element reference is nil"},
      {none.Clone().error().Text(), "[ACCESSIBILITY_FAILED] element reference is nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_FALSE(none.MenuBar());
  EXPECT_EQ(none.ApplicationName(), "");
  EXPECT_EQ(none.BundleIdentifier(), "");
  EXPECT_TRUE(none.ScrollBounds().Empty());
  EXPECT_FALSE(none.WindowOnScreen().has_window_number);
  // The ignore flag waives the role test, yet an element without a reference still fails, as no
  // information can be read from it.
  EXPECT_FALSE(none.IsClickable(nullptr, nullptr, nullptr, true));
}

// Covers reading, focus, comparison and ownership on one desktop. The inner block makes every
// Element go out of scope before the final handle count.
TEST(ElementTest, AttributesFocusEqualityAndRelease) {
  Scene scene{kDesktop};
  {
    Element open = Scene::Named("open");
    EXPECT_EQ(*open.Attribute("AXTitle"), "Open");
    // The attribute name comes back quoted and escaped in the message, so a quote or a line break
    // in it cannot garble the text.
    EXPECT_EQ(open.Attribute("AX\"Odd\"\n").error().Text(),
              "[ACCESSIBILITY_FAILED] attribute \"AX\\\"Odd\\\"\\n\" not found on element");
    // "open" has no "settable" entry for AXFocused, so the focus request is refused. "password"
    // lists it and succeeds.
    EXPECT_EQ(open.SetFocus().error().Message(), "failed to set focus on element");
    EXPECT_TRUE(Scene::Named("password").SetFocus().has_value());
    EXPECT_EQ(open.ScrollBounds(), geom::R(400, 400, 440, 420));

    // A second lookup gives a separate handle to the same element. Equality and hash must follow
    // the element behind the handle, not the handle itself, so that equal elements also hash
    // alike.
    Element again = Scene::Named("open");
    auto clone = open.Clone();
    EXPECT_TRUE(open.Equal(again));
    EXPECT_TRUE(open.Equal(*clone));
    EXPECT_EQ(*open.Hash(), *again.Hash());
    EXPECT_FALSE(open.Equal(Scene::Named("edge")));
    // Two empty elements are equal to each other, but an empty one differs from a real one
    // whichever side it stands on.
    Element none, also_none;
    EXPECT_TRUE(none.Equal(also_none));
    EXPECT_FALSE(none.Equal(open));
    EXPECT_FALSE(open.Equal(none));

    const Element app = FocusedApplication();
    EXPECT_EQ(app.ApplicationName(), "App");
    EXPECT_EQ(app.BundleIdentifier(), "com.example.app");
    EXPECT_TRUE(ApplicationByBundleID("com.example.app").Equal(app));
    // An unknown bundle identifier gives an empty Element, which tests false.
    EXPECT_FALSE(ApplicationByBundleID("com.example.none"));
    EXPECT_EQ(FrontmostAndPopoverWindows()->size(), 1u);
    EXPECT_TRUE(FrontmostWindow());
    EXPECT_TRUE(CheckAccessibilityPermissions());
    EXPECT_TRUE(SupportsSupplementaryElements());

    // The native reference is given back once, however often one asks:
    // the clone's retain keeps the element alive.
    const long before = scene.LiveHandles();
    open.Release();
    open.Release();
    EXPECT_FALSE(open);
    EXPECT_EQ(scene.LiveHandles(), before);
    clone->Release();
    EXPECT_EQ(scene.LiveHandles(), before - 1);
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

// For AXTable and AXList the children are read from the visible rows, with the full child list as
// the fallback. The role is the caller's argument and is not looked up on the element, which is
// why the same table can give two rows or three.
TEST(ElementTest, ChildrenOfListsAndTablesAreTheirVisibleRows) {
  Scene scene{kDesktop};
  {
    auto rows = Scene::Named("table").Children("AXTable");
    // The table has three rows but lists row1 and row2 as visible, so row3 is left out.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_TRUE((*rows)[1].Equal(Scene::Named("row2")));
    // Another role asks for every child.
    EXPECT_EQ(Scene::Named("table").Children("AXGroup")->size(), 3u);
    // Visible rows that cannot be read: every child.
    EXPECT_EQ(Scene::Named("list").Children("AXList")->size(), 2u);
    EXPECT_TRUE(Scene::Named("open").Children("AXButton")->empty());
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

// The set given replaces the earlier one. Entries are trimmed, blank ones dropped and duplicates
// merged.
TEST(ElementTest, ClickableRoleSetIsTrimmedAndSorted) {
  Scene scene{kDesktop};
  // Trimming covers Unicode spaces too: U+3000 and U+00A0 around AXLink disappear. The byte 0xff
  // is not valid UTF-8 and not a space, so the last entry stays whole, including its inner space,
  // and sorts after the ASCII names.
  SetClickableRoles({" AXButton\t", "", "  ", "\u3000AXLink\u00a0", "AXButton", "\xff AXBad"});
  EXPECT_EQ(ClickableRoles(), (std::vector<std::string>{"AXButton", "AXLink", "\xff AXBad"}));
  SetClickableRoles({"AXCheckBox"});
  EXPECT_EQ(ClickableRoles(), std::vector<std::string>{"AXCheckBox"});
}

// The arguments of IsClickable are, in order, ready-made information, a role set, a settings
// source and the flag that ignores the role. Passing nullptr for the settings keeps the point test
// out of these cases.
TEST(ElementTest, RoleTestUsesTheGivenSetOrTheProcessWideOne) {
  Scene scene{kDesktop};
  SetClickableRoles({"AXButton"});
  const Element open = Scene::Named("open"), panel = Scene::Named("panel");
  const RoleSet links{"AXLink"}, empty{}, tab{"AXTabPanel"};
  EXPECT_TRUE(open.IsClickable(nullptr, nullptr, nullptr, false));
  // An empty set counts like no set: the process-wide roles apply, and AXButton is among them.
  // Were it taken literally, nothing would ever match.
  EXPECT_TRUE(open.IsClickable(nullptr, &empty, nullptr, false));
  EXPECT_FALSE(open.IsClickable(nullptr, &links, nullptr, false));
  // The ignore flag passes any role, but not a handle whose information is
  // missing.
  EXPECT_TRUE(open.IsClickable(nullptr, &links, nullptr, true));
  // A group passes by its subrole.
  EXPECT_TRUE(panel.IsClickable(nullptr, &tab, nullptr, false));
  // Information given is used as given.
  ElementInfo as_link = *open.Info();
  as_link.role = "AXLink";
  EXPECT_TRUE(open.IsClickable(&as_link, &links, nullptr, false));
}

// The point test asks which element lies at the centre of the candidate. "covered" has its centre
// at (170, 160), inside "cover", which spans 100 to 300 both ways, while the centre of "open" at
// (420, 410) is free. Whether the test runs at all is a setting looked up by bundle identifier.
TEST(ElementTest, VisibleCheckFollowsTheSettingsPerApplication) {
  Scene scene{kDesktop};
  SetClickableRoles({"AXButton"});
  const Element covered = Scene::Named("covered"), open = Scene::Named("open"), anon = Scene::Named("anon");
  // Without settings the point test is skipped: a covered button counts.
  EXPECT_TRUE(covered.IsClickable(nullptr, nullptr, nullptr, false));

  auto settings = std::make_shared<FakeSettings>();
  settings->visible["com.example.app"] = true;
  const ax::SettingsSource source = SourceOf(settings);
  EXPECT_FALSE(covered.IsClickable(nullptr, nullptr, source, false));
  EXPECT_TRUE(open.IsClickable(nullptr, nullptr, source, false));
  // Two checks on elements of process 600 led to a single question to the settings, so the second
  // used the cached answer.
  EXPECT_EQ(settings->visible_asked.load(), 1);  // cached per process
  // A process without a bundle identifier: skipped, nothing cached.
  EXPECT_TRUE(anon.IsClickable(nullptr, nullptr, source, false));
  EXPECT_TRUE(anon.IsClickable(nullptr, nullptr, source, false));
  // The count is unchanged: without a bundle identifier there is nothing to ask the settings
  // about.
  EXPECT_EQ(settings->visible_asked.load(), 1);

  // A reload installs a new settings object: the next test asks it.
  auto reloaded = std::make_shared<FakeSettings>();
  // The new object has no entry for this application, so the covered button passes again. Had the
  // answer cached from the old object been used, the check would still be on and this would fail.
  EXPECT_TRUE(covered.IsClickable(nullptr, nullptr, SourceOf(reloaded), false));
  EXPECT_EQ(reloaded->visible_asked.load(), 1);
  // Without a settings source the check is off, and it is off as well for process 4242, which is
  // not on this desktop.
  EXPECT_FALSE(ResolveVisibleCheckEnabled(600, nullptr));
  EXPECT_FALSE(ResolveVisibleCheckEnabled(4242, source));
}

// The centre is rounded down to a whole point before the hit test. The setting is switched on
// through its default, so no entry for the bundle is needed.
TEST(ElementTest, ThePointTestAimsAtTheCentreInWholePoints) {
  Scene scene{kDesktop};
  SetClickableRoles({"AXButton"});
  auto settings = std::make_shared<FakeSettings>();
  settings->visible_default = true;
  // x 10, width 7: the centre is 13, left of the sliver at 13.25.
  EXPECT_TRUE(Scene::Named("edge").IsClickable(nullptr, nullptr, SourceOf(settings), false));
}

// The type is found by looking for a framework directory inside the bundle, and the answer is then
// kept per bundle identifier.
TEST(ElementTest, BundleTypesAreDetectedOncePerIdentifier) {
  auto electron = std::make_unique<Bundle>("Cached.app");
  electron->Dir("Contents/Frameworks/Electron Framework.framework");
  // The raw string is closed and reopened around electron->path(), since the location of the
  // temporary bundle is known only at run time.
  Scene scene{R"({"screens": [{"frame": [0, 0, 100, 100]}], "applications": [
    {"bundle_id": "com.example.cached", "bundle_path": ")" + electron->path() + R"("},
    {"bundle_id": "com.example.plain", "bundle_path": "/nonexistent/Plain.app"}]})"};
  EXPECT_EQ(DetectBundleType("com.example.cached"), "electron");
  // A bundle path that does not exist gives an empty type, not an error.
  EXPECT_EQ(DetectBundleType("com.example.plain"), "");
  electron.reset();  // the bundle leaves the disk; the answer stays
  EXPECT_EQ(DetectBundleType("com.example.cached"), "electron");
}

}  // namespace
}  // namespace mivo::accessibility::darwin
