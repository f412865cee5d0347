#include "internal/adapter/vision/linereader_native.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "internal/adapter/vision/vision_native.hpp"

namespace mivo::vision::native {
namespace {

namespace gfx = macshim::bitmap;
namespace vis = macshim::vision;

// A white picture with dark text lines 40 pixels apart.
MivoImageRef Page(const std::vector<std::string>& lines, int w = 420) {
  gfx::TextPage page = gfx::DrawTextPage(lines, w);
  return MivoImageFromRGBA(page.rgba.data(), page.width, page.height, 4 * static_cast<std::size_t>(page.width));
}

TEST(LineReaderTest, ReadsWordsWithLinesAndScreenPositions) {
  MivoImageRef img = Page({"Open file", "Save as"});
  const auto live = gfx::LiveImages();
  // The picture shows a region at (100, 200) at two pixels per point.
  const MivoRect bounds{100, 200, 210, 50};
  TextResultRecord* r = MivoReadImageLines(img, bounds, 0, nullptr, 20000, nullptr);
  ASSERT_NE(r, nullptr);
  // Latin words whose letters stand apart come back one piece per letter.
  std::string joined;
  for (int i = 0; i < r->count; ++i) {
    const TextPieceRecord& p = r->pieces[i];
    if (i > 0 && (p.word != r->pieces[i - 1].word || p.line != r->pieces[i - 1].line)) joined += ' ';
    joined += p.text;
    EXPECT_GE(p.x, 100);
    EXPECT_LE(p.x + p.width, 100 + 210 + 1);
    EXPECT_GE(p.y, 200);
    EXPECT_EQ(p.background, 0xF0F0F0u);
    EXPECT_EQ(p.y < 225, p.line == 0) << p.text;
  }
  EXPECT_EQ(joined, "Open file Save as");
  EXPECT_EQ(r->pieces[r->count - 1].line, 1);
  MivoFreeTextResult(r);
  EXPECT_EQ(gfx::LiveImages(), live);  // the task let go of its reference
  MivoImageRelease(img);
}

TEST(LineReaderTest, EmptyPictureCancelAndDeadline) {
  MivoImageRef blank = Page({});
  TextResultRecord* none = MivoReadImageLines(blank, {0, 0, 210, 10}, 1, "", 20000, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(none->pieces, nullptr);
  MivoFreeTextResult(none);

  std::int32_t flag = 0;
  MivoCancelRead(&flag);
  EXPECT_EQ(MivoReadImageLines(blank, {0, 0, 210, 10}, 0, nullptr, 20000, &flag), nullptr);
  EXPECT_EQ(MivoReadImageLines(blank, {0, 0, 210, 10}, 0, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(MivoReadImageLines(blank, {0, 0, 210, 10}, 0, nullptr, -5, nullptr), nullptr);
  EXPECT_EQ(MivoReadImageLines(nullptr, {0, 0, 210, 10}, 0, nullptr, 1000, nullptr), nullptr);
  MivoFreeTextResult(nullptr);
  MivoImageRelease(blank);
}

// The bytes of address space the process has mapped now.
std::size_t MappedBytes() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Copies a 64 MB picture in an address space without room for the copy:
// 0 when the copy is missing, 1 when it was made anyway. Throws when the
// copy throws.
int CopyWithoutRoom() {
  const int side = 4096;
  std::vector<std::uint8_t> white(static_cast<std::size_t>(side) * side * 4, 255);
  MivoImageRef img = MivoImageFromRGBA(white.data(), side, side, 4 * static_cast<std::size_t>(side));
  white = {};
  const rlimit limit{MappedBytes() + (16u << 20), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  const OwnedPixelCopy pixels = PixelCopyOf(reinterpret_cast<gfx::ImageRef>(img));
  return pixels.copy.pix == nullptr && !pixels.buffer ? 0 : 1;
}

TEST(LineReaderDeathTest, APixelCopyThatCannotBeHadIsLeftOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map more than an address-space limit lets through";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(CopyWithoutRoom()), ::testing::ExitedWithCode(0), "");
  // With room, the copy holds the picture.
  MivoImageRef img = Page({"x"}, 40);
  const OwnedPixelCopy pixels = PixelCopyOf(reinterpret_cast<gfx::ImageRef>(img));
  ASSERT_NE(pixels.copy.pix, nullptr);
  EXPECT_EQ(pixels.copy.width, 40);
  EXPECT_EQ(pixels.copy.pix[3], 255);
  MivoImageRelease(img);
}

TEST(LineReaderTest, ChoosesTheCjkPassLanguageFromPreferences) {
  const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
      {{"en-GB", "zh-HK"}, "zh-Hant"}, {{"en-GB", "ja-JP"}, "ja-JP"}, {{"en-GB", "fr-FR"}, std::nullopt},
      {{"ZH-Hant-TW"}, "zh-Hant"},     {{"yue-Hant"}, "zh-Hant"},     {{"zh-CN", "ko-KR"}, "zh-Hans"},
      {{"ko"}, "ko-KR"},               {{}, std::nullopt},
  };
  for (const auto& [preferred, want] : cases) {
    EXPECT_EQ(ChooseRecognitionLanguage(preferred), want) << (preferred.empty() ? "" : preferred[0]);
  }
}

TEST(LineReaderTest, WideCharactersAndWords) {
  EXPECT_TRUE(StartsWithWideCharacter("\u4F60a"));
  EXPECT_TRUE(StartsWithWideCharacter("\uAC00"));
  EXPECT_TRUE(StartsWithWideCharacter("\U00020000"));
  EXPECT_FALSE(StartsWithWideCharacter("a\u4F60"));
  EXPECT_FALSE(StartsWithWideCharacter(""));
  EXPECT_TRUE(ContainsWideCharacter("ab\u3042"));
  EXPECT_FALSE(ContainsWideCharacter("abc"));
  EXPECT_EQ(SplitWords("  ab  c\u00A0d\n"), (std::vector<ByteRange>{{2, 2}, {6, 1}, {9, 1}}));
  EXPECT_TRUE(SplitWords(" \t ").empty());
}

vis::TextObservation Line(std::string text, vis::NormalizedRect box) {
  vis::TextObservation obs;
  obs.bounding_box = box;
  obs.candidates.emplace_back(std::move(text));
  return obs;
}

TEST(LineReaderTest, LanguagePassReplacesOrJoinsMainLines) {
  // Main line A, no wide characters, at x 0 to 0.5; the Han line overlaps
  // it by 60 % or 40 % of the smaller box.
  const auto main = std::vector{Line("A", {0, 0.5, 0.5, 0.1}), Line("B", {0, 0.2, 0.5, 0.1})};
  auto replaced = MergeLanguageLines(main, {Line("\u4F60\u597D", {0.2, 0.5, 0.5, 0.1})});
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[0].candidates[0].String(), "\u4F60\u597D");
  auto joined = MergeLanguageLines(main, {Line("\u4F60\u597D", {0.3, 0.5, 0.5, 0.1})});
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_EQ(joined[0].candidates[0].String(), "A");
  EXPECT_EQ(joined[2].candidates[0].String(), "\u4F60\u597D");
  // Lines without wide characters never come in; a wide main line stays.
  EXPECT_EQ(MergeLanguageLines(main, {Line("abc", {0, 0.5, 0.5, 0.1})}).size(), 2u);
  auto kept = MergeLanguageLines({Line("\u4E16", {0, 0.5, 0.5, 0.1})}, {Line("\u4F60", {0, 0.5, 0.5, 0.1})});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].candidates[0].String(), "\u4E16");
}

TEST(LineReaderTest, ReadingOrderIsLinesFromTheTopThenLeftToRight) {
  // Midpoints 0.5 and 0.48 with heights 0.05 and 0.06 share a line.
  std::vector<vis::NormalizedRect> boxes{{0.6, 0.475, 0.1, 0.05}, {0.1, 0.45, 0.1, 0.06}, {0.1, 0.8, 0.1, 0.05}};
  EXPECT_EQ(ReadingOrder(boxes), (std::vector<std::size_t>{2, 1, 0}));
  // Equal left edges on one line keep their order.
  EXPECT_EQ(ReadingOrder({{0.1, 0.5, 0.1, 0.05}, {0.1, 0.5, 0.1, 0.05}}), (std::vector<std::size_t>{0, 1}));

  // Chains of boxes, each one line with its neighbour but not with the one
  // after, make the pairwise rule intransitive; the order is still a
  // permutation and stable under shuffling of equal inputs.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int round = 0; round < 50; ++round) {
    std::vector<vis::NormalizedRect> many;
    for (int i = 0; i < 200; ++i) many.push_back({u(rng), u(rng) * 0.2, 0.05, 0.01 + u(rng) * 0.03});
    auto order = ReadingOrder(many);
    std::vector<std::size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
  }
}

TEST(LineReaderTest, VoteOfFiveReadings) {
  using V = std::vector<std::string>;
  EXPECT_EQ(VoteReadings(V{"A", "B", "A", "B", ""}), "A");
  EXPECT_EQ(VoteReadings(V{"b", "a", "c", "a", "b"}), "b");
  EXPECT_EQ(VoteReadings(V{"1", "2", "3", "4", "5"}), "3");
  EXPECT_EQ(VoteReadings(V{"", "", "x", "y", ""}), "");
}

TEST(LineReaderTest, SampleImageAndImageEquality) {
  MivoImageRef sample = MivoTextSampleImage();
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(MivoImageWidth(sample), 900);
  EXPECT_EQ(MivoImageHeight(sample), 360);
  EXPECT_EQ(MivoImagesEqual(sample, sample), 1);
  char* text = MivoReadText(sample, 600000, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("Mivo reads this"), std::string::npos) << text;
  MivoFreeString(text);

  // Equal pixels with different row lengths are different pictures.
  std::vector<std::uint8_t> px(2 * 2 * 4 + 8, 9);
  MivoImageRef tight = MivoImageFromRGBA(px.data(), 2, 2, 8);
  MivoImageRef padded = MivoImageFromRGBA(px.data(), 2, 2, 12);
  MivoImageRef same = MivoImageFromRGBA(px.data(), 2, 2, 8);
  EXPECT_EQ(MivoImagesEqual(tight, padded), 0);
  EXPECT_EQ(MivoImagesEqual(tight, same), 1);
  EXPECT_EQ(MivoImagesEqual(tight, nullptr), 0);
  for (auto* img : {tight, padded, same, sample}) MivoImageRelease(img);
}

TEST(LineReaderTest, ReadTextOfASmallPictureVotes) {
  MivoImageRef line = Page({"Copy this"}, 200);
  char* text = MivoReadText(line, 600000, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), "Copy this");
  MivoFreeString(text);
  MivoImageRef blank = Page({}, 50);
  EXPECT_EQ(MivoReadText(blank, 600000, nullptr), nullptr);
  EXPECT_EQ(MivoReadText(nullptr, 600000, nullptr), nullptr);
  MivoImageRelease(line);
  MivoImageRelease(blank);
}

}  // namespace
}  // namespace mivo::vision::native
