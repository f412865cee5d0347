#include "internal/adapter/vision/contour/contour.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <tuple>

#include "internal/adapter/vision/contour/contour_internal.hpp"

namespace mivo::contour {
namespace {

using detail::Component;
using detail::Plane;
using geom::R;
using geom::Rect;

frame::Image Solid(int w, int h, std::uint8_t v) {
  frame::Image img = frame::Image::Make(w, h);
  for (std::size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = (i % 4 == 3) ? 255 : v;
  return img;
}

void FillRect(frame::Image& img, int x0, int y0, int x1, int y1, std::uint8_t v) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* p = img.Row(y) + 4 * x;
      p[0] = p[1] = p[2] = v;
    }
  }
}

// A one-pixel outline of the rectangle [x0, x1) x [y0, y1).
void Outline(frame::Image& img, int x0, int y0, int x1, int y1, std::uint8_t v) {
  FillRect(img, x0, y0, x1, y0 + 1, v);
  FillRect(img, x0, y1 - 1, x1, y1, v);
  FillRect(img, x0, y0, x0 + 1, y1, v);
  FillRect(img, x1 - 1, y0, x1, y1, v);
}

Plane<std::uint8_t> MaskOf(int w, int h, std::initializer_list<const char*> rows) {
  Plane<std::uint8_t> p(w, h, true);
  int y = 0;
  for (const char* row : rows) {
    for (int x = 0; row[x] != 0; ++x) p.At(x, y) = row[x] == '#' ? 255 : 0;
    ++y;
  }
  return p;
}

TEST(ContourDetectTest, RefusesMissingOrBrokenFrames) {
  frame::Image empty;
  frame::Image short_buffer = frame::Image::Make(4, 4);
  short_buffer.pix.resize(10);
  for (const frame::Image* img : std::vector<const frame::Image*>{nullptr, &empty, &short_buffer}) {
    auto got = Detect(ctx::Context::Background(), img, 1);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(derrors::IsCode(got.error(), derrors::kInvalidInput)) << got.error();
  }
  auto got = Detect(ctx::Context::Background(), nullptr, 1);
  EXPECT_EQ(got.error().Message(), "contour detection needs a non-empty frame");
}

TEST(ContourDetectTest, UniformAndThinFramesYieldNothing) {
  for (auto [w, h] : {std::pair{64, 48}, std::pair{1, 40}, std::pair{40, 2}}) {
    frame::Image img = Solid(w, h, 200);
    if (w > 4 && h > 4) FillRect(img, 0, 0, w, h, 90);
    if (h == 2) FillRect(img, 10, 0, 20, 2, 0);  // contrast, but no interior pixel
    auto got = Detect(ctx::Context::Background(), &img, 1);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_TRUE(got->empty()) << w << "x" << h;
  }
}

TEST(ContourDetectTest, FramedButtonIsOneTarget) {
  frame::Image img = Solid(200, 100, 240);
  Outline(img, 40, 30, 140, 60, 40);
  auto got = Detect(ctx::Context::Background(), &img, 1);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 1u);
  const Rect r = got->front();
  // Blur and dilation widen the outline by a few pixels on each side.
  EXPECT_NEAR(r.min.x, 40, 4);
  EXPECT_NEAR(r.min.y, 30, 4);
  EXPECT_NEAR(r.max.x, 140, 4);
  EXPECT_NEAR(r.max.y, 60, 4);

  // The same frame at two pixels per point lands on the same points.
  frame::Image big = Solid(400, 200, 240);
  Outline(big, 80, 60, 280, 120, 40);
  Outline(big, 81, 61, 279, 119, 40);
  auto scaled = Detect(ctx::Context::Background(), &big, 2);
  ASSERT_TRUE(scaled.has_value());
  ASSERT_EQ(scaled->size(), 1u);
  EXPECT_NEAR(scaled->front().min.x, 40, 3);
  EXPECT_NEAR(scaled->front().max.y, 60, 3);
}

