/*
 * Draws labelled grid cells into a native overlay window and tries to send just what changed since
 * the last draw. DrawGrid remembers the grid, input and style it drew; IncrementalUpdate compares
 * the new ones with them and either updates the typed prefix, sends a cell difference or declines,
 * which leads to Clear and a full redraw through FilterByViewport and DrawCells. Clear and
 * SetViewport forget the remembered grid and so force that full path. Config, viewport and
 * remembered state each have their own mutex, and draw_mu_ is held shared while records are built
 * and handed to the native side.
 */
#include "internal/adapter/overlay/render/grid/grid.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "internal/ports/text.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::render::grid {
namespace {

using mivo::grid::Cell;
using overlayutil::Native;
using overlayutil::NativeString;

constexpr double kMinLabelSize = 4;

double FitLabel(const badge::LabelMetrics& metrics, std::size_t n, geom::Rect rect, double scale, double size) {
  badge::FontFit fit{.Size = size, .Metrics = metrics.Repeated(static_cast<int>(std::max<std::size_t>(n, 1)))};
  auto [fitted, fits] = fit.SizeIn(rect, scale);
  if (fits && fitted >= kMinLabelSize) return fitted;
  return std::min(size, kMinLabelSize);
}

// Allocation figures for the debug perf line.
struct HeapFigures {
  std::uint64_t allocated = 0;
  std::uint64_t system = 0;
};
HeapFigures Heap() {
  // hblkhd counts blocks mapped outside the arena, so it is added to both the bytes in use and the
  // bytes obtained from the system.
  struct mallinfo2 m = mallinfo2();
  return {m.uordblks + m.hblkhd, m.arena + m.hblkhd};
}

overlayutil::RecordPool<GridCellRecord>& Pool() { return overlayutil::RecordPool<GridCellRecord>::Shared(); }

// Screen sizes for the background prewarm; a size not listed here is drawn the same way, just
// without the head start.
const geom::Point kPrewarmSizes[] = {{1280, 800},  {1366, 768},  {1440, 900}, {1920, 1080},
                                     {2560, 1440}, {3440, 1440}, {3840, 2160}};

}  // namespace

// Fits the last cell's label and uses that size for the whole grid, so the cost does not depend on
// the number of cells. An empty grid gets the configured size.
double Style::LabelFontSizeFor(double scale, const mivo::grid::Grid& grid) const {
  const auto& cells = grid.Cells();
  if (cells.empty()) return font_size;
  const Cell& last = cells.back();
  return FitLabel(character_metrics, sorn::unicode::RuneCount(last.coordinate), last.bounds, scale, font_size);
}

// Subgrid labels are one character long. The smallest fit over the rectangles is used so that all
// labels share a size; an empty list returns the scaled starting size.
double Style::SubgridLabelFontSizeIn(double scale, double factor, const std::vector<geom::Rect>& rects) const {
  const double start = factor * font_size;
  double smallest = start;
  for (const auto& r : rects) smallest = std::min(smallest, FitLabel(character_metrics, 1, r, scale, start));
  return smallest;
}

