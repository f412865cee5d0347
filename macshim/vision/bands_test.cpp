#include "macshim/vision/bands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macshim/bitmap/bitmap.hpp"
#include "macshim/vision/vision.hpp"

namespace macshim::vision::bands {
namespace {

// A white grey picture with a row of alternating black and white pixels
// (an edge at every column) wherever text is given true.
std::vector<std::uint8_t> Rows(int width, const std::vector<bool>& text) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * text.size(), 255);
  for (std::size_t y = 0; y < text.size(); ++y) {
    if (!text[y]) continue;
    for (int x = 0; x < width; x += 2) grey[y * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = 0;
  }
  return grey;
}

TEST(BandsTest, CutsFallOnPlainRowsAndTileThePicture) {
  // Text lines of 24 rows every 40 rows: rows 16 to 39 of each 40.
  const int width = 64, height = 800;
  std::vector<bool> text(height);
  for (int y = 0; y < height; ++y) text[y] = y % 40 >= 16;
  const auto grey = Rows(width, text);
  const auto bands = PlanBands(grey.data(), width, height, width, {4, 128, 64});
  ASSERT_EQ(bands.size(), 4u);
  EXPECT_EQ(bands.front().core_top, 0);
  EXPECT_EQ(bands.front().top, 0);
  EXPECT_EQ(bands.back().core_bottom, height);
  EXPECT_EQ(bands.back().bottom, height);
  for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
    const int cut = bands[i].core_bottom;
    EXPECT_EQ(bands[i + 1].core_top, cut);
    EXPECT_FALSE(text[cut]) << "cut at " << cut;
    EXPECT_NEAR(cut, height * static_cast<int>(i + 1) / 4, 50);
    // A plain cut crosses no line: the bands share a few rows only.
    EXPECT_EQ(bands[i].bottom - cut, 8);
    EXPECT_EQ(cut - bands[i + 1].top, 8);
  }

  // Text on every row: cuts cross lines, and the bands share a line.
  const auto dense = Rows(width, std::vector<bool>(height, true));
  for (const Band& b : PlanBands(dense.data(), width, height, width, {4, 128, 64})) {
    if (b.core_top > 0) {
      EXPECT_EQ(b.core_top - b.top, 64);
    }
    if (b.core_bottom < height) {
      EXPECT_EQ(b.bottom - b.core_bottom, 64);
    }
  }
}

TEST(BandsTest, SmallPicturesAndOneCoreStayWhole) {
  const auto grey = Rows(8, std::vector<bool>(255, true));
  const Band whole{0, 255, 0, 255, 0};
  for (const Plan& plan : {Plan{8, 128, 64}, Plan{1, 16, 8}, Plan{0, 16, 8}}) {
    const auto bands = PlanBands(grey.data(), 8, 255, 8, plan);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].top, whole.top);
    EXPECT_EQ(bands[0].bottom, whole.bottom);
  }
  EXPECT_EQ(PlanBands(grey.data(), 8, 255, 8, {8, 16, 8}).size(), 8u);
  // Bands too large to lay out quickly are cut further than the cores ask.
  EXPECT_EQ(PlanBands(grey.data(), 8, 255, 8, {2, 16, 8, 8 * 64}).size(), 4u);
  EXPECT_GE(AllowedCores(), 1);
}

// A line of one word whose one glyph spans the box.
engine::Line LineAt(std::string text, int left, int top, int right, int bottom) {
  return {{{90, {{std::move(text), left, top, right, bottom}}}}};
}

std::vector<std::string> Texts(const std::vector<engine::Line>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string s;
    for (const auto& word : line.words) {
      if (!s.empty()) s += ' ';
      for (const auto& g : word.glyphs) s += g.text;
    }
    out.push_back(s);
  }
  return out;
}

