/*
 * Checks colour values from TOML text to resolved result. Decoding goes through the real TOML
 * parser, so the accepted forms and the error messages are tested as a configuration file would
 * produce them. Written colours are parsed again to show that nothing is lost on the way. The
 * remaining tests call the resolving, validating and hex helpers directly, with a fixed theme in
 * place of the system's.
 */
#include "internal/config/color.hpp"

#include <gtest/gtest.h>

#include "internal/config/tomldecode.hpp"
#include "internal/config/tomlvalue.hpp"

namespace mivo::config {
namespace {

// Decodes the value written as `v = <value>` over the colour.
Status DecodeValue(std::string_view value, Color& color) {
  // A bare value is no TOML document, so it is given the key v, which is read back on the return
  // line.
  auto table = ParseTOML("v = " + std::string(value));
  EXPECT_TRUE(table.has_value()) << value;
  return DecodeColor(*table->get("v"), color);
}

// The colour's earlier content matters: a string overwrites both halves, even with "", while a
// table changes only the halves it names. Unknown keys are ignored, and "#a" is accepted because
// decoding does not check the format; that is left to Validate.
TEST(ColorTest, DecodeStringAndTable) {
  struct Case {
    std::string_view toml;
    Color before;
    Color want;
  } cases[] = {
      {R"("#fff")", {"#111", "#222"}, {"#fff", "#fff"}},
      {R"("")", {"#111", "#222"}, {"", ""}},
      {R"({ light = "#fff" })", {"", "#222"}, {"#fff", "#222"}},
      {R"({ dark = "#000" })", {"#111", ""}, {"#111", "#000"}},
      {R"({ light = "#a", dark = "#b", other = 1 })", {}, {"#a", "#b"}},
  };
  for (const Case& c : cases) {
    Color color = c.before;
    ASSERT_TRUE(DecodeValue(c.toml, color).has_value()) << c.toml;
    EXPECT_EQ(color, c.want) << c.toml;
  }
}

// A wrong type inside a table names the half and the type found, while any other kind of value
// gets the general message. In the second case light is fine, so the error must come from dark.
TEST(ColorTest, DecodeRefusesWrongTypes) {
  struct Case {
    std::string_view toml;
    std::string_view message;
  } cases[] = {
      {"{ light = 1 }", "color 'light' must be a string, got integer"},
      {R"({ light = "#fff", dark = [] })", "color 'dark' must be a string, got array"},
      {"true", "unsupported color type"},
      {"1.5", "unsupported color type"},
      {R"(["#fff"])", "unsupported color type"},
      {"1979-05-27T07:32:00Z", "unsupported color type"},
  };
  for (const Case& c : cases) {
    Color color;
    Status status = DecodeValue(c.toml, color);
    ASSERT_FALSE(status.has_value()) << c.toml;
    EXPECT_EQ(status.error().Code(), derrors::kInvalidConfig);
    EXPECT_EQ(status.error().Message(), c.message);
  }
}

TEST(ColorTest, MarshalTOMLEscapesAndReadsBack) {
  // Equal halves collapse to one quoted string; the pair below differs and needs the inline table.
  EXPECT_EQ((Color{"#465FBC", "#465FBC"}).MarshalTOML(), R"("#465FBC")");
  EXPECT_EQ((Color{"#465FBC", "#6E82D6"}).MarshalTOML(),
            R"({ light = "#465FBC", dark = "#6E82D6" })");
  // A hostile text cannot break out of the string.
  const Color odd{"a\"b\\c\nd", "x\" = 1 }\n[evil]\ny = \"z"};
  auto table = ParseTOML("v = " + odd.MarshalTOML());
  ASSERT_TRUE(table.has_value()) << table.error();
  // Had the quote or newline ended the string early, the [evil] header would have become a second
  // top-level entry.
  EXPECT_EQ(table->size(), 1u);
  Color back;
  ASSERT_TRUE(DecodeColor(*table->get("v"), back).has_value());
  EXPECT_EQ(back, odd);
}

// Gives the same answer on every call, so theme tests do not depend on the machine's appearance.
class FixedTheme : public ThemeProvider {
 public:
  explicit FixedTheme(bool dark) : dark_(dark) {}
  bool IsDarkMode() const override { return dark_; }

 private:
  bool dark_;
};

TEST(ColorTest, ForTheme) {
  const FixedTheme dark(true);
  const FixedTheme light(false);
  const Color both{"#111", "#222"};
  const Color light_only{"#111", ""};
  // The fallbacks "#L" and "#D" are not valid colours, so they are easy to recognise in a result;
  // resolving passes them on unchecked.
  EXPECT_EQ(both.ForTheme(nullptr, "#L", "#D"), "#111");
  EXPECT_EQ(both.ForTheme(&light, "#L", "#D"), "#111");
  EXPECT_EQ(both.ForTheme(&dark, "#L", "#D"), "#222");
  // An empty dark half goes to the dark fallback, not to the light half that is set.
  EXPECT_EQ(light_only.ForTheme(&dark, "#L", "#D"), "#D");
  EXPECT_EQ(Color{}.ForTheme(nullptr, "#L", "#D"), "#L");

  const Color base{"#b1", "#b2"};
  EXPECT_EQ((Color{"", "#o2"}).ForThemeWithOverride(base, &dark, "#L", "#D"), "#o2");
  // The override leaves light empty, so the base's "#b1" fills it before the light half is chosen;
  // the fallback is not reached.
  EXPECT_EQ((Color{"", "#o2"}).ForThemeWithOverride(base, &light, "#L", "#D"), "#b1");
  EXPECT_EQ(Color{}.ForThemeWithOverride(Color{}, &dark, "#L", "#D"), "#D");
}

TEST(ColorTest, Validate) {
  // Both halves are wrong, five digits and no "#", yet only the light one is reported because
  // validation stops at the first error.
  auto err = (Color{"#12345", "zz"}).Validate("hints.ui.text_color");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "hints.ui.text_color (light) has invalid color format: #12345");
  err = (Color{"", "zz"}).Validate("x");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "x (dark) has invalid color format: zz");

  for (std::string_view ok : {"", "#abc", "#ABC", "#a1b2c3", "#A1B2C3", "#80AABBCC"}) {
    EXPECT_FALSE((Color{std::string(ok), std::string(ok)}).Validate("c").has_value()) << ok;
  }
  // These cover no digits, a missing "#", the refused lengths 4, 7 and 9, a right length with
  // non-hex letters, and a leading space, which is not trimmed.
  for (std::string_view bad : {"#", "abc", "#abcd", "#ggg", "#1234567", "#123456789", " #abc"}) {
    EXPECT_TRUE((Color{std::string(bad), ""}).Validate("c").has_value()) << bad;
  }

  EXPECT_FALSE(ValidateSolidColor("", "theme.light.text").has_value());
  EXPECT_FALSE(ValidateSolidColor("#AbC", "theme.light.text").has_value());
  EXPECT_FALSE(ValidateSolidColor("#a1b2c3", "theme.light.text").has_value());
  // Valid as a general colour, but refused here because a solid colour may not carry alpha.
  err = ValidateSolidColor("#80AABBCC", "theme.light.text");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "theme.light.text must be a solid hex color (#RGB or #RRGGBB): #80AABBCC");
}

TEST(ColorTest, HexHelpers) {
  EXPECT_EQ(ExpandHexRGB("#A1F"), "#AA11FF");
  // Four bytes long but without the "#"; the next check has the "#" but is five bytes long. Each
  // misses one of the two conditions.
  EXPECT_EQ(ExpandHexRGB("A1F0"), "");
  EXPECT_EQ(ExpandHexRGB("#A1F0"), "");
  EXPECT_EQ(SolidRGBHex("#abc"), "#aabbcc");
  EXPECT_EQ(SolidRGBHex("#465FBC"), "#465FBC");
  EXPECT_EQ(SolidRGBHex("#F20A1338"), "#0A1338");
  EXPECT_EQ(SolidRGBHex("#12345"), "");
  EXPECT_EQ(ApplyAlpha("#abc", "80"), "#80aabbcc");
  // The colour's own alpha F2 is dropped before 99 is put in front, so the two do not combine.
  EXPECT_EQ(ApplyAlpha("#F20A1338", "99"), "#990A1338");
  // Alpha must be exactly two characters; a single digit is not padded.
  EXPECT_EQ(ApplyAlpha("#465FBC", "8"), "");
  EXPECT_EQ(ApplyAlpha("", "80"), "");
  EXPECT_EQ(ThemedColor("#465FBC", "#8FA2F0", "1A"), (Color{"#1A465FBC", "#1A8FA2F0"}));
  EXPECT_EQ(SolidThemedColor("#abc", "#F20A1338"), (Color{"#aabbcc", "#0A1338"}));
}

// The two checks differ only at zero, which the first accepts and the second refuses; both accept
// exactly 1.
TEST(ColorTest, UnitRanges) {
  EXPECT_FALSE(ValidateUnitFloat("f", 0).has_value());
  EXPECT_FALSE(ValidateUnitFloat("f", 1).has_value());
  EXPECT_EQ(ValidateUnitFloat("f", -0.01)->Message(), "f must be between 0 and 1");
  EXPECT_TRUE(ValidateUnitFloat("f", 1.01).has_value());
  EXPECT_EQ(ValidatePositiveUnitFloat("f", 0)->Message(),
            "f must be between 0 (exclusive) and 1 (inclusive)");
  EXPECT_FALSE(ValidatePositiveUnitFloat("f", 1).has_value());
  EXPECT_TRUE(ValidatePositiveUnitFloat("f", 1.5).has_value());
}

}  // namespace
}  // namespace mivo::config
