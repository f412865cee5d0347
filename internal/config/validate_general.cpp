// Validators of the general-purpose and pointer sections, the finiteness
// walk over the whole tree, and the minimum-value rule.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <map>
#include <string>

#include "internal/config/keymap.hpp"
#include "internal/config/modesections.hpp"
#include "internal/config/shell.hpp"
#include "internal/config/validate_internal.hpp"
#include "internal/domain/action/action.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::config {

using validation::Invalid;
using validation::kMaxFontSize;

namespace {

// The path with list indices removed: values of a list are named by the
// list itself.
std::string WithoutIndices(std::string_view path) {
  // The opening bracket sets the flag before the append test and the closing one clears it after,
  // so both are dropped with the digits between them: "a.b[12].c" becomes "a.b.c".
  std::string out;
  bool in_index = false;
  for (char c : path) {
    if (c == '[') in_index = true;
    if (!in_index) out += c;
    if (c == ']') in_index = false;
  }
  return out;
}

// Checks the colours in the order given and returns the first error, so the caller's list order is
// the reporting order. The pointers must be non-null and are used only during the call.
derrors::MaybeError ValidateColors(
    std::string_view prefix,
    std::initializer_list<std::pair<std::string_view, const Color*>> colors) {
  for (const auto& [key, color] : colors) {
    if (auto err = color->Validate(JoinPath(prefix, key))) return err;
  }
  return std::nullopt;
}

// Splits the normalised chord at each plus sign and looks for a modifier among the parts. A
// spelling such as Option counts only if NormalizeKey turns it into one of the three words
// compared here.
bool HasPassthroughModifier(const PrimaryModifierConfig& primary, std::string_view key) {
  const std::string normalized = NormalizeKey(primary, key);
  std::size_t start = 0;
  for (std::size_t i = 0; i < normalized.size(); ++i) {
    // A part is examined only when a plus sign ends it, so the last one, the key itself, is left
    // out. For "shift+k" just "shift" is tested and the answer is false; a lone "cmd" has no plus
    // and is false too.
    if (normalized[i] != '+') continue;
    const std::string_view part =
        strutil::TrimSpace(std::string_view(normalized).substr(start, i - start));
    if (part == "cmd" || part == "ctrl" || part == "alt") return true;
    start = i + 1;
  }
  return false;
}

}  // namespace

// The bound is inclusive: with a minimum of 1, the value 1 passes and 0 is refused.
derrors::MaybeError ValidateMinValue(std::int64_t value, std::int64_t minimum,
                                     std::string_view path) {
  if (value < minimum) return Invalid("%s must be at least %d", path, minimum);
  return std::nullopt;
}

derrors::MaybeError ValidateFinite(const Config& cfg) {
  derrors::MaybeError first;
  Walk(Config::Descriptor(), &cfg, [&](const WalkItem& item) {
    // The callback returns nothing and so cannot stop the walk; testing first makes the remaining
    // visits do nothing and keeps the earliest error. The kind must be tested before As<double>,
    // which reads the field as that type.
    if (first || item.field.kind != FieldKind::kFloat || !item.field.DecodedFromTOML()) return;
    if (!std::isfinite(item.As<double>())) {
      first = Invalid("%s must be a finite number", WithoutIndices(item.path));
    }
  });
  return first;
}

derrors::MaybeError ValidateIntegerRange(const Config& cfg) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  derrors::MaybeError first;
  Walk(Config::Descriptor(), &cfg, [&](const WalkItem& item) {
    if (first || !item.field.DecodedFromTOML()) return;
    // Stays empty for fields that are not integers and for optional integers left unset, so both
    // pass the range test below.
    std::optional<std::int64_t> value;
    if (item.field.kind == FieldKind::kInt) value = item.As<std::int64_t>();
    if (item.field.kind == FieldKind::kOptionalInt) value = item.As<std::optional<std::int64_t>>();
    // Both ends are allowed: 2147483647 passes and 2147483648 is refused. The message keeps list
    // indices in the path, unlike the one from ValidateFinite, so the exact entry is named.
    if (value && (*value < kMin || *value > kMax)) {
      first = Invalid("%s must be between %d and %d", item.path, kMin, kMax);
    }
  });
  return first;
}

