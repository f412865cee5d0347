/*
 * Answers on which platforms a word does something and filters word lists by that answer.
 * Platforms is a list of strings searched linearly, and the Declaration queries walk their words
 * in order, asking each word's Platforms where needed. Matches are copied into the result, so the
 * source declaration stays unchanged.
 */
#include "internal/domain/parity/parity.hpp"

#include <algorithm>

namespace mivo::parity {
namespace {

// Platforms::Everywhere and PlatformFor both test against this list; the free function Everywhere
// spells out the same three names and must stay in step with it.
constexpr std::string_view kAll[] = {kDarwin, kLinux, kWindows};

}  // namespace

Platforms::Platforms(std::initializer_list<std::string_view> platforms) {
  list_.reserve(platforms.size());
  for (std::string_view p : platforms) list_.emplace_back(p);
}

bool Platforms::Supports(std::string_view platform) const {
  return std::find(list_.begin(), list_.end(), platform) != list_.end();
}

bool Platforms::Everywhere() const {
  return std::all_of(std::begin(kAll), std::end(kAll),
                     [this](std::string_view p) { return Supports(p); });
}

Platforms Everywhere() { return Platforms{kDarwin, kLinux, kWindows}; }

std::optional<Platform> PlatformFor(std::string_view os) {
  for (std::string_view p : kAll) {
    if (os == p) return Platform(p);
  }
  return std::nullopt;
}

std::optional<Platform> Current() { return PlatformFor(kDarwin); }

std::string Word::Written() const {
  if (kind == kKindOption && !value.empty()) return name + " = " + value;
  if (kind == kKindModeFlag) {
    std::string out = "--" + name;
    if (!value.empty()) out += "=" + value;
    return out;
  }
  // Reached by options without a value and by every other kind, so an action's value is not
  // written.
  return name;
}

std::optional<Word> Declaration::Lookup(std::string_view kind, std::string_view name,
                                        std::string_view value) const {
  for (const Word& w : words_) {
    if (w.kind == kind && w.name == name && w.value == value) return w;
  }
  return std::nullopt;
}

Declaration Declaration::Limited() const {
  Declaration out;
  for (const Word& w : words_) {
    // A word with an empty platform list also counts as limited.
    if (!w.platforms.Everywhere()) out.push_back(w);
  }
  return out;
}

Declaration Declaration::InertOn(std::string_view platform) const {
  Declaration out;
  for (const Word& w : words_) {
    if (!w.platforms.Supports(platform)) out.push_back(w);
  }
  return out;
}

std::vector<std::string> Declaration::Names() const {
  std::vector<std::string> out;
  out.reserve(words_.size());
  for (const Word& w : words_) out.push_back(w.Written());
  return out;
}

Declaration Join(std::initializer_list<Declaration> declarations) {
  std::vector<Word> words;
  // Words are copied and repeats are kept, so a word found in two declarations appears twice.
  for (const Declaration& d : declarations) words.insert(words.end(), d.begin(), d.end());
  return Declaration(std::move(words));
}

}  // namespace mivo::parity
