/*
 * Converts between written key sequences and Key strings in one canonical spelling. The two
 * register functions fill the name table that Keys reads through PackageTables, and they must run
 * in order, as the first assigns the whole table and the second adds to it. Table names are lower
 * case because Keys lowers a name before looking it up.
 */
#include "sorn/vim/keys.hpp"

#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void registerKeyNames(Tables& t) {
  t.key_names = {
      {"esc", "<Esc>"},       {"cr", "<CR>"},         {"enter", "<CR>"},
      {"bs", "<BS>"},         {"left", "<Left>"},     {"right", "<Right>"},
      {"up", "<Up>"},         {"down", "<Down>"},     {"home", "<Home>"},
      {"end", "<End>"},       {"del", "<Del>"},       {"pageup", "<PageUp>"},
      {"pagedown", "<PageDown>"}, {"lt", "<"},        {"space", " "},
      {"tab", "\t"},          {"s-tab", "<S-Tab>"},   {"nop", "<Nop>"},
      {"insert", "<Insert>"}, {"c-@", "<C-@>"},       {"c-space", "<C-@>"},
      {"c-^", "<C-^>"},       {"c-]", "<C-]>"},       {"c-\\", "<C-\\>"},
  };
}

// Adds both modifiers for each name: "Left" gives "s-left" for "<S-Left>" and "c-left" for
// "<C-Left>".
void registerShiftedKeyNames(Tables& t) {
  for (const char* name : {"Left", "Right", "Up", "Down", "Home", "End"}) {
    std::string lower = unicode::Lower(name);
    t.key_names["s-" + lower] = std::string("<S-") + name + ">";
    t.key_names["c-" + lower] = std::string("<C-") + name + ">";
  }
}

std::vector<Key> Keys(std::string_view text) {
  static constexpr std::string_view kPlug = "<Plug>(";
  const auto& names = PackageTables().key_names;
  std::vector<Key> keys;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view rest = text.substr(i);
    if (rest.size() >= kPlug.size() && rest.substr(0, kPlug.size()) == kPlug) {
      std::size_t close = rest.find(')', kPlug.size());
      // For "<Plug>()" the parenthesis closes at offset 7, the prefix's own length, so the name is
      // empty and the text is split into plain characters.
      if (close != std::string_view::npos && close > kPlug.size()) {
        keys.emplace_back(rest.substr(0, close + 1));
        i += close + 1;
        continue;
      }
    }
    if (rest[0] == '<') {
      std::size_t close = rest.find('>', 1);
      if (close != std::string_view::npos) {
        std::string name = unicode::Lower(rest.substr(1, close - 1));
        // The name is already lower case, so "<C-W>" and "<c-w>" both become "<C-w>".
        if (name.size() == 3 && name[0] == 'c' && name[1] == '-' &&
            name[2] >= 'a' && name[2] <= 'z') {
          keys.push_back(std::string("<C-") + name[2] + ">");
          i += close + 1;
          continue;
        }
        auto it = names.find(name);
        if (it != names.end()) {
          keys.push_back(it->second);
          i += close + 1;
          continue;
        }
      }
    }
    // An unknown "<" also ends up here and is taken alone, so what follows is read afresh:
    // "<<lt>>" gives "<", "<" and ">".
    auto size = static_cast<std::size_t>(unicode::DecodeRune(rest).size);
    keys.emplace_back(rest.substr(0, size));
    i += size;
  }
  return keys;
}

std::string keysText(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) {
    if (k == "\t") {
      out += "<Tab>";
    } else if (k == " ") {
      out += "<Space>";
    } else {
      out += k;
    }
  }
  return out;
}

std::string Notation(std::string_view text) { return keysText(Keys(text)); }

// The size test comes first so that a lone "<" counts as a character.
bool isCharKey(std::string_view key) {
  return !key.empty() && (key.size() == 1 || key[0] != '<');
}

}  // namespace sorn::vim
