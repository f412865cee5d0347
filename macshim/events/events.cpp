/*
 * Builds input events and taps on top of the current desktop. An event is a plain shared object
 * filled from its source and, unless the caller gives a point, the desktop's pointer; nothing
 * enters the stream until Post hands it over, so its fields can still be changed before that. A
 * tap is a small handle around an id given out by the desktop, and attaching, enabling and
 * removing go through that id. Events, sources and taps can each be refused by desktop state, so a
 * null result has to be checked before use.
 */
#include "macshim/events/events.hpp"

#include <atomic>

#include "macshim/desktop/desktop.hpp"

namespace macshim::events {
namespace {

desktop::Desktop& D() { return desktop::Desktop::Current(); }

// Whether the desktop lets one more event be made.
bool EventMade() {
  // This is a Write because a limited failure uses itself up: with fail_next_events at 2, two
  // calls return false and the third returns true. While fail_events is set the count stays
  // untouched.
  return D().Write([](desktop::State& s) {
    if (s.fail_events) return false;
    if (s.fail_next_events > 0) {
      --s.fail_next_events;
      return false;
    }
    return true;
  });
}

EventRef NewEvent(const SourceRef& source, EventType type) {
  if (!EventMade()) return nullptr;
  auto e = std::make_shared<Event>();
  e->type = type;
  // The source's values are copied, so changing the source later leaves this event as it was.
  // Without a source both fields keep the Event's defaults.
  if (source) {
    e->source_state = static_cast<std::int64_t>(source->state);
    e->user_data = source->user_data;
  }
  return e;
}

}  // namespace

// Owns one registration with the desktop, which ends by Invalidate or with the last reference.
class Tap {
 public:
  explicit Tap(std::uint64_t id) : id_(id) {}
  ~Tap() {
    // exchange returns the old value, so whichever of Invalidate and the destructor comes first
    // sees false and removes the tap; a later one sees true and does nothing.
    if (!invalid_.exchange(true)) D().RemoveTap(id_);
  }
  std::uint64_t id() const { return id_; }
  bool valid() const { return !invalid_; }
  void Invalidate() {
    if (!invalid_.exchange(true)) D().RemoveTap(id_);
  }

 private:
  const std::uint64_t id_;
  std::atomic<bool> invalid_{false};
};

SourceRef CreateSource(SourceState state) {
  if (D().Read([](const desktop::State& s) { return s.fail_event_sources; })) return nullptr;
  auto source = std::make_shared<Source>();
  source->state = state;
  return source;
}

std::uint64_t SourceFlagsState(SourceState) {
  // The state argument is unused: private, session and hardware sources all get the same hardware
  // flags.
  return D().Read([](const desktop::State& s) { return s.hid_flags; });
}

EventRef CreateEvent(const SourceRef& source) {
  EventRef e = NewEvent(source, EventType::kNull);
  if (e) e->location = D().Read([](const desktop::State& s) { return s.pointer; });
  return e;
}

EventRef CreateKeyboardEvent(const SourceRef& source, std::uint16_t keycode, bool down) {
  EventRef e = NewEvent(source, down ? EventType::kKeyDown : EventType::kKeyUp);
  if (!e) return nullptr;
  e->keycode = keycode;
  e->location = D().Read([](const desktop::State& s) { return s.pointer; });
  return e;
}

EventRef CreateMouseEvent(const SourceRef& source, EventType type, Point location, int button) {
  EventRef e = NewEvent(source, type);
  if (!e) return nullptr;
  e->location = location;
  e->button = button;
  // Moves, drags and other types keep the Event's default click state.
  switch (type) {
    case EventType::kLeftMouseDown:
    case EventType::kLeftMouseUp:
    case EventType::kRightMouseDown:
    case EventType::kRightMouseUp:
    case EventType::kOtherMouseDown:
    case EventType::kOtherMouseUp: e->click_state = 1; break;
    default: break;
  }
  return e;
}

EventRef CreateScrollWheelEvent(const SourceRef& source, ScrollUnit unit, int wheels, std::int32_t wheel1,
                                std::int32_t wheel2) {
  EventRef e = NewEvent(source, EventType::kScrollWheel);
  if (!e) return nullptr;
  e->scroll_unit = static_cast<std::int64_t>(unit);
  e->scroll_axis1 = wheel1;
  // The second delta counts only with two or more wheels: wheels 1 with wheel2 5 stores 0.
  e->scroll_axis2 = wheels > 1 ? wheel2 : 0;
  e->location = D().Read([](const desktop::State& s) { return s.pointer; });
  return e;
}

std::int64_t GetIntegerField(const Event& e, Field field) {
  switch (field) {
    case Field::kMouseClickState: return e.click_state;
    case Field::kMouseButtonNumber: return e.button;
    case Field::kKeyboardAutorepeat: return e.autorepeat;
    case Field::kKeyboardKeycode: return e.keycode;
    case Field::kScrollDeltaAxis1: return e.scroll_axis1;
    case Field::kScrollDeltaAxis2: return e.scroll_axis2;
    case Field::kSourceUserData: return e.user_data;
    case Field::kSourceStateId: return e.source_state;
  }
  // Field numbers without a member of their own live in a map; one that was never set reads as 0.
  auto it = e.other.find(static_cast<int>(field));
  return it == e.other.end() ? 0 : it->second;
}

void SetIntegerField(Event& e, Field field, std::int64_t value) {
  switch (field) {
    case Field::kMouseClickState: e.click_state = value; return;
    case Field::kMouseButtonNumber: e.button = value; return;
    case Field::kKeyboardAutorepeat: e.autorepeat = value; return;
    case Field::kKeyboardKeycode: e.keycode = value; return;
    case Field::kScrollDeltaAxis1: e.scroll_axis1 = value; return;
    case Field::kScrollDeltaAxis2: e.scroll_axis2 = value; return;
    case Field::kSourceUserData: e.user_data = value; return;
    case Field::kSourceStateId: e.source_state = value; return;
  }
  e.other[static_cast<int>(field)] = value;
}

void Post(TapLocation location, const EventRef& event) {
  if (event) D().Post(location, *event);
}

TapRef CreateTap(TapLocation location, TapOptions options, std::uint64_t mask, TapCallback callback) {
  // The permission is looked at once, here; the functions that later attach or enable the tap
  // don't ask again.
  if (!D().Read([](const desktop::State& s) { return s.accessibility_trusted; })) return nullptr;
  const std::uint64_t id = D().AddTap(location, options == TapOptions::kListenOnly, mask, std::move(callback));
  return std::make_shared<Tap>(id);
}

void AttachToMainLoop(const TapRef& tap) {
  // A null or invalidated tap is ignored, so its old id is not sent to the desktop again.
  if (tap && tap->valid()) D().AttachTap(tap->id(), true);
}

void DetachFromMainLoop(const TapRef& tap) {
  if (tap && tap->valid()) D().AttachTap(tap->id(), false);
}

void EnableTap(const TapRef& tap, bool enabled) {
  if (tap && tap->valid()) D().SetTapEnabled(tap->id(), enabled);
}

bool IsTapEnabled(const TapRef& tap) { return tap && tap->valid() && D().IsTapEnabled(tap->id()); }

void InvalidateTap(const TapRef& tap) {
  if (tap) tap->Invalidate();
}

// The id stays readable after invalidation; 0 stands for no tap.
std::uint64_t TapId(const TapRef& tap) { return tap ? tap->id() : 0; }

}  // namespace macshim::events
