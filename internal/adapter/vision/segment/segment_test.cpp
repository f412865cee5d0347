#include "internal/adapter/vision/segment/segment.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "internal/adapter/vision/segment/segment_internal.hpp"

namespace mivo::segment {
namespace {

using detail::Blob;
using detail::Limits;
using detail::Plane;
using geom::R;
using geom::Rect;

struct Canvas {
  frame::Image img;
  Canvas(int w, int h, std::uint8_t grey = 240) : img(frame::Image::Make(w, h)) {
    Fill(0, 0, w, h, grey, grey, grey);
  }
  void Fill(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        std::uint8_t* p = img.Row(y) + 4 * x;
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      }
    }
  }
  void Dark(int x0, int y0, int x1, int y1) { Fill(x0, y0, x1, y1, 30, 30, 30); }
  void Outline(int x0, int y0, int x1, int y1) {
    Dark(x0, y0, x1, y0 + 1);
    Dark(x0, y1 - 1, x1, y1);
    Dark(x0, y0, x0 + 1, y1);
    Dark(x1 - 1, y0, x1, y1);
  }
  std::vector<Rect> Detect(std::string_view targets = kWords, double scale = 1) const {
    auto got = segment::Detect(ctx::Context::Background(), &img, targets, scale);
    EXPECT_TRUE(got.has_value()) << got.error();
    return got ? *got : std::vector<Rect>{};
  }
};

TEST(SegmentLimitsTest, ScaleAndTargets) {
  const Limits one = detail::NewLimits("words", 1);
  EXPECT_EQ(one.max_item_height, 64);
  EXPECT_EQ(one.max_item_width, 650);
  EXPECT_EQ(one.min_group_area, 12);
  EXPECT_EQ(one.letter_gap, 2);
  EXPECT_FALSE(one.phrases);
  EXPECT_FALSE(one.controls);
  const Limits big = detail::NewLimits("phrases", 1.25);
  EXPECT_EQ(big.max_item_height, 80);
  EXPECT_EQ(big.max_line_thickness, 3);  // 2.5 rounds away from zero
  EXPECT_EQ(big.letter_gap, 3);
  EXPECT_EQ(big.min_group_area, 19);     // 12 x 1.25 x 1.25 = 18.75
  EXPECT_EQ(big.small_glyph_height, 8);  // 7.5
  EXPECT_TRUE(big.phrases);
  const Limits tiny = detail::NewLimits("controls", 0.01);
  EXPECT_EQ(tiny.min_frame_side, 1);  // never below 1
  EXPECT_TRUE(tiny.controls);
  for (std::string_view other : {"", "Words", "icons"}) {
    const Limits l = detail::NewLimits(other, 1);
    EXPECT_FALSE(l.phrases || l.controls) << other;
  }
}

TEST(SegmentStagesTest, StepsCompareRightAndLowerNeighbours) {
  Canvas c(4, 3, 100);
  c.Fill(1, 0, 2, 1, 100, 108, 100);  // right neighbour of (0,0) differs by 8 in green
  c.Fill(3, 1, 4, 2, 100, 100, 93);   // lower neighbour of (3,0) differs by 7 in blue
  c.Fill(3, 2, 4, 3, 0, 0, 0);
  const Plane steps = detail::StepValues(c.img);
  EXPECT_EQ(steps.Row(0)[0], 8);
  EXPECT_EQ(steps.Row(0)[1], 8);  // (1,0) against (2,0)
  EXPECT_EQ(steps.Row(0)[3], 7);
  EXPECT_EQ(steps.Row(2)[3], 0);  // the bottom-right pixel has no neighbours
  EXPECT_EQ(steps.Row(2)[2], 100);
}

Plane Uniform(int w, int h, std::uint8_t v) {
  return Plane{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, v)};
}

