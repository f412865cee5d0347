// The binding list, continuation hints, Back and Cancel.
#include "sorn/vim/bindings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sorn/vim/test_session.hpp"

namespace sorn::vim {
namespace {

// Returns a pointer into the caller's vector, valid until that vector changes. Since the elements
// are contiguous, comparing two of these pointers compares their places in the list.
const Hint* Find(const std::vector<Hint>& hints, const std::string& key) {
  auto it = std::find_if(hints.begin(), hints.end(), [&](const Hint& h) { return h.Key == key; });
  return it == hints.end() ? nullptr : &*it;
}

TEST(Bindings, SortedUniqueAndComplete) {
  std::vector<Binding> list = Bindings();
  ASSERT_FALSE(list.empty());
  // Kinds sort by their bytes, which puts "command line" first and "visual" last.
  EXPECT_EQ(list.front().Kind, "command line");
  EXPECT_EQ(list.back().Kind, "visual");
  std::set<std::pair<std::string, std::string>> seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // insert reports whether the pair was new, so a repeated kind and keys fails here.
    EXPECT_TRUE(seen.insert({list[i].Kind, list[i].Keys}).second) << list[i].Kind << " " << list[i].Keys;
    EXPECT_FALSE(list[i].Help.empty()) << list[i].Keys;
    if (i > 0) {
      EXPECT_LE(list[i - 1].Kind, list[i].Kind);
    }
  }
  auto has = [&](const std::string& kind, const std::string& keys) {
    return std::any_of(list.begin(), list.end(), [&](const Binding& b) { return b.Kind == kind && b.Keys == keys; });
  };
  // The rows below cover the different ways the list is made: an operator with its suffix added,
  // one text object giving both "iw" and "aw", plain table rows, and the rows written out by hand.
  EXPECT_TRUE(has("operator", "d{motion}"));
  EXPECT_TRUE(has("object", "iw"));
  EXPECT_TRUE(has("object", "aw"));
  EXPECT_TRUE(has("normal", "<C-d>"));
  EXPECT_TRUE(has("normal", "zs"));
  EXPECT_TRUE(has("motion", "gj"));
  EXPECT_TRUE(has("motion", "f{char}"));
  EXPECT_TRUE(has("normal", "m{a-zA-Z}"));
  EXPECT_TRUE(has("visual", "@{reg}"));
  // Keys compare without case first: "g" rows sit beside "G" rows.
  auto G = std::find_if(list.begin(), list.end(), [](const Binding& b) { return b.Keys == "G"; });
  auto gg = std::find_if(list.begin(), list.end(), [](const Binding& b) { return b.Keys == "gg"; });
  ASSERT_NE(G, list.end());
  ASSERT_NE(gg, list.end());
  // Folded, "g" is a beginning of "gg", so "G" comes first. In plain byte order within the kind
  // this would hold too, but other g rows would not sit near it.
  EXPECT_LT(G, gg);
}

TEST(Bindings, HelpTexts) {
  struct Case {
    const char* kind;
    const char* keys;
    const char* help;
  };
  const Case cases[] = {
      {"visual", "r{char}", "replaces every selected character with char"},
      {"motion", "]C", "goes to the next multicursor, n times"},
      {"motion", "[C", "goes to the previous multicursor, n times"},
  };
  std::vector<Binding> list = Bindings();
  for (const Case& c : cases) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Binding& b) { return b.Kind == c.kind && b.Keys == c.keys; });
    ASSERT_NE(it, list.end()) << c.kind << " " << c.keys;
    EXPECT_EQ(it->Help, c.help) << c.kind << " " << c.keys;
  }
}

// After r the one visual binding that fits has all its keys typed, so the only hint is its
// placeholder.
TEST(Hints, VisualReplaceWaitsForItsCharacter) {
  Session s({"abc"});
  ASSERT_FALSE(s.type("vr"));
  std::vector<Hint> h = s.m->Hints({});
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].Key, "{char}");
  EXPECT_EQ(h[0].Keys, "r{char}");
  EXPECT_EQ(h[0].Help, "replaces every selected character with char");
  // The row does the replacing.
  ASSERT_FALSE(s.type("x"));
  EXPECT_EQ(s.lines(), Lines{"xbc"});
  EXPECT_EQ(s.m->GetMode(), Mode::kNormal);
  ASSERT_FALSE(s.type("vlr<Esc>"));  // a named key replaces nothing
  // The line is unchanged although two characters were selected: <Esc> as the answer to r is not a
  // character to put in.
  EXPECT_EQ(s.lines(), Lines{"xbc"});
}

