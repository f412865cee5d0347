/*
 * Checks which native calls the hints overlay sends for a sequence of draws, and with what
 * contents. The fixture's recorder notes those calls, so a test usually draws once to give the
 * overlay something to remember, drops the calls so far, then draws a changed list and compares
 * what follows. The outcome depends on that remembered drawing, so the order of draws within a
 * test matters. The style builders are checked on their own, without a window.
 */
#include "internal/adapter/overlay/render/hints/hints.hpp"

#include <gtest/gtest.h>

#include "internal/adapter/overlay/render/nativetest/nativetest.hpp"

namespace mivo::render::hints {
namespace {

using nativetest::Recorder;
using Names = std::vector<std::string>;

// BuildStyle takes a null theme as light, so only the dark side needs a provider.
class Dark : public config::ThemeProvider {
 public:
  bool IsDarkMode() const override { return true; }
};

// Member order matters here. The overlay is built last and destroyed first, so the recorder is in
// place for the whole of its life and the log exists before the constructor passes it on.
class HintsTest : public ::testing::Test {
 protected:
  HintsTest() : overlay_(log_, kWindow, config::HintsConfig{}) {}

  // Places the labels at 100,50, 200,50 and 300,50, each 40 by 20. A hint gets the prefix only if
  // its label starts with it: "A" marks AS and AD and leaves SF empty, while "AD" marks the second
  // hint alone.
  static std::vector<Hint> Three(const std::string& prefix = "") {
    std::vector<Hint> out;
    const char* labels[] = {"AS", "AD", "SF"};
    for (int i = 0; i < 3; ++i) {
      std::string label = labels[i];
      out.push_back({label, {100 * (i + 1), 50}, {40, 20}, label.starts_with(prefix) ? prefix : ""});
    }
    return out;
  }

  // A made-up handle that can be compared but must not reach a real native call.
  static inline const OverlayWindow kWindow = reinterpret_cast<OverlayWindow>(0x40);
  std::shared_ptr<logging::Capture> log_ = std::make_shared<logging::Capture>();
  Recorder native_;
  StyleMode style_ = BuildStyle(nullptr, config::HintsConfig{});
  Overlay overlay_;
};

TEST_F(HintsTest, FullRedrawFillsTheRecords) {
  auto hints = Three("A");
  // AS loses its prefix, so the input "A" has to come from AD, the second hint. The matched
  // lengths are then 0, 1, 0 and the statistics count one matched hint.
  hints[0].matched_prefix = "";  // the input is the first non-empty prefix, wherever it is
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(hints, style_));
  auto calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  const auto c = calls[0];
  EXPECT_EQ(c.name, "DrawHints");
  EXPECT_EQ(c.window, kWindow);
  EXPECT_EQ(c.labels, (Names{"AS", "AD", "SF"}));
  EXPECT_EQ(c.matched, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(c.places[0], "100,50 40x20");
  EXPECT_EQ(c.Field("showArrow"), "1");
  EXPECT_EQ(c.Field("placement"), "3");
  EXPECT_EQ(c.Field("forceFlush"), "0");
  EXPECT_EQ(c.Field("backgroundColor"), "#F2EEF2FF");
  EXPECT_EQ(c.Field("fontSize"), "10");
  EXPECT_EQ(log_->Find("Hint match statistics")[0].FieldText("matched_hints"), "1");

  // The same input over the same hints sends nothing, whichever hint carries
  // it; a longer input is one match-only update.
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three("A"), style_));
  EXPECT_TRUE(native_.Take().empty());
  // AS drops its prefix and AD's grows to two letters, but no label, position or size changes, so
  // the new prefix text alone is enough.
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three("AD"), style_));
  calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "UpdateHintMatchPrefix");
  EXPECT_EQ(calls[0].text, "AD");
}

