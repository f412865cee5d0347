// The action at a chosen point: every targeting mode ends here once a point
// is chosen. The pointer moves there, the pending action chain runs one
// action after another 75 ms apart, "select" is published with the actions
// that ran, and the mode either starts again (repeat) or exits as completed
// and runs its on-exit steps on a task of their own. A failed action ends
// the mode as canceled, with no "select" and no on-exit steps.
//
// Everything but the on-exit task runs with `mu` held, the pauses included:
// while a chain runs no key is dispatched.
#include <chrono>
#include <exception>

#include "internal/app/modes/state.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::modes {

namespace {

// Used between two actions and again before a repeating mode starts over.
constexpr std::chrono::milliseconds kChainPause{75};

}  // namespace

// Rethrows the stored exception to get at its type, as an exception_ptr cannot be inspected
// directly. The pointer must not be null, because rethrowing a null one is undefined.
std::string FaultText(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown fault";
  }
}

// Gives the names in the order they ran, such as "left_click,move_mouse", or an empty string if
// none did.
std::string ChainResult::Joined() const {
  std::string joined;
  for (const std::string& name : performed) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  return joined;
}

void State::moveCursorAndHandleAction(geom::Point point, const std::optional<std::string>& action,
                                      const std::optional<std::string>& modifier, bool repeat,
                                      const Reactivation& reactivate) {
  AssertLocked();
  if (action_service != nullptr) {
    // A failed move is logged and the action still runs, since it is given the point itself.
    if (auto status = action_service->MoveCursorToPoint(ctx, point); !status) {
      logger->Error("Failed to move cursor", logging::Err(status.error()));
    }
  }
  if (action.has_value()) {
    executeActionAtPoint(action, modifier, point, repeat, reactivate);
    return;
  }
  // Without an action the select event carries an empty one, and the mode stays open unless
  // `repeat` starts it again.
  publishSelect(point, "");
  if (repeat && reactivate) {
    logger->Debug("Re-activating mode after cursor movement");
    reactivate();
  }
}

void State::executeActionAtPoint(const std::optional<std::string>& action,
                                 const std::optional<std::string>& modifier, geom::Point point, bool repeat,
                                 const Reactivation& reactivate) {
  AssertLocked();
  if (!action.has_value()) {
    logger->Warn("Pending action is nil, ignoring");
    return;
  }
  logger->Debug("Executing pending action", logging::String("action", *action), logging::Bool("repeat", repeat));
  const ChainResult chain = performActionChain(*action, modifier, point);
  // The modifier could not be parsed and nothing ran, so the mode stays open with no event
  // published.
  if (!chain.ran) return;
  const bool succeeded = !chain.stopped_early;
  event::Event select;
  if (succeeded) select = publishSelect(point, chain.Joined());
  if (repeat && reactivate) {
    if (succeeded) {
      if (cursor_state->WasActionPerformed()) clock->Sleep(ctx, kChainPause);
      logger->Debug("Re-activating mode after action (--repeat)");
      reactivate();
      return;
    }
    // A failed chain is not repeated: it falls through to the exit below, as it does without
    // repeat.
    app_state->SetModeExitReason(state::ModeExitReason::kActionFailed);
  } else if (succeeded) {
    app_state->SetModeExitReason(state::ModeExitReason::kCompleted);
    exit_action = chain.Joined();
  } else {
    app_state->SetModeExitReason(state::ModeExitReason::kActionFailed);
  }
  // Read before the exit, because the steps come from the active mode, which is no longer active
  // afterwards. The exit reason is likewise set beforehand.
  std::vector<std::string> steps = currentModeOnExit();
  exitCurrentMode(false);
  if (succeeded) runOnExit(std::move(steps), select.Env());
}

