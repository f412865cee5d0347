#include "internal/domain/screentext/keymap.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "internal/textfmt/textfmt.hpp"
#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"

namespace mivo::screentext {

namespace {

using sorn::vim::Mode;
using KeyList = std::vector<std::string>;

constexpr std::array<std::string_view, 19> kPlugNames{
    "jump",           "read-screen",      "left-click",       "right-click",      "middle-click",
    "move-mouse",     "scroll-line-down", "scroll-line-up",   "scroll-half-down", "scroll-half-up",
    "scroll-page-down", "scroll-page-up", "scroll-left",      "scroll-right",     "scroll-half-left",
    "scroll-half-right", "center-line",   "next-icon",        "prev-icon"};

// The keys the event tap's key names produce, besides single characters and
// <C-a> to <C-z>.
constexpr std::array<std::string_view, 14> kTypableNamed{
    "<S-Tab>", "<Esc>",  "<CR>",    "<BS>",   " ",   "\t",       "<Up>",
    "<Down>",  "<Left>", "<Right>", "<Home>", "<End>", "<PageUp>", "<PageDown>"};

bool isCtrlLetter(std::string_view key) {
  return key.size() == 5 && key.starts_with("<C-") && key[3] >= 'a' && key[3] <= 'z' && key[4] == '>';
}

bool oneRune(std::string_view key) {
  return !key.empty() && static_cast<size_t>(sorn::unicode::DecodeRune(key).size) == key.size();
}

// Whether vim mode can ever receive key from the keyboard.
bool typable(std::string_view key) {
  return std::ranges::find(kTypableNamed, key) != kTypableNamed.end() || isCtrlLetter(key) || oneRune(key);
}

// An angle-bracket name the engine does not know: Keys leaves such a name as
// single characters, "<" first, while known names come out as one key.
std::optional<std::string> unknownName(std::string_view text) {
  const KeyList keys = sorn::vim::Keys(text);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != "<") continue;
    for (size_t j = i + 1; j < keys.size(); ++j) {
      const std::string& k = keys[j];
      if (!oneRune(k) || k == "<" || k == " " || (k == ">" && j == i + 1)) break;
      if (k == ">") {
        std::string name;
        for (size_t n = i; n <= j; ++n) name += keys[n];
        return name;
      }
    }
  }
  return std::nullopt;
}

bool beginsWith(const KeyList& whole, const KeyList& part) {
  return whole.size() >= part.size() && std::equal(part.begin(), part.end(), whole.begin());
}

const std::map<std::string, std::string>* modeRows(const Keymap::Rows& rows, Mode mode) {
  auto it = rows.find(mode);
  return it == rows.end() ? nullptr : &it->second;
}

}  // namespace

Keymap Keymap::With(const Keymap& other) const {
  Rows merged;
  for (const Rows* rows : {&rows_, &other.rows_}) {
    for (const auto& [mode, table] : *rows) {
      auto& into = merged[mode];
      for (const auto& [lhs, rhs] : table) into[sorn::vim::Notation(lhs)] = rhs;
    }
  }
  return Keymap(std::move(merged));
}

void Keymap::Apply(sorn::vim::Machine& machine) const {
  for (const auto& [mode, table] : rows_) {
    for (const auto& [lhs, rhs] : table) machine.Map(mode, lhs, rhs);
  }
}

bool Keymap::starts(Mode mode, const KeyList& keys) const {
  const auto* table = modeRows(rows_, mode);
  if (table == nullptr) return false;
  for (const auto& row : *table) {
    const KeyList lhs = sorn::vim::Keys(row.first);
    if (lhs.size() > keys.size() && beginsWith(lhs, keys)) return true;
  }
  return false;
}

KeyList Keymap::Held(Mode mode, const KeyList& held, const std::string& key) const {
  KeyList seq = held;
  seq.push_back(key);
  if (starts(mode, seq)) return seq;
  // The longest row that the sequence begins with has run; without one, the
  // first key was typed as itself.
  size_t consumed = 1;
  if (const auto* table = modeRows(rows_, mode)) {
    for (const auto& row : *table) {
      const KeyList lhs = sorn::vim::Keys(row.first);
      if (!lhs.empty() && beginsWith(seq, lhs)) consumed = std::max(consumed, lhs.size());
    }
  }
  KeyList rest;
  for (size_t i = consumed; i < seq.size(); ++i) rest = Held(mode, rest, seq[i]);
  return rest;
}

