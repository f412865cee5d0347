/*
 * Chooses the text and colours for the active mode and hands them to a label box, which does the
 * drawing in its own window. A draw looks for a built-in entry first and a custom label second,
 * and stops before the box if neither gives a text. The configuration and custom labels share one
 * lock, held shared while drawing and exclusively while they are replaced.
 */
#include "internal/adapter/overlay/render/modeindicator/modeindicator.hpp"

#include "internal/ports/text.hpp"

namespace mivo::render::modeindicator {
namespace {

// The entry of a built-in mode's surface name; null for any other name.
const config::ModeIndicatorModeConfig* Entry(const config::ModeIndicatorConfig& c, const std::string& mode) {
  if (mode == "scroll") return &c.scroll;
  if (mode == "hints") return &c.hints;
  if (mode == "grid") return &c.grid;
  if (mode == "recursive_grid") return &c.recursive_grid;
  if (mode == "bisect") return &c.bisect;
  if (mode == "monitor_select") return &c.monitor_select;
  if (mode == "vim") return &c.vim;
  return nullptr;
}

}  // namespace

derrors::Result<std::unique_ptr<Overlay>> Overlay::NewOverlay(std::map<std::string, std::string> custom_labels,
                                                              std::shared_ptr<const config::ThemeProvider> theme,
                                                              logging::LoggerPtr logger,
                                                              config::ModeIndicatorConfig config) {
  // The logger is copied here because it is moved into the overlay below. A failure to make the
  // box is returned as it is, and no overlay is built.
  auto box = overlayutil::LabelIndicator::New(logger);
  if (!box) return derrors::Fail(box.error());
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Overlay>(
      new Overlay(std::move(*box), std::move(custom_labels), theme, std::move(logger), std::move(config)));
}

// The logger goes through OrDiscard because a caller may pass none.
Overlay::Overlay(std::unique_ptr<overlayutil::LabelIndicator> box, std::map<std::string, std::string> custom_labels,
                 std::shared_ptr<const config::ThemeProvider> theme, logging::LoggerPtr logger, config::ModeIndicatorConfig config)
    : box_(std::move(box)),
      config_(std::move(config)),
      custom_labels_(std::move(custom_labels)),
      theme_(theme),
      logger_(logging::OrDiscard(std::move(logger))) {}

void Overlay::DrawModeIndicator(const std::string& mode, int x, int y) {
  // Held until the box has drawn, since entry may point into config_, which SetConfig would
  // overwrite.
  std::shared_lock lock(config_mu_);
  // Declared out here so that it outlives the branch that points entry at it. Only its text is
  // set, so a custom mode brings no colours of its own.
  config::ModeIndicatorModeConfig custom;
  const config::ModeIndicatorModeConfig* entry = Entry(config_, mode);
  if (!entry) {
    auto it = custom_labels_.find(mode);
    if (it == custom_labels_.end()) return;
    custom.text = it->second;
    entry = &custom;
  }
  // Returns without clearing, so a label drawn earlier stays until something else hides or
  // replaces it.
  if (entry->text.empty()) return;
  const auto& ui = config_.ui;
  const overlayutil::LabelBoxUI box{.font_size = static_cast<int>(ui.font_size),
                                    .font_family = ports::ResolveFont(ui.font_family),
                                    .border_width = static_cast<int>(ui.border_width),
                                    .padding_x = static_cast<int>(ui.padding_x),
                                    .padding_y = static_cast<int>(ui.padding_y),
                                    .border_radius = static_cast<int>(ui.border_radius),
                                    .x_offset = static_cast<int>(ui.indicator_x_offset),
                                    .y_offset = static_cast<int>(ui.indicator_y_offset)};
  // The callback refers to locals, so the box must not keep it after Draw returns. Each colour
  // comes from the mode's entry, then the shared ui colour, then the built-in pair: in the light
  // theme a grid background of "#112233" wins over "#F2EEF2FF".
  box_->Draw({mode, x, y}, entry->text, mode, box, [&] {
    return overlayutil::LabelColors{
        entry->background_color.ForThemeWithOverride(ui.background_color, theme_.get(), "#F2EEF2FF", "#F20A1338"),
        entry->text_color.ForThemeWithOverride(ui.text_color, theme_.get(), "#17327A", "#E8EEFF"),
        entry->border_color.ForThemeWithOverride(ui.border_color, theme_.get(), "#465FBC", "#6E82D6")};
  });
}

void Overlay::SetConfig(config::ModeIndicatorConfig config, std::map<std::string, std::string> custom_labels) {
  {
    std::unique_lock lock(config_mu_);
    config_ = std::move(config);
    custom_labels_ = std::move(custom_labels);
  }
  // Freed after the swap. If it came first, a draw in between could fill the caches again from the
  // old configuration.
  box_->FreeCaches();
}

}  // namespace mivo::render::modeindicator
