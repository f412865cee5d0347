// The layout's letter height over screens drawn as applications draw them,
// of every kind a capture gives: mixed faces or one face per screen, from
// DejaVu and from other font packages, 10 to 17 points, at one and two
// pixels per point, light and dark; sparse screens (a list beside a few
// lines), selections, headers, panels and status bars running off the
// picture's edges, fills a few grey levels off their surroundings, and
// window-sized pictures. Whatever else is drawn, the letter height is
// measured on the letters: about the x-height of the face that draws most
// of the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "macshim/vision/page.hpp"
#include "macshim/vision/testscreen.hpp"

namespace macshim::vision::page {
namespace {

using testing::Screen;

// Draws random application-like screens from fixed seeds and checks the letter height the layout
// reports against the ink of an x. AppScreen draws its whole picture while it is constructed: the
// settings first, then any bars along the top and bottom, the sidebar, and the content in the
// space left between them. Text drawn on the screen is tallied by face and pixel size, so that the
// test can ask which of them drew the most letters. XHeight then draws an x in that face on a
// blank screen and measures it, and the ratio of the two heights must fall within a band. Choices
// come from one generator in sequence, so adding or moving a draw changes what follows it for the
// same seed.
enum class ScreenKind { kMixed, kOneFace, kSparse, kEdges, kFaint, kWindow };

const char* Name(ScreenKind k) {
  // There is no default, so that a compiler can warn when a new kind has no name here; the names
  // also become part of the test names below.
  switch (k) {
    case ScreenKind::kMixed: return "mixed";
    case ScreenKind::kOneFace: return "one face";
    case ScreenKind::kSparse: return "sparse";
    case ScreenKind::kEdges: return "edges";
    case ScreenKind::kFaint: return "faint";
    case ScreenKind::kWindow: return "window";
  }
  return "?";
}

// Faces of fonts-dejavu-core, fonts-liberation2, fonts-freefont-ttf,
// fonts-open-sans, fonts-lato, fonts-croscore, fonts-crosextra-carlito,
// fonts-roboto-unhinted and fonts-noto-mono.
constexpr const char* kFaces[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
    "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
    "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
    "/usr/share/fonts/truetype/lato/Lato-Bold.ttf",
    "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf",
    "/usr/share/fonts/truetype/croscore/Tinos-Regular.ttf",
    "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf",
    "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf",
};

// Lower case throughout, since Words makes a capital of the first letter by shifting it from 'a'
// to 'A'.
constexpr const char* kWords[] = {
    "able", "about", "across", "after", "again", "almost", "along", "always", "answer", "apple", "autumn",
    "basket", "became", "before", "behind", "better", "bright", "brother", "build", "cabin", "candle", "castle",
    "children", "clear", "cloud", "coast", "colour", "copper", "corner", "country", "daughter", "display",
    "early", "engine", "evening", "family", "field", "finish", "flower", "follow", "forest", "garden", "gentle",
    "ginger", "golden", "ground", "harbour", "heavy", "island", "journey", "kitchen", "little", "market",
    "meadow", "middle", "minute", "morning", "mountain", "narrow", "number", "ocean", "orange", "outside",
    "paper", "people", "pepper", "picture", "plain", "quiet", "rather", "record", "river", "second", "shadow",
    "silver", "simple", "sister", "small", "square", "station", "still", "story", "street", "summer", "table",
    "teacher", "terminal", "timber", "today", "travel", "valley", "village", "walnut", "weather", "while",
    "window", "winter", "within", "wonder", "yellow", "filled", "little", "install", "illustration", "fill"};

// One screen of a kind, drawn from its seed, with how many letters each face
// and pixel size drew.
class AppScreen {
 public:
  // Sizes are kept in points and become pixels only through P, so a width of 900 at scale 2 gives
  // a picture 1800 pixels wide. The settings must all be chosen before Draw, which reads them, and
  // the screen must exist before anything is drawn on it.
  AppScreen(ScreenKind kind, int scale, unsigned seed) : kind_(kind), scale_(scale), rng_(seed), seed_(seed) {
    if (kind == ScreenKind::kWindow) {
      width_ = Pick(480, 900), height_ = Pick(320, 640);
    } else if (kind == ScreenKind::kSparse && Pick(0, 1) == 0) {
      width_ = Pick(600, 900), height_ = Pick(400, 600);
    } else {
      width_ = Pick(900, 1200), height_ = Pick(600, 780);
    }
    // Four screens in ten are dark.
    dark_ = Pick(0, 9) < 4;
    background_ = dark_ ? 0.12 : 0.98;
    text_ = dark_ ? 0.9 : 0.12;
    face_ = kFaces[Pick(0, static_cast<int>(std::size(kFaces)) - 1)];
    size_ = Pick(10, 17);
    screen_ = std::make_unique<Screen>(P(width_), P(height_), background_);
    Draw();
  }