TEST(SegmentStagesTest, NoiseTilesRaiseTheirThreshold) {
  struct Case {
    std::uint8_t step;  // every pixel of the tile; so also its lower quartile
    std::uint8_t probe;
    bool marked;
    bool raised;
  };
  for (const Case& c :
       {Case{2, 8, true, false}, Case{2, 7, false, false}, Case{10, 29, false, true},
        Case{10, 30, true, true}, Case{19, 56, true, true}, Case{40, 55, false, true},
        Case{200, 56, true, true}}) {
    Plane steps = Uniform(16, 16, c.step);
    steps.Row(5)[5] = c.probe;
    auto [mask, raised] = detail::NoiseMask(steps);
    EXPECT_EQ(mask.Row(5)[5] == 1, c.marked) << int(c.step) << " probe " << int(c.probe);
    EXPECT_EQ(raised, c.raised) << int(c.step);
  }
  // Edge tiles are smaller; each tile is judged alone.
  Plane steps = Uniform(20, 18, 0);
  for (int y = 16; y < 18; ++y) {
    for (int x = 16; x < 20; ++x) steps.Row(y)[x] = 20;  // the 4 x 2 corner tile: threshold 56
  }
  steps.Row(0)[0] = 20;
  auto [mask, raised] = detail::NoiseMask(steps);
  EXPECT_TRUE(raised);
  EXPECT_EQ(mask.Row(17)[19], 0);
  EXPECT_EQ(mask.Row(0)[0], 1);
}

Plane MaskOf(std::initializer_list<const char*> rows) {
  Plane p;
  p.w = static_cast<int>(std::strlen(*rows.begin()));
  p.h = static_cast<int>(rows.size());
  for (const char* row : rows) {
    for (int x = 0; x < p.w; ++x) p.v.push_back(row[x] == '#' ? 1 : 0);
  }
  return p;
}

TEST(SegmentStagesTest, LabelsCountPixelsAndRewriteRuns) {
  const auto comps = detail::Label(MaskOf({
      "##..#.",
      "..#.#.",
      "......",
      "#....#",
  }));
  ASSERT_EQ(comps.blobs.size(), 4u);
  EXPECT_EQ(comps.blobs[0].count, 3);  // the first two runs touch diagonally
  EXPECT_EQ(comps.blobs[1].count, 2);
  EXPECT_EQ(comps.blobs[1].min_x, 4);
  EXPECT_EQ(comps.blobs[1].max_y, 1);
  EXPECT_EQ(comps.blobs[2].min_y, 3);
  EXPECT_EQ(comps.row_start, (std::vector<std::int32_t>{0, 2, 4, 4, 6}));
  std::vector<std::int32_t> labels;
  for (const auto& r : comps.runs) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::int32_t>{0, 1, 0, 1, 2, 3}));
  for (const Blob& b : comps.blobs) EXPECT_EQ(b.ink_dist, -1);
}

TEST(SegmentStagesTest, MeasureSamplesBackgroundInkAndEdges) {
  Canvas c(20, 12, 200);
  c.Fill(0, 2, 6, 8, 10, 20, 30);  // touches column 0
  c.Fill(5, 4, 6, 5, 0, 0, 0);     // the darkest pixel, on the block's edge
  c.Fill(10, 2, 16, 8, 90, 90, 90);
  auto steps = detail::StepValues(c.img);
  Plane mask = Uniform(20, 12, 0);
  for (std::size_t i = 0; i < mask.v.size(); ++i) mask.v[i] = steps.v[i] >= 8;
  auto comps = detail::Label(mask);
  detail::Measure(c.img, comps);
  ASSERT_EQ(comps.blobs.size(), 2u);
  const Blob& left = comps.blobs[0];
  // Its first run starts at column 0, so the sample is that very pixel (the
  // background above the block).
  EXPECT_EQ(left.bg.r, 200);
  EXPECT_EQ(left.ink.r, 0);
  EXPECT_EQ(left.ink_dist, 600);
  const Blob& right = comps.blobs[1];
  EXPECT_EQ(right.bg.r, 200);  // sampled left of the first run
  EXPECT_EQ(right.ink.r, 90);
  // Marks of a filled block: its top edge row above it, then only the sides.
  EXPECT_EQ(right.top[0], 6);
  EXPECT_EQ(right.top[1], 2);
  EXPECT_EQ(right.bottom[0], 7);
  EXPECT_EQ(right.left_rows, right.Height());
  EXPECT_EQ(right.right_rows, right.Height());
}

