// Validation of the per-application lists of every section and of the
// user-declared modes.
#include <set>
#include <string>

#include "internal/config/validate_internal.hpp"
#include "internal/domain/modecmd/modecmd.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::config {

using validation::Invalid;

namespace {

// Presence alone is refused, whatever the number: an entry with scroll_step = 0 fails here just as
// one with 5 does. When several steps are set, the first in table order is named.
derrors::MaybeError RejectScrollFields(std::string_view section, std::size_t i,
                                       const AppConfig& entry) {
  const std::pair<std::string_view, bool> fields[] = {
      {"scroll_step", entry.scroll_step.has_value()},
      {"scroll_step_half", entry.scroll_step_half.has_value()},
      {"scroll_step_full", entry.scroll_step_full.has_value()},
  };
  for (const auto& [key, present] : fields) {
    if (present)
      return Invalid("%s.app_configs[%d].%s is only valid for scroll mode", section, i, key);
  }
  return std::nullopt;
}

// Unlike the scroll steps, the two flags count only when they are true; one written as false
// passes as if it were absent. The two containers count as soon as they hold something.
derrors::MaybeError RejectHintsFields(std::string_view section, std::size_t i,
                                      const AppConfig& entry) {
  const std::pair<std::string_view, bool> fields[] = {
      {"additional_clickable_roles", !entry.additional_clickable.empty()},
      {"ignore_clickable_check", entry.ignore_clickable_check.value_or(false)},
      {"visible_check_enabled", entry.visible_check_enabled.value_or(false)},
      {"select_with", !entry.select_with.empty()},
  };
  for (const auto& [key, set] : fields) {
    if (set) return Invalid("%s.app_configs[%d].%s is only valid for hints mode", section, i, key);
  }
  return std::nullopt;
}

// Runs as the per-entry check of the hints list, after the shared walk has accepted the bundle id
// and hotkeys. Each string may be empty, meaning the entry does not set it; otherwise it must
// match one of the listed words exactly, including letter case.
derrors::MaybeError ValidateHintsEntry(std::size_t i, const AppConfig& entry) {
  if (auto err = RejectScrollFields("hints", i, entry)) return err;
  const std::string& strategy = entry.strategy;
  if (!strategy.empty() && strategy != "axtree" && strategy != "vision" && strategy != "contour" &&
      strategy != "segment") {
    return Invalid("hints.app_configs[%d].strategy must be %q, %q, %q, or %q", i, "axtree",
                   "vision", "contour", "segment");
  }
  if (!entry.capture_scope.empty() && entry.capture_scope != "screen" &&
      entry.capture_scope != "window") {
    return Invalid("hints.app_configs[%d].capture_scope must be %q or %q", i, "window", "screen");
  }
  if (!entry.label_direction.empty() && entry.label_direction != "normal" &&
      entry.label_direction != "reverse") {
    return Invalid("hints.app_configs[%d].label_direction must be %q or %q", i, "reverse",
                   "normal");
  }
  return std::nullopt;
}

}  // namespace

namespace validation {

// Builds the check for lists that accept neither scroll nor hints fields. The lambda owns its copy
// of the section name, so it stays valid after the argument is gone. With both kinds of field set,
// the scroll one is reported.
AppConfigCheck RejectModeSpecificFields(std::string section) {
  return
      [section = std::move(section)](std::size_t i, const AppConfig& entry) -> derrors::MaybeError {
        if (auto err = RejectScrollFields(section, i, entry)) return err;
        return RejectHintsFields(section, i, entry);
      };
}

}  // namespace validation