  Screen& screen() { return *screen_; }
  // The seed shown is the combined one the constructor was given, not the test's loop counter, so
  // it can be passed straight back to draw the screen again.
  std::string Describe() const {
    return std::string(Name(kind_)) + " seed " + std::to_string(seed_) + " at " + std::to_string(scale_) + "x, " +
           std::to_string(width_) + "x" + std::to_string(height_) + " pt, " + (dark_ ? "dark" : "light");
  }
  // The face and pixel size that drew the most letters.
  std::pair<std::string, int> Commonest() const {
    // Needs at least one drawn text, as the result of max_element is dereferenced unchecked. On a
    // tie the first key wins, in the map's order of face path and then size.
    return std::max_element(letters_.begin(), letters_.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  }

 private:
  // Both ends are included: Pick(0, 9) < 4 holds for 0 to 3, four values of ten. hi must not be
  // less than lo.
  int Pick(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<unsigned>(hi - lo + 1)); }
  int P(double points) const { return static_cast<int>(std::lround(points * scale_)); }
  // Only mixed screens draw a new face per call; callers that measure a text and then draw it must
  // therefore keep one result for both.
  const char* Face() { return kind_ == ScreenKind::kMixed ? kFaces[Pick(0, static_cast<int>(std::size(kFaces)) - 1)] : face_; }
  std::string Words(int lo, int hi) {
    std::string out;
    // Callers ask for at least one word, which the capital set on out[0] below relies on.
    for (int n = Pick(lo, hi); n > 0; --n) out += std::string(out.empty() ? "" : " ") + kWords[Pick(0, static_cast<int>(std::size(kWords)) - 1)];
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
  }
  // A grey a few levels off the grey g, lighter or darker as there is room.
  double Off(double g, int levels) const { return g + (g > 0.5 ? -levels : levels) / 255.0; }
  // Position and size are given in points. The tally is keyed by the pixel size, as the layout
  // measures pixels: 13 points at scale 2 counts under 26. Spaces and digits count as letters too.
  void Text(const std::string& text, double x, double baseline, int size, double grey, const char* face) {
    screen_->Text(text, P(x), P(baseline), size * scale_, grey, face);
    letters_[{face, size * scale_}] += static_cast<int>(text.size());
  }
  // Measured at the pixel size and brought back to points, so that it can be added to other
  // positions; 75 pixels at scale 2 are 37.5 points.
  double Width(const std::string& text, int size, const char* face) {
    return screen_->TextWidth(text, size * scale_, face) / static_cast<double>(scale_);
  }
  // Each edge is rounded by itself rather than the width, so two fills given the same edge meet on
  // the same pixel, without a gap or an overlap.
  void Fill(double x0, double y0, double x1, double y1, double grey) { screen_->Fill({P(x0), P(y0), P(x1), P(y1)}, grey); }

