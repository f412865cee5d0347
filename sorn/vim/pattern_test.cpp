/*
 * Checks how Vim patterns are turned into regular expressions and matched over a text. Small
 * helpers wrap translate and compile so that a failure is reported with its source, and tables of
 * cases compare translations, error messages and byte ranges. Matching has two paths that must
 * agree: a literal scan when the compiled pattern has a non-empty lit, and an expression search
 * otherwise. The last tests add a speller, which folds the text while hits must still be given as
 * offsets into the original bytes. Ranges exclude their end, and a search limit bounds where a
 * match may start.
 */
#include "sorn/vim/pattern.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

using testing::StringText;

// The error text is streamed only when the expectation fails, so error() is not asked of a good
// result. Falling back to an empty string lets the remaining rows of a table run.
std::string tr(const std::string& src, bool ignore = false, const std::string& rep = "") {
  Result<std::string> out = translate(src, rep, ignore, nullptr);
  EXPECT_TRUE(out.has_value()) << src << ": " << out.error().Text();
  return out.value_or("");
}

// rep is the text that a "~" in src stands for. A failed compile is recorded and gives null, so a
// caller can stop before using the pointer.
std::shared_ptr<const pattern> must(const std::string& src, bool ignore = false,
                                    const std::string& rep = "",
                                    std::shared_ptr<speller> sp = nullptr) {
  auto p = compile(src, rep, ignore, std::move(sp));
  EXPECT_TRUE(p.has_value()) << src << ": " << p.error().Text();
  return p.value_or(nullptr);
}

// The message of a pattern that must not compile.
std::string failure(const std::string& src, bool ignore = false) {
  // An unexpected success gives an empty message, so a comparison with the expected text fails as
  // well.
  auto p = compile(src, "", ignore, nullptr);
  EXPECT_FALSE(p.has_value()) << src;
  return p ? "" : p.error().Text();
}

// Reported ranges of every match of p over the whole text.
std::vector<Range> ranges(const pattern& p, const std::string& text) {
  StringText t(text);
  std::vector<Range> out;
  // reported narrows a match to the part that \zs and \ze leave. For foo\zsbar on "foobar" the
  // whole match is 0 to 6, but the range kept here is 3 to 6.
  for (const Submatch& m : p.all(t, 0, t.Len())) out.push_back(p.reported(m));
  return out;
}

