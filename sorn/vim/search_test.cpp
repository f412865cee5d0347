/*
 * Exercises the machine's search against a host double: compiling and caching patterns, seeking
 * with counts, offsets and wrapping, match highlighting, incremental results, folding, the search
 * motions and the typed search line. SearchTest reaches into the machine's private state, so a
 * test can plant a last search or a half-typed line and call one step alone. Its motion helper
 * returns a result without moving the cursor, so consecutive calls start from the same place until
 * the test sets the cursor itself. The last test feeds real keys instead and reads the outcome
 * from the host.
 */
#include <gtest/gtest.h>

#include "sorn/vim/columns.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/pattern.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {

// White-box access to the search state of a machine.
struct SearchTest {
  // A failed compile is recorded as a test failure and yields null, so callers must check before
  // use. The shared pointer comes back as the machine gave it, which lets tests tell a cache hit
  // from a new compile by identity.
  static std::shared_ptr<const pattern> compile(Machine& m, const std::string& src) {
    auto p = m.compile(src);
    EXPECT_TRUE(p.has_value()) << src << ": " << (p ? "" : p.error().Text());
    return p ? *p : nullptr;
  }
  static size_t cached(const Machine& m) { return m.searching_.cache.size(); }
  static motionResult seek(Machine& m, int64_t start, const std::string& pat, bool forward,
                           int64_t count) {
    return m.seek(start, pat, forward, count);
  }
  // With repeat true this is the search that n makes: a match the cursor already reached through
  // the offset must not be found again.
  static motionResult seekOffset(Machine& m, int64_t start, const std::string& pat,
                                 const std::string& offset, bool forward, int64_t count,
                                 bool repeat) {
    return m.seekOffset(start, pat, offset, forward, count, repeat);
  }
  static void selectMatch(Machine& m, bool backward) { EXPECT_TRUE(m.selectMatch(backward).Ok()); }
  static int64_t anchor(const Machine& m) { return m.vis_.anchor; }
  static const std::string& message(const Machine& m) { return m.loop_.msg; }
  static void clearMessage(Machine& m) { m.loop_.msg.clear(); }
  static lastSearch& search(Machine& m) { return m.searching_.last; }
  static bool& hl(Machine& m) { return m.searching_.hl; }
  static int64_t& searchFrom(Machine& m) { return m.searching_.from; }
  static size_t typed(const Machine& m) { return m.searching_.typed.size(); }
  // Plants a half-typed command line without feeding keys. The start of the search is not touched,
  // so a test sets searchFrom on its own.
  static void typing(Machine& m, const std::string& prompt, const std::string& line) {
    m.loop_.mode = Mode::kCommandLine;
    m.cmdline_.prompt = prompt;
    m.cmdline_.text = line;
  }
  static std::string& lastRep(Machine& m) { return m.sub_.last_rep; }
  // Runs a motion row of the package table.
  static motionResult motion(Machine& m, const std::string& row, const std::string& cmd,
                             int64_t count = 0) {
    const Tables& tables = PackageTables();
    auto it = tables.motions.find(row);
    EXPECT_NE(it, tables.motions.end()) << row;
    // c holds only a raw pointer to the text, so t has to stay alive until run returns.
    TextPtr t = m.text();
    motionCall c;
    c.t = t.get();
    c.c = m.cursor();
    c.count = count;
    // count stays 0 when none was given, while n is the number of steps to take and is at least 1.
    c.n = count > 0 ? count : 1;
    c.sol = LineStart(*t, c.c);
    c.cmd = cmd;
    return it->second.run(m, c);
  }
};

