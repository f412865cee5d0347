/*
 * Checks font lookup, metric scaling, line layout, refusal of malformed text and the behaviour
 * without font files. The expected numbers are those of the DejaVu files, which must be installed
 * in the default folder. Most metric checks use a size of 2048 points, where scaling changes
 * nothing and results can be compared with whole font units. The registry is shared by the
 * process, so the test that changes its folder has to put the default back before it ends.
 */
#include "macshim/coretext/coretext.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace macshim::coretext {
namespace {

// At a size equal to the fonts' 2048 units per em, points are font units.
constexpr double kUnitSize = 2048;

// Each row names what is asked, by which function, and the PostScript name expected back. Unknown
// names still give a font, so comparing the name is the one way to see the substitute.
TEST(CoreTextTest, FontsByNameFamilyAndTraits) {
  struct Case {
    const char* asked;
    bool by_family;
    const char* postscript;
  };
  const Case cases[] = {
      {"HelveticaNeue", false, "HelveticaNeue"},
      {"helvetica neue bold", false, "HelveticaNeue-Bold"},  // full name, any letter case
      {"Menlo", false, ".SFNS-Regular"},                     // a family, not a face name: the substitute
      {"Menlo", true, "Menlo-Regular"},
      {"times new roman", true, "TimesNewRomanPSMT"},
      {"Monaco", false, ".SFNS-Regular"},
      {"Monaco", true, ".SFNS-Regular"},
      {"", true, ".SFNS-Regular"},
  };
  for (const Case& c : cases) {
    FontRef f = c.by_family ? CreateWithFamily(c.asked, 14) : CreateWithName(c.asked, 14);
    ASSERT_TRUE(f) << c.asked;
    EXPECT_EQ(f->PostScriptName(), c.postscript) << c.asked;
    EXPECT_EQ(f->Size(), 14);
  }
  // A size of 0 falls back to the default.
  EXPECT_EQ(CreateWithName("Menlo-Regular", 0)->Size(), kDefaultSize);

  EXPECT_EQ(CreateUIFont(UIFontType::kSystem, 12)->PostScriptName(), ".SFNS-Regular");
  EXPECT_EQ(CreateUIFont(UIFontType::kEmphasizedSystem, 12)->SymbolicTraits() & kBoldTrait, kBoldTrait);

  FontRef menlo = CreateWithFamily("Menlo", 12);
  FontRef bold = CopyWithSymbolicTraits(menlo, kBoldTrait, kBoldTrait);
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->PostScriptName(), "Menlo-Bold");
  // The mask covers bold alone, so the monospace trait has to survive the change, and clearing
  // bold has to lead back to the regular face.
  EXPECT_EQ(bold->SymbolicTraits(), kBoldTrait | kMonoSpaceTrait);
  EXPECT_EQ(CopyWithSymbolicTraits(bold, 0, kBoldTrait)->PostScriptName(), "Menlo-Regular");
  EXPECT_FALSE(CopyWithSymbolicTraits(menlo, kItalicTrait, kItalicTrait));  // no italic face installed

  const auto families = FamilyNames();
  EXPECT_NE(std::ranges::find(families, "Helvetica Neue"), families.end());
  EXPECT_NE(std::ranges::find(families, "DejaVu Sans Mono"), families.end());
}

TEST(CoreTextTest, MetricsScaleFontUnits) {
  FontRef f = CreateWithName("DejaVuSans", kUnitSize);
  EXPECT_DOUBLE_EQ(f->Ascent(), 1901);
  EXPECT_DOUBLE_EQ(f->Descent(), 483);
  EXPECT_DOUBLE_EQ(f->Leading(), 0);
  const Glyph a = f->GlyphForCharacter(U'A'), v = f->GlyphForCharacter(U'V');
  EXPECT_DOUBLE_EQ(f->Advance(a), 1401);
  // A negative value draws the pair together; the layout test relies on the same -131.
  EXPECT_DOUBLE_EQ(f->Kerning(a, v), -131);
  EXPECT_EQ(f->GlyphForCharacter(U'\u4E2D'), 0);  // no such glyph

  FontRef half = CreateWithName("DejaVuSans", kUnitSize / 2);
  // Half of 1401 units: the result must keep its fraction, as no rounding to whole points takes
  // place.
  EXPECT_DOUBLE_EQ(half->Advance(a), 700.5);
  const GlyphBox box = f->BoundingBox(a), half_box = half->BoundingBox(a);
  EXPECT_GT(box.width, 0);
  EXPECT_GT(box.height, 1000);  // a capital stands well above the baseline
  EXPECT_DOUBLE_EQ(half_box.height, box.height / 2);
}