derrors::MaybeError ValidateGeneral(const Config& cfg, Warnings* warnings) {
  const GeneralConfig& general = cfg.general;
  if (auto err = ValidatePrimaryModifier(general.primary_modifier)) return err;
  for (std::string_view os : {kDarwin, kLinux, kWindows}) {
    const std::string& layout = general.kb_layout_to_use.ForOS(os);
    // An empty layout is accepted as not set; one made only of blanks is refused, since it looks
    // unset without being empty.
    if (!layout.empty() && strutil::TrimSpace(layout).empty()) {
      return Invalid("general.kb_layout_to_use.%s cannot be whitespace-only", os);
    }
  }
  const auto& blacklist = general.passthrough_unbounded_keys_blacklist;
  for (std::size_t i = 0; i < blacklist.size(); ++i) {
    const std::string name =
        textfmt::Sprintf("general.passthrough_unbounded_keys_blacklist[%d]", i);
    // The form is checked first, so a malformed key gets that error and the modifier test below
    // sees only keys of a valid form.
    if (auto err = ValidateHotkey(blacklist[i], name)) return err;
    if (!HasPassthroughModifier(general.primary_modifier, blacklist[i])) {
      return Invalid("%s must include Cmd, Ctrl, Alt, or Option: %s", name, blacklist[i]);
    }
  }
  // The shell settings come last, so their warnings are added only when the rest of the section
  // has passed.
  return ValidateShell(general, warnings);
}

derrors::MaybeError ValidateModes(const Config& cfg) {
  // The modes a hotkey can launch and a user can switch off.
  std::vector<std::string> flags;
  for (const ModeSection& section : ModeSections()) {
    // Sections without a launcher or without an enabled accessor are left out of both the decision
    // and the message. Testing the accessor here also guards the call on the next line.
    if (!section.launcher || !section.enabled) continue;
    // One enabled mode is enough, and the names gathered so far are dropped. The list below is
    // therefore built only when every candidate is off, and it then names them all.
    if (section.enabled(cfg)) return std::nullopt;
    flags.push_back(std::string(section.name) + ".enabled");
  }
  std::string list;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    // The last name is joined with ", or " and the middle ones with ", ". Three flags read
    // "a.enabled, b.enabled, or c.enabled"; two read "a.enabled, or b.enabled". The first gets no
    // separator, which is also what a single flag needs.
    list += i == 0 ? "" : i + 1 == flags.size() ? ", or " : ", ";
    list += flags[i];
  }
  return Invalid("at least one mode must be enabled: %s", list);
}

derrors::MaybeError ValidateModeIndicator(const Config& cfg) {
  const ModeIndicatorConfig& mi = cfg.mode_indicator;
  if (mi.ui.font_size < 1 || mi.ui.font_size > kMaxFontSize) {
    return Invalid("mode_indicator.ui.font_size must be between 1 and %d", kMaxFontSize);
  }
  if (auto err = ValidateMinValue(mi.ui.border_width, 0, "mode_indicator.ui.border_width"))
    return err;
  // Padding and radius accept -1 while the border width above stops at 0, so the two minimums must
  // not be merged into one.
  if (auto err = ValidateMinValue(mi.ui.padding_x, -1, "mode_indicator.ui.padding_x")) return err;
  if (auto err = ValidateMinValue(mi.ui.padding_y, -1, "mode_indicator.ui.padding_y")) return err;
  if (auto err = ValidateMinValue(mi.ui.border_radius, -1, "mode_indicator.ui.border_radius"))
    return err;
  if (auto err = ValidateColors("mode_indicator.ui", {{"background_color", &mi.ui.background_color},
                                                      {"text_color", &mi.ui.text_color},
                                                      {"border_color", &mi.ui.border_color}})) {
    return err;
  }
  // Scroll's colours are checked first, then the other modes' in table
  // order. Monitor select's are checked like the rest: an invalid colour
  // there would otherwise reach the renderer.
  std::vector<const ModeSection*> order;
  // Holds pointers into the ModeSections table rather than copies, so that table must stay in
  // place until the second loop has finished.
  for (const ModeSection& section : ModeSections()) order.push_back(&section);
  // The stable form matters: it moves scroll to the front and keeps the other sections in table
  // order, which keeps the first reported colour error predictable. A plain partition could
  // shuffle them.
  std::stable_partition(order.begin(), order.end(),
                        [](const ModeSection* section) { return section->name == "scroll"; });
  for (const ModeSection* section : order) {
    const ModeIndicatorModeConfig& mode = section->indicator(cfg);
    if (auto err = ValidateColors(JoinPath("mode_indicator", section->name),
                                  {{"background_color", &mode.background_color},
                                   {"text_color", &mode.text_color},
                                   {"border_color", &mode.border_color}})) {
      return err;
    }
  }
  return std::nullopt;
}