namespace {

using testing::Host;
using T = SearchTest;

// The host is declared before the machine because members are initialised in that order and New
// needs a finished host.
struct Fixture {
  explicit Fixture(const std::string& text, int64_t cursor = 0)
      : host(std::make_shared<Host>(text, cursor)), m(New(host)) {}
  std::shared_ptr<Host> host;
  std::unique_ptr<Machine> m;
};

bool matches(Machine& m, const std::string& pat, const std::string& text) {
  auto p = T::compile(m, pat);
  testing::StringText t(text);
  return p && p->first(t, 0, t.Len() + 1).has_value();
}

TEST(Search, SmartCase) {
  Fixture f("");
  Machine& m = *f.m;
  EXPECT_TRUE(matches(m, "foo", "FOO"));
  // An upper-case letter in the pattern makes the match case-sensitive, though ignoring case is
  // the default.
  EXPECT_FALSE(matches(m, "Foo", "foo"));
  EXPECT_TRUE(matches(m, "\\Sfoo", "xFOO"));   // an escaped letter is no upper case
  EXPECT_FALSE(matches(m, "\\\\Afoo", "\\afoo"));  // but one after "\\" is
  EXPECT_FALSE(matches(m, "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"));  // an upper-case É counts
  EXPECT_TRUE(matches(m, "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"));
  // With smart case off, the capital in "Foo" no longer matters; only "\\C" in the pattern brings
  // exact matching back. The reverse holds below, where "\\c" overrides ignoring being off.
  m.IgnoreCase(true, false);
  EXPECT_TRUE(matches(m, "Foo", "foo"));
  EXPECT_FALSE(matches(m, "Foo\\C", "foo"));
  m.IgnoreCase(false, true);
  EXPECT_FALSE(matches(m, "foo", "FOO"));
  EXPECT_TRUE(matches(m, "\\cfoo", "FOO"));
}

// The cache is emptied as a whole rather than one entry at a time: p0 to p15 fill it, and p16
// leaves itself as the sole entry.
TEST(Search, CacheHoldsSixteen) {
  Fixture f("");
  Machine& m = *f.m;
  auto first = T::compile(m, "p0");
  for (int i = 1; i < 16; ++i) T::compile(m, "p" + std::to_string(i));
  EXPECT_EQ(T::cached(m), 16u);
  EXPECT_EQ(T::compile(m, "p0"), first);  // a hit
  T::compile(m, "p16");
  EXPECT_EQ(T::cached(m), 1u);
  auto again = T::compile(m, "p0");
  ASSERT_NE(again, nullptr);
  // first still owns the old pattern, so its address cannot have been reused and different
  // pointers really mean a second compile.
  EXPECT_NE(again, first);  // compiled anew
  // A failed compile leaves nothing behind.
  size_t before = T::cached(m);
  EXPECT_EQ(T::seek(m, 0, "p\\(", true, 1).kind, Kind::kFailed);
  EXPECT_EQ(T::cached(m), before);
}

// The source "x~" is the same each time, but its meaning follows the last replacement. Without
// that in the key the second lookup would return the pattern built for "a.b". The inserted text is
// literal too: its dot does not match the "x" in "xaxb".
TEST(Search, LastReplacementIsPartOfTheKey) {
  Fixture f("");
  Machine& m = *f.m;
  T::lastRep(m) = "a.b";
  EXPECT_TRUE(matches(m, "x~", "xa.b"));
  EXPECT_FALSE(matches(m, "x~", "xaxb"));
  T::lastRep(m) = "q";
  EXPECT_TRUE(matches(m, "x~", "xq"));
}

TEST(Search, WrapsWithANotice) {
  Fixture f("foo bar\nbaz\n", 5);
  Machine& m = *f.m;
  // The only "foo" is at 0, behind the start at 5, so the search has to pass the end to reach it.
  // The backward search for "baz" from 0 likewise comes round to 8.
  motionResult r = T::seek(m, 5, "foo", true, 1);
  EXPECT_EQ(r.pos, 0);
  EXPECT_EQ(r.kind, Kind::kExclusive);
  EXPECT_EQ(T::message(m), "search hit the end, continuing at the start");
  EXPECT_TRUE(T::hl(m));

  T::clearMessage(m);
  r = T::seek(m, 0, "baz", false, 1);
  EXPECT_EQ(r.pos, 8);
  EXPECT_EQ(T::message(m), "search hit the start, continuing at the end");

  m.WrapScan(false);
  r = T::seek(m, 5, "foo", true, 1);
  EXPECT_EQ(r.kind, Kind::kFailed);
  // A failed seek reports the position it started from.
  EXPECT_EQ(r.pos, 5);
  EXPECT_EQ(T::message(m), "search hit the end without a match for foo");
  r = T::seek(m, 0, "baz", false, 1);
  EXPECT_EQ(T::message(m), "search hit the start without a match for baz");

  m.WrapScan(true);
  r = T::seek(m, 5, "nothing", true, 1);
  EXPECT_EQ(r.kind, Kind::kFailed);
  // The wrap notice of the failed search is replaced.
  EXPECT_EQ(T::message(m), "pattern not found: nothing");
  // The seeks made above do not supply a pattern: an empty one still fails.
  r = T::seek(m, 5, "", true, 1);
  EXPECT_EQ(T::message(m), "no previous search");
  r = T::seek(m, 5, "\\(", true, 1);
  EXPECT_EQ(r.kind, Kind::kFailed);
  EXPECT_EQ(T::message(m), "unmatched \\(");
}

TEST(Search, CountGoesAround) {
  Fixture f("x foo y foo z");
  Machine& m = *f.m;
  // The matches are at 2 and 8, so three steps from 0 go 2, 8 and round to 2 again. One step
  // backward from 0 wraps to 8.
  EXPECT_EQ(T::seek(m, 0, "foo", true, 3).pos, 2);
  EXPECT_EQ(T::seek(m, 0, "foo", true, 2).pos, 8);
  EXPECT_EQ(T::seek(m, 0, "foo", false, 1).pos, 8);
}

TEST(Search, Offsets) {
  Fixture f("x foo foo\nfoo\nbar\n");
  Machine& m = *f.m;
  // /foo/e lands on the last "o"; n goes to the next "foo", not the same one.
  motionResult r = T::seekOffset(m, 0, "foo", "e", true, 1, false);
  EXPECT_EQ(r.pos, 4);
  EXPECT_EQ(r.kind, Kind::kInclusive);
  f.host->SetCursor(r.pos);
  // The cursor is at 4, the end of the first match. The repeat must pass that match and end on the
  // last character of the one at 6, which is 8.
  r = T::seekOffset(m, 4, "foo", "e", true, 1, true);
  EXPECT_EQ(r.pos, 8);
  r = T::seekOffset(m, 0, "foo", "e-1", true, 1, false);
  EXPECT_EQ(r.pos, 3);
  r = T::seekOffset(m, 0, "foo", "s+1", true, 1, false);
  EXPECT_EQ(r.pos, 3);
  EXPECT_EQ(r.kind, Kind::kExclusive);
  // Backward from 8 the nearest match starts at 6, and "b" counts from the match's start as "s"
  // does.
  r = T::seekOffset(m, 8, "foo", "b", false, 1, false);
  EXPECT_EQ(r.pos, 6);

  // /foo/+1 lands on the next line's start; n with it skips the match's line.
  f.host->SetCursor(0);
  r = T::seekOffset(m, 0, "foo", "+1", true, 1, false);
  EXPECT_EQ(r.pos, 10);
  EXPECT_EQ(r.kind, Kind::kLinewise);
  f.host->SetCursor(r.pos);
  // The "foo" at 10, where the cursor already stands, is the match used here: the line after it
  // starts at 14. Skipping it would wrap to the first line and land on 10 again.
  r = T::seekOffset(m, 10, "foo", "+1", true, 1, true);
  EXPECT_EQ(r.pos, 14);
  // The match is on the first line, so there is no line above to go to and the result stays at the
  // start of the text.
  r = T::seekOffset(m, 0, "foo", "-", true, 1, false);
  EXPECT_EQ(r.pos, 0);

  r = T::seekOffset(m, 0, "foo", "x", true, 1, false);
  EXPECT_EQ(r.kind, Kind::kFailed);
  EXPECT_EQ(T::message(m), "bad search offset: x");
  // Leftovers after a valid beginning spoil the whole offset; "e1" is not applied on its own.
  r = T::seekOffset(m, 0, "foo", "e1x", true, 1, false);
  EXPECT_EQ(T::message(m), "bad search offset: e1x");
  r = T::seekOffset(m, 0, "nothing", "e", true, 1, false);
  EXPECT_EQ(r.kind, Kind::kFailed);
  EXPECT_EQ(T::message(m), "pattern not found: nothing");
}

TEST(Search, GnSelectsTheMatch) {
  for (int64_t cursor : {2, 4}) {  // inside the match, and on its last character
    Fixture f("x foo y foo", cursor);
    Machine& m = *f.m;
    T::search(m) = {"foo", true, ""};
    T::selectMatch(m, false);
    EXPECT_EQ(m.GetMode(), Mode::kVisual) << cursor;
    EXPECT_EQ(T::anchor(m), 2);
    EXPECT_EQ(f.host->Cursor(), 4);
  }
  // Between two matches the next one forward is taken, 8 to 10, with the cursor on its last
  // character rather than past it.
  Fixture f("x foo y foo", 6);
  T::search(*f.m) = {"foo", true, ""};
  T::selectMatch(*f.m, false);
  EXPECT_EQ(T::anchor(*f.m), 8);
  EXPECT_EQ(f.host->Cursor(), 10);

  Fixture g("ab foo", 0);
  Machine& m = *g.m;
  m.WrapScan(false);
  T::search(m) = {"foo", true, ""};
  T::selectMatch(m, true);
  // A failed selection must not leave the machine in visual mode.
  EXPECT_EQ(m.GetMode(), Mode::kNormal);
  EXPECT_EQ(T::message(m), "search hit the start without a match for foo");
  T::search(m) = {"", true, ""};
  T::selectMatch(m, false);
  EXPECT_EQ(T::message(m), "no previous search");
}

TEST(Search, MatchesForTheHost) {
  Fixture f("foo\nbar foo\n");
  Machine& m = *f.m;
  testing::StringText t("foo\nbar foo\n");
  EXPECT_TRUE(m.Matches(t, 0, t.Len()).empty());  // nothing searched yet
  T::search(m) = {"foo", true, ""};
  T::hl(m) = true;
  // Ranges are half-open: the second "foo" covers 8, 9 and 10 and is reported as 8 to 11.
  EXPECT_EQ(m.Matches(t, 0, t.Len()), (std::vector<Range>{{0, 3}, {8, 11}}));
  // A match that begins before the range and reaches into it.
  EXPECT_EQ(m.Matches(t, 9, 9), (std::vector<Range>{{8, 11}}));
  // A match of "^" is empty and has nothing to highlight, so it is left out.
  T::search(m) = {"^", true, ""};
  EXPECT_TRUE(m.Matches(t, 0, t.Len()).empty());
  T::hl(m) = false;
  T::search(m) = {"foo", true, ""};
  EXPECT_TRUE(m.Matches(t, 0, t.Len()).empty());
  // A search being typed is highlighted even with hl off, and it takes the place of the last
  // search. While it does not compile, as with "\\(", nothing is shown.
  T::typing(m, "/", "ba");
  EXPECT_EQ(m.Matches(t, 0, t.Len()), (std::vector<Range>{{4, 6}}));
  T::typing(m, "/", "\\(");
  EXPECT_TRUE(m.Matches(t, 0, t.Len()).empty());
}

TEST(Search, IncrementalReusesShorterHits) {
  Fixture f("fa fx fob foo fo", 0);
  Machine& m = *f.m;
  T::searchFrom(m) = 0;
  T::typing(m, "/", "f");
  IncrementalHit h = m.Incremental();
  EXPECT_TRUE(h.ok);
  // The "f" at 0 is where the search started and is passed over, so the first hit is the one at 3.
  EXPECT_EQ(h.start, 3);
  T::typing(m, "/", "fo");
  h = m.Incremental();
  EXPECT_EQ(h.start, 6);
  EXPECT_EQ(h.end, 8);
  T::typing(m, "/", "foo");
  h = m.Incremental();
  EXPECT_EQ(h.start, 10);  // searched on from the hit of "fo"
  EXPECT_EQ(T::typed(m), 3u);

  T::typing(m, "/", "fo");  // backspace: the stored hit, without a search
  h = m.Incremental();
  EXPECT_EQ(h.start, 6);
  EXPECT_EQ(T::typed(m), 2u);

  T::typing(m, "/", "fo\\|x");  // no literal: searched from scratch
  h = m.Incremental();
  EXPECT_EQ(h.start, 4);
  // The alternative "x" at 4 comes before the stored hit of "fo" at 6, so going on from that hit
  // would miss it. The older results are dropped, leaving one.
  EXPECT_EQ(T::typed(m), 1u);

  T::typing(m, "/", "fo/e");  // the offset is not part of the pattern
  h = m.Incremental();
  EXPECT_EQ(h.start, 6);

  T::typing(m, "/", "zzz");
  h = m.Incremental();
  EXPECT_FALSE(h.ok);
  // Adding to a pattern that found nothing finds nothing either.
  T::typing(m, "/", "zzzz");
  EXPECT_FALSE(m.Incremental().ok);
  T::typing(m, ":", "foo");
  EXPECT_FALSE(m.Incremental().ok);

  // A different start empties the stack.
  T::searchFrom(m) = 7;
  // Backward from 7 the nearest "fo" is at 6, and the results gathered from the old start no
  // longer count.
  T::typing(m, "?", "fo");
  h = m.Incremental();
  EXPECT_EQ(h.start, 6);
  EXPECT_EQ(T::typed(m), 1u);
}

TEST(Search, IncrementalWraps) {
  Fixture f("foo bar", 0);
  Machine& m = *f.m;
  T::searchFrom(m) = 4;
  T::typing(m, "/", "f");
  EXPECT_EQ(m.Incremental().start, 0);
  // The hit of "f" lies before the start because the search wrapped. The longer pattern has to
  // accept a match at that same hit, not only after it.
  T::typing(m, "/", "fo");
  IncrementalHit h = m.Incremental();
  EXPECT_TRUE(h.ok);
  EXPECT_EQ(h.start, 0);
  EXPECT_EQ(h.end, 2);
}

// Turns "é" into "e" and copies every other byte unchanged, giving one source range per folded
// byte. In "un café" the last folded byte is 6 and its range is 6 to 8, both bytes of the letter.
Folding upperFold(std::string_view in) {
  Folding f;
  for (size_t i = 0; i < in.size(); ++i) {
    f.text += (in.substr(i).starts_with("é")) ? 'e' : in[i];
    f.src.push_back({static_cast<int64_t>(i), static_cast<int64_t>(i + 1)});
    if (in.substr(i).starts_with("é")) {
      f.src.back().end = static_cast<int64_t>(i + 2);
      ++i;
    }
  }
  return f;
}

TEST(Search, FoldSwitchesTheFastPathOff) {
  Fixture f("un café", 0);
  Machine& m = *f.m;
  auto before = T::compile(m, "cafe");
  EXPECT_FALSE(before->lit.empty());
  m.Fold(upperFold);
  // Patterns compiled earlier know nothing of the folding, so keeping them cached would let "cafe"
  // go on missing "café".
  EXPECT_EQ(T::cached(m), 0u);
  auto p = T::compile(m, "cafe");
  EXPECT_TRUE(p->lit.empty());
  motionResult r = T::seek(m, 0, "cafe", true, 1);
  EXPECT_EQ(r.pos, 3);
  EXPECT_FALSE(before->sp);  // compiled before the call: keeps no speller
  m.Fold(nullptr);
  EXPECT_FALSE(T::compile(m, "cafe")->lit.empty());
  // Without the folding the text holds no plain "cafe", so the match found above is gone again.
  EXPECT_EQ(T::seek(m, 0, "cafe", true, 1).kind, Kind::kFailed);
}

TEST(SearchMotions, Rows) {
  Fixture f("int foo;\nfoo = 1;\nfoobar foo\n", 4);
  Machine& m = *f.m;
  motionResult r = T::motion(m, "*", "*");
  EXPECT_EQ(r.pos, 9);
  EXPECT_EQ(T::search(m).pattern, "\\<foo\\>");
  r = T::motion(m, "*", "*", 2);
  EXPECT_EQ(r.pos, 25);  // skips "foobar"
  // "g*" also matches inside words: from 4 it steps to 9 and then to the start of "foobar" at 18,
  // which the whole-word "*" passes over.
  r = T::motion(m, "g*", "g*", 2);
  EXPECT_EQ(r.pos, 18);
  r = T::motion(m, "#", "#");
  EXPECT_EQ(r.pos, 25);  // wraps back to the end
  f.host->SetCursor(9);
  r = T::motion(m, "n", "n");
  EXPECT_EQ(r.pos, 4);  // the last search went back: n goes back
  T::search(m).forward = true;
  r = T::motion(m, "n", "n");
  // "#" left the whole-word pattern behind, so going forward from 9 skips "foobar" and reaches 25.
  EXPECT_EQ(r.pos, 25);
  r = T::motion(m, "N", "N");
  EXPECT_EQ(r.pos, 4);

  f.host->SetCursor(26);
  // From inside the last "foo" this goes to the first whole word "foo" of the text.
  r = T::motion(m, "gD", "gD");
  EXPECT_EQ(r.pos, 4);
  EXPECT_EQ(r.kind, Kind::kExclusive);

  f.host->SetCursor(7);  // only ";" follows
  r = T::motion(m, "*", "*");
  EXPECT_EQ(r.kind, Kind::kFailed);
  EXPECT_EQ(T::message(m), "no word under the cursor");
}

TEST(SearchMotions, TypedSearch) {
  Fixture f("x foo\nbar foo\n", 0);
  Machine& m = *f.m;
  T::searchFrom(m) = 0;
  motionResult r = T::motion(m, "/{pattern}<CR>", "/foo/e");
  EXPECT_EQ(r.pos, 4);
  EXPECT_EQ(r.kind, Kind::kInclusive);
  EXPECT_EQ(T::search(m).pattern, "foo");
  EXPECT_EQ(T::search(m).offset, "e");
  // An empty pattern keeps the last one; the offset is replaced.
  T::searchFrom(m) = 4;
  // The search starts at searchFrom and not at the cursor, which is still 0: from 0 the result
  // would be 2.
  r = T::motion(m, "/{pattern}<CR>", "/");
  EXPECT_EQ(r.pos, 10);
  EXPECT_EQ(T::search(m).offset, "");
  T::searchFrom(m) = 10;
  r = T::motion(m, "?{pattern}<CR>", "?x");
  EXPECT_EQ(r.pos, 0);
  EXPECT_FALSE(T::search(m).forward);
  r = T::motion(m, "?{pattern}<CR>", "?a\\/b?");
  // The closing "?" is cut off but the escaped slash is kept as typed. The pattern is recorded
  // although the text has no match for it.
  EXPECT_EQ(T::search(m).pattern, "a\\/b");
}

TEST(SearchMotions, DeclarationInTheFunction) {
  Fixture f("x = 1\n\nint f()\n{\n  int x;\n  x = 2;\n}\n", 0);
  Machine& m = *f.m;
  int64_t use = static_cast<int64_t>(std::string("x = 1\n\nint f()\n{\n  int x;\n  ").size());
  f.host->SetCursor(use);
  // The cursor is on the "x" at 28. The global "x" at 0 lies before the function and must not win
  // here, while gD below does go to it.
  motionResult r = T::motion(m, "gd", "gd");
  // From the empty line above the "{" line: the x declared in the function.
  EXPECT_EQ(r.pos, 23);
  r = T::motion(m, "gD", "gD");
  EXPECT_EQ(r.pos, 0);
}

}  // namespace
}  // namespace sorn::vim

