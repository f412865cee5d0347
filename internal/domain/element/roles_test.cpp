/*
 * Checks the semantic-to-native role table and the resolver that turns a list of role entries into
 * native names for one platform. The first test covers direct table lookups; the later ones pass
 * entries and a platform name to ResolveRoles and read back the merged native list, the per-entry
 * records and the diagnostics. The tests share no state and can run in any order. An entry that
 * cannot be used is expected to yield a diagnostic and add no native name.
 */
#include "internal/domain/element/roles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mivo::element {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(RoleTable, RowsAndDerivedLookups) {
  // The size is asserted first because front() and back() are undefined on an empty table. Adding
  // a row, or moving the first or last one, means updating these expectations.
  ASSERT_EQ(RoleMappings().size(), 26u);
  EXPECT_EQ(RoleMappings().front().semantic, "button");
  EXPECT_EQ(RoleMappings().back().semantic, "toolbar_button");

  EXPECT_EQ(PlatformVocabulary("darwin"), "ax");
  EXPECT_EQ(PlatformVocabulary("linux"), "atspi");
  EXPECT_EQ(PlatformVocabulary("windows"), "uia");
  EXPECT_EQ(PlatformVocabulary("plan9"), "");

  for (std::string_view sub : {"AXSwitch", "AXSearchField", "AXTabButton", "AXToolbarButton"}) {
    EXPECT_TRUE(IsAXSubrole(sub)) << sub;
  }
  EXPECT_FALSE(IsAXSubrole("AXButton"));

  // A native name listed by several rows means the first of them.
  const std::tuple<std::string_view, std::string_view, std::string_view> first_row_wins[] = {
      {"ax", "AXRow", "row"},           {"atspi", "combo box", "popup_button"},
      {"atspi", "toggle button", "button"}, {"atspi", "entry", "text_field"},
      {"uia", "ComboBox", "popup_button"},  {"uia", "Edit", "text_field"},
      {"ax", "Nope", ""},               {"xx", "AXButton", ""},
  };
  // The last two rows cover misses: an unlisted name in a known vocabulary and a known name in an
  // unlisted vocabulary both give an empty string.
  for (const auto& [vocab, native, semantic] : first_row_wins) {
    EXPECT_EQ(SemanticByNative(vocab, native), semantic) << vocab << ":" << native;
  }
}

TEST(ResolveRoles, SemanticEntriesTrimmedAndDeduplicated) {
  const RoleResolution r = ResolveRoles({"  button ", "link", "button", "", "   ", "list_item", "row"}, "darwin");
  EXPECT_EQ(r.goos, "darwin");
  // "list_item" and "row" both resolve to AXRow on darwin and "button" appears twice, so five kept
  // entries give three names, in order of first appearance.
  EXPECT_THAT(r.native, ElementsAre("AXButton", "AXLink", "AXRow"));
  ASSERT_EQ(r.entries.size(), 5u);  // blank entries leave no trace
  EXPECT_EQ(r.entries[0].entry, "button");
  EXPECT_EQ(r.entries[0].semantic, "button");
  // An entry keeps its own native names even when the merged list already had them, as with AXRow
  // from the entry before.
  EXPECT_THAT(r.entries[4].native, ElementsAre("AXRow"));
  EXPECT_THAT(r.diagnostics, IsEmpty());
  EXPECT_THAT(r.FatalMessages(), IsEmpty());
}

TEST(ResolveRoles, DiagnosticsAndMessages) {
  const struct {
    std::string entry;
    std::string platform;
    RoleDiagnosticKind kind;
    std::string message;
  } cases[] = {
      {"uia:Custom", "darwin", RoleDiagnosticKind::kRoleNotApplicable,
       R"("uia:Custom" does not apply on darwin and is ignored)"},
      {"gtk:Thing", "darwin", RoleDiagnosticKind::kRoleUnknownVocabulary,
       R"(unknown role vocabulary in "gtk:Thing": expected a semantic role or one of "ax", "atspi", "uia")"},
      {"ax:", "darwin", RoleDiagnosticKind::kRoleUnknownVocabulary,
       R"(unknown role vocabulary in "ax:": expected a semantic role or one of "ax", "atspi", "uia")"},
      {"menubar_item", "linux", RoleDiagnosticKind::kRoleNoEquivalent,
       R"("menubar_item" has no equivalent on linux and is ignored)"},
      {"AXButton", "darwin", RoleDiagnosticKind::kRoleUnknown, R"(unknown role "AXButton": use "button")"},
      {"push button", "darwin", RoleDiagnosticKind::kRoleUnknown,
       R"(unknown role "push button": use "button")"},
      {"buton", "darwin", RoleDiagnosticKind::kRoleUnknown, R"(unknown role "buton")"},
      {"Button", "darwin", RoleDiagnosticKind::kRoleUnknown, R"(unknown role "Button": use "button")"},
      // A platform without a vocabulary: semantic entries have no names,
      // prefixed entries do not apply.
      {"button", "plan9", RoleDiagnosticKind::kRoleNoEquivalent,
       R"("button" has no equivalent on plan9 and is ignored)"},
      {"ax:AXButton", "plan9", RoleDiagnosticKind::kRoleNotApplicable,
       R"("ax:AXButton" does not apply on plan9 and is ignored)"},
  };
  for (const auto& c : cases) {
    const RoleResolution r = ResolveRoles({c.entry}, c.platform);
    ASSERT_EQ(r.diagnostics.size(), 1u) << c.entry;
    ASSERT_TRUE(r.entries[0].diagnostic.has_value());
    EXPECT_EQ(r.diagnostics[0].kind, c.kind) << c.entry;
    EXPECT_EQ(r.diagnostics[0].Message(), c.message);
    EXPECT_EQ(r.diagnostics[0].goos, c.platform);
    EXPECT_THAT(r.native, IsEmpty());
    // Enum values 0 and 1 are the fatal kinds, so reordering the enumerators breaks this split.
    // Each diagnostic must land in exactly one of the two message lists.
    const bool fatal = static_cast<int>(c.kind) <= 1;
    EXPECT_EQ(r.FatalMessages().size(), fatal ? 1u : 0u) << c.entry;
    EXPECT_EQ(r.IgnoredMessages().size(), fatal ? 0u : 1u) << c.entry;
  }
  RoleDiagnostic odd{"x", static_cast<RoleDiagnosticKind>(9), "", "darwin"};
  EXPECT_EQ(odd.Message(), R"(invalid role "x")");
}

TEST(ResolveRoles, PrefixedEntries) {
  // Blanks around the colon go; blanks inside a native name stay.
  RoleResolution r = ResolveRoles({" ax : AXDisclosureTriangle ", "atspi:push button"}, "darwin");
  // The atspi entry does not apply on darwin, so it contributes no name.
  EXPECT_THAT(r.native, ElementsAre("AXDisclosureTriangle"));
  EXPECT_EQ(r.entries[0].vocabulary, "ax");
  // The recorded entry loses its outer blanks but keeps those around the colon.
  EXPECT_EQ(r.entries[0].entry, "ax : AXDisclosureTriangle");

  r = ResolveRoles({"atspi: push button "}, "linux");
  EXPECT_THAT(r.native, ElementsAre("push button"));
  EXPECT_THAT(r.diagnostics, IsEmpty());
}

}  // namespace
}  // namespace mivo::element
