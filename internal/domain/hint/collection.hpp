// The hints of one activation: their label index, their trie, and search by
// the text of their elements. A collection never changes; filtering answers a
// new one.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/domain/hint/hint.hpp"
#include "internal/domain/hint/search.hpp"
#include "internal/domain/hint/trie.hpp"

namespace mivo::hint {

class Collection;
using CollectionPtr = std::shared_ptr<const Collection>;

class Collection : public std::enable_shared_from_this<Collection> {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  // Built only through NewCollection, so every collection is shared.
  Collection(PrivateTag, std::vector<HintPtr> hints);

  // The hints in the order given at construction.
  const std::vector<HintPtr>& All() const { return hints_; }
  std::size_t Count() const { return hints_.size(); }
  // Exact, case-sensitive; a later hint with the same label wins. Null when
  // there is none.
  HintPtr FindByLabel(std::string_view label) const;
  // All hints (collection order) for an empty prefix, else the trie's answer
  // (label order).
  std::vector<HintPtr> FilterByPrefix(std::string_view prefix) const;
  const hint::Trie& Trie() const { return trie_; }

  // The hints whose element texts match the query, best match first (stable
  // among equals). A query with a blank may end in a label prefix: "save a"
  // keeps the hints matching "save" whose label begins with A, marked as
  // typed. An empty query answers this collection itself.
  CollectionPtr FilterBySearch(std::string_view query) const;

  // Whether some hint carries a matched prefix (search results with a label
  // prefix typed after the words).
  bool HasMatchedPrefixes() const { return has_matched_prefixes_; }
  // This collection when no hint has a matched prefix; else a copy whose
  // hints have none.
  CollectionPtr WithoutMatchedPrefixes() const;

 private:
  using Texts = std::array<SearchText, 4>;  // title, description, value, search text
  const std::vector<Texts>& SearchTexts() const;
  static MatchRank BestRank(const Texts& texts, std::string_view query);

  friend CollectionPtr NewCollection(std::vector<HintPtr> hints);

  std::vector<HintPtr> hints_;
  std::unordered_map<std::string, HintPtr> by_label_;
  hint::Trie trie_;
  bool has_matched_prefixes_ = false;
  mutable std::once_flag search_once_;
  mutable std::vector<Texts> search_texts_;
};

// A collection of the hints (absent ones dropped), their label index and trie
// filled in list order.
CollectionPtr NewCollection(std::vector<HintPtr> hints);

}  // namespace mivo::hint
