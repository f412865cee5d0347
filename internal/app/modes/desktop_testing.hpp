// The handler's dependencies over the stand-in desktop for end-to-end tests:
// the real accessibility, mouse and system adapters, the daemon's hint and
// action services, and the given overlay and vision port (may be null).
#pragma once

#include <memory>

#include "internal/adapter/accessibility/adapter.hpp"
#include "internal/adapter/accessibility/native/client.hpp"
#include "internal/adapter/mouse/adapter.hpp"
#include "internal/adapter/platform/system_adapter.hpp"
#include "internal/app/modes/handler.hpp"

namespace mivo::modes::desktoptesting {

// Builds one accessibility, one system and one mouse adapter and hands the same instances to both
// services, so hints and clicks act on the same desktop. The state, bus and overlay stay shared
// with the caller, who can watch them while the handler runs. Grid, recursive grid and bisect
// components and the action sequence executor are not set here; a test that needs them fills them
// in before creating the handler.
inline HandlerDeps RealAdapterDeps(const std::shared_ptr<config::Config>& config, const logging::LoggerPtr& log,
                                   const std::shared_ptr<state::AppState>& app_state,
                                   const std::shared_ptr<ports::OverlayPort>& overlay, const event::BusPtr& bus,
                                   std::shared_ptr<ports::VisionPort> vision) {
  auto accessibility = std::make_shared<accessibility::Adapter>(
      accessibility::AdapterOptions{.client = accessibility::native::New(nullptr, nullptr)});
  // The roles are taken from the config at this moment, so adjust them before calling this
  // function.
  accessibility->UpdateClickableRoles(config->hints.clickable_roles);
  auto mouse = mouse::NewAdapter(nullptr);
  auto system = platform::NewSystemAdapter();
  HandlerDeps deps;
  deps.ctx = ctx::Context::Background();
  deps.config = config;
  deps.logger = log;
  deps.app_state = app_state;
  deps.cursor_state = std::make_shared<state::CursorState>();
  deps.overlay = overlay;
  // Label characters are also read now, and the vision port is moved into the service as its last
  // use here.
  deps.hint_service = services::NewHintService(
      accessibility, overlay, system,
      hint::NewAlphabetGenerator(config->hints.hint_characters, hint::LabelDirection::kNormal).value(), log,
      config->hints, std::move(vision));
  deps.action_service = services::NewActionService(accessibility, mouse, overlay, system, log);
  deps.hints = std::make_shared<components::HintsComponent>();
  deps.scroll = std::make_shared<components::ScrollComponent>();
  deps.system = system;
  deps.events = bus;
  return deps;
}

}  // namespace mivo::modes::desktoptesting
