// Writes PNG pictures of a hints overlay and of a grid overlay over the
// stand-in's desktop, for people to look at (never compared by pixel):
// <build>/native/overlay/snapshots/hints.png and grid.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "macshim/snapshot/snapshot.hpp"
#include "native/overlay/overlay_fixture_test.hpp"

namespace mivo::native::overlay {
namespace {

namespace fs = std::filesystem;

void ExpectPng(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Filled with zero bytes, so a missing or shorter file fails the comparison with the PNG
  // signature.
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8)) << path;
}

fs::path Written(const std::string& name) {
  const fs::path dir = fs::path(MIVO_OVERLAY_SNAPSHOT_DIR);
  fs::create_directories(dir);
  const fs::path path = dir / name;
  auto written = macshim::snapshot::Write({path.string(), 0, 0});
  // A failed write is reported but does not stop the test; the path is still returned for the
  // signature check.
  EXPECT_TRUE(written) << written.error();
  return path;
}

using SnapshotsTest = OverlayTest;

TEST_F(SnapshotsTest, AHintsOverlay) {
  // Labels over the default desktop's elements, two of them narrowed by "A".
  HintRecord hints[] = {
      {"AS", {396, 144}, {32, 28}, 1}, {"AD", {440, 144}, {32, 28}, 1}, {"SF", {700, 300}, {120, 24}, 0},
      {"SG", {700, 340}, {120, 24}, 0}, {"DF", {900, 500}, {80, 30}, 0},
  };
  HintStyleRecord style{};
  style.fontSize = 13;
  style.backgroundColor = "#F2FFD600";
  style.textColor = "#000000";
  style.matchedTextColor = "#007AFF";
  style.borderColor = "#000000";
  style.borderRadius = -1;
  style.borderWidth = 1;
  // Negative values ask for padding derived from the font, where 0 would mean none.
  style.paddingX = style.paddingY = -1;
  style.showArrow = 1;
  style.placement = 3;
  style.boundaryBorderWidth = style.boundaryBorderRadius = -1;
  MivoDrawHints(window_, hints, 5, style);
  // The query and count agree with the two hints narrowed by "A". The zeroed style falls back to
  // font size 10 and draws no border.
  MivoDrawHintSearchInput(window_, {"a", 2, {20, 40}, 160}, SearchInputStyleRecord{});
  // The search box is always queued, so the picture must wait for the queues.
  stage_.Settle();
  ExpectPng(Written("hints.png"));
}

TEST_F(SnapshotsTest, AGridOverlay) {
  static const char kKeys[] = "ASDFGHJKL";
  std::vector<std::string> labels;
  std::vector<GridCellRecord> cells;
  // Nine columns and six rows fill the 1512 x 982 screen with cells of 168 by about 163.67 points.
  const double w = 1512 / 9.0, h = 982 / 6.0;
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 9; ++col) labels.push_back({kKeys[row], kKeys[col]});
  }
  // The cells point into the label strings, so this loop starts only once the label vector has
  // stopped growing; a reallocation would leave the pointers dangling. Cell 20, for example, is
  // row 2, column 2, labelled "DD", at x = 336.
  for (int i = 0; i < 54; ++i) {
    cells.push_back({labels[static_cast<std::size_t>(i)].c_str(), {{(i % 9) * w, (i / 9) * h}, {w, h}}, 0, 0, 0});
  }
  GridStyleRecord style{};
  style.fontSize = 16;
  style.backgroundColor = "#14FFFFFF";
  style.textColor = "#222222";
  style.matchedTextColor = "#007AFF";
  style.matchedBackgroundColor = "#33007AFF";
  style.matchedBorderColor = "#007AFF";
  style.borderColor = "#80999999";
  style.borderWidth = 1;
  style.drawLabelBackground = 1;
  style.labelBackgroundColor = "#CCFFD600";
  style.labelBackgroundPaddingX = style.labelBackgroundPaddingY = -1;
  style.labelBackgroundBorderRadius = -1;
  style.drawSubKeyPreview = 1;
  style.subKeyGridCols = 3;
  style.subKeyGridRows = 3;
  // Nine characters, one for each cell of the 3 x 3 preview.
  style.subKeyKeys = "QWEASDZXC";
  style.subKeyTextColor = "#66000000";
  MivoDrawGridCells(window_, cells.data(), static_cast<int32_t>(cells.size()), style);
  // Matches the nine labels of the third row, "DA" to "DL".
  MivoUpdateGridMatchPrefix(window_, "D");
  // The middle of the screen; the null label selects the default dot.
  MivoShowCursorIndicator(window_, 756, 491, CursorIndicatorStyleRecord{0, nullptr, nullptr, nullptr, 12, "#FF3B30"});
  stage_.Settle();
  ExpectPng(Written("grid.png"));
}

}  // namespace
}  // namespace mivo::native::overlay
