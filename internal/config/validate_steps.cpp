// The walk over every step of the configuration, and the checks built on it:
// macro definitions and calls, steps nested in "run" and "--on-exit", hooks
// with their warnings, and mode commands.
#include <string>

#include "internal/config/derived.hpp"
#include "internal/config/macros.hpp"
#include "internal/config/modesections.hpp"
#include "internal/config/validate_internal.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/domain/modecmd/modecmd.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::config {

using validation::Invalid;

namespace {

// Nested steps are examined at depths 0 to 4; deeper ones are accepted
// unseen, so a cycle of "run" steps cannot make validation loop.
constexpr int kMaxStepDepth = 5;

// Passes the steps of one list to the visitor in order and stops at its first error. All steps of
// a list share one path, so the message does not say which step failed.
derrors::MaybeError VisitActions(std::string_view path, const std::vector<std::string>& steps,
                                 const StepVisitor& visit) {
  for (const std::string& step : steps) {
    // Blank steps are skipped, so visitors can rely on at least one word. The step is handed over
    // untrimmed.
    if (strutil::TrimSpace(step).empty()) continue;
    if (auto err = visit(path, step)) return err;
  }
  return std::nullopt;
}

derrors::MaybeError VisitTable(std::string_view prefix, const StepMap& table,
                               const StepVisitor& visit) {
  for (const auto& [key, steps] : table) {
    if (auto err = VisitActions(JoinPath(prefix, key), steps, visit)) return err;
  }
  return std::nullopt;
}

// Pairs the path used in messages with a borrowed table. The pointer leads into the Config, so
// these must not outlive it.
struct BindingTable {
  std::string field;
  const StepMap* table;
};

// Collects the mode-level tables in a fixed order: hotkeys of the built-in sections, hotkeys of
// the custom modes, per-application hotkeys of both, then the hints select_with tables. That order
// decides which of several faults is reported first.
std::vector<BindingTable> ModeBindingTables(const Config& cfg) {
  std::vector<BindingTable> out;
  // Application lists are gathered here and expanded later, so their tables come after all the
  // section-level ones.
  std::vector<std::pair<std::string, const std::vector<AppConfig>*>> lists;
  for (const ModeSection& section : ModeSections()) {
    out.push_back({std::string(section.name) + ".hotkeys", &section.hotkeys(cfg)});
    // A section without application entries leaves this accessor unset, and calling it then would
    // fail.
    if (section.app_configs) lists.emplace_back(section.name, &section.app_configs(cfg));
  }
  for (const auto& [name, mode] : cfg.modes)
    out.push_back({"modes." + name + ".hotkeys", &mode.hotkeys});
  for (const auto& [name, mode] : cfg.modes) lists.emplace_back("modes." + name, &mode.app_configs);
  for (const auto& [section, entries] : lists) {
    for (std::size_t j = 0; j < entries->size(); ++j) {
      out.push_back(
          {textfmt::Sprintf("%s.app_configs[%d].hotkeys", section, j), &(*entries)[j].hotkeys});
    }
  }
  out.push_back({"hints.select_with", &cfg.hints.select_with});
  for (std::size_t j = 0; j < cfg.hints.app_configs.size(); ++j) {
    out.push_back({textfmt::Sprintf("hints.app_configs[%d].select_with", j),
                   &cfg.hints.app_configs[j].select_with});
  }
  return out;
}

// Each hook's TOML key ("on_mode_enter") and steps, in catalogue order.
std::vector<std::pair<std::string, const StringOrStringArray*>> HookLists(
    const HooksConfig& hooks) {
  std::vector<std::pair<std::string, const StringOrStringArray*>> out;
  // Walking the descriptor means a field added there is visited without a change here. It must be
  // a StringOrStringArray, since Ref reads it as one.
  for (const FieldDesc& field : HooksConfig::Descriptor().fields) {
    out.emplace_back(field.toml_key, &field.Ref<StringOrStringArray>(&hooks));
  }
  return out;
}

// The values of the step's "--on-exit" options, in order.
std::vector<std::string> OnExitSteps(std::string_view step) {
  std::vector<std::string> out;
  // A plain search spares most steps the split. A hit may lie inside a longer word, so the loop
  // below still compares word by word.
  if (step.find("--on-exit") == std::string_view::npos) return out;
  const std::vector<std::string> words = SplitStepArgs(strutil::TrimSpace(step));
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--on-exit") {
      // Advancing i consumes the value, so it is not examined as an option itself. A final
      // "--on-exit" with nothing after it adds no step.
      if (i + 1 < words.size()) out.push_back(words[++i]);
    } else if (words[i].size() > 9 && words[i].starts_with("--on-exit=")) {
      // "--on-exit=" is 10 characters long, so the value starts at index 10 and is empty when
      // nothing follows the sign.
      out.push_back(words[i].substr(10));
    }
  }
  return out;
}