// Counts calls over repeated draws. An empty input equal to the remembered empty input still leads
// to a full redraw, unlike the repeated "A" further down.
TEST_F(HintsTest, RedrawEconomy) {
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three(), style_));
  native_.Clear();

  // Nothing typed twice: drawn in full again.
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three(), style_));
  EXPECT_EQ(native_.TakeNames(), Names{"DrawHints"});

  // One prefix update per key; an unchanged request sends nothing.
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three("A"), style_));
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three("A"), style_));
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three("AS"), style_));
  auto calls = native_.Take();
  // Three draws gave two calls, because the second "A" matched what was remembered.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "A");
  EXPECT_EQ(calls[1].text, "AS");
  EXPECT_EQ(log_->Find("Incremental match update").back().FieldText("input_length"), "2");
}

// Walks one remembered drawing through an addition, a removal with a new label, a new style and a
// move. Each step starts from what the step before it left on the screen.
TEST_F(HintsTest, StructuralUpdates) {
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three(), style_));
  native_.Clear();

  // One hint added: one increment with one upsert and no removal.
  auto four = Three();
  // No earlier hint stands at 400,50, so this one counts as new while the other three are left
  // alone.
  four.push_back({"SG", {400, 50}, {40, 20}, ""});
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(four, style_));
  auto calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "DrawIncrementHints");
  EXPECT_EQ(calls[0].labels, Names{"SG"});
  EXPECT_TRUE(calls[0].removed.empty());

  // One removed and one relabelled.
  auto two = Three();
  two.pop_back();
  two[1].label = "AF";
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(two, style_));
  calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].labels, Names{"AF"});
  // The new list has nothing at 300,50 (SF) or 400,50 (SG), so both positions are removed. AF
  // stands at 200,50 where AD was; the position is the key, so it is sent as a replacement without
  // a removal.
  EXPECT_EQ(calls[0].removed, (Names{"300,50", "400,50"}));

  // A style change re-sends every hint.
  StyleMode restyled = style_;
  restyled.text_color = "#FF0000";
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(two, restyled));
  calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "DrawIncrementHints");
  EXPECT_EQ(calls[0].labels, (Names{"AS", "AF"}));
  EXPECT_EQ(calls[0].Field("textColor"), "#FF0000");

  // Every position changed: a full redraw.
  auto moved = two;
  // Moving y from 50 to 55 leaves no position in common with the remembered hints, so there is
  // nothing an increment could keep.
  for (auto& h : moved) h.position.y += 5;
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(moved, restyled));
  EXPECT_EQ(native_.TakeNames(), Names{"DrawHints"});
}

TEST_F(HintsTest, StructuralUpdateWithTypedInputCarriesPrefixes) {
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three(), style_));
  native_.Clear();
  auto narrowed = Three("A");
  // The added hint rules out a match-only update even though the input also changed from empty to
  // "A".
  narrowed.push_back({"AG", {400, 50}, {40, 20}, "A"});
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(narrowed, style_));
  auto calls = native_.Take();
  ASSERT_EQ(calls.size(), 1u);
  // The input changed, so every hint is re-sent with its prefix length.
  EXPECT_EQ(calls[0].labels, (Names{"AS", "AD", "SF", "AG"}));
  EXPECT_EQ(calls[0].matched, (std::vector<int>{1, 1, 0, 1}));
}

// A refused draw must leave both the screen and the remembered drawing as they were. The refusal
// is logged as a warning the first time and at debug level the second.
TEST_F(HintsTest, RefusedPlacementDrawsNothingAndWarnsOnce) {
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three(), style_));
  native_.Clear();
  StyleMode left = style_;
  left.placement = "left";
  for (int i = 0; i < 2; ++i) {
    // The refused draws already carry the input "A". Had one been remembered, the accepted draw
    // below would not come out as a plain match update.
    auto st = overlay_.DrawHintsWithStyle(Three("A"), left);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Code(), derrors::kNotSupported);
    EXPECT_EQ(st.error().Message(), "hint placement is not drawn by the macos overlay");
  }
  EXPECT_TRUE(native_.Calls().empty());
  auto lines = log_->Find("Hint placement not drawn by the macos overlay");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, logging::Level::kWarn);
  EXPECT_EQ(lines[1].level, logging::Level::kDebug);
  EXPECT_EQ(lines[0].FieldText("placement"), "left");

  // The remembered drawing stayed: the accepted draw is a match update.
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three("A"), style_));
  EXPECT_EQ(native_.TakeNames(), Names{"UpdateHintMatchPrefix"});

  // An empty list clears and forgets.
  ASSERT_TRUE(overlay_.DrawHintsWithStyle({}, style_));
  // This list equals the one drawn just before the clear. It would send nothing if the overlay
  // still remembered it, so the full draw shows that it was forgotten.
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three("A"), style_));
  EXPECT_EQ(native_.TakeNames(), (Names{"ClearOverlay", "DrawHints"}));
}

