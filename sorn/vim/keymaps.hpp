// Key mappings per mode: a trie of key sequences for each mode, each node
// possibly ending a mapping and possibly starting longer ones. A machine has
// its own set and may be lent a local one (Machine::UseLocal) looked at first.
#ifndef SORN_VIM_KEYMAPS_HPP_
#define SORN_VIM_KEYMAPS_HPP_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/vim/host.hpp"

namespace sorn::vim {

class Keymaps;

// One trie node: `to` is the right-hand side when `end` is set.
struct keymap {
  std::vector<Key> to;
  bool end = false;
  std::map<Key, std::unique_ptr<keymap>> next;

  const keymap* child(const Key& k) const {
    auto it = next.find(k);
    return it == next.end() ? nullptr : it->second.get();
  }
};

// The mappings of a machine and the keys held while a mapping may still
// match (mappings.cpp).
struct mappingState {
  std::shared_ptr<Keymaps> own;
  std::shared_ptr<Keymaps> local;  // lent by the host (UseLocal), looked at first
  std::vector<Key> held;           // keys that may begin a mapping, not yet run
  int64_t ahead = 0;               // held keys already typed ahead into the text
  // The text around the cursor before the first typed-ahead key, so taking
  // them back restores exactly what they changed.
  int64_t ahead_from = 0;
  int64_t ahead_len = 0;
  int64_t ahead_cursor = 0;
  std::string ahead_before;
};

class Keymaps {
 public:
  // Adds or replaces the mapping of lhs; an lhs with no keys is ignored.
  void Map(Mode mode, std::string_view lhs, std::string_view rhs);
  // Removes the mapping of exactly lhs, pruning nodes that lead nowhere.
  void Unmap(Mode mode, std::string_view lhs);
  // Visits every mapping of the mode, sorted key by key, a shorter lhs before
  // the longer ones it begins.
  void Each(Mode mode, const std::function<void(const std::string& lhs, const std::string& rhs)>& fn) const;

  // The root of the mode's trie, or null.
  const keymap* Root(Mode mode) const;

 private:
  std::map<Mode, std::unique_ptr<keymap>> modes_;
};

}  // namespace sorn::vim

#endif  // SORN_VIM_KEYMAPS_HPP_
