// The screen vim mode's key mappings: its own commands (jump labels, clicks,
// scrolling, reading the screen again) bound to vim keys by engine mappings
// whose right sides call host commands as "<Plug>(name)".
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/derrors/derrors.hpp"
#include "sorn/vim/host.hpp"

namespace sorn::vim {
class Machine;
}

namespace mivo::screentext {

// Mapping rows per engine mode (normal and visual): left side to right side,
// both in the engine's key notation. A keymap is not changed once built.
class Keymap {
 public:
  using Rows = std::map<sorn::vim::Mode, std::map<std::string, std::string>>;

  Keymap() = default;
  explicit Keymap(Rows rows) : rows_(std::move(rows)) {}

  const Rows& rows() const { return rows_; }

  // A new keymap: these rows, then other's, every left side rewritten in the
  // engine's notation; a later row replaces an earlier one with the same
  // rewritten left side.
  Keymap With(const Keymap& other) const;
  // Adds every row to the machine's mappings.
  void Apply(sorn::vim::Machine& machine) const;

  // Whether some left side is strictly longer than keys and begins with them.
  bool starts(sorn::vim::Mode mode, const std::vector<std::string>& keys) const;
  // The keys a mapping still holds back once key is typed after held.
  std::vector<std::string> Held(sorn::vim::Mode mode, const std::vector<std::string>& held,
                                const std::string& key) const;
  // Whether some left side at least as long as keys begins with them and
  // test accepts that row's right side, split into keys.
  bool Leads(sorn::vim::Mode mode, const std::vector<std::string>& keys,
             const std::function<bool(const std::vector<std::string>&)>& test) const;
  // The right side, split into keys, of the row whose left side is exactly
  // keys.
  std::optional<std::vector<std::string>> Runs(sorn::vim::Mode mode, const std::vector<std::string>& keys) const;
  // The event-tap chords ("Ctrl+B") of every left-side key <C-a> to <C-z>,
  // sorted, without duplicates.
  std::vector<std::string> Chords() const;

 private:
  Rows rows_;
};

// The built-in rows, built fresh on each call.
Keymap DefaultKeymap();

// The 19 host commands a user's row may call as "<Plug>(name)".
std::span<const std::string_view> PlugNames();

// The causes CheckMapping's errors wrap, so a caller can tell the kind of
// problem.
const derrors::Error& ErrNotVimModeKey();      // "not a key vim mode reads"
const derrors::Error& ErrNotVimModeCommand();  // "not a command vim mode has"

// The first problem of a user's row mapping lhs to rhs, as a plain error
// whose text is shown as it stands; none when vim mode can use the row.
derrors::MaybeError CheckMapping(std::string_view lhs, std::string_view rhs);

}  // namespace mivo::screentext
