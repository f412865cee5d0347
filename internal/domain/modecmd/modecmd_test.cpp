/*
 * Checks how command words for a mode become an Activation record and how that record turns back
 * into words. The tests start at the descriptor table and the single-value parsers, go on to
 * detail::Read, which stores flags without cross-flag rules, and then to Parse, which adds
 * refusals and rules. Render closes the loop: a record that Parse accepted must render to words
 * that parse back to an equal record. Validate reports the first problem of a record and Diagnose
 * lists them, so the order of checks is part of what is pinned here. Most tests walk a table of
 * rows in which an empty error text means the input is accepted.
 */
#include "internal/domain/modecmd/modecmd.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/domain/action/action.hpp"
#include "internal/domain/modecmd/internal.hpp"

namespace mivo::modecmd {
namespace {

using domain::Mode;
using Words = std::vector<std::string>;

// The text is shared because three paths must give the same wording: the descriptor's
// ValueMessage, a refused --targets in Parse, and ParseTargets itself. Only the depth and size
// limits answer with messages of their own.
constexpr std::string_view kTargetsMessage =
    "--targets requires JSON listing at least one target with a width and height, as "
    "{\"hints\":[{\"x\":10,\"y\":20,\"width\":80,\"height\":24}]}";

// Turns an absent error into an empty string, so a failure message can stream the result without
// dereferencing an empty optional.
std::string MessageOf(const derrors::MaybeError& err) { return err ? err->Message() : ""; }

// Compares code and full text, so rewording a message in the library breaks the tests that quote
// it. The ASSERT returns from this helper only, not from the calling test; it is there to keep the
// two dereferences below it from running on an empty error.
void ExpectInvalid(const derrors::MaybeError& err, std::string_view message) {
  ASSERT_TRUE(err.has_value()) << "expected: " << message;
  EXPECT_EQ(err->Code(), derrors::kInvalidInput);
  EXPECT_EQ(err->Message(), message);
}

// Parsing the rendering of an accepted record gives the record back.
void ExpectFixedPoint(const Activation& a) {
  // Use this only on records that Parse has accepted, because the rendered words go through Parse
  // again and meet the same rules.
  Words words = Render(a);
  auto again = Parse(a.mode, words);
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  // Record equality shows that rendering lost nothing. The word comparison after it shows that the
  // rendered form is already canonical: words given as "--zoom-to-depth +2" render as
  // "--zoom-to-depth=2", and a second round must not change them again.
  EXPECT_EQ(*again, a);
  EXPECT_EQ(Render(*again), words);
}

// ---------------------------------------------------------------------------
// Flag descriptors

TEST(FlagTable, RowsInOrderWithKindsShortNamesAndModes) {
  // Fields follow the initialiser order used in the rows below: long name without dashes, short
  // name or empty, kind, accepted modes.
  struct Row {
    std::string name;
    std::string short_name;
    Kind kind;
    std::vector<Mode> modes;
  };
  // The mode lists are compared as vectors, so their order counts as well as their content. This
  // set belongs to the flags that concern running an action: action, modifier, on-exit and repeat.
  const std::vector<Mode> a = {Mode::kHints, Mode::kGrid, Mode::kRecursiveGrid};
  // This is the order of Modes() with kIdle left out; only --toggle uses it.
  const std::vector<Mode> b = {Mode::kHints,  Mode::kGrid,          Mode::kRecursiveGrid, Mode::kBisect,
                               Mode::kScroll, Mode::kMonitorSelect, Mode::kMode,          Mode::kVim};
  const std::vector<Mode> h = {Mode::kHints};
  // Shared by --capture-scope and --cursor-selection-mode. It differs from the action set by also
  // holding kBisect and kVim, so a mode can take a capture scope and still refuse --action.
  const std::vector<Mode> c = {Mode::kHints, Mode::kGrid, Mode::kRecursiveGrid, Mode::kBisect, Mode::kVim};
  // Row order matters beyond this test, because Render writes its words in table order. Moving a
  // row here means the expected words of the Render test may have to move too.
  const std::vector<Row> want = {
      {"action", "a", Kind::kValue, a},
      {"modifier", "", Kind::kValue, a},
      {"on-exit", "", Kind::kList, a},
      {"repeat", "r", Kind::kPresence, a},
      {"toggle", "t", Kind::kPresence, b},
      {"search", "s", Kind::kPresence, h},
      {"hide-on-empty-search", "", Kind::kPresence, h},
      {"confirm-on-label", "", Kind::kPresence, h},
      {"exit-on-unmatched", "", Kind::kPresence, h},
      {"role", "", Kind::kList, h},
      {"text", "", Kind::kList, h},
      {"strategy", "", Kind::kValue, h},
      {"capture-scope", "", Kind::kValue, c},
      {"label-direction", "", Kind::kValue, h},
      {"targets", "", Kind::kValue, h},
      {"split-word", "", Kind::kPresence, h},
      {"no-subgrid", "", Kind::kPresence, {Mode::kGrid}},
      {"zoom-to-depth", "", Kind::kValue, {Mode::kRecursiveGrid}},
      {"cursor-selection-mode", "", Kind::kValue, c},
  };
  std::vector<Descriptor> all = All();
  // The size must be fatal, since the loop indexes both vectors with the same counter and would
  // read past the end of a shorter table.
  ASSERT_EQ(all.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(all[i].Name(), want[i].name);
    EXPECT_EQ(all[i].Short(), want[i].short_name);
    EXPECT_EQ(all[i].Kind(), want[i].kind);
    EXPECT_EQ(all[i].AcceptedModes(), want[i].modes);
    // Value and list flags both take a value; presence flags are the only ones that do not.
    EXPECT_EQ(all[i].TakesValue(), want[i].kind != Kind::kPresence);
    EXPECT_FALSE(all[i].Usage().empty());
    // Presence flags share one message pattern built from the name. Flags with a value word their
    // own message, so three of those are spelled out after the loop.
    if (want[i].kind == Kind::kPresence) {
      EXPECT_EQ(all[i].ValueMessage(), "--" + want[i].name + " takes no value");
    }
  }
  EXPECT_EQ(Lookup("targets")->ValueMessage(), kTargetsMessage);
  EXPECT_EQ(Lookup("role")->ValueMessage(), "--role requires a value (use comma-separated: --role=button,link)");
  EXPECT_EQ(Lookup("zoom-to-depth")->ValueMessage(), "--zoom-to-depth requires a non-negative integer");
  // Lookup goes by the exact long name. A capital letter finds nothing, and neither does the short
  // name "a", although Match on the same descriptor accepts the word "-a".
  EXPECT_FALSE(Lookup("Action").has_value());
  EXPECT_FALSE(Lookup("a").has_value());
}

// The whole text is compared, so adding or reordering a mode action shows up here. The same
// thirteen names stand in the same order in the "invalid action" message that the Parse and
// Validate tests expect; copy_text is described apart in both, because it belongs to hints alone.
TEST(FlagTable, ActionUsageListsTheModeActions) {
  EXPECT_EQ(Lookup("action")->Usage(),
            "Action to run on the selection: left_click, right_click, middle_click, left_mouse_down, "
            "left_mouse_up, right_mouse_down, right_mouse_up, middle_mouse_down, middle_mouse_up, "
            "left_mouse_toggle, right_mouse_toggle, middle_mouse_toggle, move_mouse. move_mouse only leaves the "
            "cursor there. Chain with commas, as in left_click,left_click. In hints, copy_text copies the hint's "
            "text instead, and takes no chain");
}

TEST(FlagTable, KindWordsAndFlagForms) {
  EXPECT_EQ(KindString(Kind::kPresence), "presence");
  EXPECT_EQ(KindString(Kind::kValue), "value");
  EXPECT_EQ(KindString(Kind::kList), "list");
  // A value outside the enumeration must still give a printable word.
  EXPECT_EQ(KindString(static_cast<Kind>(7)), "unknown");
  // The flag stores its bare name, and the dashes and the equals sign are added by the accessors.
  // Assign gives the single-word form that Render is expected to produce.
  Flag f{"zoom-to-depth"};
  EXPECT_EQ(f.String(), "zoom-to-depth");
  EXPECT_EQ(f.Long(), "--zoom-to-depth");
  EXPECT_EQ(f.Assign("3"), "--zoom-to-depth=3");
}

TEST(FlagTable, AcceptanceAcrossModes) {
  // Idle is the one listed mode that refuses --toggle, and since it accepts no other flag in the
  // table either, a flag given to it is always a refusal.
  for (Mode m : Modes()) {
    EXPECT_EQ(Lookup("toggle")->AcceptedBy(m), m != Mode::kIdle) << domain::ModeString(m);
  }
  for (Mode m : {Mode::kIdle, Mode::kScroll, Mode::kMonitorSelect, Mode::kMode}) {
    EXPECT_FALSE(Lookup("capture-scope")->AcceptedBy(m)) << domain::ModeString(m);
    EXPECT_FALSE(Lookup("cursor-selection-mode")->AcceptedBy(m)) << domain::ModeString(m);
  }
  EXPECT_TRUE(Lookup("capture-scope")->AcceptedBy(Mode::kVim));
  // A mode number outside the enumeration is refused, not treated as a mode without restrictions.
  // Parse relies on the same outcome in its "unknown mode id" row.
  EXPECT_FALSE(Lookup("action")->AcceptedBy(static_cast<Mode>(42)));
}

// Match only decides which flag a word belongs to, not whether its value is acceptable. That is
// why "-r=1" matches repeat here, while reading it later fails with "--repeat takes no value".
TEST(FlagTable, MatchComparesExactForms) {
  struct Case {
    std::string flag;
    std::string word;
    bool match;
  };
  // A word matches when it is the long or short form, either alone or followed at once by "=". So
  // "--action=" matches with an empty value, but "--action-x" and the glued "-ax" do not. A flag
  // without a short name must not match a lone "-", which the role row covers.
  const std::vector<Case> cases = {
      {"action", "--action", true},        {"action", "--action=x", true},  {"action", "-a", true},
      {"action", "-a=x", true},            {"action", "--action=", true},   {"action", "--action-x", false},
      {"action", "--actions", false},      {"action", "-ax", false},        {"action", "-A", false},
      {"action", "--ACTION", false},       {"action", "action", false},     {"action", "---action", false},
      {"modifier", "-m", false},           {"repeat", "-r=1", true},        {"on-exit", "--on-exit=a=b", true},
      {"role", "--role", true},            {"role", "-", false},            {"role", "--", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup(c.flag)->Match(c.word), c.match) << c.flag << " " << c.word;
  }
}

TEST(Modes, OrderLookupAndNames) {
  // The order is part of the contract, with idle last. The comparison also fails if a mode is
  // added to Modes() without being added here.
  EXPECT_EQ(Modes(), (std::vector<Mode>{Mode::kHints, Mode::kGrid, Mode::kRecursiveGrid, Mode::kBisect, Mode::kScroll,
                                        Mode::kMonitorSelect, Mode::kMode, Mode::kVim, Mode::kIdle}));
  EXPECT_EQ(LookupMode("recursive_grid"), Mode::kRecursiveGrid);
  EXPECT_EQ(LookupMode("idle"), Mode::kIdle);
  // Mode names are matched exactly, so neither a different case nor the empty string finds a mode.
  EXPECT_FALSE(LookupMode("Hints").has_value());
  EXPECT_FALSE(LookupMode("unknown").has_value());
  EXPECT_FALSE(LookupMode("").has_value());

  struct Case {
    std::string name;
    bool valid;
  };
  // A name needs an ASCII letter first, then letters, digits, "_" or "-". The "a\n" row catches a
  // pattern match that tolerates a final newline, and the row with bytes c3 a9, an accented letter
  // in UTF-8, catches a letter test that goes beyond ASCII.
  for (const Case& c : std::vector<Case>{{"launcher", true},
                                         {"dev-tools_2", true},
                                         {"X", true},
                                         {"9lives", false},
                                         {"", false},
                                         {"_x", false},
                                         {"a b", false},
                                         {"a\n", false},
                                         {"caf\xc3\xa9", false},
                                         {"a.b", false}}) {
    EXPECT_EQ(ValidModeName(c.name), c.valid) << c.name;
  }
}

TEST(ValueParsers, AcceptExactWordsOnly) {
  struct Case {
    // Holding the parsers as std::function lets one table drive three functions of the same shape.
    std::function<derrors::Result<std::string>(std::string_view)> parse;
    std::string value;
    std::string error;  // empty when accepted
  };
  // These texts name the flag even though the parser receives only the value, so callers can pass
  // the error on unchanged.
  const std::string strategy = "--strategy requires axtree, vision, contour, or segment";
  const std::string scope = "--capture-scope requires window or screen";
  const std::string direction = "--label-direction requires normal or reverse";
  const std::vector<Case> cases = {
      {ParseStrategy, "axtree", ""},       {ParseStrategy, "vision", ""},     {ParseStrategy, "contour", ""},
      {ParseStrategy, "segment", ""},      {ParseStrategy, "AXTREE", strategy}, {ParseStrategy, " vision", strategy},
      {ParseStrategy, "", strategy},       {ParseCaptureScope, "window", ""}, {ParseCaptureScope, "screen", ""},
      {ParseCaptureScope, "Screen", scope}, {ParseLabelDirection, "normal", ""}, {ParseLabelDirection, "reverse", ""},
      {ParseLabelDirection, "forward", direction},
  };
  for (const Case& c : cases) {
    auto got = c.parse(c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.value;
      // An accepted word comes back unchanged. Nothing is trimmed or folded on the way, which is
      // why " vision" and "AXTREE" are refused and not corrected.
      EXPECT_EQ(*got, c.value);
    } else {
      ASSERT_FALSE(got.has_value()) << c.value;
      ExpectInvalid(got.error(), c.error);
    }
  }
}

TEST(NextInCycle, WrapsAndRestarts) {
  const Words cycle = {"axtree", "vision", "contour"};
  EXPECT_EQ(NextInCycle(cycle, "axtree"), "vision");
  EXPECT_EQ(NextInCycle(cycle, "vision"), "contour");
  // The last entry leads back to the first.
  EXPECT_EQ(NextInCycle(cycle, "contour"), "axtree");
  // A current value that is not in the cycle restarts it at its first entry, so "segment" gives
  // "axtree".
  EXPECT_EQ(NextInCycle(cycle, "segment"), "axtree");
  EXPECT_EQ(NextInCycle(Words{"window"}, "window"), "window");
  // With an empty cycle there is nothing to move to, and the current value is returned as it came.
  EXPECT_EQ(NextInCycle(Words{}, "screen"), "screen");
}

// What reading stores, flag by flag (before any cross-flag validation).
TEST(FlagSetters, StoreValuesOrRefuseThem) {
  // The rows are read in hints mode, which accepts the flags used here. A null want appears only
  // beside a non-empty error; calling an empty std::function would throw.
  struct Case {
    std::string name;
    Words words;
    std::function<void(Activation&)> want;  // the expected record, from an empty hints record
    std::string error;
  };
  // The two kinds of list treat blanks differently. On-exit trims each step and drops blank ones,
  // but an empty "--on-exit=" still marks the list as present. Role and text split at commas and
  // add up over repeated flags, and role keeps pieces as written: "button, link" then "a,,b" gives
  // "button", " link", "a", "", "b". For these two a wholly empty value is refused.
  const std::vector<Case> cases = {
      {"on-exit empty is present", {"--on-exit="}, [](Activation& a) { a.on_exit = Words{}; }, ""},
      {"on-exit trims and skips blanks",
       {"--on-exit=  exec say hi  ", "--on-exit", "   ", "--on-exit=grid"},
       [](Activation& a) { a.on_exit = Words{"exec say hi", "grid"}; },
       ""},
      {"role keeps blanks and empties",
       {"--role=button, link", "--role=a,,b"},
       [](Activation& a) { a.filter_roles = Words{"button", " link", "a", "", "b"}; },
       ""},
      {"role needs a value", {"--role="}, nullptr, "--role requires a value (use comma-separated: --role=button,link)"},
      {"text adds", {"--text", "foo,bar", "--text=baz"}, [](Activation& a) { a.filter_text_contains = Words{"foo", "bar", "baz"}; }, ""},
      {"text needs a value", {"--text", ""}, nullptr, "--text requires a value (use comma-separated: --text=foo,bar)"},
      {"presence with empty value", {"--repeat="}, [](Activation& a) { a.repeat = true; }, ""},
      {"presence with a value", {"--repeat=yes"}, nullptr, "--repeat takes no value"},
      {"short presence with a value", {"-r=1"}, nullptr, "--repeat takes no value"},
      {"presence never consumes the next word", {"-s", "-t"}, [](Activation& a) { a.search = a.toggle = true; }, ""},
      {"strategy cycle",
       {"--strategy=axtree,vision"},
       [](Activation& a) {
         // A list of several values fills two fields: the single field holds the first entry and
         // the cycle field holds the whole list. Code that changes one has to keep the other in
         // step. With a single value the cycle stays empty.
         a.strategy = "axtree";
         a.strategy_cycle = {"axtree", "vision"};
       },
       ""},
      {"strategy single", {"--strategy", "vision"}, [](Activation& a) { a.strategy = "vision"; }, ""},
      {"strategy later replaces cycle",
       {"--strategy=axtree,contour", "--strategy=vision"},
       [](Activation& a) { a.strategy = "vision"; },
       ""},
      {"strategy twice", {"--strategy=axtree,axtree"}, nullptr, "--strategy lists a value twice, and a cycle names each value once"},
      {"strategy case", {"--strategy=AXTREE"}, nullptr, "--strategy requires axtree, vision, contour, or segment"},
      {"strategy empty", {"--strategy="}, nullptr, "--strategy requires axtree, vision, contour, or segment"},
      {"strategy empty piece", {"--strategy=axtree,"}, nullptr, "--strategy requires axtree, vision, contour, or segment"},
      {"capture-scope cycle",
       {"--capture-scope=screen,window"},
       [](Activation& a) {
         // The starting value follows the order given by the user, so "screen,window" starts at
         // "screen" even though the message for this flag names window first.
         a.capture_scope = "screen";
         a.capture_scope_cycle = {"screen", "window"};
       },
       ""},
      {"capture-scope twice", {"--capture-scope=window,window"}, nullptr, "--capture-scope lists a value twice, and a cycle names each value once"},
      {"label-direction", {"--label-direction=reverse"}, [](Activation& a) { a.label_direction = "reverse"; }, ""},
      {"label-direction bad", {"--label-direction=up"}, nullptr, "--label-direction requires normal or reverse"},
      {"cursor hold", {"--cursor-selection-mode=hold"}, [](Activation& a) { a.cursor_follow_selection = false; }, ""},
      {"cursor follow", {"--cursor-selection-mode", "follow"}, [](Activation& a) { a.cursor_follow_selection = true; }, ""},
      {"cursor bad", {"--cursor-selection-mode=Follow"}, nullptr, "--cursor-selection-mode requires follow or hold"},
      {"action untouched", {"--action= left_click ,x"}, [](Activation& a) { a.action = " left_click ,x"; }, ""},
      {"action later wins", {"-a", "x", "--action=y"}, [](Activation& a) { a.action = "y"; }, ""},
      {"modifier untouched", {"--modifier=Cmd, shift"}, [](Activation& a) { a.modifier = "Cmd, shift"; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read is called directly because several of these records would not survive Parse. For
    // example "--repeat=" alone stores repeat, but the rules would then ask for --action.
    detail::Reading r = detail::Read(Mode::kHints, c.words);
    if (!c.error.empty()) {
      ExpectInvalid(r.error, c.error);
      // After an error the record is the default one, not the part read so far, so a caller cannot
      // go on with half a command.
      EXPECT_EQ(r.activation, Activation{});
      continue;
    }
    ASSERT_FALSE(r.error.has_value()) << r.error->Text();
    // The expected record starts from the same mode as the reading, and each row then sets only
    // what its words should have changed.
    Activation want;
    want.mode = Mode::kHints;
    c.want(want);
    EXPECT_EQ(r.activation, want);
  }
}

TEST(FlagSetters, ZoomToDepthIntegers) {
  struct Case {
    std::string value;
    std::optional<std::int64_t> want;  // none: refused
  };
  // The accepted form is an optional sign followed by decimal digits, with the result between 0
  // and INT64_MAX. Leading zeros and "-0" pass; spaces, underscores, fractions and hex do not.
  // 9223372036854775807 is the largest value that fits, and one more must be refused and not wrap
  // round to a negative number.
  const std::vector<Case> cases = {
      {"3", 3},       {"+3", 3},   {"0", 0},   {"-0", 0}, {"007", 7}, {"9223372036854775807", INT64_MAX},
      {"-1", {}},     {"2.5", {}}, {"", {}},   {"+", {}}, {"-", {}},  {"+-3", {}}, {"1_000", {}}, {" 3", {}},
      {"3 ", {}},     {"0x10", {}}, {"9223372036854775808", {}}, {"-9223372036854775808", {}},
      {"99999999999999999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Recursive grid is the only mode that accepts this flag; in another mode the refusal would
    // hide the integer message.
    auto got = Parse(Mode::kRecursiveGrid, Words{"--zoom-to-depth=" + c.value});
    if (!c.want) {
      ASSERT_FALSE(got.has_value());
      ExpectInvalid(got.error(), "--zoom-to-depth requires a non-negative integer");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(got->zoom_to_depth, c.want);
    // Different spellings meet in one rendering: "+3" comes back as 3 and "007" as 7, and those
    // words must parse to the same number.
    ExpectFixedPoint(*got);
  }
}

TEST(FlagSetters, FailingSetLeavesRecordAsItWas) {
  // The record is filled with recognisable values first, because a setter that clears a field
  // before checking its input would go unnoticed on an empty record.
  Activation a;
  a.mode = Mode::kHints;
  a.strategy = "axtree";
  a.strategy_cycle = {"axtree", "vision"};
  a.filter_roles = Words{"button"};
  a.zoom_to_depth = 2;
  // Target's initialiser order is x, y, width, height, role, title, description, value.
  a.targets = std::vector<Target>{{1, 2, 3, 4, "", "", "", ""}};
  const Activation before = a;
  // The first piece is valid and the second is not, so a setter that stores pieces while it checks
  // them would already have replaced "axtree" and the cycle. The whole list has to be checked
  // before anything is written.
  EXPECT_FALSE(Lookup("strategy")->Apply(a, "vision,bogus").has_value());
  EXPECT_FALSE(Lookup("role")->Apply(a, "").has_value());
  EXPECT_FALSE(Lookup("zoom-to-depth")->Apply(a, "-4").has_value());
  EXPECT_FALSE(Lookup("targets")->Apply(a, "{\"hints\":[]}").has_value());
  EXPECT_FALSE(Lookup("cursor-selection-mode")->Apply(a, "x").has_value());
  // A presence flag refuses a non-empty value through Apply as well, and search must stay unset.
  EXPECT_FALSE(Lookup("search")->Apply(a, "x").has_value());
  EXPECT_EQ(a, before);
}

// ---------------------------------------------------------------------------
// Parsing and rendering

struct ParseCase {
  // Shown by SCOPED_TRACE when a row fails, since the rows share the same assertion lines.
  std::string name;
  Mode mode;
  Words words;
  // May be null only when error is set, because the test calls it for accepted rows.
  std::function<void(Activation&)> want;  // applied to an empty record of the mode
  std::string error;
};

const std::vector<ParseCase>& ParseCases() {
  // Several rows pin how words are consumed. An accepted value flag takes the next word even if it
  // looks like a flag, so "--action --repeat" fails on the action "--repeat". A refused value flag
  // still passes over a plain next word, so "button" after --role is not reported as a stray
  // argument. Reading errors win over refusals: "--search --bogus" in grid reports the unknown
  // flag. One bare word may stand for the action in hints, but a second one, or one after
  // --action, is unexpected.
  static const std::vector<ParseCase> cases = {
      {"mode name dropped", Mode::kHints, {"hints", "--action", "left_click"},
       [](Activation& a) { a.action = "left_click"; }, ""},
      {"positional action", Mode::kHints, {"left_click"}, [](Activation& a) { a.action = "left_click"; }, ""},
      {"second positional", Mode::kHints, {"left_click", "right_click"}, nullptr, "unexpected argument: right_click"},
      {"positional after --action=", Mode::kHints, {"--action=left_click", "y"}, nullptr, "unexpected argument: y"},
      {"value flag last", Mode::kHints, {"--action"}, nullptr, "--action requires a value"},
      {"value taken from a flag-like word", Mode::kHints, {"--action", "--repeat"}, nullptr,
       "invalid action: --repeat. Supported actions: left_click, right_click, middle_click, left_mouse_down, "
       "left_mouse_up, right_mouse_down, right_mouse_up, middle_mouse_down, middle_mouse_up, left_mouse_toggle, "
       "right_mouse_toggle, middle_mouse_toggle, move_mouse, and copy_text in hints mode"},
      {"refused value passed over", Mode::kGrid, {"--role", "button", "--action", "left_click"}, nullptr,
       "grid does not accept --role"},
      {"refused value that is a flag is read", Mode::kGrid, {"--strategy", "--action", "left_click"}, nullptr,
       "grid does not accept --strategy"},
      {"reading errors before refusals", Mode::kGrid, {"--search", "--bogus"}, nullptr, "unknown flag: --bogus"},
      {"refused search", Mode::kGrid, {"--search"}, nullptr, "grid does not accept --search"},
      {"user mode", Mode::kMode, {"mode", "launcher", "--toggle"},
       [](Activation& a) {
         // In this mode the leading word "mode" is dropped and the next bare word becomes the
         // name, not the action. The row after it shows that the leading word may be left out.
         a.name = "launcher";
         a.toggle = true;
       },
       ""},
      {"user mode without leading word", Mode::kMode, {"launcher"}, [](Activation& a) { a.name = "launcher"; }, ""},
      {"user mode extra word", Mode::kMode, {"mode", "launcher", "--toggle", "x"}, nullptr, "unexpected argument: x"},
      {"user mode takes no action", Mode::kMode, {"launcher", "--action=left_click"}, nullptr,
       "mode does not accept --action"},
      {"idle toggle", Mode::kIdle, {"--toggle"}, nullptr, "idle does not accept --toggle"},
      {"scroll positional", Mode::kScroll, {"left_click"}, nullptr, "unexpected argument: left_click"},
      {"unknown mode id", static_cast<Mode>(42), {"--toggle"}, nullptr, "unknown does not accept --toggle"},
      {"short unknown", Mode::kHints, {"-x"}, nullptr, "unknown flag: -x"},
      {"double dash", Mode::kHints, {"--"}, nullptr, "unknown flag: --"},
      {"single dash", Mode::kHints, {"-"}, nullptr, "unknown flag: -"},
      {"glued short", Mode::kHints, {"-ab"}, nullptr, "unknown flag: -ab"},
      {"empty words", Mode::kHints, {}, [](Activation&) {}, ""},
      {"only the mode name", Mode::kGrid, {"grid"}, [](Activation&) {}, ""},
      {"everything hints takes", Mode::kHints,
       {"-a", "left_click,right_click", "--modifier=cmd,shift", "--on-exit=exec echo done", "--on-exit", "grid",
        "-t", "-s", "--hide-on-empty-search", "--confirm-on-label", "--exit-on-unmatched", "--role=button,link",
        "--text=Save", "--text=Open", "--strategy=vision", "--split-word", "--capture-scope=window,screen",
        "--label-direction=normal", "--cursor-selection-mode=hold"},
       [](Activation& a) {
         // The combination is chosen to pass the rules. It leaves out --repeat, which --on-exit
         // excludes, and --targets, which replace the scan. Only the capture scope is a cycle,
         // because two cycles clash and --split-word does not allow a strategy cycle. The -s flag
         // is needed by --hide-on-empty-search.
         a.action = "left_click,right_click";
         a.modifier = "cmd,shift";
         a.on_exit = Words{"exec echo done", "grid"};
         a.toggle = a.search = a.hide_on_empty_search = a.confirm_on_label = a.exit_on_unmatched = true;
         a.filter_roles = Words{"button", "link"};
         a.filter_text_contains = Words{"Save", "Open"};
         a.strategy = "vision";
         a.split_word = true;
         a.capture_scope = "window";
         a.capture_scope_cycle = {"window", "screen"};
         a.label_direction = "normal";
         a.cursor_follow_selection = false;
       },
       ""},
      {"hints with targets", Mode::kHints,
       {"--targets", R"({"hints":[{"x":-5,"y":3,"width":1,"height":1,"title":"Open \"file\"","role":"AXButton"}]})",
        "--action=copy_text"},
       [](Activation& a) {
         // The JSON gives title before role, while the record has role first, so this row also
         // shows that members are placed by name and not by position.
         a.targets = std::vector<Target>{{-5, 3, 1, 1, "AXButton", "Open \"file\"", "", ""}};
         a.action = "copy_text";
       },
       ""},
      {"grid", Mode::kGrid, {"--action=mouse_down", "--repeat", "--no-subgrid", "--capture-scope=screen"},
       [](Activation& a) {
         // The action text is stored as typed. "mouse_down" is an accepted alias that the list of
         // supported actions does not mention, and it is not rewritten to another name.
         a.action = "mouse_down";
         a.repeat = a.no_subgrid = true;
         a.capture_scope = "screen";
       },
       ""},
      {"recursive grid", Mode::kRecursiveGrid, {"recursive_grid", "--zoom-to-depth", "+2", "--action=move_mouse"},
       [](Activation& a) {
         // The leading plus is gone once the number is stored, so the rendered words differ from
         // the ones given here while the record stays equal.
         a.zoom_to_depth = 2;
         a.action = "move_mouse";
       },
       ""},
      {"vim", Mode::kVim, {"--capture-scope=window", "--cursor-selection-mode=follow", "--toggle"},
       [](Activation& a) {
         a.capture_scope = "window";
         a.cursor_follow_selection = true;
         a.toggle = true;
       },
       ""},
      {"on-exit with action", Mode::kHints, {"--action=left_click", "--on-exit="},
       [](Activation& a) {
         a.action = "left_click";
         // An empty list is different from an unset one: it records that --on-exit was given
         // without steps. Turning it into an unset value would break the round trip.
         a.on_exit = Words{};
       },
       ""},
      {"on-exit with repeat", Mode::kHints, {"--action=left_click", "--repeat", "--on-exit=grid"}, nullptr,
       "--on-exit cannot be combined with --repeat, because a repeating mode closes only when canceled, and a "
       "cancel skips the steps"},
      {"repeat without action", Mode::kGrid, {"--repeat"}, nullptr, "--repeat requires --action"},
      {"bad targets", Mode::kHints, {"--targets={\"hints\":[]}"}, nullptr, std::string(kTargetsMessage)},
  };
  // The reference stays valid because the table is a function-local static, built on the first
  // call.
  return cases;
}

TEST(Parse, ExamplesAndFixedPoint) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    auto got = Parse(c.mode, c.words);
    if (!c.error.empty()) {
      // A failed ASSERT ends the whole test, so rows after the failing one are not run.
      ASSERT_FALSE(got.has_value()) << "parsed unexpectedly";
      ExpectInvalid(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    Activation want;
    want.mode = c.mode;
    c.want(want);
    // The full record is compared, so a flag that also touches an unrelated field fails here.
    EXPECT_EQ(*got, want);
    // Running the round trip on each accepted row means a new row covers Render as well without
    // extra code.
    ExpectFixedPoint(*got);
  }
}

TEST(Render, CanonicalWordsInTableOrder) {
  struct Case {
    std::string name;
    std::function<void(Activation&)> fill;
    Words want;
  };
  const std::vector<Case> cases = {
      {"hints",
       [](Activation& a) {
         // The fields are set in the reverse of table order on purpose of the check: the words
         // must come out as action, repeat, role whatever order the record was filled in.
         a.mode = Mode::kHints;
         a.filter_roles = Words{"button", "link"};
         a.repeat = true;
         a.action = "left_click";
       },
       {"--action=left_click", "--repeat", "--role=button,link"}},
      {"user mode",
       [](Activation& a) {
         // The name is written first, as a bare word without dashes and without a leading "mode",
         // which Parse accepts in that shape.
         a.mode = Mode::kMode;
         a.name = "launcher";
         a.toggle = true;
       },
       {"launcher", "--toggle"}},
      {"name outside mode is not rendered",
       [](Activation& a) {
         // Render drops the name silently here. Reporting it is left to Validate, which refuses a
         // name outside the user mode.
         a.mode = Mode::kGrid;
         a.name = "launcher";
       },
       {}},
      {"false and empty are not set",
       [](Activation& a) {
         // A false switch or an empty role list has no word of its own, so it disappears from the
         // output. Such a record would therefore not come back equal if its words were parsed.
         a.mode = Mode::kHints;
         a.repeat = false;
         a.search = false;
         a.filter_roles = Words{};
       },
       {}},
      {"empty on-exit",
       [](Activation& a) {
         a.mode = Mode::kHints;
         // Unlike an empty role list, an empty on-exit list is written out, because for this flag
         // being present without steps carries meaning.
         a.on_exit = Words{};
       },
       {"--on-exit="}},
      {"cycles and single values",
       [](Activation& a) {
         // A non-empty cycle is written in place of the single value, and a field without a cycle
         // is written alone. No mode accepts both --strategy and --zoom-to-depth, so this row also
         // shows that Render writes what is set without checking it against the mode.
         a.strategy = "vision";
         a.strategy_cycle = {"vision", "axtree"};
         a.capture_scope = "screen";
         a.cursor_follow_selection = false;
         // Zero is a set value and must be written; testing the number for truth instead of
         // presence would lose it.
         a.zoom_to_depth = 0;
       },
       {"--strategy=vision,axtree", "--capture-scope=screen", "--zoom-to-depth=0", "--cursor-selection-mode=hold"}},
      {"targets leave out empty texts",
       [](Activation& a) {
         // Empty texts are left out member by member: the second target has no title, so role is
         // followed directly by description.
         a.targets = std::vector<Target>{{10, 20, 80, 24, "", "", "", ""}, {-1, 0, 5, 6, "AXLink", "", "d", "v"}};
       },
       {R"(--targets={"hints":[{"x":10,"y":20,"width":80,"height":24},)"
        R"({"x":-1,"y":0,"width":5,"height":6,"role":"AXLink","description":"d","value":"v"}]})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Activation a;
    c.fill(a);
    EXPECT_EQ(Render(a), c.want);
  }
}

// ---------------------------------------------------------------------------
// Targets JSON

TEST(Targets, LenientReading) {
  struct Case {
    std::string name;
    std::string json;
    // An empty list can stand for refusal because an accepted document holds at least one target.
    std::vector<Target> want;  // empty: refused with the targets message
  };
  // The shared result of several rows whose JSON differs only in spelling, order of members or
  // extra content.
  const Target one{-5, 3, 1, 1, "", "", "", ""};
  // Member names ignore case and the last one of a name wins, so "width":9 followed by "Width":1
  // gives 1, and a later null undoes an earlier height. Unknown members are skipped whatever their
  // type. Coordinates are strict: 1.0 and 1e2 are refused though both are whole numbers, as is
  // 9223372036854775808, one above the 64-bit limit. The value holding a zero byte is built with a
  // length, since a plain literal would end at that byte.
  const std::vector<Case> cases = {
      {"smallest", R"({"hints":[{"x":-5,"y":3,"width":1,"height":1}]})", {one}},
      {"case-insensitive names", R"({"HINTS":[{"X":-5,"y":3,"Width":1,"hEIGHT":1}]})", {one}},
      {"last member wins across case", R"({"hints":[{"x":-5,"y":3,"width":9,"Width":1,"height":1}]})", {one}},
      {"null resets a member", R"({"hints":[{"x":-5,"y":3,"width":1,"height":1,"height":null}]})", {}},
      {"unknown members ignored",
       R"({"hints":[{"x":-5,"y":3,"width":1,"height":1,"extra":{"a":[1,2.5,true,null,"s"]},"id":"h1"}],"v":1.5})",
       {one}},
      {"texts copied", R"({"hints":[{"x":1,"y":2,"width":3,"height":4,"role":"AXButton","title":" T ","description":"dé","value":"\u0000"}]})",
       {{1, 2, 3, 4, "AXButton", " T ", "d\xc3\xa9", std::string(1, '\0')}}},
      {"repeated hints replaces", R"({"hints":[{"x":0,"y":0,"width":2,"height":2}],"hints":[{"x":-5,"y":3,"width":1,"height":1}]})", {one}},
      {"order kept", R"({"hints":[{"x":-5,"y":3,"width":1,"height":1},{"x":7,"y":8,"width":9,"height":10}]})",
       {one, {7, 8, 9, 10, "", "", "", ""}}},
      {"white space", " {\n \"hints\" : [ { \"x\" : -5 , \"y\":3,\"width\":1,\"height\":1 } ] }\n", {one}},
      {"empty array", R"({"hints":[]})", {}},
      {"missing hints", R"({"targets":[{"x":1,"y":1,"width":1,"height":1}]})", {}},
      {"null hints", R"({"hints":null})", {}},
      {"hints not an array", R"({"hints":{"x":1,"y":1,"width":1,"height":1}})", {}},
      {"width zero", R"({"hints":[{"x":1,"y":1,"width":0,"height":1}]})", {}},
      {"height negative", R"({"hints":[{"x":1,"y":1,"width":1,"height":-1}]})", {}},
      {"missing x", R"({"hints":[{"y":1,"width":1,"height":1}]})", {}},
      {"null element", R"({"hints":[null]})", {}},
      {"element not an object", R"({"hints":[[1,2,3,4]]})", {}},
      {"float coordinate", R"({"hints":[{"x":1.0,"y":1,"width":1,"height":1}]})", {}},
      {"exponent coordinate", R"({"hints":[{"x":1e2,"y":1,"width":1,"height":1}]})", {}},
      {"text coordinate", R"({"hints":[{"x":"1","y":1,"width":1,"height":1}]})", {}},
      {"number as text", R"({"hints":[{"x":1,"y":1,"width":1,"height":1,"title":5}]})", {}},
      {"object as text", R"({"hints":[{"x":1,"y":1,"width":1,"height":1,"role":{}}]})", {}},
      {"beyond 64 bits", R"({"hints":[{"x":9223372036854775808,"y":1,"width":1,"height":1}]})", {}},
      {"top-level array", R"([{"x":1,"y":1,"width":1,"height":1}])", {}},
      {"top-level null", "null", {}},
      {"empty text", "", {}},
      {"trailing text", R"({"hints":[{"x":1,"y":1,"width":1,"height":1}]} x)", {}},
      {"truncated", R"({"hints":[{"x":1,"y":1,"width":1,"height":1})", {}},
      {"invalid utf-8", "{\"hints\":[{\"x\":1,\"y\":1,\"width\":1,\"height\":1,\"title\":\"\xff\"}]}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseTargets(c.json);
    // The syntax errors, wrong types and missing members in this table share one message, so a row
    // does not need to name its own.
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value());
      ExpectInvalid(got.error(), kTargetsMessage);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
    // The written form reads back to the same targets.
    auto again = ParseTargets(TargetsJSON(*got));
    // Checked before the dereference below, and it shows that the writer produces text the reader
    // accepts, including for the zero byte and the non-ASCII title row.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *got);
  }
}

TEST(Targets, NestingAndSizeAreBounded) {
  // Builds an otherwise valid document whose ignored "extra" member holds the given number of
  // nested arrays. Skipped content therefore counts toward the depth limit too.
  auto wrap = [](int depth) {
    std::string inner = R"({"x":1,"y":1,"width":1,"height":1,"extra":)";
    std::string tail = "}";
    return R"({"hints":[)" + inner + std::string(depth, '[') + std::string(depth, ']') + tail + "]}";
  };
  // Root, hints array and target take three levels.
  EXPECT_TRUE(ParseTargets(wrap(kMaxTargetsDepth - 3)).has_value());
  // One array more than the accepted case: with a limit of 32, 29 arrays plus the three outer
  // levels make 32 and pass, while 30 make 33 and are refused.
  auto deep = ParseTargets(wrap(kMaxTargetsDepth - 2));
  ASSERT_FALSE(deep.has_value());
  ExpectInvalid(deep.error(), "--targets JSON nests deeper than 32 levels");

  // A hostile nesting depth is refused quickly, without recursion.
  auto hostile = ParseTargets("{\"z\":" + std::string(500000, '['));
  // The brackets are never closed, so the text is also malformed. Getting the depth message shows
  // that the limit is applied while reading and before the end of the text is reached.
  ASSERT_FALSE(hostile.has_value());
  ExpectInvalid(hostile.error(), "--targets JSON nests deeper than 32 levels");

  // The title alone is as long as the limit, so the surrounding JSON pushes the total over it. The
  // document is valid in other respects, which leaves size as the only reason to refuse it.
  std::string big = R"({"hints":[{"x":1,"y":1,"width":1,"height":1,"title":")" +
                    std::string(kMaxTargetsBytes, 'a') + "\"}]}";
  auto large = ParseTargets(big);
  ASSERT_FALSE(large.has_value());
  // The number in the text is 1024 times 1024, so changing the limit means changing this message
  // too.
  ExpectInvalid(large.error(), "--targets JSON is larger than 1048576 bytes");
}

TEST(Targets, WritingIsCompactAndSafe) {
  // Numbers only, to show that the empty texts leave no members behind and that no white space is
  // written.
  std::vector<Target> targets = {{10, 20, 80, 24, "", "", "", ""}};
  EXPECT_EQ(TargetsJSON(targets), R"({"hints":[{"x":10,"y":20,"width":80,"height":24}]})");
  targets[0].title = "a\"b\\c\n";
  // In the raw string the backslashes are literal: quote, backslash and newline each come out as a
  // two-character JSON escape.
  EXPECT_EQ(TargetsJSON(targets), R"({"hints":[{"x":10,"y":20,"width":80,"height":24,"title":"a\"b\\c\n"}]})");
  // Bytes that are not UTF-8 cannot come from reading, but a record built in
  // code may hold them: writing must still succeed.
  targets[0].title = "\xff";
  // The bytes ef bf bd are U+FFFD, the replacement character. The invalid byte is replaced and not
  // copied, so the output is valid JSON, but this title does not read back as it was.
  EXPECT_EQ(TargetsJSON(targets), "{\"hints\":[{\"x\":10,\"y\":20,\"width\":80,\"height\":24,\"title\":\"\xef\xbf\xbd\"}]}");
}