TEST(Translate, Examples) {
  struct Case {
    std::string src;
    std::string want;
    bool ignore = false;
  };
  // Rows hold the exact output, flags and group names included. A plain [^"] gains \n so that it
  // stays within one line, while the \_ form goes without it. After \v or \c a "^" no longer
  // counts as being at the start, so it comes out escaped.
  const Case cases[] = {
      {"foo", "(?m)foo"},
      {"foo", "(?mi)foo", true},
      {"\\cFoo", "(?mi)Foo"},
      {"\\<word\\>", "(?m)\\bword\\b"},
      {"ab*", "(?m)ab*"},
      {"ab\\+", "(?m)ab+"},
      {"\\(ab\\)*", "(?m)(?P<g1>ab)*"},
      {"\\v(a|b)+", "(?m)(?P<g1>a|b)+"},
      {"a\\|b", "(?m)a|b"},
      {"a|b", "(?m)a\\|b"},
      {"\\%(x\\)", "(?m)(?:x)"},
      {"\\%(x\\)\\(y\\)", "(?m)(?:x)(?P<g1>y)"},
      {"\\(a\\)\\(b\\)", "(?m)(?P<g1>a)(?P<g2>b)"},
      {"foo\\zsbar", "(?m)foo(?P<zs1>bar)"},
      {"foo\\zebar", "(?m)(?P<zs1>foo)bar"},
      {"a\\zsb\\zec", "(?m)a(?P<zs1>b)c"},
      // "^" and "$" are anchors only where a pattern can start or end.
      {"^a", "(?m)^a"},
      {"a^", "(?m)a\\^"},
      {"\\v^a", "(?m)\\^a"},
      {"\\c^a", "(?mi)\\^a"},
      {"a\\|^b", "(?m)a|^b"},
      {"\\(^a\\)", "(?m)(?P<g1>^a)"},
      {"a$", "(?m)a$"},
      {"a$b", "(?m)a\\$b"},
      {"a$\\|b", "(?m)a$|b"},
      {"\\(a$\\)", "(?m)(?P<g1>a$)"},
      // Counts.
      {"x\\{3}", "(?m)x{3}"},
      {"x\\{-}", "(?m)x*?"},
      {"x\\{}", "(?m)x*"},
      {"x\\{2,5}", "(?m)x{2,5}"},
      {"x\\{,3}", "(?m)x{0,3}"},
      {"x\\{-1,}", "(?m)x{1,}?"},
      {"\\v\\d{2}", "(?m)[0-9]{2}"},
      // Collections.
      {"[abc", "(?m)\\[abc"},
      {"[", "(?m)\\["},
      {"[]a]", "(?m)[\\]a]"},
      {"[[:digit:]x]", "(?m)[[:digit:]x]"},
      {"[\\n]", "(?m)[\\n]"},
      {"[a\\]]", "(?m)[a\\]]"},
      {"[a-z]\\+", "(?m)[a-z]+"},
      {"[^\"]*", "(?m)[^\"\\n]*"},
      {"\\_[^\"]", "(?m)[^\"]"},
      {"\\_[ab]", "(?m)[ab\\n]"},
      // Classes.
      {"\\s\\+", "(?m)[ \\t]+"},
      {"\\S", "(?m)[^ \\t\\n]"},
      {"\\_s", "(?m)[ \\t\\n]"},
      {"\\_S", "(?m)[^ \\t]"},
      {"\\_.", "(?m)(?s:.)"},
      {"\\_^a", "(?m)^a"},
      {"a\\t\\e", "(?m)a\\t\\x1b"},
      // Magic levels.
      {"\\.", "(?m)\\."},
      {".", "(?m)."},
      {"\\V.", "(?m)\\."},
      {"\\V\\.", "(?m)."},
      {"\\Va*", "(?m)a\\*"},
      {"\\Ma\\*", "(?m)a*"},
      {"\\v<x>", "(?m)\\bx\\b"},
      {"\\v\\<", "(?m)\\<"},
      {"a\\/b", "(?m)a\\/b"},
      // Case marks: \c anywhere wins, \C turns an ignore-case request off.
      {"foo\\C", "(?m)foo", true},
      {"\\Cfoo\\c", "(?mi)foo"},
      {"\\cfoo\\C", "(?mi)foo"},
      // A multi after a literal applies to its last character only.
      {"é\\+", "(?m)é+"},
      {"ab\\{2}", "(?m)ab{2}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tr(c.src, c.ignore), c.want) << c.src;
  }
  // The text for "~" goes in as a literal: its dot is escaped, so it cannot match some other
  // character.
  EXPECT_EQ(tr("x~", false, "a.b"), "(?m)xa\\.b");
}

TEST(Translate, Errors) {
  struct Case {
    std::string src;
    std::string want;
  };
  // A message names the item in its backslash form even when the source has it bare: under \v the
  // "@!" is reported as \@. For \(a\zsb\) the complaint is about \z, since a match start inside a
  // group is refused.
  const Case cases[] = {
      {"a\\&b", "\\& needs backtracking, which the pattern engine cannot do"},
      {"\\(a\\)\\1", "\\1 needs backtracking, which the pattern engine cannot do"},
      {"\\(a\\zsb\\)", "\\z needs backtracking, which the pattern engine cannot do"},
      {"a\\zx", "\\z needs backtracking, which the pattern engine cannot do"},
      {"a\\@=", "\\@ needs backtracking, which the pattern engine cannot do"},
      {"\\v(a)@!", "\\@ needs backtracking, which the pattern engine cannot do"},
      {"\\%d123", "\\% needs backtracking, which the pattern engine cannot do"},
      {"a\\)", "unmatched \\)"},
      {"\\(a", "unmatched \\("},
      {"\\(a\\|b", "unmatched \\("},
      {"a\\{3", "unclosed \\{"},
      {"a\\_", "\\_ needs a class after it"},
      {"\\_q", "unknown class \\_q"},
      {"\\k\\+", "\\k is not supported"},
      {"\\i", "\\i is not supported"},
      {"a\\zeb\\zsc", "\\ze before \\zs is not supported"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(c.src), c.want) << c.src;
  }
  // These carry a general prefix with the whole source in it; only that prefix is compared, so the
  // wording after it may change. The loop variable has to be a std::string for the concatenation
  // to work.
  for (const std::string src : {"*foo", "\\v+x", "a**", "x\\{2000}"}) {
    EXPECT_THAT(failure(src), ::testing::StartsWith("bad pattern " + src + ": ")) << src;
  }
}

TEST(Translate, HostilePatternIsRefusedNotExhaustingMemory) {
  // Four nested counts of 100 multiply to 100,000,000 copies of "a" if expanded, so a short source
  // can ask for a huge program. It has to come back as an error.
  EXPECT_THAT(failure("\\(\\(\\(a\\{100}\\)\\{100}\\)\\{100}\\)\\{100}"),
              ::testing::StartsWith("bad pattern "));
}

TEST(Translate, OverlongPatternIsRefused) {
  // The length limit holds for plain literals too: 1 << 20 tabs are 1,048,576 bytes and are
  // refused, while the 60,000 letters below pass.
  EXPECT_EQ(failure("\\V" + std::string(1 << 20, '\t')), "pattern too long");
  EXPECT_NE(must(std::string(60000, 'a')), nullptr);
  // Only plain literals may be long: under ignorecase "\u00e9" has two
  // forms, so this one goes to the expression matcher.
  EXPECT_EQ(failure("\\V" + std::string(2000, '\t') + "\u00e9", true), "pattern too long");
  // With case respected the same source is one fixed string again, so it may be this long.
  EXPECT_NE(must("\\V" + std::string(2000, '\t') + "\u00e9"), nullptr);
}

TEST(Translate, DeepNestingIsRefusedWithoutRecursingIntoIt) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "\\(";
  // None of the 20,000 groups is closed, yet the depth is reported and not "unmatched \(": the
  // limit has to trigger on the way in, before the missing ends are noticed.
  EXPECT_EQ(failure(deep), "pattern nested too deeply");
  std::string fine;
  // Each round wraps the last one, giving \(a\), then \(\(a\)a\), up to 50 levels, which must
  // still compile.
  for (int i = 0; i < 50; ++i) fine = "\\(" + fine + "a\\)";
  EXPECT_NE(must(fine), nullptr);
}

