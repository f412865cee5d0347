// The ex command line and the command table.
// Placeholder: the rows and operations here are filled in by the work that
// builds this concern; until then its operations answer "not built yet".
#include "sorn/vim/machine.hpp"
#include "sorn/vim/tables.hpp"

namespace sorn::vim {

void registerExCommands(Tables&) {}

Error Machine::ex(const std::string&) { return NotBuilt("ex commands"); }

}  // namespace sorn::vim