TEST(SegmentStagesTest, PhotosKeepOnlyStrongStepsAlongTheirOwnRuns) {
  // A 400 x 300 region filled to 64 % with steps of 40 and 60, and a small
  // blob of 40 outside it.
  Plane steps = Uniform(420, 320, 0);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (y % 5 < 2 || x % 5 < 2) steps.Row(y)[x] = (x + y) % 2 == 0 ? 60 : 40;
    }
  }
  for (int y = 310; y < 313; ++y) {
    for (int x = 410; x < 413; ++x) steps.Row(y)[x] = 40;
  }
  Plane base = Uniform(420, 320, 0);
  for (std::size_t i = 0; i < base.v.size(); ++i) base.v[i] = steps.v[i] >= 8;
  const auto comps = detail::Label(base);
  ASSERT_EQ(comps.blobs.size(), 2u);
  const Limits lim = detail::NewLimits("words", 1);
  auto working = detail::Rework(steps, base, comps, lim);
  ASSERT_TRUE(working.has_value());
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 420; ++x) {
      const bool in_photo = x < 400 && y < 300;
      const std::uint8_t want = in_photo ? steps.Row(y)[x] >= 56 : base.Row(y)[x];
      ASSERT_EQ(working->Row(y)[x], want) << x << "," << y;
    }
  }
  // Without photos or textured tiles nothing is reworked.
  Plane quiet = Uniform(64, 64, 0);
  quiet.Row(3)[3] = 200;
  Plane quiet_base = quiet;
  EXPECT_FALSE(
      detail::Rework(quiet, quiet_base, detail::Label(Uniform(64, 64, 0)), lim).has_value());
}

TEST(SegmentStagesTest, PointsRoundOutward) {
  std::vector<Rect> rects = {R(10, 10, 21, 21)};
  detail::ToPoints(rects, 1.25);
  EXPECT_EQ(rects, (std::vector{R(8, 8, 17, 17)}));
  rects = {R(3, 5, 7, 9)};
  detail::ToPoints(rects, 1);
  EXPECT_EQ(rects, (std::vector{R(3, 5, 7, 9)}));
}

TEST(SegmentDetectTest, RefusesMissingOrBrokenFrames) {
  frame::Image empty;
  frame::Image broken = frame::Image::Make(8, 8);
  broken.stride = 4;
  for (const frame::Image* img : std::vector<const frame::Image*>{nullptr, &empty, &broken}) {
    auto got = Detect(ctx::Context::Background(), img, kWords, 1);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(derrors::IsCode(got.error(), derrors::kInvalidInput));
  }
  EXPECT_EQ(Detect(ctx::Context::Background(), nullptr, kWords, 1).error().Message(),
            "segment detection needs a non-empty frame");
}

TEST(SegmentDetectTest, AbsurdScalesAreSafe) {
  Canvas c(60, 40);
  c.Outline(10, 10, 50, 30);
  c.Dark(20, 15, 25, 26);
  for (double scale : {1e300, 1e-300, 64.5, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN(), -2.0}) {
    auto got = Detect(ctx::Context::Background(), &c.img, kPhrases, scale);
    EXPECT_TRUE(got.has_value()) << scale;
  }
  // Below one pixel per point nothing is downsampled, and the points grow.
  EXPECT_EQ(c.Detect(kWords, 0.5), (std::vector{R(20, 20, 100, 60)}));
}