// Checks a call by name and argument count without following the macro's body, so macros that call
// each other cannot make it loop. Steps that are not macro calls pass.
derrors::MaybeError CheckMacroCall(const Config& cfg, std::string_view path,
                                   std::string_view step) {
  const std::optional<MacroCall> call = ParseMacroCall(step);
  if (!call) return std::nullopt;
  if (call->name.empty())
    return Invalid("%s: macro requires a name (e.g. \"macro window_click 100 70\")", path);
  auto it = cfg.macros.find(call->name);
  if (it == cfg.macros.end()) return Invalid("%s: no macro named %q", path, call->name);
  // The arity is worked out from the macro's own steps. A macro of arity 2 called with one word is
  // refused with "takes 2 argument(s), got 1".
  const std::int64_t arity = MacroArity(it->second);
  if (arity != static_cast<std::int64_t>(call->args.size())) {
    return Invalid("%s: macro %q takes %d argument(s), got %d", path, call->name, arity,
                   call->args.size());
  }
  return std::nullopt;
}

// Checks one step and the steps nested in it, going one level deeper for each nesting. Messages at
// any depth carry the path of the outermost step.
derrors::MaybeError ValidateActionStep(const Config& cfg, std::string_view path,
                                       std::string_view step, int depth) {
  if (depth >= kMaxStepDepth) return std::nullopt;
  const std::string_view trimmed = strutil::TrimSpace(step);
  if (validation::FirstWord(trimmed) == "run") {
    const std::vector<std::string> words = SplitStepArgs(trimmed);
    // Word 0 is "run" itself; each later word is treated as a complete step. The checks further
    // down are not applied to the "run" step, only to what it contains.
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (auto err = ValidateActionStep(cfg, path, words[i], depth + 1)) return err;
    }
    return std::nullopt;
  }
  for (const std::string& nested : OnExitSteps(step)) {
    if (auto err = ValidateActionStep(cfg, path, nested, depth + 1)) return err;
  }
  // Nested steps need these checks here because EachBindingAction hands visitors only the outer
  // step. At depth 0 the syntax is not checked at this point, and the mode check is left to
  // ValidateModeCommands.
  if (depth > 0) {
    if (auto err = ValidateHotkeyActionString(step))
      return derrors::Wrap(*err, derrors::kInvalidConfig, std::string(path));
    if (auto err = validation::CheckDeclaredMode(cfg, path, step)) return err;
  }
  return CheckMacroCall(cfg, path, step);
}

derrors::MaybeError ValidateMacroDefinition(const std::string& name,
                                            const StringOrStringArray& steps) {
  if (!strutil::IsIdentifier(name)) {
    return Invalid(
        "macros.%s is not a valid macro name: use letters, digits, '_' and '-', starting with a "
        "letter",
        name);
  }
  if (steps.empty()) return Invalid("macros.%s must have at least one step", name);
  // The path uses a zero-based index, so the first step of macro "m" is reported as "macros.m[0]".
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string path = textfmt::Sprintf("macros.%s[%d]", name, i);
    // Blank steps must be refused here, because the later walk skips them without a word.
    if (strutil::TrimSpace(steps[i]).empty()) return Invalid("%s must not be empty", path);
    if (auto err = ValidateHotkeyActionString(steps[i]))
      return derrors::Wrap(*err, derrors::kInvalidConfig, path);
  }
  return std::nullopt;
}

