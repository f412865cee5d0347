/*
 * Turns screen elements into labelled hints. Update normalises and checks the hint characters and
 * sets the cap to their count cubed. Generate copies the settings under the mutex, then works on
 * its copies: it sorts by reading order, applies the cap, fetches that many labels from the cache
 * and pairs label i with the i-th sorted element. Until an Update succeeds the cap is zero, so
 * Generate yields no hints.
 */
#include "internal/domain/hint/generator.hpp"

#include <algorithm>
#include <unordered_set>

#include "sorn/unicode/unicode.hpp"

namespace mivo::hint {

AlphabetGenerator::AlphabetGenerator(LabelCache* cache)
    : cache_(cache != nullptr ? cache : &SharedLabelCache()) {}

// Everything is checked on local values before the lock is taken, so a refusal changes nothing. On
// success characters, cap and direction change under one lock, and a concurrent Generate cannot
// see a mix.
Status AlphabetGenerator::Update(std::string_view characters, hint::LabelDirection direction) {
  std::vector<std::string> runes;
  for (sorn::unicode::RuneIterator it(characters); !it.Done(); it.Next()) {
    runes.push_back(sorn::unicode::EncodeRune(sorn::unicode::ToUpper(it.Rune())));
  }
  if (runes.size() < 2) {
    return derrors::Failf(derrors::kInvalidInput, "characters must have at least 2 characters, got %d",
                          runes.size());
  }
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (std::string& r : runes) {
    // The second value is true only for a first occurrence, so the order of the input stays:
    // "asdfA" becomes A, S, D, F.
    if (seen.insert(r).second) kept.push_back(std::move(r));
  }
  if (kept.size() < 2) {
    return derrors::Failf(derrors::kInvalidInput,
                          "characters must have at least %d unique characters after deduplication, got %d",
                          2, kept.size());
  }
  std::string joined;
  for (const std::string& k : kept) joined += k;
  const std::size_t l = kept.size();
  std::scoped_lock lock(mu_);
  uppercase_chars_ = std::move(joined);
  chars_ = std::move(kept);
  // As many hints as there are three-character strings: four characters give 64.
  max_hints_ = l * l * l;
  label_direction_ = direction;
  return {};
}

void AlphabetGenerator::UpdateLabelDirection(hint::LabelDirection direction) {
  std::scoped_lock lock(mu_);
  label_direction_ = direction;
}

void AlphabetGenerator::UpdateLabelAlternation(LabelAlternation alternation) {
  std::scoped_lock lock(mu_);
  label_alternation_ = alternation;
}

hint::LabelDirection AlphabetGenerator::LabelDirection() const {
  std::scoped_lock lock(mu_);
  return label_direction_;
}

std::size_t AlphabetGenerator::MaxHints() const {
  std::scoped_lock lock(mu_);
  return max_hints_;
}

std::string AlphabetGenerator::UppercaseChars() const {
  std::scoped_lock lock(mu_);
  return uppercase_chars_;
}

Result<std::vector<HintPtr>> AlphabetGenerator::Generate(
    const ctx::Context& context, std::span<const element::ElementPtr> elements) {
  // Comes before the context check, so an empty list succeeds even when cancelled.
  if (elements.empty()) return std::vector<HintPtr>{};
  if (derrors::MaybeError err = context.Err()) {
    return derrors::Fail(derrors::Error(derrors::kContextCanceled, "operation canceled", *err));
  }

  std::string uppercase_chars;
  std::vector<std::string> chars;
  std::size_t max_hints;
  hint::LabelDirection direction;
  LabelAlternation alternation;
  {
    std::scoped_lock lock(mu_);
    uppercase_chars = uppercase_chars_;
    chars = chars_;
    max_hints = max_hints_;
    direction = label_direction_;
    alternation = label_alternation_;
  }

  // Reading order on keys rather than on a copy of the list: absent elements
  // first, so the cap never drops one silently (they are refused below), then
  // by top edge and left edge; the place in the caller's list keeps the order
  // of equal corners stable. Lists often arrive in reading order already.
  struct Key {
    bool present;
    int y;
    int x;
    std::size_t index;
    // Compares the members in the order they are declared, with false before true; moving a field
    // changes the reading order.
    auto operator<=>(const Key&) const = default;
  };
  std::vector<Key> keys;
  keys.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const element::ElementPtr& e = elements[i];
    const geom::Point p = e ? e->Bounds().min : geom::Point{};
    keys.push_back({e != nullptr, p.y, p.x, i});
  }
  // The index makes every key distinct, so an unstable sort still has just one possible result.
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  if (keys.size() > max_hints) keys.resize(max_hints);

  // The cache files the list under uppercase_chars but computes it from chars, so both must come
  // from the same locked copy.
  const Labels labels = cache_->Get(uppercase_chars, chars, keys.size(), direction, alternation);
  const std::size_t n = std::min(keys.size(), labels->size());
  // Sized for all n hints, so they share one allocation, which the returned pointers keep alive
  // after this local goes.
  HintBlock block(n);
  std::vector<HintPtr> hints;
  hints.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const element::ElementPtr& e = elements[keys[i].index];
    const geom::Point position = e ? e->Bounds().Center() : geom::Point{};
    auto hint = block.Add((*labels)[i], e, position);
    // One refused element fails the whole call, and the hints built so far are dropped.
    if (!hint) {
      return derrors::Fail(derrors::Wrapf(hint.error(), derrors::kHintGenerationFailed,
                                          "failed to create hint %d: %v", i, hint.error()));
    }
    hints.push_back(std::move(*hint));
  }
  return hints;
}

Result<std::unique_ptr<AlphabetGenerator>> NewAlphabetGenerator(std::string_view characters,
                                                                LabelDirection direction) {
  auto generator = std::make_unique<AlphabetGenerator>();
  if (Status s = generator->Update(characters, direction); !s) return derrors::Fail(s.error());
  return generator;
}

}  // namespace mivo::hint
