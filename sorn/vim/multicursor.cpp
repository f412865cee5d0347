// Multiple cursors.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void Machine::beginStep() {}

Error Machine::endStep() {
  stepping_ = false;
  return NotBuilt("multicursor steps");
}

Error Machine::everywhere(const std::function<Error()>& fn) {
  if (!cursors_.empty()) return NotBuilt("multicursors");
  return fn();
}

}  // namespace sorn::vim
