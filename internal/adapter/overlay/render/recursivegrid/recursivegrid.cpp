/*
 * Draws one level of a recursive grid as native cell and style records, animating when the depth
 * changes. BuildStyle resolves config and theme into a Style and measures the label texts;
 * DrawRecursiveGrid splits the bounds into cells, fits the font sizes to them and passes records
 * whose strings belong to the caches. Each completed draw remembers its bounds, dimensions and
 * depth, from which the next one works out its animation, and Clear forgets them. SetConfig
 * replaces the stored config and frees the caches, but new colours and fonts reach the screen only
 * through the Style a caller passes.
 */
#include "internal/adapter/overlay/render/recursivegrid/recursivegrid.hpp"

#include <algorithm>

#include "internal/domain/grid/labels.hpp"
#include "internal/domain/recursivegrid/recursivegrid.hpp"
#include "internal/ports/text.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::render::recursivegrid {
namespace {

using overlayutil::Native;
using overlayutil::NativeString;

// Nine keys, row by row, for the 3 by 3 grid that replaces invalid dimensions.
constexpr std::string_view kFallbackKeys = "rtyfghvbn";

// A single cell would leave nothing to choose, so 1 by 1 is refused while 1 by 2 passes.
bool ValidDims(domain::GridDimensions d) { return d.cols >= 1 && d.rows >= 1 && d.rows * d.cols >= 2; }

std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> out;
  // Splits by rune rather than by byte, so a key outside ASCII still labels one cell.
  for (sorn::unicode::RuneIterator it(text); !it.Done(); it.Next()) out.emplace_back(it.Bytes());
  return out;
}

badge::FontFit LabelFit(const Style& s) {
  badge::FontFit fit{.Size = static_cast<double>(s.font_size),
                     .MinSize = static_cast<double>(s.min_font_size),
                     .AutohideMultiplier = s.label_autohide_multiplier,
                     .Metrics = s.label_metrics};
  if (s.label_background) {
    const double border = s.LabelBackgroundBorderWidthF();
    // A negative padding means one derived from the font size, with a floor; zero is taken as
    // given. Size 24 gives 14 across and 8 down, while size 8 gives 4 and 2, raised to 6 and 4.
    const int px = s.label_background_padding_x >= 0 ? s.label_background_padding_x
                                                      : std::max(6, static_cast<int>(0.6 * s.font_size));
    const int py = s.label_background_padding_y >= 0 ? s.label_background_padding_y
                                                      : std::max(4, static_cast<int>(0.35 * s.font_size));
    // The border takes room from the text as well, so it counts as padding on both axes.
    fit.PaddingX = px + border;
    fit.PaddingY = py + border;
  }
  return fit;
}

}  // namespace

std::pair<double, bool> Style::LabelFontSizeIn(double scale, const std::vector<geom::Rect>& rects) const {
  return LabelFit(*this).SizeAcross(rects, scale);
}

std::pair<double, bool> Style::SubKeyPreviewFontSizeIn(double scale, domain::GridDimensions next,
                                                        const std::vector<geom::Rect>& rects) const {
  // A size of 0 with false tells the caller to hide the preview.
  if (!sub_key_preview || next.rows <= 0 || next.cols <= 0) return {0, false};
  const badge::FontFit fit{.Size = static_cast<double>(std::max(1, sub_key_preview_font_size)),
                           .MinSize = static_cast<double>(min_font_size),
                           .AutohideMultiplier = sub_key_preview_autohide_multiplier,
                           .Metrics = sub_key_preview_metrics};
  // Without this, an empty list would fall through the loop and answer size 0 as fitting.
  if (rects.empty()) return {0, false};
  double smallest = 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // Each cell is divided as the next level would divide it: 100 by 90 with 3 by 3 gives 33 by
    // 30. Rounding down keeps the size from being overestimated.
    const geom::Rect sub{{0, 0}, {rects[i].Dx() / next.cols, rects[i].Dy() / next.rows}};
    auto [size, fits] = fit.SizeIn(sub, scale);
    // One cell that is too small hides the preview in all of them, so a grid never shows it in
    // part.
    if (!fits) return {0, false};
    // The smallest size wins, so all cells share one. The first pass seeds it, because the initial
    // 0 would win every comparison.
    smallest = i == 0 ? size : std::min(smallest, size);
  }
  return {smallest, true};
}

FittedSizes Style::FitDraw(double scale, const std::vector<geom::Rect>& cells, domain::GridDimensions next) const {
  auto [label, show_label] = LabelFontSizeIn(scale, cells);
  auto [preview, show_preview] = SubKeyPreviewFontSizeIn(scale, next, cells);
  return {label, show_label, preview, show_preview};
}

