/*
 * Covers the order of the two refusals, the defaults, the rule that a later option wins, and the
 * fallback order of Text(). Elements are built through the variadic NewElement, which gathers the
 * options into a span.
 */
#include "internal/domain/element/element.hpp"

#include <gtest/gtest.h>

namespace mivo::element {
namespace {

using geom::R;

TEST(NewElement, RefusesEmptyIdBeforeEmptyBounds) {
  const struct {
    std::string id;
    geom::Rect bounds;
    std::string message;
  } cases[] = {
      {"", R(0, 0, 0, 0), "element ID cannot be empty"},
      {"", R(0, 0, 10, 10), "element ID cannot be empty"},
      {"e", geom::Rect{{0, 0}, {0, 10}}, "element bounds cannot be empty"},
      {"e", geom::Rect{{5, 5}, {10, 2}}, "element bounds cannot be empty"},  // max above min
  };
  // The first row has both faults and expects the id message. The last two rows are empty in
  // different ways: zero width, and a maximum y of 2 below the minimum of 5.
  for (const auto& c : cases) {
    auto got = NewElement(c.id, c.bounds, "AXButton");
    ASSERT_FALSE(got.has_value()) << c.id << " " << c.bounds;
    EXPECT_EQ(got.error().Code(), derrors::kInvalidInput);
    EXPECT_EQ(got.error().Message(), c.message);
  }
}

TEST(NewElement, DefaultsAndOptionsInOrder) {
  // With no options the template passes an empty span, as an array of length zero is not allowed.
  auto plain = NewElement("a", R(10, 20, 31, 41), "AXButton").value();
  EXPECT_EQ(plain->Source(), "axtree");
  EXPECT_FALSE(plain->IsVisionOnly());
  EXPECT_FALSE(plain->IsClickable());
  EXPECT_FALSE(plain->IsFocused());
  // (10 + 31) / 2 = 20.5 and (20 + 41) / 2 = 30.5, both rounded down.
  EXPECT_EQ(plain->Center(), geom::Pt(20, 30));  // truncating halves

  auto e = NewElement("b", R(0, 0, 4, 4), "AXLink", WithTitle("first"), WithTitle("second"),
                      WithClickable(true), WithFocused(true), WithSource("vision"),
                      WithIdentifier("ident"), WithSearchText("more"))
               .value();
  EXPECT_EQ(e->Title(), "second");
  EXPECT_TRUE(e->IsClickable());
  EXPECT_TRUE(e->IsFocused());
  // Follows from the source alone: "vision" differs from the default "axtree".
  EXPECT_TRUE(e->IsVisionOnly());
  EXPECT_EQ(e->Identifier(), "ident");
  EXPECT_EQ(e->SearchText(), "more");
  EXPECT_EQ(e->Role(), "AXLink");
}

TEST(Element, TextPrefersValueThenTitleThenDescription) {
  const struct {
    std::string value, title, description, want;
  } cases[] = {
      {"v", "t", "d", "v"},
      {"", "t", "d", "t"},
      {"", "", "d", "d"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // Setting a field to an empty string counts the same as leaving it out. The empty role is
    // accepted, since only the id and the bounds are checked.
    auto e = NewElement("x", R(0, 0, 1, 1), "", WithValue(c.value), WithTitle(c.title),
                        WithDescription(c.description))
                 .value();
    EXPECT_EQ(e->Text(), c.want);
  }
}

}  // namespace
}  // namespace mivo::element