// ---------------------------------------------------------------------------
// Validation and diagnosis

TEST(Validate, FirstProblemInOrder) {
  // Used for a chain that consists of moves only; copy_text has a parallel message with its own
  // name in it.
  const std::string move_message =
      "--modifier needs a mouse button action, because move_mouse presses nothing for it to hold";
  // Only the tail is shared. Each row puts the quoted action in front, and the scroll sub-action
  // row spells out a longer form.
  const std::string mode_action = "cannot be used as a mode action; only mouse button actions and move_mouse can";
  struct Case {
    std::string name;
    std::function<void(Activation&)> fill;  // on a hints record
    std::string error;                      // empty: valid
  };
  // Some rows break two rules to fix which one is reported. Positions in a chain count from zero:
  // "left_click,,right_click" fails at position 1 and an empty chain at position 0. The copy_text
  // chain check comes before the check for empty pieces, so "copy_text," is reported as a chain.
  const std::vector<Case> cases = {
      {"repeat alone", [](Activation& a) { a.repeat = true; }, "--repeat requires --action"},
      {"repeat false alone", [](Activation& a) { a.repeat = false; }, ""},
      {"empty on-exit", [](Activation& a) { a.on_exit = Words{}; },
       "--on-exit requires --action (it runs only when the action is fulfilled)"},
      {"moves only with modifier",
       [](Activation& a) {
         a.modifier = "cmd";
         // Pieces are trimmed before they are judged, so the blanks do not hide that the chain
         // only moves.
         a.action = " move_mouse , move_mouse ";
       },
       move_message},
      {"move then click with modifier",
       [](Activation& a) {
         a.modifier = "cmd";
         // One button action in the chain is enough for a modifier to make sense, wherever it
         // stands.
         a.action = "move_mouse,left_click";
       },
       ""},
      {"copy_text with modifier, before the value check",
       [](Activation& a) {
         // The modifier word is invalid too, but the action is looked at first, so the report is
         // about copy_text and not about "bogus".
         a.modifier = "bogus";
         a.action = " copy_text ";
       },
       "--modifier needs a mouse button action, because copy_text presses nothing for it to hold"},
      {"modifier without action", [](Activation& a) { a.modifier = "cmd"; }, "--modifier requires --action"},
      {"modifier only commas",
       [](Activation& a) {
         // Blank pieces are dropped from the list, and a list with nothing left is refused just
         // like an empty string.
         a.modifier = " , ,";
         a.action = "left_click";
       },
       "modifier values cannot be empty"},
      {"modifier empty",
       [](Activation& a) {
         a.modifier = "";
         a.action = "left_click";
       },
       "modifier values cannot be empty"},
      {"modifier unknown word",
       [](Activation& a) {
         a.modifier = "cmd,hyper";
         a.action = "left_click";
       },
       "unknown modifier \"hyper\" (valid: primary, cmd, super, meta, shift, alt, option, ctrl)"},
      {"hide without search",
       [](Activation& a) {
         a.hide_on_empty_search = true;
         // A search that is set to false counts as missing. The rule looks at the value and not
         // only at whether the field was set.
         a.search = false;
       },
       "--hide-on-empty-search requires --search"},
      {"hide with search",
       [](Activation& a) {
         a.hide_on_empty_search = true;
         a.search = true;
       },
       ""},
      {"two cycles and split word",
       [](Activation& a) {
         // This breaks two rules, the clash of two cycles and --split-word with a strategy cycle.
         // Validate names only the first; the Diagnose test gives the same combination and expects
         // both.
         a.strategy = "axtree";
         a.strategy_cycle = {"axtree", "vision"};
         a.capture_scope = "window";
         a.capture_scope_cycle = {"window", "screen"};
         a.split_word = true;
       },
       "only one flag per command can take a cycle list, because two lists advance together and never mix, so "
       "give --strategy or --capture-scope a single value"},
      {"split word with a strategy cycle",
       [](Activation& a) {
         // With a single cycle left, the split-word rule is the one that surfaces.
         a.strategy = "axtree";
         a.strategy_cycle = {"axtree", "vision"};
         a.split_word = true;
       },
       "--split-word cannot be combined with a --strategy cycle list, because word splitting needs the vision "
       "strategy on every step"},
      {"targets with a strategy",
       [](Activation& a) {
         // One conflicting flag is enough, and the message lists the whole group whichever of them
         // was set.
         a.targets = std::vector<Target>{{1, 1, 1, 1, "", "", "", ""}};
         a.strategy = "vision";
       },
       "--targets cannot be combined with --role, --text, --strategy, --capture-scope or --split-word, because "
       "the targets replace the scan, so filter them before sending them"},
      {"targets with repeat",
       [](Activation& a) {
         a.targets = std::vector<Target>{{1, 1, 1, 1, "", "", "", ""}};
         // The action is set so that "--repeat requires --action" cannot be the answer, leaving
         // the conflict with the targets as the one problem.
         a.action = "left_click";
         a.repeat = true;
       },
       "--targets cannot be combined with --repeat, because the targets go stale once the action runs"},
      {"empty piece", [](Activation& a) { a.action = "left_click,,right_click"; },
       "invalid --action at position 1: empty action in comma-separated list"},
      {"empty chain", [](Activation& a) { a.action = ""; },
       "invalid --action at position 0: empty action in comma-separated list"},
      {"unknown action", [](Activation& a) { a.action = "clickk"; },
       "invalid action: clickk. Supported actions: left_click, right_click, middle_click, left_mouse_down, "
       "left_mouse_up, right_mouse_down, right_mouse_up, middle_mouse_down, middle_mouse_up, left_mouse_toggle, "
       "right_mouse_toggle, middle_mouse_toggle, move_mouse, and copy_text in hints mode"},
      {"copy_text chained", [](Activation& a) { a.action = "copy_text,left_click"; },
       "copy_text cannot be chained with other actions, so give it on its own"},
      {"copy_text with an empty piece", [](Activation& a) { a.action = "copy_text,"; },
       "copy_text cannot be chained with other actions, so give it on its own"},
      {"copy_text alone", [](Activation& a) { a.action = " copy_text"; }, ""},
      {"scroll sub-action", [](Activation& a) { a.action = "left_click,scroll_down"; },
       "scroll sub-action \"scroll_down\" cannot be used as a mode action; only mouse button actions and "
       "move_mouse can"},
      {"plain scroll", [](Activation& a) { a.action = "scroll"; }, "\"scroll\" " + mode_action},
      {"snap", [](Activation& a) { a.action = "snap"; }, "\"snap\" " + mode_action},
      {"relative move", [](Activation& a) { a.action = "move_mouse_relative"; }, "\"move_mouse_relative\" " + mode_action},
      {"hide cursor", [](Activation& a) { a.action = "hide_cursor"; }, "\"hide_cursor\" " + mode_action},
      {"aliases and toggles chain",
       [](Activation& a) { a.action = "mouse_down, mouse_up,left_mouse_toggle,middle_click,move_mouse"; }, ""},
      {"name outside mode", [](Activation& a) { a.name = "x"; },
       "hints does not take a mode name; only mode <name> does"},
      {"refused flag set in code", [](Activation& a) { a.no_subgrid = true; }, "hints does not accept --no-subgrid"},
      {"refused flag before rules",
       [](Activation& a) {
         // A flag the mode refuses is reported before the missing action for repeat, so the user
         // first hears about what can never work in this mode.
         a.zoom_to_depth = 1;
         a.repeat = true;
       },
       "hints does not accept --zoom-to-depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Activation a;
    a.mode = Mode::kHints;
    c.fill(a);
    // A copy is kept to show that validation leaves the record as it was, whether it passes or
    // fails.
    const Activation before = a;
    auto err = Validate(a);
    EXPECT_EQ(a, before);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the assertion fails, so the error is not
      // dereferenced while it is empty.
      EXPECT_FALSE(err.has_value()) << err->Text();
    } else {
      ExpectInvalid(err, c.error);
    }
  }
}

