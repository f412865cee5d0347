// Checks of a mode command beyond reading: which flags the mode takes, the
// rules between flags, and the values of the name, modifier and action.
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/action/action.hpp"
#include "internal/domain/modecmd/internal.hpp"
#include "internal/strutil/strutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::modecmd {

namespace {

using detail::Invalid;
using domain::Mode;

// Cuts at each comma and keeps empty pieces, so n commas give n + 1 pieces: "a,,b" gives "a", ""
// and "b", and an empty text gives one empty piece. The result is therefore never empty. Pieces
// are not trimmed, which is left to the callers, and they are views into the text, so the text
// must outlive them.
std::vector<std::string_view> SplitComma(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(',', start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// An absent flag and one set to false count the same in the rules below.
bool True(const std::optional<bool>& flag) { return flag.value_or(false); }
// A list that is present but has no entries counts as not given.
bool Given(const std::optional<std::vector<std::string>>& list) { return list && !list->empty(); }

// Every piece of the chain, trimmed, is move_mouse (an empty piece is not).
bool MovesOnly(const std::optional<std::string>& chain) {
  // With no action at all the answer is false, which leaves that case to the rule that --modifier
  // requires --action.
  if (!chain) return false;
  for (std::string_view piece : SplitComma(*chain)) {
    if (strutil::TrimSpace(piece) != "move_mouse") return false;
  }
  return true;
}

// Compares the whole chain, not its pieces, so "copy_text,move_mouse" does not match here;
// ValidateAction refuses such a chain.
bool CopiesText(const std::optional<std::string>& chain) {
  return chain && strutil::TrimSpace(*chain) == "copy_text";
}

// The predicate answers true when the rule is broken, and the message is then reported. A plain
// function pointer is enough because the lambdas capture nothing, which also lets the table be
// constexpr.
struct Rule {
  bool (*unmet)(const Activation&);
  std::string_view message;
};

// Order matters: Validate reports only the first broken rule, while Diagnose lists them all in
// this order. With --repeat and --on-exit set but no action, the first three rules are all broken
// and Validate answers "--repeat requires --action".
constexpr Rule kDependencyRules[] = {
    {[](const Activation& a) { return True(a.repeat) && !a.action; }, "--repeat requires --action"},
    {[](const Activation& a) { return a.on_exit.has_value() && !a.action; },
     "--on-exit requires --action (it runs only when the action is fulfilled)"},
    {[](const Activation& a) { return a.on_exit.has_value() && True(a.repeat); },
     "--on-exit cannot be combined with --repeat, because a repeating mode closes only when canceled, and a "
     "cancel skips the steps"},
    {[](const Activation& a) { return a.modifier.has_value() && MovesOnly(a.action); },
     "--modifier needs a mouse button action, because move_mouse presses nothing for it to hold"},
    {[](const Activation& a) { return a.modifier.has_value() && CopiesText(a.action); },
     "--modifier needs a mouse button action, because copy_text presses nothing for it to hold"},
    {[](const Activation& a) { return True(a.hide_on_empty_search) && !True(a.search); },
     "--hide-on-empty-search requires --search"},
    {[](const Activation& a) { return a.modifier.has_value() && !a.action; }, "--modifier requires --action"},
    {[](const Activation& a) { return !a.strategy_cycle.empty() && !a.capture_scope_cycle.empty(); },
     "only one flag per command can take a cycle list, because two lists advance together and never mix, so "
     "give --strategy or --capture-scope a single value"},
    {[](const Activation& a) { return True(a.split_word) && !a.strategy_cycle.empty(); },
     "--split-word cannot be combined with a --strategy cycle list, because word splitting needs the vision "
     "strategy on every step"},
    {[](const Activation& a) {
       // Empty role or text lists and a false split_word do not conflict with targets, but
       // strategy and capture_scope do as soon as they hold a value.
       return a.targets.has_value() && (Given(a.filter_roles) || Given(a.filter_text_contains) ||
                                        a.strategy.has_value() || a.capture_scope.has_value() ||
                                        True(a.split_word));
     },
     "--targets cannot be combined with --role, --text, --strategy, --capture-scope or --split-word, because the "
     "targets replace the scan, so filter them before sending them"},
    {[](const Activation& a) { return a.targets.has_value() && True(a.repeat); },
     "--targets cannot be combined with --repeat, because the targets go stale once the action runs"},
};

// Judges a flag as present when its descriptor renders words for it, so it works on a record
// however it was filled. After Read, refused flags were never applied to the record and are
// reported from the refused list instead.
derrors::MaybeError ValidateAcceptance(const Activation& a) {
  for (const Descriptor& d : detail::Table()) {
    if (!d.AcceptedBy(a.mode) && !d.Render(a).empty()) return detail::NotAccepted(a.mode, d.Name());
  }
  return std::nullopt;
}

// Checks the rule both ways: kMode must have a well-formed name, and the other modes must have
// none.
derrors::MaybeError ValidateName(const Activation& a) {
  if (a.mode == Mode::kMode) {
    if (a.name.empty()) return Invalid("mode requires the name of a declared mode: mode <name>");
    if (!ValidModeName(a.name)) {
      return Invalid("a mode name starts with a letter and continues with letters, digits, _ or -");
    }
    return std::nullopt;
  }
  if (!a.name.empty()) {
    return Invalid(std::string(domain::ModeString(a.mode)) + " does not take a mode name; only mode <name> does");
  }
  return std::nullopt;
}

// An absent modifier is fine, but one that parses to an empty set is refused. Parse errors are
// passed on unchanged.
derrors::MaybeError ValidateModifier(const Activation& a) {
  if (!a.modifier) return std::nullopt;
  auto mods = action::ParseModifiers(*a.modifier);
  if (!mods) return mods.error();
  if (mods->Empty()) return Invalid("modifier values cannot be empty");
  return std::nullopt;
}

// Checks the pieces from left to right and stops at the first bad one. Within a piece the narrower
// tests come first, so that the message names the exact reason before the general refusal at the
// end is reached.
derrors::MaybeError ValidateAction(const Activation& a) {
  if (!a.action) return std::nullopt;
  std::vector<std::string_view> pieces = SplitComma(*a.action);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = strutil::TrimSpace(pieces[i]);
    // Positions count from 0: "move_mouse,,move_mouse" fails at position 1, and an empty action
    // text fails at position 0.
    if (piece.empty()) {
      return derrors::Newf(derrors::kInvalidInput,
                           "invalid --action at position %d: empty action in comma-separated list", i);
    }
    if (!action::IsKnownName(piece)) {
      return derrors::Newf(derrors::kInvalidInput, "invalid action: %s. Supported actions: %s, and copy_text in hints mode",
                           piece, action::ModeActionNamesString());
    }
    // Settled before the mode action test below, which the continue skips for copy_text. The size
    // test looks at the whole chain, so copy_text is refused whether it stands first or last in
    // it.
    if (action::IsCopyTextAction(piece)) {
      if (a.mode != Mode::kHints) {
        return Invalid("copy_text works only in hints mode, since only a hint carries text to copy");
      }
      if (pieces.size() > 1) return Invalid("copy_text cannot be chained with other actions, so give it on its own");
      continue;
    }
    if (action::IsScrollSubAction(piece)) {
      return derrors::Newf(derrors::kInvalidInput,
                           "scroll sub-action %q cannot be used as a mode action; only mouse button actions and "
                           "move_mouse can",
                           piece);
    }
    auto type = action::ToType(piece);
    if (!type || !action::IsModeAction(*type)) {
      return derrors::Newf(derrors::kInvalidInput,
                           "%q cannot be used as a mode action; only mouse button actions and move_mouse can", piece);
    }
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

// Runs every rule without stopping at the first broken one; an empty result means all are met.
std::vector<derrors::Error> UnmetDependencies(const Activation& activation) {
  std::vector<derrors::Error> out;
  for (const Rule& rule : kDependencyRules) {
    if (rule.unmet(activation)) out.push_back(Invalid(std::string(rule.message)));
  }
  return out;
}

// Covers only the values themselves. Acceptance and the rules between flags stay outside, so that
// Diagnose can treat a bad value as an error and those others as problems.
derrors::MaybeError ValidateValues(const Activation& activation) {
  if (auto err = ValidateName(activation)) return err;
  if (auto err = ValidateModifier(activation)) return err;
  return ValidateAction(activation);
}

}  // namespace detail

// Stops at the first finding, in the order acceptance, rules between flags, values. A broken rule
// thus hides a bad name or action.
derrors::MaybeError Validate(const Activation& activation) {
  if (auto err = ValidateAcceptance(activation)) return err;
  if (auto unmet = detail::UnmetDependencies(activation); !unmet.empty()) return unmet.front();
  return detail::ValidateValues(activation);
}

// Answers either one error, with no problems or activation filled in, or the activation with a
// list of problems that may be empty. Unlike Validate, it checks values before the rules between
// flags, so a bad value hides the problems.
Diagnosis Diagnose(domain::Mode mode, std::span<const std::string> args) {
  Diagnosis out;
  detail::Reading reading = detail::Read(mode, args);
  if (reading.error) {
    out.error = std::move(reading.error);
    return out;
  }
  if (auto err = detail::ValidateValues(reading.activation)) {
    out.error = std::move(err);
    return out;
  }
  // Read records a refused flag each time it occurs, so one given twice yields two problems.
  for (const std::string& flag : reading.refused) out.problems.push_back(detail::NotAccepted(mode, flag));
  // Must run before the activation is moved out below. Refused flags are not in the record, so a
  // refused --action also leaves an accepted --repeat without its action, and both are listed.
  for (derrors::Error& err : detail::UnmetDependencies(reading.activation)) out.problems.push_back(std::move(err));
  out.activation = std::move(reading.activation);
  return out;
}

// The name appears quoted and then bare: for x the text reads mode "x" is not declared; declare it
// as [modes.x].
derrors::Error NotDeclared(std::string_view name) {
  return derrors::Newf(derrors::kInvalidInput, "mode %q is not declared; declare it as [modes.%s]", name, name);
}

// Builds one entry per flag name, without the leading dashes, in the order of the list. That list
// is separate from detail::Table(), so a flag added to the table does not appear here by itself.
parity::Declaration PlatformSupport() {
  // split-word stands after strategy here, as the self-description lists it.
  static constexpr std::string_view kOrder[] = {
      "action", "modifier",        "on-exit", "repeat",     "toggle",        "search",       "hide-on-empty-search",
      "confirm-on-label",          "exit-on-unmatched",     "role",          "text",         "strategy",
      "split-word",                "capture-scope",         "label-direction", "targets",   "no-subgrid",
      "zoom-to-depth",             "cursor-selection-mode",
  };
  parity::Declaration out;
  for (std::string_view name : kOrder) {
    out.push_back(parity::Word{.kind = std::string(parity::kKindModeFlag),
                               .name = std::string(name),
                               .value = "",
                               .platforms = parity::Everywhere(),
                               .note = ""});
  }
  return out;
}

}  // namespace mivo::modecmd