TEST(ContourDetectTest, AbsurdSettingsAreSafe) {
  frame::Image img = Solid(60, 40, 240);
  Outline(img, 10, 10, 50, 30, 20);
  for (double scale : {1e300, 1e-300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN(), -3.0}) {
    Options o;
    o.edge_low_threshold = -5;
    o.edge_high_threshold = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(Detect(ctx::Context::Background(), &img, scale, o).has_value()) << scale;
    o = Options{};
    o.min_target_width = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(Detect(ctx::Context::Background(), &img, scale, o).has_value()) << scale;
  }
}

TEST(ContourDetectTest, EndedContextStopsBeforeEdges) {
  // A cancel and a passed deadline read alike; the cause tells them apart.
  auto [canceled, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  auto [expired, cancel_expired] =
      ctx::WithDeadline(ctx::Context::Background(), ctx::Clock::now() - std::chrono::seconds(1));
  const std::pair<ctx::Context, derrors::Error> cases[] = {
      {canceled, derrors::ErrCanceled()}, {expired, derrors::ErrDeadlineExceeded()}};
  for (const auto& [c, cause] : cases) {
    frame::Image img = Solid(32, 32, 10);
    auto got = Detect(c, &img, 1);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(derrors::IsCode(got.error(), derrors::kContextCanceled));
    EXPECT_EQ(got.error().Message(), "contour detection canceled");
    ASSERT_TRUE(got.error().Cause().has_value());
    EXPECT_TRUE(got.error().Cause()->Is(cause));
  }
  cancel_expired();
}

TEST(ContourStagesTest, GreyAndBlurUseFixedPointWeights) {
  frame::Image img = Solid(5, 1, 0);
  std::uint8_t* p = img.Row(0);
  p[0] = 255, p[1] = 0, p[2] = 0;   // red
  p[4] = 0, p[5] = 255, p[6] = 0;   // green
  p[8] = 0, p[9] = 0, p[10] = 255;  // blue
  p[12] = 255, p[13] = 255, p[14] = 255;
  auto grey = detail::Grayscale(img);
  EXPECT_EQ(grey.At(0, 0), 77);  // (77*255+128)>>8
  EXPECT_EQ(grey.At(1, 0), 149);
  EXPECT_EQ(grey.At(2, 0), 29);
  EXPECT_EQ(grey.At(3, 0), 255);
  EXPECT_EQ(grey.At(4, 0), 0);

  // An impulse spreads as 1 4 6 4 1 / 16 per axis; edges repeat the border.
  Plane<std::uint8_t> g(5, 5, true);
  g.At(2, 2) = 160;
  auto b = detail::GaussianBlur(g);
  EXPECT_EQ(b.At(2, 2), (6 * ((6 * 160 + 8) >> 4) + 8) >> 4);
  EXPECT_EQ(b.At(0, 2), (6 * ((1 * 160 + 8) >> 4) + 8) >> 4);
  // The fused pass of Detect matches the two stages.
  frame::Image noisy = frame::Image::Make(37, 23);
  for (std::size_t i = 0; i < noisy.pix.size(); ++i)
    noisy.pix[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  auto staged = detail::GaussianBlur(detail::Grayscale(noisy));
  auto fused = detail::BlurredGrey(noisy);
  ASSERT_TRUE(std::equal(staged.data.get(), staged.data.get() + 37 * 23, fused.data.get()));
  Plane<std::uint8_t> corner(3, 3, true);
  corner.At(0, 0) = 160;  // clamping counts the border sample three times
  EXPECT_EQ(detail::GaussianBlur(corner).At(0, 0), (11 * ((11 * 160 + 8) >> 4) + 8) >> 4);
}

// A plane with a vertical step between columns 9 and 10: `strong` contrast in
// rows [0, split) and `weak` below.
Plane<std::uint8_t> Step(int split, int strong, int weak) {
  Plane<std::uint8_t> p(20, 20, true);
  for (int y = 0; y < 20; ++y) {
    for (int x = 10; x < 20; ++x) p.At(x, y) = static_cast<std::uint8_t>(y < split ? strong : weak);
  }
  return p;
}

int EdgeCount(const Plane<std::uint8_t>& e) {
  int n = 0;
  for (int y = 0; y < e.h; ++y) {
    for (int x = 0; x < e.w; ++x) n += e.At(x, y) == 255;
  }
  return n;
}

TEST(ContourStagesTest, HysteresisFollowsWeakEdgesOnlyFromStrongOnes) {
  // gx across the step is 4 x contrast: 400 strong, 120 weak (between 70
  // and 220).
  auto connected = detail::CannyEdges(Step(10, 100, 30), 70, 220);
  auto alone = detail::CannyEdges(Step(0, 100, 30), 70, 220);
  auto equal = detail::CannyEdges(Step(10, 100, 30), 220, 220);
  EXPECT_EQ(EdgeCount(alone), 0);
  for (int y = 12; y < 19; ++y) {
    // The weak part of the step is reached from the strong part...
    EXPECT_EQ(connected.At(9, y), 255) << y;
    EXPECT_EQ(connected.At(10, y), 255) << y;
    // ...unless the thresholds are equal, when nothing weak is added.
    EXPECT_EQ(equal.At(9, y), 0) << y;
    EXPECT_EQ(equal.At(10, y), 0) << y;
  }
  for (int y = 1; y < 9; ++y) EXPECT_EQ(equal.At(9, y), 255) << y;
  // Border rows and columns are never edges.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(connected.At(i, 0), 0);
    EXPECT_EQ(connected.At(i, 19), 0);
    EXPECT_EQ(connected.At(0, i), 0);
    EXPECT_EQ(connected.At(19, i), 0);
  }
}

TEST(ContourStagesTest, DilationGrowsAsymmetrically) {
  struct Case {
    double scale;
    int left, right, up, down;
  };
  for (const Case& c : {Case{1, 1, 2, 1, 1}, Case{2, 3, 3, 2, 2}, Case{0.1, 0, 0, 0, 0}}) {
    Plane<std::uint8_t> m(21, 21, true);
    m.At(10, 10) = 255;
    auto d = detail::Dilate(m, c.scale);
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 21; ++x) {
        const bool want =
            x >= 10 - c.left && x <= 10 + c.right && y >= 10 - c.up && y <= 10 + c.down;
        ASSERT_EQ(d.At(x, y), want ? 255 : 0) << "scale " << c.scale << " at " << x << "," << y;
      }
    }
  }
  // Windows are clipped at the image border.
  Plane<std::uint8_t> m(4, 3, true);
  m.At(0, 0) = 255;
  auto d = detail::Dilate(m, 1);
  EXPECT_EQ(d.At(2, 1), 255);
  EXPECT_EQ(d.At(3, 0), 0);
  EXPECT_EQ(d.At(0, 2), 0);
}

