// Visual mode.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void registerVisualOps(Tables&) {}
void registerVisualKeys(Tables&) {}

}  // namespace sorn::vim