// Covers checks whose outcome depends on the mode. An empty name is an error only in the user
// mode, while a non-empty one is an error outside it; copy_text passes in hints but not in either
// grid mode.
TEST(Validate, ModeSpecificChecks) {
  struct Case {
    Mode mode;
    std::string name;
    std::string action;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Mode::kMode, "", "", "mode requires the name of a declared mode: mode <name>"},
      {Mode::kMode, "9lives", "", "a mode name starts with a letter and continues with letters, digits, _ or -"},
      {Mode::kMode, "dev-tools_2", "", ""},
      {Mode::kGrid, "", "copy_text", "copy_text works only in hints mode, since only a hint carries text to copy"},
      {Mode::kRecursiveGrid, "", "copy_text", "copy_text works only in hints mode, since only a hint carries text to copy"},
      {Mode::kGrid, "", "right_mouse_toggle", ""},
      {Mode::kVim, "n", "", "vim does not take a mode name; only mode <name> does"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(domain::ModeString(c.mode)) + " " + c.name + " " + c.action);
    Activation a;
    a.mode = c.mode;
    a.name = c.name;
    // An empty string in the table means no action. Storing it would be different, because an
    // empty chain is itself an error.
    if (!c.action.empty()) a.action = c.action;
    if (c.error.empty()) {
      EXPECT_FALSE(Validate(a).has_value()) << MessageOf(Validate(a));
    } else {
      ExpectInvalid(Validate(a), c.error);
    }
  }
}

