/*
 * Small hand-made images are drawn into bitmap contexts and the resulting bytes are compared with
 * values worked out by hand. The drawing tests that check pixels read them back through an image
 * made from the context, or straight from a buffer the test owns. A context made with a row length
 * of 0 picks its own, so offsets into its rows come from ImageBytesPerRow. Images and contexts are
 * counted or owned by hand, so each test releases what it makes after the last use.
 */
#include "macshim/bitmap/bitmap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace macshim::bitmap {
namespace {

// An RGBA image whose pixel (x, y) is (x, y, x + y, 255).
ImageRef Ramp(int w, int h, std::size_t padding = 0) {
  const std::size_t bpr = 4 * static_cast<std::size_t>(w) + padding;
  // Padding bytes keep 0xEE, a filler that makes a row read at the wrong offset stand out from the
  // ramp's values.
  std::vector<std::uint8_t> data(bpr * static_cast<std::size_t>(h), 0xEE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = data.data() + y * bpr + 4 * x;
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y), p[3] = 255;
    }
  }
  // A named vector cannot bind to the overload that takes the bytes over, so this goes through the
  // copying one.
  return ImageCreate(w, h, bpr, kBitmapRGBA, data);
}

TEST(GraphicsTest, ImagesAreCountedUntilTheLastReleaseAndRefuseBadShapes) {
  // Counts are compared with this starting value because LiveImages covers the whole process.
  const auto before = LiveImages();
  ImageRef img = Ramp(3, 2, 4);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(LiveImages(), before + 1);
  EXPECT_EQ(ImageRetain(img), img);
  ImageRelease(img);
  EXPECT_EQ(LiveImages(), before + 1);
  // Three pixels of 4 bytes plus 4 of padding make 16 bytes a row, and two rows make 32.
  EXPECT_EQ(ImageBytesPerRow(img), 16u);
  EXPECT_EQ(ImageCopyData(img)->size(), 32u);  // padding included
  const auto bytes = ImageBytes(img);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), *ImageCopyData(img));
  ImageRelease(img);
  EXPECT_EQ(LiveImages(), before);
  EXPECT_TRUE(ImageBytes(nullptr).empty());

  // Bytes handed over become the image's own, cut to its rows.
  std::vector<std::uint8_t> taken{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Two rows of 4 bytes need 8, so the ninth byte has to be dropped. The move selects the overload
  // that takes the vector.
  img = ImageCreate(1, 2, 4, kBitmapRGBA, std::move(taken));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(*ImageCopyData(img), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  ImageRelease(img);
  // Three rows of 4 need 12 bytes and only 8 are given. The temporary vector makes this check the
  // taking overload's refusal; the calls below check the copying one's.
  EXPECT_EQ(ImageCreate(1, 3, 4, kBitmapRGBA, std::vector<std::uint8_t>(8)), nullptr);

  std::vector<std::uint8_t> few(10);
  EXPECT_EQ(ImageCreate(0, 1, 4, kBitmapRGBA, few), nullptr);
  EXPECT_EQ(ImageCreate(3, 1, 11, kBitmapRGBA, few), nullptr);  // row shorter than 3 pixels
  EXPECT_EQ(ImageCreate(2, 2, 8, kBitmapRGBA, few), nullptr);   // data shorter than 2 rows
  // Ten bytes are enough for one row of 8, which leaves the unknown layout 77 as the only reason
  // to refuse.
  EXPECT_EQ(ImageCreate(2, 1, 8, 77, few), nullptr);
  EXPECT_EQ(BitmapContextCreate(nullptr, 4, 4, 8, 0, ColorSpace::kDeviceGray, kBitmapRGBA), nullptr);
  EXPECT_EQ(BitmapContextCreate(nullptr, 4, 4, 16, 0, ColorSpace::kDeviceRGB, kBitmapRGBA), nullptr);
}

TEST(GraphicsTest, UnscaledDrawCopiesPixelsIntoTheContextsLayout) {
  // The source rows are 28 bytes long and the buffer's 20, so the two have to be stepped
  // separately.
  ImageRef img = Ramp(5, 3, 8);
  std::vector<std::uint8_t> buf(5 * 3 * 4);
  Context* c = BitmapContextCreate(buf.data(), 5, 3, 8, 20, ColorSpace::kDeviceRGB, kBitmapBGRA);
  ASSERT_NE(c, nullptr);
  ContextDrawImage(c, {0, 0, 5, 3}, img);
  ContextRelease(c);
  ImageRelease(img);
  // Pixel (4, 2) is (4, 2, 6): blue first in memory.
  const std::uint8_t* p = buf.data() + 2 * 20 + 4 * 4;
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{6, 2, 4, 255}));
}

