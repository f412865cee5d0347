#include "internal/domain/hint/collection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace mivo::hint {
namespace {

using element::NewElement;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

HintPtr H(std::string label, std::string title = "", std::string value = "", std::string description = "",
          std::string search = "") {
  static int next_id = 0;
  auto e = NewElement("e" + std::to_string(++next_id), geom::R(0, 0, 10, 10), "AXButton",
                      element::WithTitle(title), element::WithValue(value),
                      element::WithDescription(description), element::WithSearchText(search))
               .value();
  return NewHint(std::move(label), e, e->Center()).value();
}

std::vector<std::string> LabelsOf(const std::vector<HintPtr>& hints) {
  std::vector<std::string> out;
  for (const auto& h : hints) out.push_back(h->Label() + (h->MatchedPrefix().empty() ? "" : "/" + h->MatchedPrefix()));
  return out;
}

TEST(NewHint, RefusesEmptyLabelAndMissingElement) {
  auto e = NewElement("e", geom::R(0, 0, 1, 1), "").value();
  EXPECT_EQ(NewHint("", e, {}).error().Message(), "hint label cannot be empty");
  EXPECT_EQ(NewHint("A", nullptr, {}).error().Message(), "hint element cannot be nil");
  EXPECT_EQ(NewHint("", nullptr, {}).error().Code(), derrors::kInvalidInput);

  const HintPtr h = NewHint("ab", e, {3, 4}).value();
  EXPECT_EQ(h->LabelUpper(), "AB");
  const HintPtr typed = h->WithMatchedPrefix("A");
  EXPECT_EQ(typed->MatchedPrefix(), "A");
  EXPECT_EQ(h->MatchedPrefix(), "");  // the original is unchanged
  EXPECT_EQ(typed->Position(), geom::Pt(3, 4));
}

// A collection lays its trie out once; a trie still being filled, or filled
// further after that, must answer exactly as the laid-out one: label order,
// equal labels in insertion order, lower-case prefixes, digits and wider
// characters around the letters, labels that differ from their upper case,
// and bytes that are not UTF-8.
// Hints built in one block behave as NewHint's: the same refusals, each hint
// alive on its own after the block and the other hints are gone, and a
// block filled past its capacity still answers hints.
TEST(HintBlock, HintsLikeNewHintAndOutliveTheBlock) {
  auto e = NewElement("e", geom::R(0, 0, 4, 4), "").value();
  HintPtr kept;
  HintPtr typed;
  {
    HintBlock block(2);
    EXPECT_EQ(block.Add("", e, {}).error().Message(), "hint label cannot be empty");
    EXPECT_EQ(block.Add("a", nullptr, {}).error().Message(), "hint element cannot be nil");
    const HintPtr first = block.Add("ab", e, {1, 2}).value();
    kept = block.Add("é", e, {3, 4}).value();
    const HintPtr beyond = block.Add("CD", e, {5, 6}).value();  // past the capacity
    typed = block.AddWithMatchedPrefix(*first, "A");
    EXPECT_EQ(first->LabelUpper(), "AB");
    EXPECT_EQ(beyond->Label(), "CD");
    EXPECT_EQ(first->MatchedPrefix(), "");
  }
  EXPECT_EQ(kept->Label(), "é");
  EXPECT_EQ(kept->LabelUpper(), "É");
  EXPECT_EQ(kept->Element(), e);
  EXPECT_EQ(kept->Position(), geom::Pt(3, 4));
  EXPECT_EQ(typed->Label(), "ab");
  EXPECT_EQ(typed->MatchedPrefix(), "A");
  EXPECT_EQ(typed->Position(), geom::Pt(1, 2));

  // Starting a block over never touches a hint somebody still holds.
  HintBlock reused(1);
  HintPtr held = reused.AddWithMatchedPrefix(*kept, "X");
  reused.Reuse(1);
  EXPECT_EQ(reused.AddWithMatchedPrefix(*kept, "Y")->MatchedPrefix(), "Y");
  EXPECT_EQ(held->MatchedPrefix(), "X");
  held.reset();
  reused.Reuse(1);  // now nobody holds the block: its memory serves again
  EXPECT_EQ(reused.AddWithMatchedPrefix(*kept, "Z")->MatchedPrefix(), "Z");
}

TEST(Trie, AnswersTheSameBeforeAndAfterFreezing) {
  const std::vector<HintPtr> hints = {H("AS"), H("A1"), H("0A"), H("AS"), H("ÉA"), H("A"),   H("Aé"),
                                      H("AÉ"), H("ZZ"), H("a2"), H("A\xff"), H("A\xfe"), H("S")};
  Trie building;
  for (const HintPtr& h : hints) building.Insert(h);
  Trie frozen;
  for (const HintPtr& h : hints) frozen.Insert(h);
  frozen.Freeze();
  Trie grown;  // frozen halfway, then filled further
  for (std::size_t i = 0; i < hints.size(); ++i) {
    if (i == 5) grown.Freeze();
    grown.Insert(hints[i]);
  }
  Trie letters;  // one that takes the ordered path
  for (std::size_t i : {0, 3, 5, 8, 12}) letters.Insert(hints[i]);
  letters.Freeze();

  for (std::string_view prefix : {"", "A", "a", "AS", "É", "é", "0", "Z", "Q", "A\xff", "ASD"}) {
    const auto want = LabelsOf(building.FindByPrefix(prefix));
    EXPECT_EQ(LabelsOf(frozen.FindByPrefix(prefix)), want) << prefix;
    EXPECT_EQ(LabelsOf(grown.FindByPrefix(prefix)), want) << prefix;
    EXPECT_TRUE(std::is_sorted(want.begin(), want.end())) << prefix;
  }
  EXPECT_THAT(LabelsOf(frozen.FindByPrefix("a")), ElementsAre("A", "A1", "AS", "AS", "AÉ", "Aé", "A\xfe", "A\xff", "a2"));
  EXPECT_THAT(LabelsOf(letters.FindByPrefix("")), ElementsAre("A", "AS", "AS", "S", "ZZ"));
  EXPECT_EQ(frozen.FindByPrefix("as")[0], hints[0]);  // equal labels keep insertion order
  EXPECT_EQ(frozen.FindByPrefix("as")[1], hints[3]);
}

TEST(Trie, PrefixSearchInLabelOrder) {
  const CollectionPtr c = NewCollection({H("AS"), H("A"), H("AD"), H("SA"), H("AS")});
  EXPECT_THAT(LabelsOf(c->Trie().FindByPrefix("A")), ElementsAre("A", "AD", "AS", "AS"));
  EXPECT_THAT(LabelsOf(c->Trie().FindByPrefix("a")), ElementsAre("A", "AD", "AS", "AS"));
  EXPECT_THAT(LabelsOf(c->Trie().FindByPrefix("as")), ElementsAre("AS", "AS"));
  EXPECT_THAT(c->Trie().FindByPrefix("X"), IsEmpty());
  EXPECT_THAT(c->Trie().FindByPrefix("ASD"), IsEmpty());
  EXPECT_THAT(LabelsOf(c->Trie().FindByPrefix("")), ElementsAre("A", "AD", "AS", "AS", "SA"));

  // Collection order for an empty prefix; the later duplicate wins by label.
  EXPECT_THAT(LabelsOf(c->FilterByPrefix("")), ElementsAre("AS", "A", "AD", "SA", "AS"));
  EXPECT_EQ(c->FindByLabel("AS"), c->All()[4]);
  EXPECT_EQ(c->FindByLabel("as"), nullptr);
  EXPECT_EQ(c->Count(), 5u);

  // Labels beyond A-Z go through the map.
  const CollectionPtr other = NewCollection({H("é1"), H("É2"), H("1")});
  EXPECT_THAT(LabelsOf(other->FilterByPrefix("é")), ElementsAre("É2", "é1"));
}

TEST(FilterBySearch, RanksAcrossTextsAndKeepsCollectionOrderAmongEquals) {
  const CollectionPtr c = NewCollection({
      H("A", "unsaved changes"),       // substring
      H("S", "Save"),                  // exact
      H("D", "quick save"),            // word start
      H("F", "Autosave", "save as"),   // title substring, value prefix
      H("G", "Open"),                  // no match
      H("H", "", "", "", "save"),      // exact through the search text
  });
  const CollectionPtr r = c->FilterBySearch("save");
  EXPECT_THAT(LabelsOf(r->All()), ElementsAre("S", "H", "F", "D", "A"));
  EXPECT_EQ(r->FindByLabel("F"), c->FindByLabel("F"));  // unchanged hints are shared
  EXPECT_THAT(LabelsOf(r->FilterByPrefix("s")), ElementsAre("S"));  // a fresh trie

  EXPECT_EQ(c->FilterBySearch(""), c);
  EXPECT_THAT(LabelsOf(c->FilterBySearch("café")->All()), IsEmpty());
  const CollectionPtr accents = NewCollection({H("A", "Café"), H("B", "Cafeteria")});
  EXPECT_THAT(LabelsOf(accents->FilterBySearch("cafe")->All()), ElementsAre("A", "B"));
  EXPECT_THAT(LabelsOf(accents->FilterBySearch("CAFÉ")->All()), ElementsAre("A", "B"));
}

TEST(FilterBySearch, TrailingWordIsALabelPrefix) {
  const CollectionPtr c = NewCollection({
      H("AS", "save draft"), H("SA", "Save"), H("AD", "Save all"), H("AF", "open"), H("DA", "unsaved"),
  });
  // "save a": the hints matching "save" whose label begins with A, marked.
  EXPECT_THAT(LabelsOf(c->FilterBySearch("save a")->All()), ElementsAre("AS/A", "AD/A"));
  // The words alone when the query ends with a blank.
  EXPECT_THAT(LabelsOf(c->FilterBySearch("save ")->All()), ElementsAre("SA", "AS", "AD", "DA"));
  // A leading blank filters by label prefix alone, all at rank 0.
  EXPECT_THAT(LabelsOf(c->FilterBySearch(" a")->All()), ElementsAre("AS/A", "AD/A", "AF/A"));
  // When the head does not match, the whole query still may.
  const CollectionPtr words = NewCollection({H("SS", "save all"), H("AA", "nothing")});
  EXPECT_THAT(LabelsOf(words->FilterBySearch("save al")->All()), ElementsAre("SS"));
  EXPECT_THAT(LabelsOf(words->FilterBySearch("xyz s")->All()), IsEmpty());
}

TEST(FilterBySearch, BestOfFourTexts) {
  // Title ranks 4 (substring), value ranks 1 (prefix): the hint ranks 1 and
  // comes before a hint at rank 2.
  const CollectionPtr c = NewCollection({H("A", "my file"), H("B", "refile", "filed")});
  EXPECT_THAT(LabelsOf(c->FilterBySearch("file")->All()), ElementsAre("B", "A"));
}

TEST(FilterBySearch, ConcurrentFirstSearchesAgree) {
  std::vector<HintPtr> hints;
  for (int i = 0; i < 500; ++i) hints.push_back(H("L" + std::to_string(i), "item " + std::to_string(i)));
  const CollectionPtr c = NewCollection(hints);
  std::vector<std::size_t> counts(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] { counts[t] = c->FilterBySearch("item 4")->Count(); });
  }
  for (auto& th : threads) th.join();
  for (std::size_t n : counts) EXPECT_EQ(n, counts[0]);
  EXPECT_GT(counts[0], 0u);
}

TEST(WithoutMatchedPrefixes, SameCollectionOrCleanCopy) {
  const CollectionPtr plain = NewCollection({H("A"), H("B")});
  EXPECT_EQ(plain->WithoutMatchedPrefixes(), plain);
  const CollectionPtr marked = NewCollection({H("A")->WithMatchedPrefix("A"), H("B")});
  const CollectionPtr clean = marked->WithoutMatchedPrefixes();
  EXPECT_NE(clean, marked);
  EXPECT_THAT(LabelsOf(clean->All()), ElementsAre("A", "B"));
  EXPECT_EQ(clean->All()[1], marked->All()[1]);
}

}  // namespace
}  // namespace mivo::hint