// Diagnose separates two outcomes. Words that cannot be read, or an action that is invalid, set
// error and leave the rest empty; refusals and broken rules are collected in problems and the
// record is still returned.
TEST(Diagnose, ListsEveryRefusalAndRule) {
  {
    Diagnosis d = Diagnose(Mode::kGrid, Words{"--search", "--role=x"});
    ASSERT_FALSE(d.error.has_value());
    // The size is fatal because the entries are indexed next. They follow the order of the words
    // given, not that of the table, and the value of the refused --role does not matter.
    ASSERT_EQ(d.problems.size(), 2u);
    ExpectInvalid(d.problems[0], "grid does not accept --search");
    ExpectInvalid(d.problems[1], "grid does not accept --role");
  }
  {
    Diagnosis d = Diagnose(Mode::kHints, Words{"--strategy=axtree,vision", "--capture-scope=window,screen",
                                               "--split-word", "--repeat"});
    ASSERT_FALSE(d.error.has_value());
    // Three rules are broken at once: repeat without action, two cycles, and --split-word with a
    // strategy cycle. The order of the entries is the order in which Validate would meet them.
    ASSERT_EQ(d.problems.size(), 3u);
    EXPECT_EQ(d.problems[0].Message(), "--repeat requires --action");
    EXPECT_TRUE(d.problems[1].Message().starts_with("only one flag per command can take a cycle list"));
    EXPECT_TRUE(d.problems[2].Message().starts_with("--split-word cannot be combined with a --strategy cycle"));
    // The record is filled in although problems were found, so a caller can still inspect what was
    // asked for.
    EXPECT_EQ(d.activation.strategy_cycle, (Words{"axtree", "vision"}));
    // Repeat is exchanged for an action here, which removes the first problem. Parse then stops at
    // the next one, the clash of the two cycles, and does not mention --split-word.
    auto parsed = Parse(Mode::kHints, Words{"--strategy=axtree,vision", "--capture-scope=window,screen",
                                            "--split-word", "--action=left_click"});
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(parsed.error().Message().starts_with("only one flag per command"));
  }
  {
    // Refusals come before the rules; repeats are kept.
    Diagnosis d = Diagnose(Mode::kScroll, Words{"--repeat", "--repeat", "--toggle"});
    ASSERT_FALSE(d.error.has_value());
    // Two entries mean that each use is reported, and also that no third one asks for --action: a
    // refused --repeat does not trigger the rule for repeat.
    ASSERT_EQ(d.problems.size(), 2u);
    EXPECT_EQ(d.problems[0].Message(), "scroll does not accept --repeat");
    EXPECT_EQ(d.problems[1].Message(), "scroll does not accept --repeat");
    // The accepted flag is stored even though its neighbours were refused.
    EXPECT_EQ(d.activation.toggle, true);
  }
  {
    Diagnosis d = Diagnose(Mode::kHints, Words{"--action=left_click", "--bogus"});
    ExpectInvalid(d.error, "unknown flag: --bogus");
    EXPECT_TRUE(d.problems.empty());
    // The valid action read before the unknown flag is discarded, in line with what Read returns
    // on an error.
    EXPECT_EQ(d.activation, Activation{});
  }
  {
    Diagnosis d = Diagnose(Mode::kGrid, Words{"--search", "--action=scroll"});
    // An invalid action ends the diagnosis as an error, so the refusal of --search is not listed
    // beside it. This differs from a broken rule, which would join the list.
    ExpectInvalid(d.error, "\"scroll\" cannot be used as a mode action; only mouse button actions and move_mouse can");
    EXPECT_TRUE(d.problems.empty());
    EXPECT_EQ(d.activation, Activation{});
  }
  {
    // The counterpart to the cases above: with nothing wrong, error is unset, problems is empty
    // and the record carries the flags. The leading "hints" is dropped as in Parse.
    Diagnosis d = Diagnose(Mode::kHints, Words{"hints", "--action=left_click", "--search"});
    EXPECT_FALSE(d.error.has_value());
    EXPECT_TRUE(d.problems.empty());
    EXPECT_EQ(d.activation.search, true);
  }
}

