// The hints renderer: draws hint labels and the hint search box on the
// shared main overlay window. It remembers the hints, typed input and style
// it drew last and brings the screen up to date in the cheapest of three
// ways: a match-only update (only the typed prefix changed), a structural
// update keyed by hint position (some hints appeared, vanished or changed),
// or a full redraw.
//
// Threading: safe for concurrent use. drawMu is held for reading around
// every native call that passes cached strings and for writing while the
// caches are freed, so no cached string is freed while a call uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal/adapter/overlay/logonce/logonce.hpp"
#include "internal/adapter/overlay/render/overlayutil/overlayutil.hpp"
#include "internal/adapter/overlay/render/overlayutil/windowrenderer.hpp"
#include "internal/config/color.hpp"
#include "internal/config/hints.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/geom/geom.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::render::hints {

// One hint to draw, in overlay coordinates.
struct Hint {
  std::string label;
  geom::Point position;
  geom::Point size;            // width and height of the element
  std::string matched_prefix;  // the typed part of the label; empty when none
  bool operator==(const Hint&) const = default;
};

// The resolved look of the hint labels.
struct StyleMode {
  int font_size = 0;
  std::string font_family;
  int border_radius = 0;
  int padding_x = 0;
  int padding_y = 0;
  int border_width = 0;
  std::string placement;
  std::string background_color;
  std::string text_color;
  std::string matched_text_color;
  std::string border_color;
  bool boundary_highlight_enabled = false;
  int boundary_border_width = 0;
  int boundary_border_radius = 0;
  std::string boundary_background_color;
  std::string boundary_border_color;
  bool operator==(const StyleMode&) const = default;
};

// The resolved look of the search box.
struct SearchInputStyle {
  int font_size = 0;
  std::string font_family;
  int border_radius = 0;
  int padding_x = 0;
  int padding_y = 0;
  int border_width = 0;
  std::string background_color;
  std::string text_color;
  std::string border_color;
  bool operator==(const SearchInputStyle&) const = default;
};

// Where the search box goes, computed by the overlay adapter.
struct SearchInputFrame {
  geom::Point position;
  int width = 0;
  bool operator==(const SearchInputFrame&) const = default;
};

// Styles from the hints section for the current theme (null: light).
StyleMode BuildStyle(const config::ThemeProvider* theme, const config::HintsConfig& hints);
SearchInputStyle BuildSearchInputStyle(const config::ThemeProvider* theme, const config::HintsConfig& hints);

class Overlay : public overlayutil::WindowRenderer<StyleMode> {
 public:
  Overlay(logging::LoggerPtr logger, OverlayWindow window, config::HintsConfig config);

  const logging::LoggerPtr& Logger() const { return logger_; }
  config::HintsConfig Config();
  // Replaces the configuration and frees the string caches; the remembered
  // drawing stays, so the next draw compares styles.
  void SetConfig(config::HintsConfig config);

  // Draws the hints with the style (arrows shown). An empty list clears.
  // NOT_SUPPORTED "hint placement is not drawn by the macos overlay" for a
  // placement other than "", "top", "center" or "bottom"; then nothing is
  // drawn or forgotten.
  derrors::Status DrawHintsWithStyle(const std::vector<Hint>& hints, const StyleMode& style);
  // Clears the window and forgets the remembered drawing.
  void Clear();
  derrors::Status DrawSearchInput(const std::string& query, int result_count, const SearchInputFrame& frame,
                                  const SearchInputStyle& style);
  void HideSearchInput();

 private:
  // Whether the screen is up to date after trying the cheaper updates.
  bool IncrementalUpdate(const std::vector<Hint>& hints, const std::string& input, const StyleMode& style);
  bool StructuralUpdate(const std::vector<Hint>& hints, const std::vector<Hint>& previous,
                        const std::string& input, const std::string& previous_input, const StyleMode& style,
                        const StyleMode& previous_style);
  HintStyleRecord StyleRecord(const StyleMode& style, int32_t placement);
  void Remember(const std::vector<Hint>& hints, const std::string& input, const StyleMode& style);

  logging::LoggerPtr logger_;
  logonce::Latch placement_refusal_;
  std::shared_mutex config_mu_;
  config::HintsConfig config_;
  std::shared_mutex state_mu_;
  std::shared_ptr<const std::vector<Hint>> previous_hints_;
  std::string previous_input_;
  StyleMode previous_style_;
};

}  // namespace mivo::render::hints
