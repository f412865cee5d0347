#include "internal/config/vimmapping.hpp"

#include <array>
#include <string>
#include <vector>

#include "internal/config/validate_internal.hpp"
#include "sorn/vim/keys.hpp"

namespace mivo::config {

namespace {

constexpr std::array<std::string_view, 19> kPlugNames{
    "jump",           "read-screen",      "left-click",       "right-click",       "middle-click",
    "move-mouse",     "scroll-line-down", "scroll-line-up",   "scroll-half-down",  "scroll-half-up",
    "scroll-page-down", "scroll-page-up", "scroll-left",      "scroll-right",      "scroll-half-left",
    "scroll-half-right", "center-line",   "next-icon",        "prev-icon"};

// The keys the event tap's key names turn into, besides single characters
// and <C-a> to <C-z>.
constexpr std::array<std::string_view, 14> kTypableNamed{
    "<S-Tab>", "<Esc>",  "<CR>",   "<BS>",     " ",         "\t",   "<Up>",
    "<Down>",  "<Left>", "<Right>", "<Home>", "<End>", "<PageUp>", "<PageDown>"};

bool Typable(std::string_view key) {
  for (std::string_view named : kTypableNamed) {
    if (key == named) return true;
  }
  if (key.size() == 5 && key.starts_with("<C-") && key[4] == '>' && key[3] >= 'a' && key[3] <= 'z') return true;
  return validation::RuneCount(key) == 1;
}

// An angle-bracket name the engine does not know: Keys leaves such a name
// as its single characters, "<" first.
std::optional<std::string> UnknownName(std::string_view text) {
  const std::vector<sorn::vim::Key> keys = sorn::vim::Keys(text);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != "<") continue;
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      const std::string& k = keys[j];
      if (validation::RuneCount(k) != 1) break;
      if (k == ">") {
        if (j == i + 1) break;
        std::string name;
        for (std::size_t n = i; n <= j; ++n) name += keys[n];
        return name;
      }
      if (k == "<" || k == " ") break;
    }
  }
  return std::nullopt;
}

}  // namespace

const derrors::Error& ErrNotVimModeKey() {
  static const derrors::Error err = derrors::Error::Plain("not a key vim mode reads");
  return err;
}

const derrors::Error& ErrNotVimModeCommand() {
  static const derrors::Error err = derrors::Error::Plain("not a command vim mode has");
  return err;
}

derrors::MaybeError CheckVimMapping(std::string_view lhs, std::string_view rhs) {
  for (std::string_view side : {lhs, rhs}) {
    if (auto name = UnknownName(side)) {
      return derrors::Error::Plain(
          textfmt::Sprintf("%s: %s, write <lt> for a <", ErrNotVimModeKey().Text(), *name), ErrNotVimModeKey());
    }
  }
  const std::vector<sorn::vim::Key> keys = sorn::vim::Keys(lhs);
  if (keys.empty()) return derrors::Error::Plain("maps no keys");
  for (const sorn::vim::Key& key : keys) {
    if (key == "<Esc>") return derrors::Error::Plain("escape always cancels and leaves, so no mapping may use it");
    if (!Typable(key)) {
      return derrors::Error::Plain(textfmt::Sprintf("%s: %s", ErrNotVimModeKey().Text(), key), ErrNotVimModeKey());
    }
  }
  if (rhs.empty()) return derrors::Error::Plain("maps to nothing, write <Nop> to make the keys do nothing");
  for (const sorn::vim::Key& key : sorn::vim::Keys(rhs)) {
    if (key.size() < 7 || !key.starts_with("<Plug>(")) continue;
    std::string_view name = std::string_view(key).substr(7);
    if (name.ends_with(')')) name.remove_suffix(1);
    bool known = false;
    for (std::string_view plug : kPlugNames) known = known || plug == name;
    if (!known) {
      return derrors::Error::Plain(textfmt::Sprintf("%s: <Plug>(%s)", ErrNotVimModeCommand().Text(), name),
                                   ErrNotVimModeCommand());
    }
  }
  return std::nullopt;
}

std::string VimNotation(std::string_view keys) { return sorn::vim::Notation(keys); }

}  // namespace mivo::config
