#include "internal/config/tomlscan.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "internal/config/tomldecode.hpp"

namespace mivo::config {
namespace {

std::string Dotted(int parts) {
  std::string out = "a";
  for (int i = 1; i < parts; ++i) out += ".a";
  return out;
}

// The deepest key path of a parsed table: keys on the way from the root,
// arrays adding none.
int DepthOf(const toml::table& root) {
  int deepest = 0;
  std::vector<std::pair<const toml::node*, int>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (const auto* t = node->as_table()) {
      for (const auto& [k, v] : *t) pending.emplace_back(&v, depth + 1);
    } else if (const auto* a = node->as_array()) {
      for (const toml::node& v : *a) pending.emplace_back(&v, depth);
    }
  }
  return deepest;
}

// A key or header of 40,000 parts (an 80 KB file) is refused where it
// starts, before the parser builds 40,000 nested tables.
TEST(ScreenTOMLTest, RefusesVeryDeepKeysAndHeaders) {
  const std::string deep = Dotted(40000);
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {deep + " = 1\n", "line 1, column 1: key path 40000 parts deep, more than the 256 allowed"},
      {"[" + deep + "]\nx = 1\n", "line 1, column 1: key path 40000 parts deep, more than the 256 allowed"},
      {"[[" + deep + "]]\n", "line 1, column 1: key path 40000 parts deep, more than the 256 allowed"},
      {"b = 1\nx = { y = 2, " + deep + " = 1 }\n",
       "line 2, column 14: key path 40001 parts deep, more than the 256 allowed"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseTOML(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text.substr(0, 20);
    EXPECT_EQ(parsed.error().Code(), derrors::kInvalidConfig);
    EXPECT_EQ(parsed.error().Message(), c.message);
  }
}

// The depth counts the header, the keys holding inline tables and the key
// itself; arrays count nothing.
TEST(ScreenTOMLTest, DepthBoundary) {
  const struct {
    std::string text;
    std::string message;  // empty: accepted
  } cases[] = {
      {Dotted(256) + " = 1\n", ""},
      {Dotted(257) + " = 1\n", "line 1, column 1: key path 257 parts deep, more than the 256 allowed"},
      {"[" + Dotted(256) + "]\n", ""},
      {"\n[ " + Dotted(257) + " ]\n", "line 2, column 1: key path 257 parts deep, more than the 256 allowed"},
      {"[" + Dotted(200) + "]\n" + Dotted(56) + " = 1\n", ""},
      {"[" + Dotted(200) + "]\nok = 1\n  " + Dotted(57) + " = 1\n",
       "line 3, column 3: key path 257 parts deep, more than the 256 allowed"},
      {"[b]\n" + Dotted(250) + " = { c = { d.e.f = [{ g = 1 }] } }\n", ""},
      {"[b]\n" + Dotted(250) + " = { c = { d.e.f = [{ g = 1 }, { g.h = 2 }] } }\n",
       "line 2, column 533: key path 257 parts deep, more than the 256 allowed"},
      // A header's depth ends where the next header starts.
      {"[" + Dotted(256) + "]\n[b]\n" + Dotted(255) + " = 1\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derrors::Message(ScreenTOML(c.text)), c.message) << c.text.substr(0, 40);
    if (c.message.empty()) {
      EXPECT_TRUE(ParseTOML(c.text).has_value()) << c.text.substr(0, 40);
    }
  }
}

// Inline tables that span lines (a later TOML version allows them; the
// parser we build with refuses them): a key on a later line, after a
// comment or after a comma, counts towards the depth all the same.
TEST(ScreenTOMLTest, DepthCountsKeysOnLaterLinesOfInlineTables) {
  const struct {
    std::string text;
    std::string message;  // empty: passes the screen
  } cases[] = {
      {"x = {\n  " + Dotted(256) + " = 1\n}\n",
       "line 2, column 3: key path 257 parts deep, more than the 256 allowed"},
      {"x = {\n  " + Dotted(255) + " = 1,\n}\n", ""},
      {"x = { a = 1,\n  " + Dotted(256) + " = 1 }\n",
       "line 2, column 3: key path 257 parts deep, more than the 256 allowed"},
      {"x = { # a comment\n\n  # another\n" + Dotted(256) + " = 1 }\n",
       "line 4, column 1: key path 257 parts deep, more than the 256 allowed"},
      {"x = [\n  { y = {\n" + Dotted(255) + " = 1 } },\n]\n",
       "line 3, column 1: key path 257 parts deep, more than the 256 allowed"},
      {"[t]\nx = { a = [1,\n 2],\n  " + Dotted(255) + " = 1 }\n",
       "line 4, column 3: key path 257 parts deep, more than the 256 allowed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derrors::Message(ScreenTOML(c.text)), c.message) << c.text.substr(0, 40);
  }
}

// A UTF-8 byte order mark may start the text, and is then no character of
// it: positions count from after it, as the parser's do. Anywhere else
// outside strings and comments it is refused where it stands.
TEST(ScreenTOMLTest, AByteOrderMarkOnlyStartsTheText) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string text;
    std::string message;  // empty: accepted by the screen and the parser
  } cases[] = {
      {bom + "a = 1\n", ""},
      {bom + "# comment\n[t]\nkey = \"value\"\n", ""},
      {bom, ""},
      {"a = \"" + bom + "\" # " + bom + "\n", ""},
      {bom + "a = \"\xC3\xA9\" \xC3\xA9\n", "line 1, column 9: characters beyond ASCII belong in strings or comments"},
      {bom + "a = 1\n\n  " + Dotted(257) + " = 1\n",
       "line 3, column 3: key path 257 parts deep, more than the 256 allowed"},
      {bom + bom + "a = 1\n", "line 1, column 1: a byte order mark may only start the text"},
      {"# comment\n" + bom + "a = 1\n", "line 2, column 1: a byte order mark may only start the text"},
      {"ab" + bom + "c = 1\n", "line 1, column 3: a byte order mark may only start the text"},
      {"  " + bom + "a = 1\n", "line 1, column 3: a byte order mark may only start the text"},
      {"\n" + bom + "a = 1\n", "line 2, column 1: a byte order mark may only start the text"},
      {"a = " + bom + "1\n", "line 1, column 5: a byte order mark may only start the text"},
      {"[t" + bom + "]\n", "line 1, column 3: a byte order mark may only start the text"},
      {"a = [1,\n" + bom + "2]\n", "line 2, column 1: a byte order mark may only start the text"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseTOML(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().Message();
      continue;
    }
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().Code(), derrors::kInvalidConfig);
    EXPECT_EQ(parsed.error().Message(), c.message) << c.text;
  }
  // What the parser refuses after a leading mark is placed as without it.
  auto after = ParseTOML(bom + "a = 1\nb = \n");
  auto plain = ParseTOML("a = 1\nb = \n");
  ASSERT_FALSE(after.has_value());
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(after.error().Message(), plain.error().Message());
  EXPECT_EQ(ParseTOML(bom + "a = 1\n")->at("a").value<int64_t>(), 1);
}

// The text in UTF-16 or UTF-32, each character one unit of `width` bytes,
// with the byte order mark first when asked.
std::string Widen(std::u32string_view text, int width, bool big_endian, bool mark) {
  std::u32string units = mark ? U"\uFEFF" : U"";
  units += text;
  std::string out;
  for (const char32_t unit : units) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (big_endian ? width - 1 - i : i);
      out.push_back(static_cast<char>((unit >> shift) & 0xFF));
    }
  }
  return out;
}

