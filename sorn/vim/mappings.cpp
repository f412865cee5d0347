// Key mappings.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

// Until mappings land every key goes straight to the key loop.
Error Machine::press(const Key& key) { return feed(key); }

Error Machine::flush() {
  std::vector<Key> held = std::move(held_);
  held_.clear();
  ahead_ = 0;
  for (const Key& k : held) {
    if (Error err = feed(k)) return err;
  }
  return {};
}

}  // namespace sorn::vim