// Arbitrary pattern text never crashes the translator or the matcher: it
// compiles, or fails with a message.
TEST(Translate, ArbitraryPatternsCompileOrFail) {
  // Whole tokens are mixed with halves of tokens, so joining them yields open groups, open
  // collections and trailing backslashes. The byte \xff never occurs in valid UTF-8.
  static const char* const kPieces[] = {
      "a", "b", "\\", "\\(", "\\)", "\\|", "(", ")", "|", "[", "]", "^", "$", ".", "*",
      "\\+", "\\=", "\\?", "\\{", "}", ",", "-", "\\zs", "\\ze", "\\z", "\\v", "\\V",
      "\\M", "\\m", "\\c", "\\C", "\\_", "\\_s", "\\<", "\\>", "\\%", "\\%(",
      "~", "é", "\\n", "[:", ":]", "\\s", "\\d", "\\@", "\\&", "\\1", "\xff", "{", "+"};
  // The fixed seed makes each run build the same patterns, because the standard defines the output
  // of mt19937; a failure can thus be repeated.
  std::mt19937 rng(7);
  StringText t("ab(a)|b\n[x] é ~ 12\nabab  aab\n");
  for (int i = 0; i < 3000; ++i) {
    std::string src;
    int n = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < n; ++k) src += kPieces[rng() % std::size(kPieces)];
    // One draw in two asks for ignorecase, and the replacement contains a dot so that a "~" brings
    // in text that needs escaping.
    auto compiled = compile(src, "x.y", rng() % 2 == 0, nullptr);
    if (!compiled) {
      EXPECT_FALSE(compiled.error().Text().empty()) << src;
      continue;
    }
    const pattern* p = compiled->get();
    p->all(t, 0, t.Len());
    // Results are dropped here, since only coming back matters. The limit of Len() + 1 admits an
    // empty match that starts at the very end of the text.
    p->first(t, 3, t.Len() + 1);
    p->last(t, 0, t.Len());
  }
}