FittedSizes Style::FitTransition(double scale, const std::vector<geom::Rect>& from, const std::vector<geom::Rect>& to,
                                 domain::GridDimensions next) const {
  // Text must fit at both ends of the animation, so the smaller size is used and it shows only if
  // both ends show it. Sizes 18 and 12 give 12.
  const FittedSizes a = FitDraw(scale, from, next);
  const FittedSizes b = FitDraw(scale, to, next);
  return {std::min(a.LabelSize, b.LabelSize), a.ShowLabel && b.ShowLabel, std::min(a.PreviewSize, b.PreviewSize),
          a.ShowPreview && b.ShowPreview};
}

std::vector<SubKeyPreviewCell> Style::SubKeyPreviewCells(geom::Rect bounds, const std::vector<std::string>& keys,
                                                         domain::GridDimensions dims) const {
  std::vector<SubKeyPreviewCell> out;
  if (!sub_key_preview || keys.empty() || dims.rows <= 0 || dims.cols <= 0) return out;
  const auto cells = mivo::recursivegrid::ComputeGridCells(bounds, dims);
  // Only two odd counts leave a single middle cell, and the preview skips it. For 3 by 3 its index
  // is 1 + 3 * 1 = 4.
  const bool centre_taken = dims.rows % 2 == 1 && dims.cols % 2 == 1;
  const std::size_t centre = static_cast<std::size_t>(dims.cols / 2 + dims.cols * (dims.rows / 2));
  // Stops at the shorter list, so surplus keys are dropped and cells without a key get no entry.
  // Skipping the centre skips its key too, which keeps the later keys on their own cells.
  for (std::size_t i = 0; i < cells.size() && i < keys.size(); ++i) {
    if (centre_taken && i == centre) continue;
    out.push_back({cells[i], sub_key_preview_label_char.empty() ? keys[i] : sub_key_preview_label_char});
  }
  return out;
}

bool Style::PreviewsNextDepth(int n, domain::GridDimensions dims) const {
  return sub_key_preview && n > 0 && dims.rows > 0 && dims.cols > 0;
}

Style BuildStyle(const config::RecursiveGridConfig& config, const config::ThemeProvider* theme) {
  const auto& ui = config.ui;
  Style s;
  s.line_color = ui.line_color.ForTheme(theme, "#465FBC", "#6E82D6");
  s.highlight_color = ui.highlight_color.ForTheme(theme, "#4D0B2377", "#4D8FA2F0");
  s.text_color = ui.text_color.ForTheme(theme, "#465FBC", "#6E82D6");
  s.label_background_color = ui.label_background_color.ForTheme(theme, "#EEF2FF", "#0A1338");
  s.sub_key_preview_text_color = ui.sub_key_preview_text_color.ForTheme(theme, "#465FBC", "#6E82D6");
  // Resolved once here, so measuring and drawing use the same font name.
  s.font_family = ports::ResolveFont(ui.font_family);
  s.line_width = static_cast<int>(ui.line_width);
  s.font_size = static_cast<int>(ui.font_size);
  s.min_font_size = static_cast<int>(ui.min_font_size);
  s.label_background = ui.label_background;
  // Negative paddings are kept as they are; LabelFit turns them into sizes, and the native record
  // receives the raw value.
  s.label_background_padding_x = static_cast<int>(ui.label_background_padding_x);
  s.label_background_padding_y = static_cast<int>(ui.label_background_padding_y);
  s.label_background_border_radius = static_cast<int>(ui.label_background_border_radius);
  s.label_background_border_width = static_cast<int>(ui.label_background_border_width);
  s.label_char = ui.label_char;
  s.label_autohide_multiplier = ui.label_autohide_multiplier;
  s.sub_key_preview = ui.sub_key_preview;
  s.sub_key_preview_font_size = static_cast<int>(ui.sub_key_preview_font_size);
  s.sub_key_preview_autohide_multiplier = ui.sub_key_preview_autohide_multiplier;
  s.sub_key_preview_label_char = ui.sub_key_preview_label_char;

  // The added W keeps the list from being empty and makes sure a wide letter is measured. Upper
  // case matches what the draw puts on the cells.
  const std::vector<std::string> alphabet =
      Characters(mivo::grid::ToUpperUTF8("W" + config.AllKeysIncludingLayers()));
  // A fixed label character replaces every key in the draw, so it alone needs measuring.
  const std::vector<std::string> labels = s.label_char.empty() ? alphabet : std::vector{s.label_char};
  s.label_metrics = badge::MeasureLabels(labels, s.font_family, false, s.font_size);
  const std::vector<std::string> previews =
      s.sub_key_preview_label_char.empty() ? labels : std::vector{s.sub_key_preview_label_char};
  // The same floor of 1 as in SubKeyPreviewFontSizeIn, so the metrics belong to the size that is
  // fitted.
  s.sub_key_preview_metrics =
      badge::MeasureLabels(previews, s.font_family, false, std::max(1, s.sub_key_preview_font_size));
  return s;
}

