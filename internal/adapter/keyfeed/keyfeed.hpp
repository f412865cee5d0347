// The key-feed port: types one key or chord into the focused application
// through the native key feed (keyfeed_native.hpp). Every call is
// independent and may come from any task; two concurrent feeds may
// interleave their events.
//
// A fed chord that equals a registered global hotkey fires it, as the real
// keys would, except under a context whose hotkey source
// (ports::WithHotkeySource) is that same chord: a binding that types its
// own chord reaches the application instead of running itself again.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/ctx/ctx.hpp"
#include "internal/derrors/derrors.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::keyfeed {

// The form handed to the native layer: trimmed, in the platform's canonical
// spelling, and a single capital letter A to Z as "Shift+" and the letter.
// INVALID_INPUT "key is required" for a blank key.
derrors::Result<std::string> NormalizeKeyForFeed(std::string_view key);

class Adapter final : public ports::KeyFeedPort {
 public:
  // Logs under "keyfeed"; no logger discards.
  explicit Adapter(logging::LoggerPtr logger);

  // CONTEXT_CANCELED "operation canceled" (nothing posted) for an ended
  // context; INVALID_INPUT "key is required" or "unsupported key %q" (no key
  // of the layout types it; nothing posted); ACCESSIBILITY_FAILED "failed to
  // post key event: check accessibility permissions" when events cannot be
  // made (held modifiers are released).
  derrors::Status Feed(const ctx::Context& c, const std::string& key) override;

 private:
  const logging::LoggerPtr logger_;
};

std::shared_ptr<Adapter> NewAdapter(logging::LoggerPtr logger);

}  // namespace mivo::keyfeed
