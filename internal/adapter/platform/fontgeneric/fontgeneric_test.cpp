/*
 * Runs one table of names through Resolve. The three families differ from each other and from
 * every generic word, so a result shows which field was picked or that the name passed through.
 */
#include "internal/adapter/platform/fontgeneric/fontgeneric.hpp"

#include <gtest/gtest.h>

namespace mivo::fontgeneric {
namespace {

TEST(FamiliesTest, GenericWordsAndPassThrough) {
  const Families f{"Helvetica Neue", "Times New Roman", "Menlo"};
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"SansSerif", "Helvetica Neue"},
      {"sans_serif", "Helvetica Neue"},
      {"Sans-Serif", "Helvetica Neue"},
      {"SANS", "Helvetica Neue"},
      {"", "Helvetica Neue"},
      {" \t ", "Helvetica Neue"},
      {"serif", "Times New Roman"},
      {"Monospace", "Menlo"},
      {"  mono ", "Menlo"},
      {"mono space", "Menlo"},
      {"Monaco", "Monaco"},
      {"  Fira Code\t", "Fira Code"},  // trimmed, letter case kept
      {"serifs", "serifs"},
      {"sans\xFF", "sans\xFF"},  // an invalid byte makes no generic word
  };
  // The quotes in the message make the blank names readable when one of them fails.
  for (const auto& c : cases) EXPECT_EQ(f.Resolve(c.name), c.want) << '"' << c.name << '"';
}

}  // namespace
}  // namespace mivo::fontgeneric