TEST(Literal, Analysis) {
  struct Case {
    std::string src;
    bool ignore;
    std::string lit;
    bool fold;
    bool words;
  };
  // A pattern has a literal only if it stands for one fixed string, apart from case and a
  // surrounding \< and \>. Escapes are resolved first: a\.b c becomes "a.b c". A folded literal is
  // stored in lower case, so \cFOO gives "foo".
  const Case cases[] = {
      {"foo", false, "foo", false, false},
      {"foo", true, "foo", true, false},
      {"\\cFOO", false, "foo", true, false},
      {"\\<foo\\>", false, "foo", false, true},
      {"a|b", false, "a|b", false, false},
      {"a.b", false, "", false, false},
      {"a\\.b c", false, "a.b c", false, false},
      {"tab\\there", false, "tab\there", false, false},
      {"fo\\+", false, "", false, false},
      {"a\\|b", false, "", false, false},
      {"\\<a\\|b\\>", false, "", false, false},
      {"^foo", false, "", false, false},
      {"café", false, "café", false, false},
      {"café", true, "", false, false},  // folded literals are ASCII only
      {"", false, "", false, false},
      {"x\\\\b", false, "x\\b", false, false},
  };
  for (const Case& c : cases) {
    auto p = must(c.src, c.ignore);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lit, c.lit) << c.src;
    // fold and words describe the literal, so they are not checked where there is none.
    if (c.lit.empty()) continue;
    EXPECT_EQ(p->fold, c.fold) << c.src;
    EXPECT_EQ(p->words, c.words) << c.src;
  }
}

// The result is an index into the string, not a rank: for "the" it is 1, the place of the "h".
TEST(Literal, Rarest) {
  EXPECT_EQ(rarest("the"), 1);   // h ranks above t and e
  EXPECT_EQ(rarest("zebra"), 0);
  EXPECT_EQ(rarest("eeQ"), 2);   // outside the order: the rarest
  EXPECT_EQ(rarest("aa"), 0);    // first index on ties
}

TEST(Pattern, GroupsAndSpans) {
  // Captures are numbered in the translated expression: the two \( groups take 1 and 2, \%( takes
  // none, and the span made by \zs takes 3. groups maps Vim's numbers to these, with 0 for a group
  // that does not exist.
  auto p = must("\\(a\\)\\%(b\\)\\(c\\)\\zsd");
  EXPECT_EQ(p->groups[0], 0);
  EXPECT_EQ(p->groups[1], 1);
  EXPECT_EQ(p->groups[2], 2);
  EXPECT_EQ(p->groups[3], 0);
  ASSERT_EQ(p->spans.size(), 1u);
  EXPECT_EQ(p->spans[0], 3);
  // The whole match "abcd" covers 1 to 5, but after \zs only the "d" is reported.
  EXPECT_EQ(ranges(*p, "xabcd"), (std::vector<Range>{{4, 5}}));
}

