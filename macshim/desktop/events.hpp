// Input events as the desktop's event stream carries them, and the taps
// that watch the stream. The numbering of event types, flags and fields is
// the platform's, so logs and records read like the real thing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "macshim/desktop/model.hpp"

namespace macshim::desktop {

enum class EventType : std::uint32_t {
  kNull = 0,
  kLeftMouseDown = 1,
  kLeftMouseUp = 2,
  kRightMouseDown = 3,
  kRightMouseUp = 4,
  kMouseMoved = 5,
  kLeftMouseDragged = 6,
  kRightMouseDragged = 7,
  kKeyDown = 10,
  kKeyUp = 11,
  kFlagsChanged = 12,
  kScrollWheel = 22,
  kOtherMouseDown = 25,
  kOtherMouseUp = 26,
  kOtherMouseDragged = 27,
  kTapDisabledByTimeout = 0xFFFFFFFE,
  kTapDisabledByUserInput = 0xFFFFFFFF,
};

std::string_view EventTypeName(EventType type);
bool IsMouseEvent(EventType type);
// The bit of an event type in a tap's mask.
constexpr std::uint64_t MaskBit(EventType type) { return std::uint64_t{1} << static_cast<std::uint32_t>(type); }

// Event flags.
namespace flags {
inline constexpr std::uint64_t kCapsLock = 0x10000;
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000;
inline constexpr std::uint64_t kOption = 0x80000;
inline constexpr std::uint64_t kCommand = 0x100000;
inline constexpr std::uint64_t kNumericPad = 0x200000;
inline constexpr std::uint64_t kFn = 0x800000;
inline constexpr std::uint64_t kModifiers = kShift | kControl | kOption | kCommand;
}  // namespace flags

// Where events enter the stream and where taps sit.
enum class TapLocation { kHid = 0, kSession = 1, kAnnotatedSession = 2 };

// Event-source state ids.
inline constexpr std::int64_t kSourcePrivate = -1;
inline constexpr std::int64_t kSourceCombinedSession = 0;
inline constexpr std::int64_t kSourceHidSystem = 1;

struct InputEvent {
  EventType type = EventType::kNull;
  Point location;
  std::uint64_t flags = 0;
  std::int64_t keycode = 0;
  std::int64_t autorepeat = 0;
  std::int64_t button = 0;       // mouse button number: 0 left, 1 right, 2 middle
  std::int64_t click_state = 0;
  std::int64_t user_data = 0;    // the event source's user data
  std::int64_t source_state = kSourcePrivate;
  std::int64_t scroll_unit = 0;  // 0 pixels, 1 lines
  std::int64_t scroll_axis1 = 0;  // vertical
  std::int64_t scroll_axis2 = 0;  // horizontal
  std::map<int, std::int64_t> other;  // fields without a member of their own
};

using EventRef = std::shared_ptr<InputEvent>;

// A tap's callback: runs on the main thread, returns the event to pass on
// (the same one, changed, or another) or null to swallow it. A listen-only
// tap's answer is ignored. The timeout pseudo-event comes as its type with
// an empty event.
using TapCallback = std::function<EventRef(EventType type, EventRef event)>;

struct TapInfo {
  std::uint64_t id = 0;
  TapLocation location = TapLocation::kSession;
  bool listen_only = false;
  std::uint64_t mask = 0;
  bool enabled = true;
  bool attached = false;
};

}  // namespace macshim::desktop
