// Quartz-style event services over the stand-in's desktop: event sources
// and their hardware state, keyboard, mouse and scroll events with their
// integer fields, posting into the event stream, and event taps that sit in
// the stream and may pass, change or swallow what goes by. Tap callbacks run
// on the main thread once the tap is attached to the main loop.
//
// Creation fails (null) when the desktop is told to make it fail, and taps
// are refused without the Accessibility permission. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "macshim/desktop/events.hpp"
#include "macshim/desktop/model.hpp"

namespace macshim::events {

using desktop::EventRef;
using desktop::EventType;
using desktop::MaskBit;
using desktop::Point;
using desktop::TapCallback;
using desktop::TapLocation;
using Event = desktop::InputEvent;
namespace flags = desktop::flags;

// Integer fields of an event, numbered as the platform numbers them.
enum class Field : int {
  kMouseClickState = 1,
  kMouseButtonNumber = 3,
  kKeyboardAutorepeat = 8,
  kKeyboardKeycode = 9,
  kScrollDeltaAxis1 = 11,
  kScrollDeltaAxis2 = 12,
  kSourceUserData = 42,
  kSourceStateId = 45,
};

enum class SourceState : std::int64_t { kPrivate = -1, kCombinedSession = 0, kHidSystem = 1 };

// An event source: events made from it carry its state id and user data.
struct Source {
  SourceState state = SourceState::kPrivate;
  std::int64_t user_data = 0;
};
using SourceRef = std::shared_ptr<Source>;

SourceRef CreateSource(SourceState state);
// The modifier flags the hardware holds down now.
std::uint64_t SourceFlagsState(SourceState state);

// A null event at the pointer: how the pointer's position is read.
EventRef CreateEvent(const SourceRef& source);
EventRef CreateKeyboardEvent(const SourceRef& source, std::uint16_t keycode, bool down);
// A mouse event of the type at the point, for the button (0 left, 1 right,
// 2 middle); presses and releases carry click state 1.
EventRef CreateMouseEvent(const SourceRef& source, EventType type, Point location, int button);
enum class ScrollUnit { kPixel = 0, kLine = 1 };
EventRef CreateScrollWheelEvent(const SourceRef& source, ScrollUnit unit, int wheels, std::int32_t wheel1,
                                std::int32_t wheel2);

std::int64_t GetIntegerField(const Event& event, Field field);
void SetIntegerField(Event& event, Field field, std::int64_t value);

// Hands an event to the stream at a location.
void Post(TapLocation location, const EventRef& event);

// A tap: placed at the head of its location's chain, so the newest tap
// sees events first.
class Tap;
using TapRef = std::shared_ptr<Tap>;
enum class TapOptions { kDefault, kListenOnly };
TapRef CreateTap(TapLocation location, TapOptions options, std::uint64_t mask, TapCallback callback);
// Events reach the callback only while the tap is attached to the main loop
// and enabled; it is enabled from creation.
void AttachToMainLoop(const TapRef& tap);
void DetachFromMainLoop(const TapRef& tap);
void EnableTap(const TapRef& tap, bool enabled);
bool IsTapEnabled(const TapRef& tap);
// Takes the tap out of the stream for good (also done when the last
// reference goes).
void InvalidateTap(const TapRef& tap);
std::uint64_t TapId(const TapRef& tap);

}  // namespace macshim::events
