// A prefix tree over hint labels: the hints whose upper-cased label begins
// with the keys typed so far, without scanning every hint. Read-only once
// filled.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/domain/hint/hint.hpp"

namespace mivo::hint {

struct TrieNode {
  std::array<std::unique_ptr<TrieNode>, 26> ascii_children;  // "A" to "Z"
  std::unordered_map<char32_t, std::unique_ptr<TrieNode>> other_children;
  std::vector<HintPtr> hints;  // labels ending exactly here, in insertion order
  bool is_end = false;
};

class Trie {
 public:
  Trie() : root_(std::make_unique<TrieNode>()) {}

  // Files the hint under its upper-cased label.
  void Insert(const HintPtr& hint);
  // Every hint whose upper-cased label begins with the prefix (upper-cased
  // here), sorted by label bytewise. An empty prefix gives all hints.
  std::vector<HintPtr> FindByPrefix(std::string_view prefix) const;

 private:
  std::unique_ptr<TrieNode> root_;
};

}  // namespace mivo::hint
