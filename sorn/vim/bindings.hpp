// The engine describing itself to a host: every built-in key with a help
// line, and the keys that may come next after the keys typed so far.
#ifndef SORN_VIM_BINDINGS_HPP_
#define SORN_VIM_BINDINGS_HPP_

#include <cstdint>
#include <string>
#include <vector>

namespace sorn::vim {

// One key sequence of a kind ("normal", "visual", "motion", "object",
// "operator", "insert", "command line"). A part in braces such as "{motion}"
// or "{char}" stands for what follows.
struct Binding {
  std::string Kind;
  std::string Keys;
  std::string Help;
  bool operator==(const Binding&) const = default;
};

// A key that may come next: Keys is the keys typed so far followed by Key;
// Help the help of the binding Key completes, To the target of a mapping it
// completes, More how many longer bindings or mappings continue through it.
struct Hint {
  std::string Key;
  std::string Keys;
  std::string Help;
  std::string To;
  int64_t More = 0;
  bool operator==(const Hint&) const = default;
};

// Every built-in binding, sorted by kind, then keys without case, then keys.
// Host operators, host commands and mappings are not listed.
std::vector<Binding> Bindings();

}  // namespace sorn::vim

#endif  // SORN_VIM_BINDINGS_HPP_
