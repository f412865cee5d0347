/*
 * Keeps the hotkey port's registrations in line with the configuration, the enabled flag and the
 * focused application, and turns presses into queued step runs. Registration paths end in
 * Register, whose callbacks enter pressed or stopRepeat through the gate. A press picks its steps,
 * then goes to a glide, a repeat or a single run; the last two share the run queue. The registered
 * flag lives in app_state and is changed under registration_mu_, while repeat_cancels_ holds the
 * cancel function for each repeating key. Changes that drop registrations stop the repeats first.
 */
#include "internal/app/keybinding/keybinding.hpp"

#include <array>
#include <exception>
#include <utility>

#include "internal/app/heldrepeat/heldrepeat.hpp"
#include "internal/config/appconfig.hpp"
#include "internal/config/macros.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/keyvocab/keyvocab.hpp"
#include "internal/strutil/strutil.hpp"

namespace mivo::keybinding {
namespace {

constexpr int kMaxWalkDepth = 5;
constexpr int kWalkBudget = 256;

// Without a separator find_first_of yields npos, and substr then takes the whole step.
std::string FirstWord(std::string_view step) {
  step = strutil::TrimSpace(step);
  const std::size_t end = step.find_first_of(" \t\n\r\f\v");
  return std::string(step.substr(0, end));
}

// Visits the non-blank steps depth first, expanding `run` lists and defined
// macros below depth 5, with one budget of 256 visits for the whole walk.
bool AnyStep(const std::vector<std::string>& steps, const config::Config& cfg,
             const std::function<bool(std::string_view first_word)>& test) {
  // Shared by every level of the recursion through the capture. It bounds the work when macros
  // call themselves or fan out widely, which the depth limit alone would not.
  int budget = kWalkBudget;
  std::function<bool(const std::vector<std::string>&, int)> walk = [&](const std::vector<std::string>& list,
                                                                       int depth) {
    for (const std::string& raw : list) {
      const std::string_view step = strutil::TrimSpace(raw);
      if (step.empty()) continue;
      if (budget-- <= 0) return false;
      const std::string first = FirstWord(step);
      // At depth 5 `run` and `macro` are no longer expanded; the words themselves go to the test
      // like an ordinary step.
      if (depth < kMaxWalkDepth && first == "run") {
        std::vector<std::string> nested = config::SplitStepArgs(step);
        // Drops the word `run` itself, leaving its arguments as the nested steps.
        nested.erase(nested.begin());
        if (walk(nested, depth + 1)) return true;
        // A false from the nested walk can mean no match or no budget, so the budget is checked
        // again to end the outer lists too.
        if (budget <= 0) return false;
        continue;
      }
      // A call that does not parse, or that names an undefined macro, falls through and is tested
      // as the plain word `macro`.
      if (depth < kMaxWalkDepth && first == "macro") {
        if (auto call = config::ParseMacroCall(step)) {
          if (auto it = cfg.macros.find(call->name); it != cfg.macros.end()) {
            if (walk(config::ExpandMacroSteps(it->second, call->args), depth + 1)) return true;
            if (budget <= 0) return false;
            continue;
          }
        }
      }
      if (test(first)) return true;
    }
    return false;
  };
  return walk(steps, 0);
}

// Keeps an exception from a step run from leaving the worker's task; it is logged with the key and
// goes no further.
void Guarded(const logging::LoggerPtr& logger, std::string_view what, const std::string& key,
             const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    logger->Error(what, logging::String("recover", e.what()), logging::String("key", key));
  } catch (...) {
    logger->Error(what, logging::String("recover", "unknown exception"), logging::String("key", key));
  }
}

}  // namespace