TEST(BandsTest, MergeKeepsEachLineOnceAndWhole) {
  // Two bands cut at row 100, sharing rows 60 to 140.
  const std::vector<Band> bands{{0, 140, 0, 100, 0}, {60, 200, 100, 200, 0}};
  std::vector<std::vector<engine::Line>> lines(2);
  lines[0] = {
      LineAt("top", 10, 10, 90, 30),
      // Read by both bands whole; the lower band holds it deeper.
      LineAt("shared-upper", 10, 104, 90, 124),
      // The upper band's edge cuts this line: it sees its top only.
      LineAt("cu", 10, 128, 90, 140),
      // One line here, three in the other band.
      LineAt("a b c", 100, 70, 400, 90),
      // Taller than the bands share: no band reads it whole, so its piece
      // that lies mostly in the rows this band answers for stays.
      LineAt("tall", 500, 20, 560, 140),
  };
  lines[1] = {
      LineAt("a", 100, 70, 180, 90),
      LineAt("b", 200, 70, 280, 90),
      LineAt("c", 320, 70, 400, 90),
      LineAt("shared-lower", 10, 104, 90, 124),
      LineAt("cut", 10, 128, 90, 150),
      LineAt("bottom", 10, 170, 90, 190),
      // A piece at the lower band's upper edge, in rows it does not answer
      // for: the upper band reads that line.
      LineAt("edge", 300, 60, 340, 66),
  };
  const auto merged = MergeBands(bands, lines, 200);
  EXPECT_EQ(Texts(merged), (std::vector<std::string>{"top", "a b c", "tall", "shared-lower", "cut", "bottom"}));
  // The cut line keeps the box of its whole reading.
  EXPECT_EQ(merged[4].words[0].glyphs[0].bottom, 150);

  // One band: everything stays, in order.
  const auto alone = MergeBands({{0, 200, 0, 200, 0}}, {lines[1]}, 200);
  EXPECT_EQ(alone.size(), lines[1].size());
}

// Reads the grey rows [top, bottom) of a picture; glyph boxes in the whole
// picture's pixels.
std::vector<engine::Line> ReadRows(const std::vector<std::uint8_t>& grey, int width, int top, int bottom) {
  engine::Request req;
  req.grey = grey.data() + static_cast<std::size_t>(top) * static_cast<std::size_t>(width);
  req.width = width;
  req.height = bottom - top;
  req.bytes_per_row = width;
  req.languages = "eng";
  req.data_path = engine::DataPath();
  std::vector<engine::Line> lines;
  std::string error;
  EXPECT_TRUE(engine::Recognize(req, lines, error)) << error;
  for (auto& line : lines) {
    for (auto& word : line.words) {
      for (auto& g : word.glyphs) {
        g.top += top;
        g.bottom += top;
      }
    }
  }
  return lines;
}

TEST(BandsTest, WordsCutByABandEdgeAreReadOnceWholeByTheEngine) {
  const std::vector<std::string> page{"Alpha bravo", "Charlie delta", "Echo foxtrot", "Golf hotel"};
  const bitmap::TextPage rgba = bitmap::DrawTextPage(page, 360);
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(rgba.width) * static_cast<std::size_t>(rgba.height));
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = &rgba.rgba[4 * i];
    grey[i] = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
  }
  // The cut runs through the middle of the second line (baseline at 80),
  // and each band reads a line height past it.
  const int cut = 72, h = rgba.height;
  const std::vector<Band> bands{{0, cut + 40, 0, cut, 0}, {cut - 40, h, cut, h, 0}};
  const auto merged =
      MergeBands(bands, {ReadRows(grey, rgba.width, 0, cut + 40), ReadRows(grey, rgba.width, cut - 40, h)}, h);
  EXPECT_EQ(Texts(merged), page);
  ASSERT_EQ(merged.size(), page.size());
  const engine::Glyph& c = merged[1].words[0].glyphs[0];
  EXPECT_LT(c.top, cut);
  EXPECT_GT(c.bottom, cut);
}

TEST(BandsTest, ATallPageIsReadInBandsLineByLine) {
  std::vector<std::string> page;
  for (int i = 1; i <= 30; ++i) page.push_back("Line " + std::to_string(i) + " of the page");
  const bitmap::TextPage rgba = bitmap::DrawTextPage(page, 420);
  bitmap::ImageRef img = bitmap::ImageCreate(rgba.width, rgba.height, 4 * static_cast<std::size_t>(rgba.width),
                                             bitmap::kBitmapRGBA, rgba.rgba);
  auto req = std::make_shared<TextRequest>();
  req->recognition_level = RecognitionLevel::kFast;
  std::string error;
  ASSERT_TRUE(Perform(img, {req}, &error)) << error;
  std::vector<std::string> read;
  for (const auto& obs : *req->Results()) read.push_back(obs.candidates.at(0).String());
  EXPECT_EQ(read, page);
  bitmap::ImageRelease(img);
}

}  // namespace
}  // namespace macshim::vision::bands
