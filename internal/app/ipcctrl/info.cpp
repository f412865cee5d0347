// Status, the configuration commands, health and the desktop queries.
#include <filesystem>
#include <mutex>

#include "internal/app/ipcctrl/internal.hpp"
#include "internal/app/services/action.hpp"
#include "internal/app/services/hints.hpp"
#include "internal/app/services/scroll.hpp"
#include "internal/config/config.hpp"
#include "internal/config/loader/loader.hpp"
#include "internal/config/loader/service.hpp"
#include "internal/config/loader/setfield.hpp"
#include "internal/config/validate.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/state/app_state.hpp"
#include "internal/domain/state/cursor.hpp"
#include "internal/ipcwire/wire.hpp"
#include "internal/ports/capabilities.hpp"
#include "internal/ports/ports.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipcctrl {
namespace {

// Headless counts as supported, so it neither fails the health report nor brings out the details
// that Capabilities keeps for unsupported features.
bool IsSupportedStatus(const std::string& status) {
  return status == ports::kStatusSupported || status == ports::kStatusHeadless;
}

// Chooses the reply code by who is at fault: serialization and config I/O errors are failures of
// the action, while any other code is put down to the key or value that was given.
Response FieldChangeFailed(const derrors::MaybeError& err) {
  const bool io = derrors::IsCode(err, derrors::kSerializationFailed) || derrors::IsCode(err, derrors::kConfigIOFailed);
  return Refuse(FullText(err), io ? ipcwire::kCodeActionFailed : ipcwire::kCodeInvalidInput);
}

Response ConfigNotAvailable() { return ActionFailed("config not available"); }

}  // namespace

InfoHandler::InfoHandler(Deps deps) : deps_(std::move(deps)) {}

void InfoHandler::Register(Table& table) {
  // Turns a member function into a table entry. The entries capture this, so the handler must
  // outlive the table and must not be moved after registering.
  const auto bind = [this](Response (InfoHandler::*method)(const ctx::Context&, const Command&)) {
    return [this, method](const ctx::Context& c, const Command& command) { return (this->*method)(c, command); };
  };
  table["status"] = bind(&InfoHandler::HandleStatus);
  table["config"] = bind(&InfoHandler::HandleConfig);
  table["reload"] = bind(&InfoHandler::HandleReload);
  table["health"] = bind(&InfoHandler::HandleHealth);
  // Here the key and value are the first arguments. In "config set key value" they follow the
  // subcommand, which HandleConfig strips before calling the same method.
  table["config-set"] = [this](const ctx::Context& c, const Command& command) {
    return HandleConfigSet(c, command.args);
  };
  table["query-displays"] = bind(&InfoHandler::HandleQueryDisplays);
  table["query-cursor"] = bind(&InfoHandler::HandleQueryCursor);
  table["query-window"] = bind(&InfoHandler::HandleQueryWindow);
  table["query-app"] = bind(&InfoHandler::HandleQueryApp);
  table["describe"] = [](const ctx::Context&, const Command&) { return DescribeReply(); };
}

void InfoHandler::UpdateConfig(std::shared_ptr<const config::Config> config) {
  // Only the pointer is swapped under the lock. Requests that already took a Snapshot go on with
  // the old object, which is const and lives until its last holder lets go.
  std::unique_lock lock(mu_);
  deps_.config = std::move(config);
}

void InfoHandler::SetConfigField(SetConfigFieldFunc callback) {
  std::unique_lock lock(mu_);
  // Once a callback is set, HandleConfigSet sends ordinary changes to it and no longer to
  // SetInMemory.
  set_config_field_ = std::move(callback);
}

void InfoHandler::SetInfrastructure(std::shared_ptr<ports::EventTapPort> event_tap,
                                    std::shared_ptr<ports::IPCPort> ipc_server) {
  // Both ports change under one lock, so HandleHealth cannot pair a new event tap with an old
  // server.
  std::unique_lock lock(mu_);
  deps_.event_tap = std::move(event_tap);
  deps_.ipc_server = std::move(ipc_server);
}

