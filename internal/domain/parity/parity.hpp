// Platform-support declarations: each owner of a vocabulary (configuration
// options, mode-command flags, action names) lists, word by word, the
// platforms on which the word does something. Configuration warns about words
// that are inert here, and the self-description reports them. Declarations are
// built fresh by their owners and never changed; every query answers new lists.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::parity {

// One of "darwin", "linux", "windows".
using Platform = std::string;

inline constexpr std::string_view kDarwin = "darwin";
inline constexpr std::string_view kLinux = "linux";
inline constexpr std::string_view kWindows = "windows";

// What kind of word a declaration covers.
using Kind = std::string;

inline constexpr std::string_view kKindOption = "option";
inline constexpr std::string_view kKindModeFlag = "mode flag";
inline constexpr std::string_view kKindAction = "action";

// An ordered list of platforms.
class Platforms {
 public:
  Platforms() = default;
  Platforms(std::initializer_list<std::string_view> platforms);

  // Whether the platform is in the list (exact comparison).
  bool Supports(std::string_view platform) const;
  // Whether every platform of the full list is present (order and duplicates
  // do not matter).
  bool Everywhere() const;

  const std::vector<Platform>& List() const { return list_; }
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  void push_back(Platform p) { list_.push_back(std::move(p)); }
  bool operator==(const Platforms&) const = default;

 private:
  std::vector<Platform> list_;
};

// A new list holding darwin, linux and windows, in that order.
Platforms Everywhere();

// A new list holding exactly the given platforms, in the given order.
template <class... P>
Platforms On(const P&... platforms) {
  return Platforms{std::string_view(platforms)...};
}

// The platform of an operating-system name when it is one of the three.
std::optional<Platform> PlatformFor(std::string_view os);

// The running platform. This build is the macOS build: the answer is always
// "darwin", whatever machine compiled or runs it.
std::optional<Platform> Current();

// One declared word.
struct Word {
  Kind kind;
  std::string name;
  // Narrows the declaration to one setting of the word; empty when the
  // declaration covers the word as a whole.
  std::string value;
  Platforms platforms;
  // Why the word does nothing elsewhere.
  std::string note;

  // How a user writes the word: "name = value" for an option with a value,
  // "--name" or "--name=value" for a mode flag, the name alone otherwise.
  std::string Written() const;
  bool operator==(const Word&) const = default;
};

// The words of one vocabulary, in the order their owner declares them.
class Declaration {
 public:
  Declaration() = default;
  Declaration(std::vector<Word> words) : words_(std::move(words)) {}
  Declaration(std::initializer_list<Word> words) : words_(words) {}

  // The first word whose kind, name and value all equal the arguments; an
  // empty value matches only words declared without one.
  std::optional<Word> Lookup(std::string_view kind, std::string_view name,
                             std::string_view value) const;
  // The words that do not work everywhere, in declaration order.
  Declaration Limited() const;
  // The words that do nothing on the platform, in declaration order.
  Declaration InertOn(std::string_view platform) const;
  // Written form of every word, in declaration order.
  std::vector<std::string> Names() const;

  const std::vector<Word>& Words() const { return words_; }
  std::size_t size() const { return words_.size(); }
  bool empty() const { return words_.empty(); }
  auto begin() const { return words_.begin(); }
  auto end() const { return words_.end(); }
  void push_back(Word w) { words_.push_back(std::move(w)); }
  bool operator==(const Declaration&) const = default;

 private:
  std::vector<Word> words_;
};

// One new declaration holding the words of the given ones, in argument order.
Declaration Join(std::initializer_list<Declaration> declarations);

}  // namespace mivo::parity
