/*
 * Drives the simulated desktop through its test controls and checks what comes out: what the taps
 * and observers recorded, the event log and the model state. Events that a tap wants, and notes
 * for observers, are handled later on the main queue, so those tests call Settle before they read
 * results. With no tap in place an event takes effect inside the call, and the log can be read
 * straight away. The last tests check how alert answers are chosen and how layouts turn key codes
 * into text.
 */
#include "macshim/desktop/desktop.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "macshim/desktop/layouts.hpp"
#include "macshim/dispatch/dispatch.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace macshim::desktop {
namespace {

using shimtest::Stage;

// Modifier keys arrive as flags-changed events, not as key-down and key-up, so full key traffic
// needs all three bits.
constexpr std::uint64_t kKeys = MaskBit(EventType::kKeyDown) | MaskBit(EventType::kKeyUp) |
                                MaskBit(EventType::kFlagsChanged);

// What taps saw, in order, as "tap:type:keycode".
using Seen = shimtest::Lines;

// The callback holds seen by reference, so the list must outlive every call the tap can get; name
// and swallow are copied.
TapCallback Recording(Seen& seen, std::string name, bool swallow = false) {
  return [&seen, name, swallow](EventType type, EventRef e) -> EventRef {
    seen.Add(name + ":" + std::string(EventTypeName(type)) + ":" + std::to_string(e->keycode));
    // A null return drops the event for the taps further down the chain; returning e passes it on.
    return swallow ? nullptr : e;
  };
}

TEST(DesktopStreamTest, TapsSeeEventsNewestFirstAndASwallowEndsTheChain) {
  Stage stage;
  Desktop& d = stage.desktop();
  Seen seen;
  const auto older = d.AddTap(TapLocation::kSession, false, kKeys, Recording(seen, "older"));
  // Its mask has key-down only, so the key-up passes it by and still reaches the older tap.
  const auto newer = d.AddTap(TapLocation::kSession, false, MaskBit(EventType::kKeyDown), Recording(seen, "newer", true));
  // Asks to swallow although it is listen-only, to show that its return value is ignored.
  const auto listener = d.AddTap(TapLocation::kHid, true, kKeys, Recording(seen, "listener", true));
  // Never attached. As the newest session tap it would come before newer in the list if adding a
  // tap were enough to receive events.
  const auto detached = d.AddTap(TapLocation::kSession, false, kKeys, Recording(seen, "detached"));
  for (auto id : {older, newer, listener}) d.AttachTap(id, true);
  (void)detached;

  d.InjectKey(0, true);  // "a" on the US layout
  d.InjectKey(0, false);
  stage.Settle();
  // HID taps come before session taps; the newer session tap swallows the
  // key-down, so the older never sees it; a listen-only tap cannot swallow.
  EXPECT_EQ(seen.Take(), (std::vector<std::string>{"listener:keyDown:0", "newer:keyDown:0", "listener:keyUp:0",
                                                   "older:keyUp:0"}));
  const auto events = d.Log("event");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Text("fate"), "swallowed");
  EXPECT_EQ(events[0].Int("swallowed_by"), static_cast<std::int64_t>(newer));
  // The log joins the ids of the taps that saw the event in the order they saw it; the older tap
  // is missing because the chain ended before it.
  EXPECT_EQ(events[0].Text("taps"), std::to_string(listener) + "," + std::to_string(newer));
  EXPECT_EQ(events[1].Text("fate"), "delivered");
  EXPECT_EQ(events[1].Text("app"), "com.example.files");

  d.SetTapEnabled(newer, false);
  d.InjectKey(0, true);
  stage.Settle();
  EXPECT_EQ(seen.Take(), (std::vector<std::string>{"listener:keyDown:0", "older:keyDown:0"}));
}

