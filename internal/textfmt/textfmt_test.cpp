/*
 * Checks formatted output against expected strings: verbs with their flags, width and precision,
 * the shortest float form, values with a Text() member, and a format ending in a lone percent
 * sign. The tables hold finished strings or value pairs and one loop compares them, so a failing
 * row does not stop the later ones.
 */
#include "internal/textfmt/textfmt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mivo::textfmt {
namespace {

// Both strings are built while the table is initialised, so every Sprintf call in it has run
// before the first comparison.
struct Case {
  std::string got;
  std::string want;
};

TEST(Sprintf, Verbs) {
  // Some rows pin edge cases. "é" is two bytes but pads to width 4 with three spaces, so width
  // counts characters. 2.25 is an exact tie at one decimal and goes to the even digit, 2.2.
  // 0x100000041 must give the replacement character; cut to 32 bits it would be 0x41, "A". The
  // text with a NUL passes its length, since a plain literal would end at the NUL.
  const Case cases[] = {
      {Sprintf("%s and %d", "text", 42), "text and 42"},
      {Sprintf("%v %v %v", true, -7, std::string("x")), "true -7 x"},
      {Sprintf("%q", "a\"b\\c\n\t"), R"("a\"b\\c\n\t")"},
      {Sprintf("%q", std::string("\x00\x7f", 2)), R"("\x00\x7f")"},
      {Sprintf("%q", "\xff"), R"("\xff")"},
      {Sprintf("%q", "no\u00a0break"), R"("no\u00a0break")"},
      {Sprintf("%q", "café ✓"), "\"café ✓\""},
      {Sprintf("%-6s|", "ab"), "ab    |"},
      {Sprintf("%6s|", "ab"), "    ab|"},
      {Sprintf("%-4s|", "é"), "é   |"},
      {Sprintf("%05d", -42), "-0042"},
      {Sprintf("%.1f", 2.25), "2.2"},
      {Sprintf("%.2f", 1.0), "1.00"},
      {Sprintf("%x %X", 255, 255u), "ff FF"},
      {Sprintf("%c", 0x263A), "☺"},
      {Sprintf("%c|%c|%c", -1, 0x110000, 0x100000041LL), "\uFFFD|\uFFFD|\uFFFD"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%v", std::vector<std::string>{"a", "b", "c"}), "[a b c]"},
      {Sprintf("%q", std::vector<std::string>{"a", "b"}), R"(["a" "b"])"},
      {Sprintf("%v", std::vector<int>{}), "[]"},
      {Sprintf("%v", std::optional<int>{}), "<nil>"},
      {Sprintf("%T %T %T", "s", 1, 1.5), "string integer float"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("x", 1), "x%!(EXTRA integer=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, ShortestFloats) {
  // 0.0001 and 1e6 sit on the two limits: the first still prints as a decimal, the second already
  // takes the exponent form.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"},         {0.5, "0.5"},         {123456.0, "123456"},
      {1e6, "1e+06"},     {1234567.0, "1.234567e+06"}, {1.5e-5, "1.5e-05"},
      {0.0001, "0.0001"}, {-2.5, "-2.5"},       {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},    {100.0, "100"},       {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(Sprintf("%v", value), want) << value;
}

// Having Text() is enough to select the error constructor of Arg; no base class is needed.
struct Texty {
  std::string Text() const { return "[INVALID_INPUT] bad"; }
};

TEST(Sprintf, ErrorsPrintTheirText) {
  EXPECT_EQ(Sprintf("wrapped: %w", Texty{}), "wrapped: [INVALID_INPUT] bad");
  // An empty optional becomes a nil Arg, so Text() is not called.
  EXPECT_EQ(Sprintf("%v", std::optional<Texty>{}), "<nil>");
}

TEST(Sprintf, PercentAtEnd) { EXPECT_EQ(Sprintf("50%"), "50%!(NOVERB)"); }

}  // namespace
}  // namespace mivo::textfmt