// Colours are kept both as text, which StyleRecord passes on, and as packed ARGB. The packed
// values are parsed from the theme-resolved texts, so those must be set first.
Style BuildStyle(const config::ThemeProvider* theme, const config::GridConfig& grid) {
  const auto& ui = grid.ui;
  Style s;
  s.font_size = static_cast<int>(ui.font_size);
  s.font_family = ports::ResolveFont(ui.font_family);
  s.border_width = static_cast<int>(ui.border_width);
  s.show_labels = true;
  s.background_color = ui.background_color.ForTheme(theme, "#99EEF2FF", "#990A1338");
  s.text_color = ui.text_color.ForTheme(theme, "#17327A", "#E8EEFF");
  s.matched_text_color = ui.matched_text_color.ForTheme(theme, "#F8FAFF", "#081022");
  s.matched_background_color = ui.matched_background_color.ForTheme(theme, "#73465FBC", "#B38FA2F0");
  s.matched_border_color = ui.matched_border_color.ForTheme(theme, "#99465FBC", "#B38FA2F0");
  s.border_color = ui.border_color.ForTheme(theme, "#99465FBC", "#996E82D6");
  s.background_color_argb = badge::ParseHexARGB(s.background_color);
  s.text_color_argb = badge::ParseHexARGB(s.text_color);
  s.matched_text_color_argb = badge::ParseHexARGB(s.matched_text_color);
  s.matched_background_color_argb = badge::ParseHexARGB(s.matched_background_color);
  s.matched_border_color_argb = badge::ParseHexARGB(s.matched_border_color);
  s.border_color_argb = badge::ParseHexARGB(s.border_color);

  // The average width is taken over all key sets joined together, so a character that occurs in
  // two of them weighs twice.
  std::string alphabet =
      mivo::grid::ToUpperUTF8(grid.characters + grid.row_labels + grid.col_labels + grid.sublayer_keys);
  // With no keys configured there would be nothing to measure, and a width of 0 would mean no
  // width limit at all.
  if (alphabet.empty()) alphabet = "ASDFGHJKL";
  double total = 0;
  int count = 0;
  for (sorn::unicode::RuneIterator it(alphabet); !it.Done(); it.Next()) {
    total += badge::MeasureLabels({std::string(it.Bytes())}, s.font_family, false, s.font_size).WidthPerSize;
    ++count;
  }
  // Only the width is measured; the height is a fixed 0.8 per point, so a cell 20 high allows 18 /
  // 0.8 = 22.5.
  s.character_metrics = {count > 0 ? total / count : 0, 0.8};
  return s;
}

// The base is initialised before the members, so the callback manager gets its copy of the logger
// before logger_ moves it away.
Overlay::Overlay(logging::LoggerPtr logger, OverlayWindow window, config::GridConfig config)
    : WindowRenderer(window, overlayutil::CallbackManager::New(logger, "grid")),
      logger_(logging::OrDiscard(std::move(logger))),
      config_(std::move(config)) {
  if (config_.prewarm_enabled) {
    mivo::grid::Options options{.characters = config_.characters,
                                .row_labels = config_.row_labels,
                                .col_labels = config_.col_labels,
                                .max_label_length = static_cast<int>(config_.max_label_length),
                                .display_scale = 0};
    // The task captures the options by value and not this object, as it can still be running after
    // the constructor has returned.
    auto started = prewarm_.Go([options] {
      for (geom::Point size : kPrewarmSizes) {
        mivo::grid::NewGridWithOptions(options, logging::Discard(), geom::Rect{{0, 0}, size});
      }
    });
    // Only a head start: the grids are made when first drawn all the same.
    if (!started) logger_->Debug("Grid prewarm skipped", logging::Err(started.error()));
  }
}

// Blocks until the background prewarm has ended, so destruction can take as long as the grids
// still being built.
Overlay::~Overlay() { prewarm_.Wait(); }

// Returns a copy, so the caller can use it without the lock while SetConfig replaces the original.
config::GridConfig Overlay::Config() {
  std::shared_lock lock(config_mu_);
  return config_;
}

void Overlay::SetConfig(config::GridConfig config) {
  {
    std::unique_lock lock(config_mu_);
    config_ = std::move(config);
  }
  // Runs after config_mu_ is released, so the caches are never freed while this call holds the
  // config lock.
  FreeAllCaches();
}

// Just the strings go through the style cache. Font size and border width are filled in on each
// call, so grid and subgrid can use different sizes with the same strings.
GridStyleRecord Overlay::StyleRecord(const Style& style, int font_size) {
  const overlayutil::CachedStyle c = style_cache_.Get([&style](overlayutil::CachedStyle& c) {
    c.font_family = NativeString(style.font_family);
    c.bg_color = NativeString(style.background_color);
    c.text_color = NativeString(style.text_color);
    c.matched_text_color = NativeString(style.matched_text_color);
    c.matched_bg_color = NativeString(style.matched_background_color);
    c.matched_border_color = NativeString(style.matched_border_color);
    c.border_color = NativeString(style.border_color);
  });
  GridStyleRecord r{};
  r.fontSize = font_size;
  r.fontFamily = c.font_family;
  r.backgroundColor = c.bg_color;
  r.textColor = c.text_color;
  r.matchedTextColor = c.matched_text_color;
  r.matchedBackgroundColor = c.matched_bg_color;
  r.matchedBorderColor = c.matched_border_color;
  r.borderColor = c.border_color;
  r.borderWidth = style.border_width;
  return r;
}