TEST_F(HintsTest, PlacementCodes) {
  for (auto [placement, code] : {std::pair{"top", "1"}, {"center", "2"}, {"bottom", "3"}, {"", "3"}}) {
    // Forgets the previous pass, so that each placement gives a full DrawHints. Otherwise the
    // changed style would go out as an increment and the lookup below would find an older call.
    overlay_.Clear();
    StyleMode s = style_;
    s.placement = placement;
    ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three(), s));
    EXPECT_EQ(native_.Named("DrawHints").back().Field("placement"), code) << placement;
  }
}

TEST_F(HintsTest, SetConfigFreesTheCachedStrings) {
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three(), style_));
  overlay_.SetConfig(config::HintsConfig{});
  // SetConfig keeps the remembered drawing, so the clear is needed to force a full draw. Its
  // labels must then be built afresh, because the cached strings are gone.
  overlay_.Clear();
  ASSERT_TRUE(overlay_.DrawHintsWithStyle(Three(), style_));
  EXPECT_EQ(native_.Named("DrawHints").back().labels, (Names{"AS", "AD", "SF"}));
}

TEST(HintStyleTest, ThemeFallbacksAndConfiguredValues) {
  config::HintsConfig cfg;
  Dark dark;
  StyleMode light = BuildStyle(nullptr, cfg);
  EXPECT_EQ(light.text_color, "#17327A");
  EXPECT_EQ(light.matched_text_color, "#0B2377");
  EXPECT_EQ(light.boundary_border_color, "#73465FBC");
  StyleMode night = BuildStyle(&dark, cfg);
  EXPECT_EQ(night.background_color, "#F20A1338");
  EXPECT_EQ(night.border_color, "#6E82D6");
  EXPECT_EQ(night.boundary_background_color, "#1A8FA2F0");
  // Only the light colour is set. The light style takes "#111111", while the dark one finds an
  // empty value and falls back to the built-in "#E8EEFF".
  cfg.ui.text_color = {"#111111", ""};
  cfg.ui.placement = "top";
  EXPECT_EQ(BuildStyle(nullptr, cfg).text_color, "#111111");
  EXPECT_EQ(BuildStyle(&dark, cfg).text_color, "#E8EEFF");
  EXPECT_EQ(BuildStyle(nullptr, cfg).placement, "top");

  cfg.search_input_ui.font_size = 14;
  // With no colours configured for it, the search box gets the same dark background as the hint
  // labels.
  SearchInputStyle search = BuildSearchInputStyle(&dark, cfg);
  EXPECT_EQ(search.font_size, 14);
  EXPECT_EQ(search.background_color, "#F20A1338");
  EXPECT_EQ(search.text_color, "#E8EEFF");
}

// The query, result count and frame should reach the native record unchanged, with the border
// colour coming from the light fallbacks.
TEST_F(HintsTest, SearchInputRecords) {
  SearchInputStyle s = BuildSearchInputStyle(nullptr, config::HintsConfig{});
  ASSERT_TRUE(overlay_.DrawSearchInput("sav", 3, {{10, 20}, 320}, s));
  auto calls = native_.Named("DrawHintSearchInput");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "sav");
  EXPECT_EQ(calls[0].Field("resultCount"), "3");
  EXPECT_EQ(calls[0].Field("position"), "10,20");
  EXPECT_EQ(calls[0].Field("width"), "320");
  EXPECT_EQ(calls[0].Field("borderColor"), "#465FBC");
}

}  // namespace
}  // namespace mivo::render::hints
