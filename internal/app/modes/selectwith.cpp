// Select-with entries and copied text: two ways of choosing a hint that do
// something other than the session's action. A select-with entry binds a
// modifier set to steps: typing a label with those modifiers held chooses
// the hint, moves the pointer there, publishes "select" and runs the
// entry's steps. A session whose action is copy_text copies the chosen
// element's text to the clipboard instead of clicking.
//
// The steps and the copy run on a task of their own, without `mu`, so the
// steps can call back into the handler; the task takes `mu` again only to
// finish the selection the way an action chain would: re-activate (repeat,
// or no action) or leave the mode as completed and run the on-exit steps.
// While it runs, label keys of the same mode session are dropped and
// cycling is refused.
#include <chrono>

#include "internal/app/modes/state.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes {

namespace {

constexpr std::chrono::milliseconds kSettlePause{75};
constexpr std::chrono::milliseconds kRereadTimeout{500};

bool IsCopyStep(std::string_view step, bool session_copies) {
  const std::vector<std::string_view> words = strutil::Fields(step);
  if (words.size() != 2 || words[0] != "action") return false;
  return words[1] == "copy_text" || (session_copies && words[1] == "session_action");
}

bool SessionCopies(const std::optional<std::string>& action) {
  return action.has_value() && strutil::TrimSpace(*action) == "copy_text";
}

}  // namespace

bool CopiesBeforeOtherSteps(const std::vector<std::string>& steps, bool session_copies) {
  bool other_seen = false;
  for (const std::string& step : steps) {
    if (!IsCopyStep(step, session_copies)) {
      other_seen = true;
    } else if (other_seen) {
      return false;
    }
  }
  return true;
}

bool State::routeSelectWithLabelKey(const std::string& key) {
  AssertLocked();
  if (currentMode() != domain::Mode::kHints || hints == nullptr || config == nullptr) return false;
  const std::string normalized = keyvocab::NormalizeKeyForComparison(key);
  const std::size_t plus = normalized.rfind('+');
  if (plus == std::string::npos || plus == 0 || plus + 1 == normalized.size()) return false;
  const std::string character = normalized.substr(plus + 1);
  if (character.size() != 1) return false;
  if (strutil::ASCIILower(config->hints.hint_characters).find(character[0]) == std::string::npos) return false;
  settleKeymaps();
  const std::string set = normalized.substr(0, plus);
  if (select_with.Lookup(set) == nullptr) return false;
  handleHintsLabelKey(character, set);
  return true;
}

void State::selectWithEntry(geom::Point point, const std::string& entry_key, const std::vector<std::string>& steps) {
  logger->Debug("Hint selected with modifiers", logging::String("entry", entry_key),
                logging::Int("step_count", static_cast<std::int64_t>(steps.size())));
  if (!CopiesBeforeOtherSteps(steps, SessionCopies(hints->context.PendingAction()))) {
    // A copy after other steps copies the scan's text: the screen may have
    // changed under those steps.
    selected_hint_rereadable = false;
  }
  runSelectionSteps(point, entry_key, steps);
}

SelectionPlan State::newSelectionPlan(geom::Point point, std::string action_name) {
  if (action_service != nullptr) {
    if (auto status = action_service->MoveCursorToPoint(ctx, point); !status) {
      logger->Error("Failed to move cursor", logging::Err(status.error()));
    }
  }
  const event::Event select = publishSelect(point, action_name);
  SelectionPlan plan;
  plan.session = mode_session;
  plan.activation = hintSessionActivation();
  plan.pending_action = hints->context.PendingAction();
  plan.pending_modifier = hints->context.PendingModifier();
  plan.repeat = hints->context.Repeat();
  plan.on_exit = currentModeOnExit();
  plan.env = select.Env();
  plan.action_name = std::move(action_name);
  return plan;
}

