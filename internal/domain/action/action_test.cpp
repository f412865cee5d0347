/*
 * Checks the action vocabulary with GoogleTest: names against types, buttons and phases, the lists
 * shown to users, and the parsers for chain steps, move deltas, cursor slots and modifiers. Tables
 * of input and expected result drive many of the tests, and error messages are compared word for
 * word, so rewording one in the code means editing it here too. The tests share one piece of
 * state, the process-wide primary modifier, and those that depend on it hold a PrimaryGuard.
 */
#include "internal/domain/action/action.hpp"

#include <gtest/gtest.h>

#include <set>

namespace mivo::action {
namespace {

// Restores the process-wide primary modifier after a test changes it.
class PrimaryGuard {
 public:
  // The empty set counts as nothing stored, so the test starts with primary meaning cmd whatever
  // ran before. The earlier value is not saved, so a nested guard would wipe the outer test's
  // setting.
  PrimaryGuard() { UsePrimaryModifier(Modifiers{}); }
  // Being a destructor, this also runs when a failed ASSERT leaves the test body early.
  ~PrimaryGuard() { UsePrimaryModifier(Modifiers{}); }
};

TEST(Type, NamesRoundTripThroughParse) {
  // Walks the numeric values 0 to 14, so a type added to the enum needs this bound and the
  // out-of-range checks below moved.
  for (int id = 0; id <= 14; ++id) {
    const Type t = static_cast<Type>(id);
    ASSERT_NE(String(t), "unknown") << id;
    EXPECT_EQ(ParseType(String(t)).value(), t);
    EXPECT_EQ(ToType(String(t)).value(), t);
    EXPECT_EQ(ActionString(t), String(t));
  }
  // One step past each end of the range. The enum has int as its fixed underlying type, so these
  // casts are well defined.
  EXPECT_EQ(String(static_cast<Type>(15)), "unknown");
  EXPECT_EQ(String(static_cast<Type>(-1)), "unknown");
}

TEST(Type, ParseTypeAcceptsAliasesAndRefusesOthers) {
  EXPECT_EQ(ParseType("mouse_up").value(), Type::kLeftMouseUp);
  EXPECT_EQ(ParseType("mouse_down").value(), Type::kLeftMouseDown);
  // "page_up" is a known action name but not a type name: ToType turns it into kScroll, while
  // ParseType refuses it. The last entry shows that leading blanks are not trimmed.
  for (std::string_view bad : {"page_up", "Left_click", "", " left_click"}) {
    const auto r = ParseType(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Code(), derrors::kInvalidInput);
    EXPECT_EQ(r.error().Message(), "unknown action type: " + std::string(bad));
  }
}

TEST(Name, ToType) {
  const std::pair<std::string_view, Type> ok[] = {
      {"go_top", Type::kScroll},        {"page_down", Type::kScroll},
      {"scroll_left", Type::kScroll},   {"scroll", Type::kScroll},
      {"mouse_up", Type::kLeftMouseUp}, {"middle_mouse_toggle", Type::kMiddleMouseToggle},
      {"move_mouse_relative", Type::kMoveMouseRelative},
  };
  for (const auto& [name, type] : ok) EXPECT_EQ(ToType(name).value(), type) << name;

  // Two different failures: a known name that has no executable type, and a name that is not in
  // the vocabulary. "Left_click" lands in the second group because case matters.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"snap", "action name not executable: snap"},
      {"feed", "action name not executable: feed"},
      {"hide_cursor", "action name not executable: hide_cursor"},
      {"Left_click", "unknown action name: Left_click"},
      {"", "unknown action name: "},
  };
  for (const auto& [name, message] : bad) {
    const auto r = ToType(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().Code(), derrors::kInvalidInput);
    EXPECT_EQ(r.error().Message(), message);
  }
}

TEST(Name, EveryDeclaredNameIsKnownAndExecutableOnesConvert) {
  const parity::Declaration decl = PlatformSupport();
  // An ASSERT, because the fixed indexes below, up to 42, need this exact size.
  ASSERT_EQ(decl.size(), 43u);
  EXPECT_EQ(decl.Words()[0].name, "hide_cursor");
  EXPECT_EQ(decl.Words()[1].name, "show_cursor");
  EXPECT_EQ(decl.Words()[2].name, "feed");
  EXPECT_EQ(decl.Words()[42].name, "snap");
  EXPECT_EQ(decl.Limited().Names(), (std::vector<std::string>{"hide_cursor", "show_cursor"}));
  EXPECT_EQ(decl.InertOn(parity::kDarwin).size(), 0u);
  EXPECT_NE(decl.Words()[0].note, "");

  // A set drops duplicates, so reaching 43 entries at the end proves that the declared names are
  // distinct.
  std::set<std::string> names;
  for (const parity::Word& w : decl) {
    EXPECT_EQ(w.kind, "action");
    EXPECT_TRUE(IsKnownName(w.name)) << w.name;
    names.insert(w.name);
    // Only scroll-family names, executable names and aliases convert.
    const auto t = ToType(w.name);
    // The aliases and "scroll" itself pass through ParseType; names such as "go_top" pass only
    // through IsScrollSubAction.
    const bool executable = ParseType(w.name).has_value() || IsScrollSubAction(w.name);
    EXPECT_EQ(t.has_value(), executable) << w.name;
    // The type survives the trip but the name may not: "page_up" gives kScroll, whose name is
    // "scroll", which gives kScroll again.
    if (t) {  // name -> type -> name -> the same type
      EXPECT_EQ(ToType(String(*t)).value(), *t) << w.name;
    }
  }
  EXPECT_EQ(names.size(), 43u);
  EXPECT_FALSE(IsKnownName("Snap"));
  // "exec" introduces a shell step and is recognised by IsExecStep, not by the name table.
  EXPECT_FALSE(IsKnownName("exec"));
}

TEST(Name, FamilyTables) {
  std::vector<std::string> scroll, held;
  // Names are collected in declaration order, so the expected lists below also pin the order of
  // the table. go_top and go_bottom belong to the scroll family but do not repeat while held.
  for (const parity::Word& w : PlatformSupport()) {
    if (IsScrollSubAction(w.name)) scroll.push_back(w.name);
    if (IsHeldRepeatAction(w.name)) held.push_back(w.name);
  }
  EXPECT_EQ(scroll, (std::vector<std::string>{"scroll_left", "scroll_right", "scroll_up", "scroll_down", "go_top",
                                              "go_bottom", "page_up", "page_down"}));
  EXPECT_EQ(held, (std::vector<std::string>{"scroll_left", "scroll_right", "move_mouse_relative", "move_cell",
                                            "scroll_up", "scroll_down", "page_up", "page_down", "snap"}));
}

TEST(Name, SinglePredicatesAreExact) {
  const std::pair<bool (*)(std::string_view), std::string_view> cases[] = {
      {IsFeedAction, "feed"},
      {IsResetAction, "reset"},
      {IsBackspaceAction, "backspace"},
      {IsMoveCellAction, "move_cell"},
      {IsBisectAction, "bisect"},
      {IsWaitForModeExitAction, "wait_for_mode_exit"},
      {IsSaveCursorPosAction, "save_cursor_pos"},
      {IsRestoreCursorPosAction, "restore_cursor_pos"},
      {IsMoveMonitorAction, "move_monitor"},
      {IsCycleHintAction, "cycle_hint"},
      {IsSearchHintsAction, "search_hints"},
      {IsRefreshHintsAction, "refresh_hints"},
      {IsSessionActionAction, "session_action"},
      {IsCopyTextAction, "copy_text"},
      {IsSnapAction, "snap"},
      {IsHideCursorAction, "hide_cursor"},
      {IsShowCursorAction, "show_cursor"},
  };
  for (const auto& [pred, name] : cases) {
    EXPECT_TRUE(IsKnownName(name)) << name;
    // Runs each predicate against each of the 17 names, 289 calls, so a predicate comparing with a
    // neighbour's name fails here.
    for (const auto& [other_pred, other] : cases) EXPECT_EQ(pred(other), other == name) << name << " " << other;
    EXPECT_FALSE(pred(std::string(name) + " ")) << name;
  }
}

TEST(MouseButtons, TypeTableAndInverse) {
  const auto bp = MouseButtonPhase(Type::kRightMouseUp);
  ASSERT_TRUE(bp);
  EXPECT_EQ(*bp, (ButtonPhase{MouseButton::kRight, MousePhase::kUp}));
  // The value 15 stands for a type outside the table, which must give no button rather than a
  // default one.
  for (Type t : {Type::kMoveMouse, Type::kMoveMouseRelative, Type::kScroll, static_cast<Type>(15)}) {
    EXPECT_FALSE(MouseButtonPhase(t));
    EXPECT_FALSE(IsMouseButton(t));
  }
  // Moving the pointer is no button action, yet a mode may perform it; this is where IsModeAction
  // and IsMouseButton differ.
  EXPECT_TRUE(IsModeAction(Type::kMoveMouse));
  EXPECT_FALSE(IsModeAction(Type::kScroll));

  // Every button and phase names a type whose table entry answers the same pair.
  for (MouseButton b : MouseButtons()) {
    // Three buttons times four phases covers the twelve button types. The comparison below is
    // between an optional and a plain pair, so an empty optional counts as a mismatch.
    for (MousePhase p : {MousePhase::kClick, MousePhase::kDown, MousePhase::kUp, MousePhase::kToggle}) {
      const auto name = MouseButtonName(b, p);
      ASSERT_TRUE(name);
      EXPECT_EQ(MouseButtonPhase(ParseType(*name).value()), (ButtonPhase{b, p}));
    }
  }
  EXPECT_EQ(MouseButtonName(MouseButton::kMiddle, MousePhase::kToggle), "middle_mouse_toggle");
  // 3 and 4 are the first values past the last button and the last phase.
  EXPECT_FALSE(MouseButtonName(static_cast<MouseButton>(3), MousePhase::kClick));
  EXPECT_FALSE(MouseButtonName(MouseButton::kLeft, static_cast<MousePhase>(4)));
  EXPECT_EQ(String(MouseButton::kMiddle), "middle");
  EXPECT_EQ(String(static_cast<MouseButton>(3)), "unknown");
  EXPECT_EQ(String(MousePhase::kToggle), "toggle");
  EXPECT_EQ(String(static_cast<MousePhase>(-1)), "unknown");
}

TEST(MouseButtons, ParsePhase) {
  EXPECT_EQ(ParsePhase("down").value(), MousePhase::kDown);
  EXPECT_EQ(ParsePhase("up").value(), MousePhase::kUp);
  // "click" and "toggle" are real phase names, but a button state can only be down or up.
  for (std::string_view bad : {"click", "toggle", "Down", ""}) {
    const auto r = ParsePhase(bad);
    ASSERT_FALSE(r);
    // Text() carries the code in brackets before the message; Message(), used in the other tests,
    // does not.
    EXPECT_EQ(r.error().Text(),
              "[INVALID_INPUT] unknown mouse button state: " + std::string(bad) + " (expected down or up)");
  }
}

TEST(Names, Lists) {
  // The listing order is not the numeric order of Type: move_mouse has value 5 but comes
  // thirteenth, after the twelve button actions.
  EXPECT_EQ(SupportedNamesString(),
            "left_click, right_click, middle_click, left_mouse_down, left_mouse_up, right_mouse_down, "
            "right_mouse_up, middle_mouse_down, middle_mouse_up, left_mouse_toggle, right_mouse_toggle, "
            "middle_mouse_toggle, move_mouse, move_mouse_relative, scroll");
  // The same list without move_mouse_relative and scroll, which leaves 13 names.
  EXPECT_EQ(ModeActionNamesString(),
            "left_click, right_click, middle_click, left_mouse_down, left_mouse_up, right_mouse_down, "
            "right_mouse_up, middle_mouse_down, middle_mouse_up, left_mouse_toggle, right_mouse_toggle, "
            "middle_mouse_toggle, move_mouse");
  auto names = KnownNames();
  ASSERT_EQ(names.size(), 15u);
  names[0] = "changed";  // a fresh copy each time
  EXPECT_EQ(KnownNames()[0], "left_click");
}

TEST(ExecStep, Recognition) {
  // Trimming happens first, so "\texec\n" is accepted. Inside the step a blank must follow the
  // word, so "exec\techo" with a tab is refused, as is "executable".
  const std::pair<std::string_view, bool> cases[] = {
      {"exec", true},          {"  exec echo hi", true}, {"exec echo", true}, {"\texec\n", true},
      {"executable", false},   {"exec\techo", false},    {"Exec ls", false},  {"", false},
      {"left_click", false},
  };
  for (const auto& [step, want] : cases) EXPECT_EQ(IsExecStep(step), want) << step;
}

TEST(DeltaFlags, Parse) {
  using Args = std::vector<std::string>;
  // A separate value may start with a minus sign, as in "--dy", "-3". Unrelated arguments are
  // skipped, and a repeated flag takes its last value, 7 in the third case. A number too large for
  // int yields none instead of being clamped.
  const std::pair<Args, std::optional<Delta>> cases[] = {
      {{"--dx=5", "--dy", "-3"}, Delta{5, -3}},
      {{"--dy=+2", "--dx", "0"}, Delta{0, 2}},
      {{"--dx=1", "--dy=2", "--dx=7"}, Delta{7, 2}},
      {{"move_mouse_relative", "--dx=1", "--dy=2", "extra"}, Delta{1, 2}},
      {{"--dx=5"}, std::nullopt},
      {{"--dx", "left", "--dy=3"}, std::nullopt},
      {{"--dx=1", "--dy"}, std::nullopt},
      {{"--dx=1.5", "--dy=2"}, std::nullopt},
      {{"--dx=", "--dy=2"}, std::nullopt},
      {{"--dx=99999999999999999999", "--dy=2"}, std::nullopt},
      {{"--DX=1", "--dy=2"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(ParseDeltaFlags(args), want) << testing::PrintToString(args);
}

TEST(CursorSlot, Names) {
  // "é" fails because its bytes are not ASCII letters.
  const std::pair<std::string_view, bool> cases[] = {
      {"work-1", true}, {"a", true},      {"A_b-C9", true}, {"1work", false},
      {"my slot", false}, {"", false},    {"-a", false},    {"é", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(IsValidCursorSlotName(name), want) << name;
}

TEST(Modifiers, ParseForms) {
  PrimaryGuard guard;
  // Several words share a bit: COMMAND, super and meta all give cmd, so that case ends as 1 | 8 |
  // 4 = 13. The last case shows that trimming also removes Unicode spaces. The "primary" case
  // relies on the guard above.
  const std::pair<std::string_view, Modifiers> cases[] = {
      {"cmd, Shift", kCmd | kShift},
      {"", Modifiers{}},
      {",,ctrl,,", kCtrl},
      {" COMMAND ,control,option,super,meta", kCmd | kCtrl | kAlt},
      {"alt,alt", kAlt},
      {"primary", kCmd},
      {"ctrl,\u00a0shift\u3000", kCtrl | kShift},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseModifiers(text).value(), want) << text;
}

TEST(Modifiers, ParseRefusesUnknownWordQuotingItAsWritten) {
  // The message quotes the word before trimming and lower-casing, with inner quotes escaped. A
  // good word ahead of the bad one does not rescue the list, and "+" is no separator, so the
  // output of String() cannot be parsed back.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"cmd, Hyper ", R"(unknown modifier " Hyper " (valid: primary, cmd, super, meta, shift, alt, option, ctrl))"},
      {"fn", R"(unknown modifier "fn" (valid: primary, cmd, super, meta, shift, alt, option, ctrl))"},
      {"cmd+shift", R"(unknown modifier "cmd+shift" (valid: primary, cmd, super, meta, shift, alt, option, ctrl))"},
      {"a\"b", R"(unknown modifier "a\"b" (valid: primary, cmd, super, meta, shift, alt, option, ctrl))"},
  };
  for (const auto& [text, message] : cases) {
    const auto r = ParseModifiers(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Code(), derrors::kInvalidInput);
    EXPECT_EQ(r.error().Message(), message);
  }
}

TEST(Modifiers, PrimaryFollowsTheStoredModifier) {
  PrimaryGuard guard;
  EXPECT_EQ(PrimaryModifier(), kCmd);
  UsePrimaryModifier(kAlt);
  EXPECT_EQ(PrimaryModifier(), kAlt);
  EXPECT_EQ(ParseModifiers("primary,shift").value(), kAlt | kShift);
  // Storing the empty set brings back the cmd default, which PrimaryGuard depends on.
  UsePrimaryModifier(Modifiers{});
  EXPECT_EQ(PrimaryModifier(), kCmd);
}

TEST(Modifiers, FormsAndRoundTrip) {
  // The sets are built in reverse to show that output order is fixed by the modifier, not by the
  // order of combining.
  EXPECT_EQ((kCtrl | kAlt | kCmd).Canonical(), "cmd,alt,ctrl");
  EXPECT_EQ((kCtrl | kAlt | kCmd).String(), "Cmd+Alt+Ctrl");
  EXPECT_EQ(Modifiers{}.Canonical(), "");
  EXPECT_EQ(Modifiers{}.String(), "");
  EXPECT_TRUE((kCmd | kShift).Has(kShift));
  EXPECT_TRUE(kCmd.Has(Modifiers{}));
  // Has needs every bit: 1 & 3 is 1, not 3.
  EXPECT_FALSE(kCmd.Has(kCmd | kShift));
  // Covers the 16 possible sets. Bits 5, for example, print as "cmd,alt" and parse back to 1 | 4;
  // bits 0 go through the empty text.
  for (std::uint64_t bits = 0; bits < 16; ++bits) {
    const Modifiers m{bits};
    EXPECT_EQ(ParseModifiers(m.Canonical()).value(), m) << bits;
  }
}

}  // namespace
}  // namespace mivo::action