// A file saved as UTF-16 or UTF-32 (an editor's "Unicode") is refused as
// such, with or without its byte order mark, rather than for the first byte
// the walk stumbles on; UTF-8 with or without its mark is read.
TEST(ScreenTOMLTest, ATextInUTF16OrUTF32IsNamedAsSuch) {
  const std::u32string texts[] = {U"[hints]\nmax_depth = 3\n", U"# r\u00e9glages\n[hints]\n", U"#\u4e2d\n", U"a"};
  const struct {
    int width;
    bool big_endian;
    std::string name;
  } encodings[] = {{2, false, "UTF-16LE"}, {2, true, "UTF-16BE"}, {4, false, "UTF-32LE"}, {4, true, "UTF-32BE"}};
  for (const std::u32string& text : texts) {
    for (const auto& e : encodings) {
      for (const bool mark : {true, false}) {
        const std::string wide = Widen(text, e.width, e.big_endian, mark);
        auto parsed = ParseTOML(wide);
        ASSERT_FALSE(parsed.has_value()) << e.name << (mark ? " with its mark" : "");
        EXPECT_EQ(parsed.error().Code(), derrors::kInvalidConfig);
        EXPECT_EQ(parsed.error().Message(),
                  "line 1, column 1: the file looks like " + e.name + ", but TOML is UTF-8: save it as UTF-8")
            << (mark ? "with its mark" : "without");
      }
    }
  }
  EXPECT_EQ(ParseTOML("\xEF\xBB\xBF[hints]\nmax_depth = 3\n")->at_path("hints.max_depth").value<int64_t>(), 3);
  EXPECT_TRUE(ParseTOML("# r\xC3\xA9glages\n[hints]\n").has_value());
  // A zero byte further on is no sign of another encoding: the parser
  // refuses it in its own words.
  auto later = ParseTOML(std::string("a = 1\nb = \"") + '\0' + "\"\n");
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().Message().find("looks like"), std::string::npos) << later.error().Message();
}

