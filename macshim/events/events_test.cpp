/*
 * Exercises the event services against a scripted desktop: typed, injected and posted input goes
 * in, and the tests read what the taps saw, what the desktop logged and what state it was left in.
 * Each test builds its own Stage from the same JSON, so failure switches, layout choice and held
 * keys don't carry over. Where tap callbacks or a posted click are involved, Settle comes between
 * the input and the checks.
 */
#include "macshim/events/events.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "macshim/ax/ax.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/keyboard/keyboard.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::events {
namespace {

using shimtest::Stage;

// Two screens, a Dock, a focused editor with a window tree, US and German.
constexpr std::string_view kDesktop = R"({
  "screens": [{"id": 1, "frame": [0, 0, 1440, 900], "scale": 2},
              {"id": 2, "frame": [1440, -180, 1920, 1080]}],
  "input_sources": [{"id": "com.apple.keylayout.US", "name": "U.S.", "languages": ["en"], "layout": "us"},
                    {"id": "com.apple.keylayout.German", "name": "German", "languages": ["de"], "layout": "german"}],
  "frontmost": "com.example.editor",
  "applications": [
    {"pid": 100, "bundle_id": "com.apple.dock", "policy": "accessory", "elements": [
      {"role": "AXList", "frame": [500, 840, 300, 60], "children": [
        {"role": "AXDockItem", "id": "dock-editor", "title": "Editor", "frame": [510, 844, 52, 52], "actions": ["AXPress"]}]}]},
    {"pid": 502, "bundle_id": "com.example.editor", "name": "Editor",
     "menu_bar": [{"role": "AXMenuBarItem", "title": "File", "frame": [40, 0, 40, 25], "actions": ["AXPress"]}],
     "windows": [{"number": 21, "title": "notes.md", "frame": [1600, 0, 1200, 800], "focused": true, "children": [
       {"role": "AXButton", "id": "close", "frame": [1612, 12, 14, 14], "actions": ["AXPress"]},
       {"role": "AXScrollArea", "frame": [1600, 72, 1200, 700], "children": [
         {"role": "AXTextArea", "id": "text", "value": "hello", "frame": [1600, 72, 1200, 700]}]}]}]}
  ]})";

using Seen = shimtest::Lines;

// Modifier changes have an event type of their own and are left out, so the taps record plain key
// presses and releases.
constexpr std::uint64_t kKeyMask = MaskBit(EventType::kKeyDown) | MaskBit(EventType::kKeyUp);

// Counts the element and everything below it. An element whose children can't be copied counts as
// a leaf. The child handles are borrowed from the copied list, which must outlive the recursion;
// the caller keeps and releases the handle it passed in.
int CountTree(ax::ElementRef e) {
  int n = 1;
  ax::Value children;
  if (ax::CopyAttributeValue(e, "AXChildren", &children) == ax::err::kSuccess) {
    for (const ax::Value& c : *children.As<ax::Value::List>()) n += CountTree(c.As<ax::Handle>()->get());
  }
  return n;
}

TEST(StandInTest, KeysReachTheActiveTapsInChainOrderAndAPostedClickIsLogged) {
  Stage stage{kDesktop};
  Seen seen;
  auto first = CreateTap(TapLocation::kSession, TapOptions::kDefault, kKeyMask, [&](EventType t, EventRef e) {
    seen.Add("first " + std::string(desktop::EventTypeName(t)) + " " + std::to_string(e->keycode));
    return e;
  });
  // Created later, so it sits ahead of the first tap. Both callbacks return the event, which
  // passes it on; if this one swallowed it, the first tap would record nothing.
  auto second = CreateTap(TapLocation::kSession, TapOptions::kDefault, kKeyMask, [&](EventType t, EventRef e) {
    seen.Add("second " + std::string(desktop::EventTypeName(t)) + " " + std::to_string(e->keycode));
    return e;
  });
  ASSERT_TRUE(first && second);
  AttachToMainLoop(first);
  AttachToMainLoop(second);

  ASSERT_TRUE(stage.desktop().PressChord("a").has_value());
  stage.Settle();
  // The press passes through both taps before the release does. Key code 0 is A on the US layout.
  EXPECT_EQ(seen.Take(),
            (std::vector<std::string>{"second keyDown 0", "first keyDown 0", "second keyUp 0", "first keyUp 0"}));

  // On the German layout the Z key is key code 16.
  ASSERT_TRUE(keyboard::SelectInputSource("com.apple.keylayout.German"));
  ASSERT_TRUE(stage.desktop().TypeText("z").has_value());
  stage.Settle();
  // Only the first line is compared, which works because the earlier Take emptied the record;
  // otherwise the front would still be the press of key code 0.
  EXPECT_EQ(seen.Take().front(), "second keyDown 16");

  // A click posted at the editor's close button lands there.
  stage.desktop().ClearLog();
  for (EventType type : {EventType::kLeftMouseDown, EventType::kLeftMouseUp}) {
    // The button covers x 1612 to 1626 and y 12 to 26 on the second screen, so (1618, 18) falls
    // inside it. A null source is allowed.
    Post(TapLocation::kSession, CreateMouseEvent(nullptr, type, Point{1618, 18}, 0));
  }
  stage.Settle();
  const auto log = stage.desktop().Log("event");
  // Exactly the press and the release, since the log was cleared after the typing.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Text("type"), "leftMouseDown");
  EXPECT_EQ(log[0].Text("element"), "close");
  EXPECT_EQ(log[0].Text("app"), "com.example.editor");
  EXPECT_EQ(log[1].Int("click_state"), 1);
  // Posting a mouse event also moves the desktop's pointer to its location.
  EXPECT_EQ(stage.desktop().Read([](const desktop::State& s) { return s.pointer; }), (Point{1618, 18}));

  // The window tree through accessibility handles, every one given back.
  ax::ElementRef app = ax::CreateApplication(502);
  // The application, its menu bar, the File item, the window, the close button, the scroll area
  // and the text area make seven.
  EXPECT_EQ(CountTree(app), 7);
  ax::Release(app);
  // CreateApplication's handle needs an explicit Release; those met in the walk went with the
  // lists that held them.
  EXPECT_EQ(stage.desktop().live_element_handles().load(), 0);
}