  void Draw() {
    const bool edges = kind_ == ScreenKind::kEdges || kind_ == ScreenKind::kSparse;
    double top = 0, bottom = height_;
    // Edges screens have a header every time, sparse ones never, the others four times in ten. The
    // kind is tested first, so no number is drawn where it already decides.
    if (kind_ == ScreenKind::kEdges || (kind_ != ScreenKind::kSparse && Pick(0, 9) < 4)) {
      // A header bar across the picture, off its top edge.
      top = Pick(28, 44);
      const bool coloured = Pick(0, 1) == 0;
      // 6 to 30 levels lie on both sides of the layout's kFlatTolerance of 24, so some bars have
      // an edge too faint to count as a clear change of grey.
      Fill(0, 0, width_, top, coloured ? 0.36 : Off(background_, Pick(6, 30)));
      // The baseline lies 0.35 of the size below the bar's middle, which roughly centres capitals
      // about 0.7 of the size high. The rows and buttons below use the same step.
      Text(Words(2, 3), 16, top / 2 + size_ * 0.35, size_ + 1, coloured ? 1.0 : text_, Face());
    }
    if (kind_ == ScreenKind::kEdges || (kind_ != ScreenKind::kSparse && Pick(0, 1) == 0)) {
      // A status bar off the bottom edge, its items parted by rules.
      bottom = height_ - 24;
      // bottom has already moved up by the bar's 24 points, so the sidebar and the content, drawn
      // later, stop above it.
      Fill(0, bottom, width_, height_, Off(background_, Pick(4, 20)));
      double x = 14;
      const int size = std::max(10, size_ - 2);
      for (int i = 0; i < 3 && x < width_ - 200; ++i) {
        const std::string item = std::to_string(Pick(2, 900)) + " " + Words(1, 1);
        const char* face = Face();
        Text(item, x, bottom + 16, size, text_, face);
        x += Width(item, size, face) + 14;
        // A rule one point wide with 14 points clear on either side of it.
        Fill(x, bottom + 5, x + 1, height_ - 5, Off(background_, 60));
        x += 15;
      }
    }
    double side = 0;
    if (kind_ != ScreenKind::kFaint || Pick(0, 1) == 0) side = Sidebar(top, bottom, edges);
    Content(side + Pick(20, 40), top + Pick(16, 30), width_ - Pick(16, 40), bottom - 10);
  }

  // A list of rows down the left, its panel off the picture's left edge, one
  // row selected; answers its width.
  double Sidebar(double top, double bottom, bool edges) {
    const double width = Pick(170, 260);
    const double panel = Off(background_, Pick(4, 26));
    Fill(0, top, width, bottom, panel);
    if (Pick(0, 1) == 0) Fill(width - 1, top, width, bottom, Off(background_, 50));
    // 40 is more than fits: in the tallest picture, 780 points, rows of 26 points run out of room
    // after 29, so the list reaches the bottom. Only a sparse list can end early.
    const int rows = kind_ == ScreenKind::kSparse ? Pick(3, 12) : 40;
    // One of the first eight rows, so that it is really drawn: in a window 320 points high with a
    // 44 point header and a status bar, rows start at 54 and stop short of 296, which leaves room
    // for nine.
    const int selected = Pick(0, std::min(rows, 8) - 1);
    const bool coloured = Pick(0, 1) == 0;
    const bool icons = Pick(0, 2) == 0;
    const char* face = Face();
    double y = top + 10;
    for (int i = 0; i < rows && y + 30 < bottom; ++i, y += 26) {
      double grey = text_;
      if (i == selected) {
        // On edges and sparse screens the selection starts at the picture's left edge, and half
        // the time also fills the panel to its right side; elsewhere it may stand 8 points in.
        const double x0 = edges || Pick(0, 1) == 0 ? 0 : 8, x1 = edges && Pick(0, 1) == 0 ? width : width - 8;
        Fill(x0, y, x1, y + 24, coloured ? 0.36 : Off(panel, Pick(8, 40)));
        if (coloured) grey = 1.0;
      }
      double x = 20;
      if (icons) {
        const int r = P(5);
        screen_->Disc(P(26), P(y + 12), r, grey);
        // A smaller disc in the ground's grey turns the first into a ring: radius 5 less 1 at
        // scale 1, 10 less 2 at scale 2.
        screen_->Disc(P(26), P(y + 12), r - std::max(1, P(1.2)), i == selected && coloured ? 0.36 : panel);
        x = 40;
      }
      Text(Words(1, 2), x, y + 12 + size_ * 0.35, size_, grey, face);
    }
    return width;
  }

