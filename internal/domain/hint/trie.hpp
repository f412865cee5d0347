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
  // After Trie::Freeze: this subtree's hints in Trie::sorted_.
  std::size_t first = 0;
  std::size_t last = 0;
};

class Trie {
 public:
  Trie() : root_(std::make_unique<TrieNode>()) {}

  // Files the hint under its upper-cased label.
  void Insert(const HintPtr& hint);
  // Lays every subtree's hints out side by side in label order, so that
  // FindByPrefix copies one range instead of walking and sorting a subtree.
  // A later Insert undoes it until the next Freeze.
  void Freeze();
  // Every hint whose upper-cased label begins with the prefix (upper-cased
  // here), sorted by label bytewise (equal labels in insertion order). An
  // empty prefix gives all hints.
  std::vector<HintPtr> FindByPrefix(std::string_view prefix) const;

 private:
  const TrieNode* Find(std::string_view prefix) const;

  std::unique_ptr<TrieNode> root_;
  bool frozen_ = false;
  // Whether the hints of every subtree, laid out depth first with children
  // in code-point order, come out in label order: true unless labels differ
  // from their upper-cased keys or are not valid UTF-8.
  bool ordered_ = false;
  std::vector<HintPtr> sorted_;
};

}  // namespace mivo::hint
