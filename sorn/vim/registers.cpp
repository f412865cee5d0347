// Registers, dot repeat, macros, undo and jumps.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void Machine::stopRecording() {
  recording_ = 0;
  macro_.clear();
}

// The line memory of U is not kept yet; changes go through unremembered.
void Machine::keepLine(const std::vector<Edit>&) {}

}  // namespace sorn::vim
