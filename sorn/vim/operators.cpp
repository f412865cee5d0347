// Operators.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void registerAliases(Tables&) {}
void registerOperators(Tables&) {}

}  // namespace sorn::vim
