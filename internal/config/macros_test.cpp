/*
 * Pins down the step grammar with tables of inputs and expected results, one test each for
 * splitting, for recognising macro calls, for arity with expansion, and for placeholder offsets.
 * The failure messages in the table loops print the step, which identifies the row.
 */
#include "internal/config/macros.hpp"

#include <gtest/gtest.h>

namespace mivo::config {
namespace {

using Words = std::vector<std::string>;

TEST(SplitStepArgsTest, Table) {
  struct Case {
    std::string_view step;
    Words want;
  } cases[] = {
      {"hints --action left_click", {"hints", "--action", "left_click"}},
      {"  hints   --action    left_click  ", {"hints", "--action", "left_click"}},
      {"exec say 'hello world'", {"exec", "say", "hello world"}},
      {R"(say "it's")", {"say", "it's"}},
      {R"(say 'a "b" c')", {"say", R"(a "b" c)"}},
      {R"(a "" b '')", {"a", "b"}},
      {R"(ab"c d"e)", {"abc de"}},
      {"say 'never closed here", {"say", "never closed here"}},
      {"", {}},
      {"    ", {}},
      {"a\tb c", {"a\tb", "c"}},
      {"caf\xc3\xa9 \xff", {"caf\xc3\xa9", "\xef\xbf\xbd"}},  // an invalid byte reads as U+FFFD
  };
  // The rows show that quotes join text inside a word as well as around it, that a tab does not
  // separate words, and that empty quotes yield no word.
  for (const Case& c : cases) EXPECT_EQ(SplitStepArgs(c.step), c.want) << c.step;
}

TEST(ParseMacroCallTest, Table) {
  struct Case {
    std::string_view step;
    std::optional<std::string> name;
    Words args;
  } cases[] = {
      {"macro window_click 100 70", "window_click", {"100", "70"}},
      {"   macro    spaced   ", "spaced", {}},
      {"\u00a0macro nbsp\u3000", "nbsp", {}},  // Unicode white space is trimmed too
      {"macro", "", {}},
      {"macro 'two words' x", "two words", {"x"}},
      {"macrox a", std::nullopt, {}},
      {"macros a", std::nullopt, {}},
      {"macro-a b", std::nullopt, {}},
      {"hints", std::nullopt, {}},
      {"mac", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const std::optional<MacroCall> call = ParseMacroCall(c.step);
    ASSERT_EQ(call.has_value(), c.name.has_value()) << c.step;
    // Rows that expect no call stop here, because there is no name or argument list to compare.
    if (!call) continue;
    EXPECT_EQ(call->name, *c.name) << c.step;
    EXPECT_EQ(call->args, c.args) << c.step;
  }
}

TEST(MacroExpansionTest, ArityAndExpansion) {
  EXPECT_EQ(MacroArity({"move $1", "click $3"}), 3);
  // The first two signs form an escaped dollar, so the 1 behind them is not a placeholder.
  EXPECT_EQ(MacroArity({"echo $$1"}), 0);
  EXPECT_EQ(MacroArity({}), 0);
  // Zero is not a valid number however many digits it has, and a sign without digits is plain
  // text.
  EXPECT_EQ(MacroArity({"$0 $00 $ $x"}), 0);
  EXPECT_EQ(MacroArity({"$01"}), 1);
  // A number too large for 64 bits is plain text, and no allocation follows
  // from a declared arity.
  EXPECT_EQ(MacroArity({"$99999999999999999999"}), 0);
  EXPECT_EQ(MacroArity({"$9223372036854775807"}), 9223372036854775807LL);
  // The largest number is still a placeholder, so with one argument it expands to nothing instead
  // of staying in the text.
  EXPECT_EQ(ExpandMacroStep("$9223372036854775807", {"a"}), "");

  struct Case {
    std::string_view step;
    Words args;
    std::string want;
  } cases[] = {
      {"echo $$1", {"a"}, "echo $1"},
      {"echo $$$1", {"a"}, "echo $a"},
      {"$0 and $", {"a"}, "$0 and $"},
      {"$01", {"a"}, "a"},
      {"$1$", {"a"}, "a$"},
      {"w $1 $2", {"5"}, "w 5 "},
      {"w $1 $2", {"5", "6", "7"}, "w 5 6"},
      {"say $1", {"two words"}, "say two words"},
      {"$10", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "j"},
  };
  // The "$10" row has ten arguments to show that all digits are read: taking only the first would
  // give "a0" instead of "j".
  for (const Case& c : cases) EXPECT_EQ(ExpandMacroStep(c.step, c.args), c.want) << c.step;
  EXPECT_EQ(ExpandMacroSteps({"a $1", "b $2"}, {"x", "y"}), (Words{"a x", "b y"}));
}

TEST(MacroExpansionTest, PlaceholderOffsets) {
  std::vector<std::tuple<std::int64_t, std::size_t, std::size_t>> seen;
  // The end offset is exclusive: "$12" starts at byte 5 and ends at 8. "$0" at byte 9 is not
  // reported, so the next entry is "$3" at 12.
  EachPlaceholder("a $$ $12 $0 $3", [&](std::int64_t n, std::size_t b, std::size_t e) {
    seen.emplace_back(n, b, e);
  });
  EXPECT_EQ(seen, (std::vector<std::tuple<std::int64_t, std::size_t, std::size_t>>{
                      {0, 2, 4}, {12, 5, 8}, {3, 12, 14}}));
}

}  // namespace
}  // namespace mivo::config