TEST(SegmentDetectTest, EndedContext) {
  // A cancel and a passed deadline read alike; the cause tells them apart.
  auto [canceled, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  auto [expired, cancel_expired] =
      ctx::WithDeadline(ctx::Context::Background(), ctx::Clock::now() - std::chrono::seconds(1));
  const std::pair<ctx::Context, derrors::Error> cases[] = {
      {canceled, derrors::ErrCanceled()}, {expired, derrors::ErrDeadlineExceeded()}};
  for (const auto& [c, cause] : cases) {
    Canvas canvas(16, 16);
    auto got = Detect(c, &canvas.img, kWords, 1);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(derrors::IsCode(got.error(), derrors::kContextCanceled));
    EXPECT_EQ(got.error().Message(), "segment detection canceled");
    ASSERT_TRUE(got.error().Cause().has_value());
    EXPECT_TRUE(got.error().Cause()->Is(cause));
  }
  cancel_expired();
}

TEST(SegmentDetectTest, UniformFrameYieldsNothing) {
  EXPECT_TRUE(Canvas(120, 80).Detect().empty());
  EXPECT_TRUE(Canvas(1, 1).Detect().empty());
}

TEST(SegmentDetectTest, FramedButtonWithOneCaptionIsOneTarget) {
  Canvas c(200, 100);
  c.Outline(40, 30, 140, 60);
  // A caption of three letter-like blocks.
  c.Dark(70, 40, 75, 51);
  c.Dark(77, 40, 82, 51);
  c.Dark(84, 40, 89, 51);
  EXPECT_EQ(c.Detect(), (std::vector{R(40, 30, 140, 60)}));
  // At two pixels per point the same picture, drawn twice as large, lands
  // on the same points.
  Canvas big(400, 200);
  big.Outline(80, 60, 280, 120);
  big.Dark(140, 80, 150, 102);
  big.Dark(154, 80, 164, 102);
  EXPECT_EQ(big.Detect(kWords, 2), (std::vector{R(40, 30, 140, 60)}));
}

TEST(SegmentDetectTest, TwoCaptionLinesMakeAContainer) {
  Canvas c(200, 100);
  c.Outline(40, 20, 160, 70);
  c.Dark(60, 28, 65, 39);
  c.Dark(67, 28, 72, 39);
  c.Dark(60, 50, 65, 61);
  c.Dark(67, 50, 72, 61);
  // The outline is no target; each line is a word of its own.
  EXPECT_EQ(c.Detect(), (std::vector{R(60, 28, 72, 39), R(60, 50, 72, 61)}));
}

TEST(SegmentDetectTest, WordAndPhraseGrouping) {
  // Two glyphs 12 marked rows high, gapX 5 or 7 between their marks.
  for (int gap : {5, 7}) {
    Canvas c(80, 40);
    c.Dark(10, 10, 15, 21);
    c.Dark(15 + gap, 10, 20 + gap, 21);
    const Rect a = R(10, 10, 15, 21), b = R(15 + gap, 10, 20 + gap, 21);
    EXPECT_EQ(c.Detect(kWords), (std::vector{a, b})) << gap;
    if (gap == 5) {
      EXPECT_EQ(c.Detect(kPhrases), (std::vector{a.Union(b)}));
    } else {
      EXPECT_EQ(c.Detect(kPhrases), (std::vector{a, b}));
    }
  }
}

TEST(SegmentDetectTest, ControlsModeKeepsIconShapedGroups) {
  Canvas c(200, 60);
  // A word of five narrow glyphs, 30 x 10 in all: too flat for an icon.
  for (int x : {10, 16, 22, 28}) c.Dark(x, 10, x + 4, 20);
  c.Dark(34, 10, 40, 20);
  // Three glyphs, 20 x 14 in all.
  c.Dark(80, 10, 85, 24);
  c.Dark(87, 10, 92, 24);
  c.Dark(94, 10, 100, 24);
  EXPECT_EQ(c.Detect(kControls), (std::vector{R(80, 10, 100, 24)}));
  EXPECT_EQ(c.Detect(kWords), (std::vector{R(10, 10, 40, 20), R(80, 10, 100, 24)}));
}

TEST(SegmentDetectTest, PhotosAreDampedAndSmallPicturesKept) {
  Canvas c(800, 500);
  std::mt19937 rng(7);
  auto noise = [&](int x, int y, int base, int spread) {
    std::uint8_t* p = c.img.Row(y) + 4 * x;
    for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(base + rng() % spread);
  };
  // A 400 x 300 photo with soft shading and grain: no target at all.
  for (int y = 20; y < 320; ++y) {
    for (int x = 20; x < 420; ++x) noise(x, y, (x / 40 + y / 30) * 9 % 200, 50);
  }
  // A 64 x 64 picture (an avatar): one target.
  for (int y = 350; y < 414; ++y) {
    for (int x = 100; x < 164; ++x) noise(x, y, 0, 256);
  }
  // A framed button with its caption.
  c.Outline(500, 50, 600, 80);
  c.Dark(530, 60, 535, 71);
  c.Dark(537, 60, 542, 71);
  for (std::string_view targets : {kWords, kPhrases, kControls}) {
    EXPECT_EQ(c.Detect(targets), (std::vector{R(500, 50, 600, 80), R(100, 350, 164, 414)}))
        << targets;
  }
}

TEST(SegmentDetectTest, DotOfAnIJoinsItsStem) {
  Canvas c(60, 40);
  c.Dark(20, 10, 22, 12);  // the dot
  c.Dark(20, 14, 22, 24);  // the stem
  c.Dark(40, 14, 45, 24);  // a separate glyph far away
  EXPECT_EQ(c.Detect(), (std::vector{R(20, 10, 22, 24), R(40, 14, 45, 24)}));
}

// A frame with a bit of everything: a shaded background, panels, outlined
// controls with glyphs, a grainy photo and a patch of fine texture; rows are
// padded.
frame::Image Busy(int w, int h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  frame::Image img;
  img.width = w;
  img.height = h;
  img.stride = 4 * w + 12;
  img.pix.assign(static_cast<std::size_t>(img.stride) * h, 77);
  auto put = [&](int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::uint8_t* p = img.Row(y) + 4 * x;
    p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b), p[3] = static_cast<std::uint8_t>(rng());
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) put(x, y, 230 - y / 9, 232 - y / 9, 236);
  }
  // A photo: shading plus grain, larger than a picture may be at scale 1.
  for (int y = h / 3; y < h / 3 + 340 && y < h; ++y) {
    for (int x = 10; x < 360 && x < w; ++x) {
      const int v = (x / 30 + y / 25) * 13 % 180;
      put(x, y, v + rng() % 60, v + rng() % 60, v + rng() % 60);
    }
  }
  // Fine texture: every tile it covers is raised.
  for (int y = 5; y < 60 && y < h; ++y) {
    for (int x = w - 70; x < w - 5; ++x) put(x, y, 120 + (x + y) % 2 * 40, 130, 140 + rng() % 20);
  }
  for (int i = 0; i < w * h / 2500 + 4; ++i) {
    const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
    const int bw = 20 + static_cast<int>(rng() % 120), bh = 12 + static_cast<int>(rng() % 30);
    const int ink = static_cast<int>(rng() % 90);
    for (int x = x0; x < x0 + bw; ++x) put(x, y0, ink, ink, ink + 40), put(x, y0 + bh - 1, ink, ink, ink + 40);
    for (int y = y0; y < y0 + bh; ++y) put(x0, y, ink, ink, ink + 40), put(x0 + bw - 1, y, ink, ink, ink + 40);
    for (int gx = x0 + 4; gx + 5 < x0 + bw - 3; gx += 7) {  // glyphs
      for (int y = y0 + 3; y < y0 + bh - 3; ++y) {
        for (int x = gx; x < gx + 4; ++x) {
          if ((x + y + i) % 3 != 0) put(x, y, ink, ink + 10, ink);
        }
      }
    }
  }
  return img;
}

