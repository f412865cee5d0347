#include "macshim/vision/vision.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include "macshim/vision/engine.hpp"
#include "macshim/vision/lineread.hpp"
#include "macshim/vision/page.hpp"
#include "macshim/vision/testscreen.hpp"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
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

using internal::TextOf;

// A request that reads English with the installed data.
engine::Request English() {
  engine::Request base;
  base.languages = "eng";
  base.data_path = engine::DataPath();
  return base;
}

// One line of small type drawn alone at px pixels per point (its baseline
// at 20 points, in ink of grey `ink` on a picture `width` points wide of
// grey `ground`), the page found in it (over the picture kept here, as a
// page only looks at pixels it does not own), and the engine's reading of
// its one line, as a request reads it.
struct DrawnLine {
  std::vector<std::uint8_t> pixels;
  std::optional<page::Page> page;
  std::vector<engine::Line> lines;
  engine::Request base;
};
void DrawAndRead(const std::string& text, const std::string& face, int px, double size, DrawnLine& out,
                 int width = 160, double ground = 0.98, double ink = 0.12) {
  testing::Screen s(width * px, 30 * px, ground);
  s.Text(text, 10 * px, 20 * px, size * px, ink, face);
  page::Grey grey = s.Pixels();
  out.pixels.assign(grey.pix, grey.pix + grey.bytes_per_row * static_cast<std::size_t>(grey.height));
  grey.pix = out.pixels.data();
  out.page = page::Page::Analyse(grey, 1);
  ASSERT_TRUE(out.page);
  ASSERT_EQ(out.page->Lines().size(), 1u);
  out.base = English();
  std::string why;
  ASSERT_TRUE(internal::ReadPageLine(*out.page, 0, out.base, out.lines, why)) << why;
  ASSERT_FALSE(out.lines.empty());
  ASSERT_FALSE(out.lines.front().words.empty());
}

// Faces of small type the engine misreads in its own ways.
const std::string kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const std::string kSerif = "/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf";
const std::string kLibertine = "/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf";
const std::string kQuattrocento = "/usr/share/fonts/opentype/quattrocento/Quattrocento-Regular.otf";
const std::string kB612 = "/usr/share/fonts/opentype/b612/B612-Regular.otf";
const std::string kB612Mono = "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf";
const std::string kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
const std::string kCousine = "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf";
const std::string kCarlito = "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf";
const std::string kCantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
const std::string kSerifDisplay = "/usr/share/fonts/truetype/noto/NotoSerifDisplay-Regular.ttf";

// Calls check(c, drawn) for each case's text (c.text, in c.face) drawn and
// read at one and two pixels per point, `size` points high.
template <class Case, class Check>
void ForEachDrawnLine(const std::vector<Case>& cases, double size, Check&& check) {
  for (const Case& c : cases) {
    for (const int px : {1, 2}) {
      SCOPED_TRACE(std::string(c.text) + " " + c.face + " " + std::to_string(px) + "x");
      DrawnLine drawn;
      DrawAndRead(c.text, c.face, px, size, drawn);
      if (::testing::Test::HasFatalFailure()) return;
      check(c, drawn);
    }
  }
}

// A text and the face it is drawn in, for ForEachDrawnLine.
struct TextInFace {
  const char* text;
  std::string face;
};

// Checks a rule that settles a digit the engine doubted: the true reading
// of a drawn line, its first glyph read as either of two digits given the
// engine's fault by hand (`text`, `rival` its rival), comes back from
// SettleEights.
void ExpectEightsSettle(const TextInFace& c, DrawnLine& drawn, std::pair<std::string_view, std::string_view> either,
                        const char* text, const char* rival) {
  ASSERT_EQ(TextOf(drawn.lines), c.text);
  engine::Glyph* fault = nullptr;
  for (engine::Word& word : drawn.lines[0].words) {
    for (engine::Glyph& g : word.glyphs) {
      if (fault == nullptr && (g.text == either.first || g.text == either.second)) fault = &g;
    }
  }
  ASSERT_NE(fault, nullptr);
  fault->text = text, fault->rival = rival;
  internal::SettleEights(*drawn.page, 0, drawn.lines);
  EXPECT_EQ(TextOf(drawn.lines), c.text);
}

// Checks a mend of what the engine read: each case's true reading, drawn
// 11 and 13 points high and read, given the engine's fault by hand
// (`fault` called on each of its glyphs), comes back from mend(page, lines)
// (or mend(page, base, lines), for a mend that asks the engine's words).
template <class Fault, class Mend>
void ExpectMended(const std::vector<TextInFace>& cases, Fault&& fault, Mend&& mend) {
  for (const double size : {11.0, 13.0}) {
    SCOPED_TRACE(size);
    ForEachDrawnLine(cases, size, [&](const TextInFace& c, DrawnLine& drawn) {
      std::vector<engine::Line>& lines = drawn.lines;
      ASSERT_EQ(TextOf(lines), c.text);
      for (engine::Line& line : lines) {
        for (engine::Word& word : line.words) {
          for (engine::Glyph& g : word.glyphs) fault(g);
        }
      }
      if constexpr (std::is_invocable_v<Mend&, const page::Page&, const engine::Request&,
                                        std::vector<engine::Line>&>) {
        mend(*drawn.page, drawn.base, lines);
      } else {
        mend(*drawn.page, lines);
      }
      EXPECT_EQ(TextOf(lines), c.text);
    });
  }
}

// A text, its face, and the glyph of its first word the engine's fault
// makes another letter (npos for none: the text as drawn must stay).
struct LetterAt {
  const char* text;
  std::string face;
  std::size_t at;
};

// Checks a mend of a letter the engine read for another: each case's true
// reading, drawn 13 points high and read, its glyph `at` made `letter` by
// hand, comes back from mend(page, line, base, lines).
template <class Mend>
void ExpectLetterMended(const std::vector<LetterAt>& cases, const char* letter, Mend&& mend) {
  ForEachDrawnLine(cases, 13, [&](const LetterAt& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (c.at != std::string::npos) lines[0].words[0].glyphs.at(c.at).text = letter;
    mend(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

// Both levels: hints read fast, vim mode accurately.
constexpr RecognitionLevel kLevels[] = {RecognitionLevel::kFast, RecognitionLevel::kAccurate};

// Reads img at level; null, with the failure recorded, when the request
// fails.
std::shared_ptr<TextRequest> Read(bitmap::ImageRef img, RecognitionLevel level) {
  auto req = std::make_shared<TextRequest>();
  req->recognition_level = level;
  std::string error;
  if (!Perform(img, {req}, &error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return req;
}

// Reads the screen drawn at px pixels per point at both levels, expecting
// the lines' texts.
void ExpectReadAtBothLevels(testing::Screen& s, int px, const std::vector<std::string>& expected) {
  bitmap::ImageRef img = s.Image();
  for (auto level : kLevels) {
    SCOPED_TRACE(std::to_string(px) + "x, " + (level == RecognitionLevel::kFast ? "fast" : "accurate"));
    if (const auto req = Read(img, level)) {
      EXPECT_EQ(Strings(*req), expected);
    }
  }
  bitmap::ImageRelease(img);
}

TEST(VisionTextTest, ReadsLinesWithBoxesForEveryRange) {
  bitmap::ImageRef img = Page({"Hello world", "Second line here"});
  for (auto level : kLevels) {
    const auto req = Read(img, level);
    ASSERT_TRUE(req);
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

TEST(VisionTextTest, LinesStopAtBordersRulesAndWideGaps) {
  testing::Screen s(900, 230);
  const std::vector<page::Box> buttons = testing::DrawToolbar(s).buttons;
  bitmap::ImageRef img = s.Image();
  for (auto level : kLevels) {
    const auto req = Read(img, level);
    ASSERT_TRUE(req);
    EXPECT_EQ(Strings(*req), (std::vector<std::string>{"Open", "Save", "Print", "Share", "Ready", "42 items", "Synced",
                                                       "Remember me"}));
    // Each button's word lies inside its button.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const NormalizedRect& b = req->Results()->at(i).bounding_box;
      EXPECT_GT(b.x * 900, buttons[i].left);
      EXPECT_LT((b.x + b.width) * 900, buttons[i].right);
    }
  }
  bitmap::ImageRelease(img);
}

TEST(VisionTextTest, EveryWordOfALineIsReadInOrderAtEitherScale) {
  // Words a layout of drawn masks took for rules (summer), an underlined
  // link, a small button whose letters reach its border: at one and at two
  // pixels per point, at both levels (hints read fast, vim mode accurately).
  for (int px : {1, 2}) {
    testing::Screen s(460 * px, 110 * px);
    s.Text("Copper walnut stone basket summer ginger", 10 * px, 24 * px, 13 * px, 0.15);
    const std::string link = "Privacy Policy";
    s.Text(link, 10 * px, 54 * px, 13 * px, 0.25, "DejaVuSerif");
    s.Fill({10 * px, 56 * px, 10 * px + s.TextWidth(link, 13 * px, "DejaVuSerif"), 57 * px}, 0.25);
    s.Frame({200 * px, 40 * px, 270 * px, 62 * px}, px, 0.5, 0.97);
    s.Text("Reply", 214 * px, 58 * px, 13 * px, 0.1, "DejaVuSerif");
    s.Text("Documentation", 10 * px, 90 * px, 11 * px, 0.15, "DejaVuSans-Bold");
    ExpectReadAtBothLevels(s, px, {"Copper walnut stone basket summer ginger", link, "Reply", "Documentation"});
  }
}

TEST(VisionTextTest, WordsBesideASelectionRunningOffThePictureAreReadWholeAtEitherScale) {
  // A list row selected from the picture's left edge (a picture of a
  // screen of 1440 by 900 points) and words with i, l and t below it: at
  // both levels, each line is read whole, and each word of a line has its
  // own box, in order, as vim mode moves by them.
  for (int px : {1, 2}) {
    testing::Screen s(1440 * px, 900 * px, 0.98);
    s.Fill({0, 50 * px, 500 * px, 81 * px}, 0.364);
    s.Text("Details Invitations", 30 * px, 70 * px, 15 * px, 1.0);
    const std::vector<std::string> words = {"Display list", "Find", "Terminal", "Apply all"};
    for (std::size_t i = 0; i < words.size(); ++i) {
      s.Text(words[i], 30 * px, static_cast<int>(109 + 30 * i) * px, 15 * px, 0.098);
    }
    bitmap::ImageRef img = s.Image();
    for (auto level : kLevels) {
      SCOPED_TRACE(std::to_string(px) + "x, " + (level == RecognitionLevel::kFast ? "fast" : "accurate"));
      const auto req = Read(img, level);
      ASSERT_TRUE(req);
      ASSERT_EQ(Strings(*req), (std::vector<std::string>{"Details Invitations", "Display list", "Find", "Terminal",
                                                         "Apply all"}));
      const RecognizedText& line = req->Results()->at(1).candidates.at(0);
      const auto display = line.BoundingBoxForRange(0, 7), list = line.BoundingBoxForRange(8, 4);
      ASSERT_TRUE(display && list);
      EXPECT_LT(display->x + display->width, list->x);
    }
    bitmap::ImageRelease(img);
  }
}

TEST(VisionTextTest, SmallTypeIsReadAsTheInkShowsIt) {
  // At one pixel per point, in monospaced faces: a status item whose number
  // the layout sets apart as it would an icon, rows whose first capital
  // stands a pixel above the small letters (the engine reads water, cancel
  // and could), a solid icon before a row's label, read as a 4 when alone,
  // and monospaced l's, which the engine reads as L.
  constexpr const char* kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  constexpr const char* kNoto = "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf";
  testing::Screen s(420, 170, 0.98);
  s.Text("6 selected", 10, 24, 16, 0.45, kNoto);
  s.Text("Water", 40, 60, 11, 0.12, kMono);
  s.Text("Within", 40, 90, 11, 0.12, kMono);
  s.Fill({14, 110, 30, 123}, 0.2);
  s.Text("Wood", 40, 122, 13, 0.12, kMono);
  s.Text("Publish", 200, 24, 12, 0.12, kMono);
  s.Text("Illustrations", 200, 60, 12, 0.12, kMono);
  s.Text("Volume castle", 200, 90, 12, 0.12, kMono);
  s.Text("Applications", 200, 122, 12, 0.12, kMono);
  s.Text("Library", 200, 150, 12, 0.12, kMono);
  s.Text("Cancel", 320, 60, 12, 0.12, kMono);
  s.Text("Could", 320, 90, 12, 0.12, kMono);
  bitmap::ImageRef img = s.Image();
  auto req = std::make_shared<TextRequest>();
  req->recognition_level = RecognitionLevel::kFast;
  std::string error;
  ASSERT_TRUE(Perform(img, {req}, &error)) << error;
  EXPECT_EQ(Strings(*req),
            (std::vector<std::string>{"6 selected", "Publish", "Water", "Illustrations", "Cancel", "Within",
                                      "Volume castle", "Could", "Wood", "Applications", "Library"}));
  bitmap::ImageRelease(img);

  // A number set apart so in faces whose digits are wide at small sizes
  // (at one pixel per point and at two), beside a trash can and a ring
  // before their labels, which are no digits however they read.
  constexpr const char* kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const double ground = dark ? 0.13 : 0.98, ink = dark ? 0.85 : 0.12, icon = dark ? 0.78 : 0.3;
    testing::Screen wide(300, 170, ground);
    wide.Text("9 selected", 10, 24, 12, ink, kCousine);
    wide.Text("9 selected", 150, 24, 10, ink, kCousine);
    wide.Text("9 selected", 10, 64, 26, ink, kMono);
    wide.Text("9 selected", 10, 104, 15, ink, "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf");
    for (const page::Box& part : {page::Box{15, 130, 21, 132}, page::Box{11, 132, 25, 134}, page::Box{12, 134, 14, 147},
                                  page::Box{22, 134, 24, 147}, page::Box{12, 145, 24, 147}}) {
      wide.Fill(part, icon);
    }
    wide.Text("Delete", 32, 144, 12, ink, kLiberationSerif);
    wide.Ring(158, 140, 8, 2, icon, ground);
    wide.Text("Archive", 172, 144, 12, ink, kLiberationSerif);
    img = wide.Image();
    req = std::make_shared<TextRequest>();
    req->recognition_level = RecognitionLevel::kFast;
    ASSERT_TRUE(Perform(img, {req}, &error)) << error;
    EXPECT_EQ(Strings(*req), (std::vector<std::string>{"9 selected", "9 selected", "9 selected", "9 selected", "Delete", "Archive"}));
    bitmap::ImageRelease(img);
  }
}

TEST(VisionTextTest, LinksWhoseUnderlineMeetsTheirLettersLastRowAreReadWhole) {
  // Small links on a dark page at one pixel per point, their baseline
  // between two rows of pixels (so the letters end in a faint row, which
  // closes the bowl of an o or an a), each underlined right under that row:
  // the underline's faint upper edge darkens the row after it. The letters
  // keep their faint last row; read without it, an o is an r or an n
  // ("acrount").
  constexpr const char* kBiolinum = "/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf";
  const std::vector<std::string> links = {"Manage your account", "Forgot password", "Contact support",
                                          "Terms of Service"};
  const int w = 440, h = 40 + 30 * static_cast<int>(links.size());
  testing::Screen s(w, h, 0.11);
  for (std::size_t k = 0; k < links.size(); ++k) {
    s.Text(links[k], 20, 30 + 30 * static_cast<int>(k), 11, 0.52, kBiolinum);
  }
  // Drawn 0.4 of a pixel lower: each row takes that share of the row above.
  const page::Grey drawn = s.Pixels();
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      grey[static_cast<std::size_t>(y * w + x)] =
          static_cast<std::uint8_t>(std::lround(0.6 * drawn.At(x, y) + 0.4 * drawn.At(x, std::max(0, y - 1))));
    }
  }
  for (std::size_t k = 0; k < links.size(); ++k) {
    // The lowest row of the letters that stand on the baseline: inked along
    // an eighth of the line at least (below it, only descenders are).
    const int baseline = 30 + 30 * static_cast<int>(k);
    const int width = s.TextWidth(links[k], 11, kBiolinum);
    int last = baseline - 3;
    for (int y = baseline - 2; y <= baseline + 2; ++y) {
      int inked = 0;
      for (int x = 20; x < 20 + width; ++x) inked += grey[static_cast<std::size_t>(y * w + x)] > 45;
      if (8 * inked >= width) last = y;
    }
    // The underline, a pixel thick, a third into the row after that.
    for (int x = 20; x < 20 + width; ++x) {
      for (const auto& [dy, share] : {std::pair{1, 0.3}, std::pair{2, 0.7}}) {
        std::uint8_t& v = grey[static_cast<std::size_t>((last + dy) * w + x)];
        v = static_cast<std::uint8_t>(std::lround(v + share * (133 - v)));
      }
    }
  }
  std::vector<std::uint8_t> rgba;
  for (const std::uint8_t v : grey) rgba.insert(rgba.end(), {v, v, v, 255});
  bitmap::ImageRef img = bitmap::ImageCreate(w, h, 4 * static_cast<std::size_t>(w), bitmap::kBitmapRGBA, rgba);
  const auto req = Read(img, RecognitionLevel::kFast);
  bitmap::ImageRelease(img);
  ASSERT_TRUE(req);
  EXPECT_EQ(Strings(*req), links);
}

// What a request reads, as hints ask, in a grey picture another renderer
// drew.
std::vector<std::string> ReadFixtureWhole(const std::string& name) {
  testing::Fixture f = testing::ReadFixture(name);
  if (f.pixels.empty()) return {};
  bitmap::ImageRef img = bitmap::ImageCreate(f.width, f.height, static_cast<std::size_t>(f.width),
                                             bitmap::kBitmapGray, f.pixels);
  const auto req = Read(img, RecognitionLevel::kFast);
  bitmap::ImageRelease(img);
  return req ? Strings(*req) : std::vector<std::string>{};
}

TEST(VisionTextTest, WordsOfAMonospacedFaceAWordSpaceApartStayOnePhrase) {
  // Nimbus Mono PS, drawn by another renderer. Its thin letters stand amid
  // wide cells, so a word space (a cell, and the blanks on either side of
  // the letters around it) is as wide as the gap at which items of a
  // proportional face stand apart: a paragraph came back a word to an
  // element, and a row of a list parted where one gap was a pixel wider.
  EXPECT_EQ(ReadFixtureWhole("paragraph-nimbusmono-14-1x.pgm"),
            (std::vector<std::string>{
                "Whole between reach common rather wonder river able four without fall water cause"}));
  EXPECT_EQ(ReadFixtureWhole("sizes-nimbusmono-13-2x.pgm"),
            (std::vector<std::string>{"Back Cross", "520 KB", "group", "534 KB"}));
  // A label's value stays apart from its colon, a cell after it.
  EXPECT_EQ(ReadFixtureWhole("labels-b612mono-14-2x.pgm"),
            (std::vector<std::string>{"Status:", "Ginger", "Kind:", "River snow"}));
}

TEST(VisionTextTest, ANumberRightAlignedInItsColumnIsReadApartFromTheNextCell) {
  // A table's rows: a count right-aligned in its column, the next column's
  // cell 17 points after it. Each cell reads alone, at both scales.
  for (const int px : {1, 2}) {
    SCOPED_TRACE(std::to_string(px) + "x");
    testing::Screen s(360 * px, 80 * px, 0.98);
    const std::vector<std::pair<std::string, std::string>> rows = {{"7", "Paused"}, {"12", "Running"}};
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const int baseline = (30 + 24 * static_cast<int>(k)) * px;
      s.Text("Ghent", 10 * px, baseline, 13 * px, 0.1);
      s.Text(rows[k].first, 120 * px - s.TextWidth(rows[k].first, 13 * px), baseline, 13 * px, 0.1);
      s.Text(rows[k].second, 137 * px, baseline, 13 * px, 0.1);
    }
    bitmap::ImageRef img = s.Image();
    const auto req = Read(img, RecognitionLevel::kFast);
    ASSERT_TRUE(req);
    EXPECT_EQ(Strings(*req), (std::vector<std::string>{"Ghent", "7", "Paused", "Ghent", "12", "Running"}));
    bitmap::ImageRelease(img);
  }
}

TEST(VisionTextTest, AColonEndingALineOfSmallTypeIsRead) {
  // Labels of fields in 12-point monospaced type at one pixel per point,
  // where the engine reading a line as it is leaves the colon's two pixels
  // unread, and reads it enlarged.
  for (const char* face : {"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", "DejaVuSansMono"}) {
    SCOPED_TRACE(face);
    testing::Screen s(900, 60, 0.98);
    const std::vector<std::string> labels = {"Password:", "Phone:", "Schedule:", "Name:", "Email:"};
    for (std::size_t i = 0; i < labels.size(); ++i) s.Text(labels[i], 7 + 170 * static_cast<int>(i), 30, 12, 0.12, face);
    bitmap::ImageRef img = s.Image();
    const auto req = Read(img, RecognitionLevel::kFast);
    ASSERT_TRUE(req);
    EXPECT_EQ(Strings(*req), labels);
    bitmap::ImageRelease(img);
  }
}

TEST(VisionTextTest, ItemsIconsAndCapitalsOnGradientsAreReadAsTheyStandAtEitherScale) {
  // Menu titles 16 to 20 points apart and status items; a toolbar of icons
  // beside their labels; an arrow before a button's label and a chevron
  // after a pop-up's value, one with its label; bold capitals on bands shaded from top to
  // bottom. At both scales and both levels, each item is read alone and
  // whole, and no icon is read.
  constexpr const char* kSerif = "DejaVuSerif";
  for (int px : {1, 2}) {
    const auto pt = [px](double points) { return static_cast<int>(std::lround(points * px)); };
    testing::Screen s(pt(900), pt(260), 0.98);
    std::vector<std::string> expected;
    s.Fill({0, 0, pt(900), pt(24)}, 0.925);
    int x = pt(46);
    int gap = 16;
    for (const std::string title : {"Files", "File", "Edit", "View", "History", "Window"}) {
      s.Text(title, x, pt(17), pt(13), 0.08, title == "Files" ? "DejaVuSerif-Bold" : kSerif);
      x += s.TextWidth(title, pt(13), title == "Files" ? "DejaVuSerif-Bold" : kSerif) + pt(gap);
      gap = gap == 20 ? 16 : gap + 2;
      expected.push_back(title);
    }
    x = pt(760);
    for (const std::string status : {"26%", "Fri 8:58"}) {
      s.Text(status, x, pt(17), pt(13), 0.08, kSerif);
      x += s.TextWidth(status, pt(13), kSerif) + pt(18);
      expected.push_back(status);
    }
    using Icon = testing::Screen::Icon;
    x = pt(20);
    for (const auto& [icon, label] : std::vector<std::pair<Icon, std::string>>{
             {Icon::kPlus, "Add"}, {Icon::kMagnifier, "Resize"}, {Icon::kGear, "Configure"}, {Icon::kGear, "Clear"}}) {
      s.DrawIcon(icon, x, pt(42), pt(16), pt(2), 0.25, 0.98);
      s.Text(label, x + pt(22), pt(54), pt(12), 0.1);
      x += pt(22) + s.TextWidth(label, pt(12)) + pt(20);
      expected.push_back(label);
    }
    s.DrawIcon(Icon::kArrow, pt(20), pt(82), pt(16), pt(2), 0.25, 0.98);
    s.Text("Book Room", pt(42), pt(95), pt(12), 0.1);
    s.Text("Every hour", pt(300), pt(95), pt(12), 0.1);
    s.DrawIcon(Icon::kChevron, pt(306) + s.TextWidth("Every hour", pt(12)), pt(82), pt(16), pt(1.5), 0.25, 0.98);
    s.Text("Group by:", pt(500), pt(95), pt(12), 0.1);
    const int value_x = pt(512) + s.TextWidth("Group by:", pt(12));
    s.Text("Kind", value_x, pt(95), pt(12), 0.1);
    s.DrawIcon(Icon::kChevron, value_x + s.TextWidth("Kind", pt(12)) + pt(6), pt(86), pt(10), pt(1.5), 0.1, 0.98);
    expected.insert(expected.end(), {"Book Room", "Every hour", "Group by:", "Kind"});
    int y = pt(120);
    for (const std::string word : {"STARRED", "SURVEYS", "TEMPLATES", "TICKETS"}) {
      s.Gradient({0, y, pt(300), y + pt(22)}, 0.92, 0.845);
      s.Text(word, pt(16), y + pt(15), pt(11), 0.36, "DejaVuSerif-Bold");
      y += pt(30);
      expected.push_back(word);
    }
    ExpectReadAtBothLevels(s, px, expected);
  }
}

TEST(VisionTextTest, ALabelBesideAnIconOfItsSizeReadsWithoutIt) {
  // Toolbar items whose icon, drawn with 2-point strokes and centred on
  // the label, is no taller than its capitals (a cross, an upward arrow, a
  // plus), in faces wide and narrow, monospaced, serif: each label reads
  // alone, without the icon read as a letter ("X Reject", "ft Upload").
  constexpr const char* kB612 = "/usr/share/fonts/opentype/b612/B612-Regular.otf";
  constexpr const char* kB612Mono = "/usr/share/fonts/opentype/b612/B612Mono-Regular.otf";
  constexpr const char* kCousine = "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf";
  constexpr const char* kGentium = "/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf";
  using Icon = testing::Screen::Icon;
  for (int px : {1, 2}) {
    const auto pt = [px](double points) { return static_cast<int>(std::lround(points * px)); };
    testing::Screen s(pt(900), pt(40) * 4, 0.98);
    std::vector<std::string> expected;
    int y = pt(28);
    for (const char* face : {kB612, kB612Mono, kCousine, kGentium}) {
      int x = pt(20);
      const int middle = y - pt(13 * 0.35);
      for (const auto& [icon, label] : std::vector<std::pair<Icon, std::string>>{
               {Icon::kCross, "Reject"}, {Icon::kUp, "Upload"}, {Icon::kPlus, "Settings"}, {Icon::kCross, "Compose"}}) {
        s.DrawIcon(icon, x, middle - pt(8), pt(16), pt(2), 0.25, 0.98);
        s.Text(label, x + pt(22), y, pt(13), 0.1, face);
        x += pt(22) + s.TextWidth(label, pt(13), face) + pt(28);
        expected.push_back(label);
      }
      y += pt(40);
    }
    ExpectReadAtBothLevels(s, px, expected);
  }
}

TEST(VisionTextTest, ALetterTheEngineDoubtsIsSettledByAFinerPicture) {
  // Status items on a menu bar, in faces whose small c the engine takes for
  // an e where the type is small (Sync read as Syne), beside words whose
  // letters it doubts too but reads right: each reads as it stands, at 13
  // points at both scales and at 12 at two pixels per point, at both levels.
  const std::vector<std::pair<std::string, std::string>> faces = {
      {"/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf", "Sync"},
      {"/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf", "Music"},
      {"/usr/share/fonts/opentype/b612/B612Mono-Regular.otf", "Sync"},
      {"/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", "Not Now"},
      {"/usr/share/fonts/truetype/gentiumplus/GentiumPlus-Regular.ttf", "hill boat"},
  };
  for (int px : {1, 2}) {
    const auto pt = [px](double points) { return static_cast<int>(std::lround(points * px)); };
    for (const double size : px == 1 ? std::vector<double>{13} : std::vector<double>{12, 13}) {
      testing::Screen s(pt(700), pt(24), 0.98);
      s.Fill({0, 0, pt(700), pt(24)}, 0.925);
      std::vector<std::string> expected;
      int x = pt(20);
      for (const auto& [face, item] : faces) {
        s.Text(item, x, pt(17), pt(size), 0.08, face);
        x += s.TextWidth(item, pt(size), face) + pt(40);
        expected.push_back(item);
      }
      SCOPED_TRACE(std::to_string(size) + " pt");
      ExpectReadAtBothLevels(s, px, expected);
    }
  }
}

TEST(VisionTextTest, WhatAPieceSetApartReadsAsTellsWhetherItIsText) {
  // Readings of a shape or a broad glyph that the layout set apart beside
  // a label: only words of letters are text; an arrow read as one letter,
  // a chevron as v's, a gear as signs or unsurely, a magnifier as a Q, a
  // tick as 9% are not.
  const auto read = [](std::string text, float confidence) {
    engine::Line line;
    line.words.push_back({confidence, {}});
    for (char c : text) line.words.back().glyphs.push_back({std::string(1, c), 0, 0, 1, 1});
    return std::vector<engine::Line>{line};
  };
  struct Case {
    page::Apart apart;
    const char* text;
    float confidence;
    bool text_wanted;
  };
  const std::vector<Case> cases = {
      {page::Apart::kGlyph, "e", 95, false},     // a left arrow
      {page::Apart::kGlyph, "T", 95, false},     // an up arrow
      {page::Apart::kGlyph, "vv", 95, false},    // a chevron
      {page::Apart::kGlyph, "9%", 95, false},    // a tick
      {page::Apart::kGlyph, "fy", 95, true},     // letters whose ink runs together
      {page::Apart::kShape, "Q", 95, false},     // a magnifier
      {page::Apart::kShape, "%*", 95, false},    // a gear
      {page::Apart::kShape, "(a)", 95, true},    // a letter in brackets
      {page::Apart::kShape, "fy", 60, false},    // read unsurely
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::ReadsAsText(c.apart, read(c.text, c.confidence)), c.text_wanted) << c.text;
  }
}

TEST(VisionTextTest, ASignReadAloneBeforeALabelIsAnIcon) {
  // Readings of a line, words apart by spaces: a sign alone before a word
  // of letters is an icon the engine read as one (an arrow as ? or >, a
  // magnifier as #, a dot as @) and goes, and so does a letter that is no
  // word before a capital (an up arrow read as f or T); a sign that begins
  // text, one before a number, and a letter that is a word stay.
  const auto read = [](std::string_view text) {
    engine::Line line;
    line.words.emplace_back();
    for (std::size_t k = 0; k < text.size();) {
      if (text[k] == ' ') {
        line.words.emplace_back();
        ++k;
        continue;
      }
      std::size_t n = 1;  // the bytes of one UTF-8 character
      while (k + n < text.size() && (static_cast<unsigned char>(text[k + n]) & 0xC0) == 0x80) ++n;
      line.words.back().glyphs.push_back({std::string(text.substr(k, n)), 0, 0, 1, 1});
      k += n;
    }
    return std::vector<engine::Line>{line};
  };
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"? Join Call", "Join Call"},
      {"> Sign In", "Sign In"},
      {"# Send Now", "Send Now"},
      {"@ Night", "Night"},
      {"€ Go to Page", "Go to Page"},
      {"→ Éditer", "Éditer"},
      {"€ 25", "€ 25"},
      {"# 3 selected", "# 3 selected"},
      {"* Required", "* Required"},
      {"( see below )", "( see below )"},
      {"A new file", "A new file"},
      {"6 selected", "6 selected"},
      {"?", "?"},
      {"?? Help", "?? Help"},
      {"f Join Call", "Join Call"},
      {"T Get Started", "Get Started"},
      {"Q compose", "Q compose"},
      {"I Agree", "I Agree"},
      {"x Close", "x Close"},
  };
  for (const auto& [in, want] : cases) {
    std::vector<engine::Line> lines = read(in);
    internal::DropLeadingSign(lines);
    EXPECT_EQ(TextOf(lines), want) << in;
  }
}

