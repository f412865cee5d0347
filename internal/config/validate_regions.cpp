// Validation of the region-mode sections (grid, recursive grid, bisect,
// monitor select) and of vim, each skipped while its section is disabled,
// with the warnings about the grid's key sets.
#include <set>
#include <string>

#include "internal/config/validate_internal.hpp"
#include "internal/config/vimmapping.hpp"
#include "internal/domain/grid/labels.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::config {

using validation::Invalid;
using validation::kMaxFontSize;

namespace {

// Both bounds are accepted, so 1 and 2147483647 pass while 0 is refused. The size arrives as a
// 64-bit integer, so 2147483648 is seen as too large instead of wrapping to a negative number.
derrors::MaybeError FontSize(std::string_view path, std::int64_t size) {
  if (size < 1 || size > kMaxFontSize)
    return Invalid("%s must be between 1 and %d", path, kMaxFontSize);
  return std::nullopt;
}

// Checks run in list order and stop at the first color that fails, so the order at the call site
// decides which key is reported. The list borrows pointers into the config, which must stay valid
// for the length of the call.
derrors::MaybeError Colors(
    std::string_view prefix,
    std::initializer_list<std::pair<std::string_view, const Color*>> colors) {
  for (const auto& [key, color] : colors) {
    if (auto err = color->Validate(JoinPath(prefix, key))) return err;
  }
  return std::nullopt;
}

// A scoped per-application check: capture scope, then the keys only scroll
// or hints accept.
AppConfigCheck ScopedAppConfigCheck(std::string section) {
  // The section name is moved into the callback, because the callback runs after this function has
  // returned and its parameter is gone.
  return
      [section = std::move(section)](std::size_t i, const AppConfig& entry) -> derrors::MaybeError {
        const std::string path = textfmt::Sprintf("%s.app_configs[%d].capture_scope", section, i);
        // An entry with both a bad scope and a key of another mode is reported for the scope,
        // since this return comes first.
        if (auto err = ValidateCaptureScope(path, entry.capture_scope)) return err;
        return validation::RejectModeSpecificFields(section)(i, entry);
      };
}

// Folds one character, given as its bytes, through grid::DistinctKeys, so repeats are judged by
// the same rule as the usable count. Both 'x' and 'X' come back as 'X'. The U+FFFD fallback keeps
// front() from being called on an empty string.
char32_t UpperRune(std::string_view bytes) {
  const std::u32string upper = grid::DistinctKeys(bytes);
  return upper.empty() ? U'\uFFFD' : upper.front();
}

// Adds up to three kinds of warning about one key set: too few usable keys, repeats, and
// characters outside the typeable range. The kinds are independent, so one set can earn several.
// The consequence text ends the first kind only, because what a short set leads to differs between
// the main characters and the labels.
void WarnGridKeySet(Warnings* warnings, std::string_view path, std::string_view keys,
                    std::string_view consequence) {
  if (warnings == nullptr || keys.empty()) return;
  // Repeats are merged before counting, so "aab" has 2 usable keys and passes this test, while "a"
  // has 1 and is reported.
  const std::size_t usable = grid::DistinctKeys(keys).size();
  if (usable < 2) {
    warnings->Addf("%s has %d usable character and needs at least %d, %s", path, usable, 2,
                   consequence);
  }
  // Two sets keep the warning to one per character. In "aaab" the second 'a' fails the first
  // insert and enters reported_upper, which adds the warning; the third 'a' fails both inserts and
  // stays silent.
  std::set<char32_t> seen_upper;
  std::set<char32_t> reported_upper;
  for (sorn::unicode::RuneIterator it(keys); !it.Done(); it.Next()) {
    const char32_t upper = UpperRune(it.Bytes());
    if (!seen_upper.insert(upper).second && reported_upper.insert(upper).second) {
      warnings->Addf(
          "%s uses %s more than once; the repeat is dropped, so the grid is labeled from fewer "
          "characters than "
          "the option lists",
          path, validation::QuoteRune(upper));
    }
  }
  // A second pass puts the repeat warnings ahead of the untypeable ones. This set holds characters
  // as written, not folded, so the message quotes what is in the option.
  std::set<char32_t> reported;
  for (sorn::unicode::RuneIterator it(keys); !it.Done(); it.Next()) {
    const char32_t rune = it.Rune();
    // The range is printable ASCII without the space, 0x21 to 0x7E, so the space in "a b" is
    // reported.
    const bool typeable = rune >= U'!' && rune <= U'~';
    if (!typeable && reported.insert(rune).second) {
      warnings->Addf(
          "%s contains %s, which cannot be typed as a grid label, so the cells it names cannot be "
          "reached",
          path, validation::QuoteRune(rune));
    }
  }
}

// The main characters are checked whatever their source, but row and column labels only when they
// count as chosen. Otherwise labels derived from the characters would bring a second complaint
// under a key the user did not set.
void WarnGridKeySets(const Config& cfg, Warnings* warnings, const Config* written) {
  WarnGridKeySet(warnings, "grid.characters", cfg.grid.characters,
                 "so the grid is labeled a-z instead");
  // Empty row and column labels make ResolveLabels infer both from the characters alone, which
  // gives the baseline for the comparison below.
  const auto [inferred_rows, inferred_cols] = grid::ResolveLabels(cfg.GridCharacters(), "", "");
  // The tuples hold references to the config's strings and to the inferred pair, so both must
  // outlive the loop. The last element is null when there is no written config.
  const std::tuple<std::string_view, const std::string&, const std::string&, const std::string*>
      labels[] = {
          {"grid.row_labels", cfg.grid.row_labels, inferred_rows,
           written ? &written->grid.row_labels : nullptr},
          {"grid.col_labels", cfg.grid.col_labels, inferred_cols,
           written ? &written->grid.col_labels : nullptr},
      };
  for (const auto& [path, value, inferred, as_written] : labels) {
    // With a written config, any text in it counts as a choice, even text equal to the inferred
    // labels. Without one, a difference from the inferred labels is the only clue.
    const bool chosen = as_written != nullptr ? !as_written->empty() : value != inferred;
    if (chosen)
      WarnGridKeySet(warnings, path, value, "so the grid is capped to the cells they can name");
  }
}

derrors::MaybeError ValidateRegionGridAnimation(std::string_view section,
                                                std::int64_t duration_ms) {
  if (duration_ms < 0) return Invalid("%s.animation.duration_ms must be non-negative", section);
  return std::nullopt;
}

// Bisect and the recursive grid share this check; section supplies the start of the path in the
// messages. Colors come first, then line width, font sizes and label characters, and the first
// failure is the one reported.
derrors::MaybeError ValidateRegionGridUI(std::string_view section, const RecursiveGridUI& ui) {
  const std::string prefix = std::string(section) + ".ui";
  if (auto err = Colors(prefix, {{"line_color", &ui.line_color},
                                 {"highlight_color", &ui.highlight_color},
                                 {"text_color", &ui.text_color},
                                 {"label_background_color", &ui.label_background_color},
                                 {"sub_key_preview_text_color", &ui.sub_key_preview_text_color}})) {
    return err;
  }
  if (ui.line_width < 0) return Invalid("%s.ui.line_width must be non-negative", section);
  if (auto err = FontSize(prefix + ".font_size", ui.font_size)) return err;
  if (auto err = FontSize(prefix + ".min_font_size", ui.min_font_size)) return err;
  if (auto err = FontSize(prefix + ".sub_key_preview_font_size", ui.sub_key_preview_font_size))
    return err;
  // The limit counts code points, not bytes: U+25CF takes three bytes in UTF-8 and passes, "ab" is
  // refused, and an empty label passes.
  if (sorn::unicode::RuneCount(ui.label_char) > 1) {
    return Invalid("%s.ui.label_char must be empty or a single character", section);
  }
  if (sorn::unicode::RuneCount(ui.sub_key_preview_label_char) > 1) {
    return Invalid("%s.ui.sub_key_preview_label_char must be empty or a single character", section);
  }
  return std::nullopt;
}

// Refuses bad mappings and two spellings of the same keys within one table. The map iterates in
// byte order, so "<CR>" is met before "<cr>" and the error is raised on "<cr>", naming "<CR>" as
// the earlier one.
derrors::MaybeError ValidateVimKeymapTable(std::string_view name,
                                           const std::map<std::string, std::string>& table) {
  // Keyed by the normalized notation, with the spelling first met as the value.
  std::map<std::string, std::string> seen;
  for (const auto& [lhs, rhs] : table) {
    // The mapping is checked before its left side is normalized, so a left side that names no
    // readable key is reported as such and not compared.
    if (auto err = CheckVimMapping(lhs, rhs)) return Invalid("%s %q: %v", name, lhs, err->Text());
    // On a clash emplace leaves the stored entry alone, so it->second is still the earlier
    // spelling.
    auto [it, inserted] = seen.emplace(VimNotation(lhs), lhs);
    if (!inserted) return Invalid("%s %q: maps the same keys as %q", name, lhs, it->second);
  }
  return std::nullopt;
}

}  // namespace

