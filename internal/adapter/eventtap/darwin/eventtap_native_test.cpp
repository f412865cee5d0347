#include "internal/adapter/eventtap/darwin/eventtap_native.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "internal/adapter/platform/darwin/keymap.hpp"
#include "internal/adapter/platform/darwin/keymap_native.hpp"
#include "internal/adapter/platform/darwin/keystring_native.hpp"
#include "macshim/desktop/desktop.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using macshim::desktop::Desktop;
using macshim::desktop::EventType;

using macshim::shimtest::kKeyboardDesktop;

macshim::shimtest::Lines g_strings;
void OnKey(const char* key, void*) { g_strings.Add(key); }
void OnPassthrough(void*) { g_strings.Add("<passthrough>"); }

class ModeTapTest : public ::testing::Test {
 protected:
  ModeTapTest() : stage_(kKeyboardDesktop) {
    MivoResetKeyboardLayoutMapsForTesting();
    mivo::platform::darwin::SetReferenceKeyboardLayout("");
    tap_ = MivoCreateEventTap(&OnKey, nullptr);
    stage_.Settle();
    Take();
  }
  ~ModeTapTest() override {
    MivoDestroyEventTap(tap_);
    stage_.Settle();
    MivoResetKeyboardLayoutMapsForTesting();
    g_strings.Take();
  }

  Desktop& d() { return stage_.desktop(); }
  void Press(std::string_view chord) {
    ASSERT_TRUE(d().PressChord(chord)) << chord;
    stage_.Settle();
  }
  void Key(std::uint16_t code, bool down, bool repeat = false) {
    d().InjectKey(code, down, repeat);
    stage_.Settle();
  }
  // A modifier pressed and released alone.
  void Tap(std::uint16_t modifier) {
    Key(modifier, true);
    Key(modifier, false);
  }
  // The strings delivered since the last call, and what became of the key
  // events: "down 40 swallowed", "flags 56 delivered".
  std::vector<std::string> Take() { return g_strings.Take(); }
  std::vector<std::string> Fates() {
    std::vector<std::string> out;
    for (const auto& entry : d().Log("event")) {
      const auto& e = *entry.event;
      const char* type = e.type == EventType::kKeyDown ? "down" : e.type == EventType::kKeyUp ? "up" : "flags";
      out.push_back(std::string(type) + " " + std::to_string(e.keycode) + " " + entry.Text("fate"));
    }
    d().ClearLog();
    return out;
  }
  void Set(void (*setter)(MivoEventTap*, const char**, int), std::vector<const char*> keys) {
    setter(tap_, keys.data(), static_cast<int>(keys.size()));
  }

  macshim::shimtest::Stage stage_;
  MivoEventTap* tap_ = nullptr;
};

TEST_F(ModeTapTest, KeyStringsOfEachKind) {
  ASSERT_NE(tap_, nullptr);
  struct Case {
    const char* chord;
    std::vector<std::string> strings;
  } cases[] = {
      {"a", {"a", "__keyup_a"}},
      {";", {";", "__keyup_;"}},
      {"Escape", {"Escape", "__keyup_Escape"}},
      {"F5", {"F5", "__keyup_F5"}},
      {"Space", {"Space", "__keyup_Space"}},
      {"Shift+A", {"Shift+A", "__keyup_a"}},
      {"Shift+Tab", {"Shift+Tab", "__keyup_Tab"}},
      {"Cmd+Shift+K", {"Cmd+Shift+K", "__keyup_k"}},
      {"Ctrl+Return", {"Ctrl+Return", "__keyup_Return"}},
      {"Ctrl+Cmd+Shift+Alt+A", {"Cmd+Shift+Alt+Ctrl+A", "__keyup_a"}},
      {"Alt+Left", {"Alt+Left", "__keyup_Left"}},
  };
  for (const Case& c : cases) {
    Press(c.chord);
    EXPECT_EQ(Take(), c.strings) << c.chord;
    // The key-down is swallowed, the key-up reaches the application, and
    // the modifier changes pass (the sticky toggle is off).
    for (const std::string& fate : Fates()) {
      EXPECT_THAT(fate, ::testing::EndsWith(fate.starts_with("down") ? "swallowed" : "delivered")) << c.chord;
    }
  }
}