TEST(VisionTextTest, APopUpsChevronReadAsALetterGoesAndALetterVStays) {
  // Readings by hand, glyph boxes in pixels: small letters 7 rows high on
  // a baseline at row 250. A lone v after the words, lower and floating
  // above the baseline, is the pop-up's chevron; one standing on it, as
  // high as the small letters, is a letter; so is a v inside a word.
  const auto line_of = [](const std::vector<std::vector<std::pair<std::string, std::pair<int, int>>>>& words) {
    engine::Line line;
    int x = 0;
    for (const auto& word : words) {
      line.words.emplace_back();
      for (const auto& [text, rows] : word) {
        line.words.back().glyphs.push_back({text, x, rows.first, x + 6, rows.second});
        x += 7;
      }
      x += 5;
    }
    return std::vector<engine::Line>{line};
  };
  const std::pair<int, int> small{243, 250}, tall{240, 250}, low{244, 248};
  struct Case {
    const char* name;
    std::vector<engine::Line> lines;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a chevron", line_of({{{"d", tall}, {"a", small}, {"y", {243, 253}}, {"s", small}}, {{"v", low}}}), "days"},
      {"a chevron read as ⌄", line_of({{{"n", small}, {"o", small}, {"w", small}}, {{"⌄", low}}}), "now"},
      {"a small chevron boxed with a faint row about it",
       line_of({{{"h", tall}, {"o", small}, {"u", small}, {"r", small}}, {{"v", {243, 248}}}}), "hour"},
      {"a letter v", line_of({{{"m", small}, {"o", small}, {"r", small}, {"e", small}}, {{"v", small}}}), "more v"},
      {"a v in a word", line_of({{{"s", small}, {"a", small}, {"v", low}, {"e", small}}}), "save"},
      {"a v alone", line_of({{{"v", low}}}), "v"},
  };
  for (const Case& c : cases) {
    std::vector<engine::Line> lines = c.lines;
    internal::DropTrailingChevron(lines);
    EXPECT_EQ(TextOf(lines), c.want) << c.name;
  }
}

// A glyph's ink column by column ([top, bottom) rows, kNone for a column
// without any), the glyph's height, and whether it is a small l.
constexpr std::pair<int, int> kNone{-1, -1};
struct LColumnsCase {
  const char* name;
  std::vector<std::pair<int, int>> columns;
  int height;
  bool small_l;
};

TEST(VisionTextTest, AMonospacedLIsToldFromACapitalLByItsColumns) {
  // Columns of ink ([top, bottom) rows, -1 for none) between a glyph's
  // neighbours, as the layout gives them: a monospaced l has a serif at its
  // stem's top to the left only, however wide its stem; a capital L none.
  const std::vector<LColumnsCase> cases = {
      {"an l, its stem one column",
       {kNone, {2, 3}, {2, 3}, {2, 16}, {14, 16}, {15, 16}, kNone},
       16,
       true},
      {"an l at two pixels per point, the first of its stem shorter above its foot's tail",
       {kNone,
        kNone,
        {1, 2},
        {1, 3},
        {1, 3},
        {1, 12},
        {1, 17},
        {15, 17},
        {15, 17},
        {15, 17},
        kNone},
       17,
       true},
      {"the same, its stem's first column a little shorter",
       {kNone, {1, 2}, {1, 2}, {1, 2}, {1, 14}, {1, 16}, {14, 16}, {15, 16}, {15, 16}, kNone},
       17,
       true},
      {"an l in small type, its firm ink a row short of its box at either end",
       {kNone, {1, 2}, {1, 8}, {7, 8}, {7, 8}, kNone, kNone},
       10,
       true},
      {"a capital L",
       {kNone, {1, 17}, {1, 17}, {15, 17}, {15, 17}, {15, 17}, {15, 17}, kNone},
       17,
       false},
      {"a capital L with serifs either side",
       {{1, 2}, {1, 2}, {1, 17}, {1, 17}, {1, 2}, {1, 2}, {15, 17}, {15, 17}, {12, 17}},
       17,
       false},
      {"an l whose serif reaches as far as its stem is wide, short of a fifth of its height (PT Mono)",
       {kNone, {1, 3}, {1, 3}, {1, 16}, {1, 18}, {15, 19}, {17, 19}, {17, 19}, {17, 19}, {16, 18}, {16, 18}, kNone},
       18,
       true},
      {"a capital L whose serif to the left of its bold stem reaches less (TeX Gyre Pagella)",
       {{1, 2}, {1, 2}, {1, 17}, {1, 17}, {1, 17}, {1, 17}, {1, 17}, {16, 17}, {16, 17}, {16, 17}, {16, 17},
        {16, 17}, {15, 17}, kNone},
       17,
       false},
  };
  for (const LColumnsCase& c : cases) EXPECT_EQ(internal::ShapedAsSmallL(c.columns, c.height), c.small_l) << c.name;
}

TEST(VisionTextTest, AnLEndingInAShortTailIsToldFromACapitalLByItsColumns) {
  // Faint ink column by column, as above: an l without serifs whose stem
  // ends in a tail a pixel or two long, and a capital L, whose foot runs
  // half its height, or past the columns seen.
  const std::vector<LColumnsCase> cases = {
      {"a tail a pixel long", {kNone, {0, 9}, {8, 9}, kNone}, 9, true},
      {"a tail two pixels long, in larger type", {kNone, {0, 12}, {11, 12}, {10, 12}, kNone}, 12, true},
      {"a capital's foot", {kNone, {0, 9}, {8, 9}, {8, 9}, {8, 9}, {8, 9}, kNone}, 9, false},
      {"a foot past the columns seen", {kNone, {0, 9}, {8, 9}, {8, 9}}, 9, false},
      {"a stem alone", {kNone, {0, 9}, kNone}, 9, false},
      {"a stem shorter than the glyph", {kNone, {3, 9}, {8, 9}, kNone}, 9, false},
      {"ink after the tail", {kNone, {0, 9}, {8, 9}, kNone, {5, 9}}, 9, false},
      {"a stem two columns wide at two pixels per point (Oxygen Sans)",
       {kNone, {0, 16}, {0, 17}, {15, 17}, {16, 17}, {16, 17}, kNone},
       17,
       true},
      {"the glyph before's last column and the next letter in the columns seen",
       {{3, 4}, kNone, kNone, {0, 9}, {8, 9}, kNone, {3, 8}, {3, 9}, {8, 9}, {3, 9}},
       9,
       true},
      {"a capital L of a face with serifs, its stem three columns wide and its foot short (Caladea)",
       {kNone, {0, 10}, {0, 10}, {0, 10}, {9, 10}, {8, 10}, kNone},
       10,
       false},
      {"a capital L in small type, its stem two columns wide (Linux Libertine)",
       {{2, 9}, {2, 9}, {7, 9}, kNone},
       8,
       false},
      {"a capital's foot rising into its serif (PT Mono Bold)",
       {{2, 12}, {2, 12}, {10, 12}, {10, 12}, {9, 12}, {7, 12}, {8, 11}, kNone},
       11,
       false},
      {"a capital's foot broken by a blank column", {kNone, {0, 9}, {8, 9}, kNone, {7, 9}, {8, 9}, {8, 9}}, 9, false},
      {"the next letter touching the tail's end, its row blank there (B612 'long')",
       {kNone, {1, 10}, {9, 10}, {9, 10}, {6, 8}, {4, 10}, {4, 10}},
       9,
       true},
      {"a capital's foot running into the next letter along its row",
       {kNone, {0, 9}, {8, 9}, {8, 9}, {6, 9}, {4, 9}},
       9,
       false},
  };
  for (const LColumnsCase& c : cases) EXPECT_EQ(internal::TailedSmallL(c.columns, c.height), c.small_l) << c.name;
}

TEST(VisionTextTest, AMonospacedLReadAsACapitalIsMendedAndRejoined) {
  // The engine's two faults at a monospaced l in small type, made by hand
  // on a true reading: the l read as L, and its word parted before it. The
  // mend undoes both, and leaves a true capital L (no serif at its top)
  // and the word before it alone.
  testing::Screen s(240, 40, 0.98);
  s.Text("Publish Lamp", 10, 24, 12, 0.12, "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");
  const auto page = page::Page::Analyse(s.Pixels(), 1);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Lines().size(), 1u);
  const engine::Request base = English();
  std::vector<engine::Line> lines;
  std::string why;
  ASSERT_TRUE(internal::ReadPageLine(*page, 0, base, lines, why)) << why;
  const auto words = [&] {
    std::vector<std::string> out;
    for (const engine::Line& line : lines) {
      for (const engine::Word& word : line.words) {
        out.emplace_back();
        for (const engine::Glyph& g : word.glyphs) out.back() += g.text;
      }
    }
    return out;
  };
  ASSERT_EQ(words(), (std::vector<std::string>{"Publish", "Lamp"}));
  ASSERT_EQ(lines.size(), 1u);
  std::vector<engine::Word>& read = lines[0].words;
  read[0].glyphs[3].text = "L";
  engine::Word rest;
  rest.glyphs.assign(read[0].glyphs.begin() + 3, read[0].glyphs.end());
  read[0].glyphs.resize(3);
  read.insert(read.begin() + 1, rest);
  ASSERT_EQ(words(), (std::vector<std::string>{"Pub", "Lish", "Lamp"}));
  internal::MendSmallL(*page, 0, lines);
  EXPECT_EQ(words(), (std::vector<std::string>{"Publish", "Lamp"}));

  // Small l's ending a word after a capital, read as capitals; a word of
  // capitals beside them keeps its L's.
  testing::Screen caps(240, 40, 0.98);
  caps.Text("All ALL", 10, 24, 12, 0.12, "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");
  const auto caps_page = page::Page::Analyse(caps.Pixels(), 1);
  ASSERT_TRUE(caps_page);
  ASSERT_EQ(caps_page->Lines().size(), 1u);
  lines.clear();
  ASSERT_TRUE(internal::ReadPageLine(*caps_page, 0, base, lines, why)) << why;
  ASSERT_EQ(words(), (std::vector<std::string>{"All", "ALL"}));
  for (engine::Glyph& g : lines[0].words[0].glyphs) {
    if (g.text == "l") g.text = "L";
  }
  ASSERT_EQ(words(), (std::vector<std::string>{"ALL", "ALL"}));
  internal::MendSmallL(*caps_page, 0, lines);
  EXPECT_EQ(words(), (std::vector<std::string>{"All", "ALL"}));

  // In a face whose l ends in a foot to the right, small type reads the
  // second l of All as L: drawn as the l before it, it is that l. The
  // capitals beside it keep theirs.
  for (const int px : {1, 2}) {
    SCOPED_TRACE(std::to_string(px) + "x");
    testing::Screen footed(240 * px, 40 * px, 0.98);
    footed.Text("All ALL", 10 * px, 24 * px, 11 * px, 0.12, kB612);
    const auto footed_page = page::Page::Analyse(footed.Pixels(), 1);
    ASSERT_TRUE(footed_page);
    ASSERT_EQ(footed_page->Lines().size(), 1u);
    lines.clear();
    ASSERT_TRUE(internal::ReadPageLine(*footed_page, 0, base, lines, why)) << why;
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].words.size(), 2u);
    std::vector<engine::Glyph>& all = lines[0].words[0].glyphs;
    ASSERT_EQ(all.size(), 3u);
    ASSERT_EQ(words()[1], "ALL");
    all[1].text = "l";
    all[2].text = "L";
    internal::MendSmallL(*footed_page, 0, lines);
    EXPECT_EQ(words(), (std::vector<std::string>{"All", "ALL"}));
  }
}

TEST(VisionTextTest, AMarkTheEngineReadsFromALettersTailGoesAndOneOfItsOwnStays) {
  // True readings of small type, given the engine's fault by hand: a comma,
  // full stop or colon after the last letter, or a quote before the first,
  // its box over that letter's (the foot of a g, the tail of a 5, the right
  // edge of an s or an h, the top of an S, read a second time). It goes; a
  // mark drawn beside the letter stays, however the engine boxes it.
  struct Case {
    const char* text;
    std::string face;
    const char* echo;  // "" for none: the mark read is drawn
    bool first;        // the mark before the first letter, not after the last
  };
  const std::vector<Case> cases = {
      {"Debug", kSerif, ",", false},   {"Debug", kSans, ",", false},   {"94,525", kSans, ".", false},
      {"2:06:55", kSerif, ",", false}, {"Small Ready", kSans, "‘", true}, {"Water", kSerif, "‘", true},
      {"May 8,", kSans, "", false},    {"Sep 22,", kSerif, "", false}, {"Debug.", kSans, "", false},
      {"Paying.", kSerif, "", false},  {"‘Water", kSerif, "", true},   {"\"Sync", kSans, "", true},
      {"Month", kSerif, ":", false},   {"Subscriptions", kSans, ":", false}, {"Total:", kSans, "", false},
      {"Size:", kSerif, "", false},
  };
  ForEachDrawnLine(cases, 12, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    // (The engine may read a straight quote as a curly one.)
    const std::string read = TextOf(lines);
    std::vector<engine::Glyph>& word = c.first ? lines.front().words.front().glyphs : lines.back().words.back().glyphs;
    ASSERT_GE(word.size(), 2u);
    if (*c.echo != '\0') {
      ASSERT_EQ(read, c.text);
      const engine::Glyph& letter = c.first ? word.front() : word.back();
      const int third = (letter.right - letter.left) / 3;
      engine::Glyph echo{c.echo, c.first ? letter.left : letter.left + third, letter.top,
                         c.first ? letter.right - third : letter.right, letter.bottom};
      word.insert(c.first ? word.begin() : word.end(), echo);
    } else {
      // The engine's box of a small mark may lie inside its letter's.
      engine::Glyph& mark = c.first ? word.front() : word.back();
      ASSERT_FALSE(std::isalnum(static_cast<unsigned char>(mark.text[0]))) << read;
      const engine::Glyph& letter = c.first ? word[1] : word[word.size() - 2];
      mark.left = c.first ? letter.left : letter.right - 1;
      mark.right = c.first ? letter.left + 1 : letter.right;
    }
    internal::DropEchoedSigns(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), read);
  });
}

TEST(VisionTextTest, AQuoteReadOverTheBlankBeforeTheFirstLetterGoes) {
  // True readings of small type, given the engine's fault by hand: a quote
  // before the first letter, its box over the blank before that letter's
  // box, up to it (EB Garamond 11 and Nimbus Sans 11 at one pixel per
  // point: "‘made", "‘Street"). It goes; quotes drawn, boxed as the engine
  // boxes them, stay.
  struct Case {
    const char* text;
    std::string face;
    bool drawn;  // the quote is drawn
  };
  const std::vector<Case> cases = {
      {"made walnut", kSerif, false}, {"Street shore", kSans, false}, {"Owner", "DejaVuSans", false},
      {"Lisbon", kLibertine, false},  {"‘Water", kSerif, true},     {"\"Sync", kSans, true},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    const std::string read = TextOf(lines);
    std::vector<engine::Glyph>& word = lines.front().words.front().glyphs;
    if (!c.drawn) {
      ASSERT_EQ(read, c.text);
      const engine::Glyph& letter = word.front();
      word.insert(word.begin(), engine::Glyph{"\u2018", letter.left - 4, letter.top - 2, letter.left, letter.bottom});
    }
    internal::DropEchoedSigns(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), read);
  });
}

TEST(VisionTextTest, AFullStopReadOverALettersInkBesideItsBoxGoes) {
  // The engine's box of a letter may stop a pixel short of its ink, and
  // it may read what lies beyond as a full stop (the right serifs of an M
  // in Gentium Plus 13 at one pixel per point: "12:31 PM."). Given so by
  // hand, the box of the last letter a pixel narrower and a full stop over
  // its last column: it goes where that column holds ink above the
  // letter's middle (a stem, a serif) and stays over a tail or a bowl's
  // foot (a, e). A full stop drawn, boxed from where its letter's box
  // ends, stays.
  struct Case {
    const char* text;
    std::string face;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"12:31 PM", kSerif, false}, {"Sync", kSans, false}, {"Open", kRoboto, false}, {"File", kSerif, false},
      {"Data", kSans, true},       {"Done.", kSans, true}, {"Paying.", kSerif, true}, {"etc.", kRoboto, true},
  };
  ForEachDrawnLine(cases, 13, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    std::vector<engine::Glyph>& word = lines.back().words.back().glyphs;
    ASSERT_GE(word.size(), 2u);
    if (word.back().text == ".") {
      engine::Glyph& stop = word.back();
      stop.left = word[word.size() - 2].right;
      stop.right = std::max(stop.right, stop.left + 1);
    } else {
      engine::Glyph& letter = word.back();
      letter.right -= 1;
      word.push_back({".", letter.right, letter.top, letter.right + 1, letter.bottom});
    }
    internal::DropEchoedSigns(*drawn.page, 0, lines);
    const std::string text = c.text;
    EXPECT_EQ(TextOf(lines), c.stays && !text.ends_with(".") ? text + "." : text);
  });
}

// A glyph's ink as a line as drawn gives it, its rows of grey top first.
page::LineImage GlyphOf(const std::vector<std::vector<std::uint8_t>>& rows) {
  page::LineImage ink;
  ink.height = static_cast<int>(rows.size());
  ink.width = static_cast<int>(rows[0].size());
  for (const auto& row : rows) ink.grey.insert(ink.grey.end(), row.begin(), row.end());
  return ink;
}

// Reads the lines of a picture another renderer drew (testdata/name),
// expecting texts, one for each line.
void ExpectFixtureReads(const std::string& name, const std::vector<std::string>& texts) {
  const testing::FixturePage picture = testing::LayOutFixture(name);
  ASSERT_TRUE(picture.page);
  ASSERT_EQ(picture.page->Lines().size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::vector<engine::Line> lines;
    std::string why;
    ASSERT_TRUE(internal::ReadPageLine(*picture.page, i, English(), lines, why)) << why;
    EXPECT_EQ(TextOf(lines), texts[i]);
  }
}

// So for a picture of one line, expecting text.
void ExpectFixtureReads(const std::string& name, const std::string& text) {
  ExpectFixtureReads(name, std::vector<std::string>{text});
}

// Draws text alone in face, size points at px pixels a point, and expects
// it read as drawn.
void ExpectDrawnReads(const std::string& text, const std::string& face, int px, double size) {
  SCOPED_TRACE(text + " at " + std::to_string(px) + "x");
  DrawnLine drawn;
  DrawAndRead(text, face, px, size, drawn);
  EXPECT_EQ(TextOf(drawn.lines), text);
}

TEST(VisionTextTest, ALineOfFaintHairlinesTheEngineIsUnsureOfIsReadDeepened) {
  // Noto Serif Display 12 and 13 at one pixel per point, light on dark,
  // drawn by another renderer: the arms of its F and E are hairlines a
  // sixth to a third of the way to the ink, which the engine takes for
  // ground ("Tile", "dit"); deepened, they read. The thin left stroke of
  // its A reads as a sign of its own ("\ntwerp"), which the deepened
  // reading drops for the letter.
  ExpectFixtureReads("menus-notoserifdisplay-12-dark-1x.pgm",
                     std::vector<std::string>{"File", "Edit", "View", "Message", "Chart"});
  ExpectFixtureReads("antwerp-notoserifdisplay-13-dark-1x.pgm", "Antwerp");
  // So is a line the engine is sure of where a word begins with that sign
  // before a letter ("\uthor"): no word of text.
  ExpectFixtureReads("author-notoserifdisplay-13-dark-1x.pgm", "Author");
  // Carlito 15 in faint grey: deepened, the r and n of "Corner" run into
  // an m, a word the engine knows as well: a reading with fewer glyphs
  // that knows no more words is not taken.
  ExpectFixtureReads("corner-carlito-15-faint-1x.pgm", "Corner");
}

TEST(VisionTextTest, AFivesHairlineStemKeepsItFromBeingTakenForAThree) {
  // The same face at 13: the stem under a 5's top bar is drawn an eighth
  // of the way to the ink, and the engine gives its 5s a 3 for a rival.
  ExpectFixtureReads("amount-notoserifdisplay-13-dark-1x.pgm", "$43,440.50");
  // Where the stem is fainter still (a tenth of the way to the ink on a
  // darker row), the layout takes it for the ground around the 5, and only
  // the picture's own tones show it.
  ExpectFixtureReads("price-notoserifdisplay-13-dark-1x.pgm", "$5,779.57");
  ExpectFixtureReads("total-notoserifdisplay-13-dark-1x.pgm", "$99,615.66");
}

