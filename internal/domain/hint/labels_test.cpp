/*
 * Pins the label sequences letter by letter for small counts and checks them by property for
 * larger ones. The sequence tests go through two helpers: one splits a string into one-byte
 * characters, the other joins the computed labels into a single line that can be compared with a
 * table. The cache tests use the same splitting. Eviction there runs on a hand-moved clock, so the
 * order of use is exact, while the concurrent test runs on the real clock and relies only on
 * results that hold for every interleaving.
 */
#include "internal/domain/hint/labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

namespace mivo::hint {
namespace {

// Splits by byte, so it suits one-byte characters only; the test with a wider character replaces
// an element afterwards.
std::vector<std::string> Split(std::string_view chars) {
  std::vector<std::string> out;
  for (char c : chars) out.emplace_back(1, c);
  return out;
}

// The separator is added once the output is non-empty, which works because no expected label is
// empty.
std::string Seq(std::string_view chars, std::size_t n, LabelDirection d, LabelAlternation a) {
  std::string out;
  for (std::string_view l : ComputeLabels(Split(chars), n, d, a)) {
    if (!out.empty()) out += ' ';
    out += l;
  }
  return out;
}

struct Row {
  std::string chars;
  std::size_t n;
  std::string normal;
  std::string reverse;
};

// In the normal direction, a character from the end gives up its one-letter label to become a
// prefix. For ASDF and 10, D and F do so: 4 - 2 + 8 = 10. With 12, S goes too, which makes room
// for 13, and the last label, FF, is left out. The reverse direction uses the shortest single
// length that holds n, so ABC takes two letters for 4 and three for 10, since 3 × 3 = 9.
TEST(ComputeLabels, PlainTable) {
  const Row rows[] = {
      {"ABC", 2, "A B", "A B"},
      {"ABC", 4, "A B CA CB", "AA BA CA AB"},
      {"ABC", 10, "AA AB AC BA BB BC CA CB CCA CCB", "AAA BAA CAA ABA BBA CBA ACA BCA CCA AAB"},
      {"ASDF", 5, "A S D FA FS", "AA SA DA FA AS"},
      {"ASDF", 10, "A S DA DS DD DF FA FS FD FF", "AA SA DA FA AS SS DS FS AD SD"},
      {"ASDF", 12, "A SA SS SD SF DA DS DD DF FA FS FD", "AA SA DA FA AS SS DS FS AD SD DD FD"},
      {"ASDF", 17, "AA AS AD AF SA SS SD SF DA DS DD DF FA FS FD FFA FFS",
       "AAA SAA DAA FAA ASA SSA DSA FSA ADA SDA DDA FDA AFA SFA DFA FFA AAS"},
      {"ASDFGH", 10, "A S D F G HA HS HD HF HG", "AA SA DA FA GA HA AS SS DS FS"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Seq(r.chars, r.n, LabelDirection::kNormal, LabelAlternation::kNone), r.normal)
        << r.chars << " " << r.n;
    EXPECT_EQ(Seq(r.chars, r.n, LabelDirection::kReverse, LabelAlternation::kNone), r.reverse)
        << r.chars << " " << r.n;
  }
}

// ASDF splits into AS and DF, so a letter can be followed only by the two of the other half. That
// gives 8 two-letter labels; for 10, FA and FS each give way to two longer ones: 8 - 2 + 4 = 10.
// In the two-letter reverse rows, the last letters come from the second and first half by turns:
// F, A, G, S for ASDFGH.
TEST(ComputeLabels, HalvesTable) {
  const Row rows[] = {
      {"ASDF", 5, "A S D FA FS", "AD SD DA FA AF"},
      {"ASDF", 10, "AD AF SD SF DA DS FAD FAF FSD FSF", "ADA SDA DAD FAD AFA SFA DSD FSD ADS SDS"},
      {"ASDF", 12, "AD AF SD SF DAD DAF DSD DSF FAD FAF FSD FSF",
       "ADA SDA DAD FAD AFA SFA DSD FSD ADS SDS DAF FAF"},
      {"ASDFGH", 9, "A S D F GA GS HA HS HD", "AF SF DF FA GA HA AG SG DG"},
      {"ASDFGH", 10, "A S D F GA GS GD HA HS HD", "AF SF DF FA GA HA AG SG DG FS"},
      {"ASDFGH", 20, "AF AG AH SF SG SH DF DG DH FA FS FD GA GS GD HA HS HDF HDG HDH",
       "AFA SFA DFA FAF GAF HAF AGA SGA DGA FSF GSF HSF AHA SHA DHA FDF GDF HDF AFS SFS"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Seq(r.chars, r.n, LabelDirection::kNormal, LabelAlternation::kHalves), r.normal)
        << r.chars << " " << r.n;
    EXPECT_EQ(Seq(r.chars, r.n, LabelDirection::kReverse, LabelAlternation::kHalves), r.reverse)
        << r.chars << " " << r.n;
  }
}

// The limit h × f × L is the number of alternating three-letter labels, with h and f the sizes of
// the halves. For ASDF it is 2 × 2 × 4 = 16, so 17 is the first count past it.
TEST(ComputeLabels, HalvesFallBackToPlain) {
  for (const auto d : {LabelDirection::kNormal, LabelDirection::kReverse}) {
    // Above h × f × L alternating labels, and with too few characters to split.
    EXPECT_EQ(Seq("ASDF", 17, d, LabelAlternation::kHalves), Seq("ASDF", 17, d, LabelAlternation::kNone));
    EXPECT_EQ(Seq("ABC", 7, d, LabelAlternation::kHalves), Seq("ABC", 7, d, LabelAlternation::kNone));
    // One-letter labels have no neighbouring characters to alternate, so both directions give the
    // characters in order.
    EXPECT_EQ(Seq("ASDFG", 4, d, LabelAlternation::kHalves), "A S D F");
  }
}

// The edges of a length: 8 labels use up the single letters, the ninth makes K a prefix, and 64 =
// 8 × 8 fills the two-letter labels with no third letter needed.
TEST(ComputeLabels, BoundarySizes) {
  const std::string chars = "ASDFGHJK";  // L = 8
  EXPECT_EQ(Seq(chars, 8, LabelDirection::kNormal, LabelAlternation::kNone), "A S D F G H J K");
  EXPECT_EQ(Seq(chars, 8, LabelDirection::kReverse, LabelAlternation::kNone), "A S D F G H J K");
  EXPECT_EQ(Seq(chars, 9, LabelDirection::kNormal, LabelAlternation::kNone), "A S D F G H J KA KS");
  const auto square = ComputeLabels(Split(chars), 64, LabelDirection::kNormal, LabelAlternation::kNone);
  const auto square_rev = ComputeLabels(Split(chars), 64, LabelDirection::kReverse, LabelAlternation::kNone);
  for (const auto* labels : {&square, &square_rev}) {
    ASSERT_EQ(labels->size(), 64u);
    for (std::string_view l : *labels) EXPECT_EQ(l.size(), 2u) << l;
  }
}

// Every call gives n distinct labels; no label is a prefix of another in the
// normal direction and, with equal lengths, in the reverse one.
TEST(ComputeLabels, DistinctAndPrefixFree) {
  for (const std::string chars : {"AB", "ABC", "ASDF", "ASDFG", "ASDFGHJKL"}) {
    const std::size_t l = chars.size();
    // Tries each count up to 40, then every seventh, up to the number of three-letter labels.
    for (std::size_t n = 1; n <= l * l * l; n += (n < 40 ? 1 : 7)) {
      for (const auto d : {LabelDirection::kNormal, LabelDirection::kReverse}) {
        for (const auto a : {LabelAlternation::kNone, LabelAlternation::kHalves}) {
          const auto labels = ComputeLabels(Split(chars), n, d, a);
          ASSERT_EQ(labels.size(), n) << chars << " " << n;
          const std::set<std::string> sorted(labels.begin(), labels.end());
          ASSERT_EQ(sorted.size(), n) << chars << " " << n;
          // Checking neighbours is enough: in sorted order the strings that begin with a label
          // come directly after it, so if it is a prefix of any other, it is a prefix of the next
          // one.
          for (auto it = sorted.begin(); std::next(it) != sorted.end(); ++it) {
            ASSERT_FALSE(std::next(it)->starts_with(*it))
                << chars << " n=" << n << " " << *it << " / " << *std::next(it);
          }
        }
      }
    }
  }
}

// Labels over one-byte characters take a fast path; over wider characters
// the general one. Both must give the same sequence: the labels over ÉBC…
// read with É as A are the labels over ABC…, at every length the counting
// reaches (up to 7 characters with two of them).
TEST(ComputeLabels, WideCharactersLabelLikeOneByteOnes) {
  // Many counts sit on or next to a power of the character count, where the label length changes:
  // 63, 64, 65 around 4³, 80, 81, 82 around 9², 729 = 9³ and 17576 = 26³. For AB, 100 needs seven
  // letters, as 2⁶ = 64 is too few.
  const struct {
    std::string chars;
    std::vector<std::size_t> counts;
  } cases[] = {
      {"AB", {1, 2, 3, 5, 9, 17, 100}},
      {"ASDF", {3, 5, 17, 63, 64, 65, 200}},
      {"ASDFGHJKL", {8, 9, 10, 80, 81, 82, 700, 729, 730}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {25, 677, 17576, 20000}},
  };
  // Each pass turns one two-byte É into A, so the loop ends when none is left.
  const auto narrow = [](std::string_view label) {
    std::string out(label);
    for (std::size_t at; (at = out.find("É")) != std::string::npos;) out.replace(at, 2, "A");
    return out;
  };
  for (const auto& c : cases) {
    std::vector<std::string> wide = Split(c.chars);
    // Every character set here begins with A, so reading É back as A restores the narrow label
    // exactly.
    wide[0] = "É";
    for (std::size_t n : c.counts) {
      for (const auto d : {LabelDirection::kNormal, LabelDirection::kReverse}) {
        const LabelList want = ComputeLabels(Split(c.chars), n, d, LabelAlternation::kNone);
        const LabelList got = ComputeLabels(wide, n, d, LabelAlternation::kNone);
        ASSERT_EQ(got.size(), want.size()) << c.chars << " " << n;
        for (std::size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(narrow(got[i]), want[i]) << c.chars << " n=" << n << " i=" << i;
        }
      }
    }
  }
}

TEST(LabelList, RunsOfEqualWidths) {
  LabelList list;
  // Width is counted in bytes: ÉA takes three, the same as DFA, though it has two characters.
  for (std::string_view l : {"A", "S", "DA", "DS", "ÉA", "DFA"}) list.PushBack(l);
  // Extend hands back unwritten space, so the four bytes are filled before anything reads the
  // list. They form two labels, GH and JK, and return to a width used earlier in the list.
  std::memcpy(list.Extend(2, 2), "GHJK", 4);
  const std::vector<std::string_view> want = {"A", "S", "DA", "DS", "ÉA", "DFA", "GH", "JK"};
  ASSERT_EQ(list.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(list[i], want[i]) << i;
  EXPECT_TRUE(std::equal(list.begin(), list.end(), want.begin(), want.end()));

  // Equality is by the labels, however they were appended.
  LabelList same;
  for (std::string_view l : want) same.PushBack(l);
  EXPECT_EQ(same, list);
  same.PushBack("K");
  EXPECT_NE(same, list);
  EXPECT_TRUE(LabelList().empty());
}

TEST(LabelEnums, Strings) {
  EXPECT_EQ(LabelDirectionString(LabelDirection::kReverse), "reverse");
  EXPECT_EQ(LabelDirectionString(LabelDirection::kNormal), "normal");
  EXPECT_EQ(LabelDirectionString(static_cast<LabelDirection>(7)), "normal");
  EXPECT_EQ(Opposite(static_cast<LabelDirection>(7)), LabelDirection::kReverse);
  EXPECT_EQ(Opposite(LabelDirection::kReverse), LabelDirection::kNormal);
  EXPECT_EQ(LabelAlternationString(LabelAlternation::kHalves), "halves");
  EXPECT_EQ(LabelAlternationString(static_cast<LabelAlternation>(5)), "none");
}

// Time stands still until Advance is called, so the tests decide the order of last use.
class FakeClock {
 public:
  LabelCache::Clock::time_point Now() { return now_; }
  void Advance() { now_ += std::chrono::seconds(1); }

 private:
  LabelCache::Clock::time_point now_{};
};

TEST(LabelCache, EvictsLeastRecentlyUsed) {
  FakeClock clock;
  LabelCache cache([&clock] { return clock.Now(); });
  const auto chars = Split("ASDF");
  // The clock moves before each request, so no two of these uses share a time and the oldest entry
  // is unambiguous.
  const auto get = [&](std::size_t n) {
    clock.Advance();
    return cache.Get("ASDF", chars, n, LabelDirection::kNormal, LabelAlternation::kNone);
  };
  const auto key = [](std::size_t n) {
    return LabelCache::Key("ASDF", LabelDirection::kNormal, LabelAlternation::kNone, n);
  };
  EXPECT_EQ(key(12), "ASDF:normal:none:12");

  for (std::size_t n = 1; n <= 64; ++n) get(n);
  EXPECT_EQ(cache.Size(), 64u);
  const Labels first = get(1);  // a hit refreshes key 1, so key 2 is now the oldest
  // Compares the shared pointers, not the labels, so an equal but recomputed list would fail.
  EXPECT_EQ(first, get(1));     // the very list the cache holds
  const auto other = [&](std::size_t n) {
    clock.Advance();
    cache.Get("ASDF", chars, n, LabelDirection::kReverse, LabelAlternation::kNone);
  };
  // The reverse direction makes this a new key although normal 3 is already cached. It pushes out
  // key 2, and the next new key pushes out key 3.
  other(3);  // the 65th distinct key
  EXPECT_EQ(cache.Size(), 64u);
  EXPECT_FALSE(cache.Contains(key(2)));
  EXPECT_TRUE(cache.Contains(key(1)));
  EXPECT_TRUE(cache.Contains(key(3)));
  other(4);
  EXPECT_FALSE(cache.Contains(key(3)));
  EXPECT_TRUE(cache.Contains(key(4)));
  EXPECT_EQ(cache.Size(), 64u);

  // The result is dereferenced at once, so a count of zero has to yield an empty list and not a
  // null pointer.
  EXPECT_TRUE(cache.Get("ASDF", chars, 0, LabelDirection::kNormal, LabelAlternation::kNone)->empty());
  EXPECT_EQ(cache.Size(), 64u);
}

TEST(LabelCache, ConcurrentCallersShareOneEntry) {
  LabelCache cache;
  const auto chars = Split("ASDFGHJKL");
  // Sized before the threads start, so each one writes its own slot and the vector never
  // reallocates under them; the index is captured by value because the loop goes on changing it.
  std::vector<Labels> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      got[i] = cache.Get("ASDFGHJKL", chars, 500, LabelDirection::kNormal, LabelAlternation::kNone);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(cache.Size(), 1u);
  const Labels stored = cache.Get("ASDFGHJKL", chars, 500, LabelDirection::kNormal, LabelAlternation::kNone);
  // Compares the labels rather than the pointers.
  for (const Labels& l : got) EXPECT_EQ(*l, *stored);
}

// If the key left out the alternation, the second request would be answered with the first one's
// list. At 12 the two differ even in length: three letters with halves, two without.
TEST(LabelCache, KeysSeparateAlternations) {
  LabelCache cache;
  const auto chars = Split("ASDF");
  const auto halves = cache.Get("ASDF", chars, 12, LabelDirection::kReverse, LabelAlternation::kHalves);
  const auto none = cache.Get("ASDF", chars, 12, LabelDirection::kReverse, LabelAlternation::kNone);
  EXPECT_NE(*halves, *none);
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_NE(LabelCache::Key("ASDF", LabelDirection::kReverse, LabelAlternation::kHalves, 12),
            LabelCache::Key("ASDF", LabelDirection::kReverse, LabelAlternation::kNone, 12));
}

}  // namespace
}  // namespace mivo::hint