// On valid files the depth the screen finds is the depth of the parsed
// table: a bound one below it refuses the file, the depth itself passes.
// Brackets, braces, dots and quotes inside strings and comments count for
// nothing.
TEST(ScreenTOMLTest, DepthMatchesTheParsedTable) {
  const char* const texts[] = {
      "",
      "# only a comment [a.b.c]\n",
      "a = 1\n",
      "a.b.c = 'x'\r\nd = 2\r\n",
      "[general]\nprimary_modifier = { darwin = \"Cmd\" }\n[[hints.app_configs]]\nbundle_id = \"a.b.c\"\n"
      "hotkeys = { \"Cmd+K\" = [\"action left_click\", \"idle\"] }\n",
      "\"a.b\" . 'c.d' . e = 1\n",
      "[ x . \"y]z\" . 'w' ]  # [q.r.s.t]\nv = 1\n",
      "a = \"\"\"\n[x.y.z.w]\nk.l.m.n = 1\n\"\"\"\nb = '''\n{ p.q.r = 1 }'''\n",
      "a = \"\"\"ends in two quotes\"\"\"\"\"\nb.c = 1\n",
      "a = \"escaped \\\" [x.y.z] quote\"\nb = 'lit \\' \n",
      "a = [\n  { b.c = 1 },  # { x.y.z.w = 1 }\n  { d = [ { e.f.g = 2 } ] },\n]\n",
      "3.14159 = 'pi'\nt = 1979-05-27 07:32:00Z\nf = [1.5, -2e3, inf, nan]\n",
      "x = {}\ny = { a = {}, b = [] }\n[[z]]\n[[z]]\nw.v = { u = 1 }\n",
      "[modes.nav]\nindicator = \"NAV\"\n[modes.nav.hotkeys]\n\"Cmd+J\" = \"idle\"\n[recursive_grid]\n"
      "layers = [{ depth = 1, keys = \"ab\" }]\n",
  };
  for (const char* text : texts) {
    auto parsed = ParseTOML(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().Message();
    const int depth = DepthOf(*parsed);
    EXPECT_EQ(derrors::Message(ScreenTOML(text, depth)), "") << text;
    if (depth > 0) {
      EXPECT_NE(derrors::Message(ScreenTOML(text, depth - 1)), "") << text;
    }
  }
}

}  // namespace
}  // namespace mivo::config