TEST_F(ModeTapTest, CharactersFollowCapsLockAndTheKeypad) {
  Key(57, true);  // Caps Lock on
  Press("a");
  Press("1");
  Key(83, true);  // keypad 1
  Key(83, false);
  EXPECT_THAT(Take(), ElementsAre("A", "__keyup_a", "1", "__keyup_1", "1", "__keyup_1"));
  Fates();
  Key(117, true);  // forward delete: no name, no character
  Key(117, false);
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_THAT(Fates(), ElementsAre("down 117 delivered", "up 117 delivered"));
}

TEST_F(ModeTapTest, HeldKeyRepeatsItsStringAndReleasesOnce) {
  Key(0, true);
  Key(0, true, true);
  Key(0, true, true);
  Key(0, false);
  EXPECT_THAT(Take(), ElementsAre("a", "a", "a", "__keyup_a"));
}

TEST_F(ModeTapTest, PassthroughLetsUnboundChordsThrough) {
  Set([](MivoEventTap* t, const char** k, int n) { MivoSetEventTapModifierPassthrough(t, 1, k, n); }, {"Cmd+J"});
  Set(MivoSetEventTapInterceptedModifierKeys, {"Cmd+I"});
  MivoSetEventTapPassthroughCallback(tap_, &OnPassthrough);
  Fates();
  Press("Cmd+Shift+K");
  EXPECT_THAT(Take(), ElementsAre("<passthrough>", "__keyup_k"));
  EXPECT_THAT(Fates(), ElementsAre("flags 56 delivered", "flags 55 delivered", "down 40 delivered", "up 40 delivered",
                                   "flags 55 delivered", "flags 56 delivered"));
  Press("Cmd+J");  // blacklisted
  Press("Cmd+I");  // intercepted
  Press("Shift+K");  // Shift alone is no passthrough modifier
  EXPECT_THAT(Take(), ElementsAre("Cmd+J", "__keyup_j", "Cmd+I", "__keyup_i", "Shift+K", "__keyup_k"));
  // Without a callback the chord still passes, unnoticed.
  MivoSetEventTapPassthroughCallback(tap_, nullptr);
  Press("Cmd+K");
  EXPECT_THAT(Take(), ElementsAre("__keyup_k"));
  // Passthrough off: every modifier chord is delivered again.
  Set([](MivoEventTap* t, const char** k, int n) { MivoSetEventTapModifierPassthrough(t, 0, k, n); }, {});
  Press("Cmd+K");
  EXPECT_THAT(Take(), ElementsAre("Cmd+K", "__keyup_k"));
}

TEST_F(ModeTapTest, RegisteredHotkeysPassToTheSystem) {
  Set(MivoSetEventTapHotkeys, {"Cmd+Shift+Space"});
  Fates();
  Press("Cmd+Shift+Space");
  EXPECT_THAT(Take(), ElementsAre("__keyup_Space"));
  EXPECT_THAT(Fates(), ::testing::Contains("down 49 delivered"));
  Press("Cmd+Space");  // not the registered chord: a modifier chord
  EXPECT_THAT(Take(), ElementsAre("Cmd+Space", "__keyup_Space"));
}

TEST_F(ModeTapTest, ChordListsKeepOnlyWhatParses) {
  const char bad_utf8[] = {'C', 'm', 'd', '+', static_cast<char>(0xC3), 0};
  Set(MivoSetEventTapHotkeys, {"", nullptr, "Cmd+", "cmd+k", "Cmd+K", bad_utf8, "Cmd+Foo"});
  Press("k");      // "cmd+k" names the plain key K
  Press("Cmd+K");
  Press("Cmd+L");
  EXPECT_THAT(Take(), ElementsAre("__keyup_k", "__keyup_k", "Cmd+L", "__keyup_l"));
  MivoSetEventTapHotkeys(tap_, nullptr, 3);  // a null array is an empty list
  Press("k");
  EXPECT_THAT(Take(), ElementsAre("k", "__keyup_k"));
}