// An empty input matches nothing, although every label starts with it. For "AB" the cell "ABC" is
// matched with a prefix length of 2, counted in bytes.
GridCellRecord Overlay::CellRecord(const Cell& cell, const std::string& input) {
  const bool matched = !input.empty() && cell.coordinate.starts_with(input);
  return {labels_.Get(cell.coordinate), overlayutil::ToNativeRect(cell.bounds), matched ? 1 : 0, 0,
          matched ? static_cast<int32_t>(input.size()) : 0};
}

derrors::Status Overlay::DrawGrid(const mivo::grid::GridPtr& grid, const std::string& input, const Style& style) {
  if (!grid || grid->Cells().empty()) {
    Clear();
    return {};
  }
  // The heap figures are read just when debug logging is on; otherwise they stay zero and are not
  // logged.
  const bool perf = logger_->Enabled(logging::Level::kDebug);
  const auto start = std::chrono::steady_clock::now();
  const HeapFigures before = perf ? Heap() : HeapFigures{};
  UseStyle(style);

  // Decides only whether an incremental attempt is worth making and logging. IncrementalUpdate
  // reads the state again under its own lock and declines if the grid has gone in between.
  bool had_previous;
  {
    std::shared_lock lock(state_mu_);
    had_previous = previous_grid_ != nullptr;
  }
  if (had_previous) {
    if (IncrementalUpdate(*grid, input, style)) {
      // The new state is stored only once the update has succeeded; after a refusal the full
      // redraw below stores it instead.
      std::unique_lock lock(state_mu_);
      previous_grid_ = grid;
      previous_input_ = input;
      previous_style_ = style;
      logger_->Debug("Grid incremental update successful");
      return {};
    }
    logger_->Debug("Grid incremental update failed, falling back to full redraw");
  }

  Clear();
  const auto cells = FilterByViewport(*grid);
  // The label size comes from the whole grid and not from the filtered cells, so it stays the same
  // when the viewport moves. The cast drops the fraction: 15.9 becomes 15.
  DrawCells(cells, input, static_cast<int>(style.LabelFontSizeFor(1, *grid)), style);
  {
    std::unique_lock lock(state_mu_);
    previous_grid_ = grid;
    previous_input_ = input;
    previous_style_ = style;
  }
  if (perf) {
    const HeapFigures after = Heap();
    logger_->Debug("Grid draw perf", logging::Int("cell_count", static_cast<std::int64_t>(grid->Cells().size())),
                   logging::Duration("duration", std::chrono::steady_clock::now() - start),
                   logging::Uint("alloc_bytes_delta", after.allocated - before.allocated),
                   logging::Uint("sys_bytes_delta", after.system - before.system));
  }
  return {};
}

// The returned pointers refer to cells inside the grid, so the grid must outlive the list;
// DrawGrid's own reference keeps it alive.
std::vector<const Cell*> Overlay::FilterByViewport(const mivo::grid::Grid& grid) {
  geom::Rect viewport;
  int max_cells;
  {
    std::shared_lock lock(viewport_mu_);
    viewport = viewport_;
    max_cells = max_cells_;
  }
  std::vector<const Cell*> out;
  out.reserve(grid.Cells().size());
  // A cell limit of 0 or an empty viewport switches off both the overlap test and the limit. A
  // negative limit keeps the overlap test without a cap.
  const bool filter = !viewport.Empty() && max_cells != 0;
  for (const Cell& cell : grid.Cells()) {
    if (filter && !cell.bounds.Overlaps(viewport)) continue;
    out.push_back(&cell);
  }
  // Keeps the first cells in grid order: with a limit of 100 and 300 overlapping cells, the last
  // 200 are dropped.
  if (filter && max_cells > 0 && static_cast<std::size_t>(max_cells) < out.size()) out.resize(max_cells);
  return out;
}

