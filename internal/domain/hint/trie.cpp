#include "internal/domain/hint/trie.hpp"

#include <algorithm>

#include "sorn/unicode/unicode.hpp"

namespace mivo::hint {
namespace {

void Collect(const TrieNode& node, std::vector<HintPtr>& out) {
  out.insert(out.end(), node.hints.begin(), node.hints.end());
  for (const auto& child : node.ascii_children) {
    if (child) Collect(*child, out);
  }
  for (const auto& [rune, child] : node.other_children) Collect(*child, out);
}

}  // namespace

void Trie::Insert(const HintPtr& hint) {
  if (!hint) return;
  TrieNode* node = root_.get();
  std::string_view rest = hint->LabelUpper();
  while (!rest.empty()) {
    const auto [r, size] = sorn::unicode::DecodeRune(rest);
    rest.remove_prefix(static_cast<std::size_t>(size));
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
}

std::vector<HintPtr> Trie::FindByPrefix(std::string_view prefix) const {
  const TrieNode* node = root_.get();
  const std::string upper = UpperText(prefix);
  std::vector<HintPtr> out;
  std::string_view rest = upper;
  while (!rest.empty()) {
    const auto [r, size] = sorn::unicode::DecodeRune(rest);
    rest.remove_prefix(static_cast<std::size_t>(size));
    const TrieNode* next = nullptr;
    if (r >= U'A' && r <= U'Z') {
      next = node->ascii_children[r - U'A'].get();
    } else if (const auto it = node->other_children.find(r); it != node->other_children.end()) {
      next = it->second.get();
    }
    if (next == nullptr) return out;
    node = next;
  }
  Collect(*node, out);
  std::stable_sort(out.begin(), out.end(),
                   [](const HintPtr& a, const HintPtr& b) { return a->Label() < b->Label(); });
  return out;
}

}  // namespace mivo::hint