TEST(Hints, FollowTheTypedKeys) {
  Session s({"one two"});
  // With no held key, pending key or operator, Hints returns early instead of listing every
  // binding.
  EXPECT_TRUE(s.m->Hints({}).empty());  // nothing typed

  ASSERT_FALSE(s.type("d"));
  std::vector<Hint> h = s.m->Hints({});
  ASSERT_NE(Find(h, "d"), nullptr);
  EXPECT_EQ(Find(h, "d")->Help, "acts on the line");
  ASSERT_NE(Find(h, "w"), nullptr);
  ASSERT_NE(Find(h, "i"), nullptr);
  // i completes nothing by itself here. Each text object "iw", "ip" and so on adds one to its
  // More.
  EXPECT_GT(Find(h, "i")->More, 5);
  EXPECT_EQ(Find(h, "{char}"), nullptr);  // placeholders give way to real keys
  // Folded, a comes before both forms of b; B and b then tie and their bytes decide.
  EXPECT_LT(Find(h, "a"), Find(h, "B"));  // sorted without case first
  EXPECT_LT(Find(h, "B"), Find(h, "b"));
  s.m->Cancel();

  ASSERT_FALSE(s.type("f"));
  h = s.m->Hints({});
  // "f{char}" is the only candidate starting with f, so no real key pushes the placeholder out.
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].Key, "{char}");
  EXPECT_EQ(h[0].Keys, "f{char}");
  EXPECT_FALSE(h[0].Help.empty());
  s.m->Cancel();

  ASSERT_FALSE(s.type("g"));
  // The extra binding is given for this call alone and appears beside the built-in g keys.
  h = s.m->Hints({{"normal", "gZ", "a host key"}});
  ASSERT_NE(Find(h, "g"), nullptr);
  EXPECT_EQ(Find(h, "g")->Keys, "gg");
  EXPECT_FALSE(Find(h, "g")->Help.empty());
  ASSERT_NE(Find(h, "Z"), nullptr);
  EXPECT_EQ(Find(h, "Z")->Help, "a host key");
  for (const Hint& x : h) EXPECT_NE(x.Key.front(), '{') << x.Key;
}

// A mapping hint carries its target in To and no Help. The mapped gj is added before the built-in
// one with the same keys, which is then dropped, help text included.
TEST(Hints, MappingsShowTheirTargets) {
  Session s({"one"});
  s.m->Map(Mode::kNormal, "gx", "dd");
  s.m->Map(Mode::kNormal, "gj", "k");
  ASSERT_FALSE(s.type("g"));
  std::vector<Hint> h = s.m->Hints({});
  ASSERT_NE(Find(h, "x"), nullptr);
  EXPECT_EQ(Find(h, "x")->To, "dd");
  EXPECT_EQ(Find(h, "x")->Help, "");
  ASSERT_NE(Find(h, "j"), nullptr);
  EXPECT_EQ(Find(h, "j")->To, "k");  // hides the built-in gj
  EXPECT_EQ(Find(h, "j")->Help, "");
}

TEST(Hints, BackAndCancel) {
  Session s({"one two three"});
  // Back removes the operator together with its count. Had the 2 survived, w would have gone on to
  // column 9 instead of 5.
  ASSERT_FALSE(s.type("2d"));
  s.m->Back();
  EXPECT_FALSE(s.m->Pending());
  ASSERT_FALSE(s.type("w"));
  EXPECT_EQ(s.lines(), Lines{"one two three"});
  EXPECT_EQ(s.at(), At(1, 5));  // a plain w: the count went with the operator

  ASSERT_FALSE(s.type("3"));
  // No held key, pending key or operator is left to take back, so this goes through Cancel. A
  // surviving 3 would have deleted all of "two".
  s.m->Back();  // a count alone: Cancel
  ASSERT_FALSE(s.type("x"));
  EXPECT_EQ(s.lines(), Lines{"one wo three"});

  // A register and an operator are both waiting here; Cancel has to drop the two at once.
  ASSERT_FALSE(s.type("\"ay"));
  s.m->Cancel();
  EXPECT_FALSE(s.m->Pending());
  EXPECT_EQ(s.m->Shown(), "");
  ASSERT_FALSE(s.type("g"));
  s.m->Back();
  ASSERT_FALSE(s.type("g"));
  // Had the first g stayed pending, the second would have completed gg and left nothing to hint
  // at; the cursor check below confirms that no motion ran.
  EXPECT_FALSE(s.m->Hints({}).empty());  // a fresh g prefix, not gg
  EXPECT_EQ(s.at(), At(1, 5));
}

}  // namespace
}  // namespace sorn::vim