bool Keymap::Leads(Mode mode, const KeyList& keys, const std::function<bool(const KeyList&)>& test) const {
  const auto* table = modeRows(rows_, mode);
  if (table == nullptr) return false;
  for (const auto& [lhs, rhs] : *table) {
    if (beginsWith(sorn::vim::Keys(lhs), keys) && test(sorn::vim::Keys(rhs))) return true;
  }
  return false;
}

std::optional<KeyList> Keymap::Runs(Mode mode, const KeyList& keys) const {
  const auto* table = modeRows(rows_, mode);
  if (table == nullptr) return std::nullopt;
  for (const auto& [lhs, rhs] : *table) {
    if (sorn::vim::Keys(lhs) == keys) return sorn::vim::Keys(rhs);
  }
  return std::nullopt;
}

std::vector<std::string> Keymap::Chords() const {
  std::vector<std::string> chords;
  for (const auto& [mode, table] : rows_) {
    for (const auto& row : table) {
      for (const std::string& key : sorn::vim::Keys(row.first)) {
        if (!isCtrlLetter(key)) continue;
        chords.push_back(std::string("Ctrl+") + static_cast<char>(key[3] - 'a' + 'A'));
      }
    }
  }
  std::ranges::sort(chords);
  chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
  return chords;
}

Keymap DefaultKeymap() {
  return Keymap(Keymap::Rows{
      {Mode::kNormal,
       {
           {"s", "<Plug>(jump)"},
           {"<C-l>", "<Plug>(read-screen)"},
           {"<CR>", "<Plug>(left-click)"},
           {"gc", "<Plug>(left-click)"},
           {"gr", "<Plug>(right-click)"},
           {"gm", "<Plug>(middle-click)"},
           {"gh", "<Plug>(move-mouse)"},
           {"<C-e>", "<Plug>(scroll-line-down)"},
           {"<C-y>", "<Plug>(scroll-line-up)"},
           {"<C-d>", "<Plug>(scroll-half-down)"},
           {"<C-u>", "<Plug>(scroll-half-up)"},
           {"<C-f>", "<Plug>(scroll-page-down)"},
           {"<C-b>", "<Plug>(scroll-page-up)"},
           {"zh", "<Plug>(scroll-left)"},
           {"zl", "<Plug>(scroll-right)"},
           {"zH", "<Plug>(scroll-half-left)"},
           {"zL", "<Plug>(scroll-half-right)"},
           // The engine's own zz first, then the host centres the line.
           {"zz", "zz<Plug>(center-line)"},
           {"]i", "<Plug>(next-icon)"},
           {"[i", "<Plug>(prev-icon)"},
       }},
      // The host operator gs over the selection.
      {Mode::kVisual, {{"<CR>", "gs"}}},
  });
}

std::span<const std::string_view> PlugNames() { return kPlugNames; }

const derrors::Error& ErrNotVimModeKey() {
  static const derrors::Error err = derrors::Error::Plain("not a key vim mode reads");
  return err;
}

const derrors::Error& ErrNotVimModeCommand() {
  static const derrors::Error err = derrors::Error::Plain("not a command vim mode has");
  return err;
}

derrors::MaybeError CheckMapping(std::string_view lhs, std::string_view rhs) {
  for (std::string_view side : {lhs, rhs}) {
    if (auto name = unknownName(side)) {
      return derrors::Error::Plain(
          textfmt::Sprintf("%s: %s, write <lt> for a <", ErrNotVimModeKey().Text(), *name), ErrNotVimModeKey());
    }
  }
  const KeyList keys = sorn::vim::Keys(lhs);
  if (keys.empty()) return derrors::Error::Plain("maps no keys");
  for (const std::string& key : keys) {
    if (key == "<Esc>") return derrors::Error::Plain("escape always cancels and leaves, so no mapping may use it");
    if (!typable(key)) {
      return derrors::Error::Plain(textfmt::Sprintf("%s: %s", ErrNotVimModeKey().Text(), key), ErrNotVimModeKey());
    }
  }
  if (rhs.empty()) return derrors::Error::Plain("maps to nothing, write <Nop> to make the keys do nothing");
  for (const std::string& key : sorn::vim::Keys(rhs)) {
    if (key.size() < 7 || !key.starts_with("<Plug>(")) continue;
    std::string_view name = std::string_view(key).substr(7);
    if (name.ends_with(')')) name.remove_suffix(1);
    if (std::ranges::find(kPlugNames, name) == kPlugNames.end()) {
      return derrors::Error::Plain(textfmt::Sprintf("%s: <Plug>(%s)", ErrNotVimModeCommand().Text(), name),
                                   ErrNotVimModeCommand());
    }
  }
  return std::nullopt;
}

}  // namespace mivo::screentext
