/*
 * Keeps saved pointer positions and an action flag, each object behind its own lock. Save and Take
 * publish before releasing the write lock, so the bus sees them in the order they happened;
 * publishing after it could show a restore ahead of its save.
 */
#include "internal/domain/state/cursor.hpp"

#include <mutex>
#include <utility>

namespace mivo::state {

void CursorSlots::PublishTo(event::BusPtr bus) {
  std::unique_lock lock(mu_);
  events_ = std::move(bus);
}

void CursorSlots::Save(const std::string& slot, geom::Point point) {
  std::unique_lock lock(mu_);
  slots_[slot] = point;
  event::Publish(events_, event::Event{.name = std::string(event::kCursorSave), .slot = slot, .point = point});
}

std::optional<geom::Point> CursorSlots::Take(const std::string& slot) {
  // A write lock from the start: lookup and erase must be one step, or two callers could take the
  // same point.
  std::unique_lock lock(mu_);
  auto it = slots_.find(slot);
  if (it == slots_.end()) return std::nullopt;
  // Copied first, because erase invalidates the iterator.
  const geom::Point point = it->second;
  slots_.erase(it);
  event::Publish(events_, event::Event{.name = std::string(event::kCursorRestore), .slot = slot});
  return point;
}

std::map<std::string, geom::Point> CursorSlots::Snapshot() const {
  std::shared_lock lock(mu_);
  return slots_;
}

void CursorState::Reset() {
  std::unique_lock lock(mu_);
  action_performed_ = false;
}

void CursorState::MarkActionPerformed() {
  std::unique_lock lock(mu_);
  action_performed_ = true;
}

bool CursorState::WasActionPerformed() const {
  std::shared_lock lock(mu_);
  return action_performed_;
}

}  // namespace mivo::state
