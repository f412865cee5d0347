#include "internal/adapter/platform/darwin/fonts.hpp"

#include <gtest/gtest.h>

#include "macshim/coretext/coretext.hpp"

namespace mivo::platform::darwin {
namespace {

namespace ct = macshim::coretext;

double Width(std::string_view text, std::string_view family, double size = 12, bool bold = false) {
  auto m = MeasureText(text, family, size, bold);
  EXPECT_TRUE(m) << text << " in " << family;
  return m ? m->width : -1;
}

TEST(MeasureTextTest, FontChoiceAndFallback) {
  const double system = Width("Hello, world", "");
  const double system_bold = Width("Hello, world", "", 12, true);
  EXPECT_GT(system, 50);
  EXPECT_GT(system_bold, system);  // the emphasised system font

  // The system font's width as the text layout gives it.
  auto line = ct::CreateLine("Hello, world", ct::CreateUIFont(ct::UIFontType::kSystem, 12));
  ASSERT_TRUE(line);
  EXPECT_DOUBLE_EQ(system, line->width);

  // Unknown or misspelt families are measured in the system font, not in
  // the substitute the font lookup hands back for the name.
  EXPECT_DOUBLE_EQ(Width("Hello, world", "Helvetca Neue"), system);
  EXPECT_DOUBLE_EQ(Width("Hello, world", "Monaco"), system);
  EXPECT_DOUBLE_EQ(Width("Hello, world", "Monaco", 12, true), system_bold);

  // Known families by family, full or PostScript name, any letter case.
  EXPECT_DOUBLE_EQ(Width("iiii", "Menlo"), Width("MMMM", "Menlo"));
  EXPECT_DOUBLE_EQ(Width("iiii", "menlo-regular"), Width("iiii", "Menlo"));
  EXPECT_NE(Width("iiii", "Times New Roman"), Width("MMMM", "Times New Roman"));
  EXPECT_GT(Width("iiii", "Menlo", 12, true), 0);
  EXPECT_DOUBLE_EQ(Width("Label", "Menlo", 24), 2 * Width("Label", "Menlo", 12));

  auto m = MeasureText("Ag", "Helvetica Neue", 12, false);
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->height, (1901.0 + 483.0) / 2048.0 * 12);

  // A NUL takes no room; it does not cut the text short.
  EXPECT_DOUBLE_EQ(Width(std::string_view("a\0b", 3), ""), Width("ab", ""));
}

TEST(MeasureTextTest, RefusalsAreInternalErrorsAndNotKept) {
  auto measurer = NewTextMeasurer();
  for (const auto& [text, size] : {std::pair<std::string_view, double>{"abc", 0}, {"abc", -3}, {"a\xFF", 12}}) {
    auto r = measurer->Measure(text, "", size, false);
    ASSERT_FALSE(r) << text << " " << size;
    EXPECT_EQ(r.error().Text(), "[INTERNAL] CoreText could not measure the text");
  }
  EXPECT_EQ(measurer->Size(), 0u);
  ASSERT_TRUE(measurer->Measure("abc", "", 12, false));
  ASSERT_TRUE(measurer->Measure("abc", "", 12, true));
  EXPECT_EQ(measurer->Size(), 2u);
}

TEST(MeasureTextTest, WithoutFontsMeasuringFails) {
  ct::SetFontDirectoryForTesting("/nonexistent-font-folder");
  EXPECT_FALSE(MeasureText("abc", "", 12, false));
  ct::SetFontDirectoryForTesting("");
  EXPECT_TRUE(MeasureText("abc", "", 12, false));
}

TEST(FontServicesTest, InstalledProcessWide) {
  InstallFontServices();
  EXPECT_EQ(ports::ResolveFont("SansSerif"), "Helvetica Neue");
  EXPECT_EQ(ports::ResolveFont("sans_serif"), "Helvetica Neue");
  EXPECT_EQ(ports::ResolveFont("Monospace"), "Menlo");
  EXPECT_EQ(ports::ResolveFont(" serif "), "Times New Roman");
  EXPECT_EQ(ports::ResolveFont("  Fira Code "), "Fira Code");
  auto m = ports::MeasureText("abc", ports::ResolveFont("mono"), 12, false);
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->width, Width("abc", "Menlo"));
  ports::SetFontResolver(nullptr);
  ports::SetTextMeasurer(nullptr);
}

}  // namespace
}  // namespace mivo::platform::darwin
