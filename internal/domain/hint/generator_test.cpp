/*
 * Checks the alphabet generator from its settings to its finished hints: how characters are
 * validated, how elements are ordered and capped, how labels react to direction and alternation,
 * and which failures come back. Tests that generate hints pass in a LabelCache of their own, so
 * they neither fill nor depend on the process-wide one. Elements come from a helper that gives
 * each the same size, which makes the expected centres easy to work out.
 */
#include "internal/domain/hint/generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace mivo::hint {
namespace {

using element::ElementPtr;
using element::NewElement;

// Each element is 10 wide and 6 high, so its centre lies (5, 3) from its top left corner. Without
// an id, the coordinates serve as one.
ElementPtr At(int x, int y, std::string id = "") {
  if (id.empty()) id = std::to_string(x) + "," + std::to_string(y);
  return NewElement(id, geom::R(x, y, x + 10, y + 6), "AXButton").value();
}

TEST(AlphabetGenerator, UpdateValidatesAndDeduplicates) {
  // "aA" passes the first count with two characters and fails the second with one, while "a"
  // already stops at the first; hence the two messages.
  const struct {
    std::string chars;
    std::string error;  // empty: accepted
    std::string upper;
    std::size_t max;
  } cases[] = {
      {"asdfA", "", "ASDF", 64},
      {"aA", "characters must have at least 2 unique characters after deduplication, got 1", "", 0},
      {"a", "characters must have at least 2 characters, got 1", "", 0},
      {"", "characters must have at least 2 characters, got 0", "", 0},
      {"éÉx", "", "ÉX", 8},  // characters are code points, not bytes
  };
  for (const auto& c : cases) {
    auto g = NewAlphabetGenerator(c.chars, LabelDirection::kNormal);
    if (c.error.empty()) {
      ASSERT_TRUE(g.has_value()) << c.chars << ": " << g.error().Text();
      EXPECT_EQ((*g)->UppercaseChars(), c.upper);
      EXPECT_EQ((*g)->MaxHints(), c.max);
    } else {
      ASSERT_FALSE(g.has_value()) << c.chars;
      EXPECT_EQ(g.error().Code(), derrors::kInvalidInput);
      EXPECT_EQ(g.error().Message(), c.error);
    }
  }

  // A refused update leaves the generator as it was.
  auto g = NewAlphabetGenerator("asdf", LabelDirection::kReverse).value();
  g->UpdateLabelAlternation(LabelAlternation::kHalves);
  // Both letters upper-case to B, so one character remains and the update is refused after
  // deduplication.
  EXPECT_FALSE(g->Update("bB", LabelDirection::kNormal).has_value());
  EXPECT_EQ(g->UppercaseChars(), "ASDF");
  EXPECT_EQ(g->LabelDirection(), LabelDirection::kReverse);
  ASSERT_TRUE(g->Update("jkl", LabelDirection::kNormal).has_value());
  // Three characters cubed.
  EXPECT_EQ(g->MaxHints(), 27u);
}

TEST(AlphabetGenerator, ReadingOrderCapAndCallerListUntouched) {
  LabelCache cache;
  AlphabetGenerator g(&cache);
  ASSERT_TRUE(g.Update("asdf", LabelDirection::kNormal).has_value());

  // 200 elements listed bottom-up, right-to-left.
  std::vector<ElementPtr> elems;
  // The exact reverse of reading order, so the generator has to sort. Only the first 64 of the 200
  // survive the cap; the last, i = 63, is row 6, column 3, at (60, 60).
  for (int row = 19; row >= 0; --row) {
    for (int col = 9; col >= 0; --col) elems.push_back(At(col * 20, row * 10));
  }
  const std::vector<ElementPtr> before = elems;
  auto hints = g.Generate(ctx::Context::Background(), elems).value();
  EXPECT_EQ(elems, before);
  ASSERT_EQ(hints.size(), 64u);
  for (std::size_t i = 0; i < hints.size(); ++i) {
    const geom::Point want{static_cast<int>(i % 10) * 20, static_cast<int>(i / 10) * 10};
    EXPECT_EQ(hints[i]->Element()->Bounds().min, want) << i;
    EXPECT_EQ(hints[i]->Position(), want + geom::Pt(5, 3));
  }
  // All 64 labels need three characters, because four characters have only 16 strings of two.
  EXPECT_EQ(hints.front()->Label(), "AAA");
  EXPECT_EQ(hints.back()->Label(), "FFF");
}

TEST(AlphabetGenerator, LabelsFollowSettings) {
  LabelCache cache;
  AlphabetGenerator g(&cache);
  ASSERT_TRUE(g.Update("asdf", LabelDirection::kReverse).has_value());
  std::vector<ElementPtr> elems;
  for (int i = 0; i < 5; ++i) elems.push_back(At(i * 20, 0));
  // Generates afresh on each call, so it shows the settings of that moment; the cache key includes
  // direction and alternation, so a changed setting cannot bring back an old list.
  const auto labels = [&] {
    std::string out;
    const auto hints = g.Generate(ctx::Context::Background(), elems).value();
    for (const auto& h : hints) out += h->Label() + " ";
    return out;
  };
  // In reverse the first position changes fastest: A, S, D, F run before a fixed A, then the
  // second position moves on to S.
  EXPECT_EQ(labels(), "AA SA DA FA AS ");
  g.UpdateLabelAlternation(LabelAlternation::kHalves);
  // With halves A, S and D, F, the second character comes from the other half than the first, so
  // AA gives way to AD.
  EXPECT_EQ(labels(), "AD SD DA FA AF ");
  g.UpdateLabelDirection(LabelDirection::kNormal);
  // Normal direction keeps A, S and D as single characters and extends only F, so no label is a
  // prefix of another.
  EXPECT_EQ(labels(), "A S D FA FS ");
}

TEST(AlphabetGenerator, FailuresAndEmptyInput) {
  LabelCache cache;
  AlphabetGenerator g(&cache);
  ASSERT_TRUE(g.Update("asdf", LabelDirection::kNormal).has_value());

  // Nothing to label: no error even on a cancelled context.
  auto [cancelled, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  EXPECT_TRUE(g.Generate(cancelled, {}).value().empty());

  const std::vector<ElementPtr> elems = {At(0, 0), At(10, 0)};
  auto err = g.Generate(cancelled, elems).error();
  EXPECT_EQ(err.Code(), derrors::kContextCanceled);
  EXPECT_EQ(err.Message(), "operation canceled");
  // The cause from the context stays reachable through the generator's own error.
  EXPECT_TRUE(derrors::Is(err, derrors::ErrCanceled()));

  // An absent element is refused, never dropped silently by the cap.
  std::vector<ElementPtr> with_null(100, nullptr);
  // The 100 absent elements sort ahead of this one and fill all 64 places under the cap, so the
  // refusal names hint 0.
  with_null.push_back(At(0, 0));
  err = g.Generate(ctx::Context::Background(), with_null).error();
  EXPECT_EQ(err.Code(), derrors::kHintGenerationFailed);
  EXPECT_EQ(err.Message(), "failed to create hint 0: [INVALID_INPUT] hint element cannot be nil");
}

}  // namespace
}  // namespace mivo::hint
