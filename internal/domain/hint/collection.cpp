/*
 * Builds a collection by indexing its hints once, in a label map and a trie, and answers lookups
 * from those. Searching folds the element texts on first use, ranks each hint by its best text,
 * and hands the sorted survivors back to NewCollection. Each non-empty search thus yields a
 * collection with its own index, trie and text cache, while hints that needed no new mark are
 * shared with the source.
 */
#include "internal/domain/hint/collection.hpp"

#include <algorithm>
#include <utility>

namespace mivo::hint {

Collection::Collection(PrivateTag, std::vector<HintPtr> hints) {
  // Nulls must go before the loop below and the later searches, which dereference each hint
  // unchecked.
  std::erase(hints, nullptr);
  hints_ = std::move(hints);
  by_label_.reserve(hints_.size());
  for (const HintPtr& h : hints_) {
    by_label_.insert_or_assign(h->Label(), h);
    trie_.Insert(h);
    has_matched_prefixes_ = has_matched_prefixes_ || !h->MatchedPrefix().empty();
  }
  trie_.Freeze();
}

CollectionPtr NewCollection(std::vector<HintPtr> hints) {
  return std::make_shared<const Collection>(Collection::PrivateTag(), std::move(hints));
}

HintPtr Collection::FindByLabel(std::string_view label) const {
  const auto it = by_label_.find(std::string(label));
  return it == by_label_.end() ? nullptr : it->second;
}

std::vector<HintPtr> Collection::FilterByPrefix(std::string_view prefix) const {
  if (prefix.empty()) return hints_;
  return trie_.FindByPrefix(prefix);
}

const std::vector<Collection::Texts>& Collection::SearchTexts() const {
  // Concurrent first searches wait here for a single fill; afterwards the vector is only read.
  // Entry i belongs to hints_[i], a pairing FilterBySearch relies on.
  std::call_once(search_once_, [this] {
    search_texts_.reserve(hints_.size());
    for (const HintPtr& h : hints_) {
      const element::Element& e = *h->Element();
      search_texts_.push_back(Texts{FoldForSearch(e.Title()), FoldForSearch(e.Description()),
                                    FoldForSearch(e.Value()), FoldForSearch(e.SearchText())});
    }
  });
  return search_texts_;
}

MatchRank Collection::BestRank(const Texts& texts, std::string_view query) {
  MatchRank best = MatchRank::kNone;
  for (const SearchText& t : texts) {
    best = std::min(best, RankText(t, query));
    // Lower ranks are better and exact is the lowest, so no remaining text could improve on it.
    if (best == MatchRank::kExact) break;
  }
  return best;
}

CollectionPtr Collection::FilterBySearch(std::string_view query) const {
  if (query.empty()) return shared_from_this();
  const std::string q = FoldForSearch(query).text;

  // Splits at the last blank: "save a" gives head "save" and tail "A". "save " leaves an empty
  // tail, which every label starts with, so the head alone decides and no hint is marked.
  const std::size_t blank = query.rfind(' ');
  const bool has_blank = blank != std::string_view::npos;
  std::string head;
  std::string tail;
  if (has_blank) {
    std::string_view h = query.substr(0, blank);
    while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
    head = FoldForSearch(h).text;
    tail = UpperText(query.substr(blank + 1));
  }

  const std::vector<Texts>& texts = SearchTexts();
  struct Ranked {
    HintPtr hint;
    MatchRank rank;
  };
  std::vector<Ranked> kept;
  for (std::size_t i = 0; i < hints_.size(); ++i) {
    const HintPtr& h = hints_[i];
    if (has_blank && h->LabelUpper().starts_with(tail)) {
      // With an empty head, as in " a", the label prefix alone decides and the hints tie at the
      // best rank.
      const MatchRank b = head.empty() ? MatchRank::kExact : BestRank(texts[i], head);
      if (b < MatchRank::kNone) {
        const MatchRank rank = b == MatchRank::kExact ? b : std::min(BestRank(texts[i], q), b);
        kept.push_back({tail.empty() ? h : h->WithMatchedPrefix(tail), rank});
        continue;
      }
    }
    // Also reached when the label or the head did not match: "save al" still finds the title "save
    // all" under the label SS.
    if (const MatchRank rank = BestRank(texts[i], q); rank < MatchRank::kNone) kept.push_back({h, rank});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
  std::vector<HintPtr> out;
  out.reserve(kept.size());
  for (Ranked& r : kept) out.push_back(std::move(r.hint));
  return NewCollection(std::move(out));
}

CollectionPtr Collection::WithoutMatchedPrefixes() const {
  if (!has_matched_prefixes_) return shared_from_this();
  std::vector<HintPtr> out;
  out.reserve(hints_.size());
  for (const HintPtr& h : hints_) out.push_back(h->MatchedPrefix().empty() ? h : h->WithMatchedPrefix(""));
  return NewCollection(std::move(out));
}

}  // namespace mivo::hint