TEST(ContourStagesTest, ComponentsAreEightConnectedInRasterOrder) {
  auto mask = MaskOf(10, 5,
                     {
                         "#..#....##",
                         "#..#......",
                         "####...#..",  // the U closes here; the dot at 7 is alone
                         "....#.....",  // diagonal contact joins the U
                         ".........#",
                     });
  auto comps = detail::ConnectedComponents(mask);
  ASSERT_EQ(comps.size(), 4u);
  auto box = [](const Component& c) { return std::tuple(c.min_x, c.min_y, c.max_x, c.max_y); };
  EXPECT_EQ(box(comps[0]), std::tuple(0, 0, 4, 3));
  EXPECT_EQ(box(comps[1]), std::tuple(8, 0, 9, 0));
  EXPECT_EQ(box(comps[2]), std::tuple(7, 2, 7, 2));
  EXPECT_EQ(box(comps[3]), std::tuple(9, 4, 9, 4));
  for (const auto& c : comps) EXPECT_EQ(c.parent, -1);
}

Component Box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return {x0, y0, x1, y1, -1, -1, -1};
}

TEST(ContourStagesTest, HierarchyPicksTheSmallestContainer) {
  std::vector<Component> comps = {
      Box(0, 0, 99, 99),    // 0: outer
      Box(10, 10, 49, 49),  // 1: inner, holds 2 and 3
      Box(21, 21, 30, 30),  // 2
      Box(11, 11, 48, 48),  // 3: within one pixel of 1 but smaller: 1 holds it
      Box(60, 60, 69, 69),  // 4: held by 0 only
      Box(9, 9, 50, 50),    // 5: holds 1 within the one-pixel slack
      Box(200, 0, 210, 10)  // 6: alone
  };
  detail::BuildHierarchy(comps);
  EXPECT_EQ(comps[0].parent, -1);
  EXPECT_EQ(comps[5].parent, 0);
  EXPECT_EQ(comps[1].parent, 5);
  EXPECT_EQ(comps[3].parent, 1);
  EXPECT_EQ(comps[2].parent, 3);
  EXPECT_EQ(comps[4].parent, 0);
  EXPECT_EQ(comps[6].parent, -1);
  // Child lists run from the highest index down.
  EXPECT_EQ(comps[0].first_child, 5);
  EXPECT_EQ(comps[5].next_sibling, 4);
  EXPECT_EQ(comps[4].next_sibling, -1);

  // Equal areas: the lowest index wins, and a box of the same area is no
  // container even when it covers the other within the slack.
  std::vector<Component> tie = {Box(0, 0, 9, 9), Box(0, 0, 20, 20), Box(1, 1, 10, 10),
                                Box(0, 0, 20, 20)};
  detail::BuildHierarchy(tie);
  EXPECT_EQ(tie[0].parent, 1);
  EXPECT_EQ(tie[2].parent, 1);
  EXPECT_EQ(tie[1].parent, -1);
  EXPECT_EQ(tie[3].parent, -1);
}