bool IsRepeatableAction(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "snap",        "page_up",     "page_down",   "move_cell",          "scroll_up",
      "scroll_down", "scroll_left", "scroll_right", "move_mouse_relative"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// Splits the normalized key at each plus sign and ors the bits of the parts it knows. From
// `cmd+shift+a` come 1 and 2, so 3; the part `a` matches nothing. A key without modifiers gives no
// bits.
action::Modifiers ModifiersFromKey(std::string_view key) {
  action::Modifiers out{};
  const std::string normalized = keyvocab::NormalizeKeyForComparison(key);
  std::string_view rest = normalized;
  while (true) {
    const std::size_t plus = rest.find('+');
    const std::string_view part = strutil::TrimSpace(rest.substr(0, plus));
    if (part == "cmd") out |= action::kCmd;
    if (part == "shift") out |= action::kShift;
    if (part == "alt") out |= action::kAlt;
    if (part == "ctrl") out |= action::kCtrl;
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  return out;
}

// Answers false when the walk runs out of budget before a match, so a very long list counts as not
// referring to a disabled mode.
bool ActionsReferenceDisabledMode(const std::vector<std::string>& steps, const config::Config& cfg) {
  return AnyStep(steps, cfg, [&](std::string_view w) {
    return (w == "hints" && !cfg.hints.enabled) || (w == "grid" && !cfg.grid.enabled) ||
           (w == "recursive_grid" && !cfg.recursive_grid.enabled) || (w == "bisect" && !cfg.bisect.enabled);
  });
}

bool ActionsContainModeSwitch(const std::vector<std::string>& steps, const config::Config& cfg) {
  return AnyStep(steps, cfg, [](std::string_view w) {
    // `idle` is ruled out before the mode names are compared, so leaving a mode does not count as
    // a switch.
    if (w == "idle") return false;
    for (int m = 1; m <= 8; ++m) {
      if (domain::ModeString(m) == w) return true;
    }
    return false;
  });
}

// The logger is read from deps_, not from the moved-from parameter; this relies on deps_ being
// declared before logger_.
Binder::Binder(Deps deps)
    : deps_(std::move(deps)),
      logger_(deps_.logger ? deps_.logger->Named("hotkey") : logging::Discard()) {
  if (!deps_.clock) deps_.clock = clock::Real();
}

// The order matters. Closing the gate first means no callback can start a repeat after the cancels
// below; cancelling lets running repeats end; closing the queue drops waiting runs; only then are
// the tasks joined, while the members they use still exist.
Binder::~Binder() {
  gate_->Close();
  StopAllRepeats();
  runs_.Close();
  tasks_.Wait();
}

void Binder::Wait() {
  runs_.Wait();
  tasks_.Wait();
}

// Falls back to built-in defaults, built once and shared, so callers can dereference the result
// without a null check. Each caller keeps the pointer while it works, which holds one
// configuration steady through a reload.
std::shared_ptr<const config::Config> Binder::snapshot() const {
  if (auto cfg = deps_.config()) return cfg;
  static const auto defaults = std::make_shared<const config::Config>(config::NewDefaultConfig());
  return defaults;
}

ctx::Context Binder::context() const { return deps_.ctx ? deps_.ctx() : ctx::Context::Background(); }

void Binder::Register(const std::string& bundle_id) {
  const auto cfg = snapshot();
  // The borrowed table refers to the bindings inside cfg, so cfg must stay alive for as long as
  // the table is used.
  const config::HotkeyTable table = (!bundle_id.empty() && config::HasGlobalAppHotkeyOverrides(*cfg))
                                        ? config::GlobalHotkeysForApp(*cfg, bundle_id)
                                        : config::HotkeyTable::Borrowed(cfg->hotkeys.bindings);
  // Only a port that also reports releases can support held keys. With any other, pressed gets
  // held = false and each press runs the steps once, since nothing would end a repeat.
  auto* release_registrar = dynamic_cast<ports::HotkeyReleaseRegistrar*>(deps_.hotkeys.get());
  std::vector<std::string> registered;
  for (const auto& [raw_key, steps_list] : table.Map()) {
    const std::string key(strutil::TrimSpace(raw_key));
    const std::vector<std::string> steps(steps_list.begin(), steps_list.end());
    // One step that opens a disabled mode keeps the whole binding from being registered, even if
    // its other steps would work.
    if (key.empty() || steps.empty() || ActionsReferenceDisabledMode(steps, *cfg)) continue;
    const std::string canonical = keyvocab::CanonicalHotkeyForPlatform(key);
    if (!deps_.hotkeys) continue;
    derrors::Result<ports::HotkeyID> id =
        release_registrar != nullptr
            ? release_registrar->RegisterWithRelease(
                  canonical,
                  [this, gate = gate_, canonical, steps] { gate->Run([&] { pressed(canonical, steps, true); }); },
                  [this, gate = gate_, canonical] { gate->Run([&] { stopRepeat(canonical); }); })
            : deps_.hotkeys->Register(canonical, [this, gate = gate_, canonical, steps] {
                gate->Run([&] { pressed(canonical, steps, false); });
              });
    // A failed key is logged and skipped, and the others are still registered. It is also left out
    // of the published list.
    if (!id) {
      logger_->Warn("Failed to register hotkey binding", logging::String("key", key),
                    logging::Int("action_count", static_cast<std::int64_t>(steps.size())),
                    logging::Err(id.error()));
      continue;
    }
    registered.push_back(canonical);
  }
  logger_->Debug("Hotkeys registered", logging::Int("count", static_cast<std::int64_t>(registered.size())),
                 logging::String("bundle_id", bundle_id));
  if (deps_.publish_registered) deps_.publish_registered(registered);
}

// An absent source and a failed lookup both give "", for which Register uses the global bindings
// alone.
std::string Binder::focusedOrEmpty() {
  if (!deps_.focused_app) return "";
  auto id = deps_.focused_app->FocusedAppBundleID(context());
  return id ? *id : "";
}

// The caller holds registration_mu_. Repeats are stopped first because a key held at this moment
// may get no release callback once its registration is gone.
void Binder::unregisterAllLocked() {
  StopAllRepeats();
  if (deps_.hotkeys) deps_.hotkeys->UnregisterAll();
  deps_.app_state->SetHotkeysRegistered(false);
}

void Binder::RefreshFor(const std::string& bundle_id) {
  std::scoped_lock lock(registration_mu_);
  refreshLocked(bundle_id);
}

// Takes the id by value because an empty one is replaced by the focused application's. The caller
// holds registration_mu_. Being disabled or excluded leads to unregistering, and only when
// something is registered.
void Binder::refreshLocked(std::string bundle_id) {
  const auto cfg = snapshot();
  if (!deps_.app_state->IsEnabled()) {
    if (deps_.app_state->HotkeysRegistered()) {
      logger_->Debug("Mivo disabled; unregistering hotkeys");
      unregisterAllLocked();
    }
    return;
  }
  if (bundle_id.empty()) {
    derrors::Result<std::string> focused =
        deps_.focused_app ? deps_.focused_app->FocusedAppBundleID(context())
                          : derrors::Result<std::string>(derrors::Fail(derrors::New(
                                derrors::kNotSupported, "no source of the focused application")));
    // A failed lookup does not stop the refresh: the id stays empty and the global bindings are
    // registered. It is a warning only when excluded_apps has entries, because only then does the
    // missing id change the outcome.
    if (focused) {
      bundle_id = *focused;
    } else {
      const auto excluded = static_cast<std::int64_t>(cfg->general.excluded_apps.size());
      const char* text =
          "Focused app unknown; registering global hotkeys without per-app exclusion (configured "
          "excluded_apps are not enforced)";
      if (excluded > 0) {
        logger_->Warn(text, logging::Int("excluded_apps", excluded), logging::Err(focused.error()));
      } else {
        logger_->Debug(text, logging::Int("excluded_apps", excluded), logging::Err(focused.error()));
      }
    }
  }
  if (config::IsAppExcluded(*cfg, bundle_id)) {
    if (deps_.app_state->HotkeysRegistered()) {
      logger_->Debug("Focused app excluded; unregistering global hotkeys", logging::String("bundle_id", bundle_id));
      unregisterAllLocked();
    }
    return;
  }
  if (!deps_.app_state->HotkeysRegistered()) {
    Register(bundle_id);
    // Tells that a registration pass was made, not that every key succeeded; it is set even if
    // Register logged failures.
    deps_.app_state->SetHotkeysRegistered(true);
  } else if (bundle_id != current_bundle_id_ && config::HasGlobalAppHotkeyOverrides(*cfg)) {
    StopAllRepeats();
    if (deps_.hotkeys) deps_.hotkeys->UnregisterAll();
    Register(bundle_id);
  }
  current_bundle_id_ = bundle_id;
}

void Binder::Unregister() {
  std::scoped_lock lock(registration_mu_);
  if (!deps_.app_state->HotkeysRegistered()) return;
  logger_->Debug("Unregistering current hotkeys");
  unregisterAllLocked();
}

// Unregistering clears the flag, so the refresh registers anew instead of keeping the present
// bindings. Both calls lock registration_mu_ themselves, so the caller must not hold it.
void Binder::ForceRefresh() {
  Unregister();
  RefreshFor("");
}

void Binder::Restore() {
  std::scoped_lock lock(registration_mu_);
  // Does nothing when keys are still registered, so a second registration is not laid over the
  // first.
  if (!deps_.app_state->IsEnabled() || deps_.app_state->HotkeysRegistered()) return;
  const std::string bundle_id = focusedOrEmpty();
  Register(bundle_id);
  deps_.app_state->SetHotkeysRegistered(true);
  current_bundle_id_ = bundle_id;
  logger_->Debug("Hotkeys restored after failed config reload");
}

// Replaces an existing registration and never creates a first one, so it cannot bring hotkeys back
// while they are unregistered on purpose.
void Binder::Reregister() {
  std::scoped_lock lock(registration_mu_);
  if (!deps_.app_state->HotkeysRegistered()) {
    logger_->Debug("Hotkeys not currently registered; skipping re-registration");
    return;
  }
  logger_->Debug("Unregistering current hotkeys");
  unregisterAllLocked();
  const std::string bundle_id = focusedOrEmpty();
  current_bundle_id_ = bundle_id;
  Register(bundle_id);
  deps_.app_state->SetHotkeysRegistered(true);
}

// The mode's override replaces the steps before anything is decided, so repeating, gliding and
// modifier suppression all follow the steps that will really run. The configuration is read at
// press time, not at registration.
void Binder::pressed(const std::string& key, const std::vector<std::string>& binding, bool held) {
  std::vector<std::string> steps = binding;
  if (deps_.modes) {
    if (auto override_steps = deps_.modes->ModeHotkeyOverride(key)) steps = std::move(*override_steps);
  }
  const auto cfg = snapshot();
  const bool repeats = held && cfg->held_repeat.enabled &&
                       IsRepeatableAction(config::HeldRepeatActionName(config::StringOrStringArray(steps)));
  // Comes before the steps are queued, so the mode handler knows which modifiers to suppress
  // before a worker can switch the mode.
  if (deps_.modes && ActionsContainModeSwitch(steps, *cfg)) {
    deps_.modes->SuppressModifiersForHotkey(ModifiersFromKey(key));
  }
  // A glide is tried first; if it is refused, the same held key falls back to repeating its steps.
  if (repeats && startMotion(key, steps, *cfg)) return;
  if (repeats) {
    startRepeat(key, steps, *cfg);
    return;
  }
  RunActions(key, steps);
}

// Returns false, with nothing pressed, when there is no motion group, the steps give no held
// motion or the direction is zero. After true, the release has to reach motion through stopRepeat
// or StopAllRepeats.
bool Binder::startMotion(const std::string& key, const std::vector<std::string>& steps, const config::Config& cfg) {
  if (deps_.motion.Empty()) return false;
  auto glide = cfg.held_repeat.HeldMotionFor(config::StringOrStringArray(steps));
  if (!glide || glide->direction.IsZero()) return false;
  deps_.motion.Press(key, glide->direction, glide->magnitude);
  return true;
}

// The new cancel function is in the table before the run is queued, so a release that comes while
// the run still waits can cancel it. The line "repeat " + key keeps repeats from coalescing with
// the single runs of the same key.
void Binder::startRepeat(const std::string& key, const std::vector<std::string>& steps, const config::Config& cfg) {
  auto [repeat_ctx, cancel] = ctx::WithCancel(context());
  ctx::CancelFunc previous;
  {
    std::scoped_lock lock(repeat_mu_);
    auto& slot = repeat_cancels_[key];
    // A second press without a release in between takes over the slot and ends the older repeat.
    // The old cancel is called after the lock is dropped, so no foreign code runs under
    // repeat_mu_.
    previous = std::exchange(slot, cancel);
  }
  if (previous) previous();
  const config::HeldRepeatConfig settings = cfg.held_repeat;
  // A repeat that waits for a worker gives way to a newer press of its key,
  // whose context replaced its own.
  run("repeat " + key, key, [this, key, steps, settings, repeat_ctx = repeat_ctx] {
    Guarded(logger_, "Panic in repeating hotkey handler", key, [&] {
      auto run = [&](const std::vector<std::string>& s) { deps_.run_action_sequence(key, s); };
      // The first run does not look at the context, so a short tap released before a worker was
      // free still acts once; heldrepeat::Run then gets the cancelled context.
      run(steps);
      heldrepeat::Run(repeat_ctx, steps, run, settings, deps_.clock);
    });
  });
}

void Binder::run(const std::string& line, const std::string& key, std::function<void()> fn) {
  if (auto queued = runs_.Push(line, std::move(fn)); !queued) {
    logger_->Warn("Hotkey press dropped", logging::String("key", key), logging::Err(queued.error()));
  }
}

// Called on every release, repeating or not. The motion group is told first, because a gliding key
// has no entry in repeat_cancels_ and would return early below.
void Binder::stopRepeat(const std::string& key) {
  deps_.motion.Release(key);
  ctx::CancelFunc cancel;
  {
    std::scoped_lock lock(repeat_mu_);
    auto it = repeat_cancels_.find(key);
    if (it == repeat_cancels_.end()) return;
    // Moved out and erased under the lock, then called outside it, so a release and StopAllRepeats
    // cannot both take the same entry.
    cancel = std::move(it->second);
    repeat_cancels_.erase(it);
  }
  if (cancel) cancel();
}

void Binder::StopAllRepeats() {
  deps_.motion.ReleaseAll();
  std::map<std::string, ctx::CancelFunc> cancels;
  {
    std::scoped_lock lock(repeat_mu_);
    // The swap empties the shared table in one step; a press that comes later adds to the fresh
    // table and is not cancelled by this call.
    cancels.swap(repeat_cancels_);
  }
  for (auto& [key, cancel] : cancels) {
    if (cancel) cancel();
  }
}

// The key serves as the queue line, so a waiting run of the same key is replaced, not doubled. Key
// and steps are copied into the task because it can outlive the caller's arguments.
void Binder::RunActions(const std::string& key, const std::vector<std::string>& steps) {
  run(key, key, [this, key, steps] {
    Guarded(logger_, "Panic in hotkey handler", key, [&] { deps_.run_action_sequence(key, steps); });
  });
}

}  // namespace mivo::keybinding