TEST_F(ModeTapTest, KeySetsFollowTheReferenceLayout) {
  ASSERT_TRUE(mivo::platform::darwin::SetReferenceKeyboardLayout("U.S."));
  Set(MivoSetEventTapHotkeys, {"Cmd+Z"});
  Key(55, true);
  Key(6, true);  // US Z
  Key(6, false);
  Key(16, true);  // US Y
  Key(16, false);
  EXPECT_THAT(Take(), ElementsAre("__keyup_z", "Cmd+Y", "__keyup_y"));
  // The German layout swaps the two keys; the set is rebuilt for it.
  ASSERT_TRUE(mivo::platform::darwin::SetReferenceKeyboardLayout("German"));
  Key(6, true);
  Key(6, false);
  Key(16, true);
  Key(16, false);
  Key(55, false);
  EXPECT_THAT(Take(), ElementsAre("Cmd+Y", "__keyup_y", "__keyup_z"));
}

TEST_F(ModeTapTest, StickyModifierStrings) {
  MivoSetEventTapStickyModifierToggle(tap_, 1);
  Fates();
  Tap(56);
  EXPECT_THAT(Take(), ElementsAre("__modifier_shift_down", "__modifier_shift_up"));
  EXPECT_THAT(Fates(), ElementsAre("flags 56 swallowed", "flags 56 swallowed"));

  // A modifier that took part in a chord reports no release.
  Key(55, true);
  Press("c");
  Key(55, false);
  EXPECT_THAT(Take(), ElementsAre("__modifier_cmd_down", "Cmd+C", "__keyup_c"));
  EXPECT_THAT(Fates(), ::testing::Contains("flags 55 delivered"));

  // One that went down while the chord was held reports it all the same.
  Key(55, true);
  Press("c");
  Key(56, true);
  Key(56, false);
  Key(55, false);
  EXPECT_THAT(Take(), ElementsAre("__modifier_cmd_down", "Cmd+C", "__keyup_c", "__modifier_shift_down",
                                  "__modifier_shift_up"));

  MivoSetEventTapStickyModifierToggle(tap_, 0);
  Fates();
  Tap(56);
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_THAT(Fates(), ElementsAre("flags 56 delivered", "flags 56 delivered"));
}

TEST_F(ModeTapTest, ModifiersHeldWhenTheToggleComesOn) {
  Key(55, true);  // Cmd held before the mode starts
  MivoSetEventTapStickyModifierToggle(tap_, 1);
  Key(55, false);
  EXPECT_THAT(Take(), ElementsAre("__modifier_cmd_up"));

  // A mode started by the hotkey Cmd+Shift+Space: its modifiers are part of
  // that chord, so their releases report nothing and pass.
  MivoSetEventTapStickyModifierToggle(tap_, 0);
  Key(55, true);
  Key(56, true);
  MivoEventTapNoteHotkeyModifiers(kMivoFlagCmd | kMivoFlagShift | 0x100);
  MivoSetEventTapStickyModifierToggle(tap_, 1);
  Fates();
  Key(56, false);
  Key(55, false);
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_THAT(Fates(), ElementsAre("flags 56 delivered", "flags 55 delivered"));
}

TEST_F(ModeTapTest, HotkeyModifiersReleasedUnseenLeaveNoTrace) {
  // The hotkey that starts the mode is released before the tap is on...
  MivoDisableEventTap(tap_);
  stage_.Settle();
  Key(55, true);
  Key(56, true);
  MivoEventTapNoteHotkeyModifiers(kMivoFlagCmd | kMivoFlagShift);
  Key(56, false);
  Key(55, false);
  MivoEnableEventTap(tap_);
  MivoSetEventTapStickyModifierToggle(tap_, 1);
  stage_.Settle();
  // ...so the mode's own Shift taps report both ends.
  Tap(56);
  EXPECT_THAT(Take(), ElementsAre("__modifier_shift_down", "__modifier_shift_up"));

  // The same when the toggle came on while they were still held and the
  // releases went by a switched-off tap.
  MivoSetEventTapStickyModifierToggle(tap_, 0);
  Key(55, true);
  Key(56, true);
  MivoEventTapNoteHotkeyModifiers(kMivoFlagCmd | kMivoFlagShift);
  MivoSetEventTapStickyModifierToggle(tap_, 1);
  MivoDisableEventTap(tap_);
  stage_.Settle();
  Key(56, false);
  Key(55, false);
  MivoEnableEventTap(tap_);
  stage_.Settle();
  Tap(56);
  EXPECT_THAT(Take(), ElementsAre("__modifier_shift_down", "__modifier_shift_up"));
}

