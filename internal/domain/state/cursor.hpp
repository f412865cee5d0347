// Small records of shared run-time state around the pointer: the named
// saved cursor positions and the "an action was performed" flag. Each has a
// reader-writer lock of its own and never takes another record's lock.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>

#include "internal/domain/event/bus.hpp"
#include "internal/geom/geom.hpp"

namespace mivo::state {

// Named saved pointer positions, owned by the command controller. Saves and
// restores are published as "cursor_save" and "cursor_restore" while the
// write lock is held (this lock first, then the bus's). Slot names arrive
// already resolved; any text is a name, with no limit on count or length.
class CursorSlots {
 public:
  // Attaches the bus saves and restores are published on; none detaches.
  void PublishTo(event::BusPtr bus);
  // Stores the point under the slot, replacing an earlier one, and
  // publishes "cursor_save" with the slot and the point.
  void Save(const std::string& slot, geom::Point point);
  // Removes the slot and answers its point, publishing "cursor_restore"
  // with the slot name; none (and nothing published) when the slot is empty.
  std::optional<geom::Point> Take(const std::string& slot);
  // A copy of every slot, by name; empty when there are none.
  std::map<std::string, geom::Point> Snapshot() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, geom::Point> slots_;
  event::BusPtr events_;
};

// Whether the action chain run on the last selection performed an action
// other than a pointer move. Not cleared by reading it.
class CursorState {
 public:
  void Reset();
  void MarkActionPerformed();
  bool WasActionPerformed() const;

 private:
  mutable std::shared_mutex mu_;
  bool action_performed_ = false;
};

}  // namespace mivo::state