TEST(Pattern, MatchesAsVimWould) {
  struct Case {
    std::string src;
    std::string text;
    std::vector<Range> want;
    std::string rep = "";
  };
  // For x~ the text "xaxb" comes first because an unescaped dot would match it. For x* on "xab"
  // the empty match at 1 is left out, as it touches the end of the match 0 to 1; those at 2 and 3
  // stand. For the quoted string, the quote at 0 finds no partner before the line break, so
  // matching begins at 4.
  const Case cases[] = {
      {"x~", "xaxb xa.b", {{5, 9}}, "a.b"},
      {"foo\\zsbar", "foobar", {{3, 6}}},
      {"x*", "xab", {{0, 1}, {2, 2}, {3, 3}}},
      // A negated collection stops at the line's end.
      {"\"[^\"]*\"", "\"a\nb\" \"c\"", {{4, 7}}},
      {"\\_[^\"]\\+", "a\nb\"", {{0, 3}}},
      {"\\<is\\>", "this is_ is", {{9, 11}}},
      {"[abc", "x[abc", {{1, 5}}},
      {"\\V.", "a.b", {{1, 2}}},
      {"\\S\\+", "ab\ncd", {{0, 2}, {3, 5}}},
      {"\\_S\\+", "ab\ncd", {{0, 5}}},
      {"a\\_.b", "a\nb", {{0, 3}}},
      {"a.b", "a\nb", {}},
      {"^", "ab\ncd", {{0, 0}, {3, 3}}},
      {"e\\|", "e", {{0, 1}}},
  };
  for (const Case& c : cases) {
    auto p = must(c.src, false, c.rep);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ranges(*p, c.text), c.want) << c.src << " on " << c.text;
  }
}

// Literal scans and expression windows must agree wherever they both apply.
TEST(Pattern, LiteralScanAgreesWithExpression) {
  std::string text;
  // This makes 1286 lines of 11 bytes and 7714 of 12, or 106,714 bytes, so that the start offset
  // 70000 used below still lies well inside the text.
  for (int i = 0; i < 9000; ++i) text += (i % 7 == 0) ? "Foo foobar\n" : "bar the baz\n";
  StringText t(text);
  // The sources cover a plain word, a whole word, a space and a hit inside a word. With case
  // respected, \<foo\> finds nothing, because the only free-standing word is "Foo"; both paths
  // must agree on that too.
  for (const std::string src : {"foo", "\\<foo\\>", "the baz", "oob"}) {
    for (bool ignore : {false, true}) {
      auto lit = must(src, ignore);
      ASSERT_FALSE(lit->lit.empty()) << src;
      // The same pattern with the literal path switched off.
      auto re = must(src, ignore);
      // An empty lit is what sends a search to the expression. re needs to be an object of its
      // own: if it were shared with lit, both sides would take the same path and the comparison
      // would prove nothing.
      const_cast<pattern&>(*re).lit.clear();
      // The braces give the list one element type, int64_t, to match Len().
      for (int64_t from : {int64_t{0}, int64_t{5}, int64_t{70000}, t.Len() - 30}) {
        EXPECT_EQ(lit->first(t, from, t.Len() + 1), re->first(t, from, t.Len() + 1))
            << src << " ignore " << ignore << " from " << from;
        // Here from serves as the limit, so the first round searches an empty window.
        EXPECT_EQ(lit->last(t, 0, from), re->last(t, 0, from))
            << src << " ignore " << ignore << " before " << from;
        EXPECT_EQ(lit->all(t, from, t.Len()), re->all(t, from, t.Len()))
            << src << " ignore " << ignore << " all from " << from;
      }
    }
  }
}