void Overlay::DrawCells(const std::vector<const Cell*>& cells, const std::string& input, int font_size,
                        const Style& style) {
  // The buffer is borrowed from the shared pool and handed back at the end, so repeated full draws
  // can reuse it.
  std::vector<GridCellRecord> records = Pool().Take(cells.size());
  {
    // Held from the first label lookup until the native call returns, so building the records and
    // using them fall under a single hold.
    std::shared_lock draw(draw_mu_);
    int matched = 0;
    for (const Cell* cell : cells) {
      records.push_back(CellRecord(*cell, input));
      matched += records.back().isMatched;
    }
    logger_->Debug("Grid cell match statistics",
                   logging::Int("total_cells", static_cast<std::int64_t>(cells.size())),
                   logging::Int("matched_cells", matched));
    const GridStyleRecord record = StyleRecord(style, font_size);
    // Clears even when no cell is left, so a viewport that excludes everything leaves the window
    // blank.
    Native().ClearOverlay(window_);
    if (!records.empty()) {
      Native().DrawGridCells(window_, records.data(), static_cast<int32_t>(records.size()), record);
    }
  }
  Pool().Give(std::move(records));
}

// Returns true when the window needs no full redraw any more. The remembered state is copied out
// so that the comparison runs without the lock, and the shared pointer keeps the old grid alive
// meanwhile.
bool Overlay::IncrementalUpdate(const mivo::grid::Grid& grid, const std::string& input, const Style& style) {
  std::shared_ptr<const mivo::grid::Grid> previous;
  std::string previous_input;
  Style previous_style;
  {
    std::shared_lock lock(state_mu_);
    previous = previous_grid_;
    previous_input = previous_input_;
    previous_style = previous_style_;
  }
  if (!previous) return false;
  const auto& a = grid.Cells();
  const auto& b = previous->Cells();
  // Cells are compared position by position, so the same cells in another order count as different
  // and go on to StructuralUpdate.
  bool equal = a.size() == b.size();
  for (std::size_t i = 0; equal && i < a.size(); ++i) {
    equal = a[i].coordinate == b[i].coordinate && a[i].bounds == b[i].bounds;
  }
  if (equal && style == previous_style) {
    // Nothing has changed. With typed input no native call is needed; with empty input the refusal
    // makes DrawGrid repaint everything.
    if (input == previous_input) return !input.empty();
    UpdateMatches(input);
    logger_->Debug("Incremental match update",
                   logging::Int("old_input_length", static_cast<std::int64_t>(previous_input.size())),
                   logging::Int("new_input_length", static_cast<std::int64_t>(input.size())));
    return true;
  }
  return StructuralUpdate(grid, *previous, input, previous_input, style, previous_style);
}

