/*
 * Checks the screen lookup and the element filter of the ports package against fixed screens and
 * hand-built elements. The screen tests pin case folding, misses and which of two equal names is
 * returned. The filter tests start from DefaultElementFilter, change a few fields and compare the
 * verdict of Admits with the expected one. The table of text filters runs its cases through both
 * ElementFilter and ElementMatcher, so the two have to agree.
 */
#include "internal/ports/ports.hpp"

#include <gtest/gtest.h>

namespace mivo::ports {
namespace {

// Builds an element with the fixed id "id", so that a test names just the parts it filters on.
// After role the strings run title, description, value, search text; an omitted one is set to the
// empty string.
element::ElementPtr El(geom::Rect bounds, std::string role, std::string title = "",
                       std::string description = "", std::string value = "",
                       std::string search = "") {
  auto el = element::NewElement("id", bounds, std::move(role), element::WithTitle(std::move(title)),
                                element::WithDescription(std::move(description)),
                                element::WithValue(std::move(value)),
                                element::WithSearchText(std::move(search)));
  EXPECT_TRUE(el.has_value());
  return *el;
}

TEST(ScreenByNameTest, FoldsCaseFullyAndReportsMisses) {
  const std::vector<Screen> screens{
      {"Built-in Retina Display", {{0, 0}, {1440, 900}}},
      {"STRASSE", {{1440, 0}, {3360, 1080}}},
      {"Dell U2720Q", {{-2560, 0}, {0, 1440}}},
  };
  auto found = ScreenByName(screens, "dell u2720q");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->bounds, (geom::Rect{{-2560, 0}, {0, 1440}}));
  // Full folding: ß folds to "ss", which simple lower-casing would miss.
  found = ScreenByName(screens, "Straße");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "STRASSE");

  EXPECT_FALSE(ScreenByName(screens, "LG").has_value());
  // With no screens there is nothing to match, so even an empty name is a miss.
  EXPECT_FALSE(ScreenByName({}, "").has_value());
  EXPECT_EQ(ScreenNames(screens),
            (std::vector<std::string>{"Built-in Retina Display", "STRASSE", "Dell U2720Q"}));
}

TEST(ScreenByNameTest, FirstOfEqualNamesWins) {
  const std::vector<Screen> screens{{"Display", {{0, 0}, {10, 10}}},
                                    {"display", {{10, 0}, {20, 10}}}};
  // Both names fold to "display", so list order decides; the bounds tell which entry came back.
  EXPECT_EQ(ScreenByName(screens, "DISPLAY")->bounds, (geom::Rect{{0, 0}, {10, 10}}));
}

TEST(ElementFilterTest, DefaultAdmitsEveryElementOfOnePixelAndAsksForNoSideSource) {
  const ElementFilter filter = DefaultElementFilter();
  EXPECT_EQ(filter.min_size, (geom::Point{1, 1}));
  EXPECT_FALSE(filter.include_menubar || filter.include_dock ||
               filter.include_notification_center || filter.include_stage_manager ||
               filter.include_pip || filter.include_screen_capture || filter.skip_window_elements ||
               filter.read_element_state);
  EXPECT_TRUE(filter.additional_menubar_targets.empty());
  // The rectangle spans 6 - 5 = 1 in both directions, exactly min_size, so the limit is inclusive.
  EXPECT_TRUE(filter.Admits(*El({{5, 5}, {6, 6}}, "AXButton")));
  EXPECT_TRUE(filter.Admits(*El({{0, 0}, {400, 30}}, "AXStaticText", "Anything")));
}

TEST(ElementFilterTest, SizeAndRolesComeBeforeTextFilters) {
  ElementFilter filter = DefaultElementFilter();
  filter.min_size = {10, 10};
  filter.title_contains = "save";
  EXPECT_FALSE(filter.Admits(*El({{0, 0}, {9, 20}}, "AXButton", "Save")));  // too narrow
  EXPECT_FALSE(filter.Admits(*El({{0, 0}, {20, 9}}, "AXButton", "Save")));  // too short
  EXPECT_TRUE(filter.Admits(*El({{0, 0}, {10, 10}}, "AXButton", "Save")));

  filter.roles = {"AXButton", "AXLink"};
  // The title and the size fit here, so the rejection shows that a text match cannot make up for a
  // role outside the list.
  EXPECT_FALSE(filter.Admits(*El({{0, 0}, {20, 20}}, "AXCheckBox", "Save")));
  filter.exclude_roles = {"AXLink"};
  // AXLink is still listed in roles, so exclusion has to win over inclusion.
  EXPECT_FALSE(filter.Admits(*El({{0, 0}, {20, 20}}, "AXLink", "Save")));
  EXPECT_TRUE(filter.Admits(*El({{0, 0}, {20, 20}}, "AXButton", "Save as")));
}

TEST(ElementFilterTest, TextFiltersAreAlternativesWithoutRegardToCase) {
  struct Case {
    const char* name;
    ElementFilter filter;
    bool admitted;
  };
  const auto el = El({{0, 0}, {50, 20}}, "AXTextField", "Recipient", "The mail address",
                     "Ann@Example.org", "Ann");
  // Starts from a fresh default filter on every call, so no case inherits a setting from the one
  // before.
  auto with = [](auto set) {
    ElementFilter f = DefaultElementFilter();
    set(f);
    return f;
  };
  const std::vector<Case> cases{
      {"title", with([](ElementFilter& f) { f.title_contains = "RECIP"; }), true},
      {"title misses", with([](ElementFilter& f) { f.title_contains = "sender"; }), false},
      {"description", with([](ElementFilter& f) { f.description_contains = "Mail"; }), true},
      {"value matches though title does not", with([](ElementFilter& f) {
         f.title_contains = "sender";
         f.value_contains = "example";
       }),
       true},
      {"value with search text", with([](ElementFilter& f) { f.value_contains = ".org ann"; }),
       true},
      {"search text alone is not the title",
       with([](ElementFilter& f) { f.title_contains = "ann"; }), false},
      {"list entry in description", with([](ElementFilter& f) {
         f.text_contains_list = {"zzz", "ADDRESS"};
       }),
       true},
      {"list of empty entries sets no filter", with([](ElementFilter& f) {
         f.text_contains_list = {"", ""};
       }),
       true},
      {"list misses", with([](ElementFilter& f) {
         // One real entry turns the list into a filter. The empty entry beside it must not count
         // as a match, although an empty string is contained in every text.
         f.text_contains_list = {"zzz", ""};
       }),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.filter.Admits(*el), c.admitted) << c.name;
    EXPECT_EQ(ElementMatcher(c.filter).Admits(*el), c.admitted) << c.name;
  }
}

TEST(ElementFilterTest, ValueTextJoinsSearchTextWithABlank) {
  EXPECT_EQ(FilterValueText(*El({{0, 0}, {1, 1}}, "r", "", "", "v", "s")), "v s");
  EXPECT_EQ(FilterValueText(*El({{0, 0}, {1, 1}}, "r", "", "", "v")), "v");
  // The blank is kept even with no value in front of it, whereas an element without search text
  // gets no trailing blank.
  EXPECT_EQ(FilterValueText(*El({{0, 0}, {1, 1}}, "r", "", "", "", "s")), " s");
}

}  // namespace
}  // namespace mivo::ports
