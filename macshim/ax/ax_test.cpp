/*
 * Runs the accessibility calls against a small desktop described in JSON, with a Stage that
 * supplies the desktop and its clock. The tests cover attribute reads and their errors, hit
 * testing, actions, lookup by id, latency with time-outs, and the trust prompt. Those that create
 * handles end by checking that the live count is back to 0, so each reference taken must be given
 * back before that check.
 */
#include "macshim/ax/ax.hpp"

#include <gtest/gtest.h>

#include "macshim/desktop/desktop.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::ax {
namespace {

using shimtest::Stage;

// Application 700 is frontmost and slow, with one window holding a button and a link nested in a
// group. Application 701 has no window and refuses multiple-attribute reads. The button has an id
// but also a configured error for AXIdentifier.
constexpr std::string_view kDesktop = R"({
  "screens": [{"frame": [0, 0, 1000, 800]}],
  "frontmost": "com.example.slow",
  "applications": [
    {"pid": 700, "bundle_id": "com.example.slow", "name": "Slow", "latency_ms": 300,
     "windows": [{"number": 7, "title": "Main", "frame": [0, 0, 500, 400], "children": [
       {"role": "AXButton", "id": "ok", "title": "OK", "frame": [10, 10, 80, 30], "actions": ["AXPress"],
        "enabled": false, "errors": {"AXIdentifier": -25204}},
       {"role": "AXGroup", "id": "group", "frame": [100, 100, 200, 200], "children": [
         {"role": "AXLink", "id": "link", "title": "More", "frame": [120, 120, 40, 20], "actions": ["AXPress"]}]}
     ]}]},
    {"pid": 701, "bundle_id": "com.example.picky", "multi_attribute_error": -25201,
     "elements": [{"role": "AXGroup", "id": "picky", "title": "P"}]}
  ]})";

TEST(AxTest, AttributesOfAWindowTreeWithItsErrorsAndStructure) {
  Stage stage{kDesktop};
  {
    // The inner block destroys the Values, and with them their handles, before the live count is
    // checked. Plain ElementRefs must be released by hand.
    ElementRef system = CreateSystemWide();
    Value app;
    ASSERT_EQ(CopyAttributeValue(system, "AXFocusedApplication", &app), err::kSuccess);
    pid_t pid = 0;
    ASSERT_EQ(GetPid(app.As<Handle>()->get(), &pid), err::kSuccess);
    EXPECT_EQ(pid, 700);

    Value window;
    ASSERT_EQ(CopyAttributeValue(app.As<Handle>()->get(), "AXFocusedWindow", &window), err::kSuccess);
    std::vector<Value> values;
    // AXMenuBar is computed only for an application's node, so asking a window for it puts an
    // error in the fifth slot while the other answers stay in place.
    ASSERT_EQ(CopyMultipleAttributeValues(window.As<Handle>()->get(), {"AXRole", "AXTitle", "AXPosition", "AXSize", "AXMenuBar"},
                                          false, &values),
              err::kSuccess);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(*values[0].As<std::string>(), "AXWindow");
    EXPECT_EQ(*values[1].As<std::string>(), "Main");
    EXPECT_EQ(*values[3].As<Size>(), (Size{500, 400}));
    EXPECT_EQ(values[4].As<ErrorValue>()->code, err::kAttributeUnsupported);
    // The same unsupported name now ends the whole call with its own code.
    EXPECT_EQ(CopyMultipleAttributeValues(window.As<Handle>()->get(), {"AXRole", "AXMenuBar"}, true, &values),
              err::kAttributeUnsupported);

    ElementRef ok = nullptr;
    // The button spans x 10 to 90 and y 10 to 40, so this point lies inside it.
    ASSERT_EQ(CopyElementAtPosition(system, 20, 20, &ok), err::kSuccess);
    Value id, enabled, parent;
    // The error configured on the node wins although the button does have an id.
    EXPECT_EQ(CopyAttributeValue(ok, "AXIdentifier", &id), err::kCannotComplete);
    ASSERT_EQ(CopyAttributeValue(ok, "AXEnabled", &enabled), err::kSuccess);
    EXPECT_FALSE(*enabled.As<bool>());
    ASSERT_EQ(CopyAttributeValue(ok, "AXParent", &parent), err::kSuccess);
    // The two handles are separate objects; they are equal because process id and node match, and
    // equal elements must also hash alike.
    EXPECT_TRUE(Equal(parent.As<Handle>()->get(), window.As<Handle>()->get()));
    EXPECT_EQ(Hash(parent.As<Handle>()->get()), Hash(window.As<Handle>()->get()));

    ElementRef link = nullptr;
    // This point lies in the window, the group and the link; the press logged below shows that the
    // innermost one is returned.
    ASSERT_EQ(CopyElementAtPosition(system, 130, 125, &link), err::kSuccess);
    EXPECT_EQ(PerformAction(link, "AXPress"), err::kSuccess);
    EXPECT_EQ(PerformAction(link, "AXShowMenu"), err::kActionUnsupported);
    const auto presses = stage.desktop().Log("press");
    // The refused AXShowMenu leaves no entry, so only the successful press is logged.
    ASSERT_EQ(presses.size(), 1u);
    // The label is the element's id, not its title "More".
    EXPECT_EQ(presses[0].Text("element"), "link");
    EXPECT_EQ(presses[0].Text("app"), "com.example.slow");

    ElementRef nothing = nullptr;
    // The point is on the 1000 by 800 screen but outside the 500 by 400 window.
    EXPECT_EQ(CopyElementAtPosition(system, 900, 700, &nothing), err::kNoValue);
    EXPECT_EQ(nothing, nullptr);
    for (ElementRef e : {system, ok, link}) Release(e);
  }
  EXPECT_EQ(stage.desktop().live_element_handles().load(), 0);
}