std::vector<Rect> Filter(std::vector<Component> comps, double scale = 1) {
  detail::BuildHierarchy(comps);
  return detail::FilterTargets(comps, scale, Options{});
}

TEST(ContourStagesTest, FilterRules) {
  // Concentric outlines: the inner one shares the centre and is dropped.
  EXPECT_EQ(Filter({Box(0, 0, 99, 29), Box(4, 4, 95, 25)}), (std::vector{R(0, 0, 100, 30)}));
  // A small square icon yields itself, not its parts.
  EXPECT_EQ(Filter({Box(100, 100, 129, 129), Box(102, 102, 111, 111)}),
            (std::vector{R(100, 100, 130, 130)}));
  // A tall panel gives way to a row-sized child...
  EXPECT_EQ(Filter({Box(0, 0, 299, 149), Box(10, 10, 109, 39)}), (std::vector{R(10, 10, 110, 40)}));
  // ...but stays when all its children are dropped (a flat line).
  EXPECT_EQ(Filter({Box(0, 0, 299, 149), Box(10, 10, 109, 13)}), (std::vector{R(0, 0, 300, 150)}));
  // A flat root is only size-filtered.
  EXPECT_EQ(Filter({Box(0, 0, 99, 4)}), (std::vector{R(0, 0, 100, 5)}));
  // Size limits are strict: width 7 and height 3 are too small, 650 too wide.
  EXPECT_TRUE(Filter({Box(0, 0, 6, 20)}).empty());
  EXPECT_TRUE(Filter({Box(0, 0, 20, 2)}).empty());
  EXPECT_TRUE(Filter({Box(0, 0, 649, 20)}).empty());
  // Points are rounded half away from zero at scale 2.
  EXPECT_EQ(Filter({Box(3, 3, 27, 13)}, 2), (std::vector{R(2, 2, 15, 8)}));
}