// Levels are matched exactly, so "INFO" and an empty level are both refused.
derrors::MaybeError ValidateLogging(const Config& cfg) {
  const std::string& level = cfg.logging.log_level;
  if (level != "debug" && level != "info" && level != "warn" && level != "error") {
    return Invalid("log_level must be one of: debug, info, warn, error");
  }
  return std::nullopt;
}

derrors::MaybeError ValidateHotkeyBindings(const Config& cfg) {
  // Maps each normalised chord to the key as the user wrote it, so that a duplicate error can
  // quote both spellings.
  std::map<std::string, std::string> seen;
  for (const auto& [key, steps] : cfg.hotkeys.bindings) {
    if (strutil::TrimSpace(key).empty()) return Invalid("hotkeys contains an empty key");
    // On a clash emplace leaves the stored entry alone, so it->second is still the key met
    // earlier. This runs before the form check, so two keys that normalise alike are reported as
    // duplicates even if neither has a valid form.
    auto [it, inserted] = seen.emplace(NormalizeKey(cfg.general.primary_modifier, key), key);
    if (!inserted) return Invalid("hotkeys has duplicate bindings (%q and %q)", it->second, key);
    const std::string name = "hotkeys." + key;
    if (auto err = ValidateHotkey(key, name)) return err;
    if (steps.empty()) return Invalid("%s cannot have an empty action list", name);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::string_view step = strutil::TrimSpace(steps[i]);
      if (step.empty()) return Invalid("%s[%d] cannot be empty", name, i);
      // The trimmed step is what gets checked, so blanks around it do not matter. The inner error
      // lacks a location, so it is wrapped with the binding's path and the index of the step.
      if (auto err = ValidateHotkeyActionString(step)) {
        return Invalid("%s[%d]: %v", name, i, err->Message());
      }
    }
  }
  return std::nullopt;
}

derrors::MaybeError ValidateVirtualPointer(const Config& cfg) {
  const VirtualPointerUI& ui = cfg.virtual_pointer.ui;
  if (auto err = ui.text_color.Validate("virtual_pointer.ui.text_color")) return err;
  // Counts runes, not bytes or visible shapes: a precomposed é is one rune in two bytes and
  // passes, while e followed by a combining accent is two runes and is refused.
  if (sorn::unicode::RuneCount(ui.character) != 1) {
    return Invalid("virtual_pointer.ui.char must be exactly 1 character");
  }
  // Zero is allowed here, unlike in the mode indicator and sticky modifier sections, where the
  // font size starts at 1.
  if (ui.font_size < 0) return Invalid("virtual_pointer.ui.font_size must be >= 0");
  if (ui.font_size > kMaxFontSize)
    return Invalid("virtual_pointer.ui.font_size must be <= %d", kMaxFontSize);
  return std::nullopt;
}

derrors::MaybeError ValidateMouseAction(const Config& cfg) {
  const MouseActionConfig& ma = cfg.mouse_action;
  // Messages use the section name mouse_action_indicator, which differs from the field name
  // mouse_action. Keep the two apart when adding a check.
  if (auto err = ValidateColors(
          "mouse_action_indicator.ui",
          {{"background_color", &ma.ui.background_color}, {"border_color", &ma.ui.border_color}})) {
    return err;
  }
  if (ma.ui.size < 1) return Invalid("mouse_action_indicator.ui.size must be >= 1");
  if (ma.ui.border_width < 0) return Invalid("mouse_action_indicator.ui.border_width must be >= 0");
  if (!ma.ui.shape.empty() && ma.ui.shape != "circle" && ma.ui.shape != "square") {
    return Invalid("mouse_action_indicator.ui.shape must be circle or square");
  }
  const MouseActionAnimation& anim = ma.animation;
  if (anim.duration_ms < 1)
    return Invalid("mouse_action_indicator.animation.duration_ms must be >= 1");
  if (anim.start_scale < 0 || anim.end_scale < 0) {
    return Invalid("mouse_action_indicator.animation scales must be non-negative");
  }
  // Both ends count as valid. A NaN fails both comparisons and is refused as well, so this test
  // does not depend on ValidateFinite having run.
  auto unit = [](double v) { return v >= 0 && v <= 1; };
  if (!unit(anim.start_opacity) || !unit(anim.end_opacity)) {
    return Invalid("mouse_action_indicator.animation opacity values must be between 0 and 1");
  }
  const std::string& easing = anim.easing;
  if (!easing.empty() && easing != "linear" && easing != "ease_in" && easing != "ease_out" &&
      easing != "ease_in_out") {
    return Invalid(
        "mouse_action_indicator.animation.easing must be linear, ease_in, ease_out, or "
        "ease_in_out");
  }
  if (ma.actions.empty()) {
    return Invalid("mouse_action_indicator.actions must contain at least one mouse button action");
  }
  for (std::size_t i = 0; i < ma.actions.size(); ++i) {
    auto type = action::ParseType(ma.actions[i]);
    // The first test must stay on the left: it keeps an unparsed name from being dereferenced. An
    // action that parses but has no mouse button phase is refused with the same message.
    if (!type || !action::MouseButtonPhase(*type)) {
      return Invalid("mouse_action_indicator.actions[%d] must be a mouse button action", i);
    }
  }
  return std::nullopt;
}

