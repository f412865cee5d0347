// The hint manager narrows the hints of one activation by the label keys
// typed so far and tells the mode what to draw; the router hands it one key
// at a time. Neither has a lock for its state: every call that changes it
// comes from the mode handler under its main lock, which the manager checks
// before telling the mode anything.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "internal/domain/domain.hpp"
#include "internal/domain/hint/collection.hpp"
#include "internal/logging/logging.hpp"
#include "internal/syncutil/syncutil.hpp"

namespace mivo::hint {

// The error wrapped by every refusal of a caller that does not hold the
// external lock; one shared value, so callers can find it in a chain.
const derrors::Error& ErrExternalLockNotHeld();

// What one typed key led to.
struct InputResult {
  HintPtr exact;             // the hint whose complete label was typed
  bool exact_found = false;
  bool unmatched = false;    // no label begins with the typed keys (exit-on-unmatched)
};

class Manager : public domain::BaseManager {
 public:
  using UpdateCallback = std::function<void(const std::vector<HintPtr>&)>;

  // external_mu is the caller's lock that must be held by the calling thread
  // around every state change; null disables the check.
  explicit Manager(logging::LoggerPtr logger, syncutil::OwnedMutex* external_mu = nullptr);

  // The callback runs with the external lock held and the manager's own lock
  // released.
  void SetUpdateCallback(UpdateCallback callback);
  void SetExitOnUnmatched(bool exit_on_unmatched) { exit_on_unmatched_ = exit_on_unmatched; }
  bool ExitOnUnmatched() const { return exit_on_unmatched_; }

  // Installs a collection, forgets typed keys and draws all its hints.
  Status SetHints(CollectionPtr hints);
  // Forgets typed keys and draws all hints again.
  Status Reset();
  // Ends the activation: no collection, nothing typed, exit-on-unmatched off.
  Status Clear();

  // Handles one typed key; keys that are not exactly one byte are ignored.
  Result<InputResult> HandleInput(std::string_view key);
  // Removes the last typed key and draws the hints under what remains.
  Status HandleBackspace();
  // The visible hints: all (collection order) with nothing typed, else those
  // under the typed keys (label order), without matched prefixes.
  std::vector<HintPtr> FilteredHints() const;
  const CollectionPtr& Hints() const { return hints_; }

 private:
  Status CheckExternalLock(std::string_view operation) const;
  Status Notify(const std::vector<HintPtr>& hints);
  // Draws every hint with nothing typed.
  Status NotifyAll();
  UpdateCallback Callback() const;
  void FillBuffer(const std::vector<HintPtr>& hints);

  CollectionPtr hints_;
  mutable std::mutex mu_;  // guards on_update_ only
  UpdateCallback on_update_;
  syncutil::OwnedMutex* external_mu_;
  std::vector<HintPtr> cached_filtered_hints_;
  HintBlock copies_;  // the hints of the buffer that carry the typed prefix
  bool exit_on_unmatched_ = false;
};

// What the mode gets back for one key.
class RouteResult {
 public:
  RouteResult() = default;
  static RouteResult Exact(HintPtr hint) { return RouteResult(std::move(hint), false); }
  static RouteResult Unmatched() { return RouteResult(nullptr, true); }
  const HintPtr& ExactHint() const { return exact_hint_; }
  bool IsUnmatched() const { return unmatched_; }

 private:
  RouteResult(HintPtr hint, bool unmatched) : exact_hint_(std::move(hint)), unmatched_(unmatched) {}
  HintPtr exact_hint_;
  bool unmatched_ = false;
};

// The thin layer through which one activation hands keys to the manager.
class Router : public domain::Router {
 public:
  Router(Manager* manager, logging::LoggerPtr logger)
      : domain::Router(std::move(logger)), manager_(manager) {}
  // An exact label, an unmatched key, or nothing (the mode only redraws).
  Result<RouteResult> RouteKey(std::string_view key);

 private:
  Manager* manager_;
};

inline Router NewRouter(Manager* manager, logging::LoggerPtr logger) {
  return Router(manager, std::move(logger));
}

}  // namespace mivo::hint