TEST(StandInTest, EventFieldsSourcesAndFailures) {
  Stage stage{kDesktop};
  stage.desktop().InjectKey(55, true);  // Command held on the hardware
  // The mask leaves just the modifier bits, so other bits in the flags can't upset the comparison.
  EXPECT_EQ(SourceFlagsState(SourceState::kHidSystem) & flags::kModifiers, flags::kCommand);

  auto source = CreateSource(SourceState::kHidSystem);
  auto key = CreateKeyboardEvent(source, 53, true);
  SetIntegerField(*key, Field::kSourceUserData, 0x4d49564f);
  key->flags = flags::kShift;
  EXPECT_EQ(GetIntegerField(*key, Field::kKeyboardKeycode), 53);
  // CreateKeyboardEvent makes only key-down and key-up events, so the type is changed afterwards.
  key->type = EventType::kFlagsChanged;  // a marked synthetic modifier press
  Post(TapLocation::kHid, key);
  // The log is read without Settle, so Post must have recorded the event by the time it returns.
  const auto log = stage.desktop().Log("event");
  EXPECT_EQ(log.back().Int("user_data"), 0x4d49564f);
  // The posted event's flags replaced the held state: Command is gone although key 55 was never
  // released.
  EXPECT_EQ(SourceFlagsState(SourceState::kHidSystem) & flags::kModifiers, flags::kShift);

  // The first creation uses up the single failure, so the second succeeds.
  stage.desktop().Write([](desktop::State& s) { s.fail_next_events = 1; });
  EXPECT_EQ(CreateKeyboardEvent(source, 0, true), nullptr);
  EXPECT_NE(CreateKeyboardEvent(source, 0, true), nullptr);
  stage.desktop().Write([](desktop::State& s) { s.fail_event_sources = true; });
  EXPECT_EQ(CreateSource(SourceState::kHidSystem), nullptr);

  stage.desktop().Write([](desktop::State& s) { s.accessibility_trusted = false; });
  // The null callback doesn't matter here, as the tap is refused before the callback is used.
  EXPECT_EQ(CreateTap(TapLocation::kSession, TapOptions::kDefault, kKeyMask, nullptr), nullptr);
}

TEST(StandInTest, KeyTranslationWithDeadKeys) {
  Stage stage{kDesktop};
  // Sources are listed in the JSON's order, so index 1 is German.
  const auto german = keyboard::ListInputSources()[1].layout;
  std::uint32_t dead = 0;
  EXPECT_EQ(keyboard::TranslateKey(*german, 10, 0, &dead), "");  // ^ waits
  EXPECT_NE(dead, 0u);
  // The state left by key 10 is combined with E and then cleared, so the next key starts fresh.
  EXPECT_EQ(keyboard::TranslateKey(*german, 14, 0, &dead), "ê");
  EXPECT_EQ(dead, 0u);
  // Shift and Caps Lock together cancel out on this layout and give the small letter.
  EXPECT_EQ(keyboard::TranslateKey(*german, 0, keyboard::kShiftState | keyboard::kCapsLockState, &dead), "a");
  EXPECT_EQ(keyboard::CurrentAsciiCapableKeyboardLayoutSource()->id, "com.apple.keylayout.US");
}

}  // namespace
}  // namespace macshim::events