  void Content(double left, double top, double right, double bottom) {
    double y = top;
    if (kind_ == ScreenKind::kSparse) {
      for (int n = Pick(1, 4); n > 0 && y + 40 < bottom; --n, y += size_ * 1.5) {
        Text(Words(2, 8), left, y + size_, size_, text_, Face());
      }
      return;
    }
    // Each block moves y down, even a button row in which no button fits, so the loop ends once
    // fewer than about 60 points are left.
    while (y + 60 < bottom) {
      // Faint screens draw only 0 or 1, and so nothing but rows of faint buttons.
      switch (Pick(0, kind_ == ScreenKind::kFaint ? 1 : 4)) {
        case 0:
        case 1:
          y = Buttons(left, y, right, kind_ == ScreenKind::kFaint || Pick(0, 1) == 0);
          break;
        case 2:
          y = Paragraph(left, y, right, bottom);
          break;
        case 3: {
          const char* face = Face();
          const std::string label = Words(1, 2) + ":";
          Text(label, left, y + 16, size_, text_, face);
          const double x = left + Width(label, size_, face) + 12;
          // The border is one pixel at both scales, as 0.5 points round up to 1 at scale 1 and
          // make exactly 1 at scale 2. The field is cut short at the content's right side.
          screen_->Frame({P(x), P(y), P(std::min(right, x + 240)), P(y + 24)}, std::max(1, P(0.5)), Off(background_, 70),
                         dark_ ? 0.08 : 1.0);
          Text(Words(1, 2), x + 7, y + 16, size_, text_, face);
          y += 34;
          break;
        }
        default:
          Fill(left, y + 4, right, y + 5, Off(background_, 40));
          y += 12;
      }
      y += Pick(8, 20);
    }
  }

  double Paragraph(double left, double top, double right, double bottom) {
    const char* face = Face();
    const double leading = size_ * (1.3 + Pick(0, 3) * 0.1);
    double y = top;
    for (int n = Pick(2, 7); n > 0 && y + leading < bottom; --n, y += leading) {
      std::string line = Words(3, 5);
      // The condition draws the next word and measures the line with it; a word that would not fit
      // is dropped and ends the line. The first three to five words are not measured.
      for (std::string more; Width(line + " " + (more = Words(1, 1)), size_, face) < right - left;) line += " " + more;
      Text(line, left, y + size_, size_, text_, face);
    }
    return y;
  }

  // A row of buttons filled a few levels off the window (or bordered), a few
  // points apart; answers the row's bottom.
  double Buttons(double left, double top, double right, bool faint) {
    const char* face = Face();
    const double height = Pick(20, 28);
    // One row in four has no gaps, its buttons touching like the segments of one control.
    const double gap = Pick(0, 3) == 0 ? 0 : Pick(4, 12);
    const int levels = Pick(4, 24);
    double x = left;
    for (int i = 0; i < 12; ++i) {
      const std::string label = Words(1, 1);
      const double w = Width(label, size_, face) + 2 * Pick(8, 14);
      if (x + w > right) break;
      const Box b{P(x), P(top), P(x + w), P(top + height)};
      if (faint) {
        // Among touching buttons the second is 20 levels further off, 24 to 44 in all, so that its
        // edges show against neighbours of the same fill.
        const double fill = Off(background_, gap == 0 && i == 1 ? levels + 20 : levels);
        if (Pick(0, 1) == 0) {
          screen_->Rounded(b, P(Pick(3, 6)), fill);
        } else {
          screen_->Fill(b, fill);
        }
      } else {
        screen_->Rounded(b, P(5), Off(background_, 70));
        // Drawn over the first shape and one pixel smaller on each side, which leaves that shape
        // showing as a thin border.
        screen_->Rounded({b.left + std::max(1, P(0.5)), b.top + std::max(1, P(0.5)), b.right - std::max(1, P(0.5)),
                          b.bottom - std::max(1, P(0.5))},
                         P(4), Off(background_, 5));
      }
      Text(label, x + (w - Width(label, size_, face)) / 2, top + height / 2 + size_ * 0.35, size_, text_, face);
      x += w + gap;
    }
    return top + height;
  }

