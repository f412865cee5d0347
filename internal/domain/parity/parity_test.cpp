/*
 * Checks platform lists, the written form of words and the queries on declarations. The W helper
 * builds the words, and the filter tests compare Names() rather than whole words, which shows both
 * the selection and its order.
 */
#include "internal/domain/parity/parity.hpp"

#include <gtest/gtest.h>

namespace mivo::parity {
namespace {

// Leaves the note empty, since no expectation here depends on it.
Word W(std::string_view kind, std::string name, std::string value, Platforms platforms) {
  return Word{Kind(kind), std::move(name), std::move(value), std::move(platforms), ""};
}

TEST(Platforms, EverywhereIgnoresOrderAndDuplicates) {
  EXPECT_TRUE(On(kWindows, kLinux, kDarwin).Everywhere());
  // A repeated darwin does no harm because the check looks for each required platform instead of
  // comparing sizes.
  EXPECT_TRUE(On(kDarwin, kDarwin, kLinux, kWindows).Everywhere());
  EXPECT_FALSE(On(kDarwin, kLinux).Everywhere());
  EXPECT_FALSE(Platforms{}.Everywhere());
  EXPECT_EQ(Everywhere().List(), (std::vector<Platform>{"darwin", "linux", "windows"}));
  EXPECT_TRUE(On(kLinux).Supports("linux"));
  // Names are compared exactly, so a capital letter is enough to miss.
  EXPECT_FALSE(On(kLinux).Supports("Linux"));
}

TEST(Platforms, CurrentIsAlwaysDarwin) {
  EXPECT_EQ(Current(), std::optional<Platform>("darwin"));
  EXPECT_EQ(PlatformFor("windows"), std::optional<Platform>("windows"));
  EXPECT_EQ(PlatformFor("freebsd"), std::nullopt);
  EXPECT_EQ(PlatformFor("Darwin"), std::nullopt);
}

TEST(Word, Written) {
  // The last case gives an action a value, which the written form leaves out.
  const std::pair<Word, std::string> cases[] = {
      {W(kKindOption, "general.foo", "bar", Everywhere()), "general.foo = bar"},
      {W(kKindOption, "general.foo", "", Everywhere()), "general.foo"},
      {W(kKindModeFlag, "repeat", "", Everywhere()), "--repeat"},
      {W(kKindModeFlag, "strategy", "vision", Everywhere()), "--strategy=vision"},
      {W(kKindAction, "hide_cursor", "", On(kDarwin)), "hide_cursor"},
      {W(kKindAction, "snap", "x", On(kDarwin)), "snap"},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(word.Written(), want);
}

TEST(Declaration, LookupMatchesValueExactly) {
  const Declaration d{W(kKindOption, "a.b", "x", On(kDarwin)), W(kKindOption, "a.c", "", On(kLinux)),
                      W(kKindModeFlag, "a.b", "", On(kLinux))};
  // An empty value is not a wildcard: the option a.b is declared only with the value x.
  EXPECT_EQ(d.Lookup(kKindOption, "a.b", ""), std::nullopt);
  EXPECT_EQ(d.Lookup(kKindOption, "a.b", "x")->platforms, On(kDarwin));
  EXPECT_EQ(d.Lookup(kKindOption, "a.c", "y"), std::nullopt);
  EXPECT_EQ(d.Lookup(kKindOption, "a.c", "")->platforms, On(kLinux));
  // The name a.b is declared under two kinds, and the kind decides which word is found.
  EXPECT_EQ(d.Lookup(kKindModeFlag, "a.b", "")->kind, "mode flag");
  EXPECT_EQ(d.Lookup(kKindAction, "a.b", ""), std::nullopt);
}

TEST(Declaration, FiltersKeepOrderAndLeaveInputAlone) {
  const Declaration d{W(kKindAction, "mac", "", On(kDarwin)), W(kKindAction, "lin", "", On(kLinux)),
                      W(kKindAction, "all", "", Everywhere()), W(kKindAction, "win", "", On(kWindows))};
  EXPECT_EQ(d.InertOn("darwin").Names(), (std::vector<std::string>{"lin", "win"}));
  EXPECT_EQ(d.Limited().Names(), (std::vector<std::string>{"mac", "lin", "win"}));
  EXPECT_EQ(d.size(), 4u);

  // Limited gives mac, lin and win, the empty declaration adds nothing, and InertOn("linux") gives
  // mac and win again, so the join must keep repeats.
  const Declaration joined = Join({d.Limited(), Declaration{}, d.InertOn("linux")});
  EXPECT_EQ(joined.Names(), (std::vector<std::string>{"mac", "lin", "win", "mac", "win"}));
}

}  // namespace
}  // namespace mivo::parity
