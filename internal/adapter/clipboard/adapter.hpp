// The clipboard port: text handed to the system's copy command on its
// standard input, read as UTF-8. Each write runs its own command and shares
// nothing, so concurrent writes are not ordered (the last to finish wins).
// A write that takes longer than 2 s is killed and reported as failed; the
// clipboard then keeps what it held. The system never reads the clipboard.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/clock/clock.hpp"
#include "internal/logging/logging.hpp"
#include "internal/ports/ports.hpp"

namespace mivo::clipboard {

inline constexpr const char* kCopyCommand = "/usr/bin/pbcopy";
inline constexpr std::chrono::seconds kCopyTimeout{2};

class Adapter : public ports::ClipboardPort {
 public:
  // clock times the 2 s limit (the real clock when null).
  Adapter(logging::LoggerPtr logger, clock::ClockPtr clock);

  // CONTEXT_CANCELED "operation canceled" when the caller's context has
  // ended (nothing runs); ACTION_FAILED "/usr/bin/pbcopy failed" when the
  // command cannot start, fails or runs out of time. NUL characters are
  // left out.
  ports::Status WriteText(const ctx::Context& c, const std::string& text) override;

 private:
  ports::Status runCopier(const ctx::Context& c, const std::string& command, const std::vector<std::string>& env,
                          const std::string& text);

  logging::LoggerPtr logger_;
  clock::ClockPtr clock_;
};

std::shared_ptr<Adapter> NewAdapter(logging::LoggerPtr logger = nullptr, clock::ClockPtr clock = nullptr);

}  // namespace mivo::clipboard