// Finds cells to draw and areas to remove by looking labels up in both grids. A new input or style
// marks every cell for drawing, since any of them may look different.
bool Overlay::StructuralUpdate(const mivo::grid::Grid& grid, const mivo::grid::Grid& previous,
                               const std::string& input, const std::string& previous_input, const Style& style,
                               const Style& previous_style) {
  const auto& before = previous.Index();
  const auto& after = grid.Index();
  const bool restyle = input != previous_input || style != previous_style;
  std::vector<const Cell*> upserts;
  for (const Cell& cell : grid.Cells()) {
    auto it = before.find(cell.coordinate);
    if (it == before.end() || !(it->second->bounds == cell.bounds) || restyle) upserts.push_back(&cell);
  }
  std::vector<MivoOverlayRect> removals;
  for (const Cell& cell : previous.Cells()) {
    if (!after.contains(cell.coordinate)) removals.push_back(overlayutil::ToNativeRect(cell.bounds));
  }
  // Everything would be replaced, so a full redraw is chosen. A hundred new cells and a hundred
  // old ones with no label in common end here; the same hundred labels in a new style do not, as
  // nothing is removed.
  if (upserts.size() == grid.Cells().size() && removals.size() == previous.Cells().size()) return false;
  // Both lists are empty when the cells differ only in order; the update then succeeds without a
  // native call.
  if (!upserts.empty() || !removals.empty()) {
    std::shared_lock draw(draw_mu_);
    std::vector<GridCellRecord> records;
    records.reserve(upserts.size());
    for (const Cell* cell : upserts) records.push_back(CellRecord(*cell, input));
    Native().DrawIncrementGrid(window_, records.empty() ? nullptr : records.data(),
                               static_cast<int32_t>(records.size()), removals.empty() ? nullptr : removals.data(),
                               static_cast<int32_t>(removals.size()),
                               StyleRecord(style, static_cast<int>(style.LabelFontSizeFor(1, grid))));
  }
  logger_->Debug("Incremental structural update",
                 logging::Int("cells_added", static_cast<std::int64_t>(upserts.size())),
                 logging::Int("cells_removed", static_cast<std::int64_t>(removals.size())));
  return true;
}

// Sends only the prefix and leaves storing it as the last input to DrawGrid.
void Overlay::UpdateMatches(const std::string& input) { Native().UpdateGridMatchPrefix(window_, input.c_str()); }

// Replaces the window's content with the parts of one cell, each labelled by a single sublayer
// key. The keys are copied first so that config_mu_ is not held while drawing.
void Overlay::ShowSubgrid(const Cell& cell, const Style& style) {
  std::string sublayer_keys;
  {
    std::shared_lock lock(config_mu_);
    sublayer_keys = config_.sublayer_keys;
  }
  UseStyle(style);
  std::shared_lock draw(draw_mu_);
  const std::u32string keys = mivo::grid::SubgridKeys(sublayer_keys, 9);
  const std::vector<geom::Rect> rects = mivo::grid::SubgridCells(cell.bounds, {3, 3});
  std::vector<GridCellRecord> records;
  // Stops at the shorter list: with fewer than nine keys, the remaining parts of the 3 x 3 split
  // are not drawn.
  for (std::size_t i = 0; i < keys.size() && i < rects.size(); ++i) {
    records.push_back({labels_.Get(sorn::unicode::EncodeRune(keys[i])), overlayutil::ToNativeRect(rects[i]), 0, 1, 0});
  }
  const int font_size = static_cast<int>(style.SubgridLabelFontSizeIn(1, 1, rects));
  const GridStyleRecord record = StyleRecord(style, font_size);
  Native().ClearOverlay(window_);
  if (!records.empty()) Native().DrawGridCells(window_, records.data(), static_cast<int32_t>(records.size()), record);
}

void Overlay::SetHideUnmatched(bool hide) { Native().SetHideUnmatched(window_, hide ? 1 : 0); }

// The viewport is read only on the full redraw path, so the remembered grid is dropped to make the
// next DrawGrid take it. The two locks are taken one after the other and never nested.
void Overlay::SetViewport(geom::Rect viewport) {
  {
    std::unique_lock lock(viewport_mu_);
    viewport_ = viewport;
  }
  std::unique_lock lock(state_mu_);
  previous_grid_.reset();
  previous_input_.clear();
  previous_style_ = {};
}

// Does not touch the remembered grid, so the new limit applies from the next full redraw.
void Overlay::SetMaxCells(int max_cells) {
  std::unique_lock lock(viewport_mu_);
  max_cells_ = max_cells;
}

// Takes state_mu_ exclusively, so a caller must not hold it; DrawGrid lets go of its shared lock
// before coming here.
void Overlay::Clear() {
  Native().ClearOverlay(window_);
  std::unique_lock lock(state_mu_);
  previous_grid_.reset();
  previous_input_.clear();
  previous_style_ = {};
}

}  // namespace mivo::render::grid