// An empty value is accepted as unset. The comparison is case-sensitive, so "Window" is refused.
derrors::MaybeError ValidateCaptureScope(std::string_view path, std::string_view value) {
  if (value.empty() || value == "screen" || value == "window") return std::nullopt;
  return Invalid("%s must be %q or %q", path, "window", "screen");
}

// Errors stop the check at the first one found. Row and column labels are not refused here; they
// can only earn warnings.
derrors::MaybeError ValidateGrid(const Config& cfg, Warnings* warnings, const Config* written) {
  const GridConfig& g = cfg.grid;
  if (!g.enabled) return std::nullopt;
  // Trimming makes a set of nothing but white space count as empty.
  if (strutil::TrimSpace(g.characters).empty()) return Invalid("grid.characters cannot be empty");
  if (!strutil::IsASCII(g.characters))
    return Invalid("grid.characters can only contain ASCII characters");
  if (!strutil::IsASCII(g.sublayer_keys))
    return Invalid("grid.sublayer_keys can only contain ASCII characters");
  if (auto err = ValidateCaptureScope("grid.capture_scope", g.capture_scope)) return err;
  if (g.max_label_length < 2 || g.max_label_length > 4) {
    return Invalid("grid.max_label_length must be between %d and %d", 2, 4);
  }
  if (auto err = Colors("grid.ui", {{"background_color", &g.ui.background_color},
                                    {"text_color", &g.ui.text_color},
                                    {"matched_text_color", &g.ui.matched_text_color},
                                    {"matched_background_color", &g.ui.matched_background_color},
                                    {"matched_border_color", &g.ui.matched_border_color},
                                    {"border_color", &g.ui.border_color}})) {
    return err;
  }
  if (auto err = FontSize("grid.ui.font_size", g.ui.font_size)) return err;
  if (g.ui.border_width < 0) return Invalid("grid.ui.border_width must be non-negative");
  if (auto err =
          ValidateAppConfigsWithCallback("grid", g.app_configs, ScopedAppConfigCheck("grid")))
    return err;
  // Warnings come last, so a grid that is refused adds none of them.
  WarnGridKeySets(cfg, warnings, written);
  return std::nullopt;
}

