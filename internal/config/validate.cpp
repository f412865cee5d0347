// The validation driver: every section's check in one fixed order.
#include "internal/config/selectwith.hpp"
#include "internal/config/theme.hpp"
#include "internal/config/validate_internal.hpp"

namespace mivo::config {

derrors::MaybeError ValidateWithWarnings(const Config* cfg, Warnings* warnings,
                                         const WrittenConfig& written) {
  if (cfg == nullptr) return validation::Invalid("configuration cannot be nil");
  const Config& c = *cfg;
  using Step = std::function<derrors::MaybeError()>;
  // The order decides which error is reported when several rules are broken. Finiteness comes
  // first because a NaN makes every ordered comparison false and would slip past a later test of
  // the form value < 0. The lambdas capture by reference, which holds because they run before this
  // function returns.
  const Step steps[] = {
      [&] { return ValidateFinite(c); },
      [&] { return ValidateGeneral(c, warnings); },
      [&] { return ValidateTheme(c); },
      [&] { return ValidateModes(c); },
      [&] { return ValidateMonitorSelect(c); },
      [&] { return ValidateModeIndicator(c); },
      [&] { return ValidateHints(c, warnings); },
      [&] { return ValidateLogging(c); },
      [&] { return ValidateScroll(c); },
      [&] { return ValidateAppConfigs(c); },
      [&] { return ValidateGlobalAppConfigs(c); },
      [&] { return ValidateGrid(c, warnings, written.cfg.get()); },
      [&] { return ValidateRecursiveGrid(c); },
      [&] { return ValidateBisect(c); },
      [&] { return ValidateVim(c); },
      [&] { return ValidateVirtualPointer(c); },
      [&] { return ValidateMouseAction(c); },
      [&] { return ValidateStickyModifiers(c); },
      [&] { return ValidateSmoothCursor(c); },
      [&] { return ValidateSmoothScroll(c); },
      [&] { return ValidateHeldRepeat(c, warnings); },
      [&] { return ValidateHotkeyBindings(c); },
      [&] { return ValidateCustomModes(c); },
      [&] { return ValidateHotkeys(c); },
      [&] { return ValidateHooks(c, warnings); },
      [&] { return ValidateSelectWith(c); },
      [&] { return ValidateMacros(c); },
      [&] { return ValidateModeCommands(c, warnings); },
      [&] { return ValidateIntegerRange(c); },
  };
  for (const Step& step : steps) {
    // An engaged error converts to true and ends the run at once. Warnings added by earlier steps
    // stay in the collector, while those of later steps are not gathered, so a collector filled
    // alongside an error may be incomplete.
    if (auto err = step()) return err;
  }
  return std::nullopt;
}

// The omitted third argument is an empty WrittenConfig, so ValidateGrid receives whatever pointer
// its cfg holds by default.
derrors::MaybeError Validate(const Config& cfg) { return ValidateWithWarnings(&cfg, nullptr); }

}  // namespace mivo::config