derrors::MaybeError ValidateAppConfigsWithCallback(std::string_view section,
                                                   const std::vector<AppConfig>& entries,
                                                   const AppConfigCheck& check) {
  // Holds normalised ids, so spellings that differ only in ways NormalizeBundleID removes collide:
  // "com.A" followed by " com.a" is a duplicate. The message shows the later id as written, to let
  // the user find it in the file.
  std::set<std::string> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AppConfig& entry = entries[i];
    if (strutil::TrimSpace(entry.bundle_id).empty()) {
      return Invalid("%s.app_configs[%d].bundle_id cannot be empty", section, i);
    }
    if (!seen.insert(NormalizeBundleID(entry.bundle_id)).second) {
      return Invalid("duplicate %s.app_configs bundle_id: %s", section, entry.bundle_id);
    }
    const std::string path = textfmt::Sprintf("%s.app_configs[%d].hotkeys", section, i);
    if (auto err = ValidateHotkeyTable(path, entry.hotkeys)) return err;
    // An empty std::function converts to false; calling it would throw std::bad_function_call. The
    // check runs last, so it can rely on the entry having a non-blank, unique bundle id and a
    // valid hotkey table.
    if (check) {
      if (auto err = check(i, entry)) return err;
    }
  }
  return std::nullopt;
}

derrors::MaybeError ValidateAppConfigs(const Config& cfg) {
  return ValidateAppConfigsWithCallback("hints", cfg.hints.app_configs, ValidateHintsEntry);
}

// The shared walk appends ".app_configs" to the section word, so messages for this list read
// app_configs.app_configs[0]. Scroll steps are accepted here without a check of their value;
// select_with is the one field this callback refuses.
derrors::MaybeError ValidateGlobalAppConfigs(const Config& cfg) {
  return ValidateAppConfigsWithCallback(
      "app_configs", cfg.app_configs,
      [](std::size_t i, const AppConfig& entry) -> derrors::MaybeError {
        if (!entry.select_with.empty()) {
          return Invalid("%s.app_configs[%d].select_with is only valid for hints mode",
                         "app_configs", i);
        }
        return std::nullopt;
      });
}

derrors::MaybeError ValidateScroll(const Config& cfg) {
  const ScrollConfig& s = cfg.scroll;
  if (auto err = ValidateMinValue(s.scroll_step, 1, "scroll.scroll_step")) return err;
  if (auto err = ValidateMinValue(s.scroll_step_half, 1, "scroll.scroll_step_half")) return err;
  if (auto err = ValidateMinValue(s.scroll_step_full, 1, "scroll.scroll_step_full")) return err;
  return ValidateAppConfigsWithCallback(
      "scroll", s.app_configs, [](std::size_t i, const AppConfig& entry) -> derrors::MaybeError {
        // Fields of the wrong mode are reported before bad step values, so an entry with both
        // select_with and scroll_step = 0 gets the select_with message.
        if (auto err = RejectHintsFields("scroll", i, entry)) return err;
        // Pointers avoid copying the optionals. In the loop below, the first star of **value
        // reaches the optional and the second its integer, which is defined only after the
        // has_value test.
        const std::pair<std::string_view, const std::optional<std::int64_t>*> steps[] = {
            {"scroll_step", &entry.scroll_step},
            {"scroll_step_half", &entry.scroll_step_half},
            {"scroll_step_full", &entry.scroll_step_full},
        };
        for (const auto& [key, value] : steps) {
          if (!value->has_value()) continue;
          const std::string path = textfmt::Sprintf("%s.app_configs[%d].%s", "scroll", i, key);
          if (auto err = ValidateMinValue(**value, 1, path)) return err;
        }
        return std::nullopt;
      });
}

derrors::MaybeError ValidateCustomModes(const Config& cfg) {
  for (const auto& [name, mode] : cfg.modes) {
    // Serves both as the start of the name errors and as the section word, so a faulty entry is
    // named modes.resize.app_configs[0].
    const std::string where = "modes." + name;
    if (!modecmd::ValidModeName(name)) {
      return Invalid(
          "%s: a mode name starts with a letter and continues with letters, digits, _ or -", where);
    }
    // The lookup distinguishes letter case: "hints" is refused, while "Hints" may be declared as a
    // mode of its own.
    if (modecmd::LookupMode(name)) {
      return Invalid("%s: %q is a built-in mode command and cannot be declared", where, name);
    }
    if (auto err = ValidateAppConfigsWithCallback(where, mode.app_configs,
                                                  validation::RejectModeSpecificFields(where))) {
      return err;
    }
  }
  return std::nullopt;
}

}  // namespace mivo::config