TEST(SegmentPassesTest, StepsAndTileThresholdsMatchTheirDefinitions) {
  std::mt19937 rng(11);
  for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{9, 5}, std::pair{17, 16},
                      std::pair{40, 33}, std::pair{70, 18}}) {
    const frame::Image img = Busy(w, h, static_cast<std::uint32_t>(w * 100 + h));
    const Plane steps = detail::StepValues(img);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int want = 0;
        for (int c = 0; c < 3; ++c) {
          const int v = img.Row(y)[4 * x + c];
          if (x + 1 < w) want = std::max(want, std::abs(v - img.Row(y)[4 * x + 4 + c]));
          if (y + 1 < h) want = std::max(want, std::abs(v - img.Row(y + 1)[4 * x + c]));
        }
        ASSERT_EQ(steps.Row(y)[x], want) << w << "x" << h << " at " << x << "," << y;
      }
    }
    // Step planes whose tiles have quartiles all over 0 ... 24 (so every
    // threshold from 8 to 56, on both sides of each clamp) and spikes: the
    // quartile rule tile by tile.
    for (int spread : {3, 20, 64, 256}) {
      Plane noisy{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h)};
      const std::uint32_t salt = rng();
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const std::uint32_t level = (salt + (x / 16) * 7 + (y / 16) * 13) % 25;
          noisy.Row(y)[x] = static_cast<std::uint8_t>(
              rng() % 8 == 0 ? rng() % spread : level + rng() % 2);
        }
      }
      auto [mask, raised] = detail::NoiseMask(noisy);
      bool any_raised = false;
      for (int y0 = 0; y0 < h; y0 += 16) {
        for (int x0 = 0; x0 < w; x0 += 16) {
          int hist[64] = {}, n = 0;
          for (int y = y0; y < std::min(h, y0 + 16); ++y) {
            for (int x = x0; x < std::min(w, x0 + 16); ++x, ++n) ++hist[std::min(63, int(noisy.Row(y)[x]))];
          }
          int k = 0;
          for (int sum = 0; k < 64 && (sum += hist[k]) <= n / 4; ++k) {
          }
          const int threshold = std::clamp(3 * k, 8, 56);
          any_raised = any_raised || threshold > 8;
          for (int y = y0; y < std::min(h, y0 + 16); ++y) {
            for (int x = x0; x < std::min(w, x0 + 16); ++x) {
              ASSERT_EQ(mask.Row(y)[x], noisy.Row(y)[x] >= threshold) << x << "," << y;
            }
          }
        }
      }
      EXPECT_EQ(raised, any_raised) << w << "x" << h << " spread " << spread;
    }
  }
}