TEST(ContourStagesTest, ADroppedOutlineLeavesItsChildrenAlone) {
  // 0 holds 1 (same centre, dropped); 1 holds 2, which was judged on its own
  // before 1 fell and is not taken down with it.
  auto got = Filter({Box(0, 0, 199, 39), Box(3, 3, 196, 36), Box(20, 10, 60, 30)});
  EXPECT_EQ(got, (std::vector{R(0, 0, 200, 40), R(20, 10, 61, 31)}));
  // A child of a parent that failed the size filter is never judged, so even
  // a flat line inside it stays.
  got = Filter({Box(0, 0, 299, 299), Box(100, 100, 199, 103)});
  EXPECT_EQ(got, (std::vector{R(100, 100, 200, 104)}));
}

// The detector's passes written plainly, one rule at a time, as the
// yardstick of the banded and SIMD passes.
namespace reference {

Plane<std::uint8_t> Blurred(const frame::Image& img) {
  const int w = img.width, h = img.height;
  Plane<int> grey(w, h), tmp(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = img.Row(y) + 4 * x;
      grey.At(x, y) = (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
    }
  }
  const int k[5] = {1, 4, 6, 4, 1};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sum = 8;
      for (int i = 0; i < 5; ++i) sum += k[i] * grey.At(std::clamp(x - 2 + i, 0, w - 1), y);
      tmp.At(x, y) = sum >> 4;
    }
  }
  Plane<std::uint8_t> out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sum = 8;
      for (int i = 0; i < 5; ++i) sum += k[i] * tmp.At(x, std::clamp(y - 2 + i, 0, h - 1));
      out.At(x, y) = static_cast<std::uint8_t>(sum >> 4);
    }
  }
  return out;
}

Plane<std::uint8_t> Canny(const Plane<std::uint8_t>& b, int low, int high) {
  const int w = b.w, h = b.h;
  Plane<int> mag(w, h, true), cls(w, h, true), sup(w, h, true);
  Plane<std::uint8_t> edges(w, h, true);
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      auto at = [&](int dx, int dy) { return static_cast<int>(b.At(x + dx, y + dy)); };
      const int gx = (at(1, -1) + 2 * at(1, 0) + at(1, 1)) - (at(-1, -1) + 2 * at(-1, 0) + at(-1, 1));
      const int gy = (at(-1, 1) + 2 * at(0, 1) + at(1, 1)) - (at(-1, -1) + 2 * at(0, -1) + at(1, -1));
      const int ax = std::abs(gx), ay = std::abs(gy);
      mag.At(x, y) = ax + ay;
      if (ax + ay < low) continue;
      if (1024 * ay <= 424 * ax) {
        cls.At(x, y) = 0;
      } else if (1024 * ay >= 2472 * ax) {
        cls.At(x, y) = 2;
      } else {
        cls.At(x, y) = (gx > 0) == (gy > 0) ? 1 : 3;
      }
    }
  }
  // Neighbour pairs of each class: left/right, upper right/lower left,
  // above/below, upper left/lower right.
  const int pairs[4][4] = {{-1, 0, 1, 0}, {1, -1, -1, 1}, {0, -1, 0, 1}, {-1, -1, 1, 1}};
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      const int v = mag.At(x, y);
      const int* p = pairs[cls.At(x, y)];
      if (v >= low && v >= mag.At(x + p[0], y + p[1]) && v >= mag.At(x + p[2], y + p[3])) {
        sup.At(x, y) = v;
      }
    }
  }
  std::vector<std::pair<int, int>> work;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (sup.At(x, y) >= high) {
        edges.At(x, y) = 255;
        work.emplace_back(x, y);
      }
    }
  }
  for (std::size_t i = 0; i < work.size(); ++i) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = work[i].first + dx, y = work[i].second + dy;
        if (x < 0 || y < 0 || x >= w || y >= h || edges.At(x, y) == 255) continue;
        if (sup.At(x, y) >= low && sup.At(x, y) > 0) {
          edges.At(x, y) = 255;
          work.emplace_back(x, y);
        }
      }
    }
  }
  return edges;
}