TEST_F(ModeTapTest, AChordMadeWhileTheToggleWasOffLeavesNoTrace) {
  Press("Cmd+C");  // toggle off: the chord is noted, then all modifiers go up
  MivoSetEventTapStickyModifierToggle(tap_, 1);
  Take();
  Tap(55);
  EXPECT_THAT(Take(), ElementsAre("__modifier_cmd_down", "__modifier_cmd_up"));
}

TEST_F(ModeTapTest, OwnEventsPassUntouched) {
  MivoSetEventTapStickyModifierToggle(tap_, 1);
  Fates();
  MivoPostEventTapModifierEvent("shift", 1);
  stage_.Settle();
  EXPECT_EQ(d().Read([](const auto& s) { return s.hid_flags; }) & kMivoModifierMask, kMivoFlagShift);
  MivoPostEventTapModifierEvent("shift", 0);
  MivoPostEventTapModifierEvent("meta", 1);  // no such modifier: nothing posted
  MivoPostEventTapModifierEvent(nullptr, 1);
  stage_.Settle();
  EXPECT_THAT(Take(), IsEmpty());
  EXPECT_THAT(Fates(), ElementsAre("flags 56 delivered", "flags 56 delivered"));
  const auto posted = d().Read([](const auto& s) { return s.hid_flags; });
  EXPECT_EQ(posted & kMivoModifierMask, 0u);
  // The synthetic pair left the tap's modifier state alone.
  Tap(56);
  EXPECT_THAT(Take(), ElementsAre("__modifier_shift_down", "__modifier_shift_up"));
}

TEST_F(ModeTapTest, DisabledTapSeesNothingAndATimeOutReenablesIt) {
  MivoDisableEventTap(tap_);
  stage_.Settle();
  EXPECT_FALSE(MivoEventTapIsActiveForTesting(tap_));
  Press("a");
  EXPECT_THAT(Take(), IsEmpty());
  MivoEnableEventTap(tap_);
  stage_.Settle();
  EXPECT_TRUE(MivoEventTapIsActiveForTesting(tap_));

  d().TimeOutTap(d().Taps().front().id);
  stage_.Settle();
  EXPECT_TRUE(MivoEventTapIsActiveForTesting(tap_));
  Press("a");
  EXPECT_THAT(Take(), ElementsAre("a", "__keyup_a"));
}

TEST_F(ModeTapTest, DestroyRemovesTheTap) {
  MivoEventTap* second = MivoCreateEventTap(&OnKey, nullptr);
  ASSERT_NE(second, nullptr);
  MivoDisableEventTap(second);
  MivoDestroyEventTap(second);  // queued behind the disable
  stage_.Settle();
  EXPECT_EQ(d().Taps().size(), 1u);
  Press("a");
  EXPECT_THAT(Take(), ElementsAre("a", "__keyup_a"));
}

TEST_F(ModeTapTest, RefusedWithoutAccessibility) {
  d().Write([](auto& s) { s.accessibility_trusted = false; });
  EXPECT_EQ(MivoCreateEventTap(&OnKey, nullptr), nullptr);
  d().Write([](auto& s) { s.accessibility_trusted = true; });
  // The refused tap did not replace the current one: the hotkey tap still
  // reaches the live tap's modifier state.
  MivoSetEventTapStickyModifierToggle(tap_, 1);
  Key(55, true);
  Take();
  MivoEventTapNoteHotkeyModifiers(kMivoFlagCmd);
  Key(55, false);
  EXPECT_THAT(Take(), ::testing::Not(::testing::Contains("__modifier_cmd_up")));
}

TEST(SpecialKeyName, Copies) {
  char* name = MivoCopySpecialKeyName(53);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Escape");
  std::free(name);
  EXPECT_EQ(MivoCopySpecialKeyName(0), nullptr);
  EXPECT_EQ(MivoCopySpecialKeyName(71), nullptr);  // keypad Clear has a key name, not a special one
}

}  // namespace