// Long literals are scanned over their border tables; they find what the
// expression finds, on periodic texts where candidates overlap everywhere.
TEST(Pattern, LongLiteralScanAgreesWithExpression) {
  std::string text;
  // A run of 150 letters holds 51 overlapping places for the 100-letter literal, yet only one
  // match fits without overlap. The other lines repeat "ab" in mixed case, which gives partial
  // hits once case is ignored.
  for (int i = 0; i < 3000; ++i) text += (i % 5 == 0) ? std::string(150, 'a') + " x\n" : "ab ABab abab aB\n";
  text += std::string(300, ' ') + "ab\n";
  StringText t(text);
  const std::string as(100, 'a');
  std::string abs;
  for (int i = 0; i < 40; ++i) abs += "ab";
  // Some of these never occur, such as the whole word of 100 letters, whose ends would fall inside
  // a run of 150. Such near misses must give no match on either path.
  for (const std::string& src : {as, "\\<" + as + "\\>", std::string(120, ' ') + "ab", abs, "b " + as}) {
    for (bool ignore : {false, true}) {
      auto lit = must(src, ignore);
      ASSERT_FALSE(lit->lit.empty()) << src;
      // Ensures that the table path is really the one under test; the shortest source, "ab" forty
      // times, has 80 bytes.
      ASSERT_FALSE(lit->border.empty()) << src;
      auto re = must(src, ignore);
      const_cast<pattern&>(*re).lit.clear();
      for (int64_t from : {int64_t{0}, int64_t{7}, int64_t{30001}, t.Len() - 200}) {
        EXPECT_EQ(lit->first(t, from, t.Len() + 1), re->first(t, from, t.Len() + 1))
            << src << " ignore " << ignore << " from " << from;
        EXPECT_EQ(lit->last(t, 0, from), re->last(t, 0, from))
            << src << " ignore " << ignore << " before " << from;
        EXPECT_EQ(lit->all(t, from, t.Len()), re->all(t, from, t.Len()))
            << src << " ignore " << ignore << " all from " << from;
      }
    }
  }
  // A long run of one byte against a literal of that byte ending otherwise:
  // every offset is a candidate that fails only at its end.
  StringText spaces(std::string(400000, ' '));
  // Comparing afresh at each offset would cost about 340,000 starts times 60,000 bytes, some 20
  // billion steps. Both directions have to avoid that.
  auto p = must(std::string(60000, ' ') + "x");
  EXPECT_EQ(p->first(spaces, 0, spaces.Len() + 1), std::nullopt);
  EXPECT_EQ(p->last(spaces, 0, spaces.Len() + 1), std::nullopt);
}

// Matches are taken left to right without overlap on both paths: "aa" finds
// what 'a\{2}' finds.
TEST(Pattern, LiteralOccurrencesDoNotOverlap) {
  StringText t("aaaaa\nx aaa");
  for (const std::string src : {"aa", "a\\{2}"}) {
    auto p = must(src);
    // The matches are fixed at 0, 2 and 8 wherever the search starts. From 1 the answer is 2 and
    // not 1, and from 3 it is 8, because the "aa" at 3 overlaps the match 2 to 4.
    EXPECT_EQ(p->first(t, 1, t.Len() + 1), 2) << src;
    EXPECT_EQ(p->first(t, 3, t.Len() + 1), 8) << src;
    EXPECT_EQ(p->last(t, 0, 4), 2) << src;
    // The window holds only offset 3, which begins an "aa" but is not one of the matches taken
    // from the left.
    EXPECT_EQ(p->last(t, 3, 4), std::nullopt) << src;
    EXPECT_EQ(p->last(t, 0, t.Len() + 1), 8) << src;
    EXPECT_EQ(ranges(*p, "aaaaa\nx aaa"), (std::vector<Range>{{0, 2}, {2, 4}, {8, 10}})) << src;
  }
}

TEST(Pattern, FirstAndLastWindows) {
  StringText t("one foo\ntwo\nfoo three foo");
  auto p = must("fo\\+");  // not a literal: goes through the windows
  EXPECT_EQ(p->first(t, 0, t.Len() + 1), 4);
  EXPECT_EQ(p->first(t, 5, t.Len() + 1), 12);
  EXPECT_EQ(p->first(t, 5, 12), std::nullopt);  // the limit bounds the start
  EXPECT_EQ(p->last(t, 0, t.Len() + 1), 22);
  // The match at 22 starts on the limit and so falls outside, which leaves the one at 12.
  EXPECT_EQ(p->last(t, 0, 22), 12);
  EXPECT_EQ(p->last(t, 13, 22), std::nullopt);
}