void State::runSelectionSteps(geom::Point point, const std::string& entry_key,
                              const std::vector<std::string>& steps) {
  SelectionPlan plan = newSelectionPlan(point, "");
  if (!execute_action_sequence) {
    finishSelectWith(plan);
    return;
  }
  plan.settle = true;
  select_with_in_flight = true;
  select_with_session = plan.session;
  auto started = go([this, plan, entry_key, steps] {
    try {
      execute_action_sequence(entry_key, steps, plan.env);
    } catch (...) {
      logger->Error("Panic in selection steps", logging::String("recover", FaultText(std::current_exception())),
                    logging::String("source", entry_key));
    }
    finishSelectWithAfterSteps(plan);
  });
  if (!started) failSelectWith(plan);
}

void State::copyTextSelection(geom::Point point) {
  SelectionPlan plan = newSelectionPlan(point, "copy_text");
  if (clipboard == nullptr) {
    plan.failed = true;
    finishSelectWith(plan);
    return;
  }
  select_with_in_flight = true;
  select_with_session = plan.session;
  const HintCopy copy = selectedHintCopy();
  auto started = go([this, plan, copy]() mutable {
    try {
      auto text = textToCopy(ctx, copy);
      derrors::Status written = text.has_value() ? clipboard->WriteText(ctx, *text) : derrors::Fail(text.error());
      if (!written) {
        logger->Warn("Failed to copy the hint's text", logging::Err(written.error()));
        plan.failed = true;
      }
    } catch (...) {
      logger->Error("Panic in copy_text", logging::String("recover", FaultText(std::current_exception())));
      plan.failed = true;
    }
    finishSelectWithAfterSteps(plan);
  });
  if (!started) failSelectWith(plan);
}

void State::failSelectWith(SelectionPlan plan) {
  plan.failed = true;
  finishSelectWith(plan);
}

void State::finishSelectWithAfterSteps(const SelectionPlan& plan) {
  std::scoped_lock lock(mu);
  if (ctx.Done()) return;
  finishSelectWith(plan);
}

void State::finishSelectWith(const SelectionPlan& plan) {
  AssertLocked();
  if (select_with_session == plan.session) select_with_in_flight = false;
  if (mode_session == plan.session) {
    if (plan.failed) {
      app_state->SetModeExitReason(state::ModeExitReason::kActionFailed);
      exitCurrentMode(false);
    } else if (plan.repeat || !plan.pending_action.has_value()) {
      if (plan.settle) clock->Sleep(ctx, kSettlePause);
      reactivateHintSession(plan.pending_action, plan.pending_modifier, plan.repeat, plan.activation);
    } else {
      app_state->SetModeExitReason(state::ModeExitReason::kCompleted);
      exit_action = plan.action_name;
      exitCurrentMode(false);
      runOnExit(plan.on_exit, plan.env);
    }
    return;
  }
  // Left exactly once while the task ran (one of the steps left the mode):
  // the session still gets its on-exit steps.
  if (!plan.failed && mode_session == plan.session + 1 && currentMode() == domain::Mode::kIdle) {
    runOnExit(plan.on_exit, plan.env);
  }
}

HintCopy State::selectedHintCopy() const {
  HintCopy copy;
  copy.text = selected_hint_text;
  copy.bounds = selected_hint_bounds;
  copy.selected = hint_selected;
  copy.reread = selected_hint_rereadable && currentMode() == domain::Mode::kHints &&
                mode_session == selected_hint_session;
  return copy;
}

derrors::Result<std::string> State::textToCopy(const ctx::Context& c, const HintCopy& copy) const {
  if (!copy.selected) return derrors::Fail(derrors::New(derrors::kInvalidInput, "copy_text needs a selected hint"));
  if (copy.reread && hint_service != nullptr) {
    auto [read_ctx, cancel] = ctx::WithTimeout(c, kRereadTimeout);
    auto text = hint_service->ReadText(read_ctx, copy.bounds);
    cancel();
    if (text.has_value()) {
      if (!strutil::TrimSpace(*text).empty()) return *text;
    } else if (!derrors::IsNotSupported(text.error())) {
      logger->Debug("Re-reading the hint failed, copying the pass's text", logging::Err(text.error()));
    }
  }
  if (!copy.text.empty()) return copy.text;
  return derrors::Fail(derrors::New(derrors::kActionFailed, "the selected hint has no text"));
}

}  // namespace mivo::modes