TEST(GraphicsTest, UnscaledDrawInTheSameLayoutBlendsOnlyWhereSeeThrough) {
  // Row 0 opaque, row 1 half see-through (premultiplied), drawn one to one
  // at (1, 0) over opaque white: row 0 is copied, row 1 blended with white.
  const std::uint8_t rgba[] = {10, 20, 30, 255, 40, 50, 60, 255,  //
                               64, 0, 0, 128, 0, 0, 0, 0};
  ImageRef img = ImageCreate(2, 2, 8, kBitmapRGBA, rgba);
  Context* c = BitmapContextCreate(nullptr, 3, 2, 8, 0, ColorSpace::kDeviceRGB, kBitmapRGBA);
  ContextFillRect(c, {0, 0, 3, 2}, {1, 1, 1, 1});
  // The image covers columns 1 and 2 only, so column 0 must keep the white fill.
  ContextDrawImage(c, {1, 0, 2, 2}, img);
  ImageRef out = BitmapContextCreateImage(c);
  const auto data = *ImageCopyData(out);
  const std::size_t row = ImageBytesPerRow(out);
  auto px = [&](int x, int y) {
    const std::uint8_t* p = data.data() + static_cast<std::size_t>(y) * row + 4 * static_cast<std::size_t>(x);
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(px(1, 0), (std::vector<int>{10, 20, 30, 255}));
  EXPECT_EQ(px(2, 0), (std::vector<int>{40, 50, 60, 255}));
  EXPECT_EQ(px(1, 1), (std::vector<int>{191, 127, 127, 255}));  // 64 + 255 × 127 / 255
  // A fully transparent pixel adds nothing and keeps all of what lies below, so white stays white.
  EXPECT_EQ(px(2, 1), (std::vector<int>{255, 255, 255, 255}));
  ImageRelease(out);
  ContextRelease(c);
  ImageRelease(img);
}

TEST(GraphicsTest, ScaledDrawAveragesAndFollowsBottomLeftCoordinates) {
  // A 2 × 2 grey image of 0, 100 / 200, 255 shrunk to one pixel averages.
  const std::uint8_t grey[] = {0, 100, 200, 255};
  ImageRef img = ImageCreate(2, 2, 2, kBitmapGray, grey);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(ImageColorSpace(img), ColorSpace::kDeviceGray);
  Context* c = BitmapContextCreate(nullptr, 2, 2, 8, 0, ColorSpace::kDeviceRGB, kBitmapRGBA);
  ContextDrawImage(c, {0, 1, 1, 1}, img);  // the top-left pixel in bottom-left coordinates
  ImageRef out = BitmapContextCreateImage(c);
  auto data = *ImageCopyData(out);
  EXPECT_EQ(data[0], 139);  // (0 + 100 + 200 + 255) / 4 = 138.75
  // Grey has no alpha channel and counts as opaque when drawn into an RGBA context.
  EXPECT_EQ(data[3], 255);
  EXPECT_EQ(data[ImageBytesPerRow(out)], 0);  // the bottom row stayed empty
  ImageRelease(out);

  // Enlarged twice, the corner pixels keep the corners' values.
  Context* big = BitmapContextCreate(nullptr, 4, 4, 8, 0, ColorSpace::kDeviceGray, kBitmapGray);
  // Any quality but 1 interpolates. Output pixel 0 is centred at 0.25 in the source, left of the
  // first pixel's centre at 0.5, so both samples fall on the edge pixel and the corner stays
  // exactly 0.
  ContextSetInterpolationQuality(big, 3);
  ContextDrawImage(big, {0, 0, 4, 4}, img);
  out = BitmapContextCreateImage(big);
  data = *ImageCopyData(out);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[3 * ImageBytesPerRow(out) + 3], 255);
  ImageRelease(out);
  ContextRelease(big);
  ContextRelease(c);
  ImageRelease(img);
}

TEST(GraphicsTest, TextLeavesInkAroundItsBaseline) {
  Context* c = BitmapContextCreate(nullptr, 120, 40, 8, 0, ColorSpace::kDeviceGray, kBitmapGray);
  ContextFillRect(c, {0, 0, 120, 40}, {1, 1, 1, 1});
  // With no loadable font this fails and ends the test here, before the ink counts and the
  // measured width are looked at.
  ASSERT_TRUE(ContextDrawText(c, "Hello", 4, 10, 24, {0, 0, 0, 1}));
  ImageRef out = BitmapContextCreateImage(c);
  const auto data = *ImageCopyData(out);
  const std::size_t bpr = ImageBytesPerRow(out);
  int dark_above = 0, dark_below = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      // Ink is dark on white. The baseline at y = 10 in a 40-row context lies 30 rows from the
      // top, so rows 0 to 29 are above it.
      if (data[y * bpr + x] < 128) (y < 30 ? dark_above : dark_below)++;
    }
  }
  EXPECT_GT(dark_above, 50);   // glyphs stand on the baseline, 30 rows from the top
  EXPECT_EQ(dark_below, 0);    // "Hello" has no descender
  EXPECT_GT(*MeasureText("Hello", 24), 50);
  ImageRelease(out);
  ContextRelease(c);
}

}  // namespace
}  // namespace macshim::bitmap
