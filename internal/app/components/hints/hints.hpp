// The session context of hints mode: what the activation asked for (action,
// filters, overrides, supplied targets), what the session resolved, the hint
// manager and router it drives, the hints shown now and as generated, and
// the search state. No lock: only the mode handler touches it, under its
// main lock, which the hint manager checks before it changes anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/components/base/base.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/domain/hint/collection.hpp"
#include "internal/domain/hint/manager.hpp"
#include "internal/domain/modecmd/modecmd.hpp"

namespace mivo::components::hints {

// What the activation asked for, its filters and overrides, and what the
// session resolved. Reset clears every field.
class BaseContext : public base::ActivationContext {
 public:
  const std::vector<std::string>& FilterRoles() const { return filter_roles_; }
  void SetFilterRoles(std::vector<std::string> roles) { filter_roles_ = std::move(roles); }
  const std::vector<std::string>& FilterTextContains() const { return filter_text_contains_; }
  void SetFilterTextContains(std::vector<std::string> terms) {
    filter_text_contains_ = std::move(terms);
  }
  bool StartWithSearch() const { return start_with_search_; }
  void SetStartWithSearch(bool start) { start_with_search_ = start; }
  // Overrides of the activation; empty means "as configured".
  const std::string& StrategyOverride() const { return strategy_override_; }
  void SetStrategyOverride(std::string strategy) { strategy_override_ = std::move(strategy); }
  const std::string& CaptureScopeOverride() const { return capture_scope_override_; }
  void SetCaptureScopeOverride(std::string scope) { capture_scope_override_ = std::move(scope); }
  const std::string& LabelDirectionOverride() const { return label_direction_override_; }
  void SetLabelDirectionOverride(std::string direction) {
    label_direction_override_ = std::move(direction);
  }
  bool SplitWord() const { return split_word_; }
  void SetSplitWord(bool split) { split_word_ = split; }
  // What the session resolved and scans with.
  void SetActiveScan(std::string strategy, std::string capture_scope) {
    active_strategy_ = std::move(strategy);
    active_capture_scope_ = std::move(capture_scope);
  }
  const std::string& ActiveStrategy() const { return active_strategy_; }
  const std::string& ActiveCaptureScope() const { return active_capture_scope_; }
  // The supplied targets; absent when the activation supplied none.
  const std::optional<std::vector<modecmd::Target>>& Targets() const { return targets_; }
  void SetTargets(std::optional<std::vector<modecmd::Target>> targets) {
    targets_ = std::move(targets);
  }
  // Whether a target list is present, even an empty one.
  bool TargetsSupplied() const { return targets_.has_value(); }

  void Reset() { *this = BaseContext(); }

 private:
  std::vector<std::string> filter_roles_;
  std::vector<std::string> filter_text_contains_;
  bool start_with_search_ = false;
  std::string strategy_override_;
  std::string capture_scope_override_;
  std::string active_strategy_;
  std::string active_capture_scope_;
  std::string label_direction_override_;
  bool split_word_ = false;
  std::optional<std::vector<modecmd::Target>> targets_;
};

class Context : public BaseContext {
 public:
  const std::shared_ptr<hint::Manager>& Manager() const { return manager_; }
  // Stores the manager and hands it the context's exit-on-unmatched flag.
  void SetManager(std::shared_ptr<hint::Manager> manager);
  const std::shared_ptr<hint::Router>& Router() const { return router_; }
  void SetRouter(std::shared_ptr<hint::Router> router) { router_ = std::move(router); }

  // The hints shown now, and the set as generated before a search narrowed it.
  const hint::CollectionPtr& Hints() const { return hints_; }
  const hint::CollectionPtr& SourceHints() const { return source_hints_; }
  // Hands the collection to the manager first (which needs the mode
  // handler's lock held); on its refusal answers its error and stores
  // nothing, else makes it both the shown and the generated set.
  Status SetHints(hint::CollectionPtr hints);
  // As SetHints, but the generated set stays.
  Status SetVisibleHints(hint::CollectionPtr hints);
  Status ClearVisibleHints();

  const std::string& SearchQuery() const { return search_query_; }
  void SetSearchQuery(std::string query) { search_query_ = std::move(query); }
  bool SearchActive() const { return search_active_; }
  void SetSearchActive(bool active) { search_active_ = active; }
  bool HideOnEmptySearch() const { return hide_on_empty_search_; }
  void SetHideOnEmptySearch(bool hide) { hide_on_empty_search_ = hide; }
  bool ConfirmOnLabel() const { return confirm_on_label_; }
  void SetConfirmOnLabel(bool confirm) { confirm_on_label_ = confirm; }
  void SetSearchConfirmOnLabel(bool confirm) { search_confirm_on_label_ = confirm; }
  // Whether typing a complete label confirms while searching.
  bool SearchConfirmsOnLabel() const { return confirm_on_label_ || search_confirm_on_label_; }
  bool ExitOnUnmatched() const { return exit_on_unmatched_; }
  // Stores the flag, and into the manager's own flag when there is one.
  void SetExitOnUnmatched(bool exit);

  // Asks the manager to clear itself, then clears every session field (the
  // manager and router stay); answers the manager's error.
  Status Reset();

 private:
  std::shared_ptr<hint::Manager> manager_;
  std::shared_ptr<hint::Router> router_;
  hint::CollectionPtr hints_;
  hint::CollectionPtr source_hints_;
  std::string search_query_;
  bool search_active_ = false;
  bool hide_on_empty_search_ = false;
  bool confirm_on_label_ = false;
  bool search_confirm_on_label_ = false;
  bool exit_on_unmatched_ = false;
};

}  // namespace mivo::components::hints