TEST(Pattern, MatchAtTheFirstWindowsEndGrows) {
  std::string text = "a";
  // Each round adds 13 bytes, so the text has 3901 bytes and the greedy \_.* has to run across 300
  // line breaks.
  for (int i = 0; i < 300; ++i) text += "\nline of text";
  StringText t(text);
  // The reported start lies at the whole match's end: a first window would
  // report its own end instead of the text's.
  auto p = must("a\\_.*\\zs");
  EXPECT_EQ(p->first(t, 0, t.Len() + 1), t.Len());
}

TEST(Pattern, NearDropsCutMatches) {
  std::string line(70000, 'x');
  StringText t(line + "\nfoo\n");
  auto p = must("x\\+");
  // The window begins at 69990 - 65536 = 4454, whereas the real match starts at 0.
  std::vector<Range> got = p->near(t, 69990, 69995);
  // The window starts 65536 before 69990, inside the line: a match starting
  // at that cut is an artefact and is dropped.
  EXPECT_TRUE(got.empty());
  auto q = must("foo");
  // An empty range still finds the match that starts on it, and the cut far to the left does no
  // harm to a match that begins after it.
  EXPECT_EQ(q->near(t, 70001, 70001), (std::vector<Range>{{70001, 70004}}));
}

// Only a backslash before the delimiter is removed; other backslashes stay for the pattern, even a
// last one with nothing after it. A closing delimiter adds an empty final part, and empty input
// gives one empty part, not none.
TEST(Helpers, SplitDelim) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitDelim("a/b/", '/'), (V{"a", "b", ""}));
  EXPECT_EQ(splitDelim("a\\/b", '/'), (V{"a/b"}));
  EXPECT_EQ(splitDelim("a\\.b", '/'), (V{"a\\.b"}));
  EXPECT_EQ(splitDelim("", '/'), (V{""}));
  EXPECT_EQ(splitDelim("a\\", '/'), (V{"a\\"}));
}

TEST(Helpers, KeywordAndSteps) {
  StringText t("  foo_1 bar\n  \nx");
  // Between words the next keyword on the line is taken, so 0 gives "foo_1" and 7 gives "bar". The
  // search stays on its line: 12 is on a blank line and finds nothing, though "x" follows below.
  EXPECT_EQ(keywordAt(t, 0), "foo_1");
  EXPECT_EQ(keywordAt(t, 5), "foo_1");
  EXPECT_EQ(keywordAt(t, 7), "bar");
  EXPECT_EQ(keywordAt(t, 12), std::nullopt);
  EXPECT_EQ(step(t, 0, 3), 3);
  // Steps and line moves stop at the ends of the text and do not fail: nine lines down from offset
  // 3 lands on the last line, at 15.
  EXPECT_EQ(step(t, 2, -5), 0);
  EXPECT_EQ(step(t, t.Len() - 1, 5), t.Len());
  EXPECT_EQ(lineBy(t, 3, 1), 12);
  EXPECT_EQ(lineBy(t, 3, 9), 15);
  EXPECT_EQ(lineBy(t, 15, -1), 12);
  StringText u("ünï");
  EXPECT_EQ(keywordAt(u, 0), "ünï");
  int64_t start = -1;
  EXPECT_EQ(keywordAt(t, 5, &start), "foo_1");
  EXPECT_EQ(start, 2);
  // Word boundaries are ASCII: they stand only beside ASCII word characters.
  EXPECT_EQ(wholeWord("foo"), "\\<foo\\>");
  EXPECT_EQ(wholeWord("été"), "été");
  EXPECT_EQ(wholeWord("aé"), "\\<aé");
}

// ---- folded matching ----

