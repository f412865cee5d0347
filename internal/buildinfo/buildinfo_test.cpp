/*
 * Checks which version strings count as releases, the addresses built from them, and the form of
 * the values fixed at build time.
 */
#include "internal/buildinfo/buildinfo.hpp"

#include <gtest/gtest.h>

namespace mivo::buildinfo {
namespace {

TEST(DocsTag, ReleaseVersionsOnly) {
  // Pairs of a version and its expected tag. An empty tag also means that Ref answers "main", so
  // one table serves both functions.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"v1.64.0", "v1.64.0"},
      {"v1.64.0-dirty", "v1.64.0"},
      {"v10.0.123", "v10.0.123"},
      {"v1.64.0-rc1", ""},
      {"v1.64.0-3-gabc1234", ""},
      {"v1.64.0-3-gabc1234-dirty", ""},
      {"1.64.0", ""},
      {"v1.64", ""},
      {"v1.64.0.1", ""},
      {"v1.6a.0", ""},
      {"v1..0", ""},
      {"v1.64.", ""},
      {"v", ""},
      {"v-dirty", ""},
      {"V1.64.0", ""},
      {"v1.64.0 ", ""},
      {"dev", ""},
      {"c2fe915-dirty", ""},
      {"", ""},
  };
  for (const auto& [version, tag] : cases) {
    EXPECT_EQ(ExtractDocsTag(version), tag) << version;
    EXPECT_EQ(Ref(version), tag.empty() ? "main" : tag) << version;
  }
}

TEST(DocsTag, Addresses) {
  // The expected text uses the base constants, so what is tested is the ref and the joining
  // slashes.
  EXPECT_EQ(DocsURL("v1.64.0", "docs/reference/cli.md"),
            std::string(kDocsBaseURL) + "/v1.64.0/docs/reference/cli.md");
  EXPECT_EQ(DocsURL("dev", "docs/README.md"), std::string(kDocsBaseURL) + "/main/docs/README.md");
  EXPECT_EQ(RawURL("v2.0.0-dirty", "schema/config.json"), std::string(kRawBaseURL) + "/v2.0.0/schema/config.json");
}

TEST(Build, ValuesAreFilledIn) {
  EXPECT_FALSE(Version().empty());
  EXPECT_FALSE(Commit().empty());
  // RFC 3339 in UTC: 2006-01-02T15:04:05Z.
  ASSERT_EQ(Date().size(), 20u);
  // The length was asserted first, so these indexes are in range: the year fills 0 to 3 and the
  // date 0 to 9.
  EXPECT_EQ(Date()[4], '-');
  EXPECT_EQ(Date()[10], 'T');
  EXPECT_EQ(Date().back(), 'Z');
}

}  // namespace
}  // namespace mivo::buildinfo