// A manager passed in is used as it is; otherwise the overlay makes its own. The base is
// initialised before the members, so logger is still intact there and is moved from only
// afterwards.
Overlay::Overlay(OverlayWindow window, config::RecursiveGridConfig config, logging::LoggerPtr logger,
                 std::shared_ptr<overlayutil::CallbackManager> callback_manager)
    : WindowRenderer(window, callback_manager ? std::move(callback_manager)
                                              : overlayutil::CallbackManager::New(logger, "recursivegrid")),
      config_(std::move(config)),
      logger_(logging::OrDiscard(std::move(logger))) {}

derrors::Status Overlay::DrawRecursiveGrid(geom::Rect bounds, int depth, const std::string& keys_in,
                                           domain::GridDimensions dims, const std::string& next_keys,
                                           domain::GridDimensions next_dims, const Style& style,
                                           const VirtualPointerState& pointer) {
  // Empty bounds count as a clear, which also keeps the next draw from animating out of the old
  // grid.
  if (bounds.Empty()) {
    Clear();
    return {};
  }
  logger_->Debug("Drawing recursive-grid", logging::Int("bounds_x", bounds.min.x),
                 logging::Int("bounds_y", bounds.min.y), logging::Int("bounds_width", bounds.Dx()),
                 logging::Int("bounds_height", bounds.Dy()), logging::Int("depth", depth),
                 logging::Int("grid_cols", dims.cols), logging::Int("grid_rows", dims.rows),
                 logging::String("keys", keys_in));
  std::string keys = keys_in;
  // Keys and dimensions are replaced together, so the fallback always has nine keys for nine
  // cells.
  if (!ValidDims(dims)) {
    keys = kFallbackKeys;
    dims = {3, 3};
  }
  const std::vector<std::string> key_chars = Characters(keys);
  const int expected = dims.rows * dims.cols;
  // A mismatch only warns and the draw goes on: with eight keys in a 3 by 3 grid the ninth cell
  // gets an empty label, and surplus keys are ignored.
  if (static_cast<int>(key_chars.size()) != expected) {
    keys_mismatch_.Warn(logger_, keys, "Recursive-grid keys do not match the cell count; some cells will have empty labels",
                        logging::Int("key_count", static_cast<std::int64_t>(key_chars.size())),
                        logging::Int("expected", expected));
  }
  bool animation_enabled;
  std::int64_t duration_ms;
  {
    // Held just for these two reads, so a config change never waits for native drawing.
    std::shared_lock lock(config_mu_);
    animation_enabled = config_.animation.enabled;
    duration_ms = config_.animation.duration_ms;
  }
  // Must come before the shared lock below: for a new style it takes draw_mu_ exclusively, which
  // would deadlock if this thread already held the read side.
  UseStyle(style);

  // Held across the native calls because the records point into cached strings, which are freed
  // only under the write side.
  std::shared_lock draw(draw_mu_);
  const std::vector<geom::Rect> cells = mivo::recursivegrid::ComputeGridCells(bounds, dims);
  std::vector<GridCellRecord> records;
  records.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string label = !style.label_char.empty() ? style.label_char
                        : i < key_chars.size()    ? mivo::grid::ToUpperUTF8(key_chars[i])
                                                  : std::string();
    records.push_back({labels_.Get(label), overlayutil::ToNativeRect(cells[i]), 0, 0, 0});
  }
  std::string preview;
  if (!style.sub_key_preview_label_char.empty()) {
    // Repeats the fixed character once for each cell of the next level, nine times for 3 by 3.
    for (int i = 0; i < next_dims.rows * next_dims.cols; ++i) preview += style.sub_key_preview_label_char;
  } else {
    preview = mivo::grid::ToUpperUTF8(next_keys);
  }
  const char* preview_text = labels_.Get(preview);
  // The fill runs only when the cache is empty, after a style change or a free; other draws reuse
  // the strings.
  const overlayutil::CachedStyle c = style_cache_.Get([&style](overlayutil::CachedStyle& c) {
    c.font_family = NativeString(style.font_family);
    c.bg_color = NativeString(style.highlight_color);
    c.label_bg_color = NativeString(style.label_background_color);
    c.text_color = NativeString(style.text_color);
    // The matched colours repeat the plain ones, so a cell looks the same whichever set is used.
    c.matched_text_color = NativeString(style.text_color);
    c.matched_bg_color = NativeString(style.highlight_color);
    c.matched_border_color = NativeString(style.line_color);
    c.border_color = NativeString(style.line_color);
    c.sub_key_text_color = NativeString(style.sub_key_preview_text_color);
    c.sub_key_font_family = NativeString(style.font_family);
  });

  // Animates in both directions, deeper or back up, but a redraw at the same depth is drawn
  // directly.
  const bool animate = animation_enabled && has_last_ && depth != last_depth_ && !last_bounds_.Empty();
  FittedSizes sizes = style.FitDraw(1.0, cells, next_dims);
  FittedSizes transition = sizes;
  if (animate) {
    // The starting cells are the last bounds split by the new dimensions. If the old grid was
    // split differently its cells are added, so going from 3 by 3 to 2 by 2 fits the text to 4 + 9
    // = 13 origins.
    std::vector<geom::Rect> origins = mivo::recursivegrid::ComputeGridCells(last_bounds_, dims);
    if (ValidDims(last_dims_) && last_dims_ != dims) {
      auto old = mivo::recursivegrid::ComputeGridCells(last_bounds_, last_dims_);
      origins.insert(origins.end(), old.begin(), old.end());
    }
    transition = style.FitTransition(1.0, origins, cells, next_dims);
  }
  // Without next keys the preview is hidden, even when a fixed preview character is set.
  if (!(style.sub_key_preview && !next_keys.empty() && next_dims.rows >= 1 && next_dims.cols >= 1)) {
    sizes.ShowPreview = false;
  }

  GridStyleRecord r{};
  // The cast drops the fraction, so 13.8 becomes 13 and stays within the fitted size.
  r.fontSize = static_cast<int32_t>(sizes.LabelSize);
  r.fontFamily = c.font_family;
  r.backgroundColor = c.bg_color;
  r.labelBackgroundColor = c.label_bg_color;
  r.textColor = c.text_color;
  r.matchedTextColor = c.matched_text_color;
  r.matchedBackgroundColor = c.matched_bg_color;
  r.matchedBorderColor = c.matched_border_color;
  r.borderColor = c.border_color;
  r.borderWidth = style.line_width;
  r.drawLabelBackground = style.label_background ? 1 : 0;
  r.labelBackgroundPaddingX = style.label_background_padding_x;
  r.labelBackgroundPaddingY = style.label_background_padding_y;
  r.labelBackgroundBorderRadius = style.label_background_border_radius;
  r.labelBackgroundBorderWidth = style.label_background_border_width;
  // The record asks whether to hide, so the flag is the reverse of ShowLabel.
  r.hideLabel = sizes.ShowLabel ? 0 : 1;
  r.transitionFontSize = static_cast<int32_t>(transition.LabelSize);
  r.transitionHideLabel = transition.ShowLabel ? 0 : 1;
  r.subKeyGridCols = next_dims.cols;
  r.subKeyGridRows = next_dims.rows;
  r.drawSubKeyPreview = sizes.ShowPreview ? 1 : 0;
  r.subKeyFontSize = static_cast<int32_t>(sizes.PreviewSize);
  r.transitionSubKeyFontSize = static_cast<int32_t>(transition.PreviewSize);
  r.transitionHideSubKeyPreview = transition.ShowPreview ? 0 : 1;
  r.subKeyFontFamily = c.sub_key_font_family;
  r.subKeyTextColor = c.sub_key_text_color;
  r.subKeyKeys = preview_text;

  const auto count = static_cast<int32_t>(records.size());
  if (animate) {
    // The config holds milliseconds and the call takes seconds: 150 becomes 0.15.
    Native().AnimateRecursiveGridTransition(window_, records.data(), count, r,
                                            static_cast<double>(duration_ms) / 1000.0);
  } else {
    Native().DrawGridCells(window_, records.data(), count, r);
  }
  if (pointer.Visible) {
    ShowVirtualPointer(pointer.Position, pointer.Size, pointer.FillColor);
  } else {
    // Removes the dot an earlier draw may have left.
    HideVirtualPointer();
  }
  draw.unlock();
  last_bounds_ = bounds;
  // These are the dimensions after the fallback, so an invalid request is remembered as 3 by 3.
  last_dims_ = dims;
  last_depth_ = depth;
  has_last_ = true;
  return {};
}

void Overlay::Clear() {
  Native().ClearOverlay(window_);
  last_bounds_ = {};
  last_dims_ = {};
  last_depth_ = 0;
  // The next draw then appears at once, with no grid to animate from.
  has_last_ = false;
}


void Overlay::SetConfig(config::RecursiveGridConfig config) {
  {
    // Released before FreeAllCaches takes draw_mu_, so the two locks are never held together.
    std::unique_lock lock(config_mu_);
    config_ = std::move(config);
  }
  // Waits for running draws to let go of their strings; the next draw fills the caches again.
  FreeAllCaches();
}

config::RecursiveGridConfig Overlay::Config() {
  // The copy is made under the lock, so the caller gets a consistent config of its own.
  std::shared_lock lock(config_mu_);
  return config_;
}

}  // namespace mivo::render::recursivegrid