namespace sorn::vim {
namespace {

// Stops at the first key that fails and returns its error; an empty error means that all keys were
// accepted.
Error Type(Machine& m, const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    if (Error err = m.Feed(k)) return err;
  }
  return {};
}

TEST(SearchLine, TypesEditsAndRuns) {
  auto host = std::make_shared<testing::Host>("ab foo\nfoo x\nfoo\n", 0);
  auto m = New(host);
  ASSERT_TRUE(Type(*m, {"/", "f", "x", "<BS>", "o"}).Ok());
  EXPECT_EQ(m->GetMode(), Mode::kCommandLine);
  EXPECT_EQ(m->Line(), "/fo");
  ASSERT_TRUE(Type(*m, {"<CR>"}).Ok());
  EXPECT_EQ(m->GetMode(), Mode::kNormal);
  EXPECT_EQ(host->Cursor(), 3);
  // History keeps the text without its prompt, and the "x" removed by <BS> is not in it.
  EXPECT_EQ(m->History("/"), (std::vector<std::string>{"fo"}));
  // An empty line repeats the last search; "?" runs it backward.
  ASSERT_TRUE(Type(*m, {"/", "<CR>"}).Ok());
  EXPECT_EQ(host->Cursor(), 7);
  ASSERT_TRUE(Type(*m, {"?", "<CR>"}).Ok());
  EXPECT_EQ(host->Cursor(), 3);
  // <Esc>, and <BS> on an empty line, leave without searching.
  ASSERT_TRUE(Type(*m, {"/", "x", "<Esc>"}).Ok());
  EXPECT_EQ(m->GetMode(), Mode::kNormal);
  ASSERT_TRUE(Type(*m, {"/", "<BS>"}).Ok());
  EXPECT_EQ(m->GetMode(), Mode::kNormal);
  EXPECT_EQ(host->Cursor(), 3);
  // A count before the search steps that many matches.
  ASSERT_TRUE(Type(*m, {"2", "/", "f", "o", "o", "<CR>"}).Ok());
  EXPECT_EQ(host->Cursor(), 13);
}

}  // namespace
}  // namespace sorn::vim