ChainResult State::performActionChain(std::string_view chain, const std::optional<std::string>& modifier,
                                      geom::Point point) {
  ChainResult result;
  action::Modifiers modifiers;
  if (modifier.has_value()) {
    auto parsed = action::ParseModifiers(*modifier);
    if (!parsed.has_value()) {
      logger->Error("Failed to parse pending modifier", logging::Err(parsed.error()));
      return result;
    }
    if (!modifier->empty() && parsed->Empty()) {
      logger->Error("Pending modifier was non-empty but parsed to no modifiers");
      return result;
    }
    modifiers = *parsed;
  }
  // Modifiers currently held in modifier_state are added to those the pending action asks for.
  modifiers |= modifier_state->Current();
  // From here on the chain counts as run, even if it holds nothing but empty names; it then
  // succeeds with nothing performed.
  result.ran = true;

  bool action_performed = false;
  std::size_t index = 0;
  std::size_t start = 0;
  // Walks the comma-separated names. For "a,b" the first pass takes "a" and sets start to 2, the
  // second finds no comma, takes "b" up to the end and sets start to 4, past the size of 3, which
  // ends the loop. Empty names are skipped.
  while (start <= chain.size()) {
    const std::size_t comma = std::min(chain.find(',', start), chain.size());
    const std::string_view name = strutil::TrimSpace(chain.substr(start, comma - start));
    start = comma + 1;
    const bool first = index++ == 0;
    if (name.empty()) continue;
    if (!first) clock->Sleep(ctx, kChainPause);
    if (auto status = action_service->PerformActionAtPoint(ctx, name, point, modifiers); !status) {
      logger->Error("Failed to perform pending action", logging::Err(status.error()));
      // The remaining actions are dropped, while the names already performed stay in the result.
      result.stopped_early = true;
      break;
    }
    result.performed.emplace_back(name);
    // Moving the pointer does not count as an action for cursor_state; a click followed by a
    // failing action still does.
    if (name != "move_mouse" && name != "move_mouse_relative") action_performed = true;
  }
  if (action_performed) cursor_state->MarkActionPerformed();
  return result;
}

event::Event State::publishSelect(geom::Point point, std::string action) {
  // Tells trackSelection that the operation it wraps has already published, so it adds no second
  // event.
  select_published = true;
  event::Event e;
  e.name = std::string(event::kSelect);
  // Takes the name of the current mode, so select has to be published before the mode is left.
  e.mode = currModeString();
  e.action = std::move(action);
  e.point = point;
  event::Publish(events, e);
  return e;
}

std::vector<std::string> State::currentModeOnExit() const {
  auto* reporter = activeModeExtension<ExitStepReporter>();
  return reporter != nullptr ? reporter->ExitSteps() : std::vector<std::string>{};
}

void State::runOnExit(std::vector<std::string> steps, std::vector<std::string> env) {
  if (steps.empty() || !execute_action_sequence) return;
  // The task owns its copies of the steps and the environment, because the mode may have changed
  // by the time it runs. An exception is caught and logged here so that it does not leave the
  // task.
  go([this, steps = std::move(steps), env = std::move(env)] {
    try {
      execute_action_sequence("on-exit", steps, env);
    } catch (...) {
      logger->Error("Panic in on-exit handler", logging::String("recover", FaultText(std::current_exception())),
                    logging::Int("steps", static_cast<std::int64_t>(steps.size())));
    }
  });
}

// Runs an operation and publishes select if it moved the selection, so a bisect cut yields one
// event with an empty action. Modes that do not track a selection just run it.
void State::trackSelection(const std::function<void()>& op) {
  AssertLocked();
  auto* tracker = activeModeExtension<SelectionTracker>();
  if (tracker == nullptr) {
    op();
    return;
  }
  const std::string mode = currModeString();
  const std::uint64_t writes = tracker->SelectionWrites();
  select_published = false;
  op();
  // Stays quiet when the operation published by itself, when the mode changed and the old tracker
  // no longer speaks for the current one, or when no selection was written.
  if (select_published || currModeString() != mode || tracker->SelectionWrites() == writes) return;
  if (auto point = tracker->SelectionPoint()) publishSelect(*point, "");
}

}  // namespace mivo::modes