derrors::MaybeError ValidateMonitorSelect(const Config& cfg) {
  const MonitorSelectConfig& m = cfg.monitor_select;
  if (!m.enabled) return std::nullopt;
  if (m.characters.empty()) return Invalid("monitor_select.characters cannot be empty");
  // Code points are counted without merging repeats, so "11" has 2 and passes.
  if (sorn::unicode::RuneCount(m.characters) < 2) {
    return Invalid("monitor_select.characters must contain at least 2 characters");
  }
  if (auto err =
          Colors("monitor_select.ui", {{"background_color", &m.ui.background_color},
                                       {"text_color", &m.ui.text_color},
                                       {"matched_text_color", &m.ui.matched_text_color},
                                       {"border_color", &m.ui.border_color},
                                       {"backdrop_color", &m.ui.backdrop_color},
                                       {"subtitle_text_color", &m.ui.subtitle_text_color}})) {
    return err;
  }
  if (auto err = FontSize("monitor_select.ui.font_size", m.ui.font_size)) return err;
  return FontSize("monitor_select.ui.subtitle_font_size", m.ui.subtitle_font_size);
}

derrors::MaybeError ValidateBisect(const Config& cfg) {
  const BisectConfig& b = cfg.bisect;
  if (!b.enabled) return std::nullopt;
  if (auto err = ValidateCaptureScope("bisect.capture_scope", b.capture_scope)) return err;
  if (auto err = ValidateRegionGridAnimation("bisect", b.animation.duration_ms)) return err;
  if (auto err = ValidateRegionGridUI("bisect", b.ui)) return err;
  return ValidateAppConfigsWithCallback("bisect", b.app_configs, ScopedAppConfigCheck("bisect"));
}