TEST(DesktopStreamTest, ATapTimedOutIsSwitchedOffAndToldSo) {
  Stage stage;
  Desktop& d = stage.desktop();
  Seen seen;
  const auto tap = d.AddTap(TapLocation::kSession, false, kKeys, Recording(seen, "tap"));
  d.AttachTap(tap, true);
  d.TimeOutTap(tap);
  stage.Settle();
  // The pseudo-event reaches the callback even though kKeys has no bit for it.
  EXPECT_EQ(seen.Take(), std::vector<std::string>{"tap:tapDisabledByTimeout:0"});
  EXPECT_FALSE(d.IsTapEnabled(tap));
  d.InjectKey(1, true);
  stage.Settle();
  EXPECT_TRUE(seen.Take().empty());
}

TEST(DesktopStreamTest, EventsNoTapWantsTakeEffectAtOnceAndThePointerStaysOnTheScreens) {
  Stage stage;
  Desktop& d = stage.desktop();
  d.MovePointer(Point{100, 200});
  EXPECT_EQ(d.Read([](const State& s) { return s.pointer; }), (Point{100, 200}));
  // x 5000 is pulled back to 1511 and y -40 up to 0, the nearest point on the screens.
  d.MovePointer(Point{5000, -40});
  EXPECT_EQ(d.Read([](const State& s) { return s.pointer; }), (Point{1511, 0}));

  InputEvent click;
  click.type = EventType::kLeftMouseDown;
  click.location = Point{396, 144};  // the Back button of the Files window
  click.click_state = 1;
  d.Post(TapLocation::kSession, click);
  const auto events = d.Log("event");
  // Both pointer moves are logged too, so the click is the third entry, at index 2.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].Text("origin"), "posted");
  EXPECT_EQ(events[2].Text("element"), "back");
  EXPECT_EQ(events[2].Text("app"), "com.example.files");
  // No button-up was posted, so the left button still counts as held.
  EXPECT_EQ(d.Read([](const State& s) { return s.pressed_buttons; }), 1u);
}

TEST(DesktopStreamTest, ChordsAndTextPressTheKeysOfTheSelectedLayout) {
  Stage stage;
  Desktop& d = stage.desktop();
  ASSERT_TRUE(d.PressChord("Cmd+Shift+k").has_value());
  std::vector<std::pair<std::int64_t, std::uint64_t>> keys;
  for (const auto& e : d.Log("event")) keys.emplace_back(e.event->keycode, e.event->flags & flags::kModifiers);
  const auto cs = flags::kCommand | flags::kShift;
  // Shift goes down before Command whatever the order in the chord, and they are released in
  // reverse. Each flags value is the state after the change: releasing 55 leaves Shift, releasing
  // 56 leaves 0.
  EXPECT_EQ(keys, (std::vector<std::pair<std::int64_t, std::uint64_t>>{
                      {56, flags::kShift}, {55, cs}, {40, cs}, {40, cs}, {55, flags::kShift}, {56, 0}}));

  d.Write([](State& s) {
    s.sources.push_back(InputSource{"com.apple.keylayout.German", "German", {"de"}, true, true, true,
                                    BuiltinLayout("german")});
  });
  ASSERT_TRUE(d.SelectInputSource("German"));
  d.ClearLog();
  ASSERT_TRUE(d.TypeText("zY").has_value());
  std::vector<std::int64_t> codes;
  for (const auto& e : d.Log("event")) {
    // The Shift needed for the capital Y is a flags-changed event, so it adds no code here.
    if (e.event->type == EventType::kKeyDown) codes.push_back(e.event->keycode);
  }
  // German swaps these two keys against the US layout: z is on 16 and Y on 6.
  EXPECT_EQ(codes, (std::vector<std::int64_t>{16, 6}));
  EXPECT_FALSE(d.TypeText("€").has_value());
  EXPECT_FALSE(d.PressChord("Cmd+").has_value());
}

TEST(DesktopStreamTest, ActivationTellsTheWorkspaceObserversOnTheMainThread) {
  Stage stage;
  Desktop& d = stage.desktop();
  Seen seen;
  for (NoteKind kind : {NoteKind::kAppActivated, NoteKind::kAppDeactivated}) {
    d.Observe(kind, [&](const Note& n) {
      // The kind comes from the note because the lambda captures by reference and the loop
      // variable is gone when notes are delivered. The suffix makes the comparison below fail if a
      // note arrives on another thread.
      seen.Add((n.kind == NoteKind::kAppActivated ? "activated " : "deactivated ") + n.bundle_id +
               (dispatch::IsMainThread() ? "" : " off main"));
    });
  }
  ASSERT_TRUE(d.ActivateApp(100).has_value());
  ASSERT_TRUE(d.ActivateApp(100).has_value());  // already frontmost: nothing
  EXPECT_FALSE(d.ActivateApp(4242).has_value());
  stage.Settle();
  EXPECT_EQ(seen.Take(), (std::vector<std::string>{"deactivated com.example.files", "activated com.apple.dock"}));
}

