/*
 * Keeps the hints context and its manager, when there is one, in step: the exit flag is copied to
 * it, and collections go to it first, so that a refusal leaves the context unchanged.
 */
#include "internal/app/components/hints/hints.hpp"

namespace mivo::components::hints {

void Context::SetManager(std::shared_ptr<hint::Manager> manager) {
  manager_ = std::move(manager);
  if (manager_ != nullptr) manager_->SetExitOnUnmatched(exit_on_unmatched_);
}

void Context::SetExitOnUnmatched(bool exit) {
  exit_on_unmatched_ = exit;
  if (manager_ != nullptr) manager_->SetExitOnUnmatched(exit);
}

Status Context::SetHints(hint::CollectionPtr hints) {
  // Passes a copy, since the pointer is still needed for the generated set.
  if (auto shown = SetVisibleHints(hints); !shown) return shown;
  source_hints_ = std::move(hints);
  return {};
}

Status Context::SetVisibleHints(hint::CollectionPtr hints) {
  if (manager_ != nullptr) {
    if (auto set = manager_->SetHints(hints); !set) return set;
  }
  hints_ = std::move(hints);
  return {};
}

Status Context::ClearVisibleHints() { return SetVisibleHints(hint::NewCollection({})); }

Status Context::Reset() {
  Status cleared;
  // The error is kept, not returned at once, so the fields below are cleared even on refusal.
  if (manager_ != nullptr) cleared = manager_->Clear();
  BaseContext::Reset();
  hints_ = nullptr;
  source_hints_ = nullptr;
  search_query_.clear();
  search_active_ = false;
  hide_on_empty_search_ = false;
  confirm_on_label_ = false;
  search_confirm_on_label_ = false;
  exit_on_unmatched_ = false;
  return cleared;
}

}  // namespace mivo::components::hints