derrors::MaybeError ValidateStickyModifiers(const Config& cfg) {
  const StickyModifiersConfig& sm = cfg.sticky_modifiers;
  // A disabled section is accepted whole, so a bad font size or colour in it shows up only once
  // the section is enabled.
  if (!sm.enabled) return std::nullopt;
  if (sm.tap_max_duration < 0) return Invalid("sticky_modifiers.tap_max_duration must be >= 0");
  if (sm.ui.font_size < 1 || sm.ui.font_size > kMaxFontSize) {
    return Invalid("sticky_modifiers.ui.font_size must be between 1 and %d", kMaxFontSize);
  }
  return ValidateColors("sticky_modifiers.ui", {{"background_color", &sm.ui.background_color},
                                                {"text_color", &sm.ui.text_color},
                                                {"border_color", &sm.ui.border_color}});
}

derrors::MaybeError ValidateSmoothCursor(const Config& cfg) {
  const SmoothCursorConfig& sc = cfg.smooth_cursor;
  if (sc.steps < 1) return Invalid("smooth_cursor.steps must be >= 1");
  if (sc.max_duration < 0) return Invalid("smooth_cursor.max_duration must be >= 0");
  if (sc.duration_per_pixel < 0) return Invalid("smooth_cursor.duration_per_pixel must be >= 0");
  // The floor here is 10, not 0 as for the two durations above; 9 is refused and 10 passes. The
  // number also appears as the format argument below, so both must change together.
  if (sc.relative_movement_duration < 10) {
    return Invalid("smooth_cursor.relative_movement_duration must be >= %d", 10);
  }
  return std::nullopt;
}

derrors::MaybeError ValidateSmoothScroll(const Config& cfg) {
  const SmoothScrollConfig& ss = cfg.smooth_scroll;
  // At least one step is required, while the durations below may be zero.
  if (ss.steps < 1) return Invalid("smooth_scroll.steps must be >= 1");
  if (ss.max_duration < 0) return Invalid("smooth_scroll.max_duration must be >= 0");
  if (ss.duration_per_pixel < 0) return Invalid("smooth_scroll.duration_per_pixel must be >= 0");
  return std::nullopt;
}

derrors::MaybeError ValidateHeldRepeat(const Config& cfg, Warnings* warnings) {
  const HeldRepeatConfig& hr = cfg.held_repeat;
  if (hr.initial_delay < 0) return Invalid("held_repeat.initial_delay_ms must be >= 0");
  if (hr.interval < 1) return Invalid("held_repeat.interval_ms must be >= 1");
  if (hr.accel_ramp_ms < 0) return Invalid("held_repeat.accel_ramp_ms must be >= 0");
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused;
  // the form value < 1 || value > 100 would let it through.
  if (!(hr.accel_max_multiplier >= 1 && hr.accel_max_multiplier <= 100)) {
    return Invalid("held_repeat.accel_max_multiplier must be between 1 and %d", 100);
  }
  // An empty target list is an error only while acceleration is on. The loop below runs either
  // way, so an unsupported target is refused even with acceleration off.
  if (hr.accel_enabled && hr.accel_targets.empty()) {
    return Invalid(
        "held_repeat.accel_targets must list at least one action while accel_enabled is true");
  }
  for (const std::string& target : hr.accel_targets) {
    if (target != "move_mouse_relative") {
      return Invalid("held_repeat.accel_targets only supports move_mouse_relative, got: %s",
                     target);
    }
  }
  // This combination is harmless and so only warns. It comes after all the errors, so the warning
  // is added only for a section that is otherwise valid.
  if (hr.accel_enabled && !hr.enabled) {
    AddWarning(warnings,
               "held_repeat.accel_enabled has no effect while held_repeat.enabled is false");
  }
  return std::nullopt;
}

}  // namespace mivo::config
