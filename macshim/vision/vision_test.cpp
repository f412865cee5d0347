#include "macshim/vision/vision.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace macshim::vision {
namespace {

// A white RGBA picture with dark lines of text, 40 pixels apart, the first
// baseline 40 pixels from the top.
bitmap::ImageRef Page(const std::vector<std::string>& lines, int w = 480, double size = 26) {
  bitmap::TextPage page = bitmap::DrawTextPage(lines, w, size);
  return bitmap::ImageCreate(page.width, page.height, 4 * static_cast<std::size_t>(page.width), bitmap::kBitmapRGBA,
                             page.rgba);
}

std::vector<std::string> Strings(const TextRequest& req) {
  std::vector<std::string> out;
  for (const auto& obs : *req.Results()) out.push_back(obs.candidates.at(0).String());
  return out;
}

TEST(VisionTextTest, ReadsLinesWithBoxesForEveryRange) {
  bitmap::ImageRef img = Page({"Hello world", "Second line here"});
  for (auto level : {RecognitionLevel::kFast, RecognitionLevel::kAccurate}) {
    auto req = std::make_shared<TextRequest>();
    req->recognition_level = level;
    std::string error;
    ASSERT_TRUE(Perform(img, {req}, &error)) << error;
    ASSERT_EQ(Strings(*req), (std::vector<std::string>{"Hello world", "Second line here"}));
    const TextObservation& first = req->Results()->at(0);
    EXPECT_GT(first.confidence, 0.5);
    EXPECT_LE(first.confidence, 1);
    // The first line lies above the second (the origin is at the bottom).
    EXPECT_GT(first.bounding_box.y, req->Results()->at(1).bounding_box.y);
    const RecognizedText& text = first.candidates[0];
    auto hello = text.BoundingBoxForRange(0, 5);
    auto blank = text.BoundingBoxForRange(5, 1);
    auto world = text.BoundingBoxForRange(6, 5);
    ASSERT_TRUE(hello && blank && world);
    EXPECT_LE(hello->x + hello->width, blank->x + 1e-9);
    EXPECT_LE(blank->x + blank->width, world->x + 1e-9);
    EXPECT_NEAR(world->x + world->width, first.bounding_box.x + first.bounding_box.width, 1e-9);
    EXPECT_FALSE(text.BoundingBoxForRange(0, 0));
    EXPECT_FALSE(text.BoundingBoxForRange(11, 1));
    EXPECT_FALSE(text.BoundingBoxForRange(3, ~std::size_t{0}));
  }
  bitmap::ImageRelease(img);
}

TEST(VisionTextTest, LanguagesOutsideTheTableFallBackToEnglish) {
  bitmap::ImageRef img = Page({"Plain words"});
  auto req = std::make_shared<TextRequest>();
  req->recognition_languages = {"../../../tmp/evil", "xx-YY", "en-US"};
  std::string error;
  ASSERT_TRUE(Perform(img, {req}, &error)) << error;
  EXPECT_EQ(Strings(*req), (std::vector<std::string>{"Plain words"}));
  EXPECT_NE(std::find(SupportedLanguages().begin(), SupportedLanguages().end(), "en-US"),
            SupportedLanguages().end());
  bitmap::ImageRelease(img);
}

TEST(VisionTextTest, CancelAndMinimumHeightAndRectangles) {
  bitmap::ImageRef img = Page({"Tall enough"});
  auto canceled = std::make_shared<TextRequest>();
  canceled->Cancel();
  std::string error;
  EXPECT_FALSE(Perform(img, {canceled}, &error));
  EXPECT_FALSE(canceled->Results().has_value());

  auto high = std::make_shared<TextRequest>();
  high->minimum_text_height = 0.9F;
  auto rects = std::make_shared<RectangleRequest>();
  ASSERT_TRUE(Perform(img, {high, rects}, &error)) << error;
  EXPECT_TRUE(high->Results()->empty());
  ASSERT_TRUE(rects->Results().has_value());
  EXPECT_TRUE(rects->Results()->empty());

  EXPECT_FALSE(Perform(nullptr, {rects}, &error));
  bitmap::ImageRelease(img);
}

TEST(VisionTextTest, PreferredLanguagesCanBeSet) {
  SetPreferredLanguages({"en-GB", "zh-HK"});
  EXPECT_EQ(PreferredLanguages(), (std::vector<std::string>{"en-GB", "zh-HK"}));
}

}  // namespace
}  // namespace macshim::vision
