/*
 * Checks the layers that a vim scene leaves under the view's vim root. Each test fills a scene
 * record, draws it on the fixture's window and reads the root's sublayers back through Drawn,
 * whose order is the stacking order. Scenes are written with y downwards while layer frames have y
 * upwards, so expected positions are mostly the view's height h minus a lower edge. Layers are
 * inspected inside Look.
 */
#include "native/overlay/vim_native.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "macshim/appkit/fonts.hpp"
#include "native/overlay/overlay_fixture_test.hpp"

namespace mivo::native::overlay {
namespace {

using LayerRef = std::shared_ptr<layers::Layer>;

// Takes the caller's coordinates: x and y are the top-left corner, y downwards.
MivoOverlayRect R(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

// Fields not set here stay zero or null, so font sizes fall back to 13 and the other colours to
// Draw's defaults. The colours differ from each other so that a check can tell which one was used,
// and the radius of -1 asks for the derived one.
VimStyleRecord Style() {
  VimStyleRecord s{};
  s.modeColor = "#0000FF";
  s.visualModeColor = "#800080";
  s.onModeColor = "#FFFFFF";
  s.statusTextColor = "#222222";
  s.badgeBorder = "#999999";
  s.cursorColor = "#FF0000";
  s.matchColor = "#FFFF00";
  s.badgePaddingX = 4;
  s.badgePaddingY = 2;
  s.badgeBorderRadius = -1;
  return s;
}

class VimTest : public OverlayTest {
 protected:
  // Returns a copy of the list, empty when there is no root yet. The shared pointers keep the
  // layers alive after a later draw has removed them, which lets tests compare old and new ones.
  std::vector<LayerRef> Drawn() {
    std::vector<LayerRef> out;
    Look([&] {
      if (view().vim_root) out = view().vim_root->sublayers();
    });
    return out;
  }
  double height() {
    double h = 0;
    Look([&] { h = view().frame().height; });
    return h;
  }
  // Gives an empty string for a layer that is not text, so callers can run it over mixed
  // sublayers.
  static std::string TextOf(const LayerRef& layer) {
    auto t = std::dynamic_pointer_cast<layers::TextLayer>(layer);
    return t ? t->string() : std::string();
  }
};

TEST_F(VimTest, TheStatusBarRunsAlongTheRegionsBottomWithAPillPerModeKind) {
  VimSceneRecord scene{};
  scene.region = R(100, 100, 800, 600);
  scene.mode = "NORMAL";
  MivoDrawVim(window_, scene, Style());
  auto drawn = Drawn();
  // With no cursor, matches or notice in the scene, the bar is the only layer.
  ASSERT_EQ(drawn.size(), 1u);
  const double h = height();
  Look([&] {
    const LayerRef& bar = drawn[0];
    EXPECT_EQ(bar->name(), "status");
    EXPECT_EQ(bar->frame().x, 100);
    EXPECT_EQ(bar->frame().y, h - 700);  // the region's bottom edge, y upwards
    EXPECT_EQ(bar->frame().width, 800);
    LayerRef pill;
    for (const auto& l : bar->sublayers()) {
      if (l->name() == "mode") pill = l;
    }
    ASSERT_TRUE(pill);
    // modeKind is 0 from the zeroed record, which fills the pill with modeColor.
    EXPECT_EQ(pill->background_color(), (Color{0, 0, 1, 1}));
    EXPECT_EQ(pill->frame().x, 6);
    EXPECT_EQ(pill->frame().y, 3);
    ASSERT_EQ(pill->sublayers().size(), 1u);
    auto text = std::dynamic_pointer_cast<layers::TextLayer>(pill->sublayers()[0]);
    EXPECT_EQ(text->string(), "NORMAL");
    EXPECT_EQ(text->foreground_color(), Color::White());
    EXPECT_EQ(text->font_size(), 13);
  });
  scene.mode = "INSERT";
  // Neither 0 nor 1, so the pill is an outline in the badge's border colour and its text takes the
  // status text colour.
  scene.modeKind = 2;
  MivoDrawVim(window_, scene, Style());
  drawn = Drawn();
  Look([&] {
    LayerRef pill;
    for (const auto& l : drawn.at(0)->sublayers()) {
      if (l->name() == "mode") pill = l;
    }
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->background_color(), Color::Clear());
    EXPECT_EQ(pill->border_width(), 1);
    EXPECT_EQ(pill->border_color(), (Color{0x99 / 255.0, 0x99 / 255.0, 0x99 / 255.0, 1}));
    EXPECT_EQ(std::dynamic_pointer_cast<layers::TextLayer>(pill->sublayers()[0])->foreground_color(),
              (Color{0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0, 1}));
  });
}

TEST_F(VimTest, ShapesAreLaidInOrderWithTheCurrentMatchTintedAndThePendingCursorOutlined) {
  MivoOverlayRect selection[] = {R(10, 10, 50, 12)};
  MivoOverlayRect matches[] = {R(100, 50, 30, 12), R(200, 50, 30, 12), R(300, 50, 30, 12)};
  VimSceneRecord scene{};
  scene.block = R(0, 0, 400, 100);
  scene.container = R(5, 5, 390, 90);
  scene.selection = selection;
  scene.selectionCount = 1;
  scene.matches = matches;
  scene.matchCount = 3;
  scene.currentMatch = 1;
  scene.cursor = R(200, 50, 8, 12);
  VimStyleRecord style = Style();
  // The alpha byte 0x30 is 48 of 255; the block's frame is expected at a third of it, 16 of 255.
  style.containerColor = "#30FF0000";
  MivoDrawVim(window_, scene, style);
  auto drawn = Drawn();
  const double h = height();
  ASSERT_EQ(drawn.size(), 8u);  // block, container, selection, 3 matches, cursor fill and bar
  Look([&] {
    // The block's lower edge is at 100, so it flips to h - 100; the margins of 12 and 10 then give
    // x -12, 10 less in y, and 400 + 24 by 100 + 20.
    EXPECT_EQ(drawn[0]->frame(), (Rect{-12, h - 100 - 10, 424, 120}));
    EXPECT_NEAR(drawn[0]->border_color()->alpha, 0x30 / 255.0 / 3, 1e-12);
    // Lower edge 5 + 90 = 95, with margins of 6 at the sides and 4 above and below.
    EXPECT_EQ(drawn[1]->frame(), (Rect{-1, h - 95 - 4, 402, 98}));
    EXPECT_EQ(drawn[2]->corner_radius(), 2);
    // Match 0 and 2: bars on the bottom edge; match 1: a tinted box.
    EXPECT_EQ(drawn[3]->frame(), (Rect{100, h - 62 - 1, 30, 2}));
    EXPECT_EQ(drawn[4]->frame(), (Rect{200, h - 62, 30, 12}));
    EXPECT_EQ(drawn[4]->border_width(), 1);
    EXPECT_NEAR(drawn[4]->background_color()->alpha, 0.35, 1e-12);
    EXPECT_EQ(drawn[5]->frame().height, 2);
    // The cursor: a faint fill grown by 1, and a 2-point bar.
    EXPECT_EQ(drawn[6]->frame(), (Rect{199, h - 62 - 1, 10, 14}));
    EXPECT_NEAR(drawn[6]->background_color()->alpha, 89 / 255.0, 1e-12);
    EXPECT_EQ(drawn[7]->frame(), (Rect{199, h - 63, 2, 14}));
  });
  scene.pending = 1;
  MivoDrawVim(window_, scene, style);
  drawn = Drawn();
  // One layer fewer than before: a single outline replaces the cursor's fill and bar.
  ASSERT_EQ(drawn.size(), 7u);
  Look([&] {
    EXPECT_EQ(drawn[6]->background_color(), Color::Clear());
    EXPECT_EQ(drawn[6]->border_width(), 2);
  });
}

TEST_F(VimTest, JumpLabelsSitOnWholePointsAndTheLensStaysInTheView) {
  const char* labels[] = {"ab"};
  // The centre is at 100, 100. Rounding the box to whole points may move it by up to half a point,
  // hence the tolerance below.
  MivoOverlayRect bounds[] = {R(90, 90, 20, 20)};
  VimSceneRecord scene{};
  scene.labels = labels;
  scene.labelBounds = bounds;
  scene.labelCount = 1;
  scene.cursor = R(2, 2, 8, 12);  // the top-left corner
  scene.lensBefore = "";
  scene.lensAt = "x";
  scene.lensAfter = "yz";
  MivoDrawVim(window_, scene, Style());
  auto drawn = Drawn();
  const double h = height();
  ASSERT_EQ(drawn.size(), 4u);  // cursor fill and bar, the label, the lens
  Look([&] {
    const Rect label = drawn[2]->frame();
    EXPECT_EQ(label.x, std::round(label.x));
    EXPECT_EQ(label.y, std::round(label.y));
    EXPECT_NEAR(label.x + label.width / 2, 100, 0.5);
    EXPECT_EQ(TextOf(drawn[2]->sublayers().at(0)), "ab");
    // Near the top the lens goes below the cursor, and it starts at x 0.
    const Rect lens = drawn[3]->frame();
    // The cursor's x of 2 less the padding of 4 would be -2, which is held at 0.
    EXPECT_EQ(lens.x, 0);
    // The cursor's lower edge is 2 + 12 = 14 from the view's top, and the gap is 6.
    EXPECT_EQ(lens.y + lens.height, h - 14 - 6);
    EXPECT_EQ(drawn[3]->corner_radius(), std::min(6.0, lens.height / 2));
  });
  // At the right edge the lens ends at the view's edge.
  scene.cursor = R(1500, 400, 8, 12);
  MivoDrawVim(window_, scene, Style());
  drawn = Drawn();
  Look([&] {
    const Rect lens = drawn.back()->frame();
    EXPECT_DOUBLE_EQ(lens.x + lens.width, view().frame().width);
    EXPECT_EQ(lens.y, h - 400 + 6);  // above the cursor
  });
}

TEST_F(VimTest, ALongStatusIsElidedAtTheEndOrForTypedTextAtTheStart) {
  VimSceneRecord scene{};
  scene.region = R(0, 0, 300, 400);
  scene.mode = "COMMAND";
  scene.modeKind = 2;
  // 203 characters in a region 300 wide, far more than the room beside the pill.
  std::string long_status = ":s/";
  for (int i = 0; i < 20; ++i) long_status += "abcdefghij";
  scene.status = long_status.c_str();
  // Looks only at the bar's direct sublayers. The mode's text is inside the pill and is not found,
  // and no right-hand status is set, so the one text left is the status as shown.
  auto shown = [&] {
    std::string out;
    auto drawn = Drawn();
    Look([&] {
      for (const auto& l : drawn.at(0)->sublayers()) {
        if (!TextOf(l).empty()) out = TextOf(l);
      }
    });
    return out;
  };
  MivoDrawVim(window_, scene, Style());
  const std::string start = shown();
  EXPECT_TRUE(start.starts_with(":s/abc")) << start;
  EXPECT_TRUE(start.ends_with("\u2026")) << start;
  EXPECT_LT(start.size(), long_status.size());
  // Typed text keeps its end, so the ellipsis moves to the front.
  scene.statusTyped = 1;
  MivoDrawVim(window_, scene, Style());
  const std::string end = shown();
  EXPECT_TRUE(end.starts_with("\u2026")) << end;
  EXPECT_TRUE(end.ends_with("hij")) << end;
}

TEST_F(VimTest, TheNoticeBoxIsKeptWhileItsTextAndFrameStay) {
  VimSceneRecord scene{};
  scene.region = R(0, 0, 800, 600);
  scene.notice = "Reading the screen\nthis may take a moment";
  MivoDrawVim(window_, scene, Style());
  auto first = Drawn();
  // No mode is set, so there is no status bar and the notice box stands alone.
  ASSERT_EQ(first.size(), 1u);
  const double h = height();
  Look([&] {
    EXPECT_EQ(first[0]->name(), "notice:Reading the screen\nthis may take a moment");
    const Rect f = first[0]->frame();
    EXPECT_EQ(f.y + f.height, h - 56);  // 56 points below the region's top
    EXPECT_DOUBLE_EQ(f.x + f.width / 2, 400);
    const auto spinner = first[0]->sublayers().at(0);
    const layers::BasicAnimation* turn = spinner->AnimationForKey("turn");
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->key_path, "transform.rotation.z");
    EXPECT_DOUBLE_EQ(*turn->to, -2 * std::numbers::pi);
    EXPECT_EQ(turn->timing, layers::TimingFunction::kLinear);
    EXPECT_TRUE(std::isinf(turn->repeat_count));
    // A ring with a gap and round ends, which shows it turning.
    const auto ring = std::dynamic_pointer_cast<layers::ShapeLayer>(spinner);
    ASSERT_TRUE(ring);
    // The spinner is centred in the box's height, 14 from its left edge.
    EXPECT_EQ(ring->frame(), (Rect{14, (f.height - 18) / 2, 18, 18}));
    EXPECT_EQ(ring->path().Bounds(), (Rect{1.5, 1.5, 15, 15}));
    EXPECT_FALSE(ring->fill_color());
    EXPECT_DOUBLE_EQ(ring->line_width(), 2.5);
    EXPECT_EQ(ring->line_cap(), layers::LineCap::kRound);
    EXPECT_DOUBLE_EQ(ring->stroke_end(), 0.7);
    EXPECT_EQ(TextOf(first[0]->sublayers().at(1)), "Reading the screen");
    EXPECT_EQ(TextOf(first[0]->sublayers().at(2)), "this may take a moment");
  });
  stage_.Advance(std::chrono::milliseconds(300));
  MivoDrawVim(window_, scene, Style());
  // Compares pointers: it must be the very same layer, not an equal one built again.
  EXPECT_EQ(Drawn().at(0), first[0]);
  scene.notice = "Done";
  MivoDrawVim(window_, scene, Style());
  // `first` still owns the old box, so a new one cannot have taken over its address and the
  // pointers are sure to differ if it was rebuilt.
  EXPECT_NE(Drawn().at(0), first[0]);
  MivoClearVim(window_);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(VimTest, NullWindowsAndAClearBeforeAnyDrawDoNothing) {
  MivoDrawVim(nullptr, VimSceneRecord{}, Style());
  MivoClearVim(nullptr);
  // A clear must not create the root, which the next check relies on; only a draw makes it.
  MivoClearVim(window_);
  Look([&] { EXPECT_FALSE(view().vim_root); });
  // No region: neither status bar nor notice, whatever their texts.
  VimSceneRecord scene{};
  scene.mode = "NORMAL";
  scene.notice = "x";
  MivoDrawVim(window_, scene, Style());
  // This draw did create the root, but the zeroed region is empty, so nothing was added under it.
  EXPECT_TRUE(Drawn().empty());
}

}  // namespace
}  // namespace mivo::native::overlay
