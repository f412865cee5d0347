// Validation of [hints] and its sub-tables, in twelve fixed steps.
#include <set>
#include <string>

#include "internal/config/validate_internal.hpp"
#include "internal/domain/element/roles.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::config {

using validation::Invalid;
using validation::kMaxFontSize;

namespace {

// Both role checks below resolve against this one platform, so errors and warnings judge a list by
// the same rules whatever machine runs the validation.
constexpr std::string_view kPlatform = "darwin";

// Reports every fatal role problem of one list in a single error, joined with "; ", so a user can
// correct them all in one go. Problems that are not fatal are left to WarnUnresolvableRoles.
derrors::MaybeError ValidateClickableRoles(std::string_view path,
                                           const std::vector<std::string>& roles) {
  const element::RoleResolution resolution = element::ResolveRoles(roles, kPlatform);
  const std::vector<std::string> fatal = resolution.FatalMessages();
  if (fatal.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& message : fatal) {
    if (!joined.empty()) joined += "; ";
    joined += message;
  }
  return Invalid("%s: %s (run `mivo roles` for the accepted role names)", path, joined);
}

// Passes on just the diagnostics for roles without an equivalent on kPlatform. Such a role does no
// harm in a list shared between platforms, so it does not fail validation. The caller runs this
// after the fatal check, and other kinds of diagnostic are skipped here.
void WarnUnresolvableRoles(Warnings* warnings, std::string_view path,
                           const std::vector<std::string>& roles) {
  // A null collector means nobody wants warnings, so the roles are not resolved a second time.
  if (warnings == nullptr) return;
  const element::RoleResolution resolution = element::ResolveRoles(roles, kPlatform);
  for (const element::RoleDiagnostic& diagnostic : resolution.diagnostics) {
    if (diagnostic.kind == element::RoleDiagnosticKind::kRoleNoEquivalent) {
      warnings->Addf("%s: %s", path, diagnostic.Message());
    }
  }
}

// Works in two passes: first errors for the global list and every app list, then warnings. A
// config refused for its roles therefore adds no role warnings. Keep the passes apart when adding
// a check.
derrors::MaybeError ValidateHintClickableRoles(const HintsConfig& hints, Warnings* warnings) {
  // An empty global list is an error just while hints are enabled. This is the one place in the
  // hints checks that looks at the enabled flag.
  if (hints.enabled && hints.clickable_roles.empty()) {
    return Invalid("hints.clickable_roles cannot be empty when hints are enabled");
  }
  if (auto err = ValidateClickableRoles("hints.clickable_roles", hints.clickable_roles)) return err;
  for (std::size_t i = 0; i < hints.app_configs.size(); ++i) {
    const std::string path =
        textfmt::Sprintf("hints.app_configs[%d].additional_clickable_roles", i);
    if (auto err = ValidateClickableRoles(path, hints.app_configs[i].additional_clickable))
      return err;
  }
  // The shipped list names roles of every platform on purpose; only a list
  // the user changed is worth a warning.
  if (hints.clickable_roles != DefaultClickableRoles()) {
    WarnUnresolvableRoles(warnings, "hints.clickable_roles", hints.clickable_roles);
  }
  // The app lists have no shipped default to compare with, so they are checked for warnings even
  // when the global list is unchanged.
  for (std::size_t i = 0; i < hints.app_configs.size(); ++i) {
    WarnUnresolvableRoles(warnings,
                          textfmt::Sprintf("hints.app_configs[%d].additional_clickable_roles", i),
                          hints.app_configs[i].additional_clickable);
  }
  return std::nullopt;
}

// The order of the tests decides the message. size() counts bytes, so a single two-byte UTF-8
// character passes the length test and is then refused as non-ASCII. The duplicate scan runs last
// and can treat each char as one character.
derrors::MaybeError ValidateHintCharacters(const std::string& chars) {
  if (strutil::TrimSpace(chars).empty()) return Invalid("hint_characters cannot be empty");
  if (chars.size() < 2) return Invalid("hint_characters must contain at least 2 characters");
  if (!strutil::IsASCII(chars)) return Invalid("hint_characters can only contain ASCII characters");
  std::set<char> seen;
  for (char c : chars) {
    // Letters are folded to upper case before comparison, so "asdA" is refused: 'a' is stored as
    // 'A', and the final 'A' fails to insert. The message quotes the later character as the user
    // wrote it.
    if (!seen.insert(strutil::ASCIIUpper(c)).second) {
      return Invalid("hint_characters contains duplicate character %s",
                     validation::QuoteRune(static_cast<unsigned char>(c)));
    }
  }
  return std::nullopt;
}

derrors::MaybeError ValidateHintColors(const HintsConfig& h) {
  // The table points into h and lives just for this call. Its order is the order of checking, so
  // with several bad colours the first entry listed is the one reported. A new colour field needs
  // a row here to be checked at all.
  const std::pair<std::string_view, const Color*> colors[] = {
      {"hints.ui.background_color", &h.ui.background_color},
      {"hints.ui.text_color", &h.ui.text_color},
      {"hints.ui.matched_text_color", &h.ui.matched_text_color},
      {"hints.ui.border_color", &h.ui.border_color},
      {"hints.search_input_ui.background_color", &h.search_input_ui.background_color},
      {"hints.search_input_ui.text_color", &h.search_input_ui.text_color},
      {"hints.search_input_ui.border_color", &h.search_input_ui.border_color},
      {"hints.boundary_highlight.background_color", &h.boundary_highlight.background_color},
      {"hints.boundary_highlight.border_color", &h.boundary_highlight.border_color},
  };
  for (const auto& [path, color] : colors) {
    if (auto err = color->Validate(path)) return err;
  }
  return std::nullopt;
}

// Font size, radius, paddings and border width of a label-like box.
derrors::MaybeError ValidateBoxGeometry(std::string_view prefix, std::int64_t font_size,
                                        std::int64_t border_radius, std::int64_t padding_x,
                                        std::int64_t padding_y, std::int64_t border_width) {
  // Sizes arrive as 64-bit values, so a number too large for a 32-bit int is still seen whole and
  // refused here.
  if (font_size < 1 || font_size > kMaxFontSize) {
    return Invalid("%s.font_size must be between 1 and %d", prefix, kMaxFontSize);
  }
  // Radius and paddings accept -1 as their lowest value, while the border width below must be 0 or
  // more. With -1 as padding_x the check passes; with -2 it fails.
  if (auto err = ValidateMinValue(border_radius, -1, JoinPath(prefix, "border_radius"))) return err;
  if (auto err = ValidateMinValue(padding_x, -1, JoinPath(prefix, "padding_x"))) return err;
  if (auto err = ValidateMinValue(padding_y, -1, JoinPath(prefix, "padding_y"))) return err;
  if (border_width < 0) return Invalid("%s.border_width must be non-negative", prefix);
  return std::nullopt;
}

// Geometry is checked before placement, so a label with both wrong reports the geometry. Placement
// words are matched exactly, and "Top" is refused.
derrors::MaybeError ValidateHintLabelUI(const HintsUI& ui) {
  if (auto err = ValidateBoxGeometry("hints.ui", ui.font_size, ui.border_radius, ui.padding_x,
                                     ui.padding_y, ui.border_width)) {
    return err;
  }
  // An empty placement is the built-in "bottom" (filled in by derivation).
  if (!ui.placement.empty() && ui.placement != "top" && ui.placement != "center" &&
      ui.placement != "bottom") {
    return Invalid("hints.ui.placement must be one of %s", "top, center, bottom");
  }
  return std::nullopt;
}

// Unlike the label placement, an empty position has no exemption: it matches none of the seven
// words and is refused.
derrors::MaybeError ValidateHintSearchInputPlacement(const SearchInputUI& ui) {
  static constexpr std::string_view kPositions[] = {"top_left",    "top_center",  "top_right",
                                                    "center",      "bottom_left", "bottom_center",
                                                    "bottom_right"};
  bool ok = false;
  std::string joined;
  // One pass both looks for a match and builds the list for the message, so the error text cannot
  // drift from the accepted words. The loop runs on after a match, which costs little for seven
  // entries.
  for (std::string_view p : kPositions) {
    ok = ok || ui.position == p;
    if (!joined.empty()) joined += ", ";
    joined += p;
  }
  if (!ok) return Invalid("hints.search_input_ui.position must be one of %s", joined);
  return ValidateMinValue(ui.width, 1, "hints.search_input_ui.width");
}

// The settings form a chain: hooks need detect_mission_control, and that needs include_dock_hints.
// A hook set with detection off fails at the first link, before its steps are looked at. The steps
// themselves are checked last, activated before deactivated.
derrors::MaybeError ValidateHintMissionControl(const HintsConfig& h) {
  if ((!h.on_mission_control_activated.empty() || !h.on_mission_control_deactivated.empty()) &&
      !h.detect_mission_control) {
    return Invalid(
        "hints.on_mission_control_activated/deactivated requires hints.detect_mission_control = "
        "true");
  }
  if (h.detect_mission_control && !h.include_dock_hints) {
    return Invalid(
        "hints.detect_mission_control requires hints.include_dock_hints = true (dock windows are "
        "the only element "
        "source available during Mission Control)");
  }
  if (auto err =
          ValidateHookSteps("hints.on_mission_control_activated", h.on_mission_control_activated))
    return err;
  return ValidateHookSteps("hints.on_mission_control_deactivated",
                           h.on_mission_control_deactivated);
}

derrors::MaybeError ValidateHintVocabulary(const HintsConfig& h) {
  // An empty value passes as "not set"; anything else must equal one of the words exactly,
  // including case. The views refer to string literals, so nothing has to outlive the call.
  auto one_of = [](const std::string& v, std::initializer_list<std::string_view> words) {
    if (v.empty()) return true;
    for (std::string_view w : words) {
      if (v == w) return true;
    }
    return false;
  };
  // The words are written twice, once for the test and once in the message, so a new strategy has
  // to be added in both places. The same holds for the four checks below.
  if (!one_of(h.strategy, {"axtree", "vision", "contour", "segment"})) {
    return Invalid("hints.strategy must be %q, %q, %q, or %q", "axtree", "vision", "contour",
                   "segment");
  }
  if (!one_of(h.segment.targets, {"words", "phrases", "controls"})) {
    return Invalid("hints.segment.targets must be %q, %q, or %q", "words", "phrases", "controls");
  }
  if (!one_of(h.capture_scope, {"screen", "window"})) {
    return Invalid("hints.capture_scope must be %q or %q", "window", "screen");
  }
  if (!one_of(h.label_direction, {"normal", "reverse"})) {
    return Invalid("hints.label_direction must be %q or %q", "reverse", "normal");
  }
  if (!one_of(h.label_alternation, {"none", "halves"})) {
    return Invalid("hints.label_alternation must be %q or %q", "none", "halves");
  }
  return std::nullopt;
}

// At least one detector must be on, since with both off the vision settings would have nothing to
// look for. The remaining checks run in a fixed order and stop at the first failure.
derrors::MaybeError ValidateHintsVisionConfig(const HintsVisionConfig& v) {
  if (!v.detect_text && !v.detect_rectangles)
    return Invalid("hints.vision must enable detect_text or detect_rectangles");
  if (v.request_timeout_ms <= 0)
    return Invalid("hints.vision.request_timeout_ms must be greater than 0");
  if (v.rectangle_max_candidates <= 0)
    return Invalid("hints.vision.rectangle_max_candidates must be greater than 0");
  if (auto err = ValidateUnitFloat("hints.vision.minimum_confidence", v.minimum_confidence))
    return err;
  if (auto err =
          ValidatePositiveUnitFloat("hints.vision.merge_iou_threshold", v.merge_iou_threshold))
    return err;
  if (auto err = ValidateUnitFloat("hints.vision.rectangle_min_size", v.rectangle_min_size))
    return err;
  if (auto err =
          ValidatePositiveUnitFloat("hints.vision.button_min_confidence", v.button_min_confidence))
    return err;
  if (auto err = ValidatePositiveUnitFloat("hints.vision.generic_clickable_min_confidence",
                                           v.generic_clickable_min_confidence)) {
    return err;
  }
  // Equal limits are allowed: 2 and 2 pass, while 3 and 2 fail because min exceeds max. Testing
  // both ends against zero gives a bad sign the same message as a swapped pair.
  if (v.rectangle_min_aspect <= 0 || v.rectangle_max_aspect <= 0 ||
      v.rectangle_min_aspect > v.rectangle_max_aspect) {
    return Invalid("hints.vision rectangle aspect limits must be > 0 and min <= max");
  }
  if (v.button_min_aspect <= 0 || v.button_max_aspect <= 0 ||
      v.button_min_aspect > v.button_max_aspect) {
    return Invalid("hints.vision button aspect limits must be > 0 and min <= max");
  }
  // The five sizes share one message, so the error does not say which of them was zero or
  // negative.
  if (v.button_icon_max_size <= 0 || v.link_max_height <= 0 || v.link_min_width <= 0 ||
      v.image_min_size <= 0 || v.checkbox_max_size <= 0) {
    return Invalid("hints.vision size thresholds must be greater than 0");
  }
  if (v.link_min_aspect <= 0) return Invalid("hints.vision.link_min_aspect must be greater than 0");
  return std::nullopt;
}

derrors::MaybeError ValidateHintsContourConfig(const HintsContourConfig& c) {
  constexpr std::int64_t kMaxEdge = 1530;
  if (c.request_timeout_ms <= 0)
    return Invalid("hints.contour.request_timeout_ms must be greater than 0");
  // The low threshold needs no upper test of its own: low <= high and high <= kMaxEdge already
  // bound it. Both at 1530 pass, and a high of 1531 fails.
  if (c.edge_low_threshold <= 0 || c.edge_high_threshold > kMaxEdge ||
      c.edge_high_threshold < c.edge_low_threshold) {
    return Invalid("hints.contour edge thresholds must be > 0, at most %d, and low <= high",
                   kMaxEdge);
  }
  // Here min must be strictly below max, so equal widths are refused, unlike the aspect limits of
  // the vision settings. The height check below follows the same rule.
  if (c.min_target_width <= 0 || c.max_target_width <= 0 ||
      c.min_target_width >= c.max_target_width) {
    return Invalid("hints.contour target width limits must be > 0 and min < max");
  }
  if (c.min_target_height <= 0 || c.max_target_height <= 0 ||
      c.min_target_height >= c.max_target_height) {
    return Invalid("hints.contour target height limits must be > 0 and min < max");
  }
  // A NaN slack is not caught here, because NaN <= 0 is false. Refusing it is the work of
  // ValidateFinite, which covers square_icon_slack.
  if (c.flat_line_height <= 0 || c.container_height <= 0 || c.same_center_slack <= 0 ||
      c.square_icon_size <= 0 || c.square_icon_slack <= 0) {
    return Invalid("hints.contour size thresholds must be greater than 0");
  }
  // Runs after both heights are known to be positive. The comparison is strict, so equal heights
  // are refused as well.
  if (c.flat_line_height >= c.container_height) {
    return Invalid("hints.contour.flat_line_height must be less than container_height");
  }
  return std::nullopt;
}

}  // namespace