// The name appears once quoted and once inside the table header to declare, so the user can copy
// the header as it stands.
TEST(NotDeclared, NamesTheModeTwice) {
  ExpectInvalid(NotDeclared("launcher"), "mode \"launcher\" is not declared; declare it as [modes.launcher]");
}

TEST(PlatformSupport, EveryFlagEverywhereInDeclarationOrder) {
  parity::Declaration d = PlatformSupport();
  // This order is not the order of All(): --split-word follows --strategy here, but comes after
  // --targets in the descriptor table. A new flag has to be added to both expectations, each at
  // its own place.
  EXPECT_EQ(d.Names(),
            (Words{"--action", "--modifier", "--on-exit", "--repeat", "--toggle", "--search",
                   "--hide-on-empty-search", "--confirm-on-label", "--exit-on-unmatched", "--role", "--text",
                   "--strategy", "--split-word", "--capture-scope", "--label-direction", "--targets", "--no-subgrid",
                   "--zoom-to-depth", "--cursor-selection-mode"}));
  for (const parity::Word& w : d) {
    EXPECT_EQ(w.kind, parity::kKindModeFlag);
    EXPECT_TRUE(w.platforms.Everywhere()) << w.name;
    // Ties the declaration to the descriptor table: a declared name that Lookup cannot find fails
    // here, with the name in the message.
    EXPECT_TRUE(Lookup(w.name).has_value()) << w.name;
  }
  EXPECT_TRUE(d.InertOn(parity::kDarwin).empty());
}

}  // namespace
}  // namespace mivo::modecmd
