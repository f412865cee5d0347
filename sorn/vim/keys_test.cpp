/*
 * Checks key notation with tables of written text: how it splits into keys, how its normal form
 * reads, and which keys count as characters. The functions are called directly, with no session or
 * machine.
 */
#include "sorn/vim/keys.hpp"

#include <gtest/gtest.h>

namespace sorn::vim {
namespace {

// Covers the fallbacks as well as the known names: an unknown or unclosed "<" yields single
// characters, and a byte that is not valid UTF-8 becomes one key.
TEST(Keys, SplitsWrittenKeys) {
  struct Case {
    std::string text;
    std::vector<Key> want;
  } cases[] = {
      {"d3w", {"d", "3", "w"}},
      {"<C-W>j", {"<C-w>", "j"}},
      {"<c-w>", {"<C-w>"}},
      {"<c-space>", {"<C-@>"}},
      {"<ESC>", {"<Esc>"}},
      {"<Enter><cr>", {"<CR>", "<CR>"}},
      {"<lt>", {"<"}},
      {"<foo>", {"<", "f", "o", "o", ">"}},
      {"<Plug>(jump)x", {"<Plug>(jump)", "x"}},
      {"<Plug>()", {"<", "P", "l", "u", "g", ">", "(", ")"}},
      {"<Plug>(jump", {"<", "P", "l", "u", "g", ">", "(", "j", "u", "m", "p"}},
      {"<S-x>", {"<", "S", "-", "x", ">"}},
      {"<M-x>", {"<", "M", "-", "x", ">"}},
      {"<F1>", {"<", "F", "1", ">"}},
      {"<S-Left><c-END><s-tab>", {"<S-Left>", "<C-End>", "<S-Tab>"}},
      {"<space><Tab>", {" ", "\t"}},
      {"<C-\\>", {"<C-\\>"}},
      {"<<lt>>", {"<", "<", ">"}},
      {"\xC3\xA9x", {"\xC3\xA9", "x"}},
      {"\xFFx", {"\xFF", "x"}},  // an invalid byte is a key of its own
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Keys(c.text), c.want) << c.text;
}

// Normalising the wanted text again must change nothing. This holds for "<lt>" too, whose normal
// form "<" reads back as the same key.
TEST(Keys, NotationRoundTrips) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"<c-w><space>", "<C-w><Space>"},
      {"\t", "<Tab>"},
      {"<lt>", "<"},
      {"<C-W>j", "<C-w>j"},
      {"<Plug>(jump)x", "<Plug>(jump)x"},
      {"a b", "a<Space>b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Notation(c.text), c.want) << c.text;
    // The normal form is a fixed point.
    EXPECT_EQ(Notation(c.want), c.want) << c.want;
  }
}

// The lone "<" and the two-byte character sit on either side of the rule, which goes by the first
// byte once a key is longer than one.
TEST(Keys, CharacterKeys) {
  EXPECT_TRUE(isCharKey("x"));
  EXPECT_TRUE(isCharKey("<"));
  EXPECT_TRUE(isCharKey("\xC3\xA9"));
  EXPECT_FALSE(isCharKey("<Esc>"));
  EXPECT_FALSE(isCharKey(""));
}

}  // namespace
}  // namespace sorn::vim