// Dilation by the scale's rectangle and the boxes of the 8-connected
// regions, numbered in raster order of their first pixel.
std::vector<std::tuple<int, int, int, int>> Regions(const Plane<std::uint8_t>& edges, double scale) {
  const int w = edges.w, h = edges.h;
  const int kh = std::max<int>(1, static_cast<int>(std::round(3.5 * scale)));
  const int kv = std::max<int>(1, static_cast<int>(std::round(2.5 * scale)));
  Plane<std::uint8_t> wide(w, h, true), tall(w, h, true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int i = x - kh / 2; i <= x + kh - kh / 2 - 1; ++i) {
        if (i >= 0 && i < w && edges.At(i, y) != 0) wide.At(x, y) = 255;
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int i = y - kv / 2; i <= y + kv - kv / 2 - 1; ++i) {
        if (i >= 0 && i < h && wide.At(x, i) != 0) tall.At(x, y) = 255;
      }
    }
  }
  std::vector<std::tuple<int, int, int, int>> boxes;
  Plane<int> seen(w, h, true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (tall.At(x, y) == 0 || seen.At(x, y)) continue;
      std::tuple<int, int, int, int> box{x, y, x, y};
      std::vector<std::pair<int, int>> stack = {{x, y}};
      seen.At(x, y) = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        auto& [x0, y0, x1, y1] = box;
        x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || tall.At(nx, ny) == 0 || seen.At(nx, ny)) {
              continue;
            }
            seen.At(nx, ny) = 1;
            stack.emplace_back(nx, ny);
          }
        }
      }
      boxes.push_back(box);
    }
  }
  return boxes;
}

}  // namespace reference

// A window-like frame: panels, outlined controls, glyph strokes, a shaded
// band and grain, so edges are strong, weak and chained; rows are padded.
frame::Image Window(int w, int h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  frame::Image img;
  img.width = w;
  img.height = h;
  img.stride = 4 * w + 8;
  img.pix.assign(static_cast<std::size_t>(img.stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.Row(y) + 4 * x;
      const int shade = 120 + (x * 7 + y * 3) % 60;  // a soft ramp: weak gradients
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(shade + rng() % 9);
    }
  }
  auto fill = [&](int x0, int y0, int x1, int y1, int r, int g, int b) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        std::uint8_t* p = img.Row(y) + 4 * x;
        p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(b);
      }
    }
  };
  for (int i = 0; i < w * h / 300 + 3; ++i) {
    const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
    const int x1 = x0 + 2 + static_cast<int>(rng() % 40), y1 = y0 + 2 + static_cast<int>(rng() % 25);
    const int v = static_cast<int>(rng() % 256);
    switch (rng() % 3) {
      case 0:  // a panel
        fill(x0, y0, x1, y1, v, v, v);
        break;
      case 1:  // an outline in a colour of its own
        fill(x0, y0, x1, y0 + 1, v, 255 - v, 90);
        fill(x0, y1 - 1, x1, y1, v, 255 - v, 90);
        fill(x0, y0, x0 + 1, y1, v, 255 - v, 90);
        fill(x1 - 1, y0, x1, y1, v, 255 - v, 90);
        break;
      default:  // a faint stroke: weak edges that join strong ones
        fill(x0, y0, x0 + 1 + static_cast<int>(rng() % 3), y1, v / 4 + 100, v / 4 + 100, 110);
        break;
    }
  }
  return img;
}