// Only kMode refers to a mode by name, so other activations pass without a lookup.
derrors::MaybeError RefuseUndeclared(const Config& cfg, std::string_view path,
                                     const modecmd::Activation& activation) {
  if (activation.mode == domain::Mode::kMode && !cfg.modes.contains(activation.name)) {
    return Invalid("%s: %s", path, modecmd::NotDeclared(activation.name).Message());
  }
  return std::nullopt;
}

}  // namespace

// Only errors are taken from the diagnosis; its milder problems are dropped, as there is no
// warnings collector here. A step with a placeholder is not parsed as a mode command and so
// passes.
derrors::MaybeError validation::CheckDeclaredMode(const Config& cfg, std::string_view path,
                                                  std::string_view step) {
  const std::optional<ModeCommandStep> command = ParseModeCommand(step);
  if (!command || command->mode != domain::Mode::kMode) return std::nullopt;
  const modecmd::Diagnosis diagnosis = modecmd::Diagnose(command->mode, command->args);
  if (diagnosis.error) return Invalid("%s: %s", path, diagnosis.error->Message());
  return RefuseUndeclared(cfg, path, diagnosis.activation);
}

// Visits the non-blank steps of global hotkeys, application hotkeys, mode tables, the two hints
// lists, hooks and macros, in that order. The visitor's first error ends the walk and is returned,
// so visitors can also use an error as a signal to stop. Nested steps are not unpacked; a visitor
// that needs them must do so itself.
derrors::MaybeError EachBindingAction(const Config& cfg, const StepVisitor& visit) {
  for (const auto& [key, steps] : cfg.hotkeys.bindings) {
    if (auto err = VisitActions("hotkeys." + key, steps, visit)) return err;
  }
  for (std::size_t i = 0; i < cfg.app_configs.size(); ++i) {
    if (auto err = VisitTable(textfmt::Sprintf("app_configs[%d].hotkeys", i),
                              cfg.app_configs[i].hotkeys, visit)) {
      return err;
    }
  }
  for (const BindingTable& t : ModeBindingTables(cfg)) {
    if (auto err = VisitTable(t.field, *t.table, visit)) return err;
  }
  if (auto err = VisitActions("hints.on_mission_control_activated",
                              cfg.hints.on_mission_control_activated, visit)) {
    return err;
  }
  if (auto err = VisitActions("hints.on_mission_control_deactivated",
                              cfg.hints.on_mission_control_deactivated, visit)) {
    return err;
  }
  for (const auto& [key, steps] : HookLists(cfg.hooks)) {
    if (auto err = VisitActions("hooks." + key, *steps, visit)) return err;
  }
  for (const auto& [name, steps] : cfg.macros) {
    if (auto err = VisitActions("macros." + name, steps, visit)) return err;
  }
  return std::nullopt;
}

// Tells whether a step starts with the given word. The visitor returns a marker error on a match,
// which ends the walk early. Words nested inside a "run" step are not found, as only the first
// word is compared.
bool BindsMode(const Config& cfg, std::string_view word) {
  const derrors::Error found = derrors::Error::Plain("mode found");
  const derrors::MaybeError result =
      EachBindingAction(cfg, [&](std::string_view, std::string_view step) {
        return validation::FirstWord(step) == word ? derrors::MaybeError(found) : std::nullopt;
      });
  return result.has_value() && result->SameAs(found);
}

// Definitions are checked first, so the calls checked afterwards are matched against macros with
// valid names and at least one step. The second pass covers steps in the whole configuration, not
// just those in macros.
derrors::MaybeError ValidateMacros(const Config& cfg) {
  for (const auto& [name, steps] : cfg.macros) {
    if (auto err = ValidateMacroDefinition(name, steps)) return err;
  }
  return EachBindingAction(cfg, [&](std::string_view path, std::string_view step) {
    return ValidateActionStep(cfg, path, step, 0);
  });
}

