/*
 * Keeps the current surface name and announces its changes, builds the renderers from the
 * configuration, and passes later style pushes, indicator requests and grid-pointer requests on to
 * them. A renderer reference may be null, after a headless start, a failed indicator build or with
 * hints disabled, so each use tests it and skips the request. BuildComponents has to run before
 * ConfigureComponents can reach a renderer. The free functions at the top work out sizes and
 * labels and touch no shared state.
 */
#include "internal/adapter/overlay/manager/manager.hpp"

#include <algorithm>
#include <cmath>

#include "internal/adapter/overlay/render/badge/badge.hpp"

namespace mivo::overlay::manager {
namespace {

int RoundHalfAway(double v) { return static_cast<int>(std::round(v)); }

// Takes the font and character from the appearance and the rest from the configuration. The fill
// colour is not merged here; the grid renderers receive it as a separate argument.
config::VirtualPointerConfig PointerConfig(const config::Config& config, const PointerAppearance& appearance) {
  config::VirtualPointerConfig out = config.virtual_pointer;
  out.ui.font_family = appearance.FontFamily;
  out.ui.character = appearance.Char;
  out.ui.font_size = appearance.FontSize;
  return out;
}

}  // namespace

MonitorSelectStyle MonitorSelectStyle::FittedTo(const MonitorSelectTarget& target, double scale) const {
  const double s = FontSize > 0 ? FontSize : 96;
  const double t = SubtitleFontSize > 0 ? SubtitleFontSize : 18;
  // Only a negative padding is derived; zero is kept as a real choice. Size 96 gives 28.8, so 29,
  // while size 40 gives 12 and is raised to 24. The derived values serve the measuring only and
  // are not written to the result.
  const double px = PaddingX >= 0 ? PaddingX : std::max(24, RoundHalfAway(s * 0.3));
  const double py = PaddingY >= 0 ? PaddingY : std::max(12, RoundHalfAway(s * 0.15));
  const render::badge::MonitorSelectText text{.Label = target.Label,
                                              .Subtitle = target.Subtitle,
                                              .LabelFont = FontFamily,
                                              .SubtitleFont = SubtitleFontFamily,
                                              .LabelSize = s,
                                              .SubtitleSize = t,
                                              .PaddingX = px,
                                              .PaddingY = py,
                                              .Gap = 4};
  auto [label, subtitle] = text.FitIn(target.Bounds, scale, 0.8);
  MonitorSelectStyle out = *this;
  // Truncating keeps the size within the fitted one, so 41.9 becomes 41, and the minimum of 1
  // stops a tiny panel from yielding size 0.
  out.FontSize = std::max(1, static_cast<int>(label));
  out.SubtitleFontSize = std::max(1, static_cast<int>(subtitle));
  return out;
}

// Border widths and corner radii are left unscaled. A font size of 13 at scale 1.5 is 19.5 and
// becomes 20.
VimStyle ScaleVimStyle(double scale, const VimStyle& style) {
  VimStyle out = style;
  out.FontSize = RoundHalfAway(style.FontSize * scale);
  out.Badge.FontSize = RoundHalfAway(style.Badge.FontSize * scale);
  out.Badge.PaddingX = RoundHalfAway(style.Badge.PaddingX * scale);
  out.Badge.PaddingY = RoundHalfAway(style.Badge.PaddingY * scale);
  return out;
}

geom::Rect VimStatusBar(geom::Rect rect, const VimStyle& style) {
  if (rect.Dx() <= 0 || rect.Dy() <= 0) return {};
  const int f = style.FontSize > 0 ? style.FontSize : 13;
  // Truncated, not rounded: size 13 gives 16 + 12 = 28 rows, so a rectangle ending at y 900 has
  // its bar from 872 to 900. One only 20 rows high is taken whole.
  const int bar = static_cast<int>(f * 1.3) + 12;
  const int height = std::min(rect.Dy(), bar);
  return {{rect.min.x, rect.max.y - height}, rect.max};
}

std::map<std::string, std::string> CustomModeLabels(const config::Config& config) {
  std::map<std::string, std::string> out;
  for (const auto& [name, mode] : config.modes) {
    if (!mode.indicator.empty()) out[name] = mode.indicator;
  }
  return out;
}

Mode Base::CurrentMode() {
  std::shared_lock lock(mu_);
  return mode_;
}

// Switching to the current surface does nothing and notifies nobody. The new name is in place
// before the callbacks run, so CurrentMode called from one returns it unless another switch has
// followed.
void Base::SwitchTo(const Mode& next) {
  Mode prev;
  {
    std::unique_lock lock(mu_);
    if (next == mode_) return;
    prev = std::exchange(mode_, next);
  }
  if (logger_) logger_->Debug("Overlay mode switch", logging::String("prev", prev), logging::String("next", next));
  std::vector<std::function<void(const StateChange&)>> callbacks;
  {
    std::unique_lock lock(mu_);
    // Copied so that the callbacks run without the lock and may themselves subscribe, unsubscribe
    // or switch. A callback removed after this copy can therefore still be called once more.
    for (const auto& [id, cb] : subs_) callbacks.push_back(cb);
  }
  const StateChange change{prev, next};
  for (const auto& cb : callbacks) cb(change);
}

std::uint64_t Base::Subscribe(std::function<void(const StateChange&)> callback) {
  std::unique_lock lock(mu_);
  // Ids start at 1 and grow, and the map is ordered by id, so callbacks run in the order they were
  // subscribed.
  subs_[++next_id_] = std::move(callback);
  return next_id_;
}

void Base::Unsubscribe(std::uint64_t id) {
  std::unique_lock lock(mu_);
  subs_.erase(id);
}

void Base::ShowIndicator(ports::Indicator indicator) {
  switch (indicator) {
    case ports::Indicator::kMode:
      if (auto m = ModeIndicatorOverlay()) m->Show();
      break;
    case ports::Indicator::kStickyModifiers:
      if (auto s = StickyModifiersOverlay()) s->Show();
      break;
    case ports::Indicator::kVirtualPointer:
      if (auto v = VirtualPointerOverlay()) v->Show();
      break;
  }
}

// Clears as well as hides, because ShowIndicator only shows the window and draws nothing new into
// it.
void Base::HideIndicator(ports::Indicator indicator) {
  switch (indicator) {
    case ports::Indicator::kMode:
      if (auto m = ModeIndicatorOverlay()) {
        m->Clear();
        m->Hide();
      }
      break;
    case ports::Indicator::kStickyModifiers:
      if (auto s = StickyModifiersOverlay()) {
        s->Clear();
        s->Hide();
      }
      break;
    case ports::Indicator::kVirtualPointer:
      if (auto v = VirtualPointerOverlay()) {
        v->Clear();
        v->Hide();
      }
      break;
  }
}

void Base::ResizeIndicatorToActiveScreen(ports::Indicator indicator) {
  switch (indicator) {
    case ports::Indicator::kMode:
      if (auto m = ModeIndicatorOverlay()) m->ResizeToActiveScreen();
      break;
    case ports::Indicator::kStickyModifiers:
      if (auto s = StickyModifiersOverlay()) s->ResizeToActiveScreen();
      break;
    case ports::Indicator::kVirtualPointer:
      if (auto v = VirtualPointerOverlay()) v->ResizeToActiveScreen();
      break;
  }
}

// The plain grid is absent because its renderer has another type; callers test for "grid" first.
std::shared_ptr<render::recursivegrid::Overlay> Base::LayeredGridOverlay(const Mode& mode) const {
  if (mode == "bisect") return BisectOverlay();
  if (mode == "recursive_grid") return RecursiveGridOverlay();
  return nullptr;
}

// Only the size and fill colour travel with each call; the font family and character reach the
// grid renderers through ConfigureComponents. Surfaces without a grid draw nothing.
void Base::DrawGridPointer(const Mode& mode, geom::Point point, const PointerAppearance& appearance) {
  if (mode == "grid") {
    if (auto g = GridOverlay()) g->ShowVirtualPointer(point, appearance.FontSize, appearance.FillColor);
  } else if (auto layered = LayeredGridOverlay(mode)) {
    layered->ShowVirtualPointer(point, appearance.FontSize, appearance.FillColor);
  }
}

void Base::HideGridPointer(const Mode& mode) {
  if (mode == "grid") {
    if (auto g = GridOverlay()) g->HideVirtualPointer();
  } else if (auto layered = LayeredGridOverlay(mode)) {
    layered->HideVirtualPointer();
  }
}

void Base::ApplyGridPointer(const Mode& mode, const VirtualPointerState& state) {
  if (state.Visible) {
    // The braces fill PointerAppearance by position: fill colour, font family, character, size.
    // The first three are all strings, so a swapped pair would still compile.
    DrawGridPointer(mode, state.Position, {state.FillColor, state.FontName, state.Char, state.Size});
  } else {
    HideGridPointer(mode);
  }
}

derrors::Result<Components> Base::BuildComponents(const ComponentSpec& spec) {
  const logging::LoggerPtr logger = logging::OrDiscard(spec.Logger);
  // Named so that it outlives the reference below, which binds to it when no configuration was
  // given. The defaults are computed only in that case.
  const config::Config defaults = spec.Config ? config::Config{} : config::NewDefaultConfig();
  const config::Config& cfg = spec.Config ? *spec.Config : defaults;
  if (spec.Headless) {
    logger->Debug("Overlay is headless; building no render components");
    // Returns before any reference is replaced, so renderers set earlier stay in place.
    return Components{};
  }
  Components c;
  c.Grid = std::make_shared<render::grid::Overlay>(logger, spec.Window, cfg.grid);
  c.RecursiveGrid = std::make_shared<render::recursivegrid::Overlay>(
      spec.Window, cfg.recursive_grid, logger, render::overlayutil::CallbackManager::New(logger, "recursivegrid"));
  c.Bisect = std::make_shared<render::recursivegrid::Overlay>(
      spec.Window, cfg.bisect.RenderConfig(), logger,
      render::overlayutil::CallbackManager::New(logger, "recursivegrid"));
  // The grids are built even when disabled, so a later style push can configure them once enabled.
  // Hints enabled later have no renderer until the next build.
  if (cfg.hints.enabled) c.Hints = std::make_shared<render::hints::Overlay>(logger, spec.Window, cfg.hints);
  auto mode = render::modeindicator::Overlay::NewOverlay(CustomModeLabels(cfg), spec.Theme, logger,
                                                         cfg.mode_indicator);
  if (mode) {
    c.ModeIndicator = std::move(*mode);
  } else {
    // A failed indicator is logged and stays null, and the build goes on without it.
    logger->Warn("Failed to build the mode indicator overlay", logging::Err(mode.error()));
  }
  auto sticky = render::stickyindicator::Overlay::NewOverlay(spec.Theme, logger, cfg.sticky_modifiers.ui);
  if (sticky) {
    c.StickyModifiers = std::move(*sticky);
  } else {
    logger->Warn("Failed to build the sticky modifiers indicator overlay", logging::Err(sticky.error()));
  }
  const auto& vp = cfg.virtual_pointer.ui;
  auto pointer = render::virtualpointer::Overlay::NewOverlay(vp.character, static_cast<int>(vp.font_size),
                                                             vp.font_family, vp.text_color.light,
                                                             vp.text_color.dark, spec.Theme, logger);
  // Registered before the pointer's result is checked, so these six stay usable when it fails. A
  // null entry also replaces an older renderer, as when hints are now disabled.
  UseHintOverlay(c.Hints);
  UseGridOverlay(c.Grid);
  UseRecursiveGridOverlay(c.RecursiveGrid);
  UseBisectOverlay(c.Bisect);
  UseModeIndicatorOverlay(c.ModeIndicator);
  UseStickyModifiersOverlay(c.StickyModifiers);
  if (!pointer) {
    return derrors::Fail(
        derrors::Wrap(pointer.error(), derrors::kOverlayFailed, "failed to create virtual pointer overlay"));
  }
  c.VirtualPointer = std::move(*pointer);
  // The qualified name bypasses a platform's override, so a platform that adds work there has to
  // do it itself with the returned components.
  Base::UseVirtualPointerOverlay(c.VirtualPointer);
  return c;
}

// A null configuration changes nothing. Hints and the three grids keep their previous settings
// while their section is disabled; the indicators and the virtual pointer are updated regardless.
void Base::ConfigureComponents(const config::Config* config, const PointerAppearance& appearance) {
  if (!config) return;
  const config::VirtualPointerConfig pointer = PointerConfig(*config, appearance);
  if (auto h = HintOverlay(); h && config->hints.enabled) h->SetConfig(config->hints);
  if (auto g = GridOverlay(); g && config->grid.enabled) {
    g->SetConfig(config->grid);
    g->SetVirtualPointerConfig(pointer.ui, appearance.FillColor);
  }
  if (auto r = RecursiveGridOverlay(); r && config->recursive_grid.enabled) {
    r->SetConfig(config->recursive_grid);
    r->SetVirtualPointerConfig(pointer.ui, appearance.FillColor);
  }
  if (auto b = BisectOverlay(); b && config->bisect.enabled) {
    b->SetConfig(config->bisect.RenderConfig());
    b->SetVirtualPointerConfig(pointer.ui, appearance.FillColor);
  }
  // The labels are collected anew on each push, so added, changed or emptied indicator texts take
  // effect without a rebuild.
  if (auto m = ModeIndicatorOverlay()) m->SetConfig(config->mode_indicator, CustomModeLabels(*config));
  if (auto s = StickyModifiersOverlay()) s->SetConfig(config->sticky_modifiers.ui);
  if (auto v = VirtualPointerOverlay()) v->SetConfig(pointer);
}

}  // namespace mivo::overlay::manager