  ScreenKind kind_;
  int scale_;
  std::mt19937 rng_;
  unsigned seed_ = 0;
  int width_ = 0, height_ = 0;
  bool dark_ = false;
  double background_ = 1, text_ = 0;
  const char* face_ = nullptr;
  int size_ = 13;
  std::unique_ptr<Screen> screen_;
  // Keyed by face path and pixel size, so one face at two sizes counts as two entries.
  std::map<std::pair<std::string, int>, int> letters_;
};

// The height in pixels of the ink of an x in the face at the pixel size.
int XHeight(const std::string& face, int size) {
  // Twice the size each way, with the baseline at one and a half, leaves room on all sides so that
  // the x is not cut off.
  Screen s(size * 2, size * 2, 1.0);
  s.Text("x", size / 2, size * 3 / 2, size, 0.0, face);
  const Grey g = s.Pixels();
  int top = -1, bottom = -1;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      // Only pixels darker than halfway between white and the black ink count, so faint smoothing
      // at the edges does not add to the height.
      if (g.At(x, y) >= 128) continue;
      if (top < 0) top = y;
      // One past the last dark row: ink in rows 12 to 18 gives 19 less 12, a height of 7.
      bottom = y + 1;
    }
  }
  return top < 0 ? 0 : bottom - top;
}

struct Case {
  ScreenKind kind;
  int scale;
};

class PageScreens : public ::testing::TestWithParam<Case> {};

TEST_P(PageScreens, TheLetterHeightIsAboutTheXHeightOfTheText) {
  for (const char* face : kFaces) {
    // Checked before any drawing, so that a missing font is reported by name instead of showing up
    // as a wrong height.
    ASSERT_TRUE(std::ifstream(face).good()) << face << " is missing: scripts/bootstrap installs its package";
  }
  const Case c = GetParam();
  constexpr unsigned kScreens = 18;
  for (unsigned seed = 1; seed <= kScreens; ++seed) {
    // The kind and scale add at most 507, less than the step of 7919 between seeds, so no two
    // screens of the whole suite share a seed.
    AppScreen app(c.kind, c.scale, seed * 7919 + static_cast<unsigned>(c.kind) * 101 + static_cast<unsigned>(c.scale));
    const auto [face, size] = app.Commonest();
    const int x_height = XHeight(face, size);
    ASSERT_GT(x_height, 0) << face;
    // The page reads the screen's pixels in place; app is declared before it in the loop body and
    // so outlives it.
    const auto page = Page::Analyse(app.screen().Pixels(), 2);
    ASSERT_TRUE(page);
    const double ratio = static_cast<double>(page->LetterHeight()) / x_height;
    // For an x 7 pixels high, letter heights from 5 to 9 pass: 5/7 is 0.71 and 9/7 is 1.29, while
    // 10/7 is 1.43. An expectation rather than an assertion, so the remaining seeds still run and
    // report.
    EXPECT_TRUE(ratio >= 0.7 && ratio <= 1.4) << app.Describe() << ": letter height " << page->LetterHeight()
                                              << " against an x " << x_height << " pixels high in " << face << " at "
                                              << size << " px";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, PageScreens,
    ::testing::Values(Case{ScreenKind::kMixed, 1}, Case{ScreenKind::kMixed, 2}, Case{ScreenKind::kOneFace, 1},
                      Case{ScreenKind::kOneFace, 2}, Case{ScreenKind::kSparse, 1}, Case{ScreenKind::kSparse, 2},
                      Case{ScreenKind::kEdges, 1}, Case{ScreenKind::kEdges, 2}, Case{ScreenKind::kFaint, 1},
                      Case{ScreenKind::kFaint, 2}, Case{ScreenKind::kWindow, 1}, Case{ScreenKind::kWindow, 2}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = Name(info.param.kind);
      // GoogleTest does not accept spaces in test names, so "one face" at scale 2 becomes
      // one_face_2x. Each pair of kind and scale must stay listed once, as the names have to
      // differ.
      std::replace(name.begin(), name.end(), ' ', '_');
      return name + "_" + std::to_string(info.param.scale) + "x";
    });

}  // namespace
}  // namespace macshim::vision::page
