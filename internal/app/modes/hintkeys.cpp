// Hint label and search keys. A plain key narrows the labels to those that
// begin with what was typed; a whole label selects its element: the pointer
// moves to the element's centre and the session's action runs there, after
// which the mode exits, or comes back with fresh labels (--repeat, or no
// action at all).
//
// The label search filters the hints by their text while a query is typed
// into a small input box; key dispatch hands it every key while it is open.
// Return confirms (selecting the match, or leaving several for label
// typing), Escape cancels (all hints come back).
//
// Everything runs with `mu` held by the caller.
#include "internal/app/modes/hints.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/domain/screentext/keynames.hpp"
#include "internal/strutil/strutil.hpp"
#include "sorn/unicode/unicode.hpp"

namespace mivo::modes {

namespace {

namespace uc = sorn::unicode;

// Whether a translated key is one printable character of any script (the
// query takes "ü" from a German layout as readily as "u").
bool OnePrintableCharacter(std::string_view text) {
  const uc::Decoded d = uc::DecodeRune(text);
  return d.size > 0 && static_cast<std::size_t>(d.size) == text.size() && !uc::IsInvalid(d) && uc::IsPrint(d.rune);
}

}  // namespace

void State::handleHintsLabelKey(const std::string& key, std::string_view select_with_set) {
  AssertLocked();
  if (selectionInFlight()) {
    logger->Debug("Selection still running, dropping label key");
    return;
  }
  components::hints::Context& context = hints->context;
  const auto& router = context.Router();
  if (router == nullptr) {
    logger->Debug("Hints router is nil, ignoring key press");
    return;
  }
  auto routed = router->RouteKey(key);
  if (!routed.has_value()) {
    logger->Error("Hint key routing failed", logging::Err(routed.error()));
    return;
  }
  if (routed->IsUnmatched()) {
    logger->Debug("Unmatched hint key, exiting hints mode");
    exitCurrentMode(false);
    return;
  }
  if (routed->ExactHint() == nullptr) return;
  logger->Debug("Hint matched");
  selectHint(routed->ExactHint(), select_with_set);
}

void State::recordHintSelection(const element::Element& element) {
  hint_selected = true;
  selected_hint_text = element.Text();
  selected_hint_bounds = element.Bounds();
  selected_hint_rereadable = element.Source() != element::kSourceAXTree;
  selected_hint_session = mode_session;
}

void State::selectHint(const hint::HintPtr& chosen, std::string_view select_with_set) {
  recordHintSelection(*chosen->Element());
  const geom::Point point = chosen->Bounds().Center();

  if (!select_with_set.empty()) {
    if (const config::Binding* entry = select_with.Lookup(select_with_set)) {
      selectWithEntry(point, entry->key, entry->steps);
      return;
    }
  }
  components::hints::Context& context = hints->context;
  if (context.PendingAction().has_value() && strutil::TrimSpace(*context.PendingAction()) == "copy_text") {
    copyTextSelection(point);
    return;
  }
  const modecmd::Activation snapshot = hintSessionActivation();
  const std::optional<std::string> action = context.PendingAction();
  const std::optional<std::string> modifier = context.PendingModifier();
  const bool repeat = context.Repeat();
  moveCursorAndHandleAction(point, action, modifier, repeat || !action.has_value(),
                            [this, action, modifier, repeat, snapshot] {
                              reactivateHintSession(action, modifier, repeat, snapshot);
                            });
}

void State::reactivateHintSession(const std::optional<std::string>& action,
                                  const std::optional<std::string>& modifier, bool repeat,
                                  const modecmd::Activation& snapshot) {
  activateHintModeInternal(snapshot);
  if (!repeat || currentMode() != domain::Mode::kHints) return;
  components::hints::Context& context = hints->context;
  context.SetPendingAction(action);
  context.SetPendingModifier(modifier);
  context.SetRepeat(true);
  context.SetCursorFollowSelection(snapshot.cursor_follow_selection.value_or(true));
  context.SetFilterRoles(snapshot.filter_roles.value_or(std::vector<std::string>{}));
  context.SetFilterTextContains(snapshot.filter_text_contains.value_or(std::vector<std::string>{}));
  context.SetStartWithSearch(snapshot.search.value_or(false));
  context.SetConfirmOnLabel(snapshot.confirm_on_label.value_or(false));
  context.SetExitOnUnmatched(snapshot.exit_on_unmatched.value_or(false));
  context.SetStrategyOverride(snapshot.strategy.value_or(""));
  context.SetCaptureScopeOverride(snapshot.capture_scope.value_or(""));
  context.SetLabelDirectionOverride(snapshot.label_direction.value_or(""));
  context.SetSplitWord(snapshot.split_word.value_or(false));
}

// --- Label search -----------------------------------------------------------

derrors::Status State::startHintSearch(bool confirm_on_label) {
  if (currentMode() != domain::Mode::kHints) {
    return derrors::Fail(derrors::New(derrors::kInvalidInput, "search_hints requires hints mode"));
  }
  if (hints == nullptr) {
    return derrors::Fail(derrors::New(derrors::kActionFailed, "hints component not available"));
  }
  components::hints::Context& context = hints->context;
  if (context.SourceHints() == nullptr) {
    return derrors::Fail(derrors::New(derrors::kActionFailed, "hints not available"));
  }
  context.SetSearchQuery("");
  context.SetSearchActive(true);
  context.SetSearchConfirmOnLabel(confirm_on_label);
  derrors::Status shown =
      context.HideOnEmptySearch() ? context.ClearVisibleHints() : context.SetVisibleHints(context.SourceHints());
  if (!shown) return shown;
  cycle_hint_index = -1;
  drawHintSearchInput();
  return {};
}

void State::handleSearchInputKey(const std::string& key) {
  if (hints == nullptr) return;
  components::hints::Context& context = hints->context;
  std::string normalized = keyvocab::NormalizeKeyForComparison(key);
  if (normalized.size() >= 6 && normalized.starts_with("shift+")) normalized.erase(0, 6);
  if (normalized == "space") {
    context.SetSearchQuery(context.SearchQuery() + " ");
    applyHintSearchFilter();
  } else if (normalized == "delete") {
    const std::string& query = context.SearchQuery();
    if (query.empty()) return;
    context.SetSearchQuery(query.substr(0, query.size() - static_cast<std::size_t>(uc::DecodeLastRune(query).size)));
    applyHintSearchFilter();
  } else if (normalized == "escape") {
    cancelHintSearch();
  } else if (normalized == "return") {
    confirmHintSearch();
  } else if (auto text = screentext::Key(key); text.has_value() && OnePrintableCharacter(*text)) {
    context.SetSearchQuery(context.SearchQuery() + *text);
    applyHintSearchFilter();
  }
}

void State::applyHintSearchFilter() {
  components::hints::Context& context = hints->context;
  if (context.SourceHints() == nullptr) return;
  if (context.HideOnEmptySearch() && context.SearchQuery().empty()) {
    if (auto status = context.ClearVisibleHints(); !status) {
      logger->Error("Failed to clear hints for empty search", logging::Err(status.error()));
    }
  } else {
    hint::CollectionPtr found = context.SourceHints()->FilterBySearch(context.SearchQuery());
    if (auto status = context.SetVisibleHints(found); !status) {
      logger->Error("Failed to apply hint search filter", logging::Err(status.error()));
    }
    if (context.SearchConfirmsOnLabel() && found != nullptr && found->Count() == 1 &&
        !found->All().front()->MatchedPrefix().empty()) {
      confirmHintSearch();
      return;
    }
  }
  drawHintSearchInput();
  cycle_hint_index = -1;
}

void State::confirmHintSearch() {
  if (hints == nullptr) return;
  components::hints::Context& context = hints->context;
  context.SetSearchActive(false);
  if (overlay != nullptr) overlay->HideHintSearch();
  if (context.Hints() != nullptr && context.Hints()->Count() > 1) {
    hint::CollectionPtr plain = context.Hints()->WithoutMatchedPrefixes();
    if (plain != context.Hints()) {
      if (auto status = context.SetVisibleHints(plain); !status) {
        logger->Warn("Failed to clear search label highlights", logging::Err(status.error()));
      }
    }
  }
  if (context.Hints() == nullptr || context.Hints()->Count() == 0) {
    cancelHintSearch();
    return;
  }
  cycle_hint_index = -1;
  if (context.PendingAction().has_value() && context.Hints()->Count() > 1) return;  // the user types a label
  // The first match is chosen by cycling to it: the session's action runs
  // there, or without one the pointer only moves and the mode stays.
  if (auto chosen = cycleHint(ctx, false, true); !chosen) {
    logger->Warn("Failed to select the hint search match", logging::Err(chosen.error()));
  }
}

void State::drawHintSearchInput() {
  if (hints == nullptr || overlay == nullptr) return;
  const components::hints::Context& context = hints->context;
  const int count = context.Hints() != nullptr ? static_cast<int>(context.Hints()->Count()) : 0;
  auto status = overlay->DrawHintSearch(ports::HintSearch{screen_bounds, context.SearchQuery(), count});
  if (status) return;
  if (derrors::IsNotSupported(status.error())) {
    logger->Debug("Hint search input not drawn");
  } else {
    logger->Error("Failed to draw hint search input", logging::Err(status.error()));
  }
}

}  // namespace mivo::modes