// The order matters: both dimensions are known to be at least 1 before cells divides by the row
// count, and the cell count is known before the number of keys is compared with it.
derrors::MaybeError ValidateRecursiveGrid(const Config& cfg) {
  const RecursiveGridConfig& r = cfg.recursive_grid;
  if (!r.enabled) return std::nullopt;
  if (r.grid_cols < 1) return Invalid("recursive_grid.grid_cols must be >= %d", 1);
  if (r.grid_rows < 1) return Invalid("recursive_grid.grid_rows must be >= %d", 1);
  // Both factors are at least 1 here; a product beyond any key count is
  // refused by the key-count check, so cap it instead of overflowing.
  auto cells = [](std::int64_t cols, std::int64_t rows) -> std::int64_t {
    // The cap is 2 to the 40th, 1099511627776.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    // Dividing first avoids the overflow. For 2^40 columns and 2^40 rows, kCap / rows is 1, the
    // column count exceeds it, and the cap is returned without multiplying.
    if (cols > kCap / rows) return kCap;
    return cols * rows;
  };
  const std::int64_t product = cells(r.grid_cols, r.grid_rows);
  if (product < 2) {
    return Invalid(
        "recursive_grid grid must have at least 2 cells (grid_cols * grid_rows >= 2); a 1x1 grid "
        "cannot subdivide");
  }
  if (r.max_depth < 1) return Invalid("recursive_grid.max_depth must be >= 1");
  if (auto err = ValidateCaptureScope("recursive_grid.capture_scope", r.capture_scope)) return err;
  if (auto err = ValidateRegionGridAnimation("recursive_grid", r.animation.duration_ms)) return err;
  // There must be one key per cell, counted in code points: a 2x2 grid needs 4, so "abc" is
  // refused.
  if (static_cast<std::int64_t>(sorn::unicode::RuneCount(r.keys)) != product) {
    return Invalid("recursive_grid.keys must have %d characters", product);
  }
  for (const RecursiveGridLayerConfig& layer : r.layers) {
    if (layer.depth < 0) return Invalid("recursive_grid.layers.depth must be >= 0");
    // This must come before cells, where zero rows would be a division by zero.
    if (layer.grid_cols < 1 || layer.grid_rows < 1)
      return Invalid("recursive_grid.layers grid dimensions must be >= 1");
    const std::int64_t layer_cells = cells(layer.grid_cols, layer.grid_rows);
    if (layer_cells < 2) {
      return Invalid(
          "recursive_grid.layers depth %d must have at least 2 cells (grid_cols * grid_rows >= 2); "
          "a 1x1 grid "
          "cannot subdivide",
          layer.depth);
    }
    if (static_cast<std::int64_t>(sorn::unicode::RuneCount(layer.keys)) != layer_cells) {
      return Invalid("recursive_grid.layers depth %d keys length mismatch", layer.depth);
    }
  }
  if (auto err = ValidateRegionGridUI("recursive_grid", r.ui)) return err;
  return ValidateAppConfigsWithCallback("recursive_grid", r.app_configs,
                                        ScopedAppConfigCheck("recursive_grid"));
}

// The tables are checked separately, so the same keys may be mapped in both. A fault in the normal
// table hides one in the visual table.
derrors::MaybeError ValidateVimKeymaps(const std::map<std::string, std::string>& normal,
                                       const std::map<std::string, std::string>& visual) {
  if (auto err = ValidateVimKeymapTable("vim.keymaps.normal", normal)) return err;
  return ValidateVimKeymapTable("vim.keymaps.visual", visual);
}

derrors::MaybeError ValidateVim(const Config& cfg) {
  const VimConfig& v = cfg.vim;
  if (!v.enabled) return std::nullopt;
  if (auto err = ValidateCaptureScope("vim.capture_scope", v.capture_scope)) return err;
  if (auto err = Colors("vim.ui", {{"cursor_color", &v.ui.cursor_color},
                                   {"selection_color", &v.ui.selection_color},
                                   {"match_color", &v.ui.match_color},
                                   {"container_color", &v.ui.container_color},
                                   {"status_background_color", &v.ui.status_background_color},
                                   {"status_text_color", &v.ui.status_text_color}})) {
    return err;
  }
  if (auto err = FontSize("vim.ui.font_size", v.ui.font_size)) return err;
  if (auto err = ValidateVimKeymaps(v.keymaps.normal, v.keymaps.visual)) return err;
  return ValidateAppConfigsWithCallback("vim", v.app_configs, ScopedAppConfigCheck("vim"));
}

}  // namespace mivo::config
