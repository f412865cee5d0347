#include "sorn/vim/digraphs.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/edits.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"
#include "sorn/vim/test_session.hpp"

namespace sorn::vim {
namespace {

// Names this engine gives that the built-in list of Vim 9.0 lacks or names
// differently.
const std::map<std::string, char32_t> kOwn = {
    {"4'", 0x2057}, {"<[", 0x27E8}, {"]>", 0x27E9}, {"</", 0x3008}, {"/>", 0x3009}, {".=", 0x2250}};

TEST(Digraphs, TableShape) {
  PackageTables();
  const auto& list = DigraphList();
  std::set<std::string> names;
  std::map<char32_t, int> per_char;
  for (const auto& [name, ch] : list) {
    EXPECT_EQ(name.size(), 2u);
    EXPECT_TRUE(names.insert(name).second) << name;
    ++per_char[ch];
  }
  EXPECT_EQ(list.size(), 1366u);
  EXPECT_EQ(per_char.size(), 1307u);
  int twice = 0;
  for (const auto& [ch, n] : per_char) {
    EXPECT_LE(n, 2);
    twice += n == 2;
  }
  EXPECT_EQ(twice, 59);
  EXPECT_FALSE(per_char.count(0));
}

TEST(Digraphs, LookupAndReverse) {
  PackageTables();
  const std::map<std::string, char32_t> named = {
      {"e:", 0xEB}, {"a*", 0x3B1}, {"P=", 0x41F}, {"A+", 0x5D0}, {"ka", 0x304B}, {"Ka", 0x30AB},
      {"b4", 0x3105}, {"2S", 0xB2}, {"2s", 0x2082}, {"12", 0xBD}, {"1R", 0x2160}, {"hh", 0x2500},
      {"Eh", 0x2302}, {"SP", 0x20}, {"DT", 0x7F}, {"PA", 0x80}, {"NU", 0x0A}, {"a`", 0xE0},
      {"e^", 0xEA}, {"n~", 0xF1}, {"y\"", 0xFF}, {"A@", 0xC5}, {"/\\", 0xD7}, {"=e", 0x20AC},
      {"Eu", 0x20AC}, {"=P", 0x20BD}, {"s*", 0x3C3}, {"*s", 0x3C2}, {"I!", 0xCC}, {"!I", 0xA1}};
  for (const auto& [name, ch] : named) EXPECT_EQ(digraphChar(name), ch) << name;
  EXPECT_EQ(digraphOf(0x0A), "LF");
  EXPECT_EQ(digraphOf(0xE0), "a!");
  EXPECT_EQ(digraphOf(0x20AC), "=e");
  EXPECT_EQ(digraphOf(0x1F600), std::nullopt);
}

// Vim prints its own list; every name must agree but for this engine's stated
// additions and the characters it leaves out.
TEST(Digraphs, AgreesWithTheListVimPrints) {
  std::string out = ::testing::TempDir() + "/digraphs.txt";
  std::string cmd = "vim -Nu NONE -i NONE -n -es -c 'set enc=utf-8' -c 'call writefile(map(digraph_getlist(1), "
                    "{_, v -> v[0] . \" \" . char2nr(v[1])}), \"" + out + "\")' -c q </dev/null >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no vim to compare with";
  std::FILE* f = std::fopen(out.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::map<std::string, char32_t> vim;
  char name[8];
  unsigned long code = 0;
  while (std::fscanf(f, "%2s %lu", name, &code) == 2) vim[name] = static_cast<char32_t>(code);
  std::fclose(f);
  ASSERT_GT(vim.size(), 1300u);

  std::map<std::string, char32_t> ours(DigraphList().begin(), DigraphList().end());
  std::set<char32_t> chars;
  for (const auto& [n, ch] : ours) chars.insert(ch);
  for (const auto& [n, ch] : ours) {
    if (kOwn.count(n)) {
      EXPECT_EQ(ch, kOwn.at(n)) << n;
      continue;
    }
    ASSERT_TRUE(vim.count(n)) << n;
    EXPECT_EQ(vim.at(n), ch) << n;
  }
  for (const auto& [n, ch] : vim) {
    if (!ours.count(n)) {
      EXPECT_FALSE(chars.count(ch)) << "vim names " << n << " for a character we have";
    }
  }
}

struct NumberCase {
  const char* line;
  int64_t offset;
  int64_t amount;
  bool found;
  const char* want;
};

TEST(Increment, NumbersInTheirBases) {
  const NumberCase cases[] = {
      {"x 007 y", 0, 1, true, "008"},
      {"-1", 0, 1, true, "0"},
      {"0x0f", 0, 1, true, "0x10"},
      {"0xFF", 0, 1, true, "0x100"},
      {"0xfF", 0, 1, true, "0x100"},
      {"0XaB", 0, 1, true, "0Xac"},
      {"0b11", 0, 1, true, "0b100"},
      {"0x0", 0, -1, true, "0xffffffffffffffff"},
      {"0b0", 0, -1, true, "0b1111111111111111111111111111111111111111111111111111111111111111"},
      {"-008", 0, 10, true, "002"},
      {"009", 0, -10, true, "-001"},
      {"0x", 0, 1, true, "1"},
      {"a 1 b", 4, 1, false, ""},
      {"1 2", 1, 1, true, "3"},
      {"x-5", 0, 7, true, "2"},
      {"9223372036854775807", 0, -1, true, "9223372036854775806"},
  };
  for (const NumberCase& c : cases) {
    Result<NumberEdit> e = numberEdit(c.line, c.offset, c.amount);
    ASSERT_TRUE(e.has_value()) << c.line << ": " << e.error().Text();
    EXPECT_EQ(e->found, c.found) << c.line;
    if (c.found) {
      EXPECT_EQ(e->text, c.want) << c.line;
    }
  }
  EXPECT_EQ(numberEdit("99999999999999999999", 0, 1).error().Text(),
            "increment 99999999999999999999: value out of range");
  EXPECT_EQ(numberEdit("9223372036854775807", 0, 1).error().Text(),
            "increment 9223372036854775807: value out of range");
  EXPECT_FALSE(numberEdit("0x1ffffffffffffffff", 0, 1).has_value());
}

// Every case below was checked against Vim 9.0.
TEST(CaseHelpers, OneCharacterAtATime) {
  struct Case {
    const char* in;
    const char* upper;
    const char* lower;
    const char* swapped;
  };
  for (const Case& c : std::vector<Case>{
           {"aBc \u00e9\u00c9 1", "ABC \u00c9\u00c9 1", "abc \u00e9\u00e9 1", "AbC \u00c9\u00e9 1"},
           {"\xff" "a", "\xff" "A", "\xff" "a", "\xff" "A"},  // invalid bytes stay
           // ß has no upper case of one character: only upperCase spells it SS.
           {"stra\u00dfe", "STRASSE", "stra\u00dfe", "STRA\u00dfE"},
           {"\u1e9e", "\u1e9e", "\u00df", "\u00df"},  // capital sharp s
           // İ lowers to a plain i, ı raises to I.
           {"\u0130\u0131", "\u0130I", "i\u0131", "iI"},
           // Ligatures have no upper case of one character and stay.
           {"\ufb03x", "\ufb03X", "\ufb03x", "\ufb03X"},
           // Σ is σ wherever it stands; ς raises to Σ.
           {"\u039f\u03a3 \u03bf\u03c2", "\u039f\u03a3 \u039f\u03a3", "\u03bf\u03c3 \u03bf\u03c2",
            "\u03bf\u03c3 \u039f\u03a3"},
           // A title-case letter has an upper case, so it counts as lower case.
           {"\u01c5", "\u01c4", "\u01c5", "\u01c4"},
           // A combining mark keeps its case after a character, not alone.
           {"\u03b1\u0345 \u0345", "\u0391\u0345 \u0345", "\u03b1\u0345 \u0345", "\u0391\u0345 \u0345"},
           {"\u0345\u03b1", "\u0399\u0391", "\u0345\u03b1", "\u0399\u0391"},
       }) {
    EXPECT_EQ(upperCase(c.in), c.upper) << c.in;
    EXPECT_EQ(lowerCase(c.in), c.lower) << c.in;
    EXPECT_EQ(swapCase(c.in), c.swapped) << c.in;
  }
  // A piece that continues a line leaves a mark at its start to the
  // character before it.
  EXPECT_EQ(upperCase("\u0345a", true), "\u0345A");
  EXPECT_EQ(rot13("Hello, World"), "Uryyb, Jbeyq");
}

// Vim's gU, gu and g~ over every character of the planes that hold letters,
// one to a line, against the engine's text functions.
TEST(CaseOperators, AgreeWithVimOnEveryCharacter) {
  std::string dir = ::testing::TempDir() + "/case-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::vector<std::string> lines;
  {
    std::ofstream in(dir + "/in.txt", std::ios::binary);
    for (char32_t r = 0x20; r < 0x20000; ++r) {
      // Vim's readfile() takes U+FEFF for a byte order mark and drops it.
      if (r == 0x7F || r == 0xFEFF || (r >= 0xD800 && r <= 0xDFFF)) continue;
      lines.push_back(unicode::EncodeRune(r));
      in << lines.back() << '\n';
    }
  }
  std::string script = dir + "/run.vim";
  {
    std::ofstream f(script);
    f << "set encoding=utf-8\n"
         "for op in ['gU', 'gu', 'g~']\n"
         "  silent %d _\n"
         "  call setline(1, readfile('" << dir << "/in.txt'))\n"
         "  exe 'normal! gg' . op . 'G'\n"
         "  call writefile(getline(1, '$'), '" << dir << "/' . (op == 'g~' ? 'swap' : op) . '.txt')\n"
         "endfor\n"
         "qa!\n";
  }
  std::string cmd = "vim -Nu NONE -i NONE -n -es -S '" + script + "' </dev/null >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "no vim to compare with";
  }
  auto read = [&](const std::string& name) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  };
  struct Op {
    const char* file;
    std::string (*fn)(std::string_view, bool);
  };
  for (const Op& op : {Op{"gU.txt", upperCase}, Op{"gu.txt", lowerCase}, Op{"swap.txt", swapCase}}) {
    std::vector<std::string> vim = read(op.file);
    ASSERT_EQ(vim.size(), lines.size()) << op.file;
    int wrong = 0;
    for (std::size_t i = 0; i < lines.size() && wrong < 10; ++i) {
      std::string ours = op.fn(lines[i], false);
      if (ours != vim[i]) {
        ++wrong;
        ADD_FAILURE() << op.file << " U+" << std::hex << static_cast<uint32_t>(unicode::DecodeRune(lines[i]).rune) << ": vim \""
                      << vim[i] << "\", engine \"" << ours << "\"";
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sorn::vim