TEST(VisionTextTest, AQuoteReadFromTheDroopingEndOfAFirstTsBarGoes) {
  // URW Bookman 13 at one pixel per point, light on dark, drawn by another
  // renderer: the T's bar droops to a serif at its left end, and its
  // middle is too faint to join that end to the stem; the engine reads the
  // end, a mark a row high, as a quote ("‘Tom Ito"). Quotes drawn before a
  // T stay.
  ExpectFixtureReads("tomito-urwbookman-13-dark-1x.pgm", "Tom Ito");
  const std::vector<TextInFace> cases = {{"‘Tom", kSerif}, {"‘Tom", kLibertine}, {"“Time", kSans}};
  ForEachDrawnLine(cases, 11, [](const TextInFace& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    internal::DropEchoedSigns(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, AMonospacedLWhoseStemFallsBetweenPixelsIsToldByItsFaintInk) {
  // Hack 11 at one pixel per point, drawn smooth by another renderer: the
  // stems of the l's fall between two columns of pixels, fainter than the
  // line's ink, and the engine reads "Reply ALL"; their faint ink shows the
  // serif to the left at the top.
  ExpectFixtureReads("reply-hack-11-1x.pgm", "Reply All");
}

TEST(VisionTextTest, ALetterStillInDoubtAfterAnEnlargedReadingIsSettledByOneTwiceAsLarge) {
  // Arimo 11 at one pixel per point on a dark toolbar, as another renderer
  // drew it: the o touches the r, and read three and five times larger the
  // engine gives "Sart" (its a doubted for an o). Twice as large, the word
  // reads right.
  ExpectFixtureReads("sort-arimo-11-dark-1x.pgm", "Sort");
}

TEST(VisionTextTest, AReadingWithAWordTheEngineDoesNotKnowGivesWayToOneAtTheOtherEnlargementThatKnowsIt) {
  // FreeSerif 11 at one pixel per point, as another renderer drew it: read
  // three times larger the engine gives "Nanx:" and is sure of it; twice
  // larger, "Name:", surer still. And a link on its underline, read so
  // "Report a pmblem": no enlargement parts the r from the o, and the word
  // is read as an r and an o run together.
  ExpectFixtureReads("name-freeserif-11-1x.pgm", "Name:");
  ExpectFixtureReads("problem-freeserif-11-1x.pgm", "Report a problem");
}

TEST(VisionTextTest, ANumberReadEnlargedStaysWhereAnotherReadingGivesLettersTheEngineDoesNotKnow) {
  // Table cells in small type on a dark row, as another renderer drew
  // them: read three times larger the engine gives the per cent right,
  // and surer as it is in Nimbus Sans Narrow 11 ("TH"), or twice larger in
  // FreeSerif 12 ("TG"), which reads as letters what no word has.
  ExpectFixtureReads("percent-nimbussansnarrow-11-dark-1x.pgm", "74%");
  ExpectFixtureReads("percent-freeserif-12-dark-1x.pgm", "71%");
}

TEST(VisionTextTest, ATwoLetterWordInRunningTextTakesTheTItsFOrLStandsFor) {
  // Small type light on dark, as another renderer drew it: URW Gothic 11
  // reads "Sign in fo see", and Noto Serif Display 10 "up Lo date".
  ExpectFixtureReads("tosee-urwgothic-11-dark-1x.pgm", "Sign in to see your files");
  ExpectFixtureReads("uptodate-notoserifdisplay-10-dark-1x.pgm", "Your library is up to date");
  // Given by hand, one glyph a word: the middle word is settled where it
  // stands between two words of small letters, is no two-letter word, and
  // a t gives exactly one.
  struct Case {
    std::vector<const char*> words;
    const char* settled;
  };
  const std::vector<Case> cases = {
      {{"go", "fo", "see"}, "go to see"},  {{"is", "up", "Lo", "date"}, "is up to date"},
      {{"what", "af", "last"}, "what at last"}, {{"fo", "see"}, "fo see"},          // no word before
      {{"Go", "fo", "See"}, "Go fo See"},  {{"one", "of", "them"}, "one of them"},  // a word as it is
      {{"a", "ff", "b"}, "a ff b"},        {{"a", "lL", "b"}, "a lL b"},            // no t gives a word
  };
  for (const Case& c : cases) {
    std::vector<engine::Line> lines(1);
    for (const char* w : c.words) {
      engine::Word word{90, {}};
      for (const char* p = w; *p != '\0'; ++p) word.glyphs.push_back({std::string(1, *p)});
      lines[0].words.push_back(std::move(word));
    }
    internal::SettleTwoLetterWords(lines);
    EXPECT_EQ(TextOf(lines), c.settled);
  }
}

TEST(VisionTextTest, AnFOrAnLWhoseInkShowsAnEsThreeArmsIsAnE) {
  // An E's arms drawn between two rows of pixels (URW Gothic 10 at one
  // pixel per point, as another renderer drew it), or as a display face's
  // hairlines (Noto Serif Display 17, light on dark): the engine reads
  // "Fast" for East, "Light" and "Fight" for Eight, words it knows too.
  // Their faint foot runs on from the stem as far as the top arm does.
  ExpectFixtureReads("east-urwgothic-10-1x.pgm", "East");
  ExpectFixtureReads("eight-urwgothic-10-1x.pgm", "Eight Brother");
  ExpectFixtureReads("eight-notoserifdisplay-17-dark-1x.pgm", "Eight");
  // Drawn here in Noto Serif Display, and true F's and L's beside them,
  // whose foot is a serif or runs on from no top arm.
  const std::string gothic = "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf";
  struct Case {
    const char* text;
    std::string face;
    int px;
    double size;
  };
  const std::vector<Case> cases = {
      {"East Eight Edit Exit", kSerifDisplay, 1, 10}, {"East Eight Edit Exit", kSerifDisplay, 2, 10},
      {"Fast Fight Find File", kSerifDisplay, 1, 10}, {"Light Last Left Lift", kSerifDisplay, 1, 12},
      {"Feel Fold Fill Fell", kSerifDisplay, 2, 12},  {"Fast Fight Find File", gothic, 1, 10},
      {"Light Last Left Lift", gothic, 1, 10},        {"Fast Fight Find File", kSerif, 1, 12},
  };
  for (const Case& c : cases) ExpectDrawnReads(c.text, c.face, c.px, c.size);
}

TEST(VisionTextTest, AKReadOverAnLAndTheLetterAfterItIsReadAgainParted) {
  // Small type at one pixel per point, as other renderers drew it: the l
  // touches the letter after it, and the engine reads the two as one k,
  // the word as read one it knows but for Cok ("Work" for World in Nimbus
  // Sans 11, "Mik" for Mile and "Ako" for Also in EB Garamond 10 and 12).
  // The true k of Book stays.
  ExpectFixtureReads("world-nimbussans-11-1x.pgm", "World");
  ExpectFixtureReads("mile-ebgaramond-10-dark-1x.pgm", "Low Mile");
  ExpectFixtureReads("also-ebgaramond-12-1x.pgm", "Also");
  ExpectFixtureReads("cold-texgyreheros-11-dark-1x.pgm", "Cold Book");
  // Carlito 10 reads "Walk Mik Tak" and "Work Mile Also" as drawn here;
  // true k's stay, an l before them or not.
  const std::vector<TextInFace> cases = {
      {"Walk Milk Talk", kCarlito}, {"World Mile Also", kCarlito}, {"Folk Silk Bulk", kCarlito},
      {"Walk Milk Talk", kSans},    {"Kick back desk", kSans},     {"Bookmark link ink", kSerif},
  };
  for (const TextInFace& c : cases) ExpectDrawnReads(c.text, c.face, 1, 10);
}

TEST(VisionTextTest, AnLEndingInAShortTailThatTheNextLetterTouchesIsRead) {
  // B612 11 at one pixel per point, light on a dark gradient, as another
  // renderer drew it: the o touches the tail of the l before it, and the
  // engine reads the l as a capital.
  ExpectFixtureReads("long-b612-11-dark-1x.pgm", "either long dark");
  // Oxygen Sans 13 at one pixel per point, the engine's fault given by
  // hand on a true reading: the l read as L, its box ending before its
  // tail, and the e's box beginning inside the l's. The tail is looked at
  // past both; true capitals stay.
  const std::string oxygen = "/usr/share/fonts/truetype/oxygen/Oxygen-Sans.ttf";
  for (const std::string text : {"letter boat", "Letter boat"}) {
    SCOPED_TRACE(text);
    DrawnLine drawn;
    DrawAndRead(text, oxygen, 1, 13, drawn);
    if (HasFatalFailure()) return;
    ASSERT_EQ(TextOf(drawn.lines), text);
    std::vector<engine::Glyph>& word = drawn.lines.front().words.front().glyphs;
    engine::Glyph& l = word[0];
    l.text = "L";
    l.right = l.left + 2;
    word[1].left = l.left;
    word[1].right = l.left + 3;
    internal::MendSmallL(*drawn.page, 0, drawn.lines);
    EXPECT_EQ(TextOf(drawn.lines), text);
  }
}

TEST(VisionTextTest, ATKernedOverTheWAfterItIsReadAsTwoLetters) {
  // Running text at two pixels per point, light and dark: the T's bar
  // reaches over the w, their ink runs together, and the engine reads
  // "Wo", a word it knows too. The ink begins with a bar alone along the
  // top and then a stem from top to foot, which no W's strokes draw.
  const std::string line = "since the larger boats now came in only on the top of the tide. Two members asked whether";
  ExpectFixtureReads("two-members-2x.pgm", line);
  ExpectFixtureReads("two-members-dark-2x.pgm", line);
}

TEST(VisionTextTest, AWReadOverATAndAwIsThoseTwoWhereItsInkShowsTheTsStem) {
  // True readings at one and two pixels per point, given the engine's
  // fault by hand: the T and the w of a word read as one W. They come
  // back; a true W stays, though the word with a T and a w is one the
  // engine knows too (Twins, Twine, Tweed).
  const std::vector<TextInFace> two = {{"Two", kSans}, {"Twelve", kSerif}, {"Two", kRoboto}, {"Twenty", "DejaVuSerif"}};
  const std::vector<TextInFace> w = {{"Wins", kSans}, {"Wine", kSerif}, {"Weed", kRoboto}, {"Wins", "DejaVuSerif"}};
  for (const double size : {11.0, 13.0}) {
    SCOPED_TRACE(size);
    ForEachDrawnLine(two, size, [](const TextInFace& c, DrawnLine& drawn) {
      ASSERT_EQ(TextOf(drawn.lines), c.text);
      std::vector<engine::Glyph>& glyphs = drawn.lines[0].words[0].glyphs;
      glyphs[0].text = "W";
      glyphs[0].right = glyphs[1].right;
      glyphs.erase(glyphs.begin() + 1);
      internal::MendKernedT(*drawn.page, 0, drawn.base, drawn.lines);
      EXPECT_EQ(TextOf(drawn.lines), c.text);
    });
    ForEachDrawnLine(w, size, [](const TextInFace& c, DrawnLine& drawn) {
      ASSERT_EQ(TextOf(drawn.lines), c.text);
      internal::MendKernedT(*drawn.page, 0, drawn.base, drawn.lines);
      EXPECT_EQ(TextOf(drawn.lines), c.text);
    });
  }
}

TEST(VisionTextTest, LinksStandingRightOnTheirUnderlineKeepTheirFaintFeet) {
  // Links at one pixel per point as another renderer drew them, each
  // underline in the row right under the letters: their last two rows are
  // faint, and between the letters the ground shows through both. Those
  // rows are the letters' feet, not the underline's edge: cut away with it,
  // the foot of an L and the bowls of a and o were lost ("Team mare",
  // "Priva ry Pollew" in EB Garamond 11, "Far grit password" in Liberation
  // Serif 10 on a dark page, "Open in pew window" in Nimbus Sans 10).
  for (const auto& [name, text] :
       {std::pair{"learn-ebgaramond-11-1x.pgm", "Learn more"}, std::pair{"privacy-ebgaramond-11-1x.pgm", "Privacy Policy"},
        std::pair{"forgot-liberationserif-10-1x.pgm", "Forgot password"},
        std::pair{"open-nimbussans-10-1x.pgm", "Open in new window"}}) {
    SCOPED_TRACE(name);
    ExpectFixtureReads(name, text);
  }
}

TEST(VisionTextTest, MenuBarItemsReadAsAnotherRendererDrewThem) {
  // Items of menu bars at one pixel per point, as another renderer drew
  // them (testdata/*.pgm). "Sat 12:31 PM" at the right end of the bar: in
  // Roboto 17 the engine runs the day into the time and leaves the colon
  // unread (Sat1231 PM): the blank after the day parts them, as the space
  // after the time's last 1, widened by the 1's own room, is no measure of
  // the face's word space, and the colon's dots are read once the time
  // stands alone. In Gentium Plus 13 it reads the M's right serifs as a
  // full stop after it (PM.), which goes; so it does in EB Garamond 13,
  // where the box of the full stop takes in a blank column before the M's
  // last stem and the serif at its foot. "Preview", light on a dark bar
  // in EB Garamond 13: the engine reads the top of the w's right arm as a
  // colon, its box a dot high over the w's last column, and it goes. And
  // "Mail" in Carlito 15, light
  // on a dark bar: the engine doubts the i, and reads it an l when the
  // word is read again enlarged (Mall, a word it knows too); the i's dot
  // stands over its stem, and it stays. And "Wi-Fi" in B612 Mono 17 at two
  // pixels per point, whose i has a slab serif and a tail under its dot:
  // the engine reads the first i as an L and the second as U and L over
  // the one mark (WL-FUL); each is an i, its ink one stem under a dot.
  for (const auto& [name, text] : {std::pair{"time-roboto-17-1x.pgm", "Sat 12:31 PM"},
                                    std::pair{"time-gentiumplus-13-1x.pgm", "Sat 12:31 PM"},
                                    std::pair{"time-ebgaramond-13-1x.pgm", "Sat 12:31 PM"},
                                    std::pair{"preview-ebgaramond-13-1x.pgm", "Preview"},
                                    std::pair{"mail-carlito-15-1x.pgm", "Mail"},
                                    std::pair{"wifi-b612mono-17-2x.pgm", "Wi-Fi"}}) {
    SCOPED_TRACE(name);
    ExpectFixtureReads(name, text);
  }
}

TEST(VisionTextTest, LinesOfFacesShapedOtherwiseReadAsAnotherRendererDrewThem) {
  // Lines at one pixel per point in faces whose letters the engine takes
  // for others, as another renderer drew them (testdata/*.pgm). In Oxygen
  // Sans 12 the l is a stem with a tail a pixel long, which the engine
  // reads as an L (Eight Learn eight, came Long better): a capital's foot
  // runs half its height. In Hack 11, on a gradient, the second l of All
  // is read as an L (ALl); its stem's firm ink, a row short at either end,
  // still shows the serif at its top to the left. And "1:37 PM" in TeX
  // Gyre Pagella 11, light on dark, the colon's lower dot touching the 3:
  // the engine leaves the colon unread (137 PM), and the 3, narrower than
  // the 7, stands no wider for it than the others; the colon's upper dot
  // touches nothing of the 3's columns.
  for (const auto& [name, text] :
       {std::pair{"learn-oxygensans-12-1x.pgm",
                  "Eight learn eight plant fish without alone quiet month along came long better orange during"},
        std::pair{"all-hack-11-1x.pgm", "Show All"}, std::pair{"time-pagella-11-1x.pgm", "1:37 PM"}}) {
    SCOPED_TRACE(name);
    ExpectFixtureReads(name, text);
  }
}

TEST(VisionTextTest, AnIsDotShowsOverItsStemWhereAnLsOrAnIsInkShowsNone) {
  // The letters drawn in small type, at both scales: each i shows its
  // dot, though in some faces it touches the stem at one pixel per
  // point (a row fainter than dot and stem stays between them); no l or I
  // does, with or without serifs, nor a bold monospaced l or I whose
  // slabs, heavier and wider than the stem, are no measure of it.
  const std::vector<std::string> faces = {
      kSans,
      kSerif,
      kRoboto,
      kLibertine,
      kB612,
      kCarlito,
      kCantarell,
      "/usr/share/fonts/truetype/croscore/Cousine-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
  };
  for (const std::string& face : faces) {
    for (const double size : {10.0, 11.0, 12.0, 13.0, 15.0}) {
      for (const int px : {1, 2}) {
        SCOPED_TRACE(face + " " + std::to_string(size) + " " + std::to_string(px) + "x");
        testing::Screen s(120 * px, 30 * px, 0.98);
        s.Text("in ln In", 10 * px, 20 * px, size * px, 0.12, face);
        const auto page = page::Page::Analyse(s.Pixels(), 1);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->Lines().size(), 1u);
        const page::Box& box = page->Lines()[0].box;
        const auto columns = page->InkColumns(0, box.left, box.right);
        std::vector<std::pair<int, int>> marks;  // [left, right) of each
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
          if (columns[static_cast<std::size_t>(c)].first < 0) continue;
          if (marks.empty() || marks.back().second != box.left + c) marks.emplace_back(box.left + c, box.left + c);
          marks.back().second = box.left + c + 1;
        }
        // The mark of the letter drawn from where the text before it ends.
        const auto ink_of = [&](const std::string& before) {
          const int x = 10 * px + (before.empty() ? 0 : s.TextWidth(before, size * px, face));
          const auto mark = std::min_element(marks.begin(), marks.end(), [&](const auto& a, const auto& b) {
            return std::abs(a.first - x) < std::abs(b.first - x);
          });
          return page->Draw(0, 0, 1, mark->first, mark->second);
        };
        ASSERT_GE(marks.size(), 6u);
        EXPECT_TRUE(internal::DotOverStem(ink_of(""))) << "i";
        EXPECT_FALSE(internal::DotOverStem(ink_of("in "))) << "l";
        EXPECT_FALSE(internal::DotOverStem(ink_of("in ln "))) << "I";
      }
    }
  }
}

TEST(VisionTextTest, AnIBeginningAWordIsACapitalWhereItsInkShowsNoDot) {
  // True readings of small type, given the engine's fault by hand: the I
  // of "Import" read as an i, with I its rival (Liberation Sans 10 at one
  // pixel per point). The ink shows no dot: it is an I. A true i, given
  // the same rival, stays, its dot touching its stem or not.
  struct Case {
    const char* text;
    std::string face;
  };
  const std::vector<Case> cases = {
      {"Import", kSans},  {"Items", kRoboto}, {"Inbox", kSerif},   {"Import", kCarlito},
      {"import", kSans},  {"items", kRoboto}, {"inbox", kSerif},   {"items", kCarlito},
  };
  for (const double size : {10.0, 12.0}) {
    ForEachDrawnLine(cases, size, [](const Case& c, DrawnLine& drawn) {
      std::vector<engine::Line>& lines = drawn.lines;
      ASSERT_EQ(TextOf(lines), c.text);
      engine::Glyph& first = lines[0].words[0].glyphs[0];
      first.text = "i";
      first.rival = "I";
      first.rival_confidence = 58;
      internal::MendCapitalI(*drawn.page, 0, lines);
      EXPECT_EQ(TextOf(lines), c.text);
    });
  }
}

TEST(VisionTextTest, AJInsideAWordIsACapitalWhereItsInkShowsNoDot) {
  // True readings of small type, given the engine's fault by hand: the J
  // of a name inside it read as a j, with J its rival ("Laserjet" for
  // LaserJet at two pixels per point). The ink shows no dot: it is a J. A
  // true j, given the same rival, stays, and so does one beside an l, whose
  // stem fills the rows above the x-height.
  const std::vector<TextInFace> cases = {
      {"LaserJet", kSans}, {"OfficeJet", kRoboto}, {"OfficeJet", "DejaVuSans"}, {"LaserJet", "DejaVuSans"},
      {"enjoy", kSans},    {"project", kRoboto},   {"major", kSerif},   {"Ljubljana", "DejaVuSans"},
  };
  ExpectMended(
      cases,
      [](engine::Glyph& g) {
        if (g.text != "J" && g.text != "j") return;
        g.text = "j";
        g.rival = "J";
        g.rival_confidence = 83;
      },
      [](const page::Page& page, std::vector<engine::Line>& lines) { internal::MendCapitalJ(page, 0, lines); });
}

TEST(VisionTextTest, AKReadAsASmallKIsACapitalWhereItsInkShowsTheArmAtTheTop) {
  // Noto Serif Display at one and two pixels per point, drawn by another
  // renderer: the arm of its K is a hairline, too faint for the layout
  // to take from its ground, and the engine reads a k ("324 kB", "kind",
  // "known").
  ExpectFixtureReads("size-notoserifdisplay-14-1x.pgm", "88 KB");
  ExpectFixtureReads("size-notoserifdisplay-14-2x.pgm", "324 KB");
  ExpectFixtureReads("kind-notoserifdisplay-13-dark-1x.pgm", "Kind");
  ExpectFixtureReads("known-notoserifdisplay-14-2x.pgm", "Known Heard Cause");
  // True readings, given the engine's fault by hand: every K read as a k.
  // A K's arm reaches its top, and it comes back; a k's reaches only the
  // x-height, and a true k stays, at a word's start, after a figure or in
  // a word (where it is never looked at).
  const std::vector<TextInFace> cases = {
      {"324 KB", kSans},        {"Kind", kSerif},         {"Known", kLibertine},      {"OK", kRoboto},
      {"24KB", kCarlito},       {"Keep", kSerifDisplay},  {"Kitchen", kQuattrocento}, {"kind", kSans},
      {"keep", kSerif},         {"known", kLibertine},    {"5 km", kRoboto},          {"24kHz", kCarlito},
      {"kiosk", kSerifDisplay}, {"kept back", kB612},
  };
  ExpectMended(
      cases, [](engine::Glyph& g) { g.text = g.text == "K" ? "k" : g.text; },
      [](const page::Page& page, std::vector<engine::Line>& lines) { internal::MendCapitalK(page, 0, lines); });
}

TEST(VisionTextTest, AnFReadAsAnotherLetterIsAnFWhereItsInkShowsItsArms) {
  // Noto Serif Display and Noto Sans Display at one pixel per point, drawn
  // by another renderer: the arms of their F are hairlines, the engine's
  // box of it may hold its stem alone, and it reads a P ("New Polder"), a
  // T ("Tarm", "Jonas Talk", "Tile", "Teel") or a V with an F for a rival
  // ("Vind").
  ExpectFixtureReads("folder-notoserifdisplay-10-1x.pgm", "New Folder");
  ExpectFixtureReads("move-notoserifdisplay-14-1x.pgm", "Move to Folder");
  ExpectFixtureReads("find-notoserifdisplay-10-1x.pgm", "Find");
  ExpectFixtureReads("farm-notoserifdisplay-11-1x.pgm", "Farm");
  ExpectFixtureReads("falk-notoserifdisplay-13-dark-1x.pgm", "Jonas Falk");
  ExpectFixtureReads("file-notosansdisplay-12-dark-1x.pgm", "File");
  ExpectFixtureReads("feel-notosansdisplay-14-1x.pgm", "Feel");
  // Light on dark, Noto Serif Display reads its F as an l with an L for a
  // rival ("lorward", "lish").
  ExpectFixtureReads("forward-notoserifdisplay-12-dark-1x.pgm", "Forward");
  ExpectFixtureReads("fish-notoserifdisplay-13-dark-1x.pgm", "Fish");
  // True readings, given the engine's fault by hand: every F read as a P,
  // a T, a V, an r or an l with an F for its rival, or as an I with a T or
  // an l with an L, and every first P, T, V, r, l and I given an F for a
  // rival as well (an l or an I every third time a T, and every third an
  // L). The F's come back; a P's bowl, a T's
  // bar, a V's, an r's, an l's and an I's strokes show no F's arms, and
  // the true letters stay.
  const std::vector<TextInFace> cases = {
      {"New Folder", kSerifDisplay}, {"Find", kSans},           {"Feel", kSerif},
      {"File", kLibertine},          {"Filter", kRoboto},       {"Farm", kB612},
      {"First", kQuattrocento},      {"Publish", kSerifDisplay}, {"People", kSans},
      {"Terms", kSerif},             {"Paste", kRoboto},        {"Time", kSerifDisplay},
      {"Volume", kLibertine},        {"round", kSans},          {"little", kSerif},
      {"Item", kRoboto},             {"Print Preview", kB612},  {"Tab View", kQuattrocento},
  };
  int faults = 0, stems = 0;
  ExpectMended(
      cases,
      [&](engine::Glyph& g) {
        if (g.text == "F") {
          const int k = faults++ % 7;
          g.text = std::string(1, "PTVrlIl"[k]);
          g.rival = k == 5 ? "T" : k == 6 ? "L" : "F";
        } else if (g.text.find_first_of("PTVrlI") != std::string::npos) {
          g.rival = g.text == "l" || g.text == "I" ? std::string(1, "FTL"[stems++ % 3]) : "F";
        } else {
          return;
        }
        g.rival_confidence = 60;
      },
      [](const page::Page& page, std::vector<engine::Line>& lines) { internal::MendCapitalF(page, 0, lines); });
}

TEST(VisionTextTest, AnIReadAsALetterWithoutADotIsAnIWhereItsInkShowsTheDot) {
  // True readings of small type, given the engine's fault by hand: each i
  // read as an L, an l or an I, or as two glyphs over its ink, U and L
  // (B612 Mono at two pixels per point reads Wi-Fi so). The ink of each
  // is one stem under a dot: it is an i again. Words read right stay, an
  // l among them whose box the engine set over an i's ink (hill, a letter
  // before read as two too, so that the glyphs no longer stand one for
  // each mark) or over the ink of the next word too (all in, its in left
  // unread).
  const std::vector<TextInFace> misread = {
      {"Wi-Fi", kB612Mono},   {"Wi-Fi", kSans},  {"Pin it", kSans},     {"Mail", kCarlito},
      {"Finish", kCantarell}, {"Liking", kB612}, {"Pin it", kB612Mono}, {"Mail", kQuattrocento},
  };
  ForEachDrawnLine(misread, 13, [](const TextInFace& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    int k = 0;
    for (engine::Word& word : lines[0].words) {
      for (std::size_t g = 0; g < word.glyphs.size(); ++g) {
        if (word.glyphs[g].text != "i") continue;
        if (k % 4 < 3) {
          word.glyphs[g].text = std::string(1, "LlI"[k % 4]);
        } else {
          engine::Glyph left = word.glyphs[g];
          left.text = "U";
          left.right = (left.left + left.right) / 2;
          word.glyphs[g].text = "L";
          word.glyphs.insert(word.glyphs.begin() + static_cast<std::ptrdiff_t>(g), left);
          ++g;
        }
        ++k;
      }
    }
    internal::MendDottedI(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
  const std::vector<TextInFace> boxed_off = {{"hill", kSans}, {"Email", kRoboto}, {"walnut oil", kCarlito}};
  ForEachDrawnLine(boxed_off, 13, [](const TextInFace& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    std::vector<engine::Glyph>& glyphs = lines[0].words.back().glyphs;
    const auto of = [&](const char* text) {
      return std::find_if(glyphs.begin(), glyphs.end(), [&](const engine::Glyph& g) { return g.text == text; });
    };
    const auto l = of("l"), i = of("i");
    ASSERT_TRUE(l != glyphs.end() && i != glyphs.end());
    std::swap(l->left, i->left);
    std::swap(l->right, i->right);
    engine::Glyph half = glyphs.front();
    half.right = (half.left + half.right) / 2;
    glyphs.front().left = half.right;
    glyphs.insert(glyphs.begin(), half);
    const std::string read = TextOf(lines);
    internal::MendDottedI(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), read);
  });
  const std::vector<TextInFace> boxed_past = {{"all in", kCantarell}, {"fill it", kSans}};
  ForEachDrawnLine(boxed_past, 13, [](const TextInFace& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    std::vector<engine::Word>& words = lines[0].words;
    ASSERT_EQ(words.size(), 2u);
    words[0].glyphs.back().right = words[1].glyphs.back().right;
    words.pop_back();
    const std::string read = TextOf(lines);
    internal::MendDottedI(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), read);
  });
}

TEST(VisionTextTest, AnLOrAnIBeginningAWordIsATWhereItsInkShowsATsBar) {
  // Noto Serif Display 12 at 1x on a header's tint, its T's bar a hairline
  // ("litle"); Roboto Condensed 15 light on dark ("Along limber") and Hack
  // 13 ("New lab"), the bar lost on the engine.
  ExpectFixtureReads("title-notoserifdisplay-12-1x.pgm", "Title");
  ExpectFixtureReads("timber-robotocondensed-15-dark-1x.pgm", "Along Timber");
  ExpectFixtureReads("tab-hack-13-1x.pgm", "New Tab");
  // True readings, given the engine's fault by hand: a first T read as an
  // l or an I, which comes back; words read right beginning with an l or
  // an I stay, though the word with a T is one too (lime, In, lab): an l's
  // serif reaches one way, an I's head is as wide as its feet.
  const std::vector<TextInFace> cases = {
      {"Title", kSerif},       {"Time", kSans},         {"Tab View", kRoboto},    {"Timber", kLibertine},
      {"Tab", kSerifDisplay},   {"lime", kSerif},       {"In review", kLibertine}, {"lake", kSans},
      {"lab", kB612Mono},      {"In", "DejaVuSerif"},   {"lest", kSerifDisplay},  {"line", kQuattrocento},
  };
  int faults = 0;
  ExpectMended(
      cases,
      [&](engine::Glyph& g) {
        if (g.text == "T") g.text = faults++ % 2 == 0 ? "l" : "I";
      },
      [](const page::Page& page, const engine::Request& base, std::vector<engine::Line>& lines) {
        internal::MendCapitalT(page, 0, base, lines);
      });
}

TEST(VisionTextTest, AnFAfterAHyphenTakesTheCaseItsInkShows) {
  // True readings of small type, given the engine's fault by hand: the F
  // of "Wi-Fi" read as an f (Quattrocento 15 at one pixel per point), the
  // f of "e-fax" as an F. An F's bar runs from its top left corner along
  // its stem's top; an f's hook curls right from its stem below its top,
  // and its crossbar reaches left of the stem. Each takes its own case
  // again, in faces with serifs and without; where the hyphen runs into a
  // letter at one pixel per point, the letter stays as read. Never does a
  // letter take the other case.
  struct Case {
    const char* text;
    std::string face;
    bool both_scales;  // mended at one pixel per point too
  };
  const std::vector<Case> cases = {
      {"Wi-Fi", kQuattrocento, true}, {"Wi-Fi", kSans, true},          {"Wi-Fi", kSerif, true},
      {"Sci-Fi", kRoboto, true},      {"Wi-Fi", kCarlito, false},      {"e-fax", kSans, false},
      {"e-fax", kLibertine, false},   {"self-fund", kCantarell, false},
  };
  for (const Case& c : cases) {
    for (const double size : {13.0, 15.0}) {
      for (const int px : {1, 2}) {
        SCOPED_TRACE(std::string(c.text) + " " + c.face + " " + std::to_string(size) + " " + std::to_string(px) + "x");
        DrawnLine drawn;
        DrawAndRead(c.text, c.face, px, size, drawn);
        std::vector<engine::Line>& lines = drawn.lines;
        ASSERT_EQ(TextOf(lines), c.text);
        std::vector<engine::Glyph>& glyphs = lines[0].words.back().glyphs;
        const auto hyphen =
            std::find_if(glyphs.begin(), glyphs.end(), [](const engine::Glyph& g) { return g.text == "-"; });
        ASSERT_TRUE(hyphen + 1 < glyphs.end());
        std::string& letter = (hyphen + 1)->text;
        letter = letter == "F" ? "f" : "F";
        const std::string misread = TextOf(lines);
        internal::MendFAfterHyphen(*drawn.page, 0, lines);
        const std::string mended = TextOf(lines);
        if (px == 2 || c.both_scales) {
          EXPECT_EQ(mended, c.text);
        } else {
          EXPECT_TRUE(mended == c.text || mended == misread) << mended;
        }
      }
    }
  }
}

TEST(VisionTextTest, AHyphenLeftUnreadBetweenASmallLetterAndACapitalIsReadFromItsInk) {
  // True readings of small type, given the engine's fault by hand: the
  // hyphen of "Wi-Fi" left out (WiFi, at one pixel per point, where it
  // touches the i or the F). Its ink, a thin band about the middle of the
  // x-height before the F's stem, brings it back. A capital's crossbar,
  // arm or bowl, a small letter's bowl or arc, and the word space before
  // a capital (two words the engine ran together) are no hyphen: names
  // whose capitals stand inside them stay as they are.
  const std::vector<TextInFace> cases = {
      {"Wi-Fi", kSans},       {"Wi-Fi", kSerif},      {"Wi-Fi", kRoboto},      {"Wi-Fi", kLibertine},
      {"Wi-Fi", kCarlito},    {"Wi-Fi", kCantarell},  {"iPhone", kSans},       {"macOS", kRoboto},
      {"YouTube", kSerif},    {"JavaScript", kSans},  {"GitHub", kRoboto},     {"PowerPoint", kLibertine},
      {"FaceTime", kCarlito}, {"AirDrop", kSans},     {"eBay", kSerif},        {"McDonald", kRoboto},
      {"iCloud", kCantarell}, {"LenaHolm", kRoboto},  {"TheEnd", kSerif},      {"OpenOffice", kSans},
  };
  for (const double size : {11.0, 13.0, 15.0}) {
    ForEachDrawnLine(cases, size, [](const TextInFace& c, DrawnLine& drawn) {
      std::vector<engine::Line>& lines = drawn.lines;
      ASSERT_EQ(TextOf(lines), c.text);
      for (engine::Word& word : lines[0].words) {
        std::erase_if(word.glyphs, [](const engine::Glyph& g) { return g.text == "-"; });
      }
      internal::ReadUnreadHyphens(*drawn.page, 0, lines);
      EXPECT_EQ(TextOf(lines), c.text);
    });
  }
  // Noto Serif 17 at two pixels per point: the F's foot serif flares a
  // row above the foot, left of its stem, after the hyphen.
  DrawnLine drawn;
  DrawAndRead("Wi-Fi", "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", 2, 17, drawn);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(TextOf(drawn.lines), "Wi-Fi");
  std::erase_if(drawn.lines[0].words[0].glyphs, [](const engine::Glyph& g) { return g.text == "-"; });
  internal::ReadUnreadHyphens(*drawn.page, 0, drawn.lines);
  EXPECT_EQ(TextOf(drawn.lines), "Wi-Fi");
}

TEST(VisionTextTest, ASeparatorTheEngineLeftUnreadIsReadFromTheInk) {
  // True readings of amounts and counts in small type, given the engine's
  // faults by hand: the comma taken for a word space ($42 629.95), or left
  // out of the word (24825), or a full stop left out (1146). The ink shows
  // each, and the number is read whole again; numbers without a separator
  // stay as they are.
  enum class Fault { kNone, kSpace, kDropped };
  struct Case {
    const char* text;
    std::string face;
    Fault fault;
    char separator;  // the one the fault takes out
  };
  const std::vector<Case> cases = {
      {"$42,629.95", kSans, Fault::kSpace, ','},  {"$42,629.95", kSerif, Fault::kSpace, ','},
      {"24,825", kSans, Fault::kDropped, ','},    {"80,705", "DejaVuSerif", Fault::kDropped, ','},
      {"11.46 GB", kSans, Fault::kDropped, '.'},  {"649", kSans, Fault::kNone, 0},
      {"142 items", kSerif, Fault::kNone, 0},     {"2024 642", kSans, Fault::kNone, 0},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (c.fault != Fault::kNone) {
      std::vector<engine::Word>& words = lines[0].words;
      std::vector<engine::Glyph>& glyphs = words[0].glyphs;
      const auto mark = std::find_if(glyphs.begin(), glyphs.end(),
                                     [&](const engine::Glyph& g) { return g.text == std::string(1, c.separator); });
      ASSERT_NE(mark, glyphs.end());
      engine::Word rest;
      rest.glyphs.assign(mark + 1, glyphs.end());
      glyphs.erase(mark, glyphs.end());
      if (c.fault == Fault::kSpace) {
        words.insert(words.begin() + 1, rest);
      } else {
        glyphs.insert(glyphs.end(), rest.glyphs.begin(), rest.glyphs.end());
      }
      ASSERT_NE(TextOf(lines), c.text);
    }
    internal::ReadUnreadSeparators(*drawn.page, 0, lines);
    internal::MendNumbers(lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, ACommaSetCloseBetweenDigitsIsReadFromItsTail) {
  // Amounts in a face that sets its comma close between the digits, at one
  // pixel per point, and the engine's fault given by hand: the comma (or
  // the full stop) left out of the word. A comma's tail below the digits'
  // foot tells it, though the digits on either side stand barely farther
  // apart than the others; a number without a separator gains none.
  struct Case {
    const char* text;
    std::string face;
    double size;
    char dropped;  // the separator the fault takes out; 0 for none
  };
  const std::vector<Case> cases = {
      {"99,516", kRoboto, 12, ','}, {"10,512", kRoboto, 12, ','}, {"17,191", kRoboto, 12, ','},
      {"72,004", kRoboto, 12, ','}, {"27,679", kRoboto, 12, ','}, {"45,558", kRoboto, 12, ','},
      {"11,423", kRoboto, 12, ','},      {"59,885", kRoboto, 12, ','},
      {"1.20 GB", kRoboto, 12, '.'}, {"352.4 MB", kRoboto, 12, '.'}, {"649 KB", kRoboto, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.face + " " + std::to_string(c.size));
    DrawnLine drawn;
    DrawAndRead(c.text, c.face, 1, c.size, drawn);
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<engine::Glyph>& glyphs = drawn.lines[0].words[0].glyphs;
    const std::string dropped(1, c.dropped == 0 ? '.' : c.dropped);
    std::erase_if(glyphs, [&](const engine::Glyph& g) { return g.text == dropped; });
    std::string without(c.text);
    std::erase(without, dropped[0]);
    ASSERT_EQ(TextOf(drawn.lines), without);
    internal::ReadUnreadSeparators(*drawn.page, 0, drawn.lines);
    EXPECT_EQ(TextOf(drawn.lines), c.text);
  }
}

TEST(VisionTextTest, ASeparatorReadAsADigitOrAHyphenIsASeparatorWhereItsInkIsSmallAndLow) {
  // True readings of numbers in small type, given the engine's fault by
  // hand: the separator read as a digit, a separator its rival. Its ink is
  // a small low mark between two digits, and the separator comes back: the
  // rival's, or for a colon a comma before a last group of three, else a
  // full stop. A digit given a separator as its rival by hand stays.
  struct Case {
    const char* text;
    std::string face;
    std::size_t at;  // the glyph made a digit, or given the rival alone
    const char* rival;
  };
  const std::vector<Case> cases = {
      {"24,825", kSans, 2, ","},        {"$42,629.95", kSerif, 3, ","}, {"80,705", "DejaVuSerif", 2, ";"},
      {"24,825", kCarlito, 2, ":"},     {"11.46 GB", kSans, 2, ":"},    {"1.20 GB", kRoboto, 1, "."},
      {"649", kSans, 1, ","},           {"2024", kSerif, 1, "."},       {"12,345", kSans, 4, ","},
      {"24,825", kSans, 2, "0"},        {"1.20 GB", kRoboto, 1, "8"},   {"$42,629.95", kSerif, 7, "5"},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    engine::Glyph& g = lines[0].words[0].glyphs.at(c.at);
    if (g.text == "," || g.text == ".") g.text = "9";
    g.rival = c.rival;
    internal::ReadSeparatorsReadAsDigits(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });

  // EB Garamond 14 at one pixel per point, light on dark, as another
  // renderer drew it: its figures are old style, as high as the x-height
  // or reaching below the line, and its comma is half as high as they. The
  // engine reads it as a 9 or a 5 (539473, 935734), a separator its rival;
  // at two pixels per point as a 5, a 9 its rival. And an old-style 1
  // between two 6s, as small and low beside them at two pixels per point
  // but standing at the x-height, stays a 1.
  ExpectFixtureReads("number-ebgaramond-14-1x.pgm", "53,473");
  ExpectFixtureReads("number2-ebgaramond-14-1x.pgm", "93,734");
  ExpectFixtureReads("number-ebgaramond-14-2x.pgm", "93,734");
  ExpectFixtureReads("number3-ebgaramond-2x.pgm", "89,616");

  // And a full stop read as a hyphen among those figures ("533-3 MB"), its
  // rival a full stop: its ink is no wider than high. True readings given
  // that fault by hand come back; a hyphen, its rival a full stop by hand
  // too, is wider than high and stays, in a date or alone, at one pixel per
  // point too.
  ExpectFixtureReads("size-ebgaramond-14-1x.pgm", "533.3 MB");
  struct Hyphen {
    const char* text;
    std::string face;
    std::size_t at;  // the glyph made a hyphen, or given the rival alone
  };
  const std::vector<Hyphen> hyphens = {
      {"533.3 MB", kSerif, 3}, {"1.20 GB", kRoboto, 1}, {"$42,629.95", kSans, 7},
      {"2024-11-03", kSans, 4}, {"2024-11-03", kSerif, 7}, {"2024-11-03", kB612, 4},
      {"555-1234", kB612, 3},   {"10-20", kSans, 2},       {"555-1234", kSerif, 3},
  };
  ForEachDrawnLine(hyphens, 11, [](const Hyphen& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    engine::Glyph& g = lines[0].words[0].glyphs.at(c.at);
    g.text = "-";
    g.rival = ".";
    internal::ReadSeparatorsReadAsDigits(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, ABarReadFromTheStemOfTheLetterBesideItGoes) {
  // Noto Sans Mono 10 at 1x, light on dark: the engine reads REGION as
  // IREGION|, the R's stem and the N's right one read twice.
  ExpectFixtureReads("region-notosansmono-10-1x.pgm", "REGION");
  // True readings given the fault by hand: an I over the first letter's
  // left columns and a | over the last letter's right ones go. A real I
  // before a word ("Ideal": deal) stands a blank column apart and stays,
  // and so does a word that is one with its bar ("Hill").
  for (const std::string& face : {kSans, std::string("DejaVuSans")}) {
    for (const std::string text : {"REGION", "HOME", "Send", "Ideal", "Hill"}) {
      SCOPED_TRACE(text + " in " + face);
      DrawnLine drawn;
      DrawAndRead(text, face, 1, 12, drawn, 100);
      if (HasFatalFailure()) return;
      ASSERT_EQ(TextOf(drawn.lines), text);
      std::vector<engine::Glyph>& glyphs = drawn.lines[0].words[0].glyphs;
      if (text != "Ideal" && text != "Hill") {
        const engine::Glyph first = glyphs.front(), last = glyphs.back();
        glyphs.insert(glyphs.begin(), {"I", first.left - 1, first.top, first.left + 2, first.bottom});
        glyphs.push_back({"|", last.right - 3, last.top, last.right + 1, last.bottom});
      }
      internal::DropEchoedBars(*drawn.page, 0, English(), drawn.lines);
      EXPECT_EQ(TextOf(drawn.lines), text);
    }
  }
  // A bracket over a monospaced l's stem, though the engine takes "all]"
  // for a word: as read on the screen, and given by hand at 2x.
  ExpectFixtureReads("results-notosansmono-10-1x.pgm", "Show all results");
  DrawnLine drawn;
  DrawAndRead("Show all results", "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf", 2, 10, drawn, 160);
  if (HasFatalFailure()) return;
  ASSERT_EQ(TextOf(drawn.lines), "Show all results");
  std::vector<engine::Glyph>& all = drawn.lines[0].words[1].glyphs;
  all.push_back({"]", all.back().right - 2, all.back().top, all.back().right, all.back().bottom});
  internal::DropEchoedBars(*drawn.page, 0, English(), drawn.lines);
  EXPECT_EQ(TextOf(drawn.lines), "Show all results");
}

TEST(VisionTextTest, ALetterReadTwiceInBothCasesOverOneGlyphGoesOnce) {
  // Nimbus Sans Narrow 12 at two pixels per point: the engine reads the K
  // of KB twice, a k over its left half and the K over all of it, each the
  // other's rival ("2 kKB").
  ExpectFixtureReads("size-nimbussansnarrow-12-2x.pgm", "2 KB");
  // Given by hand: the narrower box goes, before or after the other; two
  // letters side by side stay, and so does an echo the engine is sure of
  // (no rival), or whose rival is another letter.
  struct Case {
    const char* why;
    engine::Glyph a, b;
    const char* left;
  };
  const std::vector<Case> cases = {
      {"k within K", {"k", 10, 0, 15, 16, "K", 84}, {"K", 10, 0, 21, 16, "k", 80}, "KB"},
      {"K then k within it", {"K", 10, 0, 21, 16, "k", 80}, {"k", 11, 0, 16, 16, "K", 84}, "KB"},
      {"side by side", {"k", 2, 0, 9, 16, "K", 84}, {"K", 10, 0, 21, 16, "k", 80}, "kKB"},
      {"no rival", {"k", 10, 0, 15, 16, "", 0}, {"K", 10, 0, 21, 16, "k", 80}, "kKB"},
      {"another rival", {"k", 10, 0, 15, 16, "h", 40}, {"K", 10, 0, 21, 16, "k", 80}, "kKB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<engine::Line> lines(1);
    lines[0].words.push_back({90, {c.a, c.b, engine::Glyph{"B", 23, 0, 33, 16}}});
    internal::DropEchoedCase(lines);
    EXPECT_EQ(TextOf(lines), c.left);
  }
}

TEST(VisionTextTest, ADigitReadFromAPerCentSignsRingGoes) {
  // TeX Gyre Heros 12 at two pixels per point, its per cent sign close
  // after the 3: the engine reads 13% as 138%, the sign's upper ring as an 8
  // before the sign, whose box begins inside the 8's. The 8 goes.
  ExpectFixtureReads("share-texgyreheros-12-2x.pgm", "13%");
  // A last digit of its own stays, however the engine boxes the sign, and
  // the digit before it too, as small type may (46%; 100%, its zeros run
  // together).
  const std::vector<TextInFace> cases = {
      {"38%", kSans}, {"38%", kSerif}, {"100%", kSans}, {"100%", kSerif}, {"46%", kRoboto}, {"12%", kRoboto}};
  ForEachDrawnLine(cases, 12, [](const TextInFace& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    for (const bool wide_before : {false, true}) {
      SCOPED_TRACE(wide_before ? "the box of the digit before spans the last" : "");
      std::vector<engine::Line> lines = drawn.lines;
      std::vector<engine::Glyph>& word = lines.back().words.back().glyphs;
      engine::Glyph& digit = word[word.size() - 2];
      // The digit's box reaches into the sign's, and the sign's begins
      // inside the digit's.
      word.back().left = digit.right - 1;
      digit.right += 2;
      if (wide_before) word[word.size() - 3].right = digit.right - 2;
      internal::DropEchoedDigits(*drawn.page, 0, lines);
      EXPECT_EQ(TextOf(lines), c.text);
    }
    // An o or a zero read from the sign's lower ring, its box beginning
    // inside the sign's (68%o, TeX Gyre Termes 15 at 1x), goes; one whose
    // box begins past the sign's is left.
    for (const char* round : {"o", "0", "\u00b0"}) {
      for (const bool inside : {true, false}) {
        SCOPED_TRACE(std::string(round) + (inside ? " inside the sign" : " past the sign"));
        std::vector<engine::Line> lines = drawn.lines;
        std::vector<engine::Glyph>& word = lines.back().words.back().glyphs;
        // The sign's box over its left half, the ring's over its right.
        engine::Glyph& sign = word.back();
        const int middle = (sign.left + sign.right) / 2;
        const engine::Glyph ring{round, inside ? middle : middle + 2, sign.top, sign.right, sign.bottom};
        sign.right = middle + 1;
        word.push_back(ring);
        internal::DropEchoedDigits(*drawn.page, 0, lines);
        EXPECT_EQ(TextOf(lines), inside ? c.text : c.text + std::string(round));
      }
    }
  });
}

TEST(VisionTextTest, AShortDigitReadOverTheCornerOfTheDigitBeforeGoes) {
  // Oxygen Sans and DejaVu Sans 11 at two pixels per point: the engine
  // reads the end of a 7's bar a second time, as a 1 half as tall, its box
  // beginning inside the 7's (719% for 79%, 717% for 77%). Given so by
  // hand, the 1's box over the 7's last two columns and the blank after
  // them, it goes; a 1 drawn after the 7, however its box overlaps the
  // 7's, stays.
  const std::vector<TextInFace> cases = {
      {"79%", kSans}, {"77%", kSans}, {"7%", kRoboto}, {"1,750", kSerif}, {"71%", kSans}, {"171", kSerif}};
  ForEachDrawnLine(cases, 11, [](const TextInFace& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    std::vector<engine::Line> lines = drawn.lines;
    std::vector<engine::Glyph>& word = lines.back().words.back().glyphs;
    const std::string text = c.text;
    const std::size_t seven = text.find('7');
    ASSERT_NE(seven, std::string::npos);
    if (seven + 1 < word.size() && word[seven + 1].text == "1") {
      // A 1 of its own: its box begins inside the 7's.
      word[seven + 1].left = word[seven].right - 2;
    } else {
      const engine::Glyph& g = word[seven];
      const int right = seven + 1 < word.size() ? word[seven + 1].left : g.right;
      word.insert(word.begin() + static_cast<std::ptrdiff_t>(seven + 1),
                  engine::Glyph{"1", g.right - 2, g.top, std::max(right, g.right), g.top + (g.bottom - g.top) / 2});
    }
    internal::DropEchoedDigits(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
  // An old-style 1 after a 9 stands at the x-height, short beside the 9 that
  // reaches below the line, and small type may box it inside the 9, with
  // the comma after it boxed from inside the 9 too: it stays, as its stem
  // stands in the columns past the 9's box.
  ForEachDrawnLine(std::vector<TextInFace>{{"91,610", kSerif}}, 11, [](const TextInFace& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    std::vector<engine::Line> lines = drawn.lines;
    std::vector<engine::Glyph>& word = lines.back().words.back().glyphs;
    engine::Glyph& one = word[1];
    one.left = word[0].right - 1;
    one.bottom = one.top + (word[0].bottom - word[0].top) / 2;
    word[2].left = word[0].right - 1;
    internal::DropEchoedDigits(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

// Runs a line's first two words into one by hand, as the engine runs
// words together (a line of one word stays as it is).
void RunTogether(engine::Line& line) {
  std::vector<engine::Word>& words = line.words;
  if (words.size() < 2) return;
  words[0].glyphs.insert(words[0].glyphs.end(), words[1].glyphs.begin(), words[1].glyphs.end());
  words.erase(words.begin() + 1);
}

TEST(VisionTextTest, AWordTheEngineRanPastAWordSpaceIsParted) {
  // True readings of small type, given the engine's fault by hand: two
  // words run together (85KB, Inreview). The ink shows the word space, and
  // they are parted again; words whose letters stand wide (a 1 between
  // digits, a colon's or a comma's side bearings) stay whole.
  struct Case {
    const char* text;
    std::string face;
    bool run_together;  // the fault: the first two words read as one
  };
  const std::vector<Case> cases = {
      {"85 KB", kSans, true},        {"4.09 GB", kSans, true},     {"In review", kSans, true},
      {"Eva Lund", kSerif, true},    {"3:21 PM", kSans, true},      {"Paused", kSerif, false},
      {"19:55", kSans, false},       {"13,994", kSerif, false},     {"Page 4 of 11", kSans, false},
      {"Records", kSerif, false},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (c.run_together) {
      ASSERT_GE(lines[0].words.size(), 2u);
      RunTogether(lines[0]);
    }
    internal::PartRunTogether(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, ANumberRunIntoItsUnitIsPartedInAFaceWithAThinWordSpace) {
  // Faces whose word space is barely wider than the blanks between their
  // letters, at 12 points: where the engine runs a number into its unit
  // (given by hand where it read them apart), the blank after the number's
  // last digit parts them, though a round capital of the unit leaves
  // nearly as wide a blank, or a 1 inside the number as wide a one beside
  // it; and a date's day, with its comma, from its year. A number and the
  // letters set close after it stay whole, and so do a number's groups.
  const std::vector<TextInFace> cases = {
      {"319 KB", kLibertine},   {"4.09 GB", kQuattrocento}, {"9.51 GB", kQuattrocento},
      {"Page 9 of 14", kLibertine}, {"Sep 11, 2024", kB612},    {"May 22, 2024", kLibertine},
      {"2FA", kLibertine},          {"10am", kQuattrocento},    {"13,994", kB612},
      {"$14,307.26", kQuattrocento}, {"51,603", kB612Mono},     {"10 KB", kRoboto},
      {"716 KB", kRoboto},          {"16.94 GB", kRoboto},      {"169 KB", kRoboto},
      {"1,128", kRoboto},           {"11:41", kRoboto},
  };
  ForEachDrawnLine(cases, 12, [](const TextInFace& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_FALSE(lines.empty());
    std::vector<engine::Word>& words = lines[0].words;
    // The number (and its comma) and the word after it, as one.
    const auto number = std::find_if(words.begin(), words.end(), [](const engine::Word& w) {
      return w.glyphs.size() >= 2 && std::isdigit(static_cast<unsigned char>(w.glyphs.front().text[0])) != 0;
    });
    if (number != words.end() && number + 1 != words.end()) {
      number->glyphs.insert(number->glyphs.end(), (number + 1)->glyphs.begin(), (number + 1)->glyphs.end());
      words.erase(number + 1);
    }
    internal::PartRunTogether(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
  // Nimbus Sans Narrow 11 at one pixel per point, drawn by another
  // renderer: the blanks beside a number's full stop are as wide as its
  // word space, and are not measured against it ("71.4MB", "11.6MB").
  ExpectFixtureReads("size-nimbussansnarrow-11-dark-1x.pgm", "71.4 MB");
  ExpectFixtureReads("size2-nimbussansnarrow-11-dark-1x.pgm", "11.6 MB");
}

// Draws and reads each case at 12 points, runs its first two words into
// one by hand (as the engine runs words together), and expects `part` to
// part them again: each reads as drawn.
void ExpectPartedAgain(const std::vector<TextInFace>& cases,
                       void (*part)(const page::Page&, std::size_t, const engine::Request&, std::vector<engine::Line>&)) {
  ForEachDrawnLine(cases, 12, [part](const TextInFace& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    RunTogether(lines[0]);
    part(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, AWordRunIntoTheNumberAfterItIsPartedInAFaceWithAThinWordSpace) {
  // So too where the engine runs a word into the number after it (a day
  // and a time, Fri8:58 in Carlito 12 at one pixel per point; Page2 of 17;
  // given by hand where it read them apart): the blank before the number's
  // first digit parts them. A word whose letters and digits stand as close
  // as the letters of each stays whole.
  const std::vector<TextInFace> cases = {
      {"Fri 8:58", kCarlito}, {"Page 2 of 17", kCantarell}, {"Mon 10:42", kLibertine}, {"Sat 12:31", kRoboto},
      {"Wed 9:05", kSans},    {"B612", kCarlito},           {"Win10", kCantarell},     {"MP3", kRoboto},
      {"Track 07", kQuattrocento},
  };
  ExpectPartedAgain(cases, internal::PartRunTogether);
}

TEST(VisionTextTest, TwoWordsRunTogetherArePartedAtTheirPlainlyWidestBlank) {
  // Two words the engine ran into one it does not know ("almostletter" in
  // Roboto 14 at one pixel per point; given by hand where it read them
  // apart): the widest blank of their ink parts them, into two words it
  // knows, or one it knows and the article a after it. Words it does not
  // know drawn whole, two words it knows joined (Scrollbars, Pau and sed),
  // and one with an a at its end, stay whole: no blank inside them is
  // plainly the widest.
  const std::vector<TextInFace> cases = {
      {"almost letter", kRoboto},
      {"Project inside", kRoboto},
      {"Lena Holm", kRoboto},
      {"In review", kSans},
      {"good help", kSerif},
      {"Report a problem", kRoboto},
      {"Report a problem", kSerif},
      {"Roberta", kRoboto},
      {"Roberta", kLibertine},
      {"Scrollbars", "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"},
      {"Scrollbars", kRoboto},
      {"Paused", "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"},
      {"Synced", kLibertine},
  };
  ExpectPartedAgain(cases, internal::PartTwoKnownWords);
  // Noto Serif Display 11 at one and two pixels per point, drawn by
  // another renderer: the engine reads "Reporta problem".
  ExpectFixtureReads("report-notoserifdisplay-11-dark-1x.pgm", "Report a problem");
  ExpectFixtureReads("report-notoserifdisplay-11-dark-2x.pgm", "Report a problem");
}

TEST(VisionTextTest, TwoWordsSetTightArePartedBeforeACapitalAfterASmallLetter) {
  // Roboto Condensed 14 at one pixel per point, drawn by another renderer:
  // the word space after the t is a pixel wider than the blanks between
  // letters, less than half the letter height, and the engine reads
  // "NotNow" and "PastLong". The blank is still the widest, and a capital
  // follows a small letter there.
  ExpectFixtureReads("notnow-robotocondensed-14-1x.pgm", "Not Now");
  ExpectFixtureReads("pastlong-robotocondensed-14-dark-1x.pgm", "Past Long");
  // Words drawn whole with a capital inside them stay whole: no blank
  // there is wide enough; nor is a small letter's blank parted on so
  // little (Paused, its blank between two stems).
  const std::vector<TextInFace> cases = {
      {"AirDrop", kRoboto},
      {"PowerPoint", kSans},
      {"FaceTime", kLibertine},
      {"YouTube", kCarlito},
      {"Paused", "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"},
  };
  ExpectPartedAgain(cases, internal::PartTwoKnownWords);
}

TEST(VisionTextTest, AnIReadAsASmallIAfterASmallLetterBeginsAWordOfItsOwn) {
  // A button's label as another renderer drew it, where the engine reads
  // the I of In as an i (its rival an I) and runs the two words into one
  // it knows, "Signin" (FreeSans 12, Cantarell 15 light on dark, and Lato
  // 15, at one pixel per point): the stem shows no dot, and the blank
  // before it is the word's widest.
  ExpectFixtureReads("signin-freesans-12-1x.pgm", "Sign In");
  ExpectFixtureReads("signin-cantarell-15-dark-1x.pgm", "Sign In");
  ExpectFixtureReads("signin-lato-15-1x.pgm", "Sign In");
  // True readings, the words run together and the I given as an i by hand
  // (its rival an I): they part again. A true i given the rival I stays,
  // and its word whole (Signing, Login, Within).
  struct Case {
    const char* text;
    std::string face;
    std::size_t at;  // the glyph of the run-together word given as an i
  };
  const std::vector<Case> cases = {
      {"Sign In", kSans, 4},   {"Sign In", kRoboto, 4},  {"Log In", kCarlito, 3},  {"Check In", "DejaVuSans", 5},
      {"Zoom In", kSerif, 4},  {"Signing", kSans, 4},    {"Login", kRoboto, 3},    {"Within", kCarlito, 4},
  };
  ForEachDrawnLine(cases, 12, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    RunTogether(lines[0]);
    engine::Glyph& g = lines[0].words[0].glyphs.at(c.at);
    g.text = "i";
    g.rival = "I";
    g.rival_confidence = 60;
    internal::PartTwoKnownWords(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, AWordTheEngineDoesNotKnowTakesTheWordItsInkReadsAgainAlone) {
  // True readings of small type, given the engine's fault by hand: glyphs
  // of one word (from `at`, `count` of them) read as `as`, as small type
  // reads two touching letters as one (lo as k, rn as m) or a y as v. Read
  // alone at each enlargement, the ink gives the word back. A word the
  // engine does not know but reads so every time stays, and so does a
  // reading too far from what the ink shows to be its misreading.
  struct Case {
    const char* text;
    std::string face;
    std::size_t word, at, count;
    const char* as;  // nullptr: no fault
    const char* want;
  };
  const std::vector<Case> cases = {
      {"Download the app", kSans, 0, 4, 2, "k", "Download the app"},
      {"Schedule", kSerif, 0, 6, 2, "k", "Schedule"},
      {"Learn more", kSerif, 0, 3, 2, "m", "Learn more"},
      {"Manage your account", kSans, 1, 0, 1, "v", "Manage your account"},
      {"Torvald Brekke", kSans, 0, 0, 0, nullptr, "Torvald Brekke"},
      {"Sindre Haukland", kSerif, 0, 0, 0, nullptr, "Sindre Haukland"},
      {"Download", kSerif, 0, 1, 6, "xwnkxx", "Dxwnkxxd"},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (c.as != nullptr) {
      std::vector<engine::Glyph>& glyphs = lines[0].words.at(c.word).glyphs;
      ASSERT_LE(c.at + c.count, glyphs.size());
      const auto first = glyphs.begin() + static_cast<std::ptrdiff_t>(c.at);
      const auto last = first + static_cast<std::ptrdiff_t>(c.count);
      engine::Glyph misread{c.as, first->left, first->top, (last - 1)->right, first->bottom};
      glyphs.insert(glyphs.erase(first, last), misread);
      ASSERT_NE(TextOf(lines), c.text);
    }
    std::string why;
    ASSERT_TRUE(internal::SettleUnknownWords(*drawn.page, 0, drawn.base, lines, why)) << why;
    EXPECT_EQ(TextOf(lines), c.want);
  });
}

TEST(VisionTextTest, AWordTheEngineReadAsTwoIsReadAgainAsOne) {
  // True readings of small type, each given the engine's fault by hand: one
  // word read as two, the letters about the gap read as others ("Yeste
  // may" for Yesterday), one of the two a word it does not know. Read
  // alone together at each enlargement, the ink gives the word back. Two
  // words, one a name the engine does not know, stay two.
  struct Case {
    const char* text;
    std::string face;
    std::size_t at;  // the glyph the second word begins with
    const char* as;  // the second word's reading; nullptr: no fault
    const char* want;
  };
  const std::vector<Case> cases = {
      {"Yesterday", kSans, 5, "may", "Yesterday"},
      {"Tomorrow", kSerif, 5, "mw", "Tomorrow"},
      {"Tom Ito", kSans, 0, nullptr, "Tom Ito"},
      {"Reykjavik Video", kSerif, 0, nullptr, "Reykjavik Video"},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (c.as != nullptr) {
      std::vector<engine::Glyph>& glyphs = lines[0].words.at(0).glyphs;
      ASSERT_LT(c.at, glyphs.size());
      engine::Word second = lines[0].words[0];
      second.glyphs = {{c.as, glyphs[c.at].left, glyphs[c.at].top, glyphs.back().right, glyphs[c.at].bottom}};
      glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(c.at), glyphs.end());
      lines[0].words.insert(lines[0].words.begin() + 1, second);
      ASSERT_NE(TextOf(lines), c.text);
    }
    std::string why;
    ASSERT_TRUE(internal::SettleUnknownWords(*drawn.page, 0, drawn.base, lines, why)) << why;
    EXPECT_EQ(TextOf(lines), c.want);
  });
}

TEST(VisionTextTest, AnOWhoseInkBeginsWithAStemIsAD) {
  // True readings of small type, each D given the engine's fault by hand
  // (read as O, as smooth small type blurs its corners: POF for PDF). Where
  // the D's ink begins with its stem, the D comes back; a true O beside it,
  // round on both sides, stays, and so do the other letters. A D whose
  // stem begins after a spur or a serif (B612 and Gentium at 2 px per
  // point) stays as read.
  const std::string mono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  struct Case {
    const char* text;
    std::string face;
    bool stems;  // whether each D's ink begins with its stem at both scales
  };
  const std::vector<Case> cases = {
      {"PDF DOOR", mono, true},  {"PDF DOOR", kSans, true},     {"PDF DOOR", "DejaVuSerif", true},
      {"ODD BOX", mono, true},   {"OLD DOG", kRoboto, true},    {"OK DONE", kCousine, true},
      {"ODD BOX", kB612, false}, {"OK DONE", kB612Mono, false}, {"OK DONE", kSerif, false},
  };
  ForEachDrawnLine(cases, 13, [](const Case& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    std::vector<engine::Line> read = drawn.lines;
    for (engine::Word& word : read[0].words) {
      for (engine::Glyph& g : word.glyphs) g.text = g.text == "D" ? "O" : g.text;
    }
    const std::string as_read = TextOf(read);
    internal::MendStems(*drawn.page, 0, read);
    const std::string mended = TextOf(read);
    if (c.stems) {
      EXPECT_EQ(mended, c.text);
    }
    for (std::size_t k = 0; k < mended.size(); ++k) {
      if (mended[k] != as_read[k]) {
        EXPECT_EQ(c.text[k], 'D') << mended;
      }
    }
  });

  // No O of any face and size is read as a D, though an O's sides are
  // drawn unlike each other where it falls between pixels, and the
  // engine's box of the first O of a word or of one a T touches may hold
  // only part of it (its middle is as tall as a stem).
  const std::vector<std::string> faces = {
      mono,
      kSans,
      kSerif,
      kLibertine,
      kB612,
      kRoboto,
      "DejaVuSerif",
      "/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
      "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf",
      kCarlito,
      "/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf"};
  for (const std::string& face : faces) {
    for (int size = 9; size <= 17; ++size) {
      for (const auto& [ground, ink] : {std::pair{0.98, 0.12}, std::pair{0.16, 0.92}}) {
        SCOPED_TRACE(face + " " + std::to_string(size) + " " + std::to_string(ground));
        DrawnLine drawn;
        DrawAndRead("HISTORY Open COOL Order OBOE", face, 1, size, drawn, 360, ground, ink);
        if (HasFatalFailure()) return;
        EXPECT_EQ(TextOf(drawn.lines).find('D'), std::string::npos) << TextOf(drawn.lines);
      }
    }
  }

  // The engine's own fault, on a menu's row light and dark.
  for (const auto& [ground, ink] : {std::pair{0.98, 0.12}, std::pair{0.16, 0.92}}) {
    SCOPED_TRACE(ground);
    DrawnLine drawn;
    DrawAndRead("Export as PDF\u2026", mono, 1, 12, drawn, 300, ground, ink);
    if (HasFatalFailure()) return;
    EXPECT_EQ(TextOf(drawn.lines), "Export as PDF...");
  }
}

TEST(VisionTextTest, ATimesColonTheEngineLeavesUnreadIsReadFromItsDots) {
  // Times in small type at one pixel per point, light and dark: the engine
  // leaves out the colon ("648"), whose dots stand alone or touch the next
  // digit. Numbers of as many digits gain none, in any of these faces.
  const std::string inter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
  const std::string free_serif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
  const std::vector<std::pair<std::string, double>> small = {{kLibertine, 10}, {kRoboto, 10}, {free_serif, 13}};
  const std::vector<std::string> faces = {kLibertine, inter, free_serif, kSans, kSerif, kRoboto, "DejaVuSans"};
  for (const auto& [ground, ink] : {std::pair{0.98, 0.12}, std::pair{0.16, 0.72}}) {
    for (const auto& [face, size] : small) {
      for (const std::string time : {"6:48", "8:05", "6:09", "12:40"}) {
        SCOPED_TRACE(face + " " + std::to_string(size) + " on " + std::to_string(ground));
        DrawnLine drawn;
        DrawAndRead(time, face, 1, size, drawn, 80, ground, ink);
        if (HasFatalFailure()) return;
        EXPECT_EQ(TextOf(drawn.lines), time);
      }
    }
    for (const std::string& face : faces) {
      for (const double size : {10.0, 11.0, 12.0, 13.0}) {
        for (const std::string number : {"2024", "116", "1024", "240", "2116", "5119", "6137"}) {
          SCOPED_TRACE(face + " " + std::to_string(size) + " on " + std::to_string(ground));
          DrawnLine drawn;
          DrawAndRead(number, face, 1, size, drawn, 80, ground, ink);
          if (HasFatalFailure()) return;
          EXPECT_EQ(TextOf(drawn.lines).find(':'), std::string::npos) << number << " read as " << TextOf(drawn.lines);
        }
      }
    }
  }
  // Old-style figures (EB Garamond 13 at 2x): the 3 stands at the
  // x-height, and the colon's upper dot, as low, no longer pulls the
  // figures' top down to it. In Cantarell 13 at 1x the engine reads the
  // colon as a 7 ("0715"): its own mark of two dots stands under the 7.
  ExpectFixtureReads("time-ebgaramond-13-2x.pgm", "6:38 AM");
  ExpectFixtureReads("time-cantarell-13-1x.pgm", "0:15");
  // A colon whose dots are a mark of their own, read as a 1, its upper dot
  // a row under the figures' top: EB Garamond 14 at 1x on a dark page,
  // among old-style figures as high as the x-height ("2116"), and Roboto
  // 11 at 1x ("741").
  ExpectFixtureReads("time-ebgaramond-14-1x.pgm", "2:16");
  ExpectFixtureReads("time-roboto-11-1x.pgm", "7:41");
  // Nimbus Sans Narrow 11 at 1x on a dark page: its figures touch, and the
  // engine reads a time's first colon but not its second ("2:2629"), whose
  // dots stand between the minutes and the seconds. A scale's figures
  // after its colon gain none.
  ExpectFixtureReads("time-nimbussansnarrow-11-dark-1x.pgm", "2:26:29");
  // Table cells at 1x where the engine leaves out both colons of a time
  // ("05749"), as another renderer drew them: Noto Serif Display 12,
  // FreeSerif 12 on a dark row, Quattrocento 12 on a dark page. Numbers of
  // five and six figures gain none, though a 3's ends stand as a colon's
  // dots do.
  ExpectFixtureReads("time-notoserifdisplay-12-1x.pgm", "0:57:49");
  ExpectFixtureReads("time-freeserif-12-dark-1x.pgm", "0:47:15");
  ExpectFixtureReads("time-quattrocento-12-dark-1x.pgm", "1:17:18");
  for (const std::string& face : {kSerifDisplay, free_serif, kQuattrocento, kSans}) {
    for (const std::string number : {"33333", "57349", "83838", "303030", "100250"}) {
      SCOPED_TRACE(number + " in " + face);
      DrawnLine drawn;
      DrawAndRead(number, face, 1, 12, drawn, 80);
      if (HasFatalFailure()) return;
      EXPECT_EQ(TextOf(drawn.lines), number);
    }
  }
  // Numbers of three figures at 2x that gain no colon: in C059 13 the ball
  // ending a 2's upper stroke stands over its foot as a colon's dots would,
  // the 2 wider than the 1s beside it; in Noto Serif Display 10 on a dark
  // page a 3's two ball ends, its hairlines too faint to join them firmly,
  // are a mark of their own.
  ExpectFixtureReads("number-c059-13-2x.pgm", "121");
  ExpectFixtureReads("items-notoserifdisplay-10-dark-2x.pgm", "238 items");
  for (const std::string& face : {kSans, kRoboto, kLibertine}) {
    for (const std::string scale : {"1:1000", "1:2500", "1:5000"}) {
      SCOPED_TRACE(scale + " in " + face);
      DrawnLine drawn;
      DrawAndRead(scale, face, 1, 12, drawn, 80);
      if (HasFatalFailure()) return;
      EXPECT_EQ(TextOf(drawn.lines), scale);
    }
  }
}

TEST(VisionTextTest, ALabelsColonTheEngineLeavesUnreadAtTheLinesEndIsReadFromItsDots) {
  // True readings of labels in small type (10 points at two pixels per
  // point), each given the engine's fault by hand (it reads "Created" for
  // Created: in Quattrocento 11): the colon comes back from its dots. A
  // label ending in a full stop left unread, or in its last letter, gains
  // none.
  const std::vector<std::string> faces = {kQuattrocento, kLibertine, kSerif, kSans, "DejaVuSerif", kRoboto};
  for (const auto& [ground, ink] : {std::pair{0.98, 0.12}, std::pair{0.16, 0.72}}) {
    for (const std::string& face : faces) {
      for (const std::string label : {"Created:", "Kind:", "Updated:", "Kind.", "Updated"}) {
        SCOPED_TRACE(label + " in " + face + " on " + std::to_string(ground));
        DrawnLine drawn;
        DrawAndRead(label, face, 2, 10, drawn, 140, ground, ink);
        if (HasFatalFailure()) return;
        ASSERT_EQ(TextOf(drawn.lines), label);
        std::vector<engine::Glyph>& glyphs = drawn.lines.back().words.back().glyphs;
        if (label.back() == ':' || label.back() == '.') glyphs.pop_back();
        internal::ReadUnreadEndColon(*drawn.page, 0, drawn.lines);
        EXPECT_EQ(TextOf(drawn.lines), label.back() == '.' ? label.substr(0, label.size() - 1) : label);
      }
    }
  }
}

TEST(VisionTextTest, AColonFainterThanItsLettersTouchingTheLastOnesEdgeIsRead) {
  // Comfortaa 11 at one pixel per point, light on dark, as another
  // renderer drew it: each dot of the colon is a row high, drawn between
  // two columns at less than half the contrast, and touches the faint edge
  // of the e, the c or the l's foot before it. The engine reads each label
  // without its colon (or takes the colon into the c). The faint ends of a
  // monospaced t's bar and foot, and of a c's, fade away past the letter's
  // edge where a dot grows darker again: no colon there (Liberation Mono 13
  // and Noto Sans Mono 11, light on dark).
  ExpectFixtureReads("language-comfortaa-11-dark-1x.pgm", "Language:");
  ExpectFixtureReads("sync-comfortaa-11-dark-1x.pgm", "Sync:");
  ExpectFixtureReads("email-comfortaa-11-dark-1x.pgm", "Email:");
  ExpectFixtureReads("best-liberationmono-13-1x.pgm", "best");
  ExpectFixtureReads("music-notosansmono-11-dark-1x.pgm", "Music");
}

TEST(VisionTextTest, AFullStopDoubtedForAColonAtAWordsEndIsAColonWhereItsLastColumnHoldsTwoDots) {
  // True readings of labels in small type at one and two pixels per point,
  // given the engine's fault by hand: a colon after a letter read as a full
  // stop, a colon its rival (Owner. for Owner: in Arimo 11 at 1x, where the
  // upper dot touches the r's arm). The colon comes back; a full stop given
  // the rival by hand stays, after an r as after other letters.
  const std::string arimo = "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf";
  const std::vector<TextInFace> cases = {
      {"Owner:", arimo},     {"Sort:", arimo},      {"Owner:", kSans},      {"Filter:", kRoboto},
      {"Region:", kSerif},   {"Owner.", arimo},     {"for.", arimo},        {"Tower.", kSans},
      {"Done.", kRoboto},    {"bar.", kSerif},      {"Owner:", "DejaVuSans"}, {"Order.", "DejaVuSans"},
  };
  ForEachDrawnLine(cases, 11, [](const TextInFace& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    engine::Glyph& end = drawn.lines.back().words.back().glyphs.back();
    end.text = ".";
    end.rival = ":";
    end.rival_confidence = 59;
    internal::ReadUnreadEndColon(*drawn.page, 0, drawn.lines);
    EXPECT_EQ(TextOf(drawn.lines), c.text);
  });
}

TEST(VisionTextTest, AColonTheEngineTookIntoTheLastLettersBoxIsReadFromItsDots) {
  // Labels as another renderer drew them at one pixel per point, where the
  // engine's box of the last letter takes in the colon after it and reads
  // none (FreeSerif 11; DejaVu Serif 10, whose colon's upper dot touches
  // the y's arm): the box's last column holds the two dots alone.
  ExpectFixtureReads("owner-freeserif-11-1x.pgm", "Owner:");
  ExpectFixtureReads("category-dejavuserif-10-1x.pgm", "Category:");
  ExpectFixtureReads("priority-dejavuserif-10-1x.pgm", "Priority:");
  // Or the letter's own ink runs on past the engine's box of it and takes
  // in the colon: Nimbus Sans Narrow 13, whose r's stem and arm lie past
  // the box, its arm touching the colon's upper dot.
  ExpectFixtureReads("owner-nimbussansnarrow-13-1x.pgm", "Owner:");
  // True readings, the colon's dots given to the letter's box by hand: the
  // colon comes back. A word whose last letter's last column shows two
  // strokes (an x's, a k's, an e's, a z's, an s's) gains none: the foot
  // runs on left into the column before.
  const std::vector<TextInFace> cases = {
      {"Owner:", kSans},  {"Category:", "DejaVuSerif"}, {"Priority:", kRoboto}, {"Tax", kSans},
      {"Ask", kRoboto},   {"like", "DejaVuSerif"},      {"Size", kCarlito},     {"Quiz", kSerif},
      {"Class", kSans},   {"Box", "DejaVuSans"},
  };
  ForEachDrawnLine(cases, 11, [](const TextInFace& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    std::vector<engine::Glyph>& glyphs = drawn.lines.back().words.back().glyphs;
    if (glyphs.back().text == ":") {
      const int right = glyphs.back().right;
      glyphs.pop_back();
      glyphs.back().right = right;
    }
    internal::ReadUnreadEndColon(*drawn.page, 0, drawn.lines);
    EXPECT_EQ(TextOf(drawn.lines), c.text);
  });
}

TEST(VisionTextTest, AnExclamationMarkEndingAKnownWordIsAnLWhereItsInkIsOneStroke) {
  // True readings in small type at one and two pixels per point, given the
  // engine's fault by hand: a word's last l read as an exclamation mark
  // ("tal!" for tall in running text in Tinos 11 at 1x). The l comes back;
  // a true exclamation mark stays, though the word with an l is one the
  // engine knows (cal! and call), and so does one after a word that is
  // none with an l.
  const std::string tinos = "/usr/share/fonts/truetype/croscore/Tinos-Regular.ttf";
  const std::vector<TextInFace> cases = {
      {"tall", tinos},  {"still", tinos}, {"wall", kSans},   {"hall", kRoboto}, {"tell", kSerif},
      {"cal!", tinos},  {"tel!", tinos},   {"fal!", kSerif},  {"Stop!", tinos},  {"Wow!", kSans},
  };
  for (const double size : {11.0, 13.0}) {
    SCOPED_TRACE(size);
    ForEachDrawnLine(cases, size, [](const TextInFace& c, DrawnLine& drawn) {
      ASSERT_EQ(TextOf(drawn.lines), c.text);
      drawn.lines.back().words.back().glyphs.back().text = "!";
      internal::MendExclamationL(*drawn.page, 0, drawn.base, drawn.lines);
      EXPECT_EQ(TextOf(drawn.lines), c.text);
    });
  }
}

TEST(VisionTextTest, AnAReadForAnOIsAnOAsItsInkIsARing) {
  // True readings of small type, given the engine's fault by hand: an o
  // read as a (Crass for Cross, shart for short), an o its rival. The ink
  // is a ring and the o comes back; an a given the rival o by hand stays
  // an a, though the word with an o is one too (Block, cost, hot).
  struct Case {
    const char* text;
    std::string face;
    std::size_t word, at;  // the glyph read as a, its rival o
  };
  const std::vector<Case> cases = {
      {"Cross", kSans, 0, 2},   {"Cross", kSerif, 0, 2},  {"after short", kRoboto, 1, 2},
      {"Cross", "DejaVuSerif", 0, 2}, {"Crass", kSans, 0, 2},   {"Black", kSerif, 0, 2},
      {"cast", kRoboto, 0, 1},  {"hat", "DejaVuSerif", 0, 1},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    const std::string drawn_as = lines[0].words.at(c.word).glyphs.at(c.at).text;
    engine::Glyph& g = lines[0].words[c.word].glyphs[c.at];
    g.text = "a";
    g.rival = "o";
    g.rival_confidence = 40;
    internal::SettleRings(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(lines[0].words[c.word].glyphs[c.at].text, drawn_as);
  });

  // Small glyphs as a picture at one pixel per point gives them (ink 0,
  // ground 255): an o, its sides two pixels wide, is a ring; a
  // double-storey a (open on the left below its arc) is not, nor is a
  // single-storey one, its stem filling its right corners.
  std::vector<std::vector<std::uint8_t>> ring = {{255, 255, 255, 255, 255, 255, 255},
                                                 {255, 255, 40, 30, 40, 200, 255},
                                                 {255, 150, 40, 255, 255, 40, 255},
                                                 {255, 40, 150, 255, 255, 40, 255},
                                                 {255, 40, 150, 255, 255, 40, 255},
                                                 {255, 150, 40, 255, 255, 40, 255},
                                                 {255, 255, 40, 30, 40, 200, 255},
                                                 {255, 255, 255, 255, 255, 255, 255}};
  EXPECT_TRUE(internal::ARing(GlyphOf(ring)));
  EXPECT_FALSE(internal::ARing(GlyphOf({{255, 255, 255, 255, 255, 255, 255},
                                        {255, 200, 40, 30, 40, 200, 255},
                                        {255, 255, 255, 255, 255, 40, 255},
                                        {255, 200, 40, 30, 40, 40, 255},
                                        {255, 40, 150, 255, 255, 40, 255},
                                        {255, 40, 150, 255, 150, 40, 255},
                                        {255, 200, 40, 30, 200, 40, 255},
                                        {255, 255, 255, 255, 255, 255, 255}})));
  // A single-storey a at one pixel per point, its stem a faint column
  // beside its bowl from the middle down to the foot, is no ring either.
  std::vector<std::vector<std::uint8_t>> faint_stem = ring;
  for (int y = 3; y <= 6; ++y) faint_stem[static_cast<std::size_t>(y)][6] = 160;
  EXPECT_FALSE(internal::ARing(GlyphOf(faint_stem)));
  ring[1][5] = ring[6][5] = 40;  // the stem filling both right corners
  EXPECT_FALSE(internal::ARing(GlyphOf(ring)));
  // Comfortaa 12 at one pixel per point, as another renderer drew it: the
  // engine reads Flag, an o the rival of its a, whose stem is drawn so.
  ExpectFixtureReads("flag-comfortaa-12-1x.pgm", "Flag");
}

TEST(VisionTextTest, ALabelWhoseDescenderNearsItsButtonsFootIsReadOnTheButtonsFill) {
  // P052 11 at two pixels per point, as another renderer drew it: a grey
  // button whose round corners show as small faint marks, the label's y
  // reaching near its foot. Marks join the label's line as far as its
  // words' rows reach, not as far as the marks joined before them do: the
  // pixels of the button's edge stay out of it, so its ground is the
  // button's fill, not the page's white (taking the fill for a counter of
  // its letters), and its c reads as a c (Syne for Sync).
  ExpectFixtureReads("sync-p052-11-2x.pgm", "Sync");
}

TEST(VisionTextTest, AnOReadForASingleStoreyAIsAnAAsItsStemShowsAtTheFoot) {
  // Comfortaa 11 at one pixel per point, as another renderer drew it: its
  // a, a ring with a stem at its right, reads as an o (Shore for Share),
  // the a its rival.
  ExpectFixtureReads("share-comfortaa-11-1x.pgm", "Share");
  // True readings, given the rival by hand: an o whose ink is round at
  // both lower corners stays an o, though the word with an a is one too
  // (Cross, shore, Follow).
  struct Case {
    const char* text;
    std::string face;
    std::size_t word, at;  // the o given the rival a
  };
  const std::vector<Case> cases = {
      {"Cross", kSans, 0, 2},          {"Cross", kSerif, 0, 2}, {"order shore", kRoboto, 1, 2},
      {"Follow", "DejaVuSerif", 0, 1}, {"Follow", kSans, 0, 4},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    engine::Glyph& g = lines[0].words.at(c.word).glyphs.at(c.at);
    ASSERT_EQ(g.text, "o");
    g.rival = "a";
    g.rival_confidence = 40;
    internal::SettleRings(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });

  // Glyphs as small type gives them (ink 0, ground 255): Comfortaa's a,
  // its stem at the right foot; an o, both its lower corners round; and an
  // o whose foot is flat both sides, as a hinted one may be.
  EXPECT_TRUE(internal::AStemAtTheFoot(GlyphOf({{255, 255, 255, 255, 255, 255, 255, 255, 255},
                                                {255, 255, 169, 31, 33, 32, 178, 255, 255},
                                                {255, 201, 31, 235, 255, 230, 23, 213, 255},
                                                {255, 104, 162, 255, 255, 255, 147, 118, 255},
                                                {255, 104, 163, 255, 255, 255, 148, 100, 255},
                                                {255, 199, 31, 236, 255, 231, 18, 100, 255},
                                                {255, 255, 161, 26, 35, 48, 127, 111, 255},
                                                {255, 255, 255, 255, 255, 255, 255, 255, 255}})));
  std::vector<std::vector<std::uint8_t>> o = {{255, 255, 255, 255, 255, 255, 255, 255},
                                              {255, 255, 140, 30, 30, 140, 255, 255},
                                              {255, 150, 40, 235, 235, 40, 150, 255},
                                              {255, 40, 160, 255, 255, 160, 40, 255},
                                              {255, 40, 160, 255, 255, 160, 40, 255},
                                              {255, 150, 40, 235, 235, 40, 150, 255},
                                              {255, 255, 140, 30, 30, 140, 255, 255},
                                              {255, 255, 255, 255, 255, 255, 255, 255}};
  EXPECT_FALSE(internal::AStemAtTheFoot(GlyphOf(o)));
  o[5] = {255, 60, 40, 235, 235, 40, 60, 255};
  o[6] = {255, 100, 60, 30, 30, 60, 100, 255};
  EXPECT_FALSE(internal::AStemAtTheFoot(GlyphOf(o)));
}

TEST(VisionTextTest, ASixAFiveOrADollarReadForAnEightIsAnEightAsItsInkShowsTwoBowls) {
  // Each reads right at 1x; Inter's 6s at 11 pt get an 8 as their rival,
  // and stay 6s. Then the first 6 or 8 is given as a 6 with rival 8 by
  // hand, as the engine read DejaVu Serif's 8 at 1x in tables ("6:05",
  // "17.64"): an 8's two bowls make it an 8 again, and a 6 stays.
  const std::string dejavu_serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  const std::string inter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
  const std::vector<TextInFace> cases = {
      {"8:05", dejavu_serif}, {"17.84 GB", dejavu_serif}, {"6:05", dejavu_serif}, {"26%", dejavu_serif},
      {"8:05", kRoboto},      {"16", inter},              {"26%", inter},         {"6:05", inter},
  };
  for (const TextInFace& c : cases) {
    for (const double size : {11.0, 13.0}) {
      SCOPED_TRACE(std::string(c.text) + " " + c.face + " " + std::to_string(size));
      DrawnLine drawn;
      DrawAndRead(c.text, c.face, 1, size, drawn);
      ASSERT_FALSE(HasFatalFailure());
      ExpectEightsSettle(c, drawn, {"6", "8"}, "6", "8");
    }
  }
  // So for an 8 read as a 5 ("284.6 KB" in Caladea 13 at 1x), while a 5
  // given the rival 8 stays.
  const std::vector<TextInFace> fives = {
      {"8:05", dejavu_serif}, {"17.84 GB", kRoboto}, {"5:05", dejavu_serif}, {"25%", kRoboto}, {"58", inter}};
  ForEachDrawnLine(fives, 13, [](const TextInFace& c, DrawnLine& drawn) {
    ExpectEightsSettle(c, drawn, {"5", "8"}, "5", "8");
  });
  // And for a number's first 8 read as a $ (Noto Serif Bold at 1x:
  // "$1,648" for 81,648), while a $ given the rival 8, its stroke through
  // an S, stays.
  const std::string noto_serif_bold = "/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf";
  const std::vector<TextInFace> dollars = {{"81,648", noto_serif_bold}, {"86%", dejavu_serif}, {"8:05", kRoboto},
                                           {"$81.64", noto_serif_bold}, {"$29.90", dejavu_serif}, {"$8,005", kRoboto}};
  ForEachDrawnLine(dollars, 13, [](const TextInFace& c, DrawnLine& drawn) {
    ExpectEightsSettle(c, drawn, {"$", "8"}, "$", "8");
  });
}

TEST(VisionTextTest, AZeroDoubtedForAPercentIsOneWhereItsInkShowsTwoRingsOneAboveTheOther) {
  // Noto Serif Display 12 at 2x, light on dark, as another renderer drew
  // it: the %'s slash and the rings' tops are hairlines, and the engine
  // reads the two rings as one 0 (550), its rival a %.
  ExpectFixtureReads("percent-notoserifdisplay-12-dark-2x.pgm", "55%");
  // A 0 given a % for its rival by hand stays: one ring in its box, or
  // two zeros side by side on the same rows (10 for 100, the last box over
  // both).
  struct Case {
    const char* text;
    std::string face;
    bool merge;  // the last two glyphs read as one 0
    const char* want;
  };
  const std::vector<Case> cases = {
      {"100", kSans, false, "100"}, {"2:00", kSerif, false, "2:00"}, {"100", kSans, true, "10"},
      {"500", kRoboto, true, "50"}};
  ForEachDrawnLine(cases, 13, [](const Case& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    std::vector<engine::Glyph>& glyphs = drawn.lines[0].words.back().glyphs;
    if (c.merge) {
      glyphs[glyphs.size() - 2].right = glyphs.back().right;
      glyphs.pop_back();
    }
    glyphs.back().rival = "%", glyphs.back().rival_confidence = 90;
    internal::MendPercents(*drawn.page, 0, drawn.lines);
    EXPECT_EQ(TextOf(drawn.lines), c.want);
  });
  // Light on white at 2x the engine reads such a % as a degree sign, its
  // box down to the digits' foot ("16°"); a degree sign drawn as such
  // stays, though its box be drawn down so by hand: one ring, high.
  ExpectFixtureReads("share-notoserifdisplay-12-2x.pgm", "16%");
  const std::vector<TextInFace> degrees = {{"21°", kSans}, {"90°", kSerif}, {"45°", kRoboto}};
  ForEachDrawnLine(degrees, 13, [](const TextInFace& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    std::vector<engine::Glyph>& glyphs = drawn.lines[0].words.back().glyphs;
    glyphs.back().bottom = glyphs[glyphs.size() - 2].bottom;
    internal::MendPercents(*drawn.page, 0, drawn.lines);
    EXPECT_EQ(TextOf(drawn.lines), c.text);
  });
}

TEST(VisionTextTest, AnEightReadForADottedOrSlashedZeroIsAZeroAsItsInkShowsADotInARingOrNoWaist) {
  // True readings in monospaced faces whose zero has a dot or a slash
  // inside, at one and two pixels per point, given the engine's fault by
  // hand: the first 0 read as an 8, a 0 its rival (JetBrains Mono at 1x:
  // $89,089.26). The dot stands alone in the ring, or the ring's sides run
  // straight down its middle, and the 0 comes back; an 8 given the rival 0
  // by hand stays, its waist joining its bowls, though it be seven rows
  // high or less, where a waist is as wide as the bowls.
  const std::string dejavu_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  const std::string liberation_mono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  const std::string noto_mono = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  const std::string liberation_serif_bold = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";
  const std::vector<TextInFace> cases = {
      {"$89,009.26", dejavu_mono},     {"10:05", dejavu_mono},     {"8:05", dejavu_mono},
      {"$89,009.26", liberation_mono}, {"208 KB", liberation_mono}, {"18", liberation_mono},
      {"$89,009.26", noto_mono},       {"120 items", noto_mono},    {"18", noto_mono},
      {"986.3 KB", liberation_serif_bold}, {"28", kRoboto},        {"8:05", kSerif},
  };
  // And at 9 points, where an 8 is seven rows high at 1x.
  const std::vector<TextInFace> small = {
      {"986 KB", liberation_serif_bold}, {"$89,009.26", dejavu_mono}, {"18", noto_mono}, {"28", kRoboto}};
  for (const auto& [size, these] : {std::pair{11.0, &cases}, {13.0, &cases}, {9.0, &small}}) {
    SCOPED_TRACE(size);
    ForEachDrawnLine(*these, size, [](const TextInFace& c, DrawnLine& drawn) {
      ExpectEightsSettle(c, drawn, {"0", "8"}, "8", "0");
    });
  }
  ExpectFixtureReads("amount-jetbrainsmono-13-1x.pgm", "$89,009.26");
  // Light on dark at 1x: Hack 10's zero, its dot joined to the ring's
  // sides, and PT Mono 11's slashed one (read 398 and 201.8).
  ExpectFixtureReads("items-hack-10-1x.pgm", "390 items");
  ExpectFixtureReads("size-ptmono-11-1x.pgm", "201.0 MB");
  // JetBrains Mono 11 at 1x, light on dark, reads its dotted zero as a 6,
  // a 0 its rival ("16,692"): the ring closes in its faint ink. A 6 given
  // the rival 0 by hand stays, its bowl empty.
  ExpectFixtureReads("count-jetbrainsmono-11-dark-1x.pgm", "10,692");
  const std::vector<TextInFace> sixes = {{"$86.26", dejavu_mono}, {"6:45", liberation_mono}, {"160 items", noto_mono},
                                         {"16", kRoboto},         {"6:05", kSerif},          {"$1,648", kSans}};
  ForEachDrawnLine(sixes, 11, [](const TextInFace& c, DrawnLine& drawn) {
    ExpectEightsSettle(c, drawn, {"6", "6"}, "6", "0");
  });
  // Light on dark at 1x, the engine reads JetBrains Mono 11's dotted zero
  // as a 6 or a 9 it doubts against an 8 ("2024-03-68"), and PT Mono
  // 12's slashed one as an 8, a 0 its rival ("2,778"): the ring closes in
  // its faint ink from the top third to the bottom one, its sides straight
  // down its middle.
  ExpectFixtureReads("date-jetbrainsmono-11-dark-1x.pgm", "2024-03-08");
  ExpectFixtureReads("count-ptmono-12-dark-1x.pgm", "2,770");
  // A 6 or a 9 doubted so by hand stays, its bowl in one half.
  const std::vector<TextInFace> round = {{"$86.29", dejavu_mono}, {"6:49", liberation_mono}, {"169 items", noto_mono},
                                         {"69", kRoboto},         {"169", kSerif},           {"$1,649", kSans},
                                         {"96%", kLibertine},     {"9/16/24", kB612Mono},    {"649 KB", kCousine}};
  for (const double size : {10.0, 11.0, 13.0}) {
    SCOPED_TRACE(size);
    ForEachDrawnLine(round, size, [](const TextInFace& c, DrawnLine& drawn) {
      ASSERT_EQ(TextOf(drawn.lines), c.text);
      for (engine::Word& word : drawn.lines[0].words) {
        for (engine::Glyph& g : word.glyphs) {
          if (g.text == "6") g.rival = "0", g.rival_confidence = 70;
          if (g.text == "9") g.rival = "8", g.rival_confidence = 70;
        }
      }
      internal::SettleEights(*drawn.page, 0, drawn.lines);
      EXPECT_EQ(TextOf(drawn.lines), c.text);
    });
  }
}

TEST(VisionTextTest, AFiveReadForAThreeIsAThreeAsItsInkShowsNoStemUnderTheTop) {
  // True readings at one and two pixels per point, given the engine's
  // fault by hand: the first 3 or 5 read as a 5, a 3 its rival (PT Serif
  // 11 at 1x: "95%" for 93%). A 3's upper curve leaves its left side open
  // under its top, and the 3 comes back; a 5, its stem there, slanting or
  // drawn faint, stays. (A 3 whose top is too round to show a bar, as
  // DejaVu Serif's, FreeSerif's and Linux Libertine's are at 1x, is
  // left as read.)
  const std::string free_serif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
  const std::vector<TextInFace> cases = {
      {"93%", kSerif}, {"$13,742.63", kSans}, {"56,300", kRoboto},
      {"95%", kSerif}, {"$15,742.65", kSans}, {"56,500", kRoboto}, {"5:50 AM", free_serif}, {"0:25", kLibertine},
  };
  for (const double size : {11.0, 13.0}) {
    ForEachDrawnLine(cases, size, [](const TextInFace& c, DrawnLine& drawn) {
      ExpectEightsSettle(c, drawn, {"3", "5"}, "5", "3");
    });
  }
  ExpectFixtureReads("amount-ptserif-11-1x.pgm", "$55,774.38");
  // A 5 whose box the engine drew over the slash before it (PT Sans 12 at
  // 1x), the slash's ink widening the rows: its stem reaches the bowl,
  // whose top runs on right from it.
  ExpectFixtureReads("date-ptsans-12-1x.pgm", "11/5/24");
}

TEST(VisionTextTest, AFourReadForAOneIsAOneAsItsInkShowsNoCrossbar) {
  // B612 Mono 13 at two pixels per point, as another renderer drew it: its
  // 1, flagged and footed, reads as a 4, a 1 its rival.
  ExpectFixtureReads("time-b612mono-13-2x.pgm", "1:12:53");
  // True readings at one and two pixels per point, given the engine's
  // fault by hand: the first 1 or 4 read as a 4, a 1 its rival. A 1 shows
  // only its stem between its flag and its foot, and comes back; a 4's
  // crossbar runs across it, and it stays, open or closed at its top.
  const std::vector<TextInFace> cases = {
      {"1:12:53", kB612Mono}, {"17:21", kSans},      {"1:41 PM", kCarlito}, {"11:05", kCousine},
      {"4:12:53", kB612Mono}, {"47:21", kSans},      {"4:41 PM", kCarlito}, {"44:05", kSerif},
      {"41%", kLibertine},    {"$24.15", kRoboto},
  };
  for (const double size : {13.0, 15.0}) {
    ForEachDrawnLine(cases, size, [](const TextInFace& c, DrawnLine& drawn) {
      ExpectEightsSettle(c, drawn, {"1", "4"}, "4", "1");
    });
  }
  // Glyphs as a picture at one pixel per point gives them (ink 0, ground
  // 255): a 1 with a flag and a foot; a 4, its crossbar two thirds down.
  const std::vector<std::vector<std::uint8_t>> one = {
      {255, 255, 255, 0, 255, 255}, {255, 255, 0, 0, 255, 255}, {255, 0, 255, 0, 255, 255},
      {255, 255, 255, 0, 255, 255}, {255, 255, 255, 0, 255, 255}, {255, 255, 255, 0, 255, 255},
      {255, 255, 255, 0, 255, 255}, {255, 255, 255, 0, 255, 255}, {255, 0, 0, 0, 0, 0}};
  EXPECT_TRUE(internal::NoCrossbar(GlyphOf(one)));
  const std::vector<std::vector<std::uint8_t>> four = {
      {255, 255, 255, 0, 255, 255}, {255, 255, 0, 0, 255, 255}, {255, 0, 255, 0, 255, 255},
      {0, 255, 255, 0, 255, 255},   {0, 255, 255, 0, 255, 255}, {0, 0, 0, 0, 0, 0},
      {255, 255, 255, 0, 255, 255}, {255, 255, 255, 0, 255, 255}, {255, 255, 255, 0, 255, 255}};
  EXPECT_FALSE(internal::NoCrossbar(GlyphOf(four)));
}

TEST(VisionTextTest, ASevenWhoseInkClosesABowlIsANine) {
  // Comfortaa 15 at one pixel per point, light and dark: its 9, a ring on
  // a straight tail, reads as a 7 ("Tue 7:05").
  ExpectFixtureReads("time-comfortaa-15-1x.pgm", "Tue 9:05");
  ExpectFixtureReads("time-comfortaa-15-dark-1x.pgm", "Tue 9:05");
  // True readings at one and two pixels per point, given the engine's
  // fault by hand: the first 9 or 7 read as a 7. A 9's bowl comes back,
  // where the figures stand apart; a 7 stays, though the engine's box of it
  // may take in the 8 before it or the ring of the per cent sign after it.
  const std::string comfortaa = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Regular.ttf";
  const std::string roboto_bold = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf";
  const std::vector<TextInFace> cases = {
      {"949", comfortaa},  {"$29.90", comfortaa}, {"9:41 AM", "DejaVuSans"}, {"970.7 GB", kCarlito},
      {"7:05", comfortaa}, {"79%", kSans},        {"6287", roboto_bold},     {"77%", kSerif},
      {"2024-07-08", kSerif},
  };
  for (const double size : {13.0, 15.0}) {
    SCOPED_TRACE(size);
    ForEachDrawnLine(cases, size, [](const TextInFace& c, DrawnLine& drawn) {
      ExpectEightsSettle(c, drawn, {"9", "7"}, "7", "");
    });
  }
}

TEST(VisionTextTest, AOneReadOverTwoTouchingFiguresIsReadAgainParted) {
  // Caladea 13 draws the 7's bar into the 1's flag, and the engine reads
  // the two as one 1 wider than high: "1%" for 71%, at both scales.
  ExpectFixtureReads("share-caladea-13-1x.pgm", "71%");
  ExpectFixtureReads("share-caladea-13-2x.pgm", "71%");
  // A true 1 whose box the engine drew over the figure after it, where the
  // reading was right ("1:15 AM" in Tinos Bold at 1x), stays as read: the
  // new reading, "1:15.", changes more than the 1, and is no parting of it.
  ExpectFixtureReads("time-tinos-bold-1x.pgm", "1:15 AM");
  // True readings given the fault by hand: the first two figures made one
  // 1 over both. Read again with the column where they meet drawn blank,
  // they come back.
  const std::vector<TextInFace> cases = {{"71%", kSans}, {"71%", kSerif}, {"11:05", kRoboto}, {"71,149", kSans}};
  ForEachDrawnLine(cases, 13, [](const TextInFace& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    std::vector<engine::Glyph>& glyphs = drawn.lines[0].words[0].glyphs;
    glyphs[1].text = "1", glyphs[1].left = glyphs[0].left;
    glyphs.erase(glyphs.begin());
    std::string why;
    ASSERT_TRUE(internal::PartWideOnes(*drawn.page, 0, drawn.base, drawn.lines, why)) << why;
    EXPECT_EQ(TextOf(drawn.lines), c.text);
  });
}

TEST(VisionTextTest, AnRAndAnNReadAsAnMAreReadApartWhereTheirInkIs) {
  // True readings of small type, given the engine's fault by hand: the r
  // and n of a word read as one m (Moming, Joumey), the word one the
  // engine does not know. The ink shows an r, a stem with an arm, apart
  // from the n after it, and the two come back where the word so read is
  // known. A word with an m the engine knows stays (Came, whose m's arch
  // may show a blank column at 1x, though Carne is a word too).
  struct Case {
    const char* text;
    std::string face;
    const char* read;  // what the engine is made to read; "" for as drawn
  };
  const std::vector<Case> cases = {
      {"Morning", kSans, "Moming"},  {"Journey", kSans, "Joumey"}, {"Morning Order", kRoboto, "Moming Order"},
      {"Came", kSans, ""},           {"Came", kRoboto, ""},        {"summer", kRoboto, ""},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (*c.read != '\0') {
      std::vector<engine::Glyph>& glyphs = lines[0].words[0].glyphs;
      const auto r = std::find_if(glyphs.begin(), glyphs.end(), [](const engine::Glyph& g) { return g.text == "r"; });
      ASSERT_TRUE(r != glyphs.end() && r + 1 != glyphs.end() && r[1].text == "n");
      r->text = "m", r->right = r[1].right;
      glyphs.erase(r + 1);
      ASSERT_EQ(TextOf(lines), c.read);
    }
    internal::MendRn(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
  // TeX Gyre Heros 17 at one pixel per point, as another renderer drew it
  // at a window's edge: the engine reads Moming.
  ExpectFixtureReads("morning-texgyreheros-17-1x.pgm", "Morning Order");
  // Liberation Serif 17 at one pixel per point, type large enough to be
  // read as it is, where the r's arm touches the n: the engine reads
  // joumey, and the one word the look-alike gives is known.
  ExpectFixtureReads("journey-liberationserif-17-1x.pgm", "Never journey light hand low");
}

TEST(VisionTextTest, AnOReadForAPOrAQIsMendedWhereItsInkRunsBelowTheLine) {
  // Comfortaa 17 at one pixel per point, as another renderer drew it: the
  // engine reads Help as Helo, though the p's stem runs below the line.
  ExpectFixtureReads("help-comfortaa-17-1x.pgm", "Help");
  // True readings, given the fault by hand: a p or q read as o becomes the
  // letter its stem shows, where the word so read is known; an o whose ink
  // stays above the line stays, though the word with a p is one (coo, cop).
  ExpectLetterMended({{"Help", kSans, 3},
                      {"Help", kSerif, 3},
                      {"Equal", kSans, 1},
                      {"coo", kSans, std::string::npos},
                      {"Solo", kSerif, std::string::npos}},
                     "o", internal::MendDescenders);
}

TEST(VisionTextTest, AnAOrAnODoubtedForADOrABIsThatWhereItsInkRisesAboveTheLetters) {
  // URW Gothic 14 at two pixels per point, light on dark, as another
  // renderer drew it: the engine reads Kind: as Kina:, its rival for the a
  // a d, though the d's stem rises above the small letters (and the
  // colon's dots run into it).
  ExpectFixtureReads("kind-urwgothic-14-dark-2x.pgm", std::vector<std::string>{"Kind:", "call"});
  // True readings, given the fault by hand: a d or b read as an a or an o,
  // the engine's rival the letter, becomes it where its stem shows; an a
  // given the rival d stays where its ink keeps to the small letters,
  // though the word with a d is one (Kina, Kind).
  struct Case {
    const char* text;
    std::string face;
    std::size_t at;  // the glyph read as an a or an o, its rival the letter
    const char* read;
  };
  const std::vector<Case> cases = {
      {"Kind", kSans, 3, "a"}, {"Kind", kSerif, 3, "a"}, {"bat", kSans, 0, "o"}, {"Kina", kSans, 3, "a"}};
  ForEachDrawnLine(cases, 13, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    engine::Glyph& g = lines[0].words[0].glyphs.at(c.at);
    g.rival = g.text == "a" ? "d" : g.text;
    g.text = c.read;
    internal::MendDescenders(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, AVWhoseFaintTailThePictureShowsIsAY) {
  // Noto Serif Display 12 light on dark, as another renderer drew it: the
  // y's tail is a hairline a tenth to a third of the way to the ink, and
  // the engine reads Laver (a word it knows) at one and at two pixels per
  // point.
  ExpectFixtureReads("layer-notoserifdisplay-12-dark-1x.pgm", "Layer");
  ExpectFixtureReads("layer-notoserifdisplay-12-dark-2x.pgm", "Layer");
  // True readings, a y given as a v by hand, come back; a v stays, though
  // the word with a y is one the engine knows (Laver, Layer; Leve, Leye).
  ExpectLetterMended({{"Layer", kSans, 2},
                      {"Every", kSerif, 4},
                      {"Laver", kSans, std::string::npos},
                      {"Leave", kSerif, std::string::npos}},
                     "v", internal::MendFaintTails);
  // Under a v of columns [2, 9) of tones 11 wide: a stroke down to the left
  // is a tail; a rule across the columns either side, or a stroke down to
  // the right, is not.
  const auto tones = [](std::initializer_list<std::pair<int, int>> ink) {
    page::LineImage image{0, 0, 11, 7, 1, std::vector<std::uint8_t>(77, 255)};
    for (const auto& [x, y] : ink) image.grey[static_cast<std::size_t>(y * 11 + x)] = 200;
    return image;
  };
  EXPECT_TRUE(internal::TailUnderAV(tones({{6, 0}, {5, 1}, {4, 2}, {3, 2}}), 2, 9, 7));
  EXPECT_FALSE(internal::TailUnderAV(tones({{6, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1},
                                            {7, 1}, {8, 1}, {9, 1}, {10, 1}, {4, 2}}),
                                     2, 9, 7));
  EXPECT_FALSE(internal::TailUnderAV(tones({{5, 0}, {6, 1}, {7, 2}}), 2, 9, 7));
  EXPECT_FALSE(internal::TailUnderAV(tones({{6, 0}}), 2, 9, 7));  // a pixel of ink under it
}

TEST(VisionTextTest, AnLReadFromTheStemOfASingleStoreyAGoesWhereTheInkShowsOneStemFewer) {
  // URW Gothic 11, as another renderer drew it: its a is a bowl and a
  // stem, and the engine reads "Show all results" as "Show alll results"
  // at one and at two pixels per point (it knows alll as a word).
  ExpectFixtureReads("showall-urwgothic-11-1x.pgm", "Show all results");
  ExpectFixtureReads("showall-urwgothic-11-2x.pgm", "Show all results");
  // True readings, given the fault by hand: an l more after the a, over
  // the a's right half, goes. Three l's drawn stay: the ink shows as many
  // stems.
  struct Case {
    const char* text;
    std::string face;
    bool added;  // an l added after the a by hand
  };
  const std::vector<Case> cases = {
      {"Show all results", kSans, true}, {"small", kSerif, true}, {"Call", kRoboto, true}, {"alll", kSans, false}};
  ForEachDrawnLine(cases, 13, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (c.added) {
      for (engine::Word& word : lines[0].words) {
        std::vector<engine::Glyph>& glyphs = word.glyphs;
        const auto a = std::find_if(glyphs.begin(), glyphs.end(), [](const engine::Glyph& g) { return g.text == "a"; });
        if (a == glyphs.end()) continue;
        engine::Glyph l = *a;
        l.text = "l", l.left = (a->left + a->right) / 2;
        glyphs.insert(a + 1, l);
      }
    }
    internal::DropStemReadAsL(*drawn.page, 0, drawn.base, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, AnEReadWithNoCForARivalIsACWhereItsInkIsPlainlyOpen) {
  // Small type as another renderer drew it, where the engine reads Syne
  // and gives an o, an e or nothing for the last glyph's rival (Carlito
  // 10, DejaVu Serif 12, Inter 14, and Liberation Sans 13 light on dark,
  // at one pixel per point): the c's middle holds no ink at all, to half
  // the contrast and to a third.
  ExpectFixtureReads("sync-carlito-10-1x.pgm", "Sync");
  ExpectFixtureReads("sync-dejavuserif-12-1x.pgm", "Sync");
  ExpectFixtureReads("sync-inter-14-1x.pgm", "Sync");
  ExpectFixtureReads("sync-liberationsans-13-dark-1x.pgm", "Sync");
  // URW Bookman 15 at 1x, light on dark: its e's bar stands high, out of
  // the rows that tell a c, and its eye is no hole; the bar runs unbroken
  // across the glyph, as nothing of a c does there ("Duc date" without).
  ExpectFixtureReads("due-urwbookman-15-dark-1x.pgm", "Due date");
  // True readings given those rivals by hand: the c comes back, and an e
  // stays, though the word with a c is one the engine knows (are, arc;
  // more, morc; See, Sec; Due, Duc).
  struct Case {
    const char* text;
    std::string face;
    std::size_t word, at;  // the glyph given the rival
  };
  const std::vector<Case> cases = {
      {"Sync", kSans, 0, 3},        {"Sync now", "DejaVuSans", 0, 3}, {"Mac Pro", kRoboto, 0, 2},
      {"inside are", kSerif, 1, 2}, {"Learn more", kSans, 1, 3},       {"See pricing", kRoboto, 0, 2},
      {"Due date", kLibertine, 0, 2}, {"Due date", "DejaVuSerif", 0, 2},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    const std::string drawn_as = drawn.lines[0].words.at(c.word).glyphs.at(c.at).text;
    for (const char* rival : {"o", ""}) {
      std::vector<engine::Line> read = drawn.lines;
      engine::Glyph& g = read[0].words[c.word].glyphs[c.at];
      g.text = "e";
      g.rival = rival;
      g.rival_confidence = *rival != '\0' ? 60 : 0;
      internal::SettleCrossbars(*drawn.page, 0, drawn.base, read);
      EXPECT_EQ(read[0].words[c.word].glyphs[c.at].text, drawn_as) << rival;
    }
  });
}

TEST(VisionTextTest, AnEReadForACWhoseSideAndBallStandApartInItsFirmInkIsAC) {
  // URW Bookman at one pixel per point, light on dark, drawn by another
  // renderer: the c's top is faint, so its side and its upper end's ball
  // stand apart in its firm ink, and the ball alone is no open glyph; the
  // engine reads "Syne". The faint ink joins them, and the two are a c.
  ExpectFixtureReads("sync-urwbookman-17-dark-1x.pgm", "Sync");
  // Nimbus Sans and Noto Serif Display 17, light on dark: the c's arcs are
  // lighter than faint, its side and its ends two marks two columns
  // apart, and the engine's box of it takes in the n's stem.
  ExpectFixtureReads("sync-nimbussans-17-dark-1x.pgm", "Sync");
  ExpectFixtureReads("sync-notoserifdisplay-17-dark-1x.pgm", "Sync");
  // PT Sans 12, light on dark: the c's firm ink is its side alone, two
  // columns, its ends faint.
  ExpectFixtureReads("sync-ptsans-12-dark-1x.pgm", "Sync");
}

TEST(VisionTextTest, AnEReadForACIsAcAsItsInkIsOpenInTheMiddle) {
  // True readings of small type, given the engine's fault by hand: a c read
  // as e at a word's end (Syne for Sync), a c (or a cent sign) its rival.
  // The ink shows no crossbar and the c comes back; an e given the rival c
  // by hand stays an e, though the word with a c is one too (are, arc).
  struct Case {
    const char* text;
    std::string face;
    std::size_t word, at;  // the glyph read as e, its rival c
  };
  const std::vector<Case> cases = {
      {"Sync", kSans, 0, 3},     {"Sync", kSerif, 0, 3}, {"Sync now", "DejaVuSerif", 0, 3},
      {"Mac Pro", kSans, 0, 2},  {"Sync:", kSans, 0, 3}, {"inside are", kSerif, 1, 2},
      {"Size", kSans, 0, 3},     {"Delete", "DejaVuSerif", 0, 5},
  };
  const auto settles = [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    const std::string drawn_as = lines[0].words.at(c.word).glyphs.at(c.at).text;
    for (const char* rival : {"c", "\u00a2"}) {
      std::vector<engine::Line> read = lines;
      engine::Glyph& g = read[0].words[c.word].glyphs[c.at];
      g.text = "e";
      g.rival = rival;
      g.rival_confidence = 40;
      internal::SettleCrossbars(*drawn.page, 0, drawn.base, read);
      EXPECT_EQ(read[0].words[c.word].glyphs[c.at].text, drawn_as) << rival;
    }
  };
  ForEachDrawnLine(cases, 11, settles);

  // EB Garamond's e stands its bar high, over a middle as open as a c's,
  // but closes its eye above it: "Due date:" light on dark at 11 pt at 2x
  // reads "Duc" without that. A c closes no eye.
  ExpectFixtureReads("due-ebgaramond-11-2x.pgm", "Due date:");
  std::vector<std::vector<std::uint8_t>> eye = {
      {255, 255, 255, 255, 255, 255, 255}, {255, 200, 60, 60, 60, 200, 255}, {255, 60, 255, 255, 255, 60, 255},
      {255, 40, 40, 40, 40, 40, 255},      {255, 40, 255, 255, 255, 255, 255}, {255, 40, 255, 255, 255, 255, 255},
      {255, 60, 255, 255, 255, 255, 255},  {255, 200, 60, 60, 60, 120, 255},   {255, 255, 255, 255, 255, 255, 255}};
  EXPECT_TRUE(internal::ClosesAnEye(GlyphOf(eye)));
  eye[2] = {255, 60, 255, 255, 255, 120, 255};
  eye[3] = {255, 40, 255, 255, 255, 255, 255};
  EXPECT_FALSE(internal::ClosesAnEye(GlyphOf(eye)));
  // At one pixel per point its eye is no hole: the bar runs from its left
  // side to its right just under its top, and the engine's rival c is in
  // little doubt ("Duc date:" on a dim page). A c's right side is open
  // under its top; a c whose upper end curls down shows the same as such
  // an e, and the engine then doubts it as a c more (Sync reads Sync).
  ExpectFixtureReads("due-ebgaramond-11-1x.pgm", "Due date:");
  EXPECT_TRUE(internal::BarredHigh(
      GlyphOf({{181, 148, 114}, {61, 179, 53}, {146, 227, 228}, {106, 255, 255}, {11, 102, 111}})));
  EXPECT_FALSE(internal::BarredHigh(
      GlyphOf({{255, 120, 60, 200}, {60, 255, 255, 255}, {40, 255, 255, 255}, {60, 255, 255, 255}, {255, 100, 60, 150}})));

  // Small glyphs as a picture at one pixel per point gives them (ink 0,
  // ground 255): a c five pixels wide whose bowl's faint edge reaches its
  // middle column is open; an e's crossbar runs to its right side.
  EXPECT_TRUE(internal::OpenInTheMiddle(GlyphOf({{171, 245, 115, 160, 32},
                                                 {81, 114, 180, 255, 178},
                                                 {76, 52, 203, 255, 255},
                                                 {76, 84, 101, 255, 247},
                                                 {36, 198, 0, 24, 89}})));
  EXPECT_FALSE(internal::OpenInTheMiddle(GlyphOf({{171, 245, 115, 160, 32},
                                                  {81, 114, 180, 255, 178},
                                                  {76, 52, 40, 60, 30},
                                                  {76, 84, 101, 255, 247},
                                                  {36, 198, 0, 24, 89}})));

  // A c in Liberation Serif 10 at one pixel per point, light on dark, as
  // another renderer drew it: its firm ink is one column, its ends faint
  // (testdata/sync-liberationserif-10-1x.pgm; the engine reads Syne). Seen
  // to a third of the contrast, it is open; an e drawn so keeps its bar.
  const std::vector<std::vector<std::uint8_t>> c = {
      {211, 139, 134}, {43, 247, 217}, {102, 255, 255}, {88, 255, 255}, {35, 148, 174}, {248, 193, 202}};
  std::vector<std::vector<std::uint8_t>> e = c;
  e[2] = {102, 150, 160};
  EXPECT_FALSE(internal::OpenInTheMiddle(GlyphOf(c)));
  EXPECT_TRUE(internal::OpenInTheMiddle(GlyphOf(c), 170));
  EXPECT_FALSE(internal::OpenInTheMiddle(GlyphOf(e), 170));
  ExpectFixtureReads("sync-liberationserif-10-1x.pgm", "Sync");

  // A c five pixels wide whose upper end curls down, faint, into the last
  // column of its middle rows is open (Nimbus Sans 10 and Caladea 13 at one
  // pixel per point, as another renderer drew them: the engine reads Syne);
  // an e whose bar is faint ends in that column too, its bar inked before.
  std::vector<std::vector<std::uint8_t>> curled = {{120, 40, 40, 60, 200},  {40, 200, 255, 255, 90},
                                                   {40, 255, 255, 255, 190}, {40, 255, 255, 255, 255},
                                                   {60, 200, 255, 200, 60},  {200, 40, 40, 40, 200}};
  EXPECT_TRUE(internal::OpenInTheMiddle(GlyphOf(curled)));
  curled[2] = {40, 150, 160, 170, 190};
  EXPECT_FALSE(internal::OpenInTheMiddle(GlyphOf(curled)));
  ExpectFixtureReads("sync-nimbussans-10-1x.pgm", "Sync");
  ExpectFixtureReads("sync-caladea-13-1x.pgm", "Sync");

  // A c whose upper end ends in a ball hanging into its middle rows, a
  // blank pixel between the ball and its left side (C059 13 at one pixel
  // per point, as another renderer drew it: the engine reads Syne), is
  // open; an e whose bar runs unbroken to the same ink is not.
  std::vector<std::vector<std::uint8_t>> ball = {{218, 72, 104, 77, 213}, {41, 150, 255, 35, 109},
                                                 {0, 221, 255, 175, 218}, {0, 231, 255, 255, 255},
                                                 {1, 185, 255, 255, 172}, {98, 36, 165, 106, 180}};
  EXPECT_TRUE(internal::OpenInTheMiddle(GlyphOf(ball)));
  ball[2] = {0, 120, 130, 175, 218};
  EXPECT_FALSE(internal::OpenInTheMiddle(GlyphOf(ball)));
  ExpectFixtureReads("sync-c059-13-1x.pgm", "Sync");
}

TEST(VisionTextTest, ACapitalReadAsItsSmallLetterIsMendedInsideALineToo) {
  // True readings, each word's first letter made small by hand where its
  // capital is the small letter made larger (the engine reads Golden west
  // for Golden West): the ink above the x-height gives the capitals back,
  // in the line's first word and the words after it. Small letters stay,
  // beside ascenders and digits as tall as a capital.
  const std::vector<TextInFace> cases = {
      {"Golden West", kSans},        {"Rather Write", kSerif},     {"Close Window", "DejaVuSerif"},
      {"Body Order", "DejaVuSerif"}, {"Sand Wood", "DejaVuSerif"}, {"Open in new window", kSerif},
      {"enough wood", "DejaVuSerif"}, {"Page 7 of 11", kSans},     {"Window size", kSans},
  };
  ForEachDrawnLine(cases, 13, [](const TextInFace& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    for (engine::Word& word : lines[0].words) {
      char& first = word.glyphs.front().text[0];
      if (std::string_view("COSUVWXZ").find(first) != std::string_view::npos) first = static_cast<char>(first - 'A' + 'a');
    }
    internal::MendCase(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
  // URW Gothic 13 at one pixel per point, light on dark, drawn by another
  // renderer: its capitals stand two pixels over its tall small letters,
  // and the engine's box of the e of Valley takes in the l before it, as
  // high. The l's column, standing far over the x-height, is no round
  // letter's overshoot.
  ExpectFixtureReads("summervalley-urwgothic-13-dark-1x.pgm", "Summer Valley");
}

TEST(VisionTextTest, AnItemOfCaseAmbiguousLettersAloneTakesItsCaseFromThePagesLetters) {
  // A menu bar and, apart from it, a status item of letters whose capital
  // is their small letter made larger: alone, the item shows no x-height of
  // its own (the engine reads US as us), so its letters are measured
  // against the page's (Nimbus Sans at one pixel per point reads US as
  // us). Small letters alone stay small (where the engine reads them so).
  const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  struct Case {
    const char* text;
    std::string face;
    bool small;  // read on a light page at one pixel per point only
  };
  const std::vector<Case> cases = {
      {"US", nimbus, false}, {"US", kSans, false},   {"US", kRoboto, false},      {"US", "DejaVuSans", false},
      {"US", kSerif, false}, {"SOS", nimbus, false}, {"sow", kSans, true}, {"vow", "DejaVuSerif", true},
  };
  for (const Case& c : cases) {
    for (const bool dark : {false, true}) {
      for (const int px : {1, 2}) {
        if (c.small && (dark || px > 1)) continue;
        SCOPED_TRACE(std::string(c.text) + " " + c.face + " " + std::to_string(px) + "x" + (dark ? " dark" : ""));
        testing::Screen s(420 * px, 24 * px, dark ? 0.16 : 0.93);
        s.Text("Finder File Edit View Window", 10 * px, 16 * px, 13 * px, dark ? 0.9 : 0.08, c.face);
        s.Text(c.text, 360 * px, 16 * px, 13 * px, dark ? 0.9 : 0.08, c.face);
        const page::Grey grey = s.Pixels();
        const std::optional<page::Page> page = page::Page::Analyse(grey, 1);
        ASSERT_TRUE(page);
        const auto item = std::find_if(page->Lines().begin(), page->Lines().end(),
                                       [&](const page::TextLine& l) { return l.box.left >= 300 * px; });
        ASSERT_NE(item, page->Lines().end());
        std::vector<engine::Line> lines;
        std::string why;
        ASSERT_TRUE(internal::ReadPageLine(*page, static_cast<std::size_t>(item - page->Lines().begin()), English(),
                                           lines, why))
            << why;
        EXPECT_EQ(TextOf(lines), c.text);
      }
    }
  }
}

TEST(VisionTextTest, ASmallLetterReadAsItsCapitalInsideAWordIsMendedFromItsInk) {
  // True readings, a letter after the first made its capital by hand where
  // that capital is the small letter made larger (small type reads As… as
  // AS...): its ink stands at the x-height, below the word's capital, and
  // the small letter comes back. Capitals as tall as the letters beside
  // them stay, in a word of capitals and after a small letter.
  struct Case {
    const char* text;
    std::string face;
    std::size_t word, at;  // the glyph made a capital; none past the word
  };
  const std::vector<Case> cases = {
      {"Save As", kRoboto, 1, 1},    {"Save As", kSans, 1, 1},       {"Sync Now", "DejaVuSerif", 1, 2},
      {"Log Out", kSans, 1, 1},     {"SAVE AS", kRoboto, 9, 0},     {"Mac OS", kSans, 9, 0},
      {"macOS Sync", kSans, 9, 0},   {"USB Sync", kRoboto, 9, 0},
  };
  ForEachDrawnLine(cases, 11, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (c.word < lines[0].words.size()) {
      char& letter = lines[0].words[c.word].glyphs.at(c.at).text[0];
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
      ASSERT_NE(TextOf(lines), c.text);
    }
    internal::MendCase(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  });
}

TEST(VisionTextTest, AnLThatBeginsAWordIsACapitalWhereItsFootShowsOne) {
  // True readings, the L that begins a word made small by hand, as small
  // type at one pixel per point reads it (lena for Lena): the foot along
  // the baseline gives the capital back. Small l's stay: a bare stem, a
  // serif's foot, and a monospaced l's bar to either side.
  const std::vector<TextInFace> cases = {
      {"Lena Holm", kQuattrocento}, {"Edge Little Letter", kQuattrocento}, {"Learn More", kSans},
      {"Leo Marsh", kSerif},        {"learn more", kSans},                 {"little lake", kSerif},
      {"journey lake", kCousine},   {"Large", kSerif},                     {"Leave carry", kLibertine},
      {"lake Long", kLibertine},
  };
  // At one pixel per point, where the engine loses the foot.
  for (const TextInFace& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.face);
    DrawnLine drawn;
    DrawAndRead(c.text, c.face, 1, 12, drawn);
    if (HasFatalFailure()) return;
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    for (engine::Word& word : lines[0].words) {
      if (word.glyphs.front().text == "L") word.glyphs.front().text = "l";
    }
    internal::MendFeet(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.text);
  }
  // A serif face's L whose top serif reaches right of its stem, light on
  // dark in Gentium Plus 13 and dark on light in Linux Libertine 13 as
  // another renderer drew them: the columns beside the stem run from that
  // serif to the foot's, and the stem is the columns inked across its
  // middle ("large", "leave carry").
  ExpectFixtureReads("large-gentiumplus-13-dark-1x.pgm", "Large");
  ExpectFixtureReads("leave-linuxlibertine-13-1x.pgm", "Leave carry");
}

TEST(VisionTextTest, ASeparatorReadAsTheOtherIsSettledByGrammarAndInk) {
  // True readings of amounts and sizes, a separator given the other sign by
  // hand, as small type reads them ($96.778.60, 12,14 GB): a number's
  // grammar and the ink (a comma reaches below the digits) give it back.
  // What the grammar leaves open stays as read: thousands alone (1.234.567
  // as a German page writes them) and a comma that reaches below its
  // digits before decimals (12,5 as such a page writes a fraction).
  struct Case {
    const char* text;
    std::string face;
    std::size_t word, at;  // the separator given the other sign, if any
    const char* want;
  };
  constexpr std::size_t kNone = std::string::npos;
  const std::vector<Case> cases = {
      {"$96,778.60", kSans, 0, 3, "$96,778.60"},     {"$29,548.28", kSerif, 0, 7, "$29,548.28"},
      {"12.14 GB", "DejaVuSans", 0, 2, "12.14 GB"}, {"Total 57,734", kSerif, 1, 2, "Total 57,734"},
      {"1.234.567", kSans, 0, kNone, "1.234.567"},   {"12,5", kSans, 0, kNone, "12,5"},
      {"192.168.1.24", kSans, 0, kNone, "192.168.1.24"},
  };
  ForEachDrawnLine(cases, 13, [](const Case& c, DrawnLine& drawn) {
    std::vector<engine::Line>& lines = drawn.lines;
    ASSERT_EQ(TextOf(lines), c.text);
    if (c.at != kNone) {
      std::string& sign = lines[0].words.at(c.word).glyphs.at(c.at).text;
      sign = sign == "," ? "." : ",";
    }
    internal::SettleSeparators(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.want);
  });
}

TEST(VisionTextTest, ASeparatorReadFromADigitsOwnInkGoes) {
  // Sizes in FreeSerif, light on a dark ground: at 1x the 3's terminal is
  // drawn a pixel apart from the rest of it, and the engine read it for a
  // comma (1,48,3 KB). Each reads as written at both scales, its real
  // separators kept. Then a full stop is given by hand over the left of a
  // digit's ink, where it has no room: it goes, and the real ones stay.
  const auto is_digit = [](const std::string& t) { return t.size() == 1 && t[0] >= '0' && t[0] <= '9'; };
  const std::string free_serif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
  for (const char* text : {"1,483 KB", "543 KB", "335 KB", "12.34 GB", "54.3 KB", "3,35 KB", "2.1 GB"}) {
    for (const int px : {1, 2}) {
      SCOPED_TRACE(std::string(text) + " " + std::to_string(px) + "x");
      DrawnLine drawn;
      DrawAndRead(text, free_serif, px, 11, drawn, 160, 0.13, 0.85);
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(TextOf(drawn.lines), text);
      // Before the last digit that follows another, where two others stay
      // side by side to measure the room by.
      std::vector<engine::Glyph>& glyphs = drawn.lines[0].words[0].glyphs;
      std::vector<std::size_t> after_digit;
      for (std::size_t g = 1; g < glyphs.size(); ++g) {
        if (is_digit(glyphs[g].text) && is_digit(glyphs[g - 1].text)) after_digit.push_back(g);
      }
      if (after_digit.size() < 2) continue;
      const std::size_t g = after_digit.back();
      const std::string read = TextOf(drawn.lines);
      const engine::Glyph digit = glyphs[g];
      glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(g),
                    {".", digit.left, digit.bottom - px, digit.left + px, digit.bottom});
      internal::SettleSeparators(*drawn.page, 0, drawn.lines);
      EXPECT_EQ(TextOf(drawn.lines), read);
    }
  }
}

TEST(VisionTextTest, AnAmountsSeparatorsTheInkDoesNotShowAreSettledByGrammar) {
  // An amount joined from two lines (its cents set apart by the layout)
  // has ink the line's own does not show: its separators read alike
  // before its cents are a dollar amount's thousands and its decimal.
  // Numbers the grammar leaves open stay as read.
  DrawnLine drawn;
  DrawAndRead("Total", kSans, 1, 13, drawn);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$8,875,64", "$8,875.64"}, {"$8.875.64", "$8,875.64"}, {"$1,234,567", "$1,234,567"},
      {"1,234,56", "1,234,56"},   {"$12,5", "$12,5"},
  };
  for (const auto& [read, want] : cases) {
    engine::Line line;
    line.words.emplace_back();
    int x = 100;  // past the ink of the line drawn
    for (const char c : read) line.words.back().glyphs.push_back({std::string(1, c), x, 0, x + 5, 10}), x += 7;
    std::vector<engine::Line> lines{line};
    internal::SettleSeparators(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), want) << read;
  }

  // A full stop the engine doubts for a comma, before a group of three
  // after one to three figures, is a thousands' comma whose tail small type
  // left out: Quattrocento at one pixel per point draws the comma of
  // "64,868" as a dot, and the engine reads 64.868, a comma its rival.
  ExpectFixtureReads("number-quattrocento-11-1x.pgm", "64,868");
  // Then that fault given by hand. A fraction stays: after a zero alone,
  // after four figures, before other than three, or where the engine has
  // no doubt.
  struct Doubt {
    const char* read;
    const char* rival;
    const char* want;
  };
  const std::vector<Doubt> doubts = {
      {"64.868", ",", "64,868"}, {"4.180", ",", "4,180"},   {"$4.180", ",", "$4,180"}, {"998.005", ",", "998,005"},
      {"0.125", ",", "0.125"},   {"1234.567", ",", "1234.567"}, {"12.50", ",", "12.50"}, {"64.868", "", "64.868"},
      {"64.868", ";", "64.868"},
  };
  for (const Doubt& c : doubts) {
    engine::Line line;
    line.words.emplace_back();
    int x = 100;
    for (const char ch : std::string_view(c.read)) {
      line.words.back().glyphs.push_back({std::string(1, ch), x, 0, x + 5, 10}), x += 7;
      if (ch == '.') line.words.back().glyphs.back().rival = c.rival;
    }
    std::vector<engine::Line> lines{line};
    internal::SettleSeparators(*drawn.page, 0, lines);
    EXPECT_EQ(TextOf(lines), c.want) << c.read << " rival " << c.rival;
  }
}

TEST(VisionTextTest, LabelsAlignedOnTheirColonsEachKeepTheirColonAtOnePixelPerPoint) {
  // A form's labels right-aligned on their colons at one pixel per point,
  // each before a field, read right; then given the engine's fault by hand
  // for all but the first (in Roboto 12 it reads "Project" for Project:,
  // its box of the t taking in the colon): the colons come back. Labels
  // drawn without their colons in that column, their last letter's box
  // widened so by hand, gain none, nor do labels whose colons no other
  // label's lines up with.
  struct Form {
    std::string face;
    double size;
    bool colons;
    bool aligned;
  };
  const std::vector<Form> forms = {
      {kRoboto, 12, true, true},  {kRoboto, 11, true, true},  {kSans, 12, true, true}, {"DejaVuSerif", 12, true, true},
      {kRoboto, 12, false, true}, {kSerif, 12, false, true}, {kRoboto, 12, true, false}};
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Phone:", "555 0134"}, {"Project:", "market within"}, {"Priority:", "easy"}, {"Category:", "silver cabin"}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.face + " " + std::to_string(form.size) + (form.colons ? " with colons" : " without") +
                 (form.aligned ? "" : ", apart"));
    testing::Screen s(420, 180, 0.98);
    std::vector<std::string> labels;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string& with = rows[r].first;
      const std::string label = form.colons || r == 0 ? with : with.substr(0, with.size() - 1);
      const int y = 30 + 36 * static_cast<int>(r);
      const int right = form.aligned || r == 0 ? 96 : 80;
      s.Text(label, right - s.TextWidth(label, form.size, form.face), y, form.size, 0.15, form.face);
      s.Frame({110, y - 15, 300, y + 7}, 1, 0.75, 1.0);
      s.Text(rows[r].second, 118, y, form.size, 0.15, form.face);
      labels.push_back(label);
    }
    page::Grey grey = s.Pixels();
    std::vector<std::uint8_t> pixels(grey.pix, grey.pix + grey.bytes_per_row * static_cast<std::size_t>(grey.height));
    grey.pix = pixels.data();
    const auto page = page::Page::Analyse(grey, 1);
    ASSERT_TRUE(page);
    std::vector<std::vector<engine::Line>> found(page->Lines().size());
    const engine::Request base = English();
    std::vector<std::string> expected;  // the labels' readings, in the page's order
    for (std::size_t i = 0; i < found.size(); ++i) {
      std::string why;
      ASSERT_TRUE(internal::ReadPageLine(*page, i, base, found[i], why)) << why;
      const std::string text = TextOf(found[i]);
      const auto label = std::find(labels.begin(), labels.end(), text);
      if (label == labels.end()) continue;
      ASSERT_EQ(found[i].back().words.size(), 1u) << text;
      expected.push_back(text);
      if (label == labels.begin()) continue;
      std::vector<engine::Glyph>& glyphs = found[i].back().words.back().glyphs;
      if (text.back() == ':') {
        glyphs[glyphs.size() - 2].right = glyphs.back().right;
        glyphs.pop_back();
        if (!form.aligned) expected.back().pop_back();
      } else {
        glyphs.back().right += 2;
      }
    }
    ASSERT_EQ(expected.size(), labels.size());
    internal::ReadAlignedColons(*page, found);
    std::vector<std::string> read;
    for (const auto& lines : found) {
      const std::string text = TextOf(lines);
      if (std::find(labels.begin(), labels.end(), text) != labels.end() ||
          std::find(expected.begin(), expected.end(), text) != expected.end()) {
        read.push_back(text);
      }
    }
    EXPECT_EQ(read, expected);
  }
}

TEST(VisionTextTest, ALabelsColonReadAsAWordOfItsOwnJoinsIt) {
  // A label's colon that a face sets a word space from it, read as a word
  // of its own, joins the word before; not after a digit (a time's colon,
  // which the numbers' mend joins), nor where French is read, which sets a
  // space before a colon.
  const auto words = [](std::vector<std::vector<std::string>> texts) {
    engine::Line line;
    for (const auto& word : texts) {
      line.words.emplace_back();
      for (const std::string& g : word) line.words.back().glyphs.push_back({g, 0, 0, 1, 1});
    }
    return std::vector<engine::Line>{line};
  };
  struct Case {
    const char* languages;
    std::vector<std::vector<std::string>> read;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"eng", {{"O", "w", "n", "e", "r"}, {":"}}, "Owner:"},
      {"eng+deu", {{"C", "h", "e", "c", "k"}, {":"}, {"E", "v", "e", "r", "y"}}, "Check: Every"},
      {"eng", {{"9"}, {":"}, {"2", "7"}}, "9 : 27"},
      {"fra", {{"N", "o", "m"}, {":"}}, "Nom :"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<engine::Line> lines = words(c.read);
    engine::Request base;
    base.languages = c.languages;
    internal::JoinLoneColons(base, lines);
    EXPECT_EQ(TextOf(lines), c.want);
  }
}

TEST(VisionTextTest, LettersSmallTypeRunsTogetherAreReadAsTheOneWordTheyMayBe) {
  // The engine's readings of small type by hand: a word it does not know
  // becomes the one word it knows that reading a pair of letters as the
  // one they run together into (or the other way), or a letter as one it
  // looks like in small type, gives; the signs around
  // it stay. A word it knows, a name no look-alike makes a word, and a
  // word of other signs than letters stay as read. An r and a round letter
  // after it read as an m are tried only where no other look-alike gives a
  // word: "moming" is morning, though its first m so read gives rooming.
  const auto words = [](const std::vector<std::string>& texts) {
    engine::Line line;
    for (const std::string& word : texts) {
      line.words.emplace_back();
      int x = 0;
      for (const char c : word) {
        line.words.back().glyphs.push_back({std::string(1, c), x, 0, x + 5, 8});
        x += 5;
      }
    }
    return std::vector<engine::Line>{line};
  };
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"Walnut", "moming"}, "Walnut morning"},
      {{"Rekad"}, "Reload"},
      {{"Downkad", "the", "app"}, "Download the app"},
      {{"Chse"}, "Close"},
      {{"Newsktters"}, "Newsletters"},
      {{"white", "journcy."}, "white journey."},
      {{"(Leam)"}, "(Learn)"},
      {{"chikiren"}, "children"},
      {{"New", "Fokler"}, "New Folder"},
      {{"green", "gokden"}, "green golden"},
      {{"Forqot", "password?"}, "Forgot password?"},
      {{"Fdit"}, "Edit"},
      {{"Retresh"}, "Refresh"},
      {{"Actoss"}, "Across"},
      {{"Gdway"}, "Galway"},
      {{"Scrolibars"}, "Scrollbars"},
      {{"Devdop"}, "Develop"},
      {{"modern", "arm"}, "modern arm"},
      {{"Reykjavik"}, "Reykjavik"},
      {{"1O0m"}, "1O0m"},
      {{"Report", "a", "pmblem"}, "Report a problem"},
      {{"In", "pmgress"}, "In progress"},
      {{"Downbad"}, "Download"},
      {{"Upbad", "files"}, "Upload files"},
      {{"Dropbox"}, "Dropbox"},
  };
  const engine::Request base = English();
  for (const auto& [read, want] : cases) {
    SCOPED_TRACE(want);
    std::vector<engine::Line> lines = words(read);
    internal::SettleRunTogetherLetters(base, true, lines);
    EXPECT_EQ(TextOf(lines), want);
  }
  // The new letters share the columns of those they stand for.
  std::vector<engine::Line> lines = words({"Rekad"});
  internal::SettleRunTogetherLetters(base, true, lines);
  const std::vector<engine::Glyph>& glyphs = lines[0].words[0].glyphs;
  ASSERT_EQ(glyphs.size(), 6u);
  EXPECT_EQ(glyphs[2].left, 10);
  EXPECT_EQ(glyphs[2].right, glyphs[3].left);
  EXPECT_EQ(glyphs[3].right, 15);
}

TEST(VisionTextTest, AWordTheEngineDoesNotKnowTakesTheOneWordALettersRivalGives) {
  // The engine's readings by hand, one glyph of each word given a rival:
  // where no look-alike makes the word one it knows, the rival does, if it
  // gives exactly one ("Toral" for Total in EB Garamond 11 at one pixel per
  // point, its t no taller than the small letters and its crossbar no
  // wider left than an r's arm). A look-alike's reading goes first
  // ("Leam", its e's rival an o: Learn, not Loam), and a word the engine
  // knows, or one no rival makes a word, stays.
  struct Case {
    std::string read;
    std::size_t at;
    std::string rival, want;
  };
  const std::vector<Case> cases = {
      {"Toral:", 2, "t", "Total:"},   {"Mallbox", 2, "i", "Mailbox"}, {"Leam", 1, "o", "Learn"},
      {"Tonal", 2, "t", "Tonal"},     {"Vrell", 1, "x", "Vrell"},     {"stcm", 2, "e", "stem"},
  };
  const engine::Request base = English();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    engine::Line line;
    line.words.emplace_back();
    int x = 0;
    for (const char ch : c.read) {
      line.words.back().glyphs.push_back({std::string(1, ch), x, 0, x + 5, 8});
      x += 5;
    }
    line.words.back().glyphs[c.at].rival = c.rival;
    line.words.back().glyphs[c.at].rival_confidence = 20;
    std::vector<engine::Line> lines = {line};
    internal::SettleRunTogetherLetters(base, false, lines);
    EXPECT_EQ(TextOf(lines), c.want);
  }
}

TEST(VisionTextTest, AWordTheEngineReadAsTwoIsJoinedWhereOnlyTheTwoTogetherAreAWord) {
  // The engine's readings by hand, each word with the blank before it:
  // two words join where the engine does not know one of them, knows them
  // together, and no other word space of the line is as narrow.
  struct Case {
    std::vector<std::pair<std::string, int>> words;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{{"Reyk", 0}, {"javik", 2}}, "Reykjavik"},
      {{{"LANG", 0}, {"UAGE", 3}}, "LANGUAGE"},
      {{{"Ca", 0}, {"rry", 2}, {"on", 4}}, "Carry on"},
      {{{"(Reyk", 0}, {"javik)", 2}}, "(Reykjavik)"},
      {{{"News", 0}, {"letters", 2}}, "News letters"},  // both words it knows
      {{{"Mia", 0}, {"Chen", 2}}, "Mia Chen"},            // no word together
      {{{"Reyk,", 0}, {"javik", 2}}, "Reyk, javik"},      // a sign between
      {{{"Visit", 0}, {"Reyk", 2}, {"javik", 4}}, "Visit Reyk javik"},  // as wide as a word space
  };
  const engine::Request base = English();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<engine::Line> lines(1);
    int x = 0;
    for (const auto& [text, blank] : c.words) {
      engine::Word& word = lines[0].words.emplace_back();
      word.confidence = 90;
      x += blank;
      for (const char ch : text) {
        word.glyphs.push_back({std::string(1, ch), x, 0, x + 5, 8});
        x += 5;
      }
    }
    internal::JoinBrokenWords(base, lines);
    EXPECT_EQ(TextOf(lines), c.want);
  }
}

TEST(VisionTextTest, AWordReadAsTwoItKnowsIsJoinedWhereItsInkShowsOneBlankOnly) {
  // In Carlito at 10 pt at 1x, the letters of "Heard", "Past" and "Paste"
  // run into one another but at one blank, as wide as a word space there.
  // Each is read right, then parted there by hand as the engine parts it
  // in other faces: the halves join again. Parted elsewhere ("He ard": no
  // half is a word's part), or read as two words that stand alone ("Go to",
  // "to do": the same ink, the glyphs named anew), they stay apart.
  struct Case {
    const char* text;
    std::size_t cut;
    const char* named;  // the glyphs' names, as read
    const char* want;
  };
  const Case cases[] = {
      {"Heard", 3, "Heard", "Heard"}, {"Past", 2, "Past", "Past"},   {"Paste", 2, "Paste", "Paste"},
      {"Heard", 2, "Heard", "He ard"}, {"Past", 2, "Goto", "Go to"}, {"Past", 2, "todo", "to do"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + c.named);
    DrawnLine drawn;
    DrawAndRead(c.text, kCarlito, 1, 10, drawn);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(TextOf(drawn.lines), c.text);
    std::vector<engine::Glyph>& glyphs = drawn.lines[0].words[0].glyphs;
    ASSERT_EQ(glyphs.size(), std::string_view(c.named).size());
    for (std::size_t g = 0; g < glyphs.size(); ++g) glyphs[g].text = std::string(1, c.named[g]);
    const auto cut = glyphs.begin() + static_cast<std::ptrdiff_t>(c.cut);
    engine::Word rest{drawn.lines[0].words[0].confidence, {cut, glyphs.end()}};
    glyphs.resize(c.cut);
    drawn.lines[0].words.push_back(std::move(rest));
    internal::JoinKnownHalves(*drawn.page, 0, drawn.base, drawn.lines);
    EXPECT_EQ(TextOf(drawn.lines), c.want);
  }

  // A monospaced face sets its letters as far apart as a tight word space
  // (Liberation Mono 14 and Cousine 13 light on dark at 2x, drawn by
  // another renderer: the engine reads "Re load"). Its blank is one of
  // several there, and no wider than twice any other: the halves join. The
  // same face's true word space, a whole cell, keeps two words apart.
  ExpectFixtureReads("reload-liberationmono-14-2x.pgm", "Reload");
  ExpectFixtureReads("reload-cousine-13-dark-2x.pgm", "Reload");
  const std::string mono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  for (const std::string text : {"Reload", "Re load"}) {
    SCOPED_TRACE(text);
    DrawnLine drawn;
    DrawAndRead(text, mono, 2, 13, drawn);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(TextOf(drawn.lines), text);
    std::vector<engine::Word>& words = drawn.lines[0].words;
    if (words.size() == 1) {  // parted after its first two letters by hand
      std::vector<engine::Glyph>& glyphs = words[0].glyphs;
      engine::Word rest{words[0].confidence, {glyphs.begin() + 2, glyphs.end()}};
      glyphs.resize(2);
      words.push_back(std::move(rest));
    }
    internal::JoinKnownHalves(*drawn.page, 0, drawn.base, drawn.lines);
    EXPECT_EQ(TextOf(drawn.lines), text);
  }
}

TEST(VisionTextTest, WordsTheEngineKnowsAreKeptThoughItIsUnsureWhereTheyPart) {
  // The engine's readings by hand, each word with its confidence: an
  // unsure word is kept where it is a word the engine knows, of three
  // letters or more, on a line that holds a sure word, and so is a number
  // going on from a sure word. Icons read as letters or signs, a number
  // before the sure word, and unsure words on a line of nothing sure, are
  // not.
  struct Case {
    std::vector<std::pair<std::string, float>> words;
    std::string kept;  // the words sure enough to be kept
  };
  const std::vector<Case> cases = {
      {{{"Given", 97}, {"between", 90}, {"half", 2}, {"beyond", 2}, {"together", 96}},
       "Given between half beyond together"},
      {{{"rock", 95}, {"(beyond),", 5}}, "rock (beyond),"},
      {{{"XE", 4}, {"Configure", 92}}, "Configure"},
      {{{"$86", 3}, {"Clear", 90}, {"hlf", 6}, {"se7en", 6}}, "Clear"},
      {{{"half", 6}, {"beyond", 6}}, ""},
      {{{"Aug", 97}, {"1,", 1}, {"2024", 1}}, "Aug 1, 2024"},
      {{{"12", 3}, {"Clear", 90}, {"3%", 4}}, "Clear"},
  };
  const engine::Request base = English();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    std::vector<engine::Line> lines(1);
    for (const auto& [text, confidence] : c.words) {
      engine::Word& word = lines[0].words.emplace_back();
      word.confidence = confidence;
      for (const char ch : text) word.glyphs.push_back({std::string(1, ch), 0, 0, 5, 8});
    }
    internal::TrustKnownWords(base, lines);
    std::string kept;
    for (const engine::Word& word : lines[0].words) {
      if (word.confidence < internal::kLeastWordConfidence) continue;
      if (!kept.empty()) kept += ' ';
      for (const engine::Glyph& g : word.glyphs) kept += g.text;
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(VisionTextTest, AnOAfterADigitInsideANumberIsAZero) {
  // The engine's readings by hand: an O or o after a digit, in a word of
  // digits and the signs of numbers, is the zero it is; an O before the
  // digits, or beside another letter, stays. Before a per cent sign, the
  // letters shaped like digits are those digits; a word of letters before
  // one, or too long to be a share, stays. So do those of a size, a word
  // that begins with a digit before a unit of bytes (after it or run into
  // it), an old-style 1 and 2 read as an i and a z among them. A closing
  // bracket after a digit is a 1 unless a bracket opens before it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7O%", "70%"},    {"1O:3O", "10:30"}, {"$2oo.5O", "$200.50"}, {"2O24-11-O3", "2024-11-03"},
      {"CO2", "CO2"},    {"O2", "O2"},       {"10 Oak", "10 Oak"},    {"4OK", "4OK"},
      {"AT%", "47%"},    {"T%", "7%"},       {"O%", "0%"},            {"up 4T% today", "up 47% today"},
      {"l2.5%", "12.5%"}, {"SALE%", "SALE%"}, {"TAX%", "TAX%"},        {"AB12345%", "AB12345%"},
      {"9:@5", "9:05"},   {"1@:3@", "10:30"}, {"@5", "@5"},            {"a@b", "a@b"},
      {"6ll KB", "611 KB"}, {"6llKB", "611KB"}, {"2O MB", "20 MB"},       {"4I GB", "41 GB"},
      {"Ill KB", "Ill KB"}, {"6ll km", "6ll km"}, {"KB 6ll", "KB 6ll"},   {"6llKBs", "6llKBs"},
      {"7iz KB", "712 KB"}, {"iz%", "12%"},       {"7iz km", "7iz km"},   {"zip KB", "zip KB"},
      {"4] messages", "41 messages"}, {"2]5", "215"}, {"[4]", "[4]"}, {"see [2, 4]", "see [2, 4]"},
      {"a]", "a]"}, {"]4", "]4"},
  };
  for (const auto& [read, want] : cases) {
    SCOPED_TRACE(read);
    engine::Line line;
    line.words.emplace_back();
    for (const char c : read) {
      if (c == ' ') {
        line.words.emplace_back();
      } else {
        line.words.back().glyphs.push_back({std::string(1, c), 0, 0, 1, 1});
      }
    }
    std::vector<engine::Line> lines{line};
    internal::MendZeros(lines);
    EXPECT_EQ(TextOf(lines), want);
  }

  // A number's first figure read as an S or a $, a 5 its rival: the 5 it
  // is where the rest is figures, two at least, and a $ no taller than
  // they are; so is an S given a $ as its rival where it is no taller
  // (digits 10 to 20 high here, the first glyph's rows given).
  struct Lead {
    const char* read;
    const char* rival;
    int top, bottom;  // the first glyph's rows
    const char* want;
  };
  const std::vector<Lead> leads = {
      {"S89", "5", 10, 20, "589"},       {"$80.0", "5", 10, 20, "580.0"},  {"S42", "5", 9, 22, "542"},
      {"$80.0", "5", 8, 22, "$80.0"},    {"S41", "$", 10, 20, "541"},      {"S42", "$", 8, 22, "S42"},
      {"$42", "", 10, 20, "$42"},        {"$42", "S", 10, 20, "$42"},
      {"S8", "5", 10, 20, "S8"},         {"SALE", "5", 10, 20, "SALE"},    {"S.89", "5", 10, 20, "S.89"},
      {"S8A9", "5", 10, 20, "S8A9"},
  };
  // A word of one glyph for each byte of rest after its first glyph, as
  // MendZeros mends it.
  const auto mended = [](const std::string& first, std::string_view rest, const char* rival, int top, int bottom) {
    engine::Word word;
    word.glyphs.push_back({first, 0, top, 1, bottom});
    word.glyphs[0].rival = rival;
    for (const char ch : rest) word.glyphs.push_back({std::string(1, ch), 0, 10, 1, 20});
    std::vector<engine::Line> lines(1);
    lines[0].words.push_back(word);
    internal::MendZeros(lines);
    return TextOf(lines);
  };
  for (const Lead& c : leads) {
    SCOPED_TRACE(c.read);
    EXPECT_EQ(mended(std::string(1, c.read[0]), c.read + 1, c.rival, c.top, c.bottom), c.want);
  }

  // A section sign read for a number's first 5 (Nimbus Sans Narrow 11 at
  // 1x): the 5 before figures and a separator or a colon, or where the
  // engine's rival is a 5; a section number stays.
  struct Section {
    const char* rest;
    const char* rival;
    const char* want;
  };
  const std::vector<Section> sections = {
      {"79.1", "$", "579.1"}, {":59", "$", "5:59"}, {"79.1MB", "$", "579.1MB"}, {"03", "5", "503"},
      {"12", "$", "\u00a712"}, {"3", "5", "\u00a73"}, {"12a", "5", "\u00a712a"},
  };
  for (const Section& c : sections) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(mended("\u00a7", c.rest, c.rival, 10, 20), c.want);
  }

  // EB Garamond 14 at one pixel per point: its old-style 712 read "7iz KB".
  ExpectFixtureReads("size2-ebgaramond-14-1x.pgm", "712 KB");
}

TEST(VisionTextTest, NumbersPartedAfterTheirSeparatorJoin) {
  // Words as the engine reads them, each glyph a character and its columns:
  // a monospaced face's separators fill a cell of their own, their ink
  // anywhere in it (a colon at the cell's left), and the engine takes the
  // room after them (or before them) for a word space; a word space in the
  // same face, a year after a date's comma and the next of a list stay
  // apart.
  using Spec = std::vector<std::vector<std::pair<std::string, std::pair<int, int>>>>;
  const auto line = [](const Spec& words) {
    engine::Line out;
    for (const auto& word : words) {
      out.words.emplace_back();
      for (const auto& [text, columns] : word) out.words.back().glyphs.push_back({text, columns.first, 0, columns.second, 10});
    }
    return out;
  };
  struct Case {
    const char* name;
    Spec words;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a time, its colon at its cell's left",
       {{{"9", {468, 475}}, {":", {476, 478}}}, {{"2", {485, 492}}, {"7", {493, 500}}}, {{"A", {509, 518}}, {"M", {518, 526}}}},
       {"9:27", "AM"}},
      {"an amount",
       {{{"$", {360, 367}}, {"4", {368, 375}}, {"8", {377, 384}}, {",", {385, 387}}},
        {{"3", {394, 401}}, {"5", {402, 408}}, {"9", {411, 418}}, {".", {419, 421}}},
        {{"0", {428, 435}}, {"6", {436, 443}}}},
       {"$48,359.06"}},
      {"an amount whose separators begin the next words",
       {{{"$", {360, 367}}, {"4", {368, 375}}, {"8", {377, 384}}},
        {{",", {385, 387}}, {"3", {394, 401}}, {"5", {402, 408}}, {"9", {411, 418}}},
        {{".", {419, 421}}, {"0", {428, 435}}, {"6", {436, 443}}}},
       {"$48,359.06"}},
      {"an amount whose separators stand alone",
       {{{"$", {360, 367}}, {"4", {368, 375}}, {"8", {377, 384}}},
        {{",", {385, 387}}},
        {{"3", {394, 401}}, {"5", {402, 408}}, {"9", {411, 418}}},
        {{".", {419, 421}}},
        {{"0", {428, 435}}, {"6", {436, 443}}}},
       {"$48,359.06"}},
      {"a word space before a colon alone",
       {{{"9", {468, 475}}}, {{":", {491, 493}}}, {{"2", {500, 507}}, {"7", {508, 515}}}},
       {"9", ":", "27"}},
      {"a word space after the colon",
       {{{"9", {468, 475}}, {":", {476, 478}}}, {{"2", {493, 500}}, {"7", {501, 508}}}},
       {"9:", "27"}},
      {"a date's year", {{{"1", {100, 106}}, {"5", {108, 114}}, {",", {116, 118}}}, {{"2", {124, 130}}, {"0", {132, 138}}, {"2", {140, 146}}, {"4", {148, 154}}}},
       {"15,", "2024"}},
      {"a list", {{{"1", {100, 106}}, {"2", {108, 114}}, {",", {116, 118}}}, {{"3", {124, 130}}}}, {"12,", "3"}},
      // The engine's boxes as it gives them in B612 Mono 13 at one pixel
      // per point: a 1 whose box lies left of its ink, over the $ before it.
      {"a narrow digit whose box lies left of its ink",
       {{{"$", {758, 765}}, {"1", {762, 770}}, {",", {774, 777}}},
        {{"4", {783, 790}}, {"8", {791, 799}}, {"3", {801, 807}}, {".", {808, 811}}, {"3", {818, 824}}, {"1", {826, 832}}}},
       {"$1,483.31"}},
      {"a time whose minutes' boxes lie close",
       {{{"9", {158, 165}}, {":", {167, 169}}}, {{"5", {175, 181}}, {"8", {181, 188}}}},
       {"9:58"}},
      {"an amount's cents after a comma read for its full stop",
       {{{"$", {440, 446}}, {"7", {447, 453}}, {"4", {454, 460}}, {",", {461, 464}}, {"3", {469, 475}}, {"2", {476, 482}},
         {"4", {483, 489}}, {",", {490, 493}}},
        {{"5", {497, 503}}, {"5", {504, 510}}}},
       {"$74,324,55"}},
      {"two digits after a comma, no amount's",
       {{{"7", {447, 453}}, {"4", {454, 460}}, {",", {461, 464}}, {"3", {469, 475}}, {"2", {476, 482}},
         {"4", {483, 489}}, {",", {490, 493}}},
        {{"5", {497, 503}}, {"5", {504, 510}}}},
       {"74,324,", "55"}},
  };
  for (const Case& c : cases) {
    std::vector<engine::Line> lines{line(c.words)};
    internal::MendNumbers(lines);
    std::vector<std::string> got;
    for (const engine::Word& word : lines[0].words) {
      got.emplace_back();
      for (const engine::Glyph& g : word.glyphs) got.back() += g.text;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(VisionTextTest, TimesAndAmountsInAMonospacedFaceAreReadWholeAtEitherScale) {
  // Table rows in a monospaced face whose colon stands at the left of its
  // cell: a name, a share, then a time right-aligned in its column.
  // The room after each colon looks like a word space, or like the gap
  // after a label; each time is read whole, apart from the share. Light
  // on dark, as a dark table shows them.
  const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
      {"Idea Space", "33%", "2:53:52"}, {"North Face", "5%", "9:59 AM"}, {"Antwerp", "37%", "1:28:53"},
      {"Home Mother", "28%", "8:52 PM"}};
  for (int px : {1, 2}) {
    const auto pt = [px](double points) { return static_cast<int>(std::lround(points * px)); };
    testing::Screen s(pt(300), pt(120), 0.12);
    std::vector<std::string> expected;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int baseline = pt(22) + static_cast<int>(r) * pt(25);
      const auto& [name, share, time] = rows[r];
      s.Text(name, pt(10), baseline, pt(13), 0.86, kB612Mono);
      s.Text(share, pt(180) - s.TextWidth(share, pt(13), kB612Mono), baseline, pt(13), 0.86, kB612Mono);
      s.Text(time, pt(280) - s.TextWidth(time, pt(13), kB612Mono), baseline, pt(13), 0.86, kB612Mono);
      expected.insert(expected.end(), {name, share, time});
    }
    ExpectReadAtBothLevels(s, px, expected);
  }
}

TEST(VisionTextTest, SizesTheEngineIsUnsureOfAsTheyStandAreReadEnlarged) {
  // File sizes in Cantarell 14, light on dark, at two pixels per point:
  // lines tall enough to be read as they stand, of which the engine reads
  // some right but sure of no word. Read enlarged too, each is kept.
  const std::vector<std::string> sizes = {"854 KB", "84 KB", "19 KB", "371 KB", "191 KB", "205 KB", "72 KB", "8 KB"};
  constexpr int px = 2;
  testing::Screen s(200 * px, 29 * px * static_cast<int>(sizes.size()) + 10 * px, 0.14);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    s.Text(sizes[k], 20 * px, (24 + 29 * static_cast<int>(k)) * px, 14 * px, 0.86, kCantarell);
  }
  ExpectReadAtBothLevels(s, px, sizes);
}

TEST(VisionTextTest, TheSameLinesOnAnyNumberOfThreads) {
  testing::Screen s(1600, 1160);
  testing::DrawBusyScreen(s);
  bitmap::ImageRef img = s.Image();
  std::vector<TextObservation> first;
  for (int workers : {1, 2, 5, 8, 16}) {
    auto req = std::make_shared<TextRequest>();
    req->recognition_level = RecognitionLevel::kFast;
    req->workers = workers;
    std::string error;
    ASSERT_TRUE(Perform(img, {req}, &error)) << error;
    std::vector<TextObservation> found = *req->Results();
    if (workers == 1) {
      first = found;
      EXPECT_GT(first.size(), 50u);
      continue;
    }
    ASSERT_EQ(found.size(), first.size()) << workers << " threads";
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].candidates[0].String(), first[i].candidates[0].String()) << workers << " threads";
      EXPECT_EQ(found[i].bounding_box, first[i].bounding_box) << workers << " threads";
      EXPECT_EQ(found[i].confidence, first[i].confidence) << workers << " threads";
    }
  }
  bitmap::ImageRelease(img);
}

// The threads follow the cores the process may use, as taskset sets them;
// the answer does not.
TEST(VisionTextTest, TheSameLinesWhateverCoresTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  testing::Screen s(1600, 1160);
  testing::DrawBusyScreen(s);
  bitmap::ImageRef img = s.Image();
  std::vector<std::vector<TextObservation>> answers;
  std::vector<std::vector<RectangleObservation>> rectangles;
  for (const cpu_set_t* cores : {&one, &all}) {
    ASSERT_EQ(sched_setaffinity(0, sizeof *cores, cores), 0);
    auto req = std::make_shared<TextRequest>();
    req->recognition_level = RecognitionLevel::kFast;
    auto rects = std::make_shared<RectangleRequest>();
    rects->maximum_observations = 0;
    rects->minimum_size = 0.01F;
    rects->minimum_aspect_ratio = 0.3F;
    rects->maximum_aspect_ratio = 10;
    std::string error;
    const bool ok = Perform(img, {req, rects}, &error);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_TRUE(ok) << error;
    answers.push_back(*req->Results());
    rectangles.push_back(*rects->Results());
  }
  EXPECT_GE(rectangles[0].size(), 11u);
  EXPECT_EQ(rectangles[0], rectangles[1]);
  ASSERT_EQ(answers[0].size(), answers[1].size());
  for (std::size_t i = 0; i < answers[0].size(); ++i) {
    EXPECT_EQ(answers[0][i].candidates[0].String(), answers[1][i].candidates[0].String());
    EXPECT_EQ(answers[0][i].bounding_box, answers[1][i].bounding_box);
  }
  bitmap::ImageRelease(img);
}

TEST(VisionRectangleTest, SettingsChooseTheRectangles) {
  testing::Screen s(1000, 500);
  const std::vector<page::Box> buttons = testing::DrawToolbar(s).buttons;
  s.Frame({600, 300, 980, 344}, 2, 0.5, 1);  // a wide field
  s.Fill({40, 300, 80, 440}, 0.3);  // a tall bar
  bitmap::ImageRef img = s.Image();
  struct Case {
    int maximum;
    float size, least_aspect, most_aspect;
    std::vector<page::Box> want;  // in order
  };
  const page::Box box{20, 170, 48, 198}, field{600, 300, 980, 344}, bar{40, 300, 80, 440};
  std::vector<page::Box> all = buttons;
  const std::vector<Case> cases = {
      // The 44-pixel-high field is too wide for an aspect of 8; the bar too
      // tall for 0.3.
      {100, 0.01F, 0.3F, 8, {buttons[0], buttons[1], buttons[2], buttons[3], box}},
      {100, 0.01F, 0.2F, 10, {buttons[0], buttons[1], buttons[2], buttons[3], box, field, bar}},
      {2, 0.01F, 0.2F, 10, {buttons[0], buttons[1]}},
      // At least 42 pixels on the shorter side: no check box and no bar.
      {100, 0.084F, 0.2F, 10, {buttons[0], buttons[1], buttons[2], buttons[3], field}},
      {100, 0.01F, 0.9F, 1.1F, {box}},
      {0, 0.01F, 0.9F, 1.1F, {box}},
  };
  for (const Case& c : cases) {
    auto req = std::make_shared<RectangleRequest>();
    req->maximum_observations = c.maximum;
    req->minimum_size = c.size;
    req->minimum_aspect_ratio = c.least_aspect;
    req->maximum_aspect_ratio = c.most_aspect;
    std::string error;
    ASSERT_TRUE(Perform(img, {req}, &error)) << error;
    std::vector<page::Box> got;
    for (const RectangleObservation& r : *req->Results()) {
      const NormalizedRect& b = r.bounding_box;
      got.push_back({static_cast<int>(std::lround(b.x * 1000)), static_cast<int>(std::lround((1 - b.y - b.height) * 500)),
                     static_cast<int>(std::lround((b.x + b.width) * 1000)), static_cast<int>(std::lround((1 - b.y) * 500))});
      EXPECT_EQ(r.top_left, (NormalizedPoint{b.x, b.y + b.height}));
      EXPECT_EQ(r.bottom_right, (NormalizedPoint{b.x + b.width, b.y}));
      EXPECT_GT(r.confidence, 0.75F);
      EXPECT_LE(r.confidence, 0.85F);
    }
    std::vector<page::Box> want = c.want, sorted_got = got;
    const auto by_place = [](const page::Box& a, const page::Box& b) {
      return a.top != b.top ? a.top < b.top : a.left < b.left;
    };
    std::sort(want.begin(), want.end(), by_place);
    std::sort(sorted_got.begin(), sorted_got.end(), by_place);
    EXPECT_EQ(sorted_got, want) << "case " << (&c - cases.data());
    // The most confident first.
    for (std::size_t i = 1; i < req->Results()->size(); ++i) {
      EXPECT_GE(req->Results()->at(i - 1).confidence, req->Results()->at(i).confidence);
    }
  }
  bitmap::ImageRelease(img);
}

TEST(VisionTextTest, PreferredLanguagesCanBeSet) {
  SetPreferredLanguages({"en-GB", "zh-HK"});
  EXPECT_EQ(PreferredLanguages(), (std::vector<std::string>{"en-GB", "zh-HK"}));
}

}  // namespace
}  // namespace macshim::vision