TEST(ContourPassesTest, MatchThePlainRulesOnEveryShape) {
  struct Thresholds {
    int low, high;
  };
  for (int workers : {1, 5}) {
    const int previous = frame::SetParallelism(workers);
    for (auto [w, h] : {std::pair{3, 3}, std::pair{5, 4}, std::pair{17, 9}, std::pair{61, 47},
                        std::pair{150, 90}, std::pair{203, 33}}) {
      const frame::Image img = Window(w, h, static_cast<std::uint32_t>(w * 1000 + h));
      const Plane<std::uint8_t> blurred = reference::Blurred(img);
      for (const Thresholds& t : {Thresholds{70, 220}, Thresholds{20, 60}, Thresholds{220, 220},
                                  Thresholds{1, 1}}) {
        const Plane<std::uint8_t> want = reference::Canny(blurred, t.low, t.high);
        const detail::Edges got = detail::FindEdges(img, t.low, t.high);
        const Plane<std::uint8_t> staged = detail::CannyEdges(detail::BlurredGrey(img), t.low, t.high);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            ASSERT_EQ(got.marks.At(x, y) == 255, want.At(x, y) == 255)
                << w << "x" << h << " at " << x << "," << y << " thresholds " << t.low << "/"
                << t.high << " workers " << workers;
            ASSERT_EQ(staged.At(x, y), want.At(x, y)) << x << "," << y;
          }
          bool any = false;
          for (int x = 0; x < w; ++x) any = any || want.At(x, y) == 255;
          ASSERT_EQ(got.rows[y] != 0, any) << "row " << y;
        }
        for (double scale : {1.0, 2.0, 0.1, 0.5, 3.3}) {
          const auto regions = reference::Regions(want, scale);
          std::vector<std::tuple<int, int, int, int>> fused, dense;
          for (const Component& c : detail::EdgeComponents(got, scale)) {
            fused.emplace_back(c.min_x, c.min_y, c.max_x, c.max_y);
          }
          for (const Component& c : detail::ConnectedComponents(detail::Dilate(staged, scale))) {
            dense.emplace_back(c.min_x, c.min_y, c.max_x, c.max_y);
          }
          ASSERT_EQ(fused, regions) << w << "x" << h << " scale " << scale;
          ASSERT_EQ(dense, regions) << w << "x" << h << " scale " << scale;
        }
      }
    }
    frame::SetParallelism(previous);
  }
}

TEST(ContourPassesTest, DirectionClassesOfEveryGradient) {
  // Every size of gradient a 3 x 3 Sobel window of 8-bit values can give,
  // with the four sign pairs taking turns.
  std::vector<std::int16_t> gx, gy;
  for (int x = 0; x <= 1020; ++x) {
    for (int y = 0; y <= 1020; ++y) {
      gx.push_back(static_cast<std::int16_t>((x + y) % 2 == 0 ? x : -x));
      gy.push_back(static_cast<std::int16_t>((x + y) % 4 < 2 ? y : -y));
    }
  }
  std::vector<std::uint8_t> cls(gx.size());
  detail::DirectionClasses(gx.data(), gy.data(), static_cast<int>(gx.size()), cls.data());
  auto want = [&](std::size_t i) {
    const int ax = std::abs(gx[i]), ay = std::abs(gy[i]);
    if (1024 * ay <= 424 * ax) return 0;
    if (1024 * ay >= 2472 * ax) return 2;
    return (gx[i] > 0) == (gy[i] > 0) ? 1 : 3;
  };
  std::size_t i = 0;
  while (i < gx.size() && cls[i] == want(i)) ++i;
  ASSERT_EQ(i, gx.size()) << "gx " << gx[i] << " gy " << gy[i] << " class " << int(cls[i]);
}

TEST(ContourPassesTest, WidenedRunsThatMeetAreOneRegion) {
  // At half a point per pixel the window is 2 wide and 1 high: edges two
  // columns apart widen into touching runs of one row, which are one region.
  detail::Edges edges(12, 3, /*zero=*/true);
  edges.marks.At(4, 1) = 255;
  edges.marks.At(6, 1) = 255;
  edges.Note(4, 1);
  edges.Note(6, 1);
  edges.marks.At(9, 1) = 1;  // a weak mark is no edge
  const auto comps = detail::EdgeComponents(edges, 0.5);
  ASSERT_EQ(comps.size(), 1u);
  EXPECT_EQ(std::tuple(comps[0].min_x, comps[0].max_x, comps[0].min_y, comps[0].max_y),
            std::tuple(4, 7, 1, 1));
}

}  // namespace
}  // namespace mivo::contour