TEST(SegmentPassesTest, DetectMatchesTheStagesOneByOne) {
  for (int workers : {1, 3}) {
    const int previous = frame::SetParallelism(workers);
    for (auto [w, h, scale] : {std::tuple{700, 500, 1.0}, std::tuple{821, 613, 2.0},
                               std::tuple{450, 95, 1.5}, std::tuple{130, 70, 1.0}}) {
      const frame::Image img = Busy(w, h, static_cast<std::uint32_t>(w + h));
      for (std::string_view targets : {kWords, kPhrases, kControls}) {
        auto got = Detect(ctx::Context::Background(), &img, targets, scale);
        ASSERT_TRUE(got.has_value());
        // The stages as written: steps, base mask, labels, rework, labels.
        const int factor = static_cast<int>(scale);
        const auto small = frame::Resample(img.pix, img.stride, w, h, frame::kChannelsRGBA, factor);
        ASSERT_TRUE(small.has_value());
        const double s = scale / factor;
        const Limits lim = detail::NewLimits(targets, s);
        const Plane steps = detail::StepValues(*small);
        Plane base = steps;
        for (auto& v : base.v) v = v >= 8;
        auto comps = detail::Label(base);
        if (auto working = detail::Rework(steps, base, comps, lim)) comps = detail::Label(*working);
        detail::Measure(*small, comps);
        auto want = detail::Classify(comps.blobs, lim);
        detail::ToPoints(want, s);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(*got, want) << w << "x" << h << " " << targets << " workers " << workers;
      }
    }
    frame::SetParallelism(previous);
  }
}

}  // namespace
}  // namespace mivo::segment
