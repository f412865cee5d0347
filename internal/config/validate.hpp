// Validation of a whole configuration: one driver that runs every section's
// check in a fixed order and answers the first INVALID_CONFIG error, and the
// section checks themselves. Harmless findings go to a Warnings collector
// (which may be null). Validation only reads the configuration; it is safe
// on any thread as long as nobody changes that configuration meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/config/derived.hpp"
#include "internal/config/warnings.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/domain.hpp"

namespace mivo::config {

// ---- The driver ----

// Every check in its fixed order; the first error wins and nothing after it
// runs. `written` is the configuration as the user wrote it (before derived
// values were filled in) and may be null; so may `warnings`. A null `cfg` is
// refused with "configuration cannot be nil".
derrors::MaybeError ValidateWithWarnings(const Config* cfg, Warnings* warnings,
                                         const WrittenConfig& written = {});
// ValidateWithWarnings with no collector and no written configuration.
derrors::MaybeError Validate(const Config& cfg);

// ---- General sections ----

// "<path> must be at least <minimum>" when value < minimum.
derrors::MaybeError ValidateMinValue(std::int64_t value, std::int64_t minimum,
                                     std::string_view path);
// Refuses the first real value anywhere in the tree that is NaN or infinite.
derrors::MaybeError ValidateFinite(const Config& cfg);
// Refuses the first integer anywhere in the tree outside the 32-bit range:
// sizes, counts, steps and durations beyond it mean nothing on a screen, and
// arithmetic on them would overflow. Runs after every other check, so a
// field with a narrower rule of its own reports that rule.
derrors::MaybeError ValidateIntegerRange(const Config& cfg);
derrors::MaybeError ValidateGeneral(const Config& cfg, Warnings* warnings);
// At least one of hints, grid, recursive grid, bisect and vim is enabled.
derrors::MaybeError ValidateModes(const Config& cfg);
derrors::MaybeError ValidateModeIndicator(const Config& cfg);
derrors::MaybeError ValidateLogging(const Config& cfg);
// The global [hotkeys] table: keys, duplicates and step forms.
derrors::MaybeError ValidateHotkeyBindings(const Config& cfg);
derrors::MaybeError ValidateVirtualPointer(const Config& cfg);
derrors::MaybeError ValidateMouseAction(const Config& cfg);
derrors::MaybeError ValidateStickyModifiers(const Config& cfg);
derrors::MaybeError ValidateSmoothCursor(const Config& cfg);
derrors::MaybeError ValidateSmoothScroll(const Config& cfg);
derrors::MaybeError ValidateHeldRepeat(const Config& cfg, Warnings* warnings);

// ---- Hotkeys ----

// general.primary_modifier: each platform's value is one of Cmd, Command,
// Super, Meta, Ctrl, Control, Alt, Option (trimmed, any letter case).
derrors::MaybeError ValidatePrimaryModifier(const PrimaryModifierConfig& primary);
// The form of one key or chord; `path` names it in messages.
derrors::MaybeError ValidateHotkey(std::string_view key, std::string_view path);
// The form of one step: a known command word, an action subcommand or
// chain, or an exec step (whose command is not examined).
derrors::MaybeError ValidateHotkeyActionString(std::string_view step);
// A comma-separated chain of mouse-button action subcommands.
derrors::MaybeError ValidateActionChain(std::string_view chain);
// The keys and steps of one table; `prefix` is the table's path.
derrors::MaybeError ValidateHotkeyTable(std::string_view prefix, const HotkeyMap& table);
// Duplicate chords and single keys that shadow two-letter sequences.
derrors::MaybeError CheckHotkeyConflicts(std::string_view label, const HotkeyMap& table,
                                         const PrimaryModifierConfig& primary);
// Every mode table as written and as merged with each per-application entry.
derrors::MaybeError CheckHotkeysConflicts(const Config& cfg);
// Every mode table's form, then CheckHotkeysConflicts.
derrors::MaybeError ValidateHotkeys(const Config& cfg);

// ---- Per-application lists and custom modes ----

// A check of one entry of an app_configs list: (index, entry).
using AppConfigCheck = std::function<derrors::MaybeError(std::size_t, const AppConfig&)>;
// Bundle ids present and unique, hotkey tables valid, then `check` (may be
// empty) on each entry; `section` is the word the messages start with.
derrors::MaybeError ValidateAppConfigsWithCallback(std::string_view section,
                                                   const std::vector<AppConfig>& entries,
                                                   const AppConfigCheck& check);
// [[hints.app_configs]].
derrors::MaybeError ValidateAppConfigs(const Config& cfg);
// The top-level [[app_configs]] entries.
derrors::MaybeError ValidateGlobalAppConfigs(const Config& cfg);
// [scroll] steps and [[scroll.app_configs]].
derrors::MaybeError ValidateScroll(const Config& cfg);
// [modes.<name>]: names and their app_configs lists.
derrors::MaybeError ValidateCustomModes(const Config& cfg);

// ---- Hints ----

derrors::MaybeError ValidateHints(const Config& cfg, Warnings* warnings);
// A hook-like step list: every step non-blank and of a valid form.
derrors::MaybeError ValidateHookSteps(std::string_view path, const std::vector<std::string>& steps);

// ---- Region sections and vim ----

// Empty, "screen" or "window".
derrors::MaybeError ValidateCaptureScope(std::string_view path, std::string_view value);
derrors::MaybeError ValidateGrid(const Config& cfg, Warnings* warnings, const Config* written);
derrors::MaybeError ValidateRecursiveGrid(const Config& cfg);
derrors::MaybeError ValidateBisect(const Config& cfg);
derrors::MaybeError ValidateMonitorSelect(const Config& cfg);
derrors::MaybeError ValidateVim(const Config& cfg);
// The [vim.keymaps] normal and visual tables.
derrors::MaybeError ValidateVimKeymaps(const std::map<std::string, std::string>& normal,
                                       const std::map<std::string, std::string>& visual);

// ---- Steps, macros, hooks and mode commands ----

// Called with (path, step) for each non-blank step; an error stops the walk.
using StepVisitor =
    std::function<derrors::MaybeError(std::string_view path, std::string_view step)>;
// Every non-blank step of the configuration in a fixed order: the global
// table, top-level app_configs, the mode tables, per-application tables,
// select-with tables, the deprecated hints lists, hooks, then macros.
derrors::MaybeError EachBindingAction(const Config& cfg, const StepVisitor& visit);
// Whether some step of the configuration starts with exactly this word.
bool BindsMode(const Config& cfg, std::string_view word);
derrors::MaybeError ValidateMacros(const Config& cfg);
derrors::MaybeError ValidateHooks(const Config& cfg, Warnings* warnings);

// A step read as a mode command: its mode and the words after the mode name.
struct ModeCommandStep {
  domain::Mode mode = domain::Mode::kIdle;
  std::vector<std::string> args;
};
// The mode command a step is, or none (a step with a macro placeholder is
// never one; the mode word is matched exactly).
std::optional<ModeCommandStep> ParseModeCommand(std::string_view step);
// Whether the step holds a macro placeholder ("$$" or "$N" with N >= 1).
bool HasPlaceholder(std::string_view step);
// Every mode command of every binding, hook and macro: refusals are errors,
// the problems the grammar lists are warnings, undeclared custom modes are
// errors.
derrors::MaybeError ValidateModeCommands(const Config& cfg, Warnings* warnings);

}  // namespace mivo::config
