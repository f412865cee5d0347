// Configuration reload and run-time set, and the re-application of a new
// configuration to every component in a fixed order.
#include "internal/app/app.hpp"
#include "internal/config/appconfig.hpp"
#include "internal/config/keymap.hpp"
#include "internal/config/loader/inert.hpp"
#include "internal/config/loader/setfield.hpp"
#include "internal/config/validate.hpp"
#include "internal/domain/element/roles.hpp"

namespace mivo::app {

// Leaves the active mode and drops the hotkeys before the configuration under them changes.
// Whoever calls this must bring the hotkeys back: with Restore() when the update fails, or through
// reconfigureAfterUpdate(), which refreshes them, when it succeeds.
void App::prepareForConfigUpdate() {
  if (modes_ && appState_->CurrentMode() != domain::Mode::kIdle) modes_->ExitMode();
  if (hotkeys_) hotkeys_->Unregister();
}

derrors::MaybeError App::ReloadConfig(const ctx::Context& c, const std::string& path) {
  prepareForConfigUpdate();
  // Shared with SetConfigField, so a reload and a field change are never applied at the same time.
  std::scoped_lock lock(configApplyMu_);
  auto [result, err] = configService_->ReloadWithAppContext(c, path, logger_);
  if (err) {
    // The previous configuration stays in force, so its hotkeys are put back before the failure is
    // announced.
    if (hotkeys_) hotkeys_->Restore();
    events_->Publish(event::Event{.name = std::string(event::kConfigReload), .ok = false});
    return err;
  }
  // Not part of reconfigureAfterUpdate(), so each path that applies a configuration has to call
  // it.
  applyClickableRoles(*result.config);
  reconfigureAfterUpdate(result);
  schedulePostReloadVerification();
  events_->Publish(event::Event{.name = std::string(event::kConfigReload), .ok = true});
  return std::nullopt;
}

derrors::MaybeError App::SetConfigField(const ctx::Context&, const std::string& key, const std::string& value) {
  prepareForConfigUpdate();
  std::scoped_lock lock(configApplyMu_);
  auto restore = [this] {
    if (hotkeys_) hotkeys_->Restore();
  };
  // The change starts from the written configuration and yields two: first the effective one, used
  // at run time, and second the written one with the new field in it.
  auto changed = loader::ApplyFieldChange(*configService_->Written(), key, value);
  if (!changed) {
    restore();
    return changed.error();
  }
  auto effective = std::make_shared<const config::Config>(std::move(changed->first));
  auto written = std::make_shared<const config::Config>(std::move(changed->second));
  // Validated before Update(), so a value that breaks the rules never reaches the configuration
  // service or the components.
  if (auto err = config::ValidateWithWarnings(effective.get(), nullptr)) {
    restore();
    return derrors::Wrap(*err, derrors::kInvalidConfig, "config-set validation");
  }
  if (auto updated = configService_->Update(effective, written); !updated) {
    restore();
    return updated.error();
  }
  // Built by hand in the shape a reload returns, so both paths share reconfigureAfterUpdate(). The
  // path is carried over, as it would otherwise be overwritten with an empty one.
  config::LoadResult result;
  result.config = effective;
  result.written = written;
  result.config_path = GetConfigPath();
  applyClickableRoles(*effective);
  reconfigureAfterUpdate(result);
  // Saving comes last. If it fails, the new value is already in use and stays so; the error tells
  // the caller only that it was not persisted, and the hotkeys need no restoring.
  if (auto saved = configService_->SaveOverrideField(key, value); !saved) {
    return derrors::Wrap(saved.error(), derrors::kConfigIOFailed,
                         "config set at runtime but failed to persist (the change will not survive a restart)");
  }
  // Logs the length of the value and not its text, which keeps the setting's content out of the
  // log.
  logger_->Info("Config field updated at runtime", logging::String("key", key),
                logging::Int("value_length", static_cast<std::int64_t>(value.size())));
  return std::nullopt;
}

void App::reconfigureAfterUpdate(const config::LoadResult& result) {
  config::UsePrimaryModifier(*result.config);
  {
    // The exclusive lock covers only the swap. The snapshot handed to the modes and the controller
    // is taken later, in reconfigureRuntimeFromConfig(), so the swap has to come first.
    std::unique_lock lock(configMu_);
    config_ = result.config;
    ConfigPath_ = result.config_path;
  }
  reconfigureRuntimeFromConfig(*result.config);
  if (hotkeys_) hotkeys_->ForceRefresh();
  applyMissionControlDetection(*result.config);
  prepareVimRead(*result.config);
}

// Hands the configuration to each component that exists; an absent one is skipped, so this also
// works with only some of them built.
void App::reconfigureRuntimeFromConfig(const config::Config& cfg) {
  if (eventTap_) configureEventTapHotkeys(cfg);
  if (overlayPort_) overlayPort_->ApplyConfig(cfg);
  if (hintService_) {
    hintService_->UpdateConfig(cfg.hints);
    const std::string direction = config::MergedForApp(cfg.hints, "").label_direction;
    // Any direction other than "reverse" counts as "normal". If the generator cannot be built, the
    // old one stays and the update still succeeds with a warning.
    auto gen = newHintGenerator(cfg, direction == "reverse" ? "reverse" : "normal");
    if (gen) {
      hintService_->UpdateGenerator(ctx_, *gen);
    } else {
      logger_->Warn("Failed to create hint generator during reload, keeping the previous one",
                    logging::Err(gen.error()));
    }
    registerOppositeLabelDirectionGenerator(cfg);
  }
  if (scrollService_) scrollService_->UpdateConfig(cfg.scroll);
  if (actionService_) actionService_->UpdateConfig(cfg.mouse_action);
  const auto snapshot = configSnapshot();
  if (modes_) modes_->UpdateConfig(snapshot);
  if (ipcController_) ipcController_->UpdateConfig(snapshot);
  // The setting counts only where the overlay can be hidden: with true in the file on a system
  // that cannot, hide is false. The state is set only when it differs, so an unrelated reload does
  // not touch it.
  const bool hide = cfg.general.hide_overlay_in_screen_share && loader::HidesFromScreenShareHere();
  if (appState_->IsHiddenForScreenShare() != hide) appState_->SetHiddenForScreenShare(hide);
  if (appState_->IsScrollInverted() != cfg.scroll.invert_scroll) {
    appState_->SetScrollInverted(cfg.scroll.invert_scroll);
    if (scrollService_) scrollService_->SetInvertScroll(cfg.scroll.invert_scroll);
  }
}

void App::applyClickableRoles(const config::Config& cfg) {
  // With hints disabled the roles from before stay in place.
  if (!cfg.hints.enabled || !accessibility_) return;
  const element::RoleResolution roles = element::ResolveRoles(cfg.hints.clickable_roles, "darwin");
  logger_->Debug("Applying clickable roles",
                 logging::Int("configured", static_cast<std::int64_t>(cfg.hints.clickable_roles.size())),
                 logging::Int("resolved", static_cast<std::int64_t>(roles.native.size())));
  accessibility_->UpdateClickableRoles(roles.native);
}

void App::applyMissionControlDetection(const config::Config& cfg) {
  if (appWatcher_) appWatcher_->SetMCDetection(cfg.hints.detect_mission_control);
  if (accessibility_) accessibility_->UpdateMissionControlDetection(cfg.hints.detect_mission_control);
}

void App::prepareVimRead(const config::Config& cfg) {
  // Prepared ahead only if vim is enabled and some binding leads to it. The result is dropped, so
  // a failure here does not fail the update.
  if (vision_ && cfg.vim.enabled && config::BindsMode(cfg, "vim")) (void)vision_->PrepareAccurateRead();
}

void App::schedulePostReloadVerification() {
  std::function<void()> verify;
  {
    // The function is copied under the lock and called outside it, so it may take observerMu_
    // itself without a deadlock.
    std::scoped_lock lock(observerMu_);
    verify = postReloadVerify_;
  }
  if (verify) verify();
}

}  // namespace mivo::app
