#include <gtest/gtest.h>

#include "native/overlay/overlay_fixture_test.hpp"

namespace mivo::native::overlay {
namespace {

using ViewTest = OverlayTest;

TEST_F(ViewTest, ColourStringsParseInEveryFormAndFallBack) {
  const Color fallback{0.1, 0.2, 0.3, 0.4};
  const Color abc{0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 1};
  struct Case {
    const char* hex;
    Color want;
  } cases[] = {
      {"#ABC", abc},          {"abc", abc},
      {"#aabbcc", abc},       {"  #FF0000 ", {1, 0, 0, 1}},
      {"#80FF0000", {1, 0, 0, 128 / 255.0}},
      {"#FF00", fallback},    {"#GGHHII", fallback},
      {"", fallback},         {"#12345", fallback},
  };
  Look([&] {
    for (const Case& c : cases) EXPECT_EQ(view().ColorFromHex(c.hex, fallback), c.want) << '"' << c.hex << '"';
  });
}

TEST_F(ViewTest, AnIndicatorBoxFitsItsLabelWithDerivedPaddingAndStaysOnScreen) {
  HintStyleRecord style{};
  style.paddingX = style.paddingY = style.borderWidth = -1;
  auto fit = [&](double x, double y, const char* label, const HintStyleRecord& s) {
    double w = -1, h = -1;
    MivoPositionAndSizeOverlayToFitHint(window_, x, y, label, s, &w, &h);
    return std::make_pair(w, h);
  };
  // A narrow letter at 10 points: padded, it is taller than wide, so the box is
  // square.
  const auto one = fit(400, 300, "I", style);
  EXPECT_EQ(one.first, one.second);
  // At 30 points the padding is 12 and 6 a side and the border 1.
  style.fontSize = 30;
  const auto padded = fit(400, 300, "ABCDEFGH", style);
  HintStyleRecord bare = style;
  bare.paddingX = bare.paddingY = bare.borderWidth = 0;
  const auto tight = fit(400, 300, "ABCDEFGH", bare);
  EXPECT_DOUBLE_EQ(padded.first - tight.first, 2 * 12 + 2);
  EXPECT_DOUBLE_EQ(padded.second - tight.second, 2 * 6 + 2);
  // Centred on the point (global, y downwards) unless that leaves the
  // screen: at the top-left corner it is pushed inside.
  Look([&] {
    EXPECT_EQ(panel().frame(), (Rect{400 - tight.first / 2, 982 - 300 - tight.second / 2, tight.first, tight.second}));
  });
  fit(0, 0, "ABCDEFGH", bare);
  Look([&] { EXPECT_EQ(panel().frame(), (Rect{0, 982 - tight.second, tight.first, tight.second})); });
  // A null label writes 0 x 0 and moves nothing.
  EXPECT_EQ(fit(50, 50, nullptr, bare), std::make_pair(0.0, 0.0));
}

TEST_F(ViewTest, TheVirtualPointerWindowStaysOnItsScreen) {
  CursorIndicatorStyleRecord dot{};
  MivoPositionAndDrawVirtualPointer(window_, 1512, 982, dot);  // the bottom-right corner
  Look([&] {
    const Rect f = panel().frame();
    EXPECT_EQ(f.x + f.width, 1512);
    EXPECT_EQ(f.y, 0);
    EXPECT_EQ(f.width, f.height);
    EXPECT_TRUE(view().cursor_indicator_visible);
    EXPECT_EQ(view().cursor_indicator_position, (Point{f.width / 2, f.width / 2}));
    EXPECT_EQ(view().cursor_indicator_label, "\u25CF");
  });
}

}  // namespace
}  // namespace mivo::native::overlay