TEST(AxTest, TestsNameElementsByTheirDesktopFileId) {
  Stage stage{kDesktop};
  {
    ElementRef link = ElementNamed("link");
    ASSERT_NE(link, nullptr);
    Value title;
    ASSERT_EQ(CopyAttributeValue(link, "AXTitle", &title), err::kSuccess);
    EXPECT_EQ(*title.As<std::string>(), "More");
    Value parent;
    ASSERT_EQ(CopyAttributeValue(link, "AXParent", &parent), err::kSuccess);
    // ElementNamed gives out a reference each time, so group needs its own Release below.
    ElementRef group = ElementNamed("group");
    EXPECT_TRUE(Equal(parent.As<Handle>()->get(), group));
    EXPECT_EQ(ElementNamed("nothing"), nullptr);
    // Node 0 stands for no node, so no element is made for it.
    EXPECT_EQ(ElementForNode(0), nullptr);
    Release(link);
    Release(group);
  }
  EXPECT_EQ(stage.desktop().live_element_handles().load(), 0);
}

TEST(AxTest, SlowApplicationsTakeTheirLatencyAndTimeOut) {
  Stage stage{kDesktop};
  ElementRef app = CreateApplication(700);
  Value role;
  const auto before = stage.clock().Now();
  ASSERT_EQ(CopyAttributeValue(app, "AXRole", &role), err::kSuccess);
  // The latency is below the default time-out, so the clock moves by exactly the 300 ms of the one
  // message.
  EXPECT_EQ(stage.clock().Now() - before, std::chrono::milliseconds(300));
  ASSERT_EQ(SetMessagingTimeout(app, 0.25f), err::kSuccess);
  EXPECT_EQ(CopyAttributeValue(app, "AXRole", &role), err::kCannotComplete);
  // The failed call waits only for its 250 ms time-out, not the full latency: 300 + 250 = 550.
  EXPECT_EQ(stage.clock().Now() - before, std::chrono::milliseconds(550));

  // An application that refuses multiple-attribute reads still answers one at a time.
  ElementRef picky = CreateApplication(701);
  std::vector<Value> values;
  EXPECT_EQ(CopyMultipleAttributeValues(picky, {"AXRole", "AXTitle"}, false, &values), err::kIllegalArgument);
  EXPECT_EQ(CopyAttributeValue(picky, "AXRole", &role), err::kSuccess);

  // An application that is gone answers for no element.
  stage.desktop().TerminateApp(701);
  // The handle itself is still valid memory and must still be released; only the lookup of its
  // application fails.
  EXPECT_EQ(CopyAttributeValue(picky, "AXRole", &role), err::kInvalidElement);
  Release(app);
  Release(picky);
  EXPECT_EQ(stage.desktop().live_element_handles().load(), 0);
}

TEST(AxTest, TrustAndItsPrompt) {
  Stage stage{kDesktop};
  // Starts without trust, with a desktop set to grant it at the first prompt.
  stage.desktop().Write([](desktop::State& s) {
    s.accessibility_trusted = false;
    s.accessibility_prompt_grants = true;
  });
  EXPECT_FALSE(IsProcessTrusted());
  // Without prompt the call only reads the trust, so it neither grants nor logs anything.
  EXPECT_FALSE(IsProcessTrustedWithOptions(false));
  EXPECT_TRUE(IsProcessTrustedWithOptions(true));
  EXPECT_TRUE(IsProcessTrusted());
  // Of the calls above, only the one with prompt true leaves an entry.
  EXPECT_EQ(stage.desktop().Log("accessibility_prompt").size(), 1u);
}

}  // namespace
}  // namespace macshim::ax
