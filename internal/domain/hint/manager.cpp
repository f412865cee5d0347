#include "internal/domain/hint/manager.hpp"

#include <cctype>

namespace mivo::hint {

const derrors::Error& ErrExternalLockNotHeld() {
  static const derrors::Error err = derrors::Error::Plain("caller must hold externalMu");
  return err;
}

Manager::Manager(logging::LoggerPtr logger, syncutil::OwnedMutex* external_mu)
    : domain::BaseManager(std::move(logger)), external_mu_(external_mu) {}

void Manager::SetUpdateCallback(UpdateCallback callback) {
  std::scoped_lock lock(mu_);
  on_update_ = std::move(callback);
}

Manager::UpdateCallback Manager::Callback() const {
  std::scoped_lock lock(mu_);
  return on_update_;
}

// The owner-aware mutex tells the caller's own hold from another thread's,
// so a caller that forgot the lock is refused even while someone else holds it.
Status Manager::CheckExternalLock(std::string_view operation) const {
  if (external_mu_ == nullptr || external_mu_->HeldByCurrentThread()) return {};
  return derrors::Fail(derrors::Error::Plain(
      textfmt::Sprintf("hint.Manager.%s: %w", operation, ErrExternalLockNotHeld()),
      ErrExternalLockNotHeld()));
}

Status Manager::Notify(const std::vector<HintPtr>& hints) {
  if (Status s = CheckExternalLock("immediateUpdate"); !s) return s;
  if (UpdateCallback callback = Callback()) callback(hints);
  return {};
}

void Manager::FillBuffer(const std::vector<HintPtr>& hints) {
  const std::string& typed = CurrentInput();
  if (cached_filtered_hints_.capacity() < hints.size()) {
    cached_filtered_hints_ = std::vector<HintPtr>();
    cached_filtered_hints_.reserve(hints.size());
  }
  cached_filtered_hints_.clear();
  // The copies of one key share one block, reused by the next key once
  // nobody holds them any more.
  copies_.Reuse(hints.size());
  for (const HintPtr& h : hints) {
    cached_filtered_hints_.push_back(h->MatchedPrefix() == typed ? h : copies_.AddWithMatchedPrefix(*h, typed));
  }
}

// With nothing typed no hint may show a matched prefix. The collection's
// own list serves as it is unless some of its hints carry one: handing back
// thousands of hints then costs no copy of any.
Status Manager::NotifyAll() {
  if (!hints_->HasMatchedPrefixes()) {
    cached_filtered_hints_.clear();
    return Notify(hints_->All());
  }
  FillBuffer(hints_->All());
  return Notify(cached_filtered_hints_);
}

Status Manager::SetHints(CollectionPtr hints) {
  if (Status s = CheckExternalLock("SetHints"); !s) return s;
  hints_ = std::move(hints);
  BaseManager::Reset();
  if (hints_) {
    if (UpdateCallback callback = Callback()) callback(hints_->All());
  }
  return {};
}

Status Manager::Reset() {
  if (Status s = CheckExternalLock("Reset"); !s) return s;
  BaseManager::Reset();
  if (hints_) {
    if (UpdateCallback callback = Callback()) callback(hints_->All());
  }
  return {};
}

Status Manager::Clear() {
  if (Status s = CheckExternalLock("Clear"); !s) return s;
  hints_.reset();
  cached_filtered_hints_.clear();
  copies_ = HintBlock();
  exit_on_unmatched_ = false;
  BaseManager::Reset();
  return {};
}

Result<InputResult> Manager::HandleInput(std::string_view key) {
  if (!hints_ || key.size() != 1) return InputResult{};
  SetCurrentInput(CurrentInput() + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  const std::vector<HintPtr> found = hints_->Trie().FindByPrefix(CurrentInput());
  Logger()->Debug("Hints filtered by input", logging::Int("filtered_count", static_cast<std::int64_t>(found.size())));

  if (!found.empty()) {
    FillBuffer(found);
    if (found.size() == 1 && found.front()->Label() == CurrentInput()) {
      Logger()->Debug("Hint exact match found");
      return InputResult{cached_filtered_hints_.front(), true, false};
    }
    if (Status s = Notify(cached_filtered_hints_); !s) return derrors::Fail(s.error());
    return InputResult{};
  }
  if (exit_on_unmatched_) return InputResult{nullptr, false, true};
  BaseManager::Reset();  // the key is dropped and the user starts over
  if (Status s = NotifyAll(); !s) return derrors::Fail(s.error());
  return InputResult{};
}

Status Manager::HandleBackspace() {
  if (CurrentInput().empty()) return Reset();
  std::string typed = CurrentInput();
  typed.pop_back();
  SetCurrentInput(std::move(typed));
  if (!hints_) return {};
  if (CurrentInput().empty()) return NotifyAll();
  FillBuffer(hints_->Trie().FindByPrefix(CurrentInput()));
  return Notify(cached_filtered_hints_);
}

std::vector<HintPtr> Manager::FilteredHints() const {
  if (!hints_) return {};
  if (CurrentInput().empty()) return hints_->All();
  return hints_->Trie().FindByPrefix(CurrentInput());
}

Result<RouteResult> Router::RouteKey(std::string_view key) {
  auto result = manager_->HandleInput(key);
  if (!result) return derrors::Fail(result.error());
  if (result->exact_found) return RouteResult::Exact(result->exact);
  if (result->unmatched) return RouteResult::Unmatched();
  return RouteResult();
}

}  // namespace mivo::hint
