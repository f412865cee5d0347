/*
 * Files hints in a tree keyed by the code points of their upper-cased labels and answers prefix
 * queries from it. Insert grows the tree, and Freeze copies all hints into one list where each
 * subtree is a contiguous range. FindByPrefix then copies such a range; before Freeze, or after a
 * later Insert, it walks the subtree and sorts instead.
 */
#include "internal/domain/hint/trie.hpp"

#include <algorithm>

#include "sorn/unicode/unicode.hpp"

namespace mivo::hint {
namespace {

bool ByLabel(const HintPtr& a, const HintPtr& b) { return a->Label() < b->Label(); }

// Appends the node's hints, then its children's in code-point order, and
// notes where the subtree's hints begin and end.
void Lay(TrieNode& node, std::vector<HintPtr>& out) {
  // The range is half-open: first is taken before the node's own hints and last after all its
  // children, so a child's range lies inside its parent's.
  node.first = out.size();
  out.insert(out.end(), node.hints.begin(), node.hints.end());
  std::vector<std::pair<char32_t, TrieNode*>> others;
  others.reserve(node.other_children.size());
  for (const auto& [rune, child] : node.other_children) others.emplace_back(rune, child.get());
  // The map has no order of its own. Its keys are unique, so the pointers never decide the
  // comparison.
  std::sort(others.begin(), others.end());
  auto other = others.begin();
  // Characters below "A", such as digits, go first, then the letters, then whatever lies above
  // "Z".
  for (; other != others.end() && other->first < U'A'; ++other) Lay(*other->second, out);
  for (const auto& child : node.ascii_children) {
    if (child) Lay(*child, out);
  }
  for (; other != others.end(); ++other) Lay(*other->second, out);
  node.last = out.size();
}

}  // namespace

void Trie::Insert(const HintPtr& hint) {
  // A null hint is ignored. An empty label takes no step and ends at the root.
  if (!hint) return;
  TrieNode* node = root_.get();
  for (sorn::unicode::RuneIterator it(hint->LabelUpper()); !it.Done(); it.Next()) {
    const char32_t r = it.Rune();
    std::unique_ptr<TrieNode>* slot;
    if (r >= U'A' && r <= U'Z') {
      slot = &node->ascii_children[r - U'A'];
    } else {
      slot = &node->other_children[r];
    }
    if (!*slot) *slot = std::make_unique<TrieNode>();
    node = slot->get();
  }
  node->hints.push_back(hint);
  node->is_end = true;
  // The noted ranges no longer fit the tree, so queries must go back to walking it.
  if (frozen_) {
    frozen_ = false;
    sorted_.clear();
  }
}

void Trie::Freeze() {
  sorted_.clear();
  Lay(*root_, sorted_);
  // The tree follows upper-cased labels, but ByLabel compares them as written. "a" and "B" are
  // laid out in that order, yet "B" sorts before "a" bytewise, so ordered_ becomes false and
  // queries sort their range.
  ordered_ = std::is_sorted(sorted_.begin(), sorted_.end(), ByLabel);
  frozen_ = true;
}

// Gives the root for an empty prefix and null as soon as a character has no child.
const TrieNode* Trie::Find(std::string_view prefix) const {
  const TrieNode* node = root_.get();
  const std::string upper = UpperText(prefix);
  for (sorn::unicode::RuneIterator it(upper); !it.Done(); it.Next()) {
    const char32_t r = it.Rune();
    const TrieNode* next = nullptr;
    if (r >= U'A' && r <= U'Z') {
      next = node->ascii_children[r - U'A'].get();
    } else if (const auto it = node->other_children.find(r); it != node->other_children.end()) {
      next = it->second.get();
    }
    if (next == nullptr) return nullptr;
    node = next;
  }
  return node;
}

std::vector<HintPtr> Trie::FindByPrefix(std::string_view prefix) const {
  const TrieNode* node = Find(prefix);
  if (node == nullptr) return {};
  if (frozen_ && ordered_) {
    return std::vector<HintPtr>(sorted_.begin() + static_cast<std::ptrdiff_t>(node->first),
                                sorted_.begin() + static_cast<std::ptrdiff_t>(node->last));
  }
  std::vector<HintPtr> out;
  // The range holds the right hints but not in label order, so it still needs the sort below.
  if (frozen_) {
    out.assign(sorted_.begin() + static_cast<std::ptrdiff_t>(node->first),
               sorted_.begin() + static_cast<std::ptrdiff_t>(node->last));
  } else {
    // Not laid out (or changed since): the subtree, depth first.
    std::vector<const TrieNode*> stack{node};
    while (!stack.empty()) {
      const TrieNode* n = stack.back();
      stack.pop_back();
      out.insert(out.end(), n->hints.begin(), n->hints.end());
      for (const auto& [rune, child] : n->other_children) stack.push_back(child.get());
      for (auto it = n->ascii_children.rbegin(); it != n->ascii_children.rend(); ++it) {
        if (*it) stack.push_back(it->get());
      }
    }
  }
  // Equal labels share one node, so the stable sort keeps them in insertion
  // order whatever order the subtrees were visited in.
  std::stable_sort(out.begin(), out.end(), ByLabel);
  return out;
}

}  // namespace mivo::hint
