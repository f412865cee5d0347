// The style resolver: turns the configuration and the current light or dark
// theme into one Style record (every colour, font, size and placement the
// overlay draws with), hands whole copies of it to the overlay adapter, and
// after every re-resolution pushes the renderer configuration and the
// pointer appearance into the overlay manager.
//
// Threading: Apply and Refresh run one at a time (applyMu); readers take a
// copy under the read lock and never wait for a resolution in progress.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "internal/adapter/overlay/manager/manager.hpp"
#include "internal/config/config.hpp"
#include "internal/logging/logging.hpp"

namespace mivo::overlay {

// Where the hint search box goes: an anchor name, its size and offsets.
struct SearchInputLayout {
  std::string Position;
  int Width = 0;
  int Height = 0;
  int XOffset = 0;
  int YOffset = 0;
  bool operator==(const SearchInputLayout&) const = default;
};

struct VirtualPointerStyle {
  int FontSize = 0;
  std::string FillColor;
  std::string Char;
  std::string FontFamily;
  bool operator==(const VirtualPointerStyle&) const = default;
};

// Every resolved overlay style, copied whole into each drawing call.
struct Style {
  render::hints::StyleMode Hints;
  render::hints::SearchInputStyle HintSearchInput;
  SearchInputLayout HintSearchLayout;
  render::grid::Style Grid;
  render::recursivegrid::Style RecursiveGrid;
  render::recursivegrid::Style Bisect;
  manager::MonitorSelectStyle MonitorSelect;
  VirtualPointerStyle VirtualPointer;
  manager::VimStyle Vim;
  bool operator==(const Style&) const = default;
};

// Resolves a configuration for the theme (null: light).
Style ResolveStyle(const config::Config& config, const config::ThemeProvider* theme);

class StyleSource {
 public:
  virtual ~StyleSource() = default;
  virtual Style CurrentStyle() = 0;
};

class StyleOwner : public StyleSource {
 public:
  // Re-resolves with a new configuration and pushes it to the manager.
  virtual void Apply(const config::Config& config) = 0;
  // Re-resolves the stored configuration for the current theme and pushes.
  virtual void Refresh() = 0;
};

class StyleResolver : public StyleOwner {
 public:
  // Resolves the configuration at once (null: the defaults); pushes nothing.
  StyleResolver(std::shared_ptr<manager::Interface> manager, const config::Config* config,
                std::shared_ptr<const config::ThemeProvider> theme, logging::LoggerPtr logger);

  Style CurrentStyle() override;
  void Apply(const config::Config& config) override;
  void Refresh() override;

 private:
  void Resolve(const config::Config& config);
  void Push(const config::Config& config, const Style& style);

  std::shared_ptr<manager::Interface> manager_;
  std::shared_ptr<const config::ThemeProvider> theme_;
  logging::LoggerPtr logger_;
  std::mutex apply_mu_;
  std::shared_mutex mu_;
  config::Config config_;
  Style style_;
};

}  // namespace mivo::overlay