// Step errors in the hooks are returned before any warning is added. What follows concerns hooks
// that are valid but would not run, and keys that have moved.
derrors::MaybeError ValidateHooks(const Config& cfg, Warnings* warnings) {
  const auto hooks = HookLists(cfg.hooks);
  for (const auto& [key, steps] : hooks) {
    if (auto err = ValidateHookSteps("hooks." + key, *steps)) return err;
  }
  const HooksConfig& h = cfg.hooks;
  // One warning covers both hooks, whether one or both are set.
  if ((!h.on_mission_control_activated.empty() || !h.on_mission_control_deactivated.empty()) &&
      !cfg.hints.detect_mission_control) {
    AddWarning(warnings,
               "hooks.on_mission_control_activated/deactivated never run while "
               "hints.detect_mission_control is false");
  }
  for (std::size_t i = 0; i < h.on_quit.size(); ++i) {
    if (!action::IsExecStep(h.on_quit[i])) {
      // The step number in the message starts at 1, unlike the zero-based indexes in paths.
      AddWarning(warnings, "hooks.on_quit step %d never runs: only exec steps run on quit", i + 1);
    }
  }
  if (!h.on_sticky_modifiers.empty() && !cfg.sticky_modifiers.enabled) {
    AddWarning(warnings,
               "hooks.on_sticky_modifiers never runs while sticky_modifiers.enabled is false");
  }
  const std::pair<std::string_view, const StringOrStringArray*> deprecated[] = {
      {"on_mission_control_activated", &cfg.hints.on_mission_control_activated},
      {"on_mission_control_deactivated", &cfg.hints.on_mission_control_deactivated},
  };
  for (const auto& [key, steps] : deprecated) {
    if (!steps->empty())
      AddWarning(warnings, "hints.%s is deprecated and is removed in v2. Move it to hooks.%s", key,
                 key);
  }
  return std::nullopt;
}

bool HasPlaceholder(std::string_view step) {
  bool found = false;
  EachPlaceholder(step, [&](std::int64_t, std::size_t, std::size_t) { found = true; });
  return found;
}

// Splits a step into its mode and arguments, or returns nothing when the first word names no mode.
// Nothing is reported as an error here; callers treat an empty result as a step that is not theirs
// to check.
std::optional<ModeCommandStep> ParseModeCommand(std::string_view step) {
  const std::string_view trimmed = strutil::TrimSpace(step);
  // A step with a placeholder has no final text yet, so its arguments cannot be judged.
  if (HasPlaceholder(trimmed)) return std::nullopt;
  std::vector<std::string> words = SplitStepArgs(trimmed);
  if (words.empty()) return std::nullopt;
  const std::optional<domain::Mode> mode = modecmd::LookupMode(words.front());
  if (!mode) return std::nullopt;
  // Dropping the mode word leaves only its arguments: three words give a mode and two arguments.
  words.erase(words.begin());
  return ModeCommandStep{*mode, std::move(words)};
}

// Diagnoses mode commands for all modes, where CheckDeclaredMode looks only at kMode. An error or
// an undeclared mode ends the walk, though warnings from earlier steps have by then been added.
derrors::MaybeError ValidateModeCommands(const Config& cfg, Warnings* warnings) {
  return EachBindingAction(
      cfg, [&](std::string_view path, std::string_view step) -> derrors::MaybeError {
        const std::optional<ModeCommandStep> command = ParseModeCommand(step);
        if (!command) return std::nullopt;
        const modecmd::Diagnosis diagnosis = modecmd::Diagnose(command->mode, command->args);
        if (diagnosis.error) return Invalid("%s: %s", path, diagnosis.error->Message());
        if (auto err = RefuseUndeclared(cfg, path, diagnosis.activation)) return err;
        // These are reached only by a command that was accepted, so a refused one does not add
        // warnings as well.
        for (const derrors::Error& problem : diagnosis.problems)
          AddWarning(warnings, "%s: %s", path, problem.Message());
        return std::nullopt;
      });
}

}  // namespace mivo::config
