/*
 * Checks node conversion, filter lowering, matching and the release of nodes, using the fakes from
 * fakeclient_test.hpp. The refusal cases compare the whole error text, which fixes the code, the
 * message and the wrapped cause together. The matching cases pass their filters through
 * LowerFilter first, as MatchesFilter expects, and build their elements directly instead of
 * through a node. The last test runs the whole path with ConvertNodes, over nodes that share one
 * release counter.
 */
#include "internal/adapter/accessibility/convert.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/adapter/accessibility/fakeclient_test.hpp"

namespace mivo::accessibility {
namespace {

using testing::FakeNode;
using testing::NodeSpec;
using testing::ReleaseCount;
using testing::TextNode;

// The default bounds and role pass an otherwise empty filter, so a matching case names only what
// it is about. The id can be the same for each element because matching does not read it.
element::ElementPtr Make(std::string title, std::string description, std::string value, std::string search,
                         geom::Rect bounds = {{0, 0}, {10, 10}}, std::string role = "AXButton") {
  auto e = element::NewElement("e", bounds, std::move(role), element::WithTitle(std::move(title)),
                               element::WithDescription(std::move(description)), element::WithValue(std::move(value)),
                               element::WithSearchText(std::move(search)));
  EXPECT_TRUE(e.has_value());
  return *e;
}

TEST(ConvertTest, NodesBecomeElementsWithTheirSearchTextWhenTheyOfferOne) {
  // Each text differs from the others, so an answer that ended up in the wrong field would show.
  // The bounds are 20 wide and 10 high, which also tells the two sides apart.
  NodeSpec spec{.id = "elem_0x1", .bounds = {{5, 6}, {25, 16}}, .role = "AXLink", .title = "T", .description = "D",
                .value = "V", .search_text = "T D V more", .identifier = "idf", .clickable = true, .focused = true};
  // The node lives only until the end of this statement, so the checks below read the element
  // after its node is gone.
  auto with_text = ConvertToDomainElement(TextNode(spec).get());
  ASSERT_TRUE(with_text.has_value()) << with_text.error().Text();
  const element::Element& e = **with_text;
  EXPECT_EQ(e.ID(), "elem_0x1");
  EXPECT_EQ(e.Bounds(), spec.bounds);
  EXPECT_EQ(e.Role(), "AXLink");
  EXPECT_TRUE(e.IsClickable());
  EXPECT_EQ(e.Title(), "T");
  EXPECT_EQ(e.Description(), "D");
  EXPECT_EQ(e.Value(), "V");
  EXPECT_EQ(e.SearchText(), "T D V more");
  EXPECT_TRUE(e.IsFocused());
  EXPECT_EQ(e.Identifier(), "idf");
  // The conversion passes no source, so this value comes from NewElement itself.
  EXPECT_EQ(e.Source(), "axtree");

  // The spec still holds a search text, but a FakeNode is no SearchTextSource. The cast in the
  // conversion therefore gives null and the element's search text stays empty.
  FakeNode plain(spec, nullptr);
  auto without = ConvertToDomainElement(&plain);
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ((*without)->SearchText(), "");
}

TEST(ConvertTest, RefusalsCarryTheirCodes) {
  struct Case {
    std::string name;
    ax::Node* node;
    std::string text;
  };
  // Each of these nodes breaks one rule and keeps valid defaults for the rest, so the refusal can
  // have only one cause. The flat one is 10 wide and 0 high; the thin one starts and ends at x =
  // 4.
  FakeNode no_id(NodeSpec{.id = ""}, nullptr);
  FakeNode flat(NodeSpec{.bounds = {{0, 0}, {10, 0}}}, nullptr);
  FakeNode thin(NodeSpec{.bounds = {{4, 0}, {4, 10}}}, nullptr);
  // The missing node is refused before an element is attempted, so its text has one code. The
  // others carry the wrapping code first and the cause from NewElement after it.
  const Case cases[] = {
      {"no node", nullptr, "[INVALID_INPUT] node is nil"},
      {"no id", &no_id, "[ACCESSIBILITY_FAILED] failed to create element: [INVALID_INPUT] element ID cannot be empty"},
      {"no height", &flat,
       "[ACCESSIBILITY_FAILED] failed to create element: [INVALID_INPUT] element bounds cannot be empty"},
      {"no width", &thin,
       "[ACCESSIBILITY_FAILED] failed to create element: [INVALID_INPUT] element bounds cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ConvertToDomainElement(c.node);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), c.text);
  }
}

TEST(ConvertTest, LowerFilterLowersTheTextTermsOfACopy) {
  ports::ElementFilter filter;
  filter.roles = {"AXButton"};
  filter.title_contains = "SAVE";
  // The accented capital needs Unicode lowering; an ASCII-only one would leave it unchanged.
  filter.description_contains = "Écran";
  filter.value_contains = "OK";
  // The empty term must survive in its place: a list of empty terms counts as set, while an empty
  // list does not.
  filter.text_contains_list = {"ÀB", ""};
  const ports::ElementFilter lowered = LowerFilter(filter);
  EXPECT_EQ(lowered.title_contains, "save");
  EXPECT_EQ(lowered.description_contains, "écran");
  EXPECT_EQ(lowered.value_contains, "ok");
  EXPECT_EQ(lowered.text_contains_list, (std::vector<std::string>{"àb", ""}));
  EXPECT_EQ(lowered.roles, filter.roles);
  // The caller's filter is left as it was.
  EXPECT_EQ(filter.text_contains_list, (std::vector<std::string>{"ÀB", ""}));
}

TEST(ConvertTest, MatchingTakesSizeAndRolesFirstAndTextTermsAsAlternatives) {
  struct Case {
    std::string name;
    ports::ElementFilter filter;
    element::ElementPtr element;
    bool want;
  };
  // The 1x1 minimum is set before the edit runs, so a case can replace it. Lowering comes last so
  // that it covers the terms the edit put in.
  auto f = [](auto&& edit) {
    ports::ElementFilter filter;
    filter.min_size = {1, 1};
    edit(filter);
    return LowerFilter(filter);
  };
  // Sizes are inclusive: the box from 3,3 to 8,8 measures 5x5 and passes a 5x5 minimum, while one
  // 4 wide fails a minimum width of 5 whatever its height.
  const Case cases[] = {
      {"1x1 at minimum 1x1", f([](auto&) {}), Make("", "", "", "", {{0, 0}, {1, 1}}), true},
      {"narrower than the minimum", f([](auto& x) { x.min_size = {5, 1}; }), Make("", "", "", "", {{0, 0}, {4, 9}}),
       false},
      {"lower than the minimum", f([](auto& x) { x.min_size = {1, 5}; }), Make("", "", "", "", {{0, 0}, {9, 4}}),
       false},
      {"exactly the minimum", f([](auto& x) { x.min_size = {5, 5}; }), Make("", "", "", "", {{3, 3}, {8, 8}}), true},
      {"role not listed", f([](auto& x) { x.roles = {"AXLink"}; }), Make("", "", "", ""), false},
      {"role listed and excluded", f([](auto& x) { x.roles = x.exclude_roles = {"AXButton"}; }),
       Make("", "", "", ""), false},
      {"roles compare exactly", f([](auto& x) { x.roles = {"axbutton"}; }), Make("", "", "", ""), false},
      {"title term in Save As", f([](auto& x) { x.title_contains = "save"; }), Make("Save As", "", "", ""), true},
      {"title term does not read the description", f([](auto& x) { x.title_contains = "save"; }),
       Make("", "save", "", ""), false},
      {"value term reads the search text", f([](auto& x) { x.title_contains = x.description_contains = x.value_contains = "ok"; }),
       Make("", "", "", "Press OK"), true},
      {"value and search text are joined by a space",
       f([](auto& x) { x.value_contains = "a b"; }), Make("", "", "a", "b"), true},
      {"a term that misses does not veto another",
       f([](auto& x) {
         // No text holds "zzz", but "close" is in the lowered description "close window", and one
         // hit is enough.
         x.title_contains = "zzz";
         x.description_contains = "close";
       }),
       Make("Open", "Close window", "", ""), true},
      {"list term in the description", f([](auto& x) { x.text_contains_list = {"nope", "wind"}; }),
       Make("Open", "Close Window", "", ""), true},
      {"list term in the value text", f([](auto& x) { x.text_contains_list = {"deep"}; }),
       Make("", "", "", "a DEEP child"), true},
      {"list of empty terms matches nothing", f([](auto& x) { x.text_contains_list = {"", ""}; }),
       Make("Open", "d", "v", "s"), false},
      {"terms are lowered, texts too", f([](auto& x) { x.title_contains = "ÉCRAN"; }), Make("Mon Écran", "", "", ""),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchesFilter(*c.element, c.filter), c.want);
  }
}

TEST(ConvertTest, ConvertNodesReleasesEveryNodeOnceAndCountsFailures) {
  auto releases = std::make_shared<ReleaseCount>();
  // With the filter below, "a" and "c" are kept, and "b" converts but has the wrong role. The node
  // without height and the null entry fail to convert, hence two failures and two kept.
  std::vector<ax::NodePtr> nodes = {
      TextNode(NodeSpec{.id = "a", .role = "AXButton"}, releases),
      TextNode(NodeSpec{.id = "flat", .bounds = {{0, 0}, {10, 0}}}, releases),
      TextNode(NodeSpec{.id = "b", .role = "AXLink"}, releases),
      nullptr,
      TextNode(NodeSpec{.id = "c", .role = "AXButton"}, releases),
  };
  ports::ElementFilter filter;
  filter.roles = {"AXButton"};
  std::vector<element::ElementPtr> kept;
  EXPECT_EQ(ConvertNodes(nodes, &filter, kept), 2);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]->ID(), "a");
  EXPECT_EQ(kept[1]->ID(), "c");
  // Four of the five entries are real nodes, and each is released, including the one that failed
  // and the one filtered out.
  EXPECT_EQ(releases->n, 4);

  std::vector<element::ElementPtr> all;
  // The fakes go on answering after their release, so the same nodes can be converted again.
  // Without a filter "b" is kept too, which makes three.
  EXPECT_EQ(ConvertNodes(nodes, nullptr, all), 2);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(releases->n, 4);  // a second release does nothing
}

}  // namespace
}  // namespace mivo::accessibility
