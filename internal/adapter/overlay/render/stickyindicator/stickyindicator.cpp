/*
 * Turns the sticky-modifier settings into a label box and lets box_ draw it. Draw reads the
 * settings under a shared lock, and SetConfig replaces them under an exclusive one and then drops
 * what the box has cached, so that the next draw uses the new look.
 */
#include "internal/adapter/overlay/render/stickyindicator/stickyindicator.hpp"

#include "internal/ports/text.hpp"

namespace mivo::render::stickyindicator {

derrors::Result<std::unique_ptr<Overlay>> Overlay::NewOverlay(std::shared_ptr<const config::ThemeProvider> theme,
                                                              logging::LoggerPtr logger, config::StickyModifiersUI ui) {
  auto box = overlayutil::LabelIndicator::New(logger);
  if (!box) return derrors::Fail(box.error());
  return std::unique_ptr<Overlay>(new Overlay(std::move(*box), theme, std::move(logger), std::move(ui)));
}

void Overlay::Draw(int x, int y, const std::string& symbols) {
  if (symbols.empty()) return;
  std::shared_lock lock(config_mu_);
  const overlayutil::LabelBoxUI box{.font_size = static_cast<int>(ui_.font_size),
                                    .font_family = ports::ResolveFont(ui_.font_family),
                                    .border_width = static_cast<int>(ui_.border_width),
                                    .padding_x = static_cast<int>(ui_.padding_x),
                                    .padding_y = static_cast<int>(ui_.padding_y),
                                    .border_radius = static_cast<int>(ui_.border_radius),
                                    .x_offset = static_cast<int>(ui_.indicator_x_offset),
                                    .y_offset = static_cast<int>(ui_.indicator_y_offset)};
  // The key holds just the symbols and the position. Colours come from a callback that reads ui_,
  // which is why the shared lock stays held across this call.
  box_->Draw({symbols, x, y}, symbols, "", box, [&] {
    return overlayutil::LabelColors{ui_.background_color.ForTheme(theme_.get(), "#F2EEF2FF", "#F20A1338"),
                                    ui_.text_color.ForTheme(theme_.get(), "#17327A", "#E8EEFF"),
                                    ui_.border_color.ForTheme(theme_.get(), "#465FBC", "#6E82D6")};
  });
}

void Overlay::SetConfig(config::StickyModifiersUI ui) {
  {
    std::unique_lock lock(config_mu_);
    ui_ = std::move(ui);
  }
  // New colours or paddings do not alter the draw key, so without this an identical draw would be
  // skipped and the old look would stay.
  box_->FreeCaches();
}

}  // namespace mivo::render::stickyindicator