// Folds é to e and ß to ss; everything else stays.
Folding asciiFold(std::string_view in) {
  Folding f;
  for (size_t i = 0; i < in.size();) {
    std::string_view rest = in.substr(i);
    // i is captured by reference and moved on only after the entries are written, as they need its
    // old value. The loop has no increment of its own and relies on this one.
    auto put = [&](std::string_view s, size_t n) {
      for (char c : s) {
        f.text += c;
        f.src.push_back({static_cast<int64_t>(i), static_cast<int64_t>(i + n)});
      }
      i += n;
    };
    if (rest.starts_with("é")) {
      put("e", 2);
    } else if (rest.starts_with("ß")) {
      put("ss", 2);
    } else {
      put(rest.substr(0, 1), 1);
    }
  }
  return f;
}

std::vector<Range> folded(const std::string& src, const std::string& text, bool ignore = false) {
  auto sp = std::make_shared<speller>(asciiFold);
  auto p = must(src, ignore, "", sp);
  if (!p) return {};
  // With a speller the pattern must have no literal, so that the searches below go through the
  // folded text.
  EXPECT_TRUE(p->lit.empty());
  return ranges(*p, text);
}

TEST(Folded, Matches) {
  struct Case {
    std::string src;
    std::string text;
    std::vector<Range> want;
    bool ignore = false;
  };
  // Ranges refer to the unfolded bytes: in "un café" the "é" takes two bytes, so the match ends at
  // 8. The pattern is folded as well, which is why café finds "cafe", but the collection [é] finds
  // nothing.
  const Case cases[] = {
      {"cafe", "un café", {{3, 8}}},
      {"café", "cafe", {{0, 4}}},
      {"strasse", "Straße", {{0, 7}}, true},
      // Only the first "s" of the "ss" that "ß" became starts a character.
      {"s", "ß", {{0, 2}}},
      {"[é]", "é", {}},
      {"x*", "xab", {{0, 1}, {2, 2}, {3, 3}}},
      {"^foo", "foo xfoo\nfoo\nafoo", {{0, 3}, {9, 12}}},
      {"\\<foo", "afoo foo", {{5, 8}}},
      {"e\\zsx", "éx ex", {{2, 3}, {5, 6}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folded(c.src, c.text, c.ignore), c.want) << c.src << " on " << c.text;
  }
}

TEST(Folded, CacheStartsOverPastItsBudget) {
  auto sp = std::make_shared<speller>(asciiFold);
  auto p = must("café", false, "", sp);
  StringText t("x café\ncafe y\n");
  std::vector<Submatch> before = p->all(t, 0, t.Len());
  // Setting the counter by hand puts the cache over its budget without having to fill it.
  sp->held = speller::kBudget + 1;
  // The first two lines are the same as in t, so their matches keep their offsets, and the added
  // line contains none. The two results can therefore be compared directly.
  StringText u("x café\ncafe y\nnew line\n");
  std::vector<Submatch> after = p->all(u, 0, u.Len());
  EXPECT_EQ(before, after);
  EXPECT_LT(sp->held, 1000);  // the new line started an empty cache
  // Without this, two empty results would also count as equal.
  EXPECT_EQ(before.size(), 2u);
}

TEST(Folded, UnsoundFoldingIsIgnored) {
  // A folding function that breaks its contract is not trusted.
  auto sp = std::make_shared<speller>([](std::string_view in) {
    if (in.find("é") == std::string_view::npos) return Folding{std::string(in), {}};
    // The text grows by two bytes, while src has a single entry that points outside the input.
    return Folding{"zz" + std::string(in), {{-5, 900}}};
  });
  auto p = must("ab", false, "", sp);
  // The offsets are those of the unfolded text, where "é" takes 0 to 2 and "ab" starts at 3.
  EXPECT_EQ(ranges(*p, "é ab"), (std::vector<Range>{{3, 5}}));
}

}  // namespace
}  // namespace sorn::vim