std::shared_ptr<const config::Config> InfoHandler::Snapshot() const {
  // Returning a shared_ptr copy lets callers read the configuration for as long as they like
  // without holding the lock. Take it once per request: two calls may return different
  // configurations.
  std::shared_lock lock(mu_);
  return deps_.config;
}

std::string InfoHandler::ResolveConfigPath() const {
  const std::string path = deps_.config_service ? deps_.config_service->Path() : std::string();
  // An empty path gives this fixed text, so the result is meant for display and must not be opened
  // as a file.
  if (path.empty()) return "using default config";
  std::error_code ec;
  // A relative path is resolved against the process's current directory. The error_code form does
  // not throw on a filesystem error, and the path is then shown as it was stored.
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

std::map<std::string, std::string> InfoHandler::Capabilities() const {
  std::map<std::string, std::string> table;
  // An empty table means that nothing is known about the platform. HandleHealth then finds no
  // capability to judge, and so this alone does not make the report unhealthy.
  if (!deps_.system) return table;
  ports::PlatformCapabilities caps = deps_.system->Capabilities();
  // When the overlay can report on itself, its answer replaces the system's general one. The cast
  // gives null for a missing overlay or one without that interface, and the system's entry then
  // stays.
  if (auto reporter = std::dynamic_pointer_cast<ports::OverlayCapabilityReporter>(deps_.overlay)) {
    caps.overlay = reporter->OverlayCapabilities();
  }
  if (caps.platform.empty()) return table;
  table["platform"] = caps.platform;
  for (const ports::CapabilityEntry& entry : caps.Entries()) {
    // A feature that left its status blank is listed as a stub, so that clients do not see an
    // empty value.
    table[entry.key] = entry.capability.status.empty() ? std::string(ports::kStatusStub) : entry.capability.status;
  }
  // Adds the explanation under the feature's key plus "_detail", as in "scroll_detail".
  // HandleHealth recognizes these entries by that suffix and does not read them as statuses. With
  // only_unsupported set, the text appears only when the feature is not working.
  const auto detail = [&](const ports::FeatureCapability& cap, std::string_view key, bool only_unsupported) {
    if (cap.detail.empty()) return;
    if (only_unsupported && IsSupportedStatus(cap.status)) return;
    table[std::string(key) + "_detail"] = cap.detail;
  };
  // The explanation for dark mode detection is given on Linux platforms only, and there whatever
  // the status.
  if (caps.platform.starts_with("linux")) detail(caps.dark_mode_detection, "dark_mode_detection", false);
  detail(caps.overlay, "overlay", false);
  detail(caps.notifications, "notifications", true);
  detail(caps.scroll, "scroll", true);
  detail(caps.mouse_buttons, "mouse_buttons", true);
  detail(caps.process, "process", true);
  return table;
}

std::map<std::string, std::string> InfoHandler::Profile() const {
  // Works on a copy, so the override below does not alter the stored profile.
  std::map<std::string, std::string> table(deps_.profile.begin(), deps_.profile.end());
  // The primary modifier in force, not the platform's default.
  table["primary_modifier"] = action::PrimaryModifier().Canonical();
  return table;
}

std::optional<ipcwire::StatusData> InfoHandler::Status() {
  // One snapshot serves the whole reply, so the four enabled flags at the end come from the same
  // configuration even if a reload happens meanwhile.
  const auto cfg = Snapshot();
  if (!cfg) return std::nullopt;
  ipcwire::StatusData data;
  data.enabled = deps_.app_state->IsEnabled();
  data.mode = deps_.app_state->ModeName();
  data.config = ResolveConfigPath();
  data.capabilities = Capabilities();
  data.profile = Profile();
  data.scroll_inverted = deps_.app_state->IsScrollInverted();
  data.hidden_for_screen_share = deps_.app_state->IsHiddenForScreenShare();
  if (deps_.modes) {
    const FollowSetting follow = deps_.modes->CursorFollowSelection();
    // Left unset when following is unsupported, so a client can tell "off" from "not available".
    if (follow.supported) data.cursor_follow_selection = follow.following;
    data.sticky_modifiers = deps_.modes->StickyModifiers().Canonical();
  }
  if (deps_.slots) {
    for (const auto& [slot, point] : deps_.slots->Snapshot()) {
      data.saved_cursor_slots[slot] = ipcwire::CursorSlotData{point.x, point.y};
    }
  }
  data.hints_enabled = cfg->hints.enabled;
  data.grid_enabled = cfg->grid.enabled;
  data.recursive_grid_enabled = cfg->recursive_grid.enabled;
  data.bisect_enabled = cfg->bisect.enabled;
  return data;
}

Response InfoHandler::HandleStatus(const ctx::Context&, const Command&) {
  auto data = Status();
  if (!data) {
    deps_.logger->Debug("Config is nil in handleStatus");
    return ConfigNotAvailable();
  }
  return OkWith("status retrieved successfully", *data);
}

Response InfoHandler::HandleConfig(const ctx::Context& c, const Command& command) {
  // With no arguments the command is a query: the complete configuration document is returned as
  // the reply's data.
  if (command.args.empty()) {
    const auto cfg = Snapshot();
    if (!cfg) {
      deps_.logger->Debug("Config is nil in handleConfig");
      return ConfigNotAvailable();
    }
    Response r;
    r.success = true;
    r.code = std::string(ipcwire::kCodeOK);
    r.data = loader::DocumentJSON(*cfg);
    return r;
  }
  const std::string& sub = command.args.front();
  // Drops the subcommand so that the handlers see the same layout as the direct commands: "set",
  // key, value becomes key, value.
  const std::vector<std::string> rest(command.args.begin() + 1, command.args.end());
  if (sub == "set") return HandleConfigSet(c, rest);
  if (sub == "reset") return HandleConfigReset(c, rest);
  if (sub == "reload") return HandleReload(c, command);
  return InvalidInput("unknown config subcommand: " + sub);
}

Response InfoHandler::HandleReload(const ctx::Context& c, const Command&) {
  if (!deps_.reload_config) {
    deps_.logger->Debug("Reload config callback is not set");
    return ActionFailed("reload config not available");
  }
  const std::string path = deps_.config_service ? deps_.config_service->Path() : std::string();
  // The callback returns an error or nothing, so a true result is the failure, the reverse of the
  // Result values tested with "!" elsewhere. The path may be empty when there is no config
  // service.
  if (auto err = deps_.reload_config(c, path)) {
    deps_.logger->Warn("Failed to reload config, keeping the previous one");
    return ActionFailed("failed to reload config: " + FullText(err));
  }
  return Ok("config reloaded successfully");
}

Response InfoHandler::HandleConfigSet(const ctx::Context& c, const std::vector<std::string>& args) {
  if (args.size() < 2) return InvalidInput("config-set requires key and value arguments");
  const std::string& key = args[0];
  const std::string& value = args[1];
  // The flag is recognized only as the third argument, and it takes precedence over the callback.
  if (args.size() >= 3 && args[2] == "--no-reload") return SetNoReload(key, value);
  SetConfigFieldFunc set;
  {
    // The callback is copied under the lock but called after its release. Should it lead back to
    // UpdateConfig, which needs the same mutex exclusively, calling it with the lock held would
    // deadlock.
    std::shared_lock lock(mu_);
    set = set_config_field_;
  }
  if (!set) return SetInMemory(key, value);
  if (auto err = set(c, key, value)) return FieldChangeFailed(err);
  return Ok(textfmt::Sprintf("config %s set to %q", key, value));
}

Response InfoHandler::SetNoReload(const std::string& key, const std::string& value) {
  // The change is applied to the written configuration, not to the effective one in use.
  // ApplyFieldChange hands back both results: first the effective configuration, then the new
  // written one.
  const auto written = deps_.config_service ? deps_.config_service->Written() : nullptr;
  if (!written) return ConfigNotAvailable();
  auto changed = loader::ApplyFieldChange(*written, key, value);
  if (!changed) return FieldChangeFailed(changed.error());
  auto effective = std::make_shared<const config::Config>(std::move(changed->first));
  auto new_written = std::make_shared<const config::Config>(std::move(changed->second));
  // The whole configuration is checked before anything is stored, so an
  // invalid value never reaches the override file.
  if (auto err = config::Validate(*effective)) {
    return FieldChangeFailed(derrors::Wrap(*err, derrors::kInvalidConfig, "config-set validation"));
  }
  // The service and this handler are both updated before the override is saved. If saving fails,
  // the new value therefore stays in memory, and the reply says that it was set but not persisted.
  deps_.config_service->Replace(effective, new_written);
  UpdateConfig(effective);
  if (auto saved = deps_.config_service->SaveOverrideField(key, value); !saved) {
    return ActionFailed("config set but failed to persist: " + saved.error().Text());
  }
  return Ok(textfmt::Sprintf("config %s set to %q (reload required to apply)", key, value));
}

// Used when no callback is set. Unlike SetNoReload, it makes no validation or SaveOverrideField
// call of its own and leaves acceptance to the service's Update.
Response InfoHandler::SetInMemory(const std::string& key, const std::string& value) {
  const auto written = deps_.config_service ? deps_.config_service->Written() : nullptr;
  if (!written) return ConfigNotAvailable();
  auto changed = loader::ApplyFieldChange(*written, key, value);
  if (!changed) {
    // Only a failed copy is logged, as it is an internal problem. A bad key or value is simply
    // reported to the caller.
    if (derrors::IsCode(changed.error(), derrors::kSerializationFailed)) {
      deps_.logger->Debug("Failed to copy config for a field change", logging::String("key", key),
                          logging::Err(changed.error()));
    }
    return FieldChangeFailed(changed.error());
  }
  auto effective = std::make_shared<const config::Config>(std::move(changed->first));
  auto new_written = std::make_shared<const config::Config>(std::move(changed->second));
  if (auto updated = deps_.config_service->Update(effective, new_written); !updated) {
    deps_.logger->Debug("Failed to update config service", logging::Err(updated.error()));
    return ActionFailed("failed to apply config: " + updated.error().Text());
  }
  // Runs only after the service has accepted the change, so a refused update leaves Snapshot
  // returning the previous configuration.
  UpdateConfig(effective);
  return Ok(textfmt::Sprintf("config %s set to %q", key, value));
}

Response InfoHandler::HandleConfigReset(const ctx::Context& c, const std::vector<std::string>& args) {
  if (args.empty()) return InvalidInput("config-reset requires a key argument");
  const std::string& key = args[0];
  // The key is checked first, so a mistyped name is reported as such even when there is no config
  // service.
  if (loader::ConfigFieldType(key) == "unknown") return InvalidInput("unknown config field: " + key);
  if (!deps_.config_service) return ConfigNotAvailable();
  // This removes the override but does not touch the configuration in use; the field's value
  // changes only through a reload.
  if (auto removed = deps_.config_service->RemoveOverrideField(key); !removed) {
    return ActionFailed("failed to remove override: " + removed.error().Text());
  }
  if (args.size() >= 2 && args[1] == "--no-reload") {
    return Ok(textfmt::Sprintf("config %s reset (reload required to apply)", key));
  }
  // HandleReload ignores its command, so an empty one will do. If the reload fails, the reply is
  // an error although the override has already been removed.
  return HandleReload(c, Command{});
}

// --- Health ---

std::pair<std::string, bool> KeyboardLayoutsStatus(const std::vector<std::string>& names,
                                                   const std::string& reference, bool unmatched,
                                                   const std::string& configured) {
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  // The text describes the layouts and the bool says whether they count as healthy. Layouts "A"
  // and "B" with no reference give "ok (A, B; keys use the active layout)" and true. Only a
  // configured layout that was not matched gives false.
  if (!names.empty()) {
    if (!configured.empty() && unmatched) return {"not found: " + configured + " (layouts: " + joined + ")", false};
    return {"ok (" + joined + "; keys use " + (reference.empty() ? "the active layout" : reference) + ")", true};
  }
  if (!configured.empty() && unmatched) return {"not found: " + configured + " (layouts not read)", false};
  // With no layouts read and no mismatch reported, the configured name cannot be confirmed yet.
  // That is called unverified but not treated as a fault.
  if (!configured.empty()) return {"unverified: " + configured + " (no keyboard layouts read yet)", true};
  return {"ok (no keyboard layouts read yet)", true};
}

Response InfoHandler::HandleHealth(const ctx::Context& c, const Command&) {
  std::shared_ptr<ports::EventTapPort> tap;
  std::shared_ptr<ports::IPCPort> server;
  {
    // The ports are copied out so that the lock is not held while they are queried below.
    std::shared_lock lock(mu_);
    tap = deps_.event_tap;
    server = deps_.ipc_server;
  }
  ipcwire::HealthData report;
  report.capabilities = Capabilities();
  // Starts true and is only ever cleared. No check returns early, so a single reply lists all the
  // problems found.
  bool healthy = true;
  auto& components = report.components;

  if (!tap) {
    components["event_tap"] = "not initialized";
    healthy = false;
  } else {
    // An idle event tap is healthy; only a missing one counts against the report.
    components["event_tap"] = tap->IsEnabled() ? "ok (active)" : "ok (idle)";
  }
  if (!server) {
    components["ipc_server"] = "not initialized";
    healthy = false;
  } else if (server->IsRunning()) {
    components["ipc_server"] = "ok";
  } else {
    components["ipc_server"] = "not running";
    healthy = false;
  }
  const auto cfg = Snapshot();
  // A missing configuration and an invalid one are reported differently, the latter with the
  // validation error as its text.
  if (!cfg) {
    components["config"] = "not loaded";
    healthy = false;
  } else if (auto err = config::ValidateWithWarnings(cfg.get(), nullptr)) {
    components["config"] = err->Text();
    healthy = false;
  } else {
    components["config"] = "ok";
  }
  // A missing tap or one that cannot report layouts yields null here, and the report then has no
  // keyboard_layouts entry.
  if (auto reporter = std::dynamic_pointer_cast<ports::KeyboardLayoutReporter>(tap)) {
    const ports::KeyboardLayouts layouts = reporter->KeyboardLayouts();
    const std::string configured = cfg ? std::string(strutil::TrimSpace(cfg->general.kb_layout_to_use.darwin)) : "";
    auto [text, ok] = KeyboardLayoutsStatus(layouts.names, layouts.reference, layouts.unmatched, configured);
    components["keyboard_layouts"] = text;
    if (!ok) healthy = false;
  }
  for (const auto& [key, value] : report.capabilities) {
    if (key.ends_with("_detail")) continue;
    // The prefix keeps capabilities apart from components: the capability "scroll" becomes
    // "capability.scroll", while the scroll service's checks are listed as "scroll." plus the
    // check's name.
    components["capability." + key] = value;
    // The platform entry holds a name, not a status, so it must not be judged as one.
    if (key != "platform" && !IsSupportedStatus(value)) healthy = false;
  }
  // Lists a service's checks as "service.check", with "ok" or the error text. A missing service
  // gets one "not initialized" entry under its bare name.
  const auto checks = [&](std::string_view service, bool present, const services::HealthReport& results) {
    if (!present) {
      components[std::string(service)] = "not initialized";
      healthy = false;
      return;
    }
    for (const auto& [check, err] : results) {
      components[std::string(service) + "." + check] = err ? err->Text() : "ok";
      if (err) {
        healthy = false;
        deps_.logger->Debug("Health check failed", logging::String("service", service), logging::String("check", check),
                            logging::Err(err));
      }
    }
  };
  // Both arguments are evaluated before the call, so the report needs its own null test and an
  // empty one is passed for a missing service.
  checks("hints", deps_.hint_service != nullptr,
         deps_.hint_service ? deps_.hint_service->Health(c) : services::HealthReport{});
  checks("grid", deps_.grid_service != nullptr,
         deps_.grid_service ? deps_.grid_service->Health(c) : services::HealthReport{});
  checks("action", deps_.action_service != nullptr,
         deps_.action_service ? deps_.action_service->Health(c) : services::HealthReport{});
  checks("scroll", deps_.scroll_service != nullptr,
         deps_.scroll_service ? deps_.scroll_service->Health(c) : services::HealthReport{});

  report.version = ipcwire::BuildVersion();
  report.config = ResolveConfigPath();
  report.mode = deps_.app_state ? deps_.app_state->ModeName() : std::string();
  report.profile = Profile();
  // An unhealthy result uses a failure code with no message. The report is attached below in
  // either case, so clients should read the data even when the command fails.
  Response r = healthy ? Response{} : Refuse("", ipcwire::kCodeActionFailed);
  if (healthy) {
    r.success = true;
    r.code = std::string(ipcwire::kCodeOK);
  }
  r.data = ipcwire::ToJSON(report);
  return r;
}

// --- Queries ---

Response InfoHandler::HandleQueryDisplays(const ctx::Context& c, const Command&) {
  if (!deps_.action_service) return ActionServiceUnavailable();
  auto displays = deps_.action_service->Displays(c);
  if (!displays) return QueryFailed("displays", displays.error());
  ipcwire::DisplaysData data;
  for (const services::Display& d : *displays) {
    // Bounds are corners, so sizes are differences: x from 1920 to 3840 gives a width of 1920.
    // Displays to the left of or above the origin have negative x or y.
    data.displays.push_back(ipcwire::DisplayData{
        .name = d.name,
        .x = d.bounds.min.x,
        .y = d.bounds.min.y,
        .width = d.bounds.max.x - d.bounds.min.x,
        .height = d.bounds.max.y - d.bounds.min.y,
        .scale = d.scale,
    });
  }
  return OkWith("displays retrieved", data);
}

Response InfoHandler::HandleQueryCursor(const ctx::Context& c, const Command&) {
  if (!deps_.action_service) return ActionServiceUnavailable();
  auto point = deps_.action_service->ObservedCursorPosition(c);
  if (!point) return QueryFailed("cursor", point.error());
  // The displays are needed to place the cursor, so failing to list them fails the whole cursor
  // query.
  auto displays = deps_.action_service->Displays(c);
  if (!displays) return QueryFailed("cursor", displays.error());
  ipcwire::CursorData data{.x = point->x, .y = point->y};
  for (std::size_t i = 0; i < displays->size(); ++i) {
    const geom::Rect& b = (*displays)[i].bounds;
    // The upper edges are exclusive, so neighboring displays do not both claim a shared border:
    // with one display ending at x = 1920 and the next starting there, a cursor at 1920 is on the
    // second.
    if (point->x >= b.min.x && point->x < b.max.x && point->y >= b.min.y && point->y < b.max.y) {
      data.display = (*displays)[i].name;
      // Zero-based position in the list from Displays, the same order that query-displays reports.
      // If no display holds the point, the name and index keep their defaults and the coordinates
      // are still returned.
      data.display_index = static_cast<std::int64_t>(i);
      break;
    }
  }
  return OkWith("cursor retrieved", data);
}

Response InfoHandler::HandleQueryWindow(const ctx::Context& c, const Command&) {
  if (!deps_.action_service) return ActionServiceUnavailable();
  auto window = deps_.action_service->FocusedWindowBounds(c);
  if (!window) return QueryFailed("window", window.error());
  // Having no focused window is a normal answer: the reply succeeds without data. Clients must
  // allow for that before reading the bounds.
  if (!window->found) return Ok("window retrieved");
  const geom::Rect& b = window->bounds;
  return OkWith("window retrieved", ipcwire::WindowData{b.min.x, b.min.y, b.max.x - b.min.x, b.max.y - b.min.y});
}

Response InfoHandler::HandleQueryApp(const ctx::Context& c, const Command&) {
  if (!deps_.action_service) return ActionServiceUnavailable();
  auto bundle = deps_.action_service->FocusedAppBundleID(c);
  // Tested before the bundle identifier is read, because the result holds a value only on success.
  if (!bundle) return QueryFailed("app", bundle.error());
  return OkWith("app retrieved", ipcwire::AppData{*bundle});
}

}  // namespace mivo::ipcctrl