// Shared by hook lists beyond one key, with path naming the list in messages. An empty list
// passes, since there is nothing to check.
derrors::MaybeError ValidateHookSteps(std::string_view path,
                                      const std::vector<std::string>& steps) {
  for (std::size_t n = 0; n < steps.size(); ++n) {
    // Trimming affects just what is checked; the stored step keeps its spaces. With {"idle", " "}
    // the first step is judged as an action and the second is reported as [1] cannot be empty.
    const std::string_view step = strutil::TrimSpace(steps[n]);
    if (step.empty()) return Invalid("%s[%d] cannot be empty", path, n);
    // The inner error is wrapped with the list's path and the step's zero-based index, so the user
    // can find the entry.
    if (auto err = ValidateHotkeyActionString(step)) return Invalid("%s[%d]: %v", path, n, *err);
  }
  return std::nullopt;
}

// Stops at the first error, so the order of the calls is the order in which users meet problems.
// Role warnings are added in the first step, so a config can leave warnings behind and still be
// refused by a later one. Nearly all checks run even with hints disabled.
derrors::MaybeError ValidateHints(const Config& cfg, Warnings* warnings) {
  const HintsConfig& h = cfg.hints;
  if (auto err = ValidateHintClickableRoles(h, warnings)) return err;
  if (auto err = ValidateHintCharacters(h.hint_characters)) return err;
  if (auto err = ValidateHintColors(h)) return err;
  if (auto err = ValidateHintLabelUI(h.ui)) return err;
  // The search box shares the geometry rules of the labels, and the prefix is what makes its
  // messages differ.
  const SearchInputUI& si = h.search_input_ui;
  if (auto err = ValidateBoxGeometry("hints.search_input_ui", si.font_size, si.border_radius,
                                     si.padding_x, si.padding_y, si.border_width)) {
    return err;
  }
  // The highlight is checked field by field because its rules cover just a border width and
  // radius, with no font size or padding for ValidateBoxGeometry to take.
  if (h.boundary_highlight.border_width < 0) {
    return Invalid("hints.boundary_highlight.border_width must be non-negative");
  }
  if (auto err = ValidateMinValue(h.boundary_highlight.border_radius, -1,
                                  "hints.boundary_highlight.border_radius")) {
    return err;
  }
  if (auto err = ValidateHintSearchInputPlacement(si)) return err;
  // Zero is an accepted depth; negative values are refused.
  if (auto err = ValidateMinValue(h.max_depth, 0, "hints.max_depth")) return err;
  if (auto err = ValidateHintMissionControl(h)) return err;
  if (auto err = ValidateHintVocabulary(h)) return err;
  // The vision and contour tables are checked whatever strategy is selected, so a bad value shows
  // up before the user switches to it.
  if (auto err = ValidateHintsVisionConfig(h.vision)) return err;
  return ValidateHintsContourConfig(h.contour);
}

}  // namespace mivo::config