TEST(CoreTextTest, LineLayoutKernsAndFallsBack) {
  FontRef sans = CreateWithName("DejaVuSans", kUnitSize);
  auto av = CreateLine("AV", sans);
  ASSERT_TRUE(av);
  ASSERT_EQ(av->runs.size(), 1u);
  EXPECT_DOUBLE_EQ(av->width, 1401 + 1401 - 131);
  // The kerning shows in the second glyph's position as well as in the total width.
  EXPECT_DOUBLE_EQ(av->runs[0].positions[1], 1401 - 131);
  EXPECT_DOUBLE_EQ(av->ascent, 1901);
  EXPECT_DOUBLE_EQ(av->descent, 483);

  // Ǆ is not in the monospaced face: the cascade draws it with DejaVu Sans,
  // in a run of its own between two runs of the asked font.
  FontRef mono = CreateWithFamily("Menlo", kUnitSize);
  auto mixed = CreateLine("a\u01C4b", mono);
  ASSERT_TRUE(mixed);
  ASSERT_EQ(mixed->runs.size(), 3u);
  EXPECT_EQ(mixed->runs[0].font->PostScriptName(), "Menlo-Regular");
  EXPECT_NE(mixed->runs[1].font->PostScriptName(), "Menlo-Regular");
  EXPECT_NE(mixed->runs[1].glyphs[0], 0);
  EXPECT_EQ(mixed->runs[1].offsets[0], 1u);
  // U+01C4 takes two bytes in UTF-8, so the glyphs start at bytes 0, 1 and 3.
  EXPECT_EQ(mixed->runs[2].offsets[0], 3u);
  // The sum has no kerning term, since pairs across a run boundary are not kerned.
  EXPECT_DOUBLE_EQ(mixed->width, mono->Advance(mono->GlyphForCharacter(U'a')) * 2 +
                                     mixed->runs[1].font->Advance(mixed->runs[1].glyphs[0]));

  // A character no font has takes the missing-glyph box; controls take no room.
  auto missing = CreateLine("\u4E2D", sans);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->runs[0].glyphs[0], 0);
  EXPECT_GT(missing->width, 0);
  auto tab = CreateLine("a\tb", sans);
  auto ab = CreateLine("ab", sans);
  // The tab's glyph has no advance and no kerning on either side, so the width is that of the two
  // letters alone.
  EXPECT_DOUBLE_EQ(tab->width, ab->width);

  auto empty = CreateLine("", sans);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 0);
  // An empty line has no runs, and so takes no height from the font.
  EXPECT_EQ(empty->ascent + empty->descent + empty->leading, 0);
}

TEST(CoreTextTest, MalformedTextIsRefused) {
  FontRef sans = CreateWithName("DejaVuSans", 12);
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "a\xFF", "\xE2\x82", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(IsValidUTF8(bad)) << bad;
    // The font is valid here, so the refusal can come only from the text.
    EXPECT_FALSE(CreateLine(bad, sans));
  }
  EXPECT_TRUE(IsValidUTF8("h\u00e9llo \U0001F600"));
  EXPECT_FALSE(CreateLine("a", nullptr));
}

TEST(CoreTextTest, WithoutFontFilesNothingIsMade) {
  // The folder must not exist or must hold no fonts; changing it also drops the faces loaded by
  // earlier tests.
  SetFontDirectoryForTesting(std::filesystem::temp_directory_path().string() + "/no-fonts-here");
  EXPECT_FALSE(CreateUIFont(UIFontType::kSystem, 12));
  EXPECT_FALSE(CreateWithName("HelveticaNeue", 12));
  EXPECT_TRUE(FamilyNames().empty());
  SetFontDirectoryForTesting("");
  // Shows that the empty load was not kept and the default files are read again.
  EXPECT_TRUE(CreateUIFont(UIFontType::kSystem, 12));
}

}  // namespace
}  // namespace macshim::coretext
