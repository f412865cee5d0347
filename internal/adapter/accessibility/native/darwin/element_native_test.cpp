/*
 * Runs the native element functions against scenes written as JSON, which describe screens,
 * applications, windows, elements and the errors they report. A test builds a Scene, fetches
 * elements by their id and compares what the C functions return. Scene::RefNamed gives a raw
 * pointer to be released by hand, while an Element releases its reference itself. Tests that
 * finish by expecting zero live handles must therefore have let go of their references by then,
 * and so they also catch leaks in the functions they call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/native/darwin/ax_native.hpp"
#include "internal/adapter/accessibility/native/darwin/testutil_test.hpp"

namespace mivo::accessibility::darwin {
namespace {

using testutil::Bundle;
using testutil::ParseState;
using testutil::Scene;

// Takes a native string.
std::string Take(char* s) {
  // A readable marker for null lets callers compare results as plain strings, and a std::string
  // must not be built from a null pointer.
  if (!s) return "<null>";
  std::string out(s);
  MivoFreeString(s);
  return out;
}

// Releases a handle array and frees its block.
std::size_t Drop(void** block, std::int32_t count) {
  // The handles go first, since they are reached through the block. A null block with count 0 is
  // fine, as the loop does not run and free accepts null.
  for (std::int32_t i = 0; i < count; ++i) MivoReleaseElement(block[i]);
  std::free(block);
  return static_cast<std::size_t>(count);
}

// Application 600 holds ordinary elements and ones with odd attribute types. 601 and 602 both
// refuse batch reads but with different codes, and only the code of 602 leads to single reads. The
// "wid" attributes 5 and 9 match the numbers of the two windows, of which 9 is off screen.
constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1000, 800]}],
  "frontmost": "com.example.app",
  "applications": [
    {"pid": 600, "bundle_id": "com.example.app", "name": "App", "windows": [
      {"number": 5, "title": "Main", "frame": [0, 0, 800, 600], "focused": true, "children": [
        {"role": "AXButton", "id": "ok", "title": "OK", "description": "confirm", "identifier": "okButton",
         "subrole": "AXSubtle", "role_description": "button", "value": "v", "frame": [10, 20.5, 80, 30],
         "actions": ["AXPress"], "enabled": true, "focused": true},
        {"role": "AXGroup", "id": "odd", "frame": [100, 100, 50, 50],
         "attributes": {"AXEnabled": "yes", "AXValue": 3, "AXHidden": true, "AXVisible": false}},
        {"role": "AXGroup", "id": "shapes", "attributes": {
           "AXBounds": {"x": 10, "y": 20.5, "width": 300, "height": 40},
           "AXHuge": {"x": 1e300, "y": -1e300},
           "AXHugeRect": {"x": 1e300, "y": 1e300, "width": 1e300, "height": -1e300}}},
        {"role": "AXList", "id": "list", "frame": [300, 300, 100, 200], "visible_rows": ["r2", "r3"], "children": [
          {"role": "AXRow", "id": "r1"}, {"role": "AXRow", "id": "r2"}, {"role": "AXRow", "id": "r3"}]},
        {"role": "AXGroup", "id": "in-view", "attributes": {"wid": 5}},
        {"role": "AXGroup", "id": "off-view", "attributes": {"wid": 9}},
        {"role": "AXGroup", "id": "no-wid"},
        {"role": "AXGroup", "id": "zero-wid", "attributes": {"wid": 0}},
        {"role": "AXGroup", "id": "half-wid", "attributes": {"wid": 5.5}},
        {"role": "AXGroup", "id": "text-wid", "attributes": {"wid": "5"}}
      ]},
      {"number": 9, "title": "Hidden", "frame": [0, 0, 10, 10], "on_screen": false}
    ]},
    {"pid": 601, "bundle_id": "com.example.refusing", "multi_attribute_error": -25200,
     "elements": [{"role": "AXButton", "id": "refused", "title": "R", "frame": [1, 2, 3, 4]}]},
    {"pid": 602, "bundle_id": "com.example.picky", "multi_attribute_error": -25201, "elements": [
      {"role": "AXButton", "id": "picky", "title": "P", "frame": [1, 2, 3, 4], "enabled": false},
      {"role": "AXButton", "id": "stuck", "title": "S", "description": "d", "frame": [1, 2, 3, 4],
       "errors": {"AXDescription": -25204}}]}
  ]})";

TEST(ElementNativeTest, ElementInfoReadsTheRecordAndItsFallbacks) {
  Scene scene{kDesktop};
  {
    // The temporary Element lives until the end of this statement; the record stays usable
    // afterwards because it holds its own copies.
    ElementInfoRecord* ok = MivoGetElementInfo(Scene::Named("ok").ref());
    ASSERT_NE(ok, nullptr);
    // The frame [10, 20.5, 80, 30] is read back as a position and a size.
    EXPECT_EQ(ok->position.x, 10);
    EXPECT_EQ(ok->position.y, 20.5);
    EXPECT_EQ(ok->size.width, 80);
    EXPECT_STREQ(ok->title, "OK");
    EXPECT_STREQ(ok->description, "confirm");
    EXPECT_STREQ(ok->value, "v");
    EXPECT_STREQ(ok->identifier, "okButton");
    EXPECT_STREQ(ok->role, "AXButton");
    EXPECT_STREQ(ok->subrole, "AXSubtle");
    EXPECT_STREQ(ok->roleDescription, "button");
    EXPECT_TRUE(ok->isEnabled && ok->hasEnabledAttribute && ok->isFocused && ok->isVisible);
    EXPECT_FALSE(ok->isHidden);
    // The pid is that of the application in the scene, not an attribute of the button.
    EXPECT_EQ(ok->pid, 600);
    MivoFreeElementInfo(ok);

    // A non-boolean "AXEnabled" is no enabled attribute; a number is no value.
    ElementInfoRecord* odd = MivoGetElementInfo(Scene::Named("odd").ref());
    // The scene gives "yes", a string, so neither the flag nor its presence is set.
    EXPECT_FALSE(odd->hasEnabledAttribute);
    EXPECT_FALSE(odd->isEnabled);
    EXPECT_EQ(odd->value, nullptr);
    EXPECT_TRUE(odd->isHidden);
    // A reported false replaces the preset true.
    EXPECT_FALSE(odd->isVisible);
    MivoFreeElementInfo(odd);

    // A batch refused for another reason: nothing but the pid and isVisible.
    ElementInfoRecord* refused = MivoGetElementInfo(Scene::Named("refused").ref());
    EXPECT_EQ(refused->title, nullptr);
    // The scene does give this element a role and a title, so null here shows that the single
    // reads were not tried.
    EXPECT_EQ(refused->role, nullptr);
    EXPECT_EQ(refused->size.width, 0);
    EXPECT_TRUE(refused->isVisible);
    EXPECT_EQ(refused->pid, 601);
    MivoFreeElementInfo(refused);

    // Refused as an illegal argument: one attribute at a time.
    ElementInfoRecord* picky = MivoGetElementInfo(Scene::Named("picky").ref());
    EXPECT_STREQ(picky->title, "P");
    EXPECT_STREQ(picky->role, "AXButton");
    // Presence and value differ here: the attribute was read, and it says false.
    EXPECT_TRUE(picky->hasEnabledAttribute);
    EXPECT_FALSE(picky->isEnabled);
    MivoFreeElementInfo(picky);

    // ... and once one of them cannot complete, the later ones are not asked.
    ElementInfoRecord* stuck = MivoGetElementInfo(Scene::Named("stuck").ref());
    // Position, size and title come before AXDescription in the reading order, so they are still
    // filled in.
    EXPECT_EQ(stuck->size.height, 4);
    EXPECT_STREQ(stuck->title, "S");
    EXPECT_EQ(stuck->description, nullptr);
    // AXRole comes after the failing AXDescription, so it stays null although the scene defines
    // it.
    EXPECT_EQ(stuck->role, nullptr);
    EXPECT_TRUE(stuck->isVisible);
    MivoFreeElementInfo(stuck);

    EXPECT_EQ(MivoGetElementInfo(nullptr), nullptr);
    MivoFreeElementInfo(nullptr);
  }
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(ElementNativeTest, AttributesAsStringsWithBoundedNumbers) {
  Scene scene{kDesktop};
  // These two are owned by the test and released at its end, before the live handles are counted.
  void* ok = Scene::RefNamed("ok");
  void* shapes = Scene::RefNamed("shapes");
  EXPECT_EQ(Take(MivoGetElementAttribute(ok, "AXPosition")), "{10.0, 20.5}");
  EXPECT_EQ(Take(MivoGetElementAttribute(ok, "AXSize")), "{80.0, 30.0}");
  EXPECT_EQ(Take(MivoGetElementAttribute(ok, "AXTitle")), "OK");
  // A boolean has no string form, so it gives the same null as an unknown attribute.
  EXPECT_EQ(Take(MivoGetElementAttribute(ok, "AXEnabled")), "<null>");
  EXPECT_EQ(Take(MivoGetElementAttribute(ok, "AXNothing")), "<null>");
  EXPECT_EQ(Take(MivoGetElementAttribute(ok, nullptr)), "<null>");
  EXPECT_EQ(Take(MivoGetElementAttribute(nullptr, "AXTitle")), "<null>");
  // A rectangle prints as a point and a size inside outer braces.
  EXPECT_EQ(Take(MivoGetElementAttribute(shapes, "AXBounds")), "{{10.0, 20.5}, {300.0, 40.0}}");

  // An application reporting 1e300 gets every digit, in a buffer of its size.
  std::string big(400, '\0');
  // 1e300 prints as 301 digits plus ".0", 303 characters in all, which fits the 400 bytes. The
  // resize then cuts off the unused tail.
  big.resize(static_cast<std::size_t>(std::snprintf(big.data(), big.size(), "%.1f", 1e300)));
  ASSERT_EQ(big.size(), 303u);
  // The expected text has 611 characters: twice 303, a minus sign, two braces and the two
  // characters of the separator.
  EXPECT_EQ(Take(MivoGetElementAttribute(shapes, "AXHuge")), "{" + big + ", -" + big + "}");
  // Four such numbers make 1225 characters, far more than a small fixed buffer would hold.
  EXPECT_EQ(Take(MivoGetElementAttribute(shapes, "AXHugeRect")),
            "{{" + big + ", " + big + "}, {" + big + ", -" + big + "}}");
  MivoReleaseElement(ok);
  MivoReleaseElement(shapes);
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(ElementNativeTest, ChildrenAndVisibleRowsAreRetainedHandleArrays) {
  Scene scene{kDesktop};
  void* list = Scene::RefNamed("list");
  // Starts at a value the call cannot produce, so a count that was never written would show.
  std::int32_t count = -1;
  void** rows = MivoGetVisibleRows(list, &count);
  // An assertion rather than an expectation, because the next line indexes the array.
  ASSERT_EQ(count, 2);
  // r1 is a child but not a visible row, so the array starts at r2.
  EXPECT_EQ(MivoAreElementsEqual(rows[0], Scene::Named("r2").ref()), 1);
  Drop(rows, count);
  void** children = MivoGetChildren(list, &count);
  // Children are not limited to the visible rows, so r1 is counted here.
  EXPECT_EQ(Drop(children, count), 3u);

  void* ok = Scene::RefNamed("ok");
  // A button without visible rows fails the read, which gives null and resets the count.
  void** none = MivoGetVisibleRows(ok, &count);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(count, 0);
  count = 7;
  EXPECT_EQ(MivoGetChildren(nullptr, &count), nullptr);
  // A null element is turned away before the count is written, so the 7 survives.
  EXPECT_EQ(count, 7);
  // Without a place for the count nothing is returned, even for a valid element.
  EXPECT_EQ(MivoGetChildren(ok, nullptr), nullptr);
  MivoReleaseElement(ok);
  MivoReleaseElement(list);
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(ElementNativeTest, ClickActionFollowsTheDecisionTable) {
  // One element offers AXShowMenu, which counts as press-like just as AXPress does; the other
  // offers no actions.
  Scene scene{R"({
    "screens": [{"frame": [0, 0, 1000, 800]}],
    "applications": [{"bundle_id": "com.example.app", "elements": [
      {"role": "AXButton", "id": "press", "actions": ["AXShowMenu"]},
      {"role": "AXButton", "id": "bare"}]}]})"};
  const Element press = Scene::Named("press"), bare = Scene::Named("bare");
  // Each row holds the four conditions and the expected answer. {false, true, false, true, 1} is
  // an enabled group without a press-like action, accepted because widget_local is set; with that
  // flag off, the row {false, true, false, false, 0} rejects it. {true, false, false, false, 1} is
  // a disabled button without actions, which still passes.
  struct Case {
    bool disabled, container, pressable, widget_local;
    int want;
  } cases[] = {
      {false, false, false, false, 1}, {false, true, true, false, 1},  {false, true, false, true, 1},
      {false, true, false, false, 0},  {true, false, true, false, 0},  {true, true, true, true, 0},
      {true, true, false, true, 0},    {true, false, false, false, 1},
  };
  for (const Case& c : cases) {
    // Whether an element is pressable comes from the scene, while the other conditions are passed
    // as arguments. Both elements are buttons there, so only the role argument makes one a
    // container.
    void* el = c.pressable ? press.ref() : bare.ref();
    const char* role = c.container ? "AXGroup" : "AXButton";
    // The point test is skipped here, so the coordinates 0, 0 play no part.
    EXPECT_EQ(MivoHasClickAction(el, true, false, true, !c.disabled, true, role, c.widget_local, 0, 0), c.want)
        << "disabled " << c.disabled << " container " << c.container << " pressable " << c.pressable
        << " widget " << c.widget_local;
  }
  // Enabled unless "AXEnabled" was read; a null role is no container.
  EXPECT_EQ(MivoHasClickAction(press.ref(), true, false, true, false, false, "AXButton", false, 0, 0), 1);
  EXPECT_EQ(MivoHasClickAction(bare.ref(), true, false, true, true, true, nullptr, false, 0, 0), 1);
  // Hidden or not visible: never.
  EXPECT_EQ(MivoHasClickAction(bare.ref(), true, true, true, true, true, "AXButton", false, 0, 0), 0);
  EXPECT_EQ(MivoHasClickAction(bare.ref(), true, false, false, true, true, "AXButton", false, 0, 0), 0);
  // A null element is refused even when the other arguments would allow a click.
  EXPECT_EQ(MivoHasClickAction(nullptr, true, false, true, true, true, "AXButton", false, 0, 0), 0);
}

// A window whose groups nest 17 deep, all over the same square.
std::string NestedDesktop() {
  std::string open, close;
  // Both strings grow by one level per round, so the brackets balance. g1 ends up outermost and
  // g17 innermost.
  for (int i = 1; i <= 17; ++i) {
    open += R"({"role": "AXGroup", "id": "g)" + std::to_string(i) + R"(", "frame": [200, 300, 100, 100], "children": [)";
    close += "]}";
  }
  return R"({"screens": [{"frame": [0, 0, 1000, 800]}], "frontmost": "com.example.app",
    "applications": [{"bundle_id": "com.example.app", "windows": [
      {"title": "W", "frame": [0, 0, 800, 600], "children": [)" +
         open + close + R"(, {"role": "AXButton", "id": "beside", "frame": [500, 300, 50, 50]}]}]}]})";
}

TEST(ElementNativeTest, VisibleAtAPointLooksAtFifteenAncestors) {
  // The point 250, 350 lies inside the square all the groups share, which spans 200 to 300 across
  // and 300 to 400 down.
  Scene scene{NestedDesktop()};
  // The hit is g17, the first element compared. g2 is the sixteenth and last, so g1, one step
  // further up, is not found although it contains the point. "beside" is not an ancestor of the
  // hit.
  for (const auto& [id, want] : std::vector<std::pair<std::string, int>>{
           {"g17", 1}, {"g2", 1}, {"g1", 0}, {"beside", 0}}) {
    const Element el = Scene::Named(id);
    EXPECT_EQ(MivoIsElementVisibleAtPoint(el.ref(), 250, 350), want) << id;
  }
  const Element beside = Scene::Named("beside");
  // This point lies in the button's own frame, 500 to 550 across and 300 to 350 down.
  EXPECT_EQ(MivoIsElementVisibleAtPoint(beside.ref(), 520, 320), 1);
  // Coordinates far outside the screen find no element.
  EXPECT_EQ(MivoIsElementVisibleAtPoint(beside.ref(), 1e300, -1e300), 0);
  EXPECT_EQ(MivoIsElementVisibleAtPoint(nullptr, 520, 320), 0);
  // Through the click decision, the point test runs unless it is skipped.
  EXPECT_EQ(MivoHasClickAction(beside.ref(), false, false, true, true, true, "AXButton", false, 250, 350), 0);
  // The arguments match the call above except for the skip flag, so the flag alone turns 0 into 1.
  EXPECT_EQ(MivoHasClickAction(beside.ref(), true, false, true, true, true, "AXButton", false, 250, 350), 1);
}

TEST(ElementNativeTest, FrontmostAndPopoverWindows) {
  constexpr std::string_view kWindows = R"({
    "screens": [{"frame": [0, 0, 1000, 800]}], "frontmost": "com.example.app",
    "applications": [{"pid": 700, "bundle_id": "com.example.app", "windows": [
      {"number": 1, "title": "first", "frame": [0, 0, 100, 100]},
      {"number": 2, "title": "pop", "frame": [0, 0, 50, 50], "element": {"role": "AXPopover", "id": "pop"}},
      {"number": 3, "title": "second", "frame": [0, 0, 100, 100]},
      {"number": 4, "title": "pop2", "frame": [0, 0, 50, 50], "element": {"role": "AXPopover", "id": "pop2"}}
    ]}]})";
  // Gives the titles in array order, then releases the array. When the call returns null the count
  // is 0, and the list comes out empty.
  auto titles = [] {
    std::vector<std::string> out;
    std::int32_t count = 0;
    void** block = MivoGetFrontmostAndPopoverWindows(&count);
    for (std::int32_t i = 0; i < count; ++i) out.push_back(Take(MivoGetElementAttribute(block[i], "AXTitle")));
    Drop(block, count);
    return out;
  };
  {
    // No focused window: the first window, then the popovers.
    auto state = ParseState(kWindows);
    // Only the focused window fails to read, so the window list still arrives and its first entry
    // is used.
    state.FindNode(state.FindApp(700)->node)->errors["AXFocusedWindow"] = macshim::ax::err::kNoValue;
    Scene scene{std::move(state)};
    // "second" is left out because it is neither the first window nor a popover.
    EXPECT_EQ(titles(), (std::vector<std::string>{"first", "pop", "pop2"}));
    // The Element takes over the returned reference and releases it at the end of the block.
    const Element front(MivoGetFrontmostWindow());
    EXPECT_EQ(Take(MivoGetElementAttribute(front.ref(), "AXTitle")), "first");
  }
  {
    // A focused popover is listed once, first.
    auto state = ParseState(kWindows);
    // Window 4 is the popover "pop2", which is also in the window list.
    state.FindApp(700)->focused_window = 4;
    Scene scene{std::move(state)};
    // "first" is missing because the first window is used only when none has focus, and "pop2" is
    // not repeated at its place in the list.
    EXPECT_EQ(titles(), (std::vector<std::string>{"pop2", "pop"}));
  }
  {
    auto state = ParseState(kWindows);
    // The application still exists but has no windows, so neither function has one to return.
    state.FindApp(700)->windows.clear();
    Scene scene{std::move(state)};
    std::int32_t count = 9;
    EXPECT_EQ(MivoGetFrontmostAndPopoverWindows(&count), nullptr);
    // The 9 is overwritten with 0 even though the result is null.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(MivoGetFrontmostWindow(), nullptr);
    EXPECT_EQ(MivoGetFrontmostAndPopoverWindows(nullptr), nullptr);
    EXPECT_EQ(scene.LiveHandles(), 0);
  }
}

TEST(ElementNativeTest, WindowOnScreenByTheWindowNumber) {
  Scene scene{kDesktop};
  // The two answers are separate: window 9 has a usable number but is off screen, while the last
  // four elements have no usable number at all. Zero, 5.5 and the text "5" are turned down, as
  // neither fractions nor strings are converted.
  struct Case {
    const char* id;
    int has_number;
    int on_screen;
  } cases[] = {{"in-view", 1, 1},   {"off-view", 1, 0},  {"no-wid", 0, 0},
               {"zero-wid", 0, 0}, {"half-wid", 0, 0}, {"text-wid", 0, 0}};
  for (const Case& c : cases) {
    const Element el = Scene::Named(c.id);
    // 7 is neither answer, so a flag left unwritten would fail the test.
    int has = 7;
    EXPECT_EQ(MivoIsElementWindowOnScreen(el.ref(), &has), c.on_screen) << c.id;
    EXPECT_EQ(has, c.has_number) << c.id;
  }
  int has = 7;
  EXPECT_EQ(MivoIsElementWindowOnScreen(nullptr, &has), 0);
  // The flag is cleared before the null check, so even a null element resets it.
  EXPECT_EQ(has, 0);
}

TEST(ElementNativeTest, ApplicationsTheirNamesAndBundleIdentifiers) {
  Scene scene{kDesktop};
  {
    // The Elements of this block release their references at its end, ahead of the final handle
    // count.
    const Element focused(MivoGetFocusedApplication());
    EXPECT_EQ(Take(MivoGetApplicationName(focused.ref())), "App");
    EXPECT_EQ(Take(MivoGetBundleIdentifier(focused.ref())), "com.example.app");
    const Element by_bundle(MivoGetApplicationByBundleId("com.example.app"));
    // Elements obtained separately for one application compare equal, though each carries its own
    // reference.
    EXPECT_EQ(MivoAreElementsEqual(focused.ref(), by_bundle.ref()), 1);
    // Equal elements must also hash alike, or a map keyed by the hash would miss them.
    EXPECT_EQ(MivoGetElementHash(focused.ref()), MivoGetElementHash(by_bundle.ref()));
    const Element by_pid(MivoGetApplicationByPID(600));
    EXPECT_EQ(MivoAreElementsEqual(focused.ref(), by_pid.ref()), 1);
    EXPECT_EQ(MivoGetApplicationByBundleId("com.example.none"), nullptr);
    EXPECT_EQ(MivoGetApplicationByBundleId(nullptr), nullptr);
    EXPECT_EQ(Take(MivoGetBundleIDForPID(602)), "com.example.picky");
    // No application has this pid, so there is no bundle identifier to return.
    EXPECT_EQ(Take(MivoGetBundleIDForPID(9999)), "<null>");
    const Element menu(MivoGetMenuBar(focused.ref()));
    // The scene defines no menu bar, and an Element built from null tests as false.
    EXPECT_FALSE(menu);
    EXPECT_EQ(MivoAreElementsEqual(nullptr, nullptr), 1);
    EXPECT_EQ(MivoAreElementsEqual(focused.ref(), nullptr), 0);
    EXPECT_EQ(MivoGetElementHash(nullptr), 0u);
  }
  // The two bytes after "caf" form one valid UTF-8 character and come back unchanged.
  EXPECT_EQ(Take(MivoCFStringToCString("caf\xc3\xa9")), "caf\xc3\xa9");
  // The byte 0xff cannot occur in valid UTF-8, so the whole string is refused rather than cut
  // short.
  EXPECT_EQ(Take(MivoCFStringToCString("bad \xff byte")), "<null>");
  EXPECT_EQ(scene.LiveHandles(), 0);
}

TEST(ElementNativeTest, BundleTypeFromWhatTheBundleHolds) {
  // Holds marks of two kinds, the Electron framework and an app_mode_loader; the table expects
  // "electron", so that mark takes precedence.
  Bundle electron("Electron.app");
  electron.Dir("Contents/Frameworks/Electron Framework.framework")
      .File("Contents/Frameworks/Chromium Framework.framework/Helpers/app_mode_loader");
  Bundle loader("Loader.app");
  // The loader sits inside a nested application under another framework name, and it is still
  // expected to be found.
  loader.File("Contents/Support/Shim.app/Contents/Frameworks/Any.framework/Helpers/app_mode_loader");
  Bundle app_mode("AppMode.app");
  app_mode.Info("<key>CrAppModeShortcutID</key><string>x</string>");
  Bundle firefox("Firefox.app");
  // Both marks are needed, and "browser" must be a directory. The next bundle has a plain file of
  // that name and is expected to have no type.
  firefox.File("Contents/MacOS/XUL").Dir("Contents/Resources/browser");
  Bundle not_firefox("NotFirefox.app");
  not_firefox.File("Contents/MacOS/XUL").File("Contents/Resources/browser");
  Bundle template_app("Template.app");
  template_app.Info("<key>LSTemplateApplication</key><true/>");
  Bundle handler("Handler.app");
  // One web scheme among several is enough, and upper case counts too.
  handler.Info(
      "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
      "<array><string>mailto</string><string>HTTPS</string></array></dict></array>");
  Bundle plain("Plain.app");
  // The right keys with the wrong content: the template flag is false, and the URL types are a
  // string instead of an array.
  plain.Info("<key>LSTemplateApplication</key><false/><key>CFBundleURLTypes</key><string>http</string>");
  Bundle broken("Broken.app");
  // The property list breaks off before its closing tags, so its template flag must not count.
  broken.File("Contents/Info.plist", "<plist><dict><key>LSTemplateApplication</key><true/>");

  std::string apps;
  // The table points at the bundles above, which therefore have to outlive it.
  const std::vector<std::pair<const Bundle*, const char*>> table = {
      {&electron, "electron"}, {&loader, "chromium"}, {&app_mode, "chromium"}, {&firefox, "firefox"},
      {&not_firefox, "<null>"}, {&template_app, "webkit"}, {&handler, "webkit"}, {&plain, "<null>"},
      {&broken, "<null>"}};
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!apps.empty()) apps += ",";
    // The row index becomes part of the bundle identifier, which lets the second loop find each
    // row's application again.
    apps += R"({"bundle_id": "com.example.b)" + std::to_string(i) + R"(", "bundle_path": ")" +
            table[i].first->path() + R"("})";
  }
  Scene scene{R"({"screens": [{"frame": [0, 0, 100, 100]}], "applications": [)" + apps + "]}"};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string id = "com.example.b" + std::to_string(i);
    EXPECT_EQ(Take(MivoDetectBundleType(id.c_str())), table[i].second) << table[i].first->path();
  }
  // An identifier that is not in the scene gives null, as a null identifier does.
  EXPECT_EQ(Take(MivoDetectBundleType("com.example.unknown")), "<null>");
  EXPECT_EQ(Take(MivoDetectBundleType(nullptr)), "<null>");
}

}  // namespace
}  // namespace mivo::accessibility::darwin