TEST(DesktopAlertTest, ScriptedAnswersComeFirstThenTheDefault) {
  Stage stage;
  Desktop& d = stage.desktop();
  const Alert alert{"Title", "Text", "warning", {"OK", "Copy Path", "Quit"}};
  d.Write([](State& s) {
    // Each call uses up one entry. "Copy Path" gives index 1, "#3" counts from one and gives 2,
    // and the last two give -1; the fifth call finds the script empty and falls back to the
    // default.
    s.alert_script = {"Copy Path", "#3", "close", "Nope"};
    s.alert_default = "first";
  });
  EXPECT_EQ(d.ScriptedAlertAnswer(alert), 1);
  EXPECT_EQ(d.ScriptedAlertAnswer(alert), 2);
  EXPECT_EQ(d.ScriptedAlertAnswer(alert), -1);
  EXPECT_EQ(d.ScriptedAlertAnswer(alert), -1) << "an answer that names no button dismisses the alert";
  EXPECT_EQ(d.ScriptedAlertAnswer(alert), 0);
  d.Write([](State& s) { s.alert_default = "pending"; });
  EXPECT_EQ(d.ScriptedAlertAnswer(alert), std::nullopt);

  EXPECT_FALSE(d.AnswerAlert("OK")) << "no alert waits";
  d.SetPendingAlert(alert);
  // A wrong answer leaves the alert waiting, so the next one can still succeed.
  EXPECT_FALSE(d.AnswerAlert("Maybe"));
  EXPECT_TRUE(d.AnswerAlert("Quit"));
  EXPECT_EQ(d.TakeAlertAnswer(), 2);
  EXPECT_FALSE(d.PendingAlert().has_value());
}

TEST(LayoutTest, KeysTranslateByStateAndDeadKeysWait) {
  const auto us = BuiltinLayout("us");
  const auto de = BuiltinLayout("german");
  // In state, 1 is Shift and 2 is Caps Lock. Caps Lock changes letters but not digits: key 18
  // gives "1" in state 2 and "!" in state 3, while Shift with Caps Lock brings key 0 back to "a".
  struct Case {
    const KeyLayout* layout;
    std::uint16_t code;
    int state;
    const char* text;
  } cases[] = {
      {us.get(), 0, 0, "a"},  {us.get(), 0, 2, "A"}, {us.get(), 0, 3, "a"}, {us.get(), 18, 2, "1"},
      {us.get(), 18, 3, "!"}, {de.get(), 16, 0, "z"}, {de.get(), 6, 1, "Y"}, {de.get(), 41, 2, "Ö"},
      {de.get(), 24, 0, ""},  {us.get(), 10, 0, ""},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so an accent left by the German dead key 24 cannot change the next
    // result.
    std::string dead;
    EXPECT_EQ(TranslateKey(*c.layout, c.code, c.state, &dead), c.text) << c.layout->name << " " << c.code;
  }
  std::string dead;
  // A dead key yields no text and parks its accent in dead; the next key, e on 14, combines with
  // it and empties dead.
  EXPECT_EQ(TranslateKey(*de, 24, 0, &dead), "");
  EXPECT_EQ(dead, "´");
  EXPECT_EQ(TranslateKey(*de, 14, 0, &dead), "é");
  EXPECT_EQ(dead, "");
  EXPECT_EQ(NamedKeyCode("Escape"), 53);
  EXPECT_EQ(NamedKeyCode("Insert"), 114);
  // Key names are case-sensitive.
  EXPECT_EQ(NamedKeyCode("escape"), std::nullopt);
}

}  // namespace
}  // namespace macshim::desktop
